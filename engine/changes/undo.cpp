#include "engine/changes/undo.h"

#include "engine/changes/executor.h"
#include "engine/changes/journalhistory.h"
#include "engine/changes/journalrecovery.h"
#include "engine/changes/merge.h"
#include "fsutil/folderlisting.h"
#include "fsutil/trash.h"

#include <QCoreApplication>

#include <cerrno>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool makeParents(const QByteArray &path)
{
    const QByteArray parent = parentPath(path);
    if (parent.isEmpty() || parent == "/")
        return true;
    struct stat st;
    if (::stat(parent.constData(), &st) == 0)
        return S_ISDIR(st.st_mode);
    return makeParents(parent) && (::mkdir(parent.constData(), 0755) == 0 || errno == EEXIST);
}

bool listAll(const QByteArray &dir, std::vector<QByteArray> &names)
{
    FolderListing listing(dir);
    while (const FolderEntry *e = listing.next())
        names.emplace_back(e->name, qsizetype(e->size));
    errno = listing.error();
    return listing.error() == 0;
}

// Is the file at part the start of (or equal to) the file at whole? A
// copy cut short leaves exactly that.
bool isStartOf(const QByteArray &part, const QByteArray &whole)
{
    const int a = ::open(part.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    const int b = ::open(whole.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    bool same = a >= 0 && b >= 0;
    struct stat sa, sb;
    same = same && ::fstat(a, &sa) == 0 && ::fstat(b, &sb) == 0 && sa.st_size <= sb.st_size;
    static char bufA[1 << 16], bufB[1 << 16];
    while (same) {
        const ssize_t n = ::read(a, bufA, sizeof bufA);
        if (n <= 0) {
            same = n == 0;
            break;
        }
        ssize_t got = 0;
        while (got < n) {
            const ssize_t m = ::read(b, bufB + got, size_t(n - got));
            if (m <= 0)
                break;
            got += m;
        }
        same = got == n && memcmp(bufA, bufB, size_t(n)) == 0;
    }
    if (a >= 0)
        ::close(a);
    if (b >= 0)
        ::close(b);
    return same;
}

QByteArray linkTarget(const QByteArray &path)
{
    char buf[4096];
    const ssize_t n = ::readlink(path.constData(), buf, sizeof buf);
    return n < 0 ? QByteArray() : QByteArray(buf, int(n));
}

// Puts what sits at d (a copy, whole or partial) back into s without
// losing anything: what s already holds the same of goes from d, what
// only d holds moves to s, and where the two differ d's version is kept
// beside it under a numbered name.
bool mergeBack(const QByteArray &d, const QByteArray &s, QStringList &notes, QString &error)
{
    struct stat sd, ss;
    if (::lstat(d.constData(), &sd) != 0)
        return true;
    if (::lstat(s.constData(), &ss) != 0) {
        if (!makeParents(s)) {
            error = systemErrorText(errno);
            return false;
        }
        const MoveResult r = moveDirEx(d, s);
        if (!r.ok() && error.isEmpty())
            error = r.reason;
        return r.ok();
    }
    if (S_ISDIR(sd.st_mode) && S_ISDIR(ss.st_mode)) {
        std::vector<QByteArray> names;
        if (!listAll(d, names)) {
            error = systemErrorText(errno);
            return false;
        }
        bool ok = true;
        for (const QByteArray &n : names)
            ok = mergeBack(joinPath(d, n), joinPath(s, n), notes, error) && ok;
        if (ok && ::rmdir(d.constData()) != 0) {
            error = systemErrorText(errno);
            return false;
        }
        return ok;
    }
    const bool same = (S_ISREG(sd.st_mode) && S_ISREG(ss.st_mode) && isStartOf(d, s))
                      || (S_ISLNK(sd.st_mode) && S_ISLNK(ss.st_mode) && linkTarget(d) == linkTarget(s));
    if (same) {
        if (::unlink(d.constData()) != 0) {
            error = systemErrorText(errno);
            return false;
        }
        return true;
    }
    const QByteArray beside = uniquePathBytes(s);
    const MoveResult r = moveDirEx(d, beside);
    if (!r.ok()) {
        if (error.isEmpty())
            error = r.reason;
        return false;
    }
    notes << QCoreApplication::translate("Undo", "%1 differed and was kept as %2").arg(QFile::decodeName(s), QFile::decodeName(beside));
    return true;
}

struct Step {
    Journal::Change orig;
    Journal::ChangeKind kind; // of the undo change
    QByteArray at;            // where the folder is now
    int change = -1;          // index in the undo run
    bool restore = false;     // a file put back from the Trash
};

// The run an undo takes back goes to result.runId: for an undo run, the
// run it was taking back. False (result.error says why) when there is none
// to take back now.
bool findRunToTakeBack(const QString &runId, const QString &dir, UndoResult &result)
{
    result.runId = runId;
    QList<Journal::Run> runs = journalHistory(dir);
    for (const Journal::Run &r : runs)
        if (r.id == runId && r.kind == Journal::UndoRun)
            result.runId = r.undoOf;
    bool known = false;
    for (const Journal::Run &r : runs) {
        if (r.id != result.runId)
            continue;
        known = true;
        if (r.state == Journal::Running) {
            result.error = QCoreApplication::translate("Undo", "The run is still going on.");
            return false;
        }
    }
    if (!known) {
        result.error = QCoreApplication::translate("Undo", "There is no run %1 in the journal.").arg(result.runId);
        return false;
    }
    return true;
}

// A change that cannot be taken back: its folder is not where the run left it.
UndoItem notThere(const Journal::Change &c, const QByteArray &at, const QString &reason)
{
    UndoItem item;
    item.kind = c.kind;
    item.from = at;
    item.to = c.from;
    item.reason = reason;
    return item;
}

// Writes down the step that takes back s.orig. False when the change needs
// none; result.items then says why, when it cannot be taken back.
bool planStep(Journal &j, Step &s, UndoResult &result)
{
    const Journal::Change &c = s.orig;
    switch (c.kind) {
    case Journal::Moved:
    case Journal::Renamed:
    case Journal::Merged:
    case Journal::FileMoved:
        if (c.copying && c.state != Journal::Done) {
            s.kind = Journal::Merged; // half way across file systems
            s.at = c.actual;
            struct stat st;
            if (::lstat(s.at.constData(), &st) != 0)
                return false; // the copy never began
        } else if (c.state == Journal::Done) {
            s.at = c.actual;
            struct stat st;
            const bool there = ::lstat(s.at.constData(), &st) == 0
                               && (c.copying || c.ino == 0
                                   || (quint64(st.st_dev) == c.dev && quint64(st.st_ino) == c.ino));
            if (!there) {
                result.items << notThere(c, s.at,
                                         QCoreApplication::translate("Undo", "It is no longer at %1")
                                             .arg(QFile::decodeName(s.at)));
                return false;
            }
        } else {
            return false; // never made
        }
        s.change = j.intend(s.kind, s.at, c.from, c.index);
        break;
    case Journal::Created:
        if (c.state != Journal::Done)
            return false;
        s.kind = Journal::DeletedEmpty;
        s.at = c.from;
        s.change = j.intend(s.kind, c.from, QByteArray(), c.index);
        break;
    case Journal::DeletedEmpty:
        if (c.state != Journal::Done)
            return false;
        s.kind = Journal::Created;
        s.at = c.from;
        s.change = j.intend(s.kind, c.from, QByteArray(), c.index);
        break;
    case Journal::Trashed: {
        // Put back from the Trash: a file move back, which a run cut
        // short finds again by the file's inode.
        if (c.state != Journal::Done)
            return false;
        s.at = c.actual;
        s.kind = Journal::FileMoved;
        s.restore = true;
        struct stat st;
        if (::lstat(s.at.constData(), &st) != 0 || quint64(st.st_dev) != c.dev || quint64(st.st_ino) != c.ino) {
            result.items << notThere(c, s.at,
                                     QCoreApplication::translate("Undo", "It is no longer in the Trash at %1")
                                         .arg(QFile::decodeName(s.at)));
            return false;
        }
        s.change = j.intend(s.kind, s.at, c.from, c.index);
        break;
    }
    }
    return true;
}

// Every step is written down first, newest change first, so folders leave
// the group folders before those are removed.
std::vector<Step> planSteps(Journal &j, const QString &dir, UndoResult &result)
{
    std::vector<Step> steps;
    const QList<Journal::Change> changes = runChanges(result.runId, dir);
    for (auto it = changes.crbegin(); it != changes.crend(); ++it) {
        const Journal::Change &c = *it;
        if (c.takenBack || c.state == Journal::Failed)
            continue;
        Step s{c, c.kind, QByteArray(), -1};
        if (planStep(j, s, result))
            steps.push_back(s);
    }
    return steps;
}

// A folder moved or renamed goes back to its old place.
void moveBack(Journal &j, const Step &s, UndoItem &item)
{
    if (!makeParents(s.orig.from)) {
        item.reason = systemErrorText(errno);
        j.failed(s.change, item.reason);
        return;
    }
    QByteArray numbered;
    const MoveResult r = moveChange(j, s.change, &numbered);
    item.to = numbered.isEmpty() ? s.orig.from : numbered;
    item.ok = r.ok();
    item.reason = r.reason;
    if (r.ok() && !numbered.isEmpty())
        item.note = QCoreApplication::translate("Undo", "went to a numbered name: its old place is taken");
}

// A file moved, or put in the Trash, goes back to its old place.
void moveFileBack(Journal &j, const Step &s, UndoItem &item)
{
    if (!makeParents(s.orig.from)) {
        item.reason = systemErrorText(errno);
        j.failed(s.change, item.reason);
        return;
    }
    QByteArray numbered;
    if (s.restore) {
        // Nothing is overwritten: a taken place gives a numbered name.
        const RestoreResult r = restoreFromTrash({s.orig.from, s.at, trashInfoPathOf(s.at)});
        item.ok = r.ok;
        item.reason = r.reason;
        if (r.ok) {
            j.done(s.change, r.restoredTo);
            if (r.restoredTo != s.orig.from)
                numbered = r.restoredTo;
        } else {
            j.failed(s.change, r.reason);
        }
    } else {
        const MoveResult r = moveFileChange(j, s.change, &numbered);
        item.ok = r.ok();
        item.reason = r.reason;
    }
    item.to = numbered.isEmpty() ? s.orig.from : numbered;
    if (item.ok && !numbered.isEmpty())
        item.note = QCoreApplication::translate("Undo", "went to a numbered name: its old place is taken");
}

// A copy caught half way across file systems is merged back.
void copyBack(Journal &j, const Step &s, UndoItem &item)
{
    QStringList notes;
    QString error;
    item.ok = mergeBack(s.at, s.orig.from, notes, error);
    item.note = notes.join(QLatin1String("; "));
    if (item.ok) {
        j.done(s.change, s.orig.from);
    } else {
        item.reason = error;
        j.failed(s.change, error);
    }
}

// A folder this run made goes, unless something is in it now.
void removeMadeFolder(Journal &j, const Step &s, UndoItem &item)
{
    item.to = s.at;
    item.ok = true;
    if (::rmdir(s.at.constData()) == 0 || errno == ENOENT) {
        j.done(s.change);
    } else {
        item.note = QCoreApplication::translate("Undo", "kept: not empty");
        j.failed(s.change, systemErrorText(errno));
    }
}

// An empty folder this run removed is made again, with its old mode.
void remakeRemovedFolder(Journal &j, const Step &s, UndoItem &item)
{
    item.to = s.at;
    struct stat st;
    if (::lstat(s.at.constData(), &st) == 0 && S_ISDIR(st.st_mode)) {
        item.ok = true;
        item.note = QCoreApplication::translate("Undo", "already there");
        j.done(s.change);
    } else if (makeParents(s.at) && ::mkdir(s.at.constData(), s.orig.mode ? s.orig.mode : 0755) == 0) {
        if (s.orig.mode)
            ::chmod(s.at.constData(), s.orig.mode);
        item.ok = true;
        j.done(s.change);
    } else {
        item.reason = systemErrorText(errno);
        j.failed(s.change, item.reason);
    }
}

// Takes back one step written down; the item says how it went.
UndoItem takeBack(Journal &j, const Step &s)
{
    UndoItem item;
    item.kind = s.orig.kind;
    item.from = s.at;
    item.to = s.orig.from;
    switch (s.kind) {
    case Journal::Moved:
    case Journal::Renamed:
        moveBack(j, s, item);
        break;
    case Journal::FileMoved:
        moveFileBack(j, s, item);
        break;
    case Journal::Trashed: // never a step of its own
        break;
    case Journal::Merged:
        copyBack(j, s, item);
        break;
    case Journal::DeletedEmpty: // a folder this run made
        removeMadeFolder(j, s, item);
        break;
    case Journal::Created: // an empty folder this run removed
        remakeRemovedFolder(j, s, item);
        break;
    }
    return item;
}

// The run is marked taken back (partly, when some folder could not go
// back); undo runs of it that were cut short are finished by this one.
void markTakenBack(const QString &dir, UndoResult &result)
{
    result.partly = result.failures() > 0;
    markRunUndone(dir, result.runId, result.undoRunId, result.partly);
    for (const Journal::Run &r : journalHistory(dir))
        if (r.kind == Journal::UndoRun && r.undoOf == result.runId && r.state == Journal::Interrupted)
            settleRun(r.id, dir);
}

} // namespace

int UndoResult::failures() const
{
    int n = 0;
    for (const UndoItem &i : items)
        n += i.ok ? 0 : 1;
    return n;
}

int undoCount(const QString &runId, const QString &dir)
{
    QString id = runId;
    for (const Journal::Run &r : journalHistory(dir))
        if (r.id == runId && r.kind == Journal::UndoRun)
            id = r.undoOf;
    int n = 0;
    for (const Journal::Change &c : runChanges(id, dir))
        if (!c.takenBack
            && (c.kind == Journal::Moved || c.kind == Journal::Renamed || c.kind == Journal::FileMoved
                || c.kind == Journal::Trashed)
            && (c.state == Journal::Done || c.state == Journal::Incomplete || c.copying))
            ++n;
    return n;
}

UndoResult undoLast(const QString &dir)
{
    const Journal::Run run = lastUndoableRun(dir);
    if (run.id.isEmpty()) {
        UndoResult r;
        r.error = QCoreApplication::translate("Undo", "There is nothing to undo.");
        return r;
    }
    return undoRun(run.id, dir);
}

UndoResult undoRun(const QString &runId, const QString &dir, const RunControl &control)
{
    UndoResult result;
    if (!findRunToTakeBack(runId, dir, result))
        return result;

    Journal j(dir);
    if (!j.begin(Journal::UndoRun, result.runId)) {
        result.error = j.errorString();
        return result;
    }
    result.started = true;
    result.undoRunId = j.runId();

    const std::vector<Step> steps = planSteps(j, dir, result);
    if (!j.sync()) {
        result.started = false;
        result.error = j.errorString();
        return result;
    }

    const int nSteps = int(steps.size());
    int k = 0;
    for (const Step &s : steps) {
        if (control.progress)
            control.progress(k++, nSteps);
        // Stopped between two folders: what went back stays back, and the
        // rest is for a later undo of the same run.
        if (control.stop && control.stop()) {
            result.stopped = true;
            break;
        }
        result.items << takeBack(j, s);
    }
    if (control.progress && !result.stopped)
        control.progress(nSteps, nSteps);
    j.finish(result.stopped);
    if (result.stopped)
        return result; // the run stays to be undone: its changes taken back are skipped then
    markTakenBack(dir, result);
    return result;
}
