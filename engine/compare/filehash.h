// File checksums (XXH3-128): one file, or a list of files on two threads
// with progress and stop. Used to tell whether a file at the destination
// holds the same bytes as one about to be moved there. A file that cannot
// be read whole gives a failure with the reason, never a checksum, so it is
// never taken for equal to anything.
#ifndef ENGINE_FILEHASH_H
#define ENGINE_FILEHASH_H

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

#include <functional>

struct Checksum128
{
    quint64 high = 0, low = 0;
    bool operator==(const Checksum128 &o) const { return high == o.high && low == o.low; }
    bool operator!=(const Checksum128 &o) const { return !(*this == o); }
    // 32 hex digits, high half first: what xxhsum -H128 prints.
    QByteArray toHex() const;
};

// What identifies a file's content for as long as it is not rewritten: a
// checksum taken under this key stays valid while the file still shows it.
// The change time is in it because the modification time can be set back
// (touch -r, a copy keeping times) and the change time cannot: a key kept
// between runs (the picture index) must not match new bytes of the same
// size under an old modification time.
struct FileKey
{
    quint64 dev = 0, ino = 0;
    qint64 size = 0;
    qint64 mtimeNs = 0;
    qint64 ctimeNs = 0;
    bool operator==(const FileKey &o) const
    {
        return dev == o.dev && ino == o.ino && size == o.size && mtimeNs == o.mtimeNs && ctimeNs == o.ctimeNs;
    }
    bool operator!=(const FileKey &o) const { return !(*this == o); }
};
size_t qHash(const FileKey &key, size_t seed = 0) noexcept;

struct FileHash
{
    bool ok = false;
    Checksum128 sum;
    FileKey key;     // of the file that was read (from the open file, not the path)
    int error = 0;   // the error number behind a failure, when there is one
    QString reason;  // why it failed
};

// Reads the regular file at path (links are not followed, anything else
// fails) from start to end and returns its checksum. A file whose size or
// time changed while it was read fails too: the checksum would belong to
// no version of it.
FileHash hashFile(const QByteArray &path);

struct HashControl
{
    // Asked on the calling thread (a few times a second, or between reads
    // when hashing there); true ends the run: files not finished yet get a
    // failure "Stopped", even one half read.
    std::function<bool()> stop;
    // Called on the calling thread as files finish: files and bytes done so far.
    std::function<void(int filesDone, int filesTotal, qint64 bytesDone)> progress;
    int threads = 2; // reading threads; 1 hashes on the calling thread
};

struct HashRun
{
    QList<FileHash> results; // one per path, in the order given
    bool stopped = false;
};

// Hashes every file of the list, each once, on control.threads threads.
HashRun hashFiles(const QList<QByteArray> &paths, const HashControl &control = {});

#endif // ENGINE_FILEHASH_H
