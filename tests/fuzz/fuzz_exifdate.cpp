// libFuzzer harness of the quick EXIF date reader (engine/dates/exifdate.cpp):
// no input may make it read out of bounds, and where it answers, exiv2
// must read the same date from the same bytes. Built and run by
// tests/fuzz/run with clang; the regular tests run a fixed-seed share of
// the same checks (tst_exifdate).
#include "engine/dates/exifdate.h"
#include "engine/dates/photodate.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const QuickExifDate q = quickExifDate(bytes);
    // A head without the file behind it: what lies past it is never read.
    const QuickExifDate part = quickExifDate(bytes.left(qsizetype(size / 2)), qint64(size), -1);
    if (part.answer != QuickExifDate::Unknown && (part.answer != q.answer || part.wallTime != q.wallTime))
        std::abort();
    if (q.answer != QuickExifDate::Unknown) {
        const WallTime e = exiv2ExifDate(bytes);
        const bool same = q.answer == QuickExifDate::Date ? e == q.wallTime : !e.isValid();
        if (!same) {
            std::fprintf(stderr, "quick %s, exiv2 %s\n", qPrintable(q.wallTime.toString()),
                         qPrintable(e.toString()));
            std::abort();
        }
    }
    return 0;
}
