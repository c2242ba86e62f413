// Carrying out the move plan, and deleting the folders the moves left empty.
#include "categorizer/FrmDirCategoryBase.h"
#include "engine/pathtext.h"
#include "ui_FrmDirCategoryBase.h"

#include "engine/backgroundrun.h"
#include "engine/executor.h"
#include "fsutil/fsutil.h"

#include <QElapsedTimer>

#include <memory>

#include <QDir>
#include <QMessageBox>
#include <QTreeWidget>
#include <QTreeWidgetItem>

#include <algorithm>

namespace {

// Failure boxes name at most three entries; a fourth failure turns into
// the line "... and more" and later ones are not collected.
void appendFailureLine(QStringList &lines, const QString &line, const QString &andMore)
{
    if (lines.size() >= 4)
        return;
    lines << line;
    if (lines.size() == 4) {
        lines.removeLast();
        lines << andMore;
    }
}

} // namespace

void FrmDirCategoryBase::slotExeMove(bool bConfirm)
{
    // A plan made from other inputs than those shown would move folders
    // where the window no longer says: never moved, planned again if the
    // user wants.
    const QString outOfDate = session.outOfDate();
    if (!outOfDate.isEmpty()) {
        QMessageBox box(QMessageBox::Information, tr("Move Dir"), outOfDate, QMessageBox::Yes | QMessageBox::No,
                        this);
        box.setInformativeText(tr("Nothing was moved. Plan again now?"));
        box.setDefaultButton(QMessageBox::Yes);
        box.setEscapeButton(QMessageBox::No);
        if (box.exec() == QMessageBox::Yes)
            categorize();
        return;
    }
    const PlanSummary before = session.summary();

    if (bConfirm) {
        // What is about to happen, in numbers, below the question.
        QStringList what{tr("%n folders move", "", before.ticked)};
        if (session.plannedByCategory())
            what.last() += QLatin1Char(' ') + tr("into %n groups", "", before.groupsMovedInto);
        if (before.numbered > 0)
            what << tr("%n get a numbered name, as their name is taken", "", before.numbered);
        what << tr("%n stay where they are (unticked or not planned)", "", before.shown - before.ticked);
        QMessageBox box(QMessageBox::Warning, tr("Move Dir"), tr("Move Dir, OK ?"),
                        QMessageBox::Ok | QMessageBox::Cancel, this);
        box.setDefaultButton(QMessageBox::Ok);
        box.setEscapeButton(QMessageBox::Cancel);
        box.setInformativeText(what.join(QLatin1String("; ")) + QLatin1Char('.'));
        if (box.exec() != QMessageBox::Ok)
            return;
    }

    // Every move is written to the change journal before it is made; a
    // journal that cannot be written stops the run before the first one.
    QString error;
    std::unique_ptr<MoveRun> run = session.startMove(&error);
    if (!run) {
        QMessageBox::information(this, tr("Failed Move Dir"), tr("Nothing was moved: %1").arg(error));
        return;
    }

    bProgressStop = false;
    progressBegin();
    emit sig_StatusProgressStart(tr("Move Dir..."));
    // Every folder of the plan counts, ticked or not.
    emit sig_StatusProgressRange(0, run->planned);
    runInBackground([&](BackgroundRun &w) {
        // A Cancel pressed as the run starts is taken before the first move.
        w.postAndWait([] {});
        RunControl control;
        control.stop = [&w] { return w.stop.load(); };
        QElapsedTimer sinceProgress;
        sinceProgress.start();
        control.progress = [&](int k, int n) {
            if (k < n && (k == 0 || sinceProgress.elapsed() >= 30)) {
                sinceProgress.restart();
                w.post([this, at = run->planIndex.at(k)] { emit sig_StatusProgressSetVal(at); });
            }
        };
        PlanSession::carryOut(*run, control, [&](const MoveJob &done) {
            // The folder leaves the plan, the item map and the tree.
            w.post([this, from = done.dpathFrom] { removeMovedFolder(from); });
        });
    });

    QStringList failureLines;
    const MoveRunResult &result = run->result;
    if (!result.error.isEmpty())
        appendFailureLine(failureLines, tr("Nothing was moved: %1").arg(result.error), tr("... and more"));
    // The folders that were not moved are still where they were, so they
    // keep their plan entries and items; the user is told why.
    for (const MoveFailure &f : result.failures) {
        appendFailureLine(failureLines, f.reason.isEmpty() ? f.dpath : tr("%1: %2").arg(f.dpath, f.reason),
                          tr("... and more"));
    }
    emit sig_StatusProgressEnd(tr("Move Dir End"));
    progressEnd();

    if (!failureLines.isEmpty()) {
        QMessageBox::information(this, tr("Failed Move Dir"),
                                 tr("Failed to Move Dir") + QLatin1Char('\n')
                                     + failureLines.join(QLatin1Char('\n')));
    }
    // Files a merge left where they were: they changed since the plan.
    QStringList keptLines;
    for (const MoveFailure &k : std::as_const(run->kept))
        appendFailureLine(keptLines, tr("%1: %2").arg(k.dpath, k.reason), tr("... and more"));
    if (!keptLines.isEmpty()) {
        QMessageBox::information(this, tr("Move Dir"),
                                 tr("These files stayed where they were:") + QLatin1Char('\n')
                                     + keptLines.join(QLatin1Char('\n')));
    }
    // What the move did stays beside the status text until the next run.
    const int moved = run->movedFolders();
    const int failed = int(result.failures.size());
    moveResultText = tr("Moved %1 · failed %2 · stayed %3")
                         .arg(moved)
                         .arg(failed)
                         .arg(std::max(0, before.shown - moved - failed));
    session.endMove(*run);
    updateAlwaysDataInfo();
    // What a stopped run did not reach, what failed and what was not ticked
    // stays planned: it must not look like a finished run.
    if (!run->complete()) {
        PlanSession::finishMove(*run);
        updateUndoAction();
        return;
    }

    clearCategoryTree();
    updateAlwaysDataInfo();
    // The clean-up belongs to the same run: one Undo takes back both.
    moveRunOpen = std::move(run);
    // Which folders the clean-up would delete, looked for off this thread.
    QStringList empty;
    runInBackground([&](BackgroundRun &) { empty = PlanSession::emptyFoldersBelow(dpathTargetBase); });
    QMessageBox box(QMessageBox::Question, tr("Delete Empty Dir"), tr("Delete Empty Dir in %1 ?").arg(dpathTargetBase),
                    QMessageBox::Ok | QMessageBox::Cancel, this);
    box.setDefaultButton(QMessageBox::Ok);
    box.setEscapeButton(QMessageBox::Cancel);
    QStringList names;
    for (int i = 0; i < empty.size() && i < 3; ++i)
        names << relativeText(dpathTargetBase, empty.at(i));
    if (empty.size() > 3)
        names << tr("... and more");
    box.setInformativeText(empty.isEmpty() ? tr("No folder is empty.")
                                           : tr("%n empty folders would be deleted:", "", int(empty.size()))
                                                 + QLatin1Char('\n') + names.join(QLatin1Char('\n')));
    if (box.exec() == QMessageBox::Ok)
        slotDelEmpDir();
    if (moveRunOpen)
        PlanSession::finishMove(*moveRunOpen);
    moveRunOpen.reset();
    updateUndoAction();
}

