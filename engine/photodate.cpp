#include "engine/photodate.h"

#include "fsutil/fsutil.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <exiv2/exiv2.hpp>
#include <libheif/heif.h>

#include <algorithm>
#include <memory>
#include <mutex>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// exiv2 0.27 initializes its XMP toolkit lazily from whichever thread
// decodes the first XMP packet, which races; initialized once here with a
// lock, later namespace registrations are serialized too. BMFF (AVIF, CR3,
// HEIF) is built into Debian's exiv2 but off until switched on, and its
// warnings about damaged files would go to stderr: they are muted, since a
// damaged file simply falls back to its file time.
std::mutex xmpMutex;

void xmpLockUnlock(void *data, bool lock)
{
    auto *m = static_cast<std::mutex *>(data);
    if (lock)
        m->lock();
    else
        m->unlock();
}

void initLibraries()
{
    static std::once_flag once;
    std::call_once(once, [] {
        Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
        Exiv2::XmpParser::initialize(xmpLockUnlock, &xmpMutex);
#ifdef EXV_ENABLE_BMFF
        Exiv2::enableBMFF(true);
#endif
        heif_init(nullptr);
    });
}

// "YYYY:MM:DD HH:MM:SS" as EXIF writes it ('-' between the date parts is
// accepted too); the time may be missing or blank. "0000:00:00 00:00:00"
// and other impossible dates, which cameras write when the clock was never
// set, give an invalid result.
QDateTime parseExifDateTime(const std::string &text)
{
    const QByteArray s = QByteArray::fromStdString(text).trimmed();
    if (s.size() < 10)
        return {};
    auto num = [&s](int pos, int len, int *out) {
        int v = 0;
        for (int i = pos; i < pos + len; ++i) {
            if (i >= s.size() || s[i] < '0' || s[i] > '9')
                return false;
            v = v * 10 + (s[i] - '0');
        }
        *out = v;
        return true;
    };
    int y, mo, d;
    if (!num(0, 4, &y) || !num(5, 2, &mo) || !num(8, 2, &d))
        return {};
    if ((s[4] != ':' && s[4] != '-') || s[7] != s[4])
        return {};
    const QDate date(y, mo, d);
    if (!date.isValid() || y < 1800)
        return {};
    QTime time(0, 0);
    int h, mi, sec;
    if (s.size() >= 19 && num(11, 2, &h) && num(14, 2, &mi) && num(17, 2, &sec)) {
        const QTime t(h, mi, sec);
        if (t.isValid())
            time = t;
    }
    return QDateTime(date, time);
}

QDateTime dateFromExif(const Exiv2::ExifData &exif)
{
    static const char *const keys[] = {
        "Exif.Photo.DateTimeOriginal",
        "Exif.Photo.DateTimeDigitized",
        "Exif.Image.DateTime",
    };
    for (const char *key : keys) {
        const auto it = exif.findKey(Exiv2::ExifKey(key));
        if (it == exif.end())
            continue;
        const QDateTime dt = parseExifDateTime(it->toString());
        if (dt.isValid())
            return dt;
    }
    return {};
}

// Formats that carry no EXIF: their file time is the date, unopened.
bool hasNoExif(const QString &fpath)
{
    static const char *const suffixes[] = {
        ".gif", ".bmp", ".pbm", ".pgm", ".ppm", ".xbm", ".xpm",
    };
    for (const char *suffix : suffixes)
        if (fpath.endsWith(QLatin1String(suffix), Qt::CaseInsensitive))
            return true;
    return false;
}

// HEIF and AVIF by the major brand of their ftyp box.
bool isHeifFamily(const QByteArray &head)
{
    if (head.size() < 12 || head.mid(4, 4) != "ftyp")
        return false;
    static const char *const brands[] = {"heic", "heix", "heim", "heis", "hevc",
                                         "hevx", "mif1", "msf1", "avif", "avis"};
    const QByteArray brand = head.mid(8, 4);
    for (const char *b : brands)
        if (brand == b)
            return true;
    return false;
}

