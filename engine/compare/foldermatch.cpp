/*
 * Sorts the files of a source folder by how they relate to those of the same name at a
 * destination, and plans the moves that would merge the two. compareFolders settles each name by
 * the cheapest test that can decide it: stat data first, then link text or the bytes of small
 * files. Larger files are queued and hashed together in one hashFiles run, whose results come back
 * through a table of slots. A checksum cache, guarded by its own mutex, can spare files that run.
 * mergeMoves then works from the finished FolderMatch alone and touches no file, so it must be
 * given the same two folders.
 */
#include "engine/compare/foldermatch.h"

#include "fsutil/fsutil.h"

#include <QCoreApplication>
#include <QFile>
#include <QSet>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Copies the sum out while the lock is held, so the caller keeps no pointer into the hash that a
// store from another thread could invalidate. On a miss *sum is left as it was.
bool MemoryChecksumCache::lookup(const FileKey &key, Checksum128 *sum)
{
    QMutexLocker lock(&mutex);
    const auto it = sums.constFind(key);
    if (it == sums.cend())
        return false;
    *sum = *it;
    return true;
}

// A second store under an equal key replaces the first.
void MemoryChecksumCache::store(const FileKey &key, const Checksum128 &sum)
{
    QMutexLocker lock(&mutex);
    sums.insert(key, sum);
}

int MemoryChecksumCache::size() const
{
    QMutexLocker lock(&mutex);
    return int(sums.size());
}

namespace {

QString otherContent() { return QCoreApplication::translate("FolderMatch", "Other content at the destination"); }

// Has to fill the same fields in the same units as the keys hashFiles returns: compareFolders
// compares the two, and any difference would make every hashed file look changed.
FileKey keyOf(const StatEntry &e)
{
    FileKey k;
    k.dev = e.dev;
    k.ino = e.ino;
    k.size = e.size;
    k.mtimeNs = e.mtimeNs;
    k.ctimeNs = e.ctimeNs;
    return k;
}

// readlink neither ends the text with a zero nor reports that it was cut, so a result that fills
// the buffer counts as cut and is read again at twice the size. A target of 256 bytes fills the
// first buffer, is read again into 512 and then truncated to 256. On false, errno is that of
// readlink.
bool readLinkText(const QByteArray &path, QByteArray &text)
{
    text.resize(256);
    for (;;) {
        const ssize_t n = ::readlink(path.constData(), text.data(), size_t(text.size()));
        if (n < 0)
            return false;
        if (n < text.size()) {
            text.truncate(n);
            return true;
        }
        text.resize(text.size() * 2);
    }
}

// Reads a whole small file of the expected size; false with errno (EAGAIN
// when its size is not the one listed).
bool readSmall(const QByteArray &path, qint64 size, QByteArray &data)
{
    int fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOATIME);
    if (fd < 0 && errno == EPERM)
        fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return false;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        const int err = S_ISREG(st.st_mode) ? errno : EINVAL;
        ::close(fd);
        errno = err;
        return false;
    }
    // One byte more than expected shows a file that grew.
    data.resize(size + 1);
    qint64 total = 0;
    for (;;) {
        const ssize_t n = ::read(fd, data.data() + total, size_t(data.size() - total));
        if (n == 0)
            break;
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN)
                continue;
            // close may overwrite errno, which the caller turns into the reason shown, so it is
            // kept across the call.
            const int err = errno;
            ::close(fd);
            errno = err;
            return false;
        }
        total += n;
        if (total == data.size())
            break;
    }
    ::close(fd);
    // For a listed size of 100 the buffer holds 101 bytes: a total of 101 means the file grew, 99
    // that it shrank. Both give EAGAIN, which unreadable() words as a change during the
    // comparison.
    if (total != size) {
        errno = EAGAIN;
        return false;
    }
    data.truncate(total);
    return true;
}

QString unreadable(bool atDest, int error)
{
    const QString why = error == EAGAIN ? QCoreApplication::translate("FolderMatch", "it changed during the comparison") : systemErrorText(error);
    return atDest ? QCoreApplication::translate("FolderMatch", "The file at the destination could not be read: %1").arg(why)
                  : QCoreApplication::translate("FolderMatch", "Could not be read: %1").arg(why);
}

// A pair of regular files of equal name and size whose content is to be
// compared by checksum.
struct HashPair
{
    QByteArray name;
    int src = -1, dst = -1; // indexes into the list of checksums to take or found
};

bool byName(const QByteArray &a, const QByteArray &b) { return a < b; }

} // namespace

