// Path texts, path tests and the folder operations (list, remove, copy,
// move) that the rest of the program goes through. Failures are results:
// nothing here throws or shows a window.
#ifndef FSUTIL_FSUTIL_H
#define FSUTIL_FSUTIL_H

#include <QByteArray>
#include <QString>
#include <QStringList>

#include "engine/pathtext.h"

#include <functional>
#include <vector>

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
// Joining, parent, last name, numbered names and the free-name rule live in
// engine/pathtext.h, for texts and bytes alike.
QString absoluteCleanPath(const QString &path);
// The first of path, path(1), path(2), ... under which nothing is on disk
// (see pathTaken).
QString uniquePath(const QString &path);
// Where the folder dpath goes when it is renamed to dname: the first free
// variant of dname beside it, as uniquePath gives it (its own name counts
// as taken, so an unchanged name gets the "(1)" form); empty when dname is
// no valid folder name (isValidFolderName).
QString freeRenamePath(const QString &dpath, const QString &dname);

// ---- path tests (false for a path that does not exist) ----
bool isDirPath(const QString &path);
bool isFilePath(const QString &path);
bool isImageFile(const QString &path);      // any of imageSuffixes(), any case
bool hasSuffix(const QString &path, const QString &suffix);
// Whether a path names anything on disk, a dangling link included: such a
// name is taken as much as a folder's.
bool pathTaken(const QString &path);
bool pathTakenBytes(const QByteArray &path);

// Writes a whole file at once: the old content (if any) is replaced only
// once the new one is complete on the disk. False with the reason.
bool writeWholeFile(const QString &fpath, const QByteArray &data, QString *error);

// ---- folder operations (true on success) ----
bool listFiles(const QString &dir, QStringList &out, bool recursive);

// One entry directly in a folder, as lstat sees it (links not followed).
struct StatEntry
{
    enum Kind { File, Dir, Link, Special };
    QByteArray name;
    Kind kind = Special;
    int statError = 0; // lstat failed with this error; the fields below are 0
    quint64 dev = 0, ino = 0;
    qint64 size = 0;   // of a link: the length of the text it holds
    qint64 mtimeNs = 0;
    qint64 ctimeNs = 0;
};
// Every entry directly in dir, hidden ones only when withHidden, each with
// its lstat, in the order of the listing. An entry that vanishes meanwhile
// is left out. False (errno set) when the folder cannot be listed whole.
bool listFolderEntries(const QByteArray &dir, bool withHidden, std::vector<StatEntry> &out);
bool removeEmptyDirs(const QString &dir, QStringList &failures, bool removeTop);
// The same, but first hands the folders it is going to try to remove (the
// ones that look empty, deepest first) to beforeRemoving; when that answers
// false nothing is removed and the result is false. This lets a journal
// record every removal before it happens.
bool removeEmptyDirs(const QString &dir, QStringList &failures, bool removeTop,
                     const std::function<bool(const QStringList &)> &beforeRemoving);
// The same on native path bytes, so that names that are not valid UTF-8
// are removed as they are; dir is taken as given. beforeRemoving (when
// given) gets the folders it is going to try, deepest first, and may
// refuse. outcome (when given) is then told, for the k-th of them, what
// became of it: error 0 when it is gone; else why not, and holdsSomething
// when it was left because it lists something (a folder below it stayed,
// or something came meanwhile), which is no failure. False when a removal
// failed or beforeRemoving refused.
bool removeEmptyDirs(const QByteArray &dir, bool removeTop,
                     const std::function<bool(const QList<QByteArray> &)> &beforeRemoving,
                     const std::function<void(qsizetype k, int error, bool holdsSomething)> &outcome);
bool removeDirTree(const QString &dir);
bool copyDirTree(const QString &src, const QString &dst);
bool moveDir(const QString &src, const QString &dst);
bool moveDirUnique(const QString &src, QString &dst);
// The same with the reason of a failure: the system's error text ("Permission
// denied", "No space left on device", ...) or "Destination inside the source".
bool moveDir(const QString &src, const QString &dst, QString *reason);
bool moveDirUnique(const QString &src, QString &dst, QString *reason);

// ---- moves on native path bytes (names need not be valid UTF-8) ----

struct MoveResult
{
    enum Outcome {
        Moved,      // src is now at dst, whole
        Incomplete, // copied across file systems, but part of the source
                    // stays (it appeared during the copy, changed, or could
                    // not be removed); the copied part is at dst
        Failed      // nothing changed (a partial copy was removed again)
    };
    Outcome outcome = Failed;
    bool copied = false; // went across file systems by copying
    QString reason;      // why it failed or is incomplete
    int error = 0;       // the error number behind a failure, when there is one
                         // (EEXIST: dst is taken, the source itself included;
                         // EINVAL: dst lies in src)
    bool ok() const { return outcome == Moved; }
};

// Moves the entry src so that it becomes dst, which must be free (a taken
// dst fails with error EEXIST and nothing changed). Within a file system it
// is one rename, tried before anything is looked up (the kernel refuses a
// move into itself and a taken name, so that costs no checks); otherwise
// the tree is copied whole and only then the source is removed entry by
// entry as it was copied, so anything that appears in the source meanwhile
// stays there (outcome Incomplete). Files that are hard links of each other
// within src stay one file with several names at dst, as with mv (a second
// copy only where dst refuses one more name); a file whose other names lie
// outside src is copied. copyDirTree keeps hard links the same way.
// beforeCopy, when given, is called with dst just before a copy starts and
// may refuse it (a journal that must record the copy first).
MoveResult moveDirEx(const QByteArray &src, const QByteArray &dst,
                     const std::function<bool(const QByteArray &dst)> &beforeCopy = {});

// uniquePath on native path bytes.
QByteArray uniquePathBytes(const QByteArray &path);

// The system's text for an error number, e.g. "Permission denied".
QString systemErrorText(int error);

#endif // FSUTIL_FSUTIL_H