// open() makes the exiv2 image; *parsed tells whether exiv2 read the
// metadata to its end without error.
template<typename Open>
QDateTime exifDateByExiv2(Open open, bool *parsed)
{
    *parsed = false;
    try {
        auto image = open();
        if (!image.get())
            return {};
        image->readMetadata();
        *parsed = true;
        return dateFromExif(image->exifData());
    } catch (...) {
        // Damaged, truncated or unknown (exiv2 throws its own errors and,
        // on absurd sizes, bad_alloc): the caller falls back.
        return {};
    }
}

QDateTime exifDateFromFile(const QByteArray &nativePath)
{
    bool parsed;
    return exifDateByExiv2([&] { return Exiv2::ImageFactory::open(nativePath.toStdString()); },
                           &parsed);
}

QDateTime exifDateFromMemory(const QByteArray &data, bool *parsed)
{
    return exifDateByExiv2(
        [&] {
            return Exiv2::ImageFactory::open(reinterpret_cast<const Exiv2::byte *>(data.constData()),
                                             long(data.size()));
        },
        parsed);
}

// Reads the file, or the given whole content when there is one.
QDateTime exifDateByLibheif(const QByteArray &nativePath, const QByteArray &content)
{
    std::unique_ptr<heif_context, void (*)(heif_context *)> ctx(heif_context_alloc(),
                                                                heif_context_free);
    if (!ctx)
        return {};
    const heif_error read = content.isEmpty()
        ? heif_context_read_from_file(ctx.get(), nativePath.constData(), nullptr)
        : heif_context_read_from_memory_without_copy(ctx.get(), content.constData(),
                                                     size_t(content.size()), nullptr);
    if (read.code != heif_error_Ok)
        return {};
    heif_image_handle *rawHandle = nullptr;
    if (heif_context_get_primary_image_handle(ctx.get(), &rawHandle).code != heif_error_Ok)
        return {};
    std::unique_ptr<heif_image_handle, void (*)(const heif_image_handle *)> handle(
        rawHandle, heif_image_handle_release);

    const int count = heif_image_handle_get_number_of_metadata_blocks(handle.get(), "Exif");
    if (count <= 0)
        return {};
    std::vector<heif_item_id> ids(static_cast<size_t>(count));
    heif_image_handle_get_list_of_metadata_block_IDs(handle.get(), "Exif", ids.data(), count);
    for (heif_item_id id : ids) {
        const size_t size = heif_image_handle_get_metadata_size(handle.get(), id);
        if (size < 4 + 8)
            continue;
        std::vector<uint8_t> data(size);
        if (heif_image_handle_get_metadata(handle.get(), id, data.data()).code != heif_error_Ok)
            continue;
        // The block starts with the big-endian offset from its fifth byte
        // to the TIFF header ("Exif\0\0" often sits in between).
        const size_t offset = (size_t(data[0]) << 24) | (size_t(data[1]) << 16)
            | (size_t(data[2]) << 8) | size_t(data[3]);
        if (offset > size - 4 - 8)
            continue;
        try {
            Exiv2::ExifData exif;
            Exiv2::ExifParser::decode(exif, data.data() + 4 + offset,
                                      uint32_t(size - 4 - offset));
            const QDateTime dt = dateFromExif(exif);
            if (dt.isValid())
                return dt;
        } catch (...) {
        }
    }
    return {};
}

} // namespace

QString photoDateSourceName(PhotoDateSource source)
{
    switch (source) {
    case PhotoDateSource::Exif:
        return QStringLiteral("exif");
    case PhotoDateSource::FileTime:
        return QStringLiteral("file-time");
    case PhotoDateSource::None:
        break;
    }
    return QStringLiteral("none");
}

// How much of a file is read in one go: JPEG keeps its EXIF in an APP1
// segment of at most 64 KiB near the start, and small files come whole.
constexpr qint64 HEAD_SIZE = 64 * 1024;

