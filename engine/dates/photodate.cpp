#include "engine/dates/photodate.h"

#include "engine/dates/exifdate.h"
#include "engine/dates/filenamedate.h"
#include "engine/dates/heifboxes.h"
#include "engine/pathtext.h"
#include "engine/dates/pictureindex.h"
#include "fsutil/folderlisting.h"
#include "fsutil/fsutil.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <exiv2/exiv2.hpp>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <dirent.h>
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
    });
}

WallTime dateFromExif(const Exiv2::ExifData &exif)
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
        const std::string text = it->toString();
        const WallTime wt = parseExifDateTime(QByteArrayView(text.data(), qsizetype(text.size())));
        if (wt.isValid())
            return wt;
    }
    return {};
}

// Formats that carry no EXIF: their file time is the date, unopened.
bool hasNoExif(QByteArrayView name)
{
    static const char *const suffixes[] = {
        ".gif", ".bmp", ".pbm", ".pgm", ".ppm", ".xbm", ".xpm",
    };
    for (const char *suffix : suffixes) {
        const qsizetype n = qsizetype(std::strlen(suffix));
        if (name.size() >= n && qstrnicmp(name.data() + name.size() - n, suffix, n) == 0)
            return true;
    }
    return false;
}

// open() makes the exiv2 image; *parsed tells whether exiv2 read the
// metadata to its end without error.
template<typename Open>
WallTime exifDateByExiv2(Open open, bool *parsed)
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

WallTime exifDateFromFile(const QByteArray &nativePath)
{
    bool parsed;
    return exifDateByExiv2([&] { return Exiv2::ImageFactory::open(nativePath.toStdString()); },
                           &parsed);
}

WallTime exifDateFromMemory(const QByteArray &data, bool *parsed)
{
    return exifDateByExiv2(
        [&] {
            return Exiv2::ImageFactory::open(reinterpret_cast<const Exiv2::byte *>(data.constData()),
                                             long(data.size()));
        },
        parsed);
}

// The date in the TIFF structure of a HEIF Exif block, which exiv2's
// ExifParser decodes.
WallTime exifDateFromTiff(const QByteArray &tiff)
{
    if (tiff.size() < 8)
        return {};
    try {
        Exiv2::ExifData exif;
        Exiv2::ExifParser::decode(exif, reinterpret_cast<const Exiv2::byte *>(tiff.constData()), uint32_t(tiff.size()));
        return dateFromExif(exif);
    } catch (...) {
        return {};
    }
}


} // namespace

QString photoDateSourceName(PhotoDateSource source)
{
    switch (source) {
    case PhotoDateSource::Exif:
        return QStringLiteral("exif");
    case PhotoDateSource::FileName:
        return QStringLiteral("file-name");
    case PhotoDateSource::FileTime:
        return QStringLiteral("file-time");
    case PhotoDateSource::None:
        break;
    }
    return QStringLiteral("none");
}

QString photoDateText(const QString &text, PhotoDateSource source, bool withSource)
{
    QString words;
    switch (source) {
    case PhotoDateSource::Exif:
        words = QCoreApplication::translate("Engine", "EXIF");
        break;
    case PhotoDateSource::FileName:
        words = QCoreApplication::translate("Engine", "file name");
        break;
    case PhotoDateSource::FileTime:
        words = QCoreApplication::translate("Engine", "file time");
        break;
    case PhotoDateSource::None:
        return text;
    }
    if (text.isEmpty())
        return text;
    const QString shown =
        source == PhotoDateSource::FileTime ? QCoreApplication::translate("Engine", "≈ %1").arg(text) : text;
    return withSource ? QCoreApplication::translate("Engine", "%1 (%2)").arg(shown, words) : shown;
}

PictureDate PictureDate::fromWallTime(const WallTime &wallTime, PhotoDateSource source)
{
    PictureDate pd;
    if (wallTime.isValid()) {
        pd.wallTime = wallTime;
        pd.source = source;
    }
    return pd;
}

PictureDate PictureDate::fromFileTime(qint64 msSinceEpoch)
{
    PictureDate pd;
    pd.fileTime = QDateTime::fromMSecsSinceEpoch(msSinceEpoch, Qt::UTC);
    pd.wallTime = WallTime::localOf(msSinceEpoch);
    pd.source = PhotoDateSource::FileTime;
    return pd;
}

namespace {
std::atomic<bool> quickReader{true};
} // namespace

void setQuickExifReader(bool on)
{
    quickReader.store(on, std::memory_order_relaxed);
}

WallTime exiv2ExifDate(const QByteArray &data)
{
    initLibraries();
    bool parsed;
    return exifDateFromMemory(data, &parsed);
}

