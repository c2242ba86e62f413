#include "engine/changes/journalrecovery.h"

#include "engine/changes/journalformat.h"
#include "fsutil/trash.h"

#include <cerrno>

#include <sys/stat.h>

namespace {

bool sameEntry(const QByteArray &path, const Journal::Change &c)
{
    struct stat st;
    return ::lstat(path.constData(), &st) == 0 && quint64(st.st_dev) == c.dev && quint64(st.st_ino) == c.ino;
}

// Where a change that was made went: the names its move tried are the
// free-name rule's, so they are walked in its order. Names that others took
// meanwhile may lie between them, and a gap or two as well (a numbered name
// freed again since); three missing names in a row end the walk.
void findMoved(Journal::Change &c, Numbering how)
{
    int misses = 0;
    firstFreeName(
        c.to,
        [&](const QByteArray &candidate) {
            struct stat st;
            if (::lstat(candidate.constData(), &st) != 0)
                return ++misses < 3;
            misses = 0;
            if (quint64(st.st_dev) != c.dev || quint64(st.st_ino) != c.ino)
                return true;
            c.state = Journal::Done;
            c.actual = candidate;
            return false;
        },
        0, nullptr, how);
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
        if (c.ino == 0 || c.copying || sameEntry(c.from, c))
            return;
        findMoved(c, Numbering::AfterName);
        return;
    }
    case Journal::Created:
        if (::lstat(c.from.constData(), &st) == 0 && S_ISDIR(st.st_mode))
            c.state = Journal::Done;
        return;
    case Journal::DeletedEmpty:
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
        findMoved(c, Numbering::BeforeSuffix);
        return;
    }
    case Journal::Trashed:
        // The trash keeps the file's inode, and its info file names the
        // place it came from.
        if (c.ino == 0 || sameEntry(c.from, c))
            return;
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
    for (Journal::Change c : p.changes) {
        if (c.state != Journal::Pending)
            continue;
        resolveOnDisk(c);
        if (c.state == Journal::Done)
            journalformat::appendDone(lines, c.index, c.actual);
    }
    journalformat::appendEnd(lines);
    return journalformat::appendLines(journalformat::runFile(dir, id), lines);
}