PictureDate pictureDate(const QString &fpath)
{
    initLibraries();
    const QByteArray nativePath = QFile::encodeName(fpath);
    struct stat st;
    bool haveStat = false;
    QByteArray head;
    // Open, stat, one read and close: exiv2 reading from the file itself
    // would open it three times and seek dozens of times, which costs more
    // than the parsing on small pictures.
    if (!hasNoExif(fpath)) {
        const int fd = ::open(nativePath.constData(), O_RDONLY | O_CLOEXEC);
        if (fd >= 0) {
            haveStat = ::fstat(fd, &st) == 0;
            if (haveStat && S_ISREG(st.st_mode)) {
                head.resize(int(std::min<qint64>(st.st_size, HEAD_SIZE)));
                qsizetype got = 0;
                while (got < head.size()) {
                    const ssize_t n = ::read(fd, head.data() + got, size_t(head.size() - got));
                    if (n < 0 && errno == EINTR)
                        continue;
                    if (n <= 0)
                        break;
                    got += n;
                }
                head.resize(got);
            }
            ::close(fd);
        }
    }
    if (!haveStat)
        haveStat = ::stat(nativePath.constData(), &st) == 0;

    QDateTime dt;
    if (!head.isEmpty()) {
        const bool whole = head.size() >= st.st_size;
        if (isHeifFamily(head)) {
            dt = exifDateByLibheif(nativePath, whole ? head : QByteArray());
            if (!dt.isValid()) {
                bool parsed;
                dt = whole ? exifDateFromMemory(head, &parsed) : exifDateFromFile(nativePath);
            }
        } else if (whole || head.startsWith("\xff\xd8")) {
            // exiv2 reads JPEG segments up to the image data and fails on a
            // short read, so a JPEG head that parses held all the metadata.
            bool parsed;
            dt = exifDateFromMemory(head, &parsed);
            if (!dt.isValid() && !parsed && !whole)
                dt = exifDateFromFile(nativePath);
        } else {
            dt = exifDateFromFile(nativePath);
        }
    }

    PictureDate result;
    if (dt.isValid()) {
        result.dateTime = dt;
        result.source = PhotoDateSource::Exif;
    } else if (haveStat) {
        result.dateTime = QDateTime::fromMSecsSinceEpoch(qint64(st.st_mtim.tv_sec) * 1000
                                                         + st.st_mtim.tv_nsec / 1000000);
        result.source = PhotoDateSource::FileTime;
    }
    return result;
}

FolderDate folderPhotoDate(const QString &dpath)
{
    FolderDate result;
    QDateTime earliest;
    // Hidden files and broken links are left out, as the search leaves them.
    QDirIterator it(dpath, QDir::Files | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        const QString fpath = it.next();
        if (!isImageFile(fpath))
            continue;
        const PictureDate pd = pictureDate(fpath);
        if (!pd.isValid())
            continue;
        if (!earliest.isValid() || pd.dateTime < earliest) {
            earliest = pd.dateTime;
            result.source = pd.source;
            result.fpath = fpath;
        }
    }
    if (earliest.isValid())
        result.date = earliest.date();
    return result;
}

FolderDate FolderDateCache::date(const QString &dpath)
{
    QMutexLocker lock(&mutex);
    for (;;) {
        const auto found = mapDate.constFind(dpath);
        if (found != mapDate.constEnd())
            return found.value();
        if (!pending.contains(dpath))
            break;
        computed.wait(&mutex);
    }
    pending.insert(dpath);
    lock.unlock();
    const FolderDate result = folderPhotoDate(dpath);
    lock.relock();
    mapDate.insert(dpath, result);
    pending.remove(dpath);
    computed.wakeAll();
    return result;
}

bool FolderDateCache::cached(const QString &dpath, FolderDate *out) const
{
    QMutexLocker lock(&mutex);
    const auto found = mapDate.constFind(dpath);
    if (found == mapDate.constEnd())
        return false;
    if (out)
        *out = found.value();
    return true;
}

void FolderDateCache::clear()
{
    QMutexLocker lock(&mutex);
    mapDate.clear();
}
