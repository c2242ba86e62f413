/*
 * Keeps thumbnails on disk as PNG files named after the MD5 of the picture's URI, in the layout of
 * the freedesktop thumbnail standard, and makes the missing ones. cachedThumbnail drives it: it
 * looks for a stored thumbnail or failure record, decodes the picture on a miss, stores the
 * outcome and scales the result to the size asked for. An entry counts only while the URI and
 * modification time written into it match the picture, so a changed file is decoded again.
 */
#include "imagelist/ThumbnailCache.h"

#include "engine/pathtext.h"
#include "imagelist/PictureDecoder.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>
#include <QTemporaryFile>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

#ifndef FOLVANE_VERSION
#define FOLVANE_VERSION "0"
#endif

namespace {

const char THUMB_URI[] = "Thumb::URI";
const char THUMB_MTIME[] = "Thumb::MTime";
const char THUMB_SIZE[] = "Thumb::Size";

// The failure folder is per program and version: a newer version may well
// decode what an older one could not.
QString failureFolder()
{
    return QStringLiteral("fail/folvane-" FOLVANE_VERSION);
}

// Each missing folder on the way is made with mode 0700.
bool makePrivateDirs(const QString &dir)
{
    const QByteArray path = QFile::encodeName(dir);
    struct stat st;
    if (stat(path.constData(), &st) == 0)
        return S_ISDIR(st.st_mode);
    // Parents come first, since mkdir makes one level only. The recursion ends below the root: for
    // "/a" the slash is at 0.
    const int slash = dir.lastIndexOf(QLatin1Char('/'));
    if (slash > 0 && !makePrivateDirs(dir.left(slash)))
        return false;
    // EEXIST counts as success because another thread or process may make the folder between the
    // stat and this call.
    return mkdir(path.constData(), 0700) == 0 || errno == EEXIST;
}

} // namespace

QString ThumbnailCache::defaultRoot()
{
    // A relative XDG_CACHE_HOME is ignored like an empty one, so the cache place never depends on
    // the working directory.
    QString base = QFile::decodeName(qgetenv("XDG_CACHE_HOME"));
    if (base.isEmpty() || !QDir::isAbsolutePath(base))
        base = QDir::homePath() + QStringLiteral("/.cache");
    return QDir::cleanPath(base) + QStringLiteral("/thumbnails");
}

ThumbnailCache::ThumbnailCache(const QString &root) : cacheRoot(QDir::cleanPath(root)) {}

QByteArray ThumbnailCache::fileUri(const QString &absPath)
{
    return fileUri(QFile::encodeName(absPath));
}

