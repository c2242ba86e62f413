#include "engine/compare/filehash.h"

#include "fsutil/fsutil.h"

#include <QCoreApplication>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <xxhash.h>
#if defined(__x86_64__) || defined(__i386__)
// The library picks the widest vector unit of the processor at run time
// (AVX2 / AVX-512) for these calls; the plain ones stay at SSE2.
#include <xxh_x86dispatch.h>
#endif

namespace {

// Large enough that the system calls cost nothing beside the hashing,
// small enough to stay in the second-level cache with the hash state.
constexpr size_t BUFFER_SIZE = 256 << 10;

FileKey keyOf(const struct stat &st)
{
    FileKey k;
    k.dev = st.st_dev;
    k.ino = st.st_ino;
    k.size = st.st_size;
    k.mtimeNs = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    k.ctimeNs = qint64(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
    return k;
}

struct HashBuffers
{
    HashBuffers() : state(XXH3_createState()), buffer(static_cast<char *>(std::aligned_alloc(64, BUFFER_SIZE))) {}
    ~HashBuffers()
    {
        XXH3_freeState(state);
        std::free(buffer);
    }
    HashBuffers(const HashBuffers &) = delete;
    HashBuffers &operator=(const HashBuffers &) = delete;
    XXH3_state_t *state;
    char *buffer;
};

FileHash failure(int error, const QString &reason = QString())
{
    FileHash h;
    h.error = error;
    h.reason = reason.isEmpty() ? systemErrorText(error) : reason;
    return h;
}

FileHash stoppedResult() { return failure(ECANCELED, QCoreApplication::translate("FileHash", "Stopped")); }

// cancelled is asked between reads; bytesRead gets what was read as it goes.
FileHash hashOne(const QByteArray &path, HashBuffers &b, const std::function<bool()> &cancelled,
                 std::atomic<qint64> *bytesRead)
{
    if (!b.state || !b.buffer)
        return failure(ENOMEM);
    // O_NONBLOCK: opening a FIFO must not wait for a writer (it is refused
    // below anyway); for a regular file the flag changes nothing.
    // O_NOATIME: hashing is no use of the picture, and it saves a write of
    // the inode; only the file's owner (or root) may ask for it.
    const int flags = O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK;
    int fd = ::open(path.constData(), flags | O_NOATIME);
    if (fd < 0 && errno == EPERM)
        fd = ::open(path.constData(), flags);
    if (fd < 0) {
        if (errno == ELOOP)
            return failure(ELOOP, QCoreApplication::translate("FileHash", "Not a regular file"));
        return failure(errno);
    }
    struct stat before;
    if (::fstat(fd, &before) != 0) {
        const int err = errno;
        ::close(fd);
        return failure(err);
    }
    if (!S_ISREG(before.st_mode)) {
        ::close(fd);
        return failure(EINVAL, QCoreApplication::translate("FileHash", "Not a regular file"));
    }
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    XXH3_128bits_reset(b.state);
    qint64 total = 0;
    for (;;) {
        if (cancelled && cancelled()) {
            ::close(fd);
            return stoppedResult();
        }
        const ssize_t n = ::read(fd, b.buffer, BUFFER_SIZE);
        if (n == 0)
            break;
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN)
                continue;
            const int err = errno;
            ::close(fd);
            return failure(err);
        }
        XXH3_128bits_update(b.state, b.buffer, size_t(n));
        total += n;
        if (bytesRead)
            bytesRead->fetch_add(n, std::memory_order_relaxed);
    }
    struct stat after;
    const bool statOk = ::fstat(fd, &after) == 0;
    ::close(fd);
    const FileKey key = keyOf(before);
    if (!statOk || total != before.st_size || keyOf(after) != key)
        return failure(EAGAIN, QCoreApplication::translate("FileHash", "The file changed while it was read"));
    const XXH128_hash_t sum = XXH3_128bits_digest(b.state);
    FileHash h;
    h.ok = true;
    h.sum.high = sum.high64;
    h.sum.low = sum.low64;
    h.key = key;
    return h;
}

} // namespace

QByteArray Checksum128::toHex() const
{
    XXH128_canonical_t c;
    XXH128_canonicalFromHash(&c, XXH128_hash_t{low, high});
    return QByteArray(reinterpret_cast<const char *>(c.digest), int(sizeof c.digest)).toHex();
}

size_t qHash(const FileKey &key, size_t seed) noexcept
{
    return qHashMulti(seed, key.dev, key.ino, key.size, key.mtimeNs, key.ctimeNs);
}

FileHash hashFile(const QByteArray &path)
{
    HashBuffers b;
    return hashOne(path, b, {}, nullptr);
}

HashRun hashFiles(const QList<QByteArray> &paths, const HashControl &control)
{
    HashRun run;
    const int n = int(paths.size());
    run.results.resize(n);
    if (n == 0)
        return run;
    const int nThreads = std::clamp(control.threads, 1, n);

    if (nThreads == 1) {
        // On the calling thread: stop is asked between reads, progress
        // after each file.
        HashBuffers b;
        std::atomic<qint64> bytes{0};
        for (int i = 0; i < n; ++i) {
            if (run.stopped || (control.stop && control.stop())) {
                run.stopped = true;
                run.results[i] = stoppedResult();
                continue;
            }
            run.results[i] = hashOne(paths[i], b, control.stop, &bytes);
            if (run.results[i].error == ECANCELED && !run.results[i].ok)
                run.stopped = true;
            if (control.progress)
                control.progress(i + 1, n, bytes.load());
        }
        return run;
    }

    // The files are handed out one at a time from a shared counter, so a
    // large file on one thread does not hold up the rest. The calling thread
    // only watches: it reports progress and passes a stop on.
    FileHash *out = run.results.data();
    std::atomic<int> next{0};
    std::atomic<int> done{0};
    std::atomic<qint64> bytes{0};
    std::atomic<bool> stop{false};
    std::mutex mutex;
    std::condition_variable finished;
    int running = nThreads;
    const std::function<bool()> cancelled = [&stop] { return stop.load(std::memory_order_relaxed); };
    auto work = [&] {
        HashBuffers b;
        for (;;) {
            const int i = next.fetch_add(1);
            if (i >= n)
                break;
            out[i] = stop.load(std::memory_order_relaxed) ? stoppedResult() : hashOne(paths[i], b, cancelled, &bytes);
            done.fetch_add(1);
        }
        std::lock_guard<std::mutex> lock(mutex);
        if (--running == 0)
            finished.notify_all();
    };
    std::vector<std::thread> threads;
    threads.reserve(size_t(nThreads));
    for (int t = 0; t < nThreads; ++t)
        threads.emplace_back(work);

    int reported = -1;
    for (;;) {
        bool allDone;
        {
            std::unique_lock<std::mutex> lock(mutex);
            allDone = finished.wait_for(lock, std::chrono::milliseconds(50), [&running] { return running == 0; });
        }
        const int d = done.load();
        if (control.progress && d != reported) {
            control.progress(d, n, bytes.load());
            reported = d;
        }
        if (allDone)
            break;
        if (!stop.load() && control.stop && control.stop())
            stop.store(true);
    }
    for (std::thread &t : threads)
        t.join();
    run.stopped = stop.load();
    return run;
}
