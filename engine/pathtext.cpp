#include "engine/pathtext.h"

#include <QDir>

namespace {

// True for "/" and for "/a/b" with no empty, "." or ".." piece and no
// trailing '/'.
bool isCleanAbsolute(QStringView path)
{
    if (!path.startsWith(QLatin1Char('/')))
        return false;
    if (path.size() == 1)
        return true;
    qsizetype start = 1;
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

QString relativeText(const QString &base, const QString &path)
{
    // Paths the run builds are clean and lie below the base: their
    // relative text is simply the rest after the base.
    if (isCleanAbsolute(base) && isCleanAbsolute(path)) {
        if (path == base)
            return QString();
        if (base.size() == 1)
            return path.mid(1);
        if (path.size() > base.size() && path.startsWith(base) && path.at(base.size()) == QLatin1Char('/'))
            return path.mid(base.size() + 1);
    }
    return QDir(base).relativeFilePath(path);
}
