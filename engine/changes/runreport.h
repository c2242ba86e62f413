// What a run did, in numbers and in words: the one report every view
// prints. The counts of what was done come from the run's journal record
// (journalformat::Tally), so the history, the undo's question and the
// report of the run itself say the same; the texts that print it are here
// once, for the window and the command line alike.
#ifndef FOLVANE_ENGINE_RUNREPORT_H
#define FOLVANE_ENGINE_RUNREPORT_H

#include "engine/changes/executor.h"
#include "engine/changes/journal.h"
#include "engine/changes/undo.h"

#include <QList>
#include <QString>
#include <QStringList>

struct RunReport {
    QString runId;
    // The journal could not be written: nothing (more) was changed.
    QString error;
    // Ended early at the user's request.
    bool stopped = false;

    // ---- done, as the journal records it ----
    int moved = 0;        // folders moved whole
    int merged = 0;       // folders merged into the folder at their destination
    int filesAdded = 0;   // the files those merges added
    int trashed = 0;      // duplicates sent to the Trash
    int deletedEmpty = 0; // empty folders deleted

    // ---- not done ----
    int alreadyThere = 0; // every picture at the destination: not moved
    int stayed = 0;       // other folders of the plan still where they were
    // Folders (or files of a merge or of the Trash step) that failed, with
    // the reason.
    QList<MoveFailure> failures;
    // Files left in place: they changed since the plan, or differ from the
    // destination's now.
    QList<MoveFailure> kept;
    // Folders the clean-up could not delete, with the reason.
    QList<MoveFailure> notDeleted;

    bool trashStep = false; // the Trash step was part of the run
    bool cleanedUp = false; // the clean-up ran

    int failed() const { return int(failures.size()); }
    // Takes the counts of what was done from a run's record.
    void take(const Journal::Run &run);
    static RunReport of(const Journal::Run &run);
};

// What a move run would do, for the question before it.
struct MovePreview {
    int moving = 0;       // folders that move whole
    int merging = 0;      // folders that merge into the folder at their destination
    int alreadyThere = 0; // folders left: every picture is there
    int stay = 0;         // folders of the plan that stay (unticked, not planned)
    // Files the Trash step would send: the duplicates in the merging
    // folders and in those already there (each is compared again first).
    int trashFiles = 0;
    bool trash = false;   // the Trash step is chosen
};

// "Move 3 folders, merge 1 folder into the folder at its destination, send
// 10 duplicate files to the Trash" (no end mark: the view adds its own).
QString moveQuestion(const MovePreview &p);
// What was done, in parts: "moved 3 folders", "merged 1 folder (2 files)",
// ... (the history's words for a move or Trash run).
QStringList runDoneParts(const RunReport &r);
// The report on one line, beside the window's status text.
QString runStatusText(const RunReport &r);
// The report's last line on the command line.
QString runSummaryText(const RunReport &r);

// The undo's question: "Take back the run of <when> (<what it did>)?"
QString undoQuestion(const QString &when, const Journal::Run &run);
// What an undo took back, counted by what each change was: "3 folders
// went back, 2 files went back, 10 files came back from the Trash, ...".
QString undoResultText(const UndoResult &r);

#endif
