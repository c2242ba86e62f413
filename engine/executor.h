// Carrying out a plan: each folder moved to a free variant of its To-path,
// and the clean-up of the folders the moves left empty.
#ifndef FOLVANE_ENGINE_EXECUTOR_H
#define FOLVANE_ENGINE_EXECUTOR_H

#include <QList>
#include <QPair>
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
    // (from, actual To-path) of every folder moved.
    QList<MoveJob> moved;
    QList<MoveFailure> failures;
    bool stopped = false;
};

// Moves every job's folder to the first free variant of its To-path
// (nothing is ever overwritten). onMoved is called after each move.
MoveRunResult executeMoves(const QList<MoveJob> &jobs, const RunControl &control = {},
                           const std::function<void(const MoveJob &)> &onMoved = {});

// Removes every folder below dpathBase (the base itself stays) that holds
// nothing at all, deepest first. A folder holding only hidden files is
// left alone and reported. Nothing is swept when dpathBase is empty or the
// root of the file system.
QList<MoveFailure> deleteEmptyFolders(const QString &dpathBase, const RunControl &control = {});

#endif
