// Reading the change journal back: its runs, their states and changes.
#ifndef ENGINE_JOURNALHISTORY_H
#define ENGINE_JOURNALHISTORY_H

#include "engine/changes/journal.h"

#include <QList>
#include <QString>

// Every run, oldest first.
QList<Journal::Run> journalHistory(const QString &dir = journalDir());
// The run an Undo takes back: the newest run not taken back yet that is
// not an undo, one that changed folders before one that only made a
// category file's group folders; empty id when there is none.
Journal::Run lastUndoableRun(const QString &dir = journalDir());
// Runs cut short: changes without marks, not running, not taken back.
QList<Journal::Run> interruptedRuns(const QString &dir = journalDir());
// A run's changes with their states; changes without a mark are looked up
// on the disk (resolved = true) and shown as Done or Pending.
QList<Journal::Change> runChanges(const QString &id, const QString &dir = journalDir(), bool resolved = true);
// Marks a run taken back by the undo run undoId.
bool markRunUndone(const QString &dir, const QString &id, const QString &undoId, bool partly);

// "move", "rename", "delete-empty", "undo", "make-folders" or "trash".
QString runKindName(Journal::RunKind kind);
// What the run did, in words: "moved 12 folders", "made 8 group folders",
// "renamed a folder", "deleted 3 empty folders", "took back a run".
QString runSummary(const Journal::Run &run);
// The state in words, for the history.
QString runStateName(Journal::RunState state);

#endif // ENGINE_JOURNALHISTORY_H
