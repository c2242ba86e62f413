#include "engine/dates/heifboxes.h"

#include <QList>

#include <cerrno>
#include <unistd.h>

namespace {

// Bytes of a HEIF file, from the head already read or, past it, read
// with pread; every access is bounds-checked, so a damaged file only ends
// the search.
class HeifBytes
{
public:
    HeifBytes(int fd, const QByteArray &head, qint64 fileSize)
        : fd(fd), head(head), fileSize(fileSize) {}

    // [offset, offset + length) of the file, or empty when it is not there.
    QByteArray read(qint64 offset, qint64 length) const
    {
        if (offset < 0 || length <= 0 || length > MAX_READ || offset > fileSize - length)
            return {};
        if (offset + length <= head.size())
            return head.mid(int(offset), int(length));
        QByteArray out(int(length), Qt::Uninitialized);
        qint64 got = 0;
        while (got < length) {
            const ssize_t n = ::pread(fd, out.data() + got, size_t(length - got), off_t(offset + got));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return {};
            got += n;
        }
        return out;
    }

    qint64 size() const { return fileSize; }

    static constexpr qint64 MAX_READ = 16 * 1024 * 1024;

private:
    int fd;
    const QByteArray &head;
    qint64 fileSize;
};

// Big-endian reading of a box's payload.
struct Cursor {
    const QByteArray &data;
    qint64 pos = 0;
    bool ok = true;

