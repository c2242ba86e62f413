// Reading every picture format the image list shows: what Qt's image plugins
// read (JPEG, PNG, WebP, TIFF, ...), HEIF/HEIC/AVIF through libheif, and the
// preview that cameras embed in their RAW files through LibRaw. Pictures come
// out upright (the recorded orientation applied). Free of widgets, and safe
// to use from any thread.
#ifndef IMAGELIST_PICTUREDECODER_H
#define IMAGELIST_PICTUREDECODER_H

#include <QCoreApplication>
#include <QImage>
#include <QSize>
#include <QString>

#include <memory>

class QImageReader;

class PictureFile
{
    Q_DECLARE_TR_FUNCTIONS(PictureFile)
public:
    enum Kind { None, QtImage, Heif, Raw };

    // Opens only a regular file, without ever blocking: a FIFO or a device
    // that has taken the place of a picture is refused, not waited on.
    explicit PictureFile(const QString &fpath);
    ~PictureFile();
    PictureFile(const PictureFile &) = delete;
    PictureFile &operator=(const PictureFile &) = delete;

    Kind kind() const { return fileKind; }
    bool isOpen() const { return fileKind != None; }

    // The upright size of the whole picture (for a RAW file, of its embedded
    // preview); invalid when it cannot be told.
    QSize size();

    // The upright picture. With a valid atLeast, the decoder may work at a
    // reduced scale (JPEG DCT scaling, an embedded HEIF thumbnail) as long
    // as the result still covers atLeast in both sides, or is the whole
    // picture; the caller scales the rest. Null when it cannot be decoded.
    // fast allows the lower-quality, faster JPEG path.
    QImage read(const QSize &atLeast = QSize(), bool fast = false);

    // For Qt formats: the reader on the opened file, for the callers that
    // use its own options (clip rectangle, scaled size). Null otherwise.
    QImageReader *qtReader();

    // Why the file could not be opened, or why the last read (by read() or
    // through qtReader()) gave no picture, in words for the user. Meant for
    // after a failure; empty when the file was opened and nothing failed.
    QString errorString() const;

    // The file's modification time (seconds) and size, taken from the opened
    // file itself.
    qint64 mtime() const { return fileMtime; }
    qint64 fileSize() const { return fileBytes; }

private:
    struct Private;
    std::unique_ptr<Private> d;
    void fail(const QString &reason);
    Kind fileKind = None;
    qint64 fileMtime = 0;
    qint64 fileBytes = 0;
};

// The suffixes (lower case) read as camera RAW files.
bool isRawSuffix(const QString &fpath);

// The picture fitted into w x h keeping its aspect ratio, upright, decoded
// at the smallest scale that still gives that size. Null when unreadable.
QImage readThumbnail(const QString &fpath, int w, int h);
QImage readThumbnail(PictureFile &file, int w, int h);

#endif // IMAGELIST_PICTUREDECODER_H
