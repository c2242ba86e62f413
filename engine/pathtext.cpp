/*
 * Builds, splits and compares path texts purely as characters, with each rule written once as a
 * template in the unnamed namespace. The public overloads only choose QString or QByteArray and
 * pass the arguments on, so both kinds of path follow the same logic. The numbering functions
 * build on one another, from the bare number up to the variant of a whole path. The relative text
 * is offered for QString only and falls back to QDir when its own quick checks don't apply.
 */
#include "engine/pathtext.h"

#include <QDir>

namespace {

// One implementation for both kinds of path.
inline QLatin1Char sep(const QString &) { return QLatin1Char('/'); }
// The argument serves only to pick the overload by type; its content is not read.
inline char sep(const QByteArray &) { return '/'; }
inline QChar nul(const QString &) { return QChar(0); }
inline char nul(const QByteArray &) { return '\0'; }

template <typename Path>
Path joinPathT(const Path &dir, const Path &name)
{
    Path p;
    p.reserve(dir.size() + 1 + name.size());
    p.append(dir);
    // An empty dir does not end with '/', so joining "" and "a" gives "/a". An empty name leaves
    // the separator at the end: "a" becomes "a/", the prefix keysAtOrBelow searches from.
    if (!dir.endsWith(sep(dir)))
        p.append(sep(dir));
    return p.append(name);
}

template <typename Path>
bool isAtOrBelowT(const Path &path, const Path &dpath)
{
    if (dpath.isEmpty())
        return false;
    // The root already ends in the separator, so the test below would look for a second one: in
    // "/a" the character at index 1 is 'a', not '/'.
    if (dpath.size() == 1 && dpath.at(0) == sep(dpath))
        return path.startsWith(sep(path));
    // A shared prefix is not enough: "/ab" starts with "/a", but has 'b' where the separator must
    // be. The size test comes first and keeps at() within range.
    return path.size() >= dpath.size() && path.startsWith(dpath)
        && (path.size() == dpath.size() || path.at(dpath.size()) == sep(path));
}

template <typename Path>
Path parentPathT(const Path &path)
{
    const qsizetype i = path.lastIndexOf(sep(path));
    if (i < 0)
        return Path();
    // The root holds the folders directly in it, and is its own parent.
    return i == 0 ? Path(1, sep(path)) : path.left(i);
}

template <typename Path>
Path lastPathNameT(const Path &path)
{
    // Without a separator lastIndexOf gives -1, so mid(0) returns the whole text.
    return path.mid(path.lastIndexOf(sep(path)) + 1);
}

template <typename Path>
bool isValidFolderNameT(const Path &name)
{
    return !name.isEmpty() && name != Path(1, '.') && name != Path(2, '.') && !name.contains(sep(name))
        && !name.contains(nul(name));
}

template <typename Path>
Path numberT(int n)
{
    Path number;
    number.append('(').append(Path::number(n)).append(')');
    return number;
}

template <typename Path>
Path numberedFileNameT(const Path &name, int n)
{
    const qsizetype dot = name.lastIndexOf('.');
    // Covers no dot (-1) and a leading dot (0). Otherwise the last dot counts: "a.tar.gz" becomes
    // "a.tar(1).gz".
    if (dot <= 0)
        return name + numberT<Path>(n);
    return name.left(dot) + numberT<Path>(n) + name.mid(dot);
}

template <typename Path>
Path numberedVariantT(const Path &path, int n, Numbering how)
{
    if (n == 0)
        return path;
    if (how == Numbering::AfterName)
        return path + numberT<Path>(n);
    // The last name is cut off first, so that a dot in a folder is not taken for a suffix:
    // "/a.b/c" becomes "/a.b/c(1)".
    const qsizetype slash = path.lastIndexOf(sep(path));
    return path.left(slash + 1) + numberedFileNameT(path.mid(slash + 1), n);
}

// True for "/" and for "/a/b" with no empty, "." or ".." piece and no
// trailing '/'.
bool isCleanAbsolute(QStringView path)
{
    if (!path.startsWith(QLatin1Char('/')))
        return false;
    if (path.size() == 1)
        return true;
    qsizetype start = 1;
    // The <= lets a trailing '/' yield one last empty piece: for "/a/" start reaches 3, the size,
    // and the path is refused. For "/a" start also ends at 3, past the size 2, and the loop stops.
    while (start <= path.size()) {
        qsizetype end = path.indexOf(QLatin1Char('/'), start);
        if (end < 0)
            end = path.size();
        const QStringView piece = path.mid(start, end - start);
        if (piece.isEmpty() || piece == QLatin1String(".") || piece == QLatin1String(".."))
            return false;
        start = end + 1;
    }
    return true;
}

} // namespace

QString joinPath(const QString &dir, const QString &name) { return joinPathT(dir, name); }
QByteArray joinPath(const QByteArray &dir, const QByteArray &name) { return joinPathT(dir, name); }

bool isAtOrBelow(const QString &path, const QString &dpath) { return isAtOrBelowT(path, dpath); }
bool isAtOrBelow(const QByteArray &path, const QByteArray &dpath) { return isAtOrBelowT(path, dpath); }

QString parentPath(const QString &path) { return parentPathT(path); }
QByteArray parentPath(const QByteArray &path) { return parentPathT(path); }

QString lastPathName(const QString &path) { return lastPathNameT(path); }
QByteArray lastPathName(const QByteArray &path) { return lastPathNameT(path); }

bool isValidFolderName(const QString &name) { return isValidFolderNameT(name); }
bool isValidFolderName(const QByteArray &name) { return isValidFolderNameT(name); }

QString numberedName(const QString &base, int n) { return base + numberT<QString>(n); }
QByteArray numberedName(const QByteArray &base, int n) { return base + numberT<QByteArray>(n); }

QString numberedFileName(const QString &name, int n) { return numberedFileNameT(name, n); }
QByteArray numberedFileName(const QByteArray &name, int n) { return numberedFileNameT(name, n); }

QString numberedVariant(const QString &path, int n, Numbering how) { return numberedVariantT(path, n, how); }
QByteArray numberedVariant(const QByteArray &path, int n, Numbering how) { return numberedVariantT(path, n, how); }

QString relativeText(const QString &base, const QString &path)
{
    // Paths the run builds are clean and lie below the base: their
    // relative text is simply the rest after the base.
    if (isCleanAbsolute(base) && isCleanAbsolute(path)) {
        if (path == base)
            return QString();
        // The root has no separator after it to skip, so one character is cut instead of size + 1.
        if (base.size() == 1)
            return path.mid(1);
        if (path.size() > base.size() && path.startsWith(base) && path.at(base.size()) == QLatin1Char('/'))
            return path.mid(base.size() + 1);
    }
    return QDir(base).relativeFilePath(path);
}
