// Carrying out the move plan, and deleting the folders the moves left empty.
#include "categorizer/FrmDirCategoryBase.h"
#include "engine/pathtext.h"
#include "ui_FrmDirCategoryBase.h"

#include "engine/backgroundrun.h"
#include "engine/changes/executor.h"
#include "engine/changes/runreport.h"
#include "fsutil/fsutil.h"

#include <QElapsedTimer>

#include <memory>

#include <QCheckBox>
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
    if (replanIfOutOfDate())
        return;

    // The Trash step is chosen in the question, and is then part of the run.
    bool trash = false;
    if (bConfirm && !askMoveQuestion(trash))
        return;

    // Every move is written to the change journal before it is made; a
    // journal that cannot be written stops the run before the first one.
    QString error;
    std::unique_ptr<MoveRun> run = session.startMove(&error);
    if (!run) {
        QMessageBox::information(this, tr("Failed Move Dir"), tr("Nothing was moved: %1").arg(error));
        return;
    }
    run->trash = trash;

    bool asked = false;    // the clean-up question was put
    bool cleaning = false; // and answered Ok
    carryOutMove(*run, asked, cleaning);
    if (asked)
        showCleanUpReport(*run, cleaning);
    else
        showMoveReport(*run);
}

bool FrmDirCategoryBase::replanIfOutOfDate()
{
    // A plan made from other inputs than those shown would move folders
    // where the window no longer says: never moved, planned again if the
    // user wants.
    const QString outOfDate = session.outOfDate();
    if (outOfDate.isEmpty())
        return false;
    QMessageBox box(QMessageBox::Information, tr("Move Dir"), outOfDate, QMessageBox::Yes | QMessageBox::No, this);
    box.setInformativeText(tr("Nothing was moved. Plan again now?"));
    box.setDefaultButton(QMessageBox::Yes);
    box.setEscapeButton(QMessageBox::No);
    if (box.exec() == QMessageBox::Yes)
        categorize();
    return true;
}

bool FrmDirCategoryBase::askMoveQuestion(bool &trash)
{
    const PlanSummary before = session.summary();
    QMessageBox box(QMessageBox::Warning, tr("Move Dir"), tr("Move Dir, OK ?"),
                    QMessageBox::Ok | QMessageBox::Cancel, this);
    box.setDefaultButton(QMessageBox::Ok);
    box.setEscapeButton(QMessageBox::Cancel);
    // What is about to happen, in the numbers the run will report.
    const auto explain = [&](bool withTrash) {
        QString text = moveQuestion(session.movePreview(withTrash)) + QLatin1Char('.');
        QStringList more;
        if (session.plannedByCategory() && before.groupsMovedInto > 0)
            more << tr("They go into %n groups", "", before.groupsMovedInto);
        if (before.numbered > 0)
            more << tr("%n get a numbered name, as their name is taken", "", before.numbered);
        if (!more.isEmpty())
            text += QLatin1Char('\n') + more.join(QLatin1String("; ")) + QLatin1Char('.');
        box.setInformativeText(text);
    };
    const MovePreview withTrash = session.movePreview(true);
    if (withTrash.trashFiles > 0) {
        auto *check = new QCheckBox(
            tr("Also move the %n duplicate files to the Trash (each compared again just before)", "",
               withTrash.trashFiles),
            &box);
        box.setCheckBox(check);
        connect(check, &QCheckBox::toggled, &box, explain);
    }
    explain(false);
    if (box.exec() != QMessageBox::Ok)
        return false;
    trash = box.checkBox() && box.checkBox()->isChecked();
    return true;
}

void FrmDirCategoryBase::carryOutMove(MoveRun &run, bool &asked, bool &cleaning)
{
    runUnderWay = true;
    bProgressStop = false;
    progressBegin();
    emit sig_StatusProgressStart(tr("Move Dir..."));
    // Every folder of the plan counts, ticked or not.
    emit sig_StatusProgressRange(0, run.planned);
    runInBackground([&](BackgroundRun &w) {
        // A Cancel pressed as the run starts is taken before the first move.
        w.postAndWait([] {});
        MoveHooks hooks;
        hooks.stop = [&w] { return w.stop.load(); };
        QElapsedTimer sinceProgress;
        sinceProgress.start();
        MoveStep shown = MoveStep::Moving;
        hooks.progress = [&](MoveStep step, int k, int n) {
            if (step != shown) {
                // A step of its own: its label and its true range.
                shown = step;
                w.post([this, step, n] {
                    emit sig_StatusProgressStart(step == MoveStep::Trash ? tr("Move duplicates to Trash...")
                                                                         : tr("Del Dir..."));
                    emit sig_StatusProgressRange(0, n);
                });
            }
            if (k >= n || (k > 0 && sinceProgress.elapsed() < 30))
                return;
            sinceProgress.restart();
            // The move's progress is the folder's place in the plan.
            const int at = step == MoveStep::Moving ? run.planIndex.at(k) : k;
            w.post([this, at] { emit sig_StatusProgressSetVal(at); });
        };
        hooks.moved = [&](const MoveJob &done) {
            // The folder leaves the plan, the item map and the tree.
            w.post([this, from = done.dpathFrom] { removeMovedFolder(from); });
        };
        hooks.cleanUp = [&](const QStringList &empty) {
            w.postAndWait([&] {
                asked = true;
                cleaning = askCleanUp(run, empty);
            });
            return cleaning;
        };
        PlanSession::runMove(run, hooks);
    });
    runUnderWay = false;
}

