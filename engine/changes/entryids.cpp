/*
 * Accepts only the file system types listed here; any other, or a failed fstatfs(), makes EntryIds
 * look folders up singly.
 */
#include "engine/changes/entryids.h"

#include <sys/vfs.h>

bool listsTrueInodesAt(int dirFd)
{
    struct statfs sf;
    if (::fstatfs(dirFd, &sf) != 0)
        return false;
    switch (quint64(sf.f_type)) {
    case 0xEF53:     // ext2, ext3, ext4
    case 0x58465342: // xfs
    case 0x01021994: // tmpfs
        return true;
    default:
        return false;
    }
}
