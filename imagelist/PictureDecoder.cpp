/*
 * Opens a picture file and gives its size, its full image or a reduced one through one of three
 * decoders. The constructor chooses: LibRaw by the file's suffix, libheif by its leading bytes,
 * otherwise Qt. size and read then branch on that choice, and readThumbnail builds on them to make
 * a picture of exact size. Descriptor, mapping and decoder objects sit in one private structure
 * whose destructor releases them in order of dependence. A failure leaves its reason for
 * errorString.
 */
#include "imagelist/PictureDecoder.h"

#include <QBuffer>
#include <QFile>
#include <QImageIOHandler>
#include <QImageReader>
#include <QTransform>

#include <libheif/heif.h>
#include <libraw.h>

#include <cerrno>
#include <mutex>
#include <vector>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Reader quality just below Qt's high-quality threshold (50): libjpeg then
// decodes straight down to about the wanted size with the fast DCT, and the
// rest is the fast transformation. Plenty for thumbnails.
constexpr int FAST_READ_QUALITY = 49;

// Lower case and without the dot, the form that suffixOf returns.
const char *const RAW_SUFFIXES[] = {"dng", "cr2", "cr3", "nef", "arw", "orf",
                                     "rw2", "raf", "pef", "srw", "nrw", "crw",
                                     "rwl", "3fr", "erf", "kdc", "mos", "mrw",
                                     "x3f", "iiq", "sr2", "srf", "dcr"};

QString suffixOf(const QString &fpath)
{
    const int slash = fpath.lastIndexOf(QLatin1Char('/'));
    const int dot = fpath.lastIndexOf(QLatin1Char('.'));
    // The dot must follow the last slash, so "/a.b/c" has no suffix; a name with neither gives -1
    // for both and also ends up empty.
    return dot > slash ? fpath.mid(dot + 1).toLower() : QString();
}

// The largest size of the same ratio within w x h: 4000 x 3000 in 160 x 160 gives 160 x 120. Very
// thin pictures keep at least one pixel a side. Smaller pictures are enlarged to fit.
QSize fitted(const QSize &size, int w, int h)
{
    QSize s = size.scaled(w, h, Qt::KeepAspectRatio);
    return QSize(qMax(s.width(), 1), qMax(s.height(), 1));
}

bool covers(const QSize &s, const QSize &atLeast)
{
    return s.width() >= atLeast.width() && s.height() >= atLeast.height();
}

// LibRaw's flip: 3 half turn, 5 quarter turn anticlockwise, 6 clockwise.
QImage applyRawFlip(const QImage &img, int flip)
{
    int angle = 0;
    if (flip == 3)
        angle = 180;
    else if (flip == 5)
        angle = 270;
    else if (flip == 6)
        angle = 90;
    if (img.isNull() || angle == 0)
        return img;
    return img.transformed(QTransform().rotate(angle), Qt::FastTransformation);
}

QImage heifToQImage(heif_image *himg, bool alpha)
{
    int stride = 0;
    const uint8_t *data = heif_image_get_plane_readonly(himg, heif_channel_interleaved, &stride);
    const int w = heif_image_get_width(himg, heif_channel_interleaved);
    const int h = heif_image_get_height(himg, heif_channel_interleaved);
    if (!data || w <= 0 || h <= 0)
        return QImage();
    QImage img(w, h, alpha ? QImage::Format_RGBA8888 : QImage::Format_RGB888);
    // QImage is null when its memory cannot be had; the caller tells this apart from a decoding
    // error. The heif image stays the caller's to release.
    if (img.isNull())
        return img;
    const int rowBytes = w * (alpha ? 4 : 3);
    // Copied row by row because the two row lengths may differ: 101 RGB pixels are 303 bytes,
    // while QImage pads the line to 304 and libheif has its own stride. The offset is widened
    // first so that it cannot overflow an int.
    for (int y = 0; y < h; ++y)
        memcpy(img.scanLine(y), data + qsizetype(y) * stride, size_t(rowBytes));
    return img;
}

QString heifReason(const heif_error &err)
{
    return PictureFile::tr("Damaged HEIF file: %1").arg(QString::fromUtf8(err.message ? err.message : ""));
}

