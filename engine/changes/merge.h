// Merging a folder into one that holds some of its pictures already, and
// sending the duplicates a merge leaves behind to the desktop's Trash.
//
// A merge moves only the files the destination does not hold: it compares
// the two folders again just before (the plan may be old), and a file that
// now differs from the one of its name at the destination stays where it
// is and is reported, unless the plan knew it differed and the user chose
// to merge all the same: then it goes under a numbered file name
// ("IMG_0001(1).JPG"). Files the destination holds with the same bytes
// stay in the source, which is never removed by a merge. Nothing is ever
// overwritten, and every file move is journalled (Journal::FileMoved), so
// an undo moves the files back and a run cut short is recovered.
//
// The trash step is a run of its own (Journal::TrashRun), or a step of a
// move run (in its journal, so one undo takes back both): each file of a
// source folder whose name the destination holds is compared byte by byte
// with it right before it goes; only an identical one goes to the Trash
// (Journal::Trashed, undone by putting it back). A source folder it leaves
// empty is removed in the same run.
#ifndef FOLVANE_ENGINE_MERGE_H
#define FOLVANE_ENGINE_MERGE_H

#include "engine/changes/executor.h"
#include "engine/compare/foldermatch.h"
#include "engine/changes/journal.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

struct MergeJob {
    QString dpathFrom;
    QString dpathInto;
    // Names the plan found taken at the destination by other bytes, which
    // the user chose to merge all the same: these go to numbered names.
    QList<QByteArray> numbered;
};

// A folder merged (or, when its destination was not there at the move,
// moved whole to it).
struct MergedFolder {
    QString dpathFrom;
    QString dpathInto;
    int moved = 0;      // files moved under their own names
    int numbered = 0;   // files moved under numbered names
    int there = 0;      // files left in the source: the destination holds them
    bool whole = false; // the destination was missing: the folder moved as it is
};

struct MergeRunResult {
    QList<MergedFolder> merged;
    // Whole folders moved (see MergedFolder::whole), as MoveRunResult::moved.
    QList<MoveJob> movedWhole;
    // Folders not merged, or merged in part (a file that could not move), with the reason.
    QList<MoveFailure> failures;
    // Files left in a source although the plan would have moved them: they
    // changed since the plan (path of the file, and why).
    QList<MoveFailure> kept;
    QString error; // the journal could not be written
    bool stopped = false;
};

// Merges each job's folder into its destination, journalled in journal's
// open run. A destination that is not there moves the folder whole (the
// missing folders above it are made below mayCreate, as executeMoves does).
// cache holds checksums taken at the plan (may be null). onMerged is
// called after each folder merged without a failure.
MergeRunResult executeMerges(Journal &journal, const QList<MergeJob> &jobs, const QStringList &mayCreate,
                             ChecksumCache *cache, const RunControl &control = {},
                             const std::function<void(const MergeJob &)> &onMerged = {});

// Makes an intended FileMoved change of the journal's open run: moves the
// file to its wanted path or, when that is taken at this moment, to the
// first free numbered file name beside it, and marks the result. numbered
// (if given) gets the numbered path used, or is made empty.
MoveResult moveFileChange(Journal &journal, int change, QByteArray *numbered = nullptr);

// A source folder whose files may be at its destination already.
struct DuplicateFolder {
    QString dpathFrom;
    QString dpathInto;
    bool operator==(const DuplicateFolder &o) const { return dpathFrom == o.dpathFrom && dpathInto == o.dpathInto; }
};

struct TrashRunResult {
    QString error; // the journal could not be written: nothing changed
    QString runId;
    int trashed = 0;
    // Files that stayed: they differ from the destination's now (path, why).
    QList<MoveFailure> kept;
    // Files or folders that could not go, with the reason.
    QList<MoveFailure> failures;
    QStringList removedFolders; // source folders left empty and removed
    bool stopped = false;
};

// Sends the files of each source folder that its destination holds with the
// same bytes to the Trash, as a journalled run of its own (see above).
// cache may hold checksums of the files (it only picks the candidates: each
// is compared byte by byte before it goes).
TrashRunResult trashDuplicates(const QList<DuplicateFolder> &folders, ChecksumCache *cache = nullptr,
                               const RunControl &control = {}, const QString &dirJournal = journalDir());
// The same in journal's open run (the Trash step of a move run).
TrashRunResult trashDuplicates(Journal &journal, const QList<DuplicateFolder> &folders, ChecksumCache *cache,
                               const RunControl &control = {});

// The info file of a file trashed to filePath (<trash>/files/<name>).
QByteArray trashInfoPathOf(const QByteArray &filePath);

#endif
