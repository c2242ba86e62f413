// The date and time that phones, messengers, screenshot tools and upload
// tools write into a picture's file name, for pictures without an EXIF
// date (see photodate.h):
//
//   IMG_20230812_101500.jpg, PXL_20230812_101500123.jpg, MVIMG_..., VID_...
//   20230812_101500.heic, IMG20230812101500.jpg, Screenshot_20230812-101500.png
//   IMG-20230812-WA0001.jpg (a date alone: midnight)
//   Screenshot 2023-08-12 at 10.15.00.png (also "3.04.12 PM", and a short
//   word other than "at" between blanks: "um", "à", "kl.")
//   WhatsApp Image 2023-08-12 at 10.15.00.jpeg, 2023-08-12 10.15.00.jpg
//   signal-2023-08-12-101500.jpg, PHOTO-2023-08-12-10-15-00.jpg
//   Screenshot_2023-08-12-10-15-00-123_com.app.png
//
// The name is scanned from the left for a whole run of digits (never part
// of a longer number) that is a date: 8 digits YYYYMMDD, 14 digits
// YYYYMMDDHHMMSS, or YYYY-MM-DD with '-', '_' or '.' twice. A time may
// follow after one of "_-. T" or a short word between blanks: 6 digits
// HHMMSS (or 9, with milliseconds), or H.MM.SS with '.', '-', '_' or ':'
// and an optional AM/PM. The first run that makes a plausible date wins: a
// real calendar date in the years 1990 to next year, and, where a time
// follows, a real time (a name with "25.00.00" after its date gives none).
// Dates in other orders (12-08-2023) are ambiguous and not read; a lone
// run of 8 digits that is a plausible date counts even after a camera
// prefix such as DSC_, since no camera counter runs to 8 digits.
#ifndef FOLVANE_FILENAMEDATE_H
#define FOLVANE_FILENAMEDATE_H

#include "engine/dates/walltime.h"

#include <QByteArrayView>

// The date in the file name (a path is cut to its last component), as
// written, like EXIF dates (walltime.h); invalid when the name holds none.
// The name is taken as bytes (UTF-8 or the file system's encoding).
WallTime dateFromFileName(QByteArrayView name);

#endif
