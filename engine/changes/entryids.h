// The identities (device and inode) of the folders a journal run writes
// down, found as cheaply as the run's shape allows: see EntryIds below.
#ifndef ENGINE_ENTRYIDS_H
#define ENGINE_ENTRYIDS_H

#include "fsutil/folderlisting.h"

#include <QByteArray>
#include <QHash>

#include <algorithm>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Whether the listings of the file system of the open folder give each
// entry's inode number as stat() does (no subvolumes, no inode numbers
// made up for the listing).
bool listsTrueInodesAt(int dirFd);

// Finds the device and inode of the folders a run writes down. That costs
// a system call per folder, about as much as moving it. A run's folders
// share a few parents, so each parent is opened once and its folders
// looked up relative to it, and a parent that folders of the run come from
// is listed once: its listing holds their inode numbers. A small parent is
// listed at once, a large one only when several of its folders are asked
// for, so that one folder out of thousands does not cost a whole listing.
class EntryIds
{
public:
    EntryIds() = default;
    EntryIds(const EntryIds &) = delete;
    EntryIds &operator=(const EntryIds &) = delete;
    ~EntryIds() { clear(); }

    // Fills dev and ino (and mode when needMode) from the entry at path.
    bool identify(const QByteArray &path, bool needMode, quint64 &dev, quint64 &ino, uint &mode)
    {
        struct stat st;
        const qsizetype slash = path.lastIndexOf('/');
        if (slash <= 0 || slash == path.size() - 1) {
            if (::lstat(path.constData(), &st) != 0)
                return false;
        } else {
            const QByteArray parentPath = QByteArray::fromRawData(path.constData(), slash);
            auto it = parents.find(parentPath);
            if (it == parents.end()) {
                // A few hundred open folders at most; a run over more
                // parents than that starts again.
                if (parents.size() >= 256)
                    clear();
                const QByteArray owned(path.constData(), slash);
                it = parents.insert(owned, Parent());
                open(it.value(), owned);
            }
            Parent &parent = it.value();
            const char *name = path.constData() + slash + 1;
            if (!needMode && parent.listAfter > 0 && ++parent.asked >= parent.listAfter) {
                parent.listAfter = 0;
                list(parent);
            }
            if (parent.listed && !needMode) {
                if (const quint64 found = parent.folders.find(name, size_t(path.size() - slash - 1))) {
                    dev = parent.dev;
                    ino = found;
                    return true;
                }
            }
            if (parent.fd < 0 ? ::lstat(path.constData(), &st) != 0
                              : ::fstatat(parent.fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
                return false;
        }
        dev = st.st_dev;
        ino = st.st_ino;
        mode = st.st_mode & 07777;
        return true;
    }

    void clear()
    {
        for (const Parent &parent : std::as_const(parents)) {
            if (parent.fd >= 0)
                ::close(parent.fd);
        }
        parents.clear();
    }

private:
    // Listed folder names and their inode numbers: an open-addressed
    // table over one block of names, made once per listing and looked up
    // once per folder of the run. Small, so that the tables of a run's
    // parents stay in the processor's cache.
    class Names
    {
    public:
        // Names are added to block, each ending in a 0, then build() makes
        // the table.
        QByteArray block;
        struct Entry {
            quint32 at;
            quint64 ino;
        };
        std::vector<Entry> entries;

        void build()
        {
            size_t size = 16;
            while (2 * size < 3 * entries.size())
                size *= 2;
            table.assign(size, Slot());
            for (const Entry &e : entries) {
                const char *name = block.constData() + e.at;
                const quint32 h = hash(name, std::strlen(name));
                size_t i = h & (size - 1);
                while (table[i].ino)
                    i = (i + 1) & (size - 1);
                table[i] = {h, e.at, e.ino};
            }
            entries = {};
        }
        // The inode number, or 0 when the name was not listed.
        quint64 find(const char *name, size_t size) const
        {
            if (table.empty())
                return 0;
            const quint32 h = hash(name, size);
            const size_t mask = table.size() - 1;
            for (size_t i = h & mask; table[i].ino; i = (i + 1) & mask) {
                const Slot &s = table[i];
                if (s.hash == h && s.at + size < size_t(block.size()) && block.at(s.at + size) == '\0'
                    && std::memcmp(block.constData() + s.at, name, size) == 0)
                    return s.ino;
            }
            return 0;
        }

    private:
        struct Slot {
            quint32 hash = 0, at = 0;
            quint64 ino = 0; // 0: a free slot (no listed entry has inode 0)
        };
        // FNV-1a: names are short, and the table lives for one run.
        static quint32 hash(const char *p, size_t n)
        {
            quint32 h = 2166136261u;
            for (size_t i = 0; i < n; ++i)
                h = (h ^ uchar(p[i])) * 16777619u;
            return h;
        }

        std::vector<Slot> table;
    };

    struct Parent {
        int fd = -1;       // open for reading, or O_PATH when it cannot be read; -1 when not open
        bool readable = false;
        int asked = 0;     // folders of the run looked up in it so far
        int listAfter = 0; // list it when this many were asked for; 0: never (again)
        bool listed = false;
        quint64 dev = 0;
        qsizetype subfolders = -1; // from its link count; -1 when not known
        Names folders;
    };

    // A parent of up to this many folders is listed at the first of them:
    // a plan nearly always moves most of a folder's subfolders, and such a
    // listing costs what a few dozen lookups one by one would.
    static constexpr qsizetype LIST_AT_ONCE = 256;
    static constexpr int LIST_AFTER = 4;

    static void open(Parent &parent, const QByteArray &path)
    {
        parent.fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        parent.readable = parent.fd >= 0;
        if (!parent.readable)
            parent.fd = ::open(path.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        struct stat st;
        if (parent.fd < 0 || ::fstat(parent.fd, &st) != 0)
            return;
        parent.dev = quint64(st.st_dev);
        // A folder's link count is 2 and one per subfolder on the file
        // systems that are listed (1 when there are too many to count).
        if (st.st_nlink >= 2)
            parent.subfolders = qsizetype(st.st_nlink - 2);
        if (parent.readable)
            parent.listAfter = parent.subfolders >= 0 && parent.subfolders <= LIST_AT_ONCE ? 1 : LIST_AFTER;
    }

    // Whether the listings of the file system on dev give each entry's
    // inode number as stat() does; asked once per file system.
    bool listsTrueInodes(const Parent &parent)
    {
        auto it = trueInodes.constFind(parent.dev);
        if (it == trueInodes.constEnd())
            it = trueInodes.insert(parent.dev, listsTrueInodesAt(parent.fd));
        return it.value();
    }

    // Only where a listing's inode numbers are those stat() gives; folders
    // only (a link is recorded as itself, by lstat). A folder that is a
    // mount point would get the number of the folder beneath it, but a
    // mount point is never moved (the kernel refuses).
    void list(Parent &parent)
    {
        if (parent.fd < 0 || !parent.readable || !listsTrueInodes(parent))
            return;
        // Read straight from the open folder: no second open.
        Names &names = parent.folders;
        if (parent.subfolders > 0)
            names.entries.reserve(size_t(std::min<qsizetype>(parent.subfolders, 1 << 16)));
        FolderListing listing(parent.fd);
        // The link count says how many folders there are: once they are all
        // seen, the rest can only be files, and need not be read.
        for (qsizetype seen = 0; parent.subfolders < 0 || seen < parent.subfolders;) {
            const FolderEntry *ent = listing.next();
            if (!ent) {
                if (listing.error()) {
                    parent.folders = Names();
                    return;
                }
                break;
            }
            if (ent->type != DT_DIR || ent->ino == 0)
                continue;
            ++seen;
            names.entries.push_back({quint32(names.block.size()), ent->ino});
            names.block.append(ent->name, qsizetype(ent->size) + 1);
        }
        names.build();
        parent.listed = true;
    }

    QHash<quint64, bool> trueInodes; // device -> listsTrueInodes
    QHash<QByteArray, Parent> parents;
};

#endif // ENGINE_ENTRYIDS_H
