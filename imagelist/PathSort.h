// Orders of the image list: by path text, and by the number in the name.
#ifndef IMAGELIST_PATHSORT_H
#define IMAGELIST_PATHSORT_H

#include <QStringList>

// Ascending by the full path, code unit by code unit (case-sensitive,
// independent of the locale).
void sortPathsAscii(QStringList &fpathList);

// Ascending by the last run of digits in the file name (the one followed
// only by non-digits), ties by path text; names without such a number, or
// with one beyond a 32-bit int, follow in path order.
void sortPathsNumber(QStringList &fpathList);

#endif // IMAGELIST_PATHSORT_H
