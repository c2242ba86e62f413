// Checksums kept in the picture index between runs: the duplicate check
// (compareFolders) of a second run over the same pictures reads none whose
// key is unchanged.
#ifndef FOLVANE_INDEXCHECKSUMCACHE_H
#define FOLVANE_INDEXCHECKSUMCACHE_H

#include "engine/compare/foldermatch.h"
#include "engine/dates/pictureindex.h"

// A ChecksumCache over a PictureIndex. lookup() finds a checksum taken in
// this run, else asks the index (one row by its key: device, inode, size,
// modification and change time; a file changed since is a miss). store()
// keeps the checksum for the rest of the run and puts it into the index for
// its next commit() (which the owner of the index calls, once per run).
// An index not in use only leaves the memory of this run. Safe to share
// between threads, as the index is.
class IndexChecksumCache : public ChecksumCache
{
public:
    // index must outlive the cache.
    explicit IndexChecksumCache(PictureIndex &index);
    bool lookup(const FileKey &key, Checksum128 *sum) override;
    void store(const FileKey &key, const Checksum128 &sum) override;

    // The 16 bytes the index keeps (XXH3-128's canonical form, high half
    // first), and back; fromBytes fails on any other length.
    static QByteArray toBytes(const Checksum128 &sum);
    static bool fromBytes(const QByteArray &bytes, Checksum128 *sum);

private:
    PictureIndex &index;
    MemoryChecksumCache run;
};

PictureKey pictureKey(const FileKey &key);

#endif
