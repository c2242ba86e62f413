#include "engine/dates/exifdate.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

WallTime parseExifDateTime(QByteArrayView text)
{
    const QByteArrayView s = text.trimmed();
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
    return {date, time};
}

namespace {

// The file's bytes: from the head, or past it with pread. A range that is
// not wholly in the file (or cannot be read) is refused.
class FileBytes
{
public:
    FileBytes(const QByteArray &head, qint64 fileSize, int fd)
        : headData(head.constData()), headSize(head.size()), fd(fd), fileSize(std::max<qint64>(fileSize, head.size()))
    {
    }

    qint64 size() const { return fileSize; }

    bool read(qint64 offset, qint64 length, uchar *out) const
    {
        if (offset < 0 || length < 0 || length > fileSize || offset > fileSize - length)
            return false;
        qint64 done = 0;
        if (offset < headSize) {
            done = std::min<qint64>(length, headSize - offset);
            std::memcpy(out, headData + offset, size_t(done));
        }
        if (done < length && fd < 0)
            return false;
        while (done < length) {
            const ssize_t n = ::pread(fd, out + done, size_t(length - done), off_t(offset + done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            done += n;
        }
        return true;
    }

private:
    const char *headData;
    qint64 headSize;
    int fd;
    qint64 fileSize;
};

// TIFF types by their numbers.
enum : quint16 { BYTE = 1, ASCII = 2, LONG = 4, UNDEFINED = 7, SLONG = 9, IFD = 13 };

// exiv2 does not read an IFD of more entries than this.
constexpr int MAX_ENTRIES = 256;
// A date text longer than this is left to exiv2 (it reads any length; a
// real date has 20 bytes).
constexpr quint32 MAX_DATE_BYTES = 256;

struct Entry {
    bool present = false;
    quint16 type = 0;
    quint32 count = 0;
    uchar value[4] = {};   // the value or its offset, as stored
};

// A TIFF structure at [base, base + size) of the file, offsets counted
// from base, as in a TIFF file (base 0) or a JPEG's Exif segment.
class Tiff
{
public:
    Tiff(const FileBytes &file, qint64 base, qint64 size) : file(file), base(base), size(size) {}

    bool read(qint64 offset, qint64 length, uchar *out) const
    {
        return offset >= 0 && length >= 0 && length <= size && offset <= size - length
            && file.read(base + offset, length, out);
    }
    quint16 u16(const uchar *p) const { return little ? quint16(p[0] | p[1] << 8) : quint16(p[0] << 8 | p[1]); }
    quint32 u32(const uchar *p) const
    {
        return little ? quint32(p[0]) | quint32(p[1]) << 8 | quint32(p[2]) << 16 | quint32(p[3]) << 24
                      : quint32(p[0]) << 24 | quint32(p[1]) << 16 | quint32(p[2]) << 8 | quint32(p[3]);
    }

    // The header: false unless "II*\0" or "MM\0*".
    bool header(quint32 *ifd0)
    {
        uchar h[8];
        if (!read(0, 8, h))
            return false;
        if (h[0] == 'I' && h[1] == 'I')
            little = true;
        else if (h[0] == 'M' && h[1] == 'M')
            little = false;
        else
            return false;
        if (u16(h + 2) != 42)
            return false;
        *ifd0 = u32(h + 4);
        return true;
    }

    // The entries of the IFD at offset whose tags are in tags (n of them)
    // go to out; false for an IFD that exiv2 would not read whole (too
    // many entries, entries or the next pointer past the end) or that
    // holds one of the tags twice. others, when given, gets the raw values
    // of every other entry.
    bool ifd(quint32 offset, const quint16 *tags, int n, Entry *out, QList<quint32> *others = nullptr) const
    {
        uchar countBytes[2];
        if (!read(offset, 2, countBytes))
            return false;
        const int count = u16(countBytes);
        if (count > MAX_ENTRIES)
            return false;
        uchar entries[MAX_ENTRIES * 12 + 4];
        if (!read(qint64(offset) + 2, count * 12 + 4, entries))
            return false;
        for (int i = 0; i < count; ++i) {
            const uchar *e = entries + i * 12;
            const quint16 tag = u16(e);
            int k = 0;
            while (k < n && tags[k] != tag)
                ++k;
            if (k == n) {
                if (others)
                    *others << u32(e + 8);
                continue;
            }
            if (out[k].present)
                return false;
            out[k].present = true;
            out[k].type = u16(e + 2);
            out[k].count = u32(e + 4);
            std::memcpy(out[k].value, e + 8, 4);
        }
        return true;
    }

    // Whether exiv2 keeps the value of entry whole: it empties a value of
    // more than four bytes whose offset is 0 or lies past the end, and
    // skips entries with absurd counts.
    bool valueInRange(const Entry &entry, quint32 typeSize) const
    {
        if (entry.count >= 0x10000000)
            return false;
        const quint64 bytes = quint64(entry.count) * typeSize;
        if (bytes <= 4)
            return true;
        const quint32 offset = u32(entry.value);
        return offset > 0 && offset < 0x80000000u && quint64(offset) + bytes <= quint64(size);
    }

    // The text of an ASCII entry up to its first NUL; false when exiv2
    // might read something else.
    bool text(const Entry &entry, QByteArray *out) const
    {
        if (entry.type != ASCII || entry.count > MAX_DATE_BYTES || !valueInRange(entry, 1))
            return false;
        uchar buf[MAX_DATE_BYTES];
        if (entry.count <= 4)
            std::memcpy(buf, entry.value, entry.count);
        else if (!read(u32(entry.value), entry.count, buf))
            return false;
        const void *nul = std::memchr(buf, 0, entry.count);
        const qsizetype len = nul ? static_cast<const uchar *>(nul) - buf : qsizetype(entry.count);
        *out = QByteArray(reinterpret_cast<const char *>(buf), len);
        return true;
    }

private:
    const FileBytes &file;
    qint64 base;
    qint64 size;
    bool little = true;
};

// The date tags of the TIFF structure, tried in exiv2's key order.
// tiffFile: a TIFF file rather than a JPEG's Exif block (exiv2 reads its
// ICC profile too, and fails on an empty one).
QuickExifDate tiffDate(const FileBytes &file, qint64 base, qint64 size, bool tiffFile)
{
    QuickExifDate unknown;
    // exiv2 takes a file's size as 32 bits.
    if (size > 0xffffffffLL)
        return unknown;
    Tiff tiff(file, base, size);
    quint32 ifd0;
    if (!tiff.header(&ifd0) || ifd0 < 8 || ifd0 >= size)
        return unknown;

    enum { DATE_TIME, EXIF_IFD, SUB_IFDS, ICC, N0 };
    static const quint16 tags0[N0] = {0x0132, 0x8769, 0x014a, 0x8773};
    Entry e0[N0];
    QList<quint32> others;
    if (!tiff.ifd(ifd0, tags0, tiffFile ? N0 : N0 - 1, e0, &others))
        return unknown;

    if (tiffFile && e0[ICC].present
        && (e0[ICC].count == 0 || (e0[ICC].type != BYTE && e0[ICC].type != UNDEFINED)
            || !tiff.valueInRange(e0[ICC], 1)))
        return unknown;

    enum { ORIGINAL, DIGITIZED, N1 };
    static const quint16 tags1[N1] = {0x9003, 0x9004};
    Entry e1[N1];
    if (e0[EXIF_IFD].present) {
        const Entry &p = e0[EXIF_IFD];
        if ((p.type != LONG && p.type != SLONG && p.type != IFD) || p.count != 1)
            return unknown;
        const quint32 exifIfd = tiff.u32(p.value);
        // exiv2 reads an IFD only the first time its offset comes up: one
        // that IFD0 or a sub-IFD read before it already is, it skips. Any
        // other value in IFD0 that equals the offset is left to exiv2.
        if (exifIfd < 8 || exifIfd == ifd0 || others.contains(exifIfd))
            return unknown;
        if (e0[SUB_IFDS].present) {
            const Entry &s = e0[SUB_IFDS];
            if (s.count > 64 || !tiff.valueInRange(s, 4))
                return unknown;
            uchar offsets[64 * 4];
            if (s.count <= 1)
                std::memcpy(offsets, s.value, 4);
            else if (!tiff.read(tiff.u32(s.value), qint64(s.count) * 4, offsets))
                return unknown;
            for (quint32 i = 0; i < std::max<quint32>(s.count, 1); ++i)
                if (tiff.u32(offsets + 4 * i) == exifIfd)
                    return unknown;
        }
        if (!tiff.ifd(exifIfd, tags1, N1, e1))
            return unknown;
    }

    QuickExifDate result;
    result.answer = QuickExifDate::NoDate;
    for (const Entry *entry : {&e1[ORIGINAL], &e1[DIGITIZED], &e0[DATE_TIME]}) {
        if (!entry->present)
            continue;
        QByteArray text;
        if (!tiff.text(*entry, &text))
            return unknown;
        const WallTime wt = parseExifDateTime(text);
        if (wt.isValid()) {
            result.answer = QuickExifDate::Date;
            result.wallTime = wt;
            return result;
        }
    }
    return result;
}

// The segments of a JPEG up to its image data, as exiv2 walks them; the
// first APP1 "Exif" segment holds the TIFF structure.
QuickExifDate jpegDate(const FileBytes &file)
{
    QuickExifDate unknown;
    QuickExifDate found;
    found.answer = QuickExifDate::NoDate;
    bool haveExif = false;
    qint64 pos = 2;
    for (int guard = 0; guard < 1000; ++guard) {
        uchar m[4];
        if (!file.read(pos, 2, m) || m[0] != 0xff)
            return unknown;   // padding or fill bytes: left to exiv2
        const uchar marker = m[1];
        if (marker == 0xda || marker == 0xd9)   // SOS, EOI: no metadata after these
            return haveExif ? found : QuickExifDate{QuickExifDate::NoDate, {}};
        // Markers without a length here would be misread by exiv2.
        if (marker == 0xff || marker == 0x00 || marker == 0x01 || (marker >= 0xd0 && marker <= 0xd8))
            return unknown;
        if (!file.read(pos + 2, 2, m + 2))
            return unknown;
        const qint64 length = m[2] << 8 | m[3];
        if (length < 2 || pos + 2 + length > file.size())
            return unknown;
        // exiv2 tells the segments apart by their first 34 bytes, even
        // where a segment is shorter: such ones are left to it.
        const bool signed_ = marker == 0xe1 || marker == 0xe2 || marker == 0xed;
        if (signed_ && length < 36)
            return unknown;
        uchar sig[34];
        if (signed_ && !file.read(pos + 4, 34, sig))
            return unknown;
        if (marker == 0xe1 && !haveExif && std::memcmp(sig, "Exif\0\0", 6) == 0) {
            haveExif = true;
            found = tiffDate(file, pos + 10, length - 8, false);
            if (found.answer == QuickExifDate::Unknown)
                return unknown;
        } else if (marker == 0xe2 && std::memcmp(sig, "ICC_PROFILE\0", 12) == 0) {
            // exiv2 fails on a one-part profile whose size exceeds its segment.
            const quint32 declared = quint32(sig[14]) << 24 | quint32(sig[15]) << 16 | quint32(sig[16]) << 8 | sig[17];
            if (sig[12] != 1 || sig[13] != 1 || declared > quint32(length - 16))
                return unknown;
        }
        pos += 2 + length;
    }
    return unknown;
}

} // namespace

QuickExifDate quickExifDate(const QByteArray &head, qint64 fileSize, int fd)
{
    const FileBytes file(head, fileSize, fd);
    uchar magic[4];
    if (!file.read(0, 4, magic))
        return {};
    if (magic[0] == 0xff && magic[1] == 0xd8)
        return jpegDate(file);
    if ((magic[0] == 'I' && magic[1] == 'I' && magic[2] == 42 && magic[3] == 0)
        || (magic[0] == 'M' && magic[1] == 'M' && magic[2] == 0 && magic[3] == 42))
        return tiffDate(file, 0, file.size(), true);
    return {};
}
