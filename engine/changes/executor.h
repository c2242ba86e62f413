// Carrying out a plan: each folder moved to a free variant of its To-path,
// and the clean-up of the folders the moves left empty. Every change on
// disk is written to the change journal before it is made, so that it can
// be taken back (see engine/undo.h).
#ifndef FOLVANE_ENGINE_EXECUTOR_H
#define FOLVANE_ENGINE_EXECUTOR_H

#include "engine/changes/journal.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

struct MoveJob {
    QString dpathFrom;
    QString dpathTo;
};

struct MoveFailure {
    QString dpath;
    QString reason;
};

struct RunControl {
    // Asked before each step; true ends the run, what was not reached
    // stays as it is.
    std::function<bool()> stop;
    // Called before step k of n.
    std::function<void(int k, int n)> progress;
};

struct MoveRunResult {
    // The journal could not be written: nothing was changed.
    QString error;
    // (from, actual To-path) of every folder moved.
    QList<MoveJob> moved;
    // Folders that did not move, or moved only in part, with the reason.
    QList<MoveFailure> failures;
    bool stopped = false;
};

// Moves every job's folder to the first free variant of its To-path
// (nothing is ever overwritten). A missing folder on the way to a
// destination is made when it lies at or below dpathMayCreate (the MoveTo
// base, which is made too), never elsewhere. The changes go to journal,
// whose run must be open. onMoved is called after each move.
MoveRunResult executeMoves(Journal &journal, const QList<MoveJob> &jobs, const QString &dpathMayCreate,
                           const RunControl &control = {},
                           const std::function<void(const MoveJob &)> &onMoved = {});
// The same with several folders below which missing folders may be made
// (the window's plan may point below the category file's base and below
// the MoveTo folder shown, when the two differ).
MoveRunResult executeMoves(Journal &journal, const QList<MoveJob> &jobs, const QStringList &dpathsMayCreate,
                           const RunControl &control = {},
                           const std::function<void(const MoveJob &)> &onMoved = {});

// Removes every folder below dpathBase (the base itself stays) that holds
// nothing at all, deepest first; each removal is journalled first. A
// folder holding only hidden files is left alone and reported. Nothing is
// swept when dpathBase is empty or the root of the file system.
// With expected (the folders it will remove, as PlanSession::emptyFoldersBelow found
// them) the progress counts folders removed of expected; else the base's
// sub-folders gone through.
QList<MoveFailure> deleteEmptyFolders(Journal &journal, const QString &dpathBase, const RunControl &control = {},
                                      int expected = -1);

// Makes an intended Moved / Renamed change of the journal's open run
// (after its sync()): moves the folder to the first free name of the
// wanted destination at this moment, and marks the result. numbered (if
// given) gets the numbered name used because the wanted one was taken,
// and is made empty when the wanted one was used. A file (fileName) is
// numbered before its suffix: "a(1).jpg".
MoveResult moveChange(Journal &journal, int change, QByteArray *numbered = nullptr, bool fileName = false);

// Renames (or moves) one folder to the first free variant of dpathTo, as a
// journalled run of its own (runId gets its id). dpathTo gets the path
// used; false with the reason when nothing changed.
bool renameFolder(const QString &dpathFrom, QString &dpathTo, QString *reason,
                  const QString &dirJournal = journalDir(), QString *runId = nullptr);

// Makes the folders that do not exist yet (parents first, each journalled)
// as a run of its own; failed lists those that could not be made, and
// reasons (when given) why, one per failed folder.
bool makeFolders(const QStringList &dpaths, QStringList *failed, QString *error,
                 const QString &dirJournal = journalDir(), QStringList *reasons = nullptr);

#endif
