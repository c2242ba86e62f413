// The date the pictures of a folder were taken, for date groups.
//
// A picture's date is its EXIF DateTimeOriginal, else DateTimeDigitized,
// else DateTime; a picture without a readable EXIF date (no metadata, a
// format without EXIF, an unreadable or corrupt file) gives the date its
// file name carries (filenamedate.h: IMG_20230812_101500.jpg and the
// like), else its file modification time. A folder's date is the earliest
// date of the pictures directly in it (isImageFile; hidden files are
// skipped), whichever source each has; its source is that picture's. EXIF
// and file-name dates carry no zone and are kept as written (walltime.h),
// so that a folder has the same date in every zone and a time that a clock
// change skips is not lost; a file time, an instant, counts by its local
// date and time.
//
// Only the metadata is read. Each picture is stat'ed (files too small to
// hold EXIF are not opened), then opened once and its first 64 KiB read in
// one go. A quick reader of JPEG and TIFF dates (exifdate.h) decides most
// files from that; what it leaves open exiv2 reads: it parses the head in
// memory when it is the whole file or a JPEG (whose EXIF segment sits
// before the image data; a JPEG whose metadata runs past the 64 KiB is
// read again from the file). Other
// formats are read by exiv2 from the file: it seeks over the pixel data of
// PNG, WebP and BMFF files and maps TIFF-based files, so that only the
// pages of the IFDs are touched; HEIF and AVIF see below. Formats without EXIF (GIF, BMP, PBM, PGM,
// PPM, XBM, XPM) are only stat'ed.
//
// Formats with EXIF dates, as Debian 12 builds exiv2 0.27.6 (BMFF support
// built in and switched on here): JPEG, TIFF, PNG, WebP and AVIF (checked by
// the tests), and by exiv2's format list JPEG 2000, CR3 (BMFF) and the
// TIFF-based and other RAW formats (DNG, CR2, CRW, NEF, NRW, ARW, SR2, ORF,
// RW2, RAF, PEF, SRW, MRW). exiv2 0.27.6 finds no EXIF in the HEIC files
// libheif writes (its box reader accepts only one narrow layout of item
// locations), and libheif, which finds it, reads the whole coded image into
// memory first. So for HEIF and AVIF files (known by their ftyp brand) the
// Exif item is located here from the meta box (iinf and iloc), only its
// bytes are read, and exiv2's ExifParser decodes them; exiv2's own reader
// is the second try.
//
// Every function here may be called from several threads at once.
#ifndef FOLVANE_PHOTODATE_H
#define FOLVANE_PHOTODATE_H

#include "engine/dates/walltime.h"

#include <QDate>
#include <QDateTime>
#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMutex>
#include <QSet>
#include <QString>
#include <QWaitCondition>

#include <atomic>
#include <condition_variable>
#include <map>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

class PictureIndex;

enum class PhotoDateSource {
    None,       // nothing could be read (the file is gone, the folder holds no picture)
    Exif,       // an EXIF date of the picture
    FileTime,   // the file's modification time
    FileName    // the date in the picture's file name
};

// "exif", "file-name", "file-time" or "none": the source as
// machine-readable output (such as the JSON plan) names it.
QString photoDateSourceName(PhotoDateSource source);

// How every view shows a date with its source, so that all say it in the
// same words. text is the date (a day, a day and time, or a group filled
// with a date); a date from file times is marked "≈ ": a file time says
// when the file was last written, often the day it was copied, not when
// the picture was taken. withSource adds the source's words ("EXIF", "file
// name", "file time"), translated: "≈ 2023-08-12 (file time)". An empty
// text, or the source None, gives text unchanged.
QString photoDateText(const QString &text, PhotoDateSource source, bool withSource = false);

struct PictureDate {
    // When the picture was taken, on the clock: the EXIF date or the file
    // name's date as written (no zone, never converted: see walltime.h),
    // or, for a file time, the file time's local date and time in the zone
    // in force when it was read.
    WallTime wallTime;
    // A file time: the instant itself, in UTC (the picture index keeps
    // this, so that it is read in the zone of the day it is used). Invalid
    // for the other sources.
    QDateTime fileTime;
    PhotoDateSource source = PhotoDateSource::None;
    bool isValid() const { return wallTime.isValid(); }

    static PictureDate fromWallTime(const WallTime &wallTime, PhotoDateSource source);
    static PictureDate fromFileTime(qint64 msSinceEpoch);
};

// The date of one picture file. Never fails: an unreadable file gives its
// file time, a file that cannot even be stat'ed an invalid date with the
// source None.
PictureDate pictureDate(const QString &fpath);

