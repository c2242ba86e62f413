#include "fsutil/fsutil.h"

#include <QDir>
#include <QFileInfo>

const QStringList IMAGE_SUFFIXES = {
    QStringLiteral("jpg"), QStringLiteral("png"), QStringLiteral("jpeg"),
    QStringLiteral("gif"), QStringLiteral("bmp"), QStringLiteral("pbm"),
    QStringLiteral("pgm"), QStringLiteral("tiff"), QStringLiteral("xbm"),
    QStringLiteral("xpm")};

QString absoluteCleanPath(const QString &path) { return QDir::cleanPath(QDir::current().absoluteFilePath(path)); }
QString lastPathName(const QString &path) { return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1); }
QString parentPath(const QString &path) { int i = path.lastIndexOf(QLatin1Char('/')); return i < 0 ? QString() : path.left(i); }
QString numberedName(const QString &base, int n) { return base + QLatin1Char('(') + QString::number(n) + QLatin1Char(')'); }
QString uniquePath(const QString &path) { return path; }
bool isDirPath(const QString &path) { return QFileInfo(path).isDir(); }
bool isFilePath(const QString &path) { return QFileInfo(path).isFile(); }
bool isImageFile(const QString &) { return false; }
bool hasSuffix(const QString &, const QString &) { return false; }
bool listFiles(const QString &, QStringList &, bool) { return false; }
bool removeEmptyDirs(const QString &, QStringList &, bool) { return false; }
bool removeDirTree(const QString &) { return false; }
bool copyDirTree(const QString &, const QString &) { return false; }
bool moveDir(const QString &, const QString &) { return false; }
bool moveDirUnique(const QString &src, QString &dst) { dst = uniquePath(dst); return moveDir(src, dst); }
