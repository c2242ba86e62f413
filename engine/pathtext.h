// The rules for path texts, each written once and given for the program's
// own texts (QString) and for the disk's bytes (QByteArray) alike: joining,
// "at or below", the parent, the last name, what a folder name may be, and
// the free numbered variant of a taken name. '/' is the only separator.
// Nothing here looks at the disk: a caller that needs a free name on disk
// says what "taken" means (uniquePath in fsutil/fsutil.h asks the disk).
//
// Names read from the disk stay bytes: a name that is not valid UTF-8 has
// no faithful text form, so code that changes the disk keeps QByteArray
// paths and decodes (QFile::decodeName) only what it shows.
#ifndef FOLVANE_PATHTEXT_H
#define FOLVANE_PATHTEXT_H

#include <QByteArray>
#include <QList>
#include <QString>

#include <utility>

// dir + "/" + name, without doubling the separator after the root "/".
QString joinPath(const QString &dir, const QString &name);
QByteArray joinPath(const QByteArray &dir, const QByteArray &name);

// Whether path is dpath itself or lies below it ("/" holds every absolute
// path; an empty dpath holds nothing).
bool isAtOrBelow(const QString &path, const QString &dpath);
bool isAtOrBelow(const QByteArray &path, const QByteArray &dpath);

// The folder that holds path: the text before its last '/', "/" for a
// folder directly in the root and for the root itself, and empty for a
// name without any '/'. A trailing '/' is not stripped: "a/b/" gives "a/b".
QString parentPath(const QString &path);
QByteArray parentPath(const QByteArray &path);

// The text after the last '/' (all of it when there is none; empty when
// the path ends with '/').
QString lastPathName(const QString &path);
QByteArray lastPathName(const QByteArray &path);

// What a folder name may be: one entry in its parent, so not empty, not
// "." or "..", and without '/' or NUL. Anything else the file system
// refuses (a name too long) is its own answer to the rename.
bool isValidFolderName(const QString &name);
bool isValidFolderName(const QByteArray &name);

// base(n): the numbered form of a taken name, "Photos" -> "Photos(3)".
QString numberedName(const QString &base, int n);
QByteArray numberedName(const QByteArray &base, int n);
// The same for a file, the number before the suffix as photo folders show
// it: "IMG_0001.JPG" -> "IMG_0001(1).JPG"; a name without a suffix, or with
// only a leading dot (".nomedia"), gets it at the end.
QString numberedFileName(const QString &name, int n);
QByteArray numberedFileName(const QByteArray &name, int n);

// Where the number goes in a taken path: after the whole path (folders,
// and every path the user or a plan names), or before the suffix of its
// last name (files moved by a merge, files in the Trash).
enum class Numbering { AfterName, BeforeSuffix };

// The n-th variant of path: path itself for 0, else its numbered form.
QString numberedVariant(const QString &path, int n, Numbering how = Numbering::AfterName);
QByteArray numberedVariant(const QByteArray &path, int n, Numbering how = Numbering::AfterName);

// The one rule for a name that is taken: the first of wanted, wanted(1),
// wanted(2), ... for which taken() answers false, starting at the variant
// from (0: wanted itself). number, when given, gets the variant used.
// taken() may also try to take the name (a move, a reservation) and answer
// whether it found it taken; a caller that meets another failure answers
// false and keeps the failure itself.
template <typename Path, typename Taken>
Path firstFreeName(const Path &wanted, Taken &&taken, int from = 0, int *number = nullptr,
                   Numbering how = Numbering::AfterName)
{
    for (int n = from;; ++n) {
        Path candidate = numberedVariant(wanted, n, how);
        if (!std::forward<Taken>(taken)(candidate)) {
            if (number)
                *number = n;
            return candidate;
        }
    }
}

// The keys of a sorted map (QMap, keyed by path) that are dpath or lie
// below it, in order. They follow dpath + "/" in the map, not dpath itself
// ("a b" sorts between "a" and "a/b").
template <typename Map, typename Key = typename Map::key_type>
QList<Key> keysAtOrBelow(const Map &map, const Key &dpath)
{
    QList<Key> keys;
    if (map.contains(dpath))
        keys << dpath;
    const Key prefix = joinPath(dpath, Key());
    for (auto it = map.lowerBound(prefix); it != map.end() && isAtOrBelow(it.key(), dpath); ++it) {
        if (it.key() != dpath)
            keys << it.key();
    }
    return keys;
}

// The path relative to base as QDir(base).relativeFilePath(path) gives it,
// with the case-sensitive comparison of this platform: empty when equal,
// the rest below base, "../" steps otherwise, and a relative path as it is
// (cleaned). Clean paths below a clean base take a fast path.
QString relativeText(const QString &base, const QString &path);

#endif
