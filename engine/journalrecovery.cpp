/*
 * Settles a run whose journal has no end mark by checking the disk for what became of its pending
 * changes. settleRun reads the run and hands its pending changes to resolveOnDisk, which sets a
 * change to Done only when the disk bears it out, mostly by finding the recorded device and inode
 * at a new path. Whatever is confirmed is appended to the run file, followed by the end mark.
 */
#include "engine/journalrecovery.h"

#include "engine/journalformat.h"
#include "fsutil/trash.h"

#include <cerrno>

#include <sys/stat.h>

namespace {

// Uses lstat, so a symlink is compared as itself and not as its target; a failed lstat counts as
// no match.
bool sameEntry(const QByteArray &path, const Journal::Change &c)
{
    struct stat st;
    return ::lstat(path.constData(), &st) == 0 && quint64(st.st_dev) == c.dev && quint64(st.st_ino) == c.ino;
}

} // namespace

void resolveOnDisk(Journal::Change &c)
{
    if (c.state != Journal::Pending)
        return;
    struct stat st;
    switch (c.kind) {
    case Journal::Moved:
    case Journal::Renamed: {
        // Without an inode there is nothing to compare, and an entry still at its source has not
        // moved.
        if (c.ino == 0 || c.copying || sameEntry(c.from, c))
            return;
        int misses = 0;
        // Three misses in a row end the search, so gaps in the numbering are tolerated: if c.to
        // and n = 1 are absent but n = 2 is another file, the count restarts and n = 3, 4 and 5
        // are still tried.
        for (int n = 0; misses < 3; ++n) {
            const QByteArray candidate = n == 0 ? c.to : numberedNameBytes(c.to, n);
            if (::lstat(candidate.constData(), &st) != 0) {
                ++misses;
                continue;
            }
            misses = 0;
            if (quint64(st.st_dev) == c.dev && quint64(st.st_ino) == c.ino) {
                c.state = Journal::Done;
                c.actual = candidate;
                return;
            }
        }
        return;
    }
    case Journal::Created:
        if (::lstat(c.from.constData(), &st) == 0 && S_ISDIR(st.st_mode))
            c.state = Journal::Done;
        return;
    case Journal::DeletedEmpty:
        // Only ENOENT counts as gone; another error, such as a denied search permission, leaves
        // the change Pending.
        if (::lstat(c.from.constData(), &st) != 0 && errno == ENOENT)
            c.state = Journal::Done;
        return;
    case Journal::Merged:
        return; // merging again is harmless: it goes on where it stopped
    case Journal::FileMoved: {
        // A file keeps its inode when renamed; it went to the wanted name or
        // a numbered file name beside it.
        if (c.ino == 0 || c.copying || sameEntry(c.from, c))
            return;
        const qsizetype slash = c.to.lastIndexOf('/');
        // The slash stays with dir: "/a/b.txt" splits into "/a/" and "b.txt".
        const QByteArray dir = c.to.left(slash + 1);
        const QByteArray name = c.to.mid(slash + 1);
        int misses = 0;
        for (int n = 0; misses < 3; ++n) {
            const QByteArray candidate = n == 0 ? c.to : dir + numberedFileName(name, n);
            if (::lstat(candidate.constData(), &st) != 0) {
                ++misses;
                continue;
            }
            misses = 0;
            if (quint64(st.st_dev) == c.dev && quint64(st.st_ino) == c.ino) {
                c.state = Journal::Done;
                c.actual = candidate;
                return;
            }
        }
        return;
    }
    case Journal::Trashed:
        // The trash keeps the file's inode, and its info file names the
        // place it came from.
        if (c.ino == 0 || sameEntry(c.from, c))
            return;
        // Several trashed files may share one original path, so the inode picks the right one.
        for (const TrashedFile &t : findTrashed(c.from)) {
            if (sameEntry(t.filePath, c)) {
                c.state = Journal::Done;
                c.actual = t.filePath;
                return;
            }
        }
        return;
    }
}

bool settleRun(const QString &id, const QString &dir)
{
    const journalformat::RunFile p = journalformat::readRun(dir, id);
    if (!p.valid || p.ended)
        return p.valid;
    QByteArray lines;
    // Works on a copy; results reach the journal only through lines.
    for (Journal::Change c : p.changes) {
        if (c.state != Journal::Pending)
            continue;
        resolveOnDisk(c);
        if (c.state == Journal::Done)
            journalformat::appendDone(lines, c.index, c.actual);
    }
    // Written even if some changes stay Pending.
    journalformat::appendEnd(lines);
    return journalformat::appendLines(journalformat::runFile(dir, id), lines);
}

