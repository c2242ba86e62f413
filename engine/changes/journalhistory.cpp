/*
 * Answers what past runs did and which can be taken back, reading the journal files anew on each
 * call and keeping no state between calls. journalHistory reads every run, works out its state
 * and, where the end line is missing, recounts it from the disk; lastUndoableRun and
 * interruptedRuns pick from its list. runChanges reads a single run and then looks through later
 * files for undo runs that point to it. markRunUndone is the one function here that writes, and
 * the line it adds is what stateOf tests first.
 */
#include "engine/changes/journalhistory.h"

#include "engine/changes/journalformat.h"
#include "engine/changes/journalrecovery.h"
#include "engine/changes/runreport.h"

#include <QCoreApplication>
#include <QFile>
#include <QHash>
#include <QSet>

#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

// Asks for a shared lock without waiting; it is refused with EWOULDBLOCK while another descriptor
// holds an exclusive one. Shared requests don't block each other, so several readers can ask at
// once. A file that can't be opened counts as not locked.
bool isLocked(const QString &file)
{
    const int fd = ::open(QFile::encodeName(file).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool locked = ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    // Closing the descriptor has also given up the lock, if it was granted.
    return locked;
}

// The order of the tests matters. An undone line is added to a file that may already have its end
// line, so testing the end first would show a run taken back as Finished. Without either line, the
// lock tells a live run from one cut short.
Journal::RunState stateOf(const QString &dir, const journalformat::RunFile &p)
{
    if (!p.run.undoneBy.isEmpty())
        return p.partly ? Journal::PartlyUndone : Journal::Undone;
    if (p.ended)
        return p.run.stopped ? Journal::Stopped : Journal::Finished;
    return isLocked(journalformat::runFile(dir, p.run.id)) ? Journal::Running : Journal::Interrupted;
}

} // namespace

QList<Journal::Run> journalHistory(const QString &dir)
{
    QList<Journal::Run> runs;
    for (const QString &id : journalformat::runIds(dir)) {
        journalformat::RunFile p = journalformat::readRun(dir, id);
        if (!p.valid)
            continue;
        p.run.state = stateOf(dir, p);
        // A run cut short (or under way) has written few marks: the disk
        // tells which of its changes were made, so that it is counted by
        // what it did, not by what it meant to do.
        if (!p.ended) {
            // Zeroes what readRun counted, so changes with a done mark aren't counted twice. With
            // five intents, two done marks and a third change found on the disk, the run counts
            // three.
            journalformat::Tally tally(p.run);
            for (Journal::Change &c : p.changes) {
                resolveOnDisk(c);
                tally.add(c.kind, c.state, c.from);
            }
        }
        runs << p.run;
    }
    return runs;
}

Journal::Run lastUndoableRun(const QString &dir)
{
    // Folders made for a category file as it was loaded are rarely what a
    // user means to take back: a run that changed folders comes first.
    const QList<Journal::Run> runs = journalHistory(dir);
    // Leaves out running runs and those already taken back, even partly.
    const auto undoable = [](const Journal::Run &r) {
        return r.kind != Journal::UndoRun
               && (r.state == Journal::Finished || r.state == Journal::Interrupted || r.state == Journal::Stopped);
    };
    // The history is oldest first, so walking it backwards finds the newest match.
    for (auto it = runs.crbegin(); it != runs.crend(); ++it)
        if (undoable(*it) && it->kind != Journal::MakeFoldersRun)
            return *it;
    // Reached only when no other kind of run qualifies, so what it finds is a make-folders run.
    for (auto it = runs.crbegin(); it != runs.crend(); ++it)
        if (undoable(*it))
            return *it;
    return Journal::Run{};
}

QList<Journal::Run> interruptedRuns(const QString &dir)
{
    QList<Journal::Run> out;
    const QList<Journal::Run> runs = journalHistory(dir);
    // An undo run that was cut short is left out when the run it was taking back is already marked
    // undone; otherwise it is listed like the rest.
    QSet<QString> undone;
    for (const Journal::Run &r : runs)
        if (r.state == Journal::Undone || r.state == Journal::PartlyUndone)
            undone.insert(r.id);
    for (const Journal::Run &r : runs)
        if (r.state == Journal::Interrupted && !(r.kind == Journal::UndoRun && undone.contains(r.undoOf)))
            out << r;
    return out;
}

