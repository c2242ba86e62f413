/*
 * Answers checksum lookups from this run's memory first and the picture index second, copying
 * index hits into memory so that a repeat skips the index.
 */
#include "engine/dates/indexchecksumcache.h"

#include <QtEndian>

PictureKey pictureKey(const FileKey &key)
{
    return PictureKey{key.dev, key.ino, key.size, key.mtimeNs, key.ctimeNs};
}

IndexChecksumCache::IndexChecksumCache(PictureIndex &i) : index(i) {}

bool IndexChecksumCache::lookup(const FileKey &key, Checksum128 *sum)
{
    if (run.lookup(key, sum))
        return true;
    const QList<std::optional<PictureFacts>> found = index.lookup({pictureKey(key)});
    // An entry without a 16-byte checksum, such as one put with only a date, is a miss too, and
    // sum stays unwritten.
    if (found.isEmpty() || !found.first() || !fromBytes(found.first()->checksum, sum))
        return false;
    run.store(key, *sum);
    return true;
}

void IndexChecksumCache::store(const FileKey &key, const Checksum128 &sum)
{
    run.store(key, sum);
    index.put(pictureKey(key), PictureFacts{std::nullopt, toBytes(sum)});
}

QByteArray IndexChecksumCache::toBytes(const Checksum128 &sum)
{
    QByteArray out(16, Qt::Uninitialized);
    // The byte order is fixed whatever the machine: a high half of 1 becomes seven zero bytes,
    // then 01.
    qToBigEndian(sum.high, out.data());
    qToBigEndian(sum.low, out.data() + 8);
    return out;
}

bool IndexChecksumCache::fromBytes(const QByteArray &bytes, Checksum128 *sum)
{
    if (bytes.size() != 16)
        return false;
    sum->high = qFromBigEndian<quint64>(bytes.constData());
    sum->low = qFromBigEndian<quint64>(bytes.constData() + 8);
    return true;
}
