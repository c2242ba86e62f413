/*
 * Walks an open folder by asking the kernel for entries in batches and handing them out one by
 * one. The constructors only settle the descriptor and who closes it; the buffer is acquired at
 * the first next(), which refills it when the read position reaches the end of the batch. The
 * thread's shared buffer is given back in the destructor, so a listing has to be destroyed on the
 * thread that first called next().
 */
#include "fsutil/folderlisting.h"

#include <cerrno>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr size_t BUFFER_SIZE = 32 << 10;

// One buffer per thread, taken by the listing that needs one while no
// other listing of the thread holds it: a walk lists folder after folder
// and should not allocate for each. Nested listings (a copy descending)
// get their own.
struct ThreadBuffer {
    char *data = nullptr;
    bool taken = false;
    ~ThreadBuffer() { delete[] data; }
};
thread_local ThreadBuffer threadBuffer;

} // namespace

FolderListing::FolderListing(const QByteArray &path)
{
    fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    own = fd >= 0;
    if (fd < 0)
        err = errno;
}

FolderListing::FolderListing(int parentFd, const char *name)
{
    fd = ::openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
    own = fd >= 0;
    if (fd < 0)
        err = errno;
}

FolderListing::FolderListing(int dirFd) : fd(dirFd)
{
    if (fd < 0)
        err = EBADF;
}

FolderListing::~FolderListing()
{
    if (own)
        ::close(fd);
    if (ownBuffer)
        delete[] buffer;
    else if (buffer)
        threadBuffer.taken = false;
}

// Entries still waiting in the buffer are dropped, and the new owner misses them unless it
// rewinds, because the folder's position is already past them; buffered() tells beforehand. The
// buffer itself stays held until the destructor.
int FolderListing::takeDescriptor()
{
    const int taken = fd;
    fd = -1;
    own = false;
    filled = at = 0;
    return taken;
}

const FolderEntry *FolderListing::next()
{
    if (fd < 0)
        return nullptr;
    if (!buffer) {
        if (!threadBuffer.taken) {
            if (!threadBuffer.data)
                threadBuffer.data = new char[BUFFER_SIZE];
            threadBuffer.taken = true;
            buffer = threadBuffer.data;
        } else {
            buffer = new char[BUFFER_SIZE];
            ownBuffer = true;
        }
    }
    for (;;) {
        if (at >= filled) {
            const ssize_t n = ::getdents64(fd, buffer, BUFFER_SIZE);
            if (n <= 0) {
                if (n < 0) {
                    if (errno == EINTR)
                        continue;
                    err = errno;
                }
                filled = at = 0;
                return nullptr;
            }
            filled = n;
            at = 0;
        }
        const auto *ent = reinterpret_cast<const struct dirent64 *>(buffer + at);
        // Moves on before the name is tested, or the skip of "." would meet the same record
        // forever. With records of 24 and 32 bytes, at goes 0, 24, 56, and a filled of 56 then
        // triggers the next read.
        at += ent->d_reclen;
        const char *n = ent->d_name;
        if (n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0)))
            continue;
        current.name = n;
        current.size = std::strlen(n);
        current.type = ent->d_type;
        current.ino = quint64(ent->d_ino);
        return &current;
    }
}

unsigned char FolderListing::typeOf(const FolderEntry &entry) const
{
    if (entry.type != DT_UNKNOWN)
        return entry.type;
    struct stat st;
    // The name is looked up relative to fd, so this has to be asked before takeDescriptor().
    if (::fstatat(fd, entry.name, &st, AT_SYMLINK_NOFOLLOW) != 0)
        return DT_UNKNOWN;
    if (S_ISREG(st.st_mode))
        return DT_REG;
    if (S_ISDIR(st.st_mode))
        return DT_DIR;
    if (S_ISLNK(st.st_mode))
        return DT_LNK;
    if (S_ISFIFO(st.st_mode))
        return DT_FIFO;
    if (S_ISSOCK(st.st_mode))
        return DT_SOCK;
    if (S_ISCHR(st.st_mode))
        return DT_CHR;
    if (S_ISBLK(st.st_mode))
        return DT_BLK;
    return DT_UNKNOWN;
}
