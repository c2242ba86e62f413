// Path texts, path tests and the folder operations (list, remove, copy,
// move) that the rest of the program goes through. Failures are results:
// nothing here throws or shows a window.
#ifndef FSUTIL_FSUTIL_H
#define FSUTIL_FSUTIL_H

#include <QString>
#include <QStringList>

// The classic image file suffixes, lower case, in the order they are tested.
extern const QStringList IMAGE_SUFFIXES;

// The suffixes counted as images besides the classic ones, unless the
// settings say otherwise: WebP, TIFF, HEIF/AVIF and the common camera RAWs.
QStringList defaultExtraImageSuffixes();
// Replaces the extra suffixes for the whole process (lower-cased, blanks,
// dots and repeats of a classic suffix dropped). Meant for start-up; reading
// them from any thread afterwards is safe.
void setExtraImageSuffixes(const QStringList &suffixes);
// Every suffix that counts as an image: IMAGE_SUFFIXES first, then the
// extra ones, all lower case.
QStringList imageSuffixes();

// ---- path texts ('/' is the only separator) ----
QString absoluteCleanPath(const QString &path);
QString lastPathName(const QString &path);
QString parentPath(const QString &path);
QString numberedName(const QString &base, int n);
QString uniquePath(const QString &path);

// ---- path tests (false for a path that does not exist) ----
bool isDirPath(const QString &path);
bool isFilePath(const QString &path);
bool isImageFile(const QString &path);      // any of imageSuffixes(), any case
bool hasSuffix(const QString &path, const QString &suffix);

// ---- folder operations (true on success) ----
bool listFiles(const QString &dir, QStringList &out, bool recursive);
bool removeEmptyDirs(const QString &dir, QStringList &failures, bool removeTop);
bool removeDirTree(const QString &dir);
bool copyDirTree(const QString &src, const QString &dst);
bool moveDir(const QString &src, const QString &dst);
bool moveDirUnique(const QString &src, QString &dst);

#endif // FSUTIL_FSUTIL_H