void initHeifOnce()
{
    // call_once lets several threads open HEIF files at the same time while the library is set up
    // a single time.
    static std::once_flag once;
    std::call_once(once, [] { heif_init(nullptr); });
}

} // namespace

bool isRawSuffix(const QString &fpath)
{
    const QString suffix = suffixOf(fpath);
    for (const char *s : RAW_SUFFIXES) {
        if (suffix == QLatin1String(s))
            return true;
    }
    return false;
}

// Everything an open file holds. A constructor that stops early leaves the later members null or
// -1, and the destructor skips those.
struct PictureFile::Private
{
    int fd = -1;
    // libheif and LibRaw read from this memory in place, so it must outlive both of them.
    const uchar *map = nullptr;   // the whole file, for libheif and LibRaw
    size_t mapLength = 0;

    // Qt formats
    QFile file;
    std::unique_ptr<QImageReader> reader;

    // HEIF
    heif_context *heif = nullptr;
    heif_image_handle *primary = nullptr;

    // RAW
    std::unique_ptr<LibRaw> raw;
    // Two flags, so that a failed unpacking is remembered as well and not tried again.
    bool rawThumbUnpacked = false;
    bool rawThumbOk = false;
    // The upright size, kept after the first successful query; invalid until then.
    QSize rawPreviewSize;

    QString error;   // set by the opening or by a read of another kind than Qt's

    // Users go before what they use: the reader before its file, the HEIF handle before its
    // context, both libraries before the mapping. The descriptor comes last, because the QFile was
    // told not to close it.
    ~Private()
    {
        reader.reset();
        file.close();
        if (primary)
            heif_image_handle_release(primary);
        if (heif)
            heif_context_free(heif);
        raw.reset();
        if (map)
            munmap(const_cast<uchar *>(map), mapLength);
        if (fd >= 0)
            ::close(fd);
    }

    // On failure map stays null, so the destructor has nothing to unmap.
    bool mapFile(qint64 length)
    {
        if (length <= 0)
            return false;
        void *p = mmap(nullptr, size_t(length), PROT_READ, MAP_PRIVATE, fd, 0);
        if (p == MAP_FAILED)
            return false;
        map = static_cast<const uchar *>(p);
        mapLength = size_t(length);
        return true;
    }

    // Unpacks the embedded preview on the first call and answers from the flags afterwards; size
    // and read both go through here before they touch the thumbnail data.
    bool rawThumb()
    {
        if (!rawThumbUnpacked) {
            rawThumbUnpacked = true;
            rawThumbOk = raw->unpack_thumb() == LIBRAW_SUCCESS
                         && raw->imgdata.thumbnail.thumb && raw->imgdata.thumbnail.tlength > 0;
        }
        return rawThumbOk;
    }
};

