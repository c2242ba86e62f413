// Reading a folder's entries. Every folder the program lists (the search,
// photo dates, the journal's identities, the undo, the clean-up, the copy)
// is read through this one class: straight from the kernel's listing with
// each entry's type and inode number, no stat per entry and no text made.
#ifndef FSUTIL_FOLDERLISTING_H
#define FSUTIL_FOLDERLISTING_H

#include <QByteArray>

#include <cstddef>

#include <dirent.h> // the DT_* entry types
#include <sys/types.h>

struct FolderEntry {
    const char *name = nullptr; // ends in a 0; valid until the next call of next()
    size_t size = 0;            // strlen(name)
    unsigned char type = 0;     // DT_REG, DT_DIR, DT_LNK, ... or DT_UNKNOWN
    quint64 ino = 0;
    bool isHidden() const { return name[0] == '.'; }
};

class FolderListing
{
public:
    // Opens the folder at path (links followed, as opendir does).
    explicit FolderListing(const QByteArray &path);
    // Lists a folder that is open already, from its current position; the
    // descriptor stays the caller's.
    explicit FolderListing(int dirFd);
    // Opens the folder name in the open folder parentFd, without the walk
    // of a whole path and without following a link.
    FolderListing(int parentFd, const char *name);
    ~FolderListing();
    FolderListing(const FolderListing &) = delete;
    FolderListing &operator=(const FolderListing &) = delete;

    bool isOpen() const { return fd >= 0; }
    // The open folder, for lookups relative to it (fstatat, openat).
    int dirFd() const { return fd; }
    // The next entry other than "." and ".."; null at the end and on a read
    // error. error() is 0 at a true end, else the error number (of the
    // open too).
    const FolderEntry *next();
    int error() const { return err; }
    // True while entries read from the kernel wait in the buffer: next()
    // gives the next one without a system call.
    bool buffered() const { return at < filled; }
    // Hands the open folder over, at its position after the entries read
    // from the kernel so far; the caller closes it. The listing is closed.
    int takeDescriptor();
    // The entry's type: the listing's, or, where the file system gives
    // none, asked of it (links not followed); DT_UNKNOWN when that fails
    // (error() is then left alone, errno tells).
    unsigned char typeOf(const FolderEntry &entry) const;

private:
    int fd = -1;
    bool own = false;
    int err = 0;
    char *buffer = nullptr;
    bool ownBuffer = false;
    long filled = 0;
    long at = 0;
    FolderEntry current;
};

#endif
