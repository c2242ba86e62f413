// The thumbnail cache shared with file managers and viewers (the freedesktop
// Thumbnail Managing Standard): PNG files under $XDG_CACHE_HOME/thumbnails,
// named by the MD5 of the picture's URI and stamped with its modification
// time. Free of widgets; one cache object may be used from several threads.
#ifndef IMAGELIST_THUMBNAILCACHE_H
#define IMAGELIST_THUMBNAILCACHE_H

#include <QByteArray>
#include <QImage>
#include <QString>

class ThumbnailCache
{
public:
    enum Flavor { Normal, Large };   // 128 and 256 pixels

    // $XDG_CACHE_HOME/thumbnails, or ~/.cache/thumbnails.
    static QString defaultRoot();
    explicit ThumbnailCache(const QString &root = defaultRoot());

    static int flavorSize(Flavor flavor) { return flavor == Large ? 256 : 128; }
    // The flavor whose thumbnails are at least iconSize big.
    static Flavor flavorFor(int iconSize) { return iconSize > 128 ? Large : Normal; }

    // The file:// URI of an absolute path, byte by byte as GLib's
    // g_filename_to_uri writes it (the thumbnail's name is the MD5 of it, so
    // any other escaping names another file). The second form takes the
    // path as the file system's bytes, so that names that are not UTF-8
    // keep theirs.
    static QByteArray fileUri(const QString &absPath);
    static QByteArray fileUri(const QByteArray &nativePath);
    QString thumbnailPath(const QString &absPath, Flavor flavor) const;
    QString failurePath(const QString &absPath) const;
    const QString &root() const { return cacheRoot; }

    // Thumbnails of the cache's own files are never cached.
    bool isInside(const QString &absPath) const;

    enum Lookup { Miss, Hit, Failed };
    // Hit: a thumbnail made for this file at this mtime, by any program.
    // Failed: the file is known not to decode at this mtime.
    Lookup lookup(const QString &absPath, qint64 mtime, Flavor flavor, QImage *thumb) const;
    // Written under a temporary name, then renamed; mode 0600 in folders of
    // mode 0700. False when it could not be written (nothing is left behind).
    bool store(const QString &absPath, qint64 mtime, qint64 size, Flavor flavor, const QImage &thumb) const;
    bool storeFailure(const QString &absPath, qint64 mtime) const;

private:
    bool writePng(const QString &dir, const QString &path, const QImage &img) const;
    QString cacheRoot;
};

// The thumbnail of fpath fitted into w x h, upright, through the cache:
// read from it when it holds a fresh one, otherwise decoded (at the
// flavor's size) and written to it. Null for what cannot be decoded, which
// then gets a failure entry. Special files are never opened.
QImage cachedThumbnail(const ThumbnailCache &cache, const QString &fpath, int w, int h);

#endif // IMAGELIST_THUMBNAILCACHE_H