// Each branch sets fileKind as its last step, after its decoder is ready; a failure returns before
// that with the reason stored.
PictureFile::PictureFile(const QString &fpath) : d(new Private)
{
    if (fpath.isEmpty()) {
        fail(tr("No file"));
        return;
    }
    // O_NONBLOCK: opening a FIFO without a writer would otherwise wait for
    // one for ever; the type is then checked on what was really opened.
    d->fd = ::open(QFile::encodeName(fpath).constData(),
                   O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (d->fd < 0) {
        fail(tr("The file cannot be opened: %1").arg(qt_error_string(errno)));
        return;
    }
    // Type, time and length are taken from the open descriptor, not from the path, so they belong
    // to the file that is actually read even if the path is replaced meanwhile.
    struct stat st;
    if (fstat(d->fd, &st) != 0) {
        fail(tr("The file cannot be opened: %1").arg(qt_error_string(errno)));
        return;
    }
    if (!S_ISREG(st.st_mode)) {
        fail(tr("Not a regular file"));
        return;
    }
    // Non-blocking mode was needed only for the opening, so it is dropped once the file is known
    // to be a regular one.
    const int flags = fcntl(d->fd, F_GETFL);
    if (flags >= 0)
        fcntl(d->fd, F_SETFL, flags & ~O_NONBLOCK);
    fileMtime = qint64(st.st_mtime);
    fileBytes = qint64(st.st_size);
    if (fileBytes == 0) {
        fail(tr("The file is empty"));
        return;
    }

    // The name decides before the content does: many RAW formats are built on TIFF, and their
    // leading bytes would not set them apart. If LibRaw refuses the file, no other decoder is
    // tried.
    if (isRawSuffix(fpath)) {
        if (!d->mapFile(fileBytes)) {
            fail(tr("The file cannot be read: %1").arg(qt_error_string(errno)));
            return;
        }
        d->raw.reset(new LibRaw(LIBRAW_OPTIONS_NONE));
        const int rc = d->raw->open_buffer(const_cast<uchar *>(d->map), d->mapLength);
        if (rc != LIBRAW_SUCCESS) {
            fail(tr("Not a camera RAW file that can be read: %1")
                     .arg(QString::fromUtf8(libraw_strerror(rc))));
            return;
        }
        fileKind = Raw;
        return;
    }

    uchar head[64] = {};
    // pread leaves the file position at the start, where the QFile on the same descriptor begins
    // to read. A failed or short read skips the HEIF test and leaves the file to Qt.
    const ssize_t n = pread(d->fd, head, sizeof head, 0);
    if (n > 12) {
        const heif_filetype_result type = heif_check_filetype(head, int(n));
        // Any other answer, including a HEIF variant that libheif does not report as supported,
        // goes on to Qt's reader.
        if (type == heif_filetype_yes_supported) {
            initHeifOnce();
            if (!d->mapFile(fileBytes)) {
                fail(tr("The file cannot be read: %1").arg(qt_error_string(errno)));
                return;
            }
            d->heif = heif_context_alloc();
            // The context keeps pointing into the mapping, as no copy is made.
            heif_error err = heif_context_read_from_memory_without_copy(d->heif, d->map, d->mapLength, nullptr);
            if (err.code != heif_error_Ok) {
                fail(heifReason(err));
                return;
            }
            err = heif_context_get_primary_image_handle(d->heif, &d->primary);
            if (err.code != heif_error_Ok) {
                fail(heifReason(err));
                return;
            }
            fileKind = Heif;
            return;
        }
    }

    // The descriptor remains the property of the private structure, which closes it.
    if (!d->file.open(d->fd, QIODevice::ReadOnly, QFileDevice::DontCloseHandle)) {
        fail(tr("The file cannot be read: %1").arg(d->file.errorString()));
        return;
    }
    d->reader.reset(new QImageReader(&d->file));
    // This affects read() but not the reader's size(), which is why size() below swaps the sides
    // itself.
    d->reader->setAutoTransform(true);
    // Nothing has been decoded yet: a file that Qt does not know still gets this kind, and its
    // error shows up only after a read.
    fileKind = QtImage;
}

PictureFile::~PictureFile() = default;

void PictureFile::fail(const QString &reason)
{
    d->error = reason;
}

QString PictureFile::errorString() const
{
    // A stored reason comes first. For the other kinds the reader may not exist, so it must not be
    // asked.
    if (!d->error.isEmpty() || fileKind != QtImage)
        return d->error;
    // Qt's own texts are neither translated nor always telling.
    switch (d->reader->error()) {
    case QImageReader::UnsupportedFormatError:
        return tr("Not a picture in a format that can be read");
    case QImageReader::InvalidDataError:
        return tr("The picture data is damaged or incomplete");
    case QImageReader::DeviceError:
    case QImageReader::FileNotFoundError:
        return tr("The file cannot be read");
    case QImageReader::UnknownError:
        // Shares the general text below the switch.
        break;
    }
    return tr("The picture cannot be decoded");
}

QImageReader *PictureFile::qtReader()
{
    return fileKind == QtImage ? d->reader.get() : nullptr;
}

QSize PictureFile::size()
{
    switch (fileKind) {
    case QtImage: {
        // Taken before the EXIF turn: a stored 4000 x 3000 with a quarter turn is reported as 3000
        // x 4000.
        const QSize s = d->reader->size();
        if (!s.isValid())
            return QSize();
        return (d->reader->transformation() & QImageIOHandler::TransformationRotate90) ? s.transposed() : s;
    }
    case Heif:
        return QSize(heif_image_handle_get_width(d->primary), heif_image_handle_get_height(d->primary));
    case Raw: {
        if (!d->rawThumb())
            return QSize();
        if (!d->rawPreviewSize.isValid()) {
            const libraw_thumbnail_t &t = d->raw->imgdata.thumbnail;
            QSize s;
            if (t.tformat == LIBRAW_THUMBNAIL_JPEG) {
                // The byte array only refers to LibRaw's buffer, which lives as long as the raw
                // object does.
                QByteArray bytes = QByteArray::fromRawData(t.thumb, qsizetype(t.tlength));
                QBuffer buf(&bytes);
                buf.open(QIODevice::ReadOnly);
                s = QImageReader(&buf).size();
            } else {
                s = QSize(t.twidth, t.theight);
            }
            const int flip = d->raw->imgdata.sizes.flip;
            // Flip 3, a half turn, keeps the sides, so only the quarter turns 5 and 6 swap them.
            d->rawPreviewSize = (flip == 5 || flip == 6) ? s.transposed() : s;
        }
        return d->rawPreviewSize;
    }
    case None:
        break;
    }
    return QSize();
}

// A valid atLeast allows a reduced picture that still covers that size; it is not a promise of
// exact size, and the result may be the full picture. fast trades quality for speed where a JPEG
// is reduced.
QImage PictureFile::read(const QSize &atLeast, bool fast)
{
    switch (fileKind) {
    case QtImage: {
        QImageReader *r = d->reader.get();
        // Only the JPEG decoder really saves work at a reduced scale.
        if (atLeast.isValid() && !atLeast.isEmpty() && r->format() == "jpeg"
            && r->supportsOption(QImageIOHandler::ScaledSize)) {
            const QSize up = size();
            if (up.isValid() && up.width() > atLeast.width() && up.height() > atLeast.height()) {
                // Expanding makes both sides reach atLeast: 6000 x 4000 for 300 x 300 becomes 450
                // x 300. The bound keeps it from exceeding the original.
                QSize target = up.scaled(atLeast, Qt::KeepAspectRatioByExpanding);
                target = target.boundedTo(up);
                const bool turned = r->transformation() & QImageIOHandler::TransformationRotate90;
                // The decoder scales before the EXIF turn, so it needs the size in the stored
                // orientation.
                r->setScaledSize(turned ? target.transposed() : target);
                if (fast)
                    r->setQuality(FAST_READ_QUALITY);
            }
        }
        return r->read();
    }
    case Heif: {
        heif_image_handle *use = d->primary;
        heif_image_handle *thumb = nullptr;
        if (atLeast.isValid() && !atLeast.isEmpty()) {
            // An embedded thumbnail big enough spares decoding the picture.
            const int n = heif_image_handle_get_number_of_thumbnails(d->primary);
            if (n > 0) {
                std::vector<heif_item_id> ids(static_cast<size_t>(n));
                heif_image_handle_get_list_of_thumbnail_IDs(d->primary, ids.data(), n);
                QSize best;
                for (heif_item_id id : ids) {
                    heif_image_handle *h = nullptr;
                    if (heif_image_handle_get_thumbnail(d->primary, id, &h).code != heif_error_Ok)
                        continue;
                    const QSize s(heif_image_handle_get_width(h), heif_image_handle_get_height(h));
                    // Keeps the narrowest thumbnail that covers the request: of 160 x 120, 320 x
                    // 240 and 640 x 480, a request for 200 x 150 takes the second. Handles that
                    // lose are released at once, so at most one is held after the loop.
                    if (covers(s, atLeast) && (!best.isValid() || s.width() < best.width())) {
                        if (thumb)
                            heif_image_handle_release(thumb);
                        thumb = h;
                        best = s;
                    } else {
                        heif_image_handle_release(h);
                    }
                }
                if (thumb)
                    use = thumb;
            }
        }
        // Asked of the handle that will be decoded, since a thumbnail may differ from the main
        // picture in this.
        const bool alpha = heif_image_handle_has_alpha_channel(use);
        heif_image *himg = nullptr;
        const heif_error err = heif_decode_image(use, &himg, heif_colorspace_RGB,
                                                 alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB,
                                                 nullptr);
        QImage img;
        if (err.code == heif_error_Ok && himg)
            img = heifToQImage(himg, alpha);
        if (himg)
            heif_image_release(himg);
        // use may be this same handle, so it can be released only after the decoding.
        if (thumb)
            heif_image_handle_release(thumb);
        if (err.code != heif_error_Ok)
            fail(heifReason(err));
        else if (img.isNull())
            fail(tr("The picture is too big to be held in memory"));
        return img;
    }
    case Raw: {
        if (!d->rawThumb()) {
            fail(tr("The RAW file holds no preview picture"));
            return QImage();
        }
        const libraw_thumbnail_t &t = d->raw->imgdata.thumbnail;
        QImage img;
        if (t.tformat == LIBRAW_THUMBNAIL_JPEG) {
            QByteArray bytes = QByteArray::fromRawData(t.thumb, qsizetype(t.tlength));
            QBuffer buf(&bytes);
            buf.open(QIODevice::ReadOnly);
            // Auto-transform is off by default, so an orientation tag inside the preview is not
            // applied; the RAW file's own flip is applied once, at the end.
            QImageReader r(&buf, "jpeg");
            const QSize s = r.size();
            if (atLeast.isValid() && !atLeast.isEmpty() && s.isValid()) {
                const int flip = d->raw->imgdata.sizes.flip;
                // The preview is stored unturned, so an upright request of 120 x 160 becomes 160 x
                // 120 for a quarter turn.
                const QSize want = (flip == 5 || flip == 6) ? atLeast.transposed() : atLeast;
                if (s.width() > want.width() && s.height() > want.height()) {
                    r.setScaledSize(s.scaled(want, Qt::KeepAspectRatioByExpanding).boundedTo(s));
                    if (fast)
                        r.setQuality(FAST_READ_QUALITY);
                }
            }
            img = r.read();
        } else if (t.tformat == LIBRAW_THUMBNAIL_BITMAP && t.tcolors == 3
                   && qint64(t.twidth) * t.theight * 3 <= qint64(t.tlength)) {
            // The row length is given because the rows are unpadded, whereas QImage would assume
            // multiples of 4. copy() detaches the result from LibRaw's memory, which goes away
            // with the file.
            img = QImage(reinterpret_cast<const uchar *>(t.thumb), t.twidth, t.theight,
                         t.twidth * 3, QImage::Format_RGB888).copy();
        }
        if (img.isNull())
            fail(tr("The RAW file's preview picture cannot be decoded"));
        return applyRawFlip(img, d->raw->imgdata.sizes.flip);
    }
    case None:
        break;
    }
    return QImage();
}

// Gives the picture fitted into w x h with its ratio kept, or a null image on failure. A picture
// of 40 x 30 in 160 x 160 comes out enlarged to 160 x 120.
QImage readThumbnail(PictureFile &file, int w, int h)
{
    if (!file.isOpen() || w <= 0 || h <= 0)
        return QImage();
    QSize target;
    QImage image;
    if (QImageReader *reader = file.qtReader()) {
        // Any Qt handler that scales while reading: only the pixels needed.
        const QSize up = file.size();
        if (up.isValid() && !up.isEmpty()) {
            target = fitted(up, w, h);
            // Here any handler that can scale is used, and it is asked for the exact target,
            // whereas read() limits this to JPEG and may return more than requested.
            if (reader->supportsOption(QImageIOHandler::ScaledSize)
                && target.width() < up.width() && target.height() < up.height()) {
                const bool turned = reader->transformation() & QImageIOHandler::TransformationRotate90;
                reader->setScaledSize(turned ? target.transposed() : target);
                reader->setQuality(FAST_READ_QUALITY);
            }
        }
        image = reader->read();
    } else {
        // The reduced picture only needs to cover the fitted size.
        const QSize up = file.size();
        // Without a known size the whole picture is read and fitted afterwards.
        image = file.read(up.isValid() && !up.isEmpty() ? fitted(up, w, h) : QSize(), true);
    }
    if (image.isNull())
        return QImage();
    // Still unset for HEIF and RAW, and for Qt files that do not tell their size in advance; the
    // picture just read supplies the ratio.
    if (!target.isValid())
        target = fitted(image.size(), w, h);
    // The target already has the right ratio, so ignoring it here gives exactly these sides.
    if (image.size() != target)
        image = image.scaled(target, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    return image;
}

// The file object ends with the call and its errorString with it; a caller that needs the reason
// must use the other overload.
QImage readThumbnail(const QString &fpath, int w, int h)
{
    PictureFile file(fpath);
    return readThumbnail(file, w, h);
}