void FrmDirCategoryBase::slotDelEmpDir()
{
    // Part of the move run just made, or a run of its own.
    std::unique_ptr<MoveRun> run = std::move(moveRunOpen);
    if (!run) {
        run = std::make_unique<MoveRun>();
        run->cleanUpBase = dpathTargetBase;
        run->journal = std::make_unique<Journal>();
        if (!run->journal->begin(Journal::DeleteEmptyRun)) {
            QMessageBox::information(this, tr("Failed Delete Empty Dir"),
                                     tr("Nothing was deleted: %1").arg(run->journal->errorString()));
            return;
        }
    }
    QStringList failureLines;
    bProgressStop = false;
    progressBegin();
    emit sig_StatusProgressStart(tr("Del Dir..."));
    QList<MoveFailure> failures;
    runInBackground([&](BackgroundRun &w) {
        RunControl control;
        control.stop = [&w] { return w.stop.load(); };
        control.progress = [&](int k, int n) {
            if (k == 0)
                w.post([this, n] { emit sig_StatusProgressRange(0, n); });
            if (k < n)
                w.post([this, k] { emit sig_StatusProgressSetVal(k); });
        };
        failures = PlanSession::cleanUp(*run, control);
    });
    PlanSession::finishMove(*run);
    for (const MoveFailure &f : std::as_const(failures))
        appendFailureLine(failureLines, f.dpath, tr("... and more"));
    emit sig_StatusProgressEnd(tr("Del Dir End"));
    progressEnd();

    if (!failureLines.isEmpty()) {
        QMessageBox::information(this, tr("Failed Delete Empty Dir"),
                                 tr("Failed to Delete Empty Dir") + QLatin1Char('\n')
                                     + failureLines.join(QLatin1Char('\n')));
    }

    initFromOption();
    updateAlwaysDataInfo();
    updateUndoAction();
}

void FrmDirCategoryBase::slotTrashDuplicates()
{
    const QList<DuplicateFolder> folders = session.duplicateFolders();
    if (folders.isEmpty()) {
        updateMergeActions();
        return;
    }
    const QMessageBox::StandardButton answer = QMessageBox::question(
        this, tr("Move duplicates to Trash"),
        tr("Move the files that the destination holds byte for byte, in %n folders, to the Trash? "
           "Each is compared again just before it goes.",
           "", int(folders.size())),
        QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Ok);
    if (answer != QMessageBox::Ok)
        return;

    bProgressStop = false;
    progressBegin();
    emit sig_StatusProgressStart(tr("Move duplicates to Trash..."));
    TrashRunResult result;
    ChecksumCache *checksums = session.planChecksums();
    runInBackground([&](BackgroundRun &w) {
        RunControl control;
        control.stop = [&w] { return w.stop.load(); };
        control.progress = [&](int k, int n) {
            if (k == 0)
                w.post([this, n] { emit sig_StatusProgressRange(0, n); });
            if (k < n)
                w.post([this, k] { emit sig_StatusProgressSetVal(k); });
        };
        result = PlanSession::trashDuplicates(folders, checksums, control);
    });
    emit sig_StatusProgressEnd(tr("Move duplicates to Trash End"));
    progressEnd();
    if (result.error.isEmpty() || result.trashed > 0)
        session.duplicatesTrashed();

    QStringList lines;
    if (!result.error.isEmpty())
        lines << tr("Nothing more went to the Trash: %1").arg(result.error);
    lines << tr("Moved %n duplicates to the Trash.", "", result.trashed);
    QStringList more;
    for (const MoveFailure &k : std::as_const(result.kept))
        appendFailureLine(more, tr("kept: %1: %2").arg(k.dpath, k.reason), tr("... and more"));
    for (const MoveFailure &f : std::as_const(result.failures))
        appendFailureLine(more, tr("%1: %2").arg(f.dpath, f.reason), tr("... and more"));
    QMessageBox::information(this, tr("Move duplicates to Trash"), (lines + more).join(QLatin1Char('\n')));
    updateUndoAction();
    updateMergeActions();
    // Folders of the plan may have gone with their duplicates.
    if (!session.planEntries().isEmpty())
        categorize();
}
