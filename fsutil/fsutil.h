// Path texts, path tests and the folder operations (list, remove, copy,
// move) that the rest of the program goes through. Failures are results:
// nothing here throws or shows a window.
#ifndef FSUTIL_FSUTIL_H
#define FSUTIL_FSUTIL_H

#include <QString>
#include <QStringList>

// Image file suffixes, lower case, in the order they are tested.
extern const QStringList IMAGE_SUFFIXES;

// ---- path texts ('/' is the only separator) ----
QString absoluteCleanPath(const QString &path);
QString lastPathName(const QString &path);
QString parentPath(const QString &path);
QString numberedName(const QString &base, int n);
QString uniquePath(const QString &path);

// ---- path tests (false for a path that does not exist) ----
bool isDirPath(const QString &path);
bool isFilePath(const QString &path);
bool isImageFile(const QString &path);
bool hasSuffix(const QString &path, const QString &suffix);

// ---- folder operations (true on success) ----
bool listFiles(const QString &dir, QStringList &out, bool recursive);
bool removeEmptyDirs(const QString &dir, QStringList &failures, bool removeTop);
bool removeDirTree(const QString &dir);
bool copyDirTree(const QString &src, const QString &dst);
bool moveDir(const QString &src, const QString &dst);
bool moveDirUnique(const QString &src, QString &dst);

#endif // FSUTIL_FSUTIL_H