void FrmDirCategoryBase::showCleanUpReport(MoveRun &run, bool cleaning)
{
    // A complete run: the plan has ended with the question.
    const RunReport &report = run.report;
    if (cleaning) {
        emit sig_StatusProgressEnd(tr("Del Dir End"));
        progressEnd();
        QStringList failureLines;
        for (const MoveFailure &f : report.notDeleted)
            appendFailureLine(failureLines, f.dpath, tr("... and more"));
        if (!failureLines.isEmpty()) {
            QMessageBox::information(this, tr("Failed Delete Empty Dir"),
                                     tr("Failed to Delete Empty Dir") + QLatin1Char('\n')
                                         + failureLines.join(QLatin1Char('\n')));
        }
        initFromOption();
    }
    moveResultText = runStatusText(report);
    updateAlwaysDataInfo();
    updateUndoAction();
    closeIfAsked();
}

void FrmDirCategoryBase::showMoveReport(MoveRun &run)
{
    const RunReport &report = run.report;
    QStringList failureLines;
    if (!report.error.isEmpty())
        appendFailureLine(failureLines, tr("Nothing was moved: %1").arg(report.error), tr("... and more"));
    // The folders that were not moved are still where they were, so they
    // keep their plan entries and items; the user is told why.
    for (const MoveFailure &f : report.failures) {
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
    for (const MoveFailure &k : report.kept)
        appendFailureLine(keptLines, tr("%1: %2").arg(k.dpath, k.reason), tr("... and more"));
    if (!keptLines.isEmpty()) {
        QMessageBox::information(this, tr("Move Dir"),
                                 tr("These files stayed where they were:") + QLatin1Char('\n')
                                     + keptLines.join(QLatin1Char('\n')));
    }
    // What the move did stays beside the status text until the next run.
    moveResultText = runStatusText(report);
    session.endMove(run);
    updateAlwaysDataInfo();
    updateUndoAction();
    // What a stopped run did not reach, what failed and what was not ticked
    // stays planned: it must not look like a finished run.
    if (run.complete())
        clearCategoryTree();
    closeIfAsked();
}

bool FrmDirCategoryBase::askCleanUp(MoveRun &run, const QStringList &empty)
{
    emit sig_StatusProgressEnd(tr("Move Dir End"));
    progressEnd();
    QStringList keptLines;
    for (const MoveFailure &k : std::as_const(run.kept))
        appendFailureLine(keptLines, tr("%1: %2").arg(k.dpath, k.reason), tr("... and more"));
    if (!keptLines.isEmpty()) {
        QMessageBox::information(this, tr("Move Dir"),
                                 tr("These files stayed where they were:") + QLatin1Char('\n')
                                     + keptLines.join(QLatin1Char('\n')));
    }
    session.endMove(run);
    clearCategoryTree();
    updateAlwaysDataInfo();
    // The clean-up belongs to the same run: one Undo takes back both.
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
    if (box.exec() != QMessageBox::Ok)
        return false;
    bProgressStop = false;
    progressBegin();
    emit sig_StatusProgressStart(tr("Del Dir..."));
    return true;
}

void FrmDirCategoryBase::closeIfAsked()
{
    if (!closeAfterRun)
        return;
    closeAfterRun = false;
    QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
}

void FrmDirCategoryBase::slotDelEmpDir()
{
    // A run of its own: the clean-up after a move is part of that run.
    Journal journal;
    if (!journal.begin(Journal::DeleteEmptyRun)) {
        QMessageBox::information(this, tr("Failed Delete Empty Dir"),
                                 tr("Nothing was deleted: %1").arg(journal.errorString()));
        return;
    }
    QStringList failureLines;
    bProgressStop = false;
    progressBegin();
    emit sig_StatusProgressStart(tr("Del Dir..."));
    QList<MoveFailure> failures;
    const QString dpathBase = dpathTargetBase;
    runInBackground([&](BackgroundRun &w) {
        // The range is the folders that go.
        const int expected = int(PlanSession::emptyFoldersBelow(dpathBase).size());
        RunControl control;
        control.stop = [&w] { return w.stop.load(); };
        control.progress = [&](int k, int n) {
            if (k == 0)
                w.post([this, n] { emit sig_StatusProgressRange(0, n); });
            if (k < n)
                w.post([this, k] { emit sig_StatusProgressSetVal(k); });
        };
        failures = deleteEmptyFolders(journal, dpathBase, control, expected);
    });
    journal.finish(bProgressStop);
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