QByteArray ThumbnailCache::fileUri(const QByteArray &nativePath)
{
    static const char hex[] = "0123456789ABCDEF";
    QByteArray uri("file://");
    uri.reserve(7 + nativePath.size() * 3);
    for (const char c : nativePath) {
        // Unsigned, so that u >> 4 stays within 0 to 15 for bytes above 127. Zero is tested apart
        // below because strchr also finds the terminating null.
        const uchar u = uchar(c);
        // What GLib's g_filename_to_uri leaves as it is in a path: ';' is
        // not among them, unlike in the URI grammar's own path characters.
        if ((u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9')
            || (u != 0 && std::strchr("-._~!$&'()*+,=:@/", c))) {
            uri += c;
        } else {
            uri += '%';
            uri += hex[u >> 4];
            uri += hex[u & 15];
        }
    }
    return uri;
}

static QString md5Name(const QString &absPath)
{
    return QString::fromLatin1(QCryptographicHash::hash(ThumbnailCache::fileUri(absPath),
                                                        QCryptographicHash::Md5).toHex())
           + QStringLiteral(".png");
}

QString ThumbnailCache::thumbnailPath(const QString &absPath, Flavor flavor) const
{
    return cacheRoot + (flavor == Large ? QStringLiteral("/large/") : QStringLiteral("/normal/"))
           + md5Name(absPath);
}

QString ThumbnailCache::failurePath(const QString &absPath) const
{
    return cacheRoot + QLatin1Char('/') + failureFolder() + QLatin1Char('/') + md5Name(absPath);
}

bool ThumbnailCache::isInside(const QString &absPath) const
{
    return absPath != cacheRoot && isAtOrBelow(absPath, cacheRoot);
}

ThumbnailCache::Lookup ThumbnailCache::lookup(const QString &absPath, qint64 mtime, Flavor flavor,
                                              QImage *thumb) const
{
    const QByteArray uri = fileUri(absPath);
    const QString mtimeText = QString::number(mtime);
    // A large thumbnail serves a normal request too, when there is no
    // normal one.
    QList<Flavor> flavors{flavor};
    // Not the other way round: a normal thumbnail would be too small for a large request.
    if (flavor == Normal)
        flavors << Large;
    // The whole (small) PNG is read: Qt's header-only text access splits
    // keys at the first ':', which "Thumb::URI" has in it.
    auto matches = [&](const QImage &img) {
        // The URI guards against two paths sharing a hash. The times must be equal, not just
        // newer, so a file replaced by an older one misses too.
        return !img.isNull() && img.text(QLatin1String(THUMB_URI)).toUtf8() == uri
               && img.text(QLatin1String(THUMB_MTIME)) == mtimeText;
    };
    for (Flavor f : flavors) {
        QImage img;
        if (img.load(thumbnailPath(absPath, f), "png") && matches(img)) {
            if (thumb)
                *thumb = img;
            return Hit;
        }
    }
    // Asked last, so a matching thumbnail wins over a failure record for the same file.
    QImage fail;
    if (fail.load(failurePath(absPath), "png") && matches(fail))
        return Failed;
    return Miss;
}

bool ThumbnailCache::writePng(const QString &dir, const QString &path, const QImage &img) const
{
    if (!makePrivateDirs(dir))
        return false;
    // QTemporaryFile makes its file with mode 0600.
    QTemporaryFile tmp(dir + QStringLiteral("/.folvane-XXXXXX.png"));
    // After the rename the temporary name is no longer ours to remove; the failure path below
    // removes it by hand.
    tmp.setAutoRemove(false);
    if (!tmp.open())
        return false;
    const QString tmpPath = tmp.fileName();
    // No compression option: zlib's default level. Qt's option runs from 0
    // to 100 and maps small values to level 0, pixels stored uncompressed.
    QImageWriter writer(&tmp, "png");
    // The flush brings out write errors, such as a full disk, before the file gets its final name.
    const bool ok = writer.write(img) && tmp.flush();
    tmp.close();
    // Both names lie in the same folder, so the rename replaces an old entry in one step and
    // readers see either the old or the new file, whole.
    if (!ok || ::rename(QFile::encodeName(tmpPath).constData(), QFile::encodeName(path).constData()) != 0) {
        QFile::remove(tmpPath);
        return false;
    }
    return true;
}

bool ThumbnailCache::store(const QString &absPath, qint64 mtime, qint64 size, Flavor flavor,
                           const QImage &thumb) const
{
    if (thumb.isNull() || isInside(absPath))
        return false;
    // Shares the pixels until setText detaches it, so the caller's image gets no text keys.
    QImage img = thumb;
    img.setText(QLatin1String(THUMB_URI), QString::fromLatin1(fileUri(absPath)));
    img.setText(QLatin1String(THUMB_MTIME), QString::number(mtime));
    img.setText(QLatin1String(THUMB_SIZE), QString::number(size));
    img.setText(QStringLiteral("Software"), QStringLiteral("Folvane " FOLVANE_VERSION));
    const QString dir = cacheRoot + (flavor == Large ? QStringLiteral("/large") : QStringLiteral("/normal"));
    return makePrivateDirs(cacheRoot) && writePng(dir, thumbnailPath(absPath, flavor), img);
}

bool ThumbnailCache::storeFailure(const QString &absPath, qint64 mtime) const
{
    if (isInside(absPath))
        return false;
    // Only the text keys matter here; the single transparent pixel just makes it a valid PNG.
    QImage img(1, 1, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    img.setText(QLatin1String(THUMB_URI), QString::fromLatin1(fileUri(absPath)));
    img.setText(QLatin1String(THUMB_MTIME), QString::number(mtime));
    return makePrivateDirs(cacheRoot)
           && writePng(cacheRoot + QLatin1Char('/') + failureFolder(), failurePath(absPath), img);
}

QImage cachedThumbnail(const ThumbnailCache &cache, const QString &fpath, int w, int h)
{
    if (fpath.isEmpty() || w <= 0 || h <= 0)
        return QImage();
    const QString absPath = QFileInfo(fpath).absoluteFilePath();
    struct stat st;
    if (stat(QFile::encodeName(absPath).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return QImage();
    const ThumbnailCache::Flavor flavor = ThumbnailCache::flavorFor(qMax(w, h));
    // A picture lying in the cache itself is still decoded, but neither looked up nor stored, so
    // the cache does not feed on its own files.
    const bool cacheable = !cache.isInside(absPath);

    QImage thumb;
    ThumbnailCache::Lookup found = ThumbnailCache::Miss;
    if (cacheable)
        found = cache.lookup(absPath, qint64(st.st_mtime), flavor, &thumb);
    if (found == ThumbnailCache::Failed)
        return QImage();
    if (found == ThumbnailCache::Miss) {
        PictureFile file(absPath);
        const int s = ThumbnailCache::flavorSize(flavor);
        // Never enlarged in the cache; a small picture is kept as it is.
        const QSize up = file.size();
        // An unknown size is invalid and takes the readThumbnail way.
        const bool small = up.isValid() && up.width() <= s && up.height() <= s;
        thumb = small ? file.read() : readThumbnail(file, s, s);
        // A file that could not be opened leaves no failure record: a later change of permissions
        // keeps the modification time, so the record would go on matching.
        if (cacheable && file.isOpen()) {
            // The times of the file that was really read.
            if (thumb.isNull())
                cache.storeFailure(absPath, file.mtime());
            else
                cache.store(absPath, file.mtime(), file.fileSize(), flavor, thumb);
        }
        if (thumb.isNull())
            return QImage();
    }
    // A 256 x 128 thumbnail asked for at 100 x 100 becomes 100 x 50. For 256 x 1 the height comes
    // out as 0 and is raised to 1, as an empty size would give a null image. Small pictures are
    // enlarged here.
    QSize target = thumb.size().scaled(w, h, Qt::KeepAspectRatio);
    target = QSize(qMax(target.width(), 1), qMax(target.height(), 1));
    if (thumb.size() != target)
        thumb = thumb.scaled(target, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    return thumb;
}