// How much of a file is read in one go: JPEG keeps its EXIF in an APP1
// segment of at most 64 KiB near the start, and small files come whole.
constexpr qint64 HEAD_SIZE = 64 * 1024;

namespace {

// The date of the picture name in the folder open as dirFd (AT_FDCWD with
// a full path for name): a folder's pictures are opened relative to the
// folder, without walking the whole path again for each of them. fullPath
// is the same file's full path, for the readers that need one. onlyFiles:
// anything but a file (or a link to one) gives no date at all. statted,
// when given, is the file's stat taken just before.
PictureDate pictureDateAt(int dirFd, const char *name, const QByteArray &fullPath, bool onlyFiles,
                          const struct stat *statted = nullptr)
{
    initLibraries();
    // The file time is the answer for most files that carry no EXIF, and a
    // stat tells the size: files too small for any EXIF date (an EXIF
    // block with one date entry is over 40 bytes), formats without EXIF
    // and anything that is not a plain file (a FIFO would block the open)
    // are never opened.
    constexpr qint64 SMALLEST_EXIF_FILE = 32;
    struct stat st;
    const bool haveStat = statted ? (st = *statted, true) : ::fstatat(dirFd, name, &st, 0) == 0;
    // A folder's pictures are files and links to files; broken links and
    // folders are no pictures.
    if (onlyFiles && (!haveStat || !S_ISREG(st.st_mode)))
        return {};
    WallTime dt;
    // Open, one read and close: exiv2 reading from the file itself would
    // open it three times and seek dozens of times, which costs more than
    // the parsing on small pictures.
    const int fd = haveStat && S_ISREG(st.st_mode) && st.st_size >= SMALLEST_EXIF_FILE && !hasNoExif(name)
                       ? ::openat(dirFd, name, O_RDONLY | O_CLOEXEC)
                       : -1;
    if (fd >= 0) {
        QByteArray head(int(std::min<qint64>(st.st_size, HEAD_SIZE)), Qt::Uninitialized);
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
        const bool whole = head.size() >= st.st_size;
        // The quick reader decides most JPEG and TIFF files by itself;
        // what it leaves open goes to exiv2.
        const QuickExifDate quick = head.isEmpty() || !quickReader.load(std::memory_order_relaxed)
                                        ? QuickExifDate()
                                        : quickExifDate(head, st.st_size, fd);
        if (head.isEmpty()) {
            // Unreadable: the file time.
        } else if (quick.answer != QuickExifDate::Unknown) {
            dt = quick.wallTime;
        } else if (isHeifFamily(head)) {
            dt = exifDateFromTiff(heifExifTiff(fd, head, st.st_size));
            if (!dt.isValid()) {
                bool parsed;
                dt = whole ? exifDateFromMemory(head, &parsed) : exifDateFromFile(fullPath);
            }
        } else if (whole || head.startsWith("\xff\xd8")) {
            // exiv2 reads JPEG segments up to the image data and fails on a
            // short read, so a JPEG head that parses held all the metadata.
            bool parsed;
            dt = exifDateFromMemory(head, &parsed);
            if (!dt.isValid() && !parsed && !whole)
                dt = exifDateFromFile(fullPath);
        } else {
            dt = exifDateFromFile(fullPath);
        }
        ::close(fd);
    }

    if (dt.isValid())
        return PictureDate::fromWallTime(dt, PhotoDateSource::Exif);
    if (haveStat && (dt = dateFromFileName(name)).isValid())
        return PictureDate::fromWallTime(dt, PhotoDateSource::FileName);
    if (haveStat)
        return PictureDate::fromFileTime(qint64(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000);
    return {};
}

} // namespace

PictureDate pictureDate(const QString &fpath)
{
    const QByteArray path = QFile::encodeName(fpath);
    return pictureDateAt(AT_FDCWD, path.constData(), path, false);
}

namespace {

// Keeps the earliest of the picture dates it is given. They compare on
// the wall clock: EXIF and file-name dates as written, file times by their
// local time.
struct EarliestDate {
    FolderDate result;
    WallTime earliest;
    // True when pd is the earliest so far: the caller names its file.
    bool add(const PictureDate &pd)
    {
        if (!pd.isValid() || (earliest.isValid() && !(pd.wallTime < earliest)))
            return false;
        earliest = pd.wallTime;
        result.source = pd.source;
        return true;
    }
    FolderDate get()
    {
        result.date = earliest.date;
        return result;
    }
};

} // namespace

namespace {

// The dates of several folders, each from its pictures as listed. With an
// index, every picture of the batch is stat'ed first (its key, taken
// before it is read, as the index asks), all keys are looked up at once,
// and only the pictures the index does not know are read.
QList<FolderDate> folderPhotoDates(const QList<FolderPictures> &folders, PictureIndex *index)
{
    struct Place {
        int dirFd = -1;
        QByteArray stem; // the folder's path with a '/'
    };
    std::vector<Place> places(size_t(folders.size()));
    QByteArray fpathBytes;
    // The picture name of folder f, relative to its folder (opened once),
    // or as a full path when the folder could not be opened.
    const auto at = [&](size_t f, const QByteArray &name) {
        fpathBytes = places[f].stem;
        fpathBytes += name;
        return places[f].dirFd >= 0 ? std::make_pair(places[f].dirFd, name.constData())
                                    : std::make_pair(int(AT_FDCWD), fpathBytes.constData());
    };
    for (size_t f = 0; f < places.size(); ++f) {
        const QByteArray &dir = folders.at(qsizetype(f)).dir;
        places[f].stem = dir.endsWith('/') ? dir : dir + '/';
        places[f].dirFd = ::open(dir.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    }

    std::vector<struct stat> stats;
    std::vector<int> keyOf; // per picture of the batch: its key's place, -1 for none
    QList<PictureKey> keys;
    QList<std::optional<PictureFacts>> known;
    if (index) {
        qsizetype n = 0;
        for (const FolderPictures &folder : folders)
            n += folder.pictures.size();
        stats.reserve(size_t(n));
        keyOf.reserve(size_t(n));
        keys.reserve(n);
        for (size_t f = 0; f < places.size(); ++f) {
            for (const QByteArray &name : folders.at(qsizetype(f)).pictures) {
                const auto [fd, n] = at(f, name);
                struct stat st;
                if (::fstatat(fd, n, &st, 0) == 0 && S_ISREG(st.st_mode)) {
                    keyOf.push_back(int(keys.size()));
                    keys << pictureKey(st);
                    stats.push_back(st);
                } else {
                    keyOf.push_back(-1);
                }
            }
        }
        known = index->lookup(keys);
    }

    QList<FolderDate> out;
    out.reserve(folders.size());
    size_t picture = 0;
    for (size_t f = 0; f < places.size(); ++f) {
        const FolderPictures &folder = folders.at(qsizetype(f));
        EarliestDate e;
        for (const QByteArray &name : folder.pictures) {
            PictureDate pd;
            if (!index) {
                const auto [fd, n] = at(f, name);
                pd = pictureDateAt(fd, n, fpathBytes, true);
            } else if (const int k = keyOf[picture++]; k < 0) {
                continue; // gone, or no file: no picture
            } else if (known.at(k) && known.at(k)->date) {
                pd = *known.at(k)->date;
            } else {
                const auto [fd, n] = at(f, name);
                pd = pictureDateAt(fd, n, fpathBytes, true, &stats[size_t(k)]);
                if (pd.isValid())
                    index->put(keys.at(k), PictureFacts{pd, {}});
            }
            if (e.add(pd))
                e.result.fpath = joinPath(folder.dpath, QFile::decodeName(name));
        }
        out << e.get();
    }
    for (const Place &p : places)
        if (p.dirFd >= 0)
            ::close(p.dirFd);
    return out;
}

QList<QByteArray> listPictures(const QByteArray &dir)
{
    QList<QByteArray> pictures;
    FolderListing listing(dir);
    while (const FolderEntry *e = listing.next()) {
        // Hidden files are left out, as the search leaves them.
        if (!e->isHidden() && isImageFile(QFile::decodeName(e->name)))
            pictures << QByteArray(e->name, qsizetype(e->size));
    }
    return pictures;
}

// Folders whose listings were offered, read at a time: one lookup in the
// index for all their pictures.
constexpr int BATCH_FOLDERS = 32;

} // namespace

FolderDate folderPhotoDate(const QString &dpath, const QByteArray &dir, const QList<QByteArray> &pictures,
                           PictureIndex *index)
{
    return folderPhotoDates({FolderPictures{dpath, dir, pictures}}, index).first();
}

FolderDate folderPhotoDate(const QString &dpath, PictureIndex *index)
{
    const QByteArray dir = QFile::encodeName(dpath);
    return folderPhotoDate(dpath, dir, listPictures(dir), index);
}

FolderDate folderPhotoDate(const QString &dpath)
{
    return folderPhotoDate(dpath, nullptr);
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
    // An offered folder is read with those offered after it (the ones a
    // caller going through the folders in their order asks for next).
    QList<FolderPictures> batch;
    const auto seq = offeredSeq.constFind(dpath);
    if (seq != offeredSeq.constEnd()) {
        for (auto it = offered.find(seq.value()); it != offered.end() && batch.size() < BATCH_FOLDERS;)
            batch << takeOffered(it++);
    } else {
        const QByteArray dir = QFile::encodeName(dpath);
        batch << FolderPictures{dpath, dir, {}};
        pending.insert(dpath);
        lock.unlock();
        batch.first().pictures = listPictures(dir);
        lock.relock();
    }
    compute(lock, batch);
    return mapDate.value(dpath);
}

FolderDate FolderDateCache::date(const QString &dpath, const std::function<FolderDate()> &compute)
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
    const FolderDate result = compute();
    lock.relock();
    mapDate.insert(dpath, result);
    dropOffered(dpath);
    pending.remove(dpath);
    computed.wakeAll();
    return result;
}

void FolderDateCache::offer(const QString &dpath, const QByteArray &dir, const QList<QByteArray> &pictures)
{
    QMutexLocker lock(&mutex);
    if (mapDate.contains(dpath) || pending.contains(dpath))
        return;
    dropOffered(dpath);
    offered.emplace(nextSeq, FolderPictures{dpath, dir, pictures});
    offeredSeq.insert(dpath, nextSeq++);
}

int FolderDateCache::readNewestOffered()
{
    QMutexLocker lock(&mutex);
    QList<FolderPictures> batch;
    while (!offered.empty() && batch.size() < BATCH_FOLDERS)
        batch << takeOffered(std::prev(offered.end()));
    if (!batch.isEmpty())
        compute(lock, batch);
    return int(batch.size());
}

// Takes the offered folder out and marks it pending (the lock held).
FolderPictures FolderDateCache::takeOffered(std::map<quint64, FolderPictures>::iterator it)
{
    FolderPictures f = std::move(it->second);
    offeredSeq.remove(f.dpath);
    offered.erase(it);
    pending.insert(f.dpath);
    return f;
}

void FolderDateCache::dropOffered(const QString &dpath)
{
    const auto seq = offeredSeq.constFind(dpath);
    if (seq == offeredSeq.constEnd())
        return;
    offered.erase(seq.value());
    offeredSeq.erase(seq);
}

// Reads the batch (pending, taken out of offered) without the lock, then
// stores its dates.
void FolderDateCache::compute(QMutexLocker<QMutex> &lock, const QList<FolderPictures> &batch)
{
    PictureIndex *const idx = pictureIndex;
    lock.unlock();
    const QList<FolderDate> dates = folderPhotoDates(batch, idx);
    lock.relock();
    for (qsizetype i = 0; i < batch.size(); ++i) {
        mapDate.insert(batch.at(i).dpath, dates.at(i));
        pending.remove(batch.at(i).dpath);
    }
    computed.wakeAll();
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
    offered.clear();
    offeredSeq.clear();
}

void FolderDateCache::setIndex(PictureIndex *index)
{
    QMutexLocker lock(&mutex);
    pictureIndex = index;
}

PictureIndex *FolderDateCache::index() const
{
    QMutexLocker lock(&mutex);
    return pictureIndex;
}

FolderDatePrefetch::FolderDatePrefetch(FolderDateCache &c) : cache(c) {}

FolderDatePrefetch::~FolderDatePrefetch()
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        stopping = true;
    }
    wake.notify_all();
    for (std::thread &t : threads)
        t.join();
}

void FolderDatePrefetch::add(const QString &dpath, const QByteArray &dir, const QList<QByteArray> &pictures)
{
    cache.offer(dpath, dir, pictures);
    {
        std::lock_guard<std::mutex> lock(mutex);
        ++added;
        if (threads.empty()) {
            // One helper per core but the caller's (at least one, at most
            // 4): the caller goes on with its own work meanwhile (the
            // search), and a helper more than the cores slows that down by
            // more than it reads.
            const int n = std::clamp(QThread::idealThreadCount() - 1, 1, 4);
            for (int i = 0; i < n; ++i)
                threads.emplace_back([this] { work(); });
        }
    }
    wake.notify_one();
}

void FolderDatePrefetch::work()
{
    std::unique_lock<std::mutex> lock(mutex);
    quint64 seen = 0;
    for (;;) {
        wake.wait(lock, [&] { return stopping || added != seen; });
        if (stopping)
            return;
        // The newest first: the plan goes through the folders from the
        // oldest and reads the dates of those not reached yet itself, so
        // that both work at the two ends instead of one waiting for the
        // other. Until none is left offered.
        seen = added;
        lock.unlock();
        while (!stopping && cache.readNewestOffered() > 0) {
        }
        lock.lock();
    }
}
