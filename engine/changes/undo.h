// Taking back one run of the change journal. Nothing is ever overwritten:
// a folder whose old place is taken goes to the first free numbered name
// there, and a folder that cannot go back stays where it is, with the
// reason. The undo is journalled itself (a run of kind undo), so an undo
// that is killed is found and finished later.
#ifndef ENGINE_UNDO_H
#define ENGINE_UNDO_H

#include "engine/changes/executor.h"
#include "engine/changes/journal.h"

struct UndoItem
{
    Journal::ChangeKind kind = Journal::Moved; // the change taken back
    QByteArray from;  // where the folder was before the undo
    QByteArray to;    // where it went back to (Moved / Renamed), or the folder
    bool ok = false;
    QString reason;   // why it could not go back
    QString note;     // e.g. "went to a numbered name", "kept: not empty"
    QString fromText() const { return QFile::decodeName(from); }
    QString toText() const { return QFile::decodeName(to); }
};

struct UndoResult
{
    bool started = false; // false: the journal could not be written (error), nothing changed
    QString error;
    QString runId;        // the run taken back
    QString undoRunId;    // the undo's own run
    bool partly = false;  // some folder could not go back
    bool stopped = false; // stopped between two steps: the rest is for a later undo
    QList<UndoItem> items;
    int failures() const;
};

// How many folders the undo of a run would take back (for the question
// before it).
int undoCount(const QString &runId, const QString &dir = journalDir());

// Takes back the run. An interrupted run loses the part that was done (the
// disk is checked for changes without a mark); a folder caught half way
// across file systems is merged back without losing either copy. For a run
// of kind undo, the run it was taking back is taken back further (an undo
// that was cut short is finished). Changes that an earlier undo took back
// are skipped.
// control.progress(k, n) comes before each of the n steps. control.stop
// (when set) ends the undo between two steps: the run is then not marked
// undone, and a later undo of it takes back the rest.
UndoResult undoRun(const QString &runId, const QString &dir = journalDir(), const RunControl &control = {});

// Takes back lastUndoableRun(); started = false with an error when
// there is nothing to undo.
UndoResult undoLast(const QString &dir = journalDir());

#endif // ENGINE_UNDO_H