// Whether the quick reader goes before exiv2 (on unless switched off; the
// benchmark and the tests switch it off to compare). Applies to the reads
// that start after the call.
void setQuickExifReader(bool on);

// The EXIF date exiv2 finds in the bytes of a whole file, as the picture
// dates take it when the quick reader leaves a file open; invalid when it
// finds none.
WallTime exiv2ExifDate(const QByteArray &data);

// A folder's pictures as a search listed them: dpath is the folder's path,
// dir the same as native bytes, pictures the names of its pictures.
struct FolderPictures {
    QString dpath;
    QByteArray dir;
    QList<QByteArray> pictures;
};

struct FolderDate {
    QDate date;                    // invalid when the folder holds no picture
    PhotoDateSource source = PhotoDateSource::None;
    QString fpath;                 // the picture that gave the date
    bool isValid() const { return date.isValid(); }
};

// The earliest picture date of the pictures directly in dpath (not below
// it). Reads every picture of the folder each time it is called; use
// FolderDateCache to compute each folder once.
FolderDate folderPhotoDate(const QString &dpath);
// The same with a picture index (pictureindex.h; null: none): the dates of
// the pictures it knows unchanged are taken from it, looked up in one batch
// for the folder; the others are read and their dates put into it (for
// its next commit).
FolderDate folderPhotoDate(const QString &dpath, PictureIndex *index);
// The same from the folder's pictures as a search listed them: dir is the
// folder's path and pictures the names of its pictures, as native bytes.
FolderDate folderPhotoDate(const QString &dpath, const QByteArray &dir, const QList<QByteArray> &pictures,
                           PictureIndex *index = nullptr);

// Folder dates computed once per folder path and kept until clear(). Any
// number of threads may ask at once; a folder that one thread is computing
// is waited for by the others instead of being read twice.
class FolderDateCache
{
public:
    FolderDate date(const QString &dpath);
    // The same, with compute() giving the date when it is not there yet.
    FolderDate date(const QString &dpath, const std::function<FolderDate()> &compute);
    // The cached date when there is one, without computing it.
    bool cached(const QString &dpath, FolderDate *out = nullptr) const;
    // The folder's pictures as a search listed them (see folderPhotoDate),
    // for computing its date when it is asked for instead of listing the
    // folder again; dropped once its date is there, and by clear(). The
    // date of an offered folder is read together with up to 31 folders
    // offered after it (one lookup in the index for all).
    void offer(const QString &dpath, const QByteArray &dir, const QList<QByteArray> &pictures);
    // Reads the dates of the folders offered last (up to 32, one lookup in
    // the index); answers how many, 0 when none is offered.
    int readNewestOffered();
    // Forgets every date (a folder being computed meanwhile is still stored
    // when it finishes).
    void clear();
    // The picture index the dates computed from now on use (null: none;
    // see folderPhotoDate()). It must outlive its use here.
    void setIndex(PictureIndex *index);
    PictureIndex *index() const;

private:
    mutable QMutex mutex;
    FolderPictures takeOffered(std::map<quint64, FolderPictures>::iterator it);
    void dropOffered(const QString &dpath);
    void compute(QMutexLocker<QMutex> &lock, const QList<FolderPictures> &batch);

    PictureIndex *pictureIndex = nullptr;
    // Offered folders in the order they came, found by path.
    std::map<quint64, FolderPictures> offered;
    QHash<QString, quint64> offeredSeq;
    quint64 nextSeq = 0;
    QWaitCondition computed;
    QHash<QString, FolderDate> mapDate;
    QSet<QString> pending;
};

// Reads folder dates into a cache on helper threads, the folder added last
// first, so that whoever asks the cache later finds them read (a folder a
// helper is reading is waited for, one not reached yet is read by whoever
// asks: a caller going through the folders from the first works from the
// other end of the queue). The folders come with their pictures as the search
// listed them, offered to the cache, so that only the pictures themselves
// are looked at again, by the helpers or whoever asks first (through the
// cache's index, when it has one). The helpers start with the first folder added: a run that adds none
// costs nothing.
class FolderDatePrefetch
{
public:
    explicit FolderDatePrefetch(FolderDateCache &cache);
    // Stops the helpers; the folders they have not started are left.
    ~FolderDatePrefetch();
    FolderDatePrefetch(const FolderDatePrefetch &) = delete;
    FolderDatePrefetch &operator=(const FolderDatePrefetch &) = delete;
    void add(const QString &dpath, const QByteArray &dir, const QList<QByteArray> &pictures);

private:
    void work();
    FolderDateCache &cache;
    std::mutex mutex;
    std::condition_variable wake;
    quint64 added = 0;
    std::atomic<bool> stopping{false};
    std::vector<std::thread> threads;
};

#endif