QList<Journal::Change> runChanges(const QString &id, const QString &dir, bool resolved)
{
    journalformat::RunFile p = journalformat::readRun(dir, id);
    if (resolved)
        for (Journal::Change &c : p.changes)
            resolveOnDisk(c);
    // What undo runs of this run took back.
    QHash<int, int> pos;
    // Undo runs name a change by its index, which need not be its position in the list.
    for (int i = 0; i < p.changes.size(); ++i)
        pos.insert(p.changes[i].index, i);
    for (const QString &other : journalformat::runIds(dir)) {
        // An undo starts after the run it takes back and ids sort by start time, so earlier files
        // need not be read.
        if (other <= id)
            continue;
        journalformat::RunFile u = journalformat::readRun(dir, other);
        if (u.run.kind != Journal::UndoRun || u.run.undoOf != id)
            continue;
        for (Journal::Change &c : u.changes) {
            // Done even when resolved is false: an undo cut short may have made changes it never
            // marked, and those count as taken back too.
            resolveOnDisk(c);
            // An undo change with "of" 3 that is Done marks the change with index 3; one that
            // failed or is still pending leaves it unmarked.
            if (c.of >= 0 && pos.contains(c.of) && c.state == Journal::Done)
                p.changes[pos.value(c.of)].takenBack = true;
        }
    }
    return p.changes;
}

QString runKindName(Journal::RunKind kind)
{
    // Indexed by RunKind, so a new kind needs its word here at the same position.
    static const char *const names[] = {"move", "rename", "delete-empty", "undo", "make-folders", "trash"};
    return QLatin1String(names[kind]);
}

QString runSummary(const Journal::Run &run)
{
    QStringList parts;
    switch (run.kind) {
    case Journal::MoveRun:
        // In the words and numbers of the run's own report.
        parts << runDoneParts(RunReport::of(run));
        break;
    case Journal::RenameRun:
        parts << QCoreApplication::translate("Journal", "renamed %n folders", "", run.renamed);
        break;
    case Journal::DeleteEmptyRun:
        parts << QCoreApplication::translate("Journal", "deleted %n empty folders", "", run.deletedEmpty);
        break;
    case Journal::MakeFoldersRun:
        parts << QCoreApplication::translate("Journal", "made %n group folders", "", run.made);
        break;
    case Journal::UndoRun:
        parts << QCoreApplication::translate("Journal", "took back a run");
        break;
    case Journal::TrashRun:
        // With nothing trashed, the zero is spelled out here instead of being left to
        // runDoneParts.
        parts << (run.trashed > 0 ? runDoneParts(RunReport::of(run))
                                  : QStringList{QCoreApplication::translate("Run", "sent %n files to the Trash", nullptr, 0)});
        break;
    }
    return parts.join(QLatin1String(", "));
}

QString runStateName(Journal::RunState state)
{
    switch (state) {
    case Journal::Running: return QCoreApplication::translate("Journal", "running");
    case Journal::Finished: return QCoreApplication::translate("Journal", "done");
    case Journal::Interrupted: return QCoreApplication::translate("Journal", "interrupted");
    case Journal::Undone: return QCoreApplication::translate("Journal", "undone");
    case Journal::PartlyUndone: return QCoreApplication::translate("Journal", "partly undone");
    case Journal::Stopped: return QCoreApplication::translate("Journal", "stopped");
    }
    // Reached only by a value outside the cases. With no default, compilers can warn when a new
    // state is not handled.
    return QString();
}

// Adds to the run's existing file and leaves its earlier lines alone. False means the mark may not
// have reached the disk.
bool markRunUndone(const QString &dir, const QString &id, const QString &undoId, bool partly)
{
    return journalformat::appendLines(journalformat::runFile(dir, id), journalformat::undoneLine(undoId, partly));
}