// When a folder cannot be listed, only error is set, so callers must look at it before the
// verdict. options.dstEntries, when set, stands in for listing dst and must describe that same
// folder, since its names are joined to dst to open the files.
FolderMatch compareFolders(const QByteArray &src, const QByteArray &dst, ChecksumCache *cache,
                           const MatchOptions &options)
{
    FolderMatch m;
    std::vector<StatEntry> srcEntries, dstListed;
    // Both are listed whole: a merge needs every name at the destination,
    // hidden ones too, to pick a free one, and every source entry left out
    // is reported.
    if (!listFolderEntries(src, true, srcEntries)) {
        m.error = QCoreApplication::translate("FolderMatch", "The folder %1 could not be read: %2").arg(QFile::decodeName(src), systemErrorText(errno));
        return m;
    }
    if (!options.dstEntries && !listFolderEntries(dst, true, dstListed)) {
        m.error = QCoreApplication::translate("FolderMatch", "The folder %1 could not be read: %2").arg(QFile::decodeName(dst), systemErrorText(errno));
        return m;
    }
    const std::vector<StatEntry> &dstEntries = options.dstEntries ? *options.dstEntries : dstListed;

    // The pointers lead into dstEntries, which must not change while this lookup is in use.
    QHash<QByteArray, const StatEntry *> atDest;
    atDest.reserve(qsizetype(dstEntries.size()));
    for (const StatEntry &e : dstEntries) {
        atDest.insert(e.name, &e);
        m.destNames << e.name;
    }

    // Checksums to take (deduplicated by file identity: a file reached
    // twice is read once) and the ones known already.
    QList<QByteArray> toHash;
    QList<FileKey> toHashKeys;
    QHash<FileKey, int> slotOf;
    struct SumSlot { bool known = false; FileHash hash; FileKey key; };
    std::vector<SumSlot> sumSlots;
    // Returns an index rather than a pointer, because sumSlots may move as it grows.
    auto slotFor = [&](const QByteArray &path, const StatEntry &e) {
        const FileKey key = keyOf(e);
        const auto it = slotOf.constFind(key);
        if (it != slotOf.cend())
            return *it;
        SumSlot s;
        s.key = key;
        Checksum128 sum;
        if (cache && cache->lookup(key, &sum)) {
            s.known = true;
            s.hash.ok = true;
            s.hash.sum = sum;
            s.hash.key = key;
        } else {
            toHash << path;
            toHashKeys << key;
        }
        sumSlots.push_back(s);
        slotOf.insert(key, int(sumSlots.size() - 1));
        return int(sumSlots.size() - 1);
    };
    std::vector<HashPair> pairs;
    QSet<QByteArray> srcNames;

    for (const StatEntry &s : srcEntries) {
        if (s.kind == StatEntry::Dir || s.kind == StatEntry::Special
            || (!options.withHidden && s.name.startsWith('.'))) {
            m.notCompared << s.name;
            continue;
        }
        // Entered before the checks below, so a name that ends as a conflict is not listed as only
        // at the destination as well.
        srcNames.insert(s.name);
        const StatEntry *d = atDest.value(s.name);
        if (s.statError) {
            m.conflicts << FileConflict{s.name, unreadable(false, s.statError)};
            continue;
        }
        if (!d) {
            m.newFiles << s.name;
            continue;
        }
        if (d->statError) {
            m.conflicts << FileConflict{s.name, unreadable(true, d->statError)};
            continue;
        }
        if (d->kind != s.kind) {
            m.conflicts << FileConflict{s.name, QCoreApplication::translate("FolderMatch", "Another kind of entry of this name is at the destination")};
            continue;
        }
        // Unequal sizes settle the matter without reading. The steps below rely on the sizes being
        // equal from here on.
        if (d->size != s.size) {
            m.conflicts << FileConflict{s.name, otherContent()};
            continue;
        }
        const QByteArray sPath = joinPath(src, s.name);
        const QByteArray dPath = joinPath(dst, s.name);
        if (s.kind == StatEntry::Link) {
            QByteArray sText, dText;
            if (!readLinkText(sPath, sText))
                m.conflicts << FileConflict{s.name, unreadable(false, errno)};
            else if (!readLinkText(dPath, dText))
                m.conflicts << FileConflict{s.name, unreadable(true, errno)};
            else if (sText != dText)
                m.conflicts << FileConflict{s.name, otherContent()};
            else
                m.sameFiles << s.name;
            continue;
        }
        // Two names of one inode hold the same bytes, and so do two empty files; neither needs
        // reading.
        if ((s.dev == d->dev && s.ino == d->ino) || s.size == 0) {
            m.sameFiles << s.name;
            continue;
        }
        // Both files are held in memory whole, so the limit also bounds the memory used. It is
        // exclusive: at 4096, a file of 4095 bytes is read here and one of 4096 goes to the
        // checksums. These pairs bypass the cache.
        if (s.size < options.byteCompareBelow) {
            QByteArray sData, dData;
            if (!readSmall(sPath, s.size, sData))
                m.conflicts << FileConflict{s.name, unreadable(false, errno)};
            else if (!readSmall(dPath, d->size, dData))
                m.conflicts << FileConflict{s.name, unreadable(true, errno)};
            else if (sData != dData)
                m.conflicts << FileConflict{s.name, otherContent()};
            else
                m.sameFiles << s.name;
            continue;
        }
        pairs.push_back({s.name, slotFor(sPath, s), slotFor(dPath, *d)});
    }

    if (!toHash.isEmpty()) {
        const HashRun run = hashFiles(toHash, options.hashing);
        m.stopped = run.stopped;
        // Slots not known from the cache were made in the order of toHash, so next counts only
        // those. With three slots of which the second was cached, results[0] belongs to slot 0 and
        // results[1] to slot 2.
        int next = 0;
        for (SumSlot &slot : sumSlots) {
            if (slot.known)
                continue;
            slot.hash = run.results[next];
            // The checksum belongs to the version listed only if the file
            // read is still that one.
            if (slot.hash.ok && slot.hash.key != toHashKeys[next]) {
                slot.hash.ok = false;
                slot.hash.error = EAGAIN;
            }
            // Sums finished before a stop are stored too, so a later comparison with the same
            // cache need not read those files again.
            if (slot.hash.ok && cache)
                cache->store(slot.hash.key, slot.hash.sum);
            ++next;
        }
    }
    // After a stop, files that were not finished carry a failure, so their pairs become conflicts
    // here.
    for (const HashPair &p : pairs) {
        const FileHash &s = sumSlots[size_t(p.src)].hash;
        const FileHash &d = sumSlots[size_t(p.dst)].hash;
        if (!s.ok)
            m.conflicts << FileConflict{p.name, unreadable(false, s.error)};
        else if (!d.ok)
            m.conflicts << FileConflict{p.name, unreadable(true, d.error)};
        else if (s.sum != d.sum)
            m.conflicts << FileConflict{p.name, otherContent()};
        else
            m.sameFiles << p.name;
    }

    // Folders and special entries at the destination are left out, so they do not turn Same into
    // Contained.
    for (const StatEntry &d : dstEntries) {
        if ((d.kind == StatEntry::File || d.kind == StatEntry::Link) && !srcNames.contains(d.name)
            && (options.withHidden || !d.name.startsWith('.')))
            m.onlyInDest << d.name;
    }

    // Sorted by bytes, so the result does not depend on the listing order; mergeMoves also hands
    // out numbered names in this order.
    std::sort(m.newFiles.begin(), m.newFiles.end(), byName);
    std::sort(m.sameFiles.begin(), m.sameFiles.end(), byName);
    std::sort(m.onlyInDest.begin(), m.onlyInDest.end(), byName);
    std::sort(m.notCompared.begin(), m.notCompared.end(), byName);
    std::sort(m.destNames.begin(), m.destNames.end(), byName);
    std::sort(m.conflicts.begin(), m.conflicts.end(),
              [](const FileConflict &a, const FileConflict &b) { return a.name < b.name; });

    // For a source of a and b, all matching where present: a destination with a and b gives Same,
    // with a, b and c Contained, with only a Overlap, with neither New. Entries in notCompared do
    // not affect the verdict, so a source with nothing to compare gives Same or Contained.
    if (m.stopped || !m.conflicts.isEmpty())
        m.verdict = FolderMatch::Conflict;
    else if (m.newFiles.isEmpty())
        m.verdict = m.onlyInDest.isEmpty() ? FolderMatch::Same : FolderMatch::Contained;
    else
        m.verdict = m.sameFiles.isEmpty() ? FolderMatch::New : FolderMatch::Overlap;
    return m;
}

// Files found the same get no move, nor do entries not compared. An empty list can therefore mean
// nothing to move or an unusable match; only the match itself tells which.
QList<MergeMove> mergeMoves(const QByteArray &src, const QByteArray &dst, const FolderMatch &match)
{
    QList<MergeMove> moves;
    if (match.stopped || !match.error.isEmpty())
        return moves;
    // Names that will be taken: what is there, and what the new files bring.
    QSet<QByteArray> taken(match.destNames.cbegin(), match.destNames.cend());
    // New files come first because they keep their names: a conflict numbered earlier could be
    // given a name that one of them needs.
    for (const QByteArray &name : match.newFiles) {
        taken.insert(name);
        moves << MergeMove{joinPath(src, name), joinPath(dst, name), false};
    }
    for (const FileConflict &c : match.conflicts) {
        const QByteArray name = firstFreeName(
            c.name, [&taken](const QByteArray &n) { return taken.contains(n); }, 1, nullptr, Numbering::BeforeSuffix);
        // Without this, two conflicts could be given the same free name.
        taken.insert(name);
        moves << MergeMove{joinPath(src, c.name), joinPath(dst, name), true};
    }
    return moves;
}
