// Path texts that the engine and its views build and compare.
#ifndef FOLVANE_PATHTEXT_H
#define FOLVANE_PATHTEXT_H

#include <QString>

// dir + "/" + name, without doubling the separator after the root "/".
inline QString joinPath(const QString &dir, const QString &name)
{
    if (dir.endsWith(QLatin1Char('/')))
        return dir + name;
    return dir + QLatin1Char('/') + name;
}

// Whether path is dpath itself or lies below it ("/" holds every absolute
// path; an empty dpath holds nothing).
inline bool isAtOrBelow(const QString &path, const QString &dpath)
{
    if (dpath.isEmpty())
        return false;
    if (dpath == QLatin1String("/"))
        return path.startsWith(QLatin1Char('/'));
    return path.size() >= dpath.size() && path.startsWith(dpath)
        && (path.size() == dpath.size() || path.at(dpath.size()) == QLatin1Char('/'));
}

// The path relative to base as QDir(base).relativeFilePath(path) gives it,
// with the case-sensitive comparison of this platform: empty when equal,
// the rest below base, "../" steps otherwise, and a relative path as it is
// (cleaned). Clean paths below a clean base take a fast path.
QString relativeText(const QString &base, const QString &path);

#endif
