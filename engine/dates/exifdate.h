// A quick reader of the EXIF date of JPEG and TIFF files, in front of
// exiv2 (see photodate.h), which takes about 40 us to parse a picture's
// metadata.
//
// The date is found as exiv2 finds it: the first of the tags
// Exif.Photo.DateTimeOriginal (0x9003 in the Exif IFD),
// Exif.Photo.DateTimeDigitized (0x9004 there) and Exif.Image.DateTime
// (0x0132 in IFD0) whose text is a date. The reader walks only the parts
// that lead to those tags: in a JPEG the segments up to the image data
// (the first APP1 "Exif" segment holds the TIFF structure), in a TIFF file
// (and the camera RAW formats that are plain TIFF: DNG, NEF, NRW, ARW,
// SR2, PEF, SRW, CR2 and the like) the header, IFD0 and the Exif IFD.
//
// It answers only where it can be sure that exiv2 would read the same:
// anything it does not know or that is odd (another format, a damaged or
// unusual structure, a tag twice, a value past the end, a place where
// exiv2 would stop with an error) gives Unknown, and the caller asks
// exiv2. Every read is bounded and checked against the data's size.
#ifndef FOLVANE_EXIFDATE_H
#define FOLVANE_EXIFDATE_H

#include "engine/dates/walltime.h"

#include <QByteArray>
#include <QByteArrayView>

struct QuickExifDate {
    enum Answer {
        Unknown,   // not decided here: exiv2 must read the file
        NoDate,    // exiv2 would find no EXIF date in this file
        Date       // wallTime is the date exiv2 would find
    };
    Answer answer = Unknown;
    WallTime wallTime;    // as written, as parseExifDateTime gives it
};

// The EXIF date of a file from its first bytes: head holds the file from
// its start (the whole file when fileSize <= head.size()), and fd, when not
// -1, is the open file, read with pread for what lies past the head (a few
// small reads at most). Thread-safe.
QuickExifDate quickExifDate(const QByteArray &head, qint64 fileSize, int fd = -1);

// The same from a whole file in memory.
inline QuickExifDate quickExifDate(const QByteArray &data) { return quickExifDate(data, data.size(), -1); }

// "YYYY:MM:DD HH:MM:SS" as EXIF writes it ('-' between the date parts is
// accepted too), surrounding blanks ignored; the time may be missing or
// blank. "0000:00:00 00:00:00" and other impossible dates, which cameras
// write when the clock was never set, give an invalid result. The time has
// no zone: it is kept as written (walltime.h).
WallTime parseExifDateTime(QByteArrayView text);

#endif