    quint64 uint(int bytes)
    {
        if (bytes == 0)
            return 0;
        if (bytes < 0 || bytes > 8 || pos + bytes > data.size()) {
            ok = false;
            pos = data.size();
            return 0;
        }
        quint64 v = 0;
        for (int i = 0; i < bytes; ++i)
            v = (v << 8) | quint8(data[int(pos + i)]);
        pos += bytes;
        return v;
    }
    QByteArray fourcc()
    {
        if (!ok || pos + 4 > data.size()) {
            ok = false;
            return {};
        }
        pos += 4;
        return data.mid(int(pos - 4), 4);
    }
};

struct Box {
    QByteArray type;
    qint64 payload = 0;   // offset of the content after the header
    qint64 end = 0;       // offset just past the box
};

// The boxes in [begin, end) of data; a box running past end ends the list.
QList<Box> childBoxes(const QByteArray &data, qint64 begin, qint64 end)
{
    QList<Box> boxes;
    Cursor c{data, begin};
    while (c.ok && c.pos + 8 <= end) {
        const qint64 start = c.pos;
        quint64 size = c.uint(4);
        Box box;
        box.type = c.fourcc();
        if (size == 1)
            size = c.uint(8);
        else if (size == 0)
            size = quint64(end - start);
        box.payload = c.pos;
        if (!c.ok || size < quint64(box.payload - start) || size > quint64(end - start))
            break;
        box.end = start + qint64(size);
        boxes << box;
        c.pos = box.end;
    }
    return boxes;
}

// The Exif block of a HEIF/AVIF file, found through the item table of its
// meta box (iinf names the Exif item, iloc says where its bytes are), so
// that only the meta box and the Exif bytes are read, never the coded
// image. The top-level boxes before meta are walked in the file itself.
QByteArray heifExifBlock(const HeifBytes &file)
{
    // Top-level boxes: find meta without reading mdat.
    QByteArray meta;
    qint64 offset = 0;
    for (int guard = 0; guard < 64 && offset + 16 <= file.size(); ++guard) {
        const QByteArray header = file.read(offset, 16);
        Cursor c{header};
        quint64 size = c.uint(4);
        const QByteArray type = c.fourcc();
        if (size == 1)
            size = c.uint(8);
        else if (size == 0)
            size = quint64(file.size() - offset);
        if (!c.ok || size < 8)
            return {};
        if (type == "meta") {
            meta = file.read(offset, qint64(size));
            break;
        }
        offset += qint64(size);
    }
    if (meta.isEmpty())
        return {};
    const QList<Box> top = childBoxes(meta, 0, meta.size());
    if (top.isEmpty() || top.first().type != "meta")
        return {};
    // meta is a full box: four bytes of version and flags first.
    const QList<Box> children = childBoxes(meta, top.first().payload + 4, top.first().end);

    QList<quint32> exifIds;
    for (const Box &iinf : children) {
        if (iinf.type != "iinf")
            continue;
        Cursor c{meta, iinf.payload};
        const int version = int(c.uint(1));
        c.uint(3);
        c.uint(version == 0 ? 2 : 4);   // entry count: the boxes below say it all
        for (const Box &infe : childBoxes(meta, c.pos, iinf.end)) {
            if (infe.type != "infe")
                continue;
            Cursor e{meta, infe.payload};
            const int v = int(e.uint(1));
            e.uint(3);
            if (v < 2)
                continue;   // versions 0 and 1 have no item types
            const quint32 id = quint32(e.uint(v == 2 ? 2 : 4));
            e.uint(2);      // protection index
            if (e.fourcc() == "Exif" && e.ok)
                exifIds << id;
        }
    }
    if (exifIds.isEmpty())
        return {};

    QByteArray idat;
    for (const Box &b : children)
        if (b.type == "idat")
            idat = meta.mid(int(b.payload), int(b.end - b.payload));

    for (const Box &iloc : children) {
        if (iloc.type != "iloc")
            continue;
        QByteArray payload = meta.mid(int(iloc.payload), int(iloc.end - iloc.payload));
        Cursor c{payload};
        const int version = int(c.uint(1));
        c.uint(3);
        const int sizes = int(c.uint(1));
        const int offsetSize = sizes >> 4, lengthSize = sizes & 15;
        const int sizes2 = int(c.uint(1));
        const int baseOffsetSize = sizes2 >> 4;
        const int indexSize = (version == 1 || version == 2) ? sizes2 & 15 : 0;
        const quint64 count = c.uint(version < 2 ? 2 : 4);
        for (quint64 i = 0; i < count && c.ok; ++i) {
            const quint32 id = quint32(c.uint(version < 2 ? 2 : 4));
            int method = 0;
            if (version == 1 || version == 2)
                method = int(c.uint(2) & 15);
            c.uint(2);   // data reference index: 0, this file
            const quint64 base = c.uint(baseOffsetSize);
            const quint64 extents = c.uint(2);
            QByteArray block;
            bool good = method == 0 || method == 1;
            for (quint64 k = 0; k < extents && c.ok; ++k) {
                c.uint(indexSize);
                const quint64 extentOffset = c.uint(offsetSize);
                const quint64 extentLength = c.uint(lengthSize);
                if (!good || !exifIds.contains(id))
                    continue;
                const qint64 at = qint64(base + extentOffset), len = qint64(extentLength);
                QByteArray part;
                if (method == 0)
                    part = file.read(at, len);
                else if (at >= 0 && len > 0 && at + len <= idat.size())
                    part = idat.mid(int(at), int(len));
                if (part.isEmpty() || block.size() + part.size() > HeifBytes::MAX_READ)
                    good = false;
                else
                    block += part;
            }
            if (c.ok && good && exifIds.contains(id) && !block.isEmpty())
                return block;
        }
    }
    return {};
}

} // namespace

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

QByteArray heifExifTiff(int fd, const QByteArray &head, qint64 fileSize)
{
    // The block starts with a big-endian offset from its fifth byte to the
    // TIFF header ("Exif\0\0" often sits in between).
    const QByteArray block = heifExifBlock(HeifBytes(fd, head, fileSize));
    if (block.size() < 4 + 8)
        return {};
    Cursor c{block};
    const quint64 offset = c.uint(4);
    if (offset > quint64(block.size() - 4 - 8))
        return {};
    return block.mid(qsizetype(4 + offset));
}
