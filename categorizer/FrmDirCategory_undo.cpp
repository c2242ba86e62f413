// Taking back runs from the change journal: the Undo entry, and the offer
// to take back a run that was cut short.
#include "categorizer/FrmDirCategoryBase.h"
#include "ui_FrmDirCategoryBase.h"

#include "engine/changes/journalhistory.h"
#include "engine/changes/journalrecovery.h"
#include "engine/changes/journal.h"
#include "engine/changes/undo.h"
#include "engine/backgroundrun.h"
#include "engine/changes/runreport.h"

#include <QAction>
#include <QElapsedTimer>
#include <QLocale>
#include <QMessageBox>

namespace {

// Failure boxes name at most three folders, then "... and more".
QString undoReport(const UndoResult &r, const QString &andMore)
{
    QStringList lines;
    for (const UndoItem &item : r.items) {
        if (item.ok && item.note.isEmpty())
            continue;
        if (lines.size() == 3) {
            lines << andMore;
            break;
        }
        const QString what = item.ok ? item.note : item.reason;
        lines << QStringLiteral("%1: %2").arg(item.fromText(), what);
    }
    return lines.join(QLatin1Char('\n'));
}

} // namespace

void FrmDirCategoryBase::updateUndoAction()
{
    if (!actUndo)
        return;
    const Journal::Run run = lastUndoableRun();
    actUndo->setEnabled(!run.id.isEmpty());
    actUndo->setStatusTip(run.id.isEmpty() ? tr("Nothing to undo: no run is left to take back")
                                           : tr("Take back the last run"));
    actUndo->setToolTip(actUndo->statusTip());
}

void FrmDirCategoryBase::slotUndo()
{
    const Journal::Run run = lastUndoableRun();
    if (run.id.isEmpty()) {
        updateUndoAction();
        return;
    }
    const QString when = QLocale().toString(run.started.toLocalTime(), QLocale::ShortFormat);
    // The question counts what the journal says the run did, as the run's
    // own report did.
    const QMessageBox::StandardButton answer = QMessageBox::question(
        this, tr("Undo"), undoQuestion(when, run), QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Ok);
    if (answer != QMessageBox::Ok)
        return;

    // On a worker, as a move: a cross-disk undo takes as long as the move.
    const UndoResult result = runUndo(run.id);
    QString report;
    if (!result.started) {
        QMessageBox::information(this, tr("Undo"), tr("Nothing was taken back: %1").arg(result.error));
    } else {
        report = undoReport(result, tr("... and more"));
    }
    updateUndoAction();
    if (!result.started)
        return;
    // What the undo did stays beside the status text, as a move's report.
    moveResultText = undoResultText(result);
    // The folders are where they were before the run: the plan of just
    // before it comes back with them, ticks and corrections included.
    // Where it cannot, the targets are planned afresh, and the user is told.
    QStringList lines;
    if (!report.isEmpty())
        lines << tr("Taken back, with these exceptions:") << report;
    if (session.restoreAfterUndo(result)) {
        showSessionPlan();
    } else if (!dpathTargetList.isEmpty()) {
        categorize();
        moveResultText = undoResultText(result);
        lines << tr("The plan made before that run could not be given back: the targets were planned afresh.");
    }
    updateAlwaysDataInfo();
    if (!lines.isEmpty())
        QMessageBox::information(this, tr("Undo"), lines.join(QLatin1Char('\n')));
    closeIfAsked();
}

UndoResult FrmDirCategoryBase::runUndo(const QString &runId)
{
    setCursor(Qt::WaitCursor);
    runUnderWay = true;
    bProgressStop = false;
    progressBegin();
    // An undo is never stopped half way.
    progressWithoutCancel();
    emit sig_StatusProgressStart(tr("Undo..."));
    UndoResult result;
    runInBackground([&](BackgroundRun &w) {
        RunControl control;
        QElapsedTimer sinceProgress;
        sinceProgress.start();
        control.progress = [&](int k, int n) {
            if (k == 0)
                w.post([this, n] { emit sig_StatusProgressRange(0, n); });
            if (k < n && sinceProgress.elapsed() >= 30) {
                sinceProgress.restart();
                w.post([this, k] { emit sig_StatusProgressSetVal(k); });
            }
        };
        result = PlanSession::undo(runId, control);
    });
    runUnderWay = false;
    emit sig_StatusProgressEnd(tr("Undo End"));
    progressEnd();
    setCursor(Qt::ArrowCursor);
    return result;
}

void FrmDirCategoryBase::slotCheckInterruptedRuns()
{
    for (const Journal::Run &run : interruptedRuns()) {
        const QString when = QLocale().toString(run.started.toLocalTime(), QLocale::ShortFormat);
        const QMessageBox::StandardButton answer = QMessageBox::question(
            this, tr("Interrupted Run"),
            tr("A run of %1 was cut short before it ended. Take back the part that was done?").arg(when),
            QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes);
        if (answer == QMessageBox::Yes) {
            const UndoResult result = runUndo(run.id);
            const QString report = result.started ? undoReport(result, tr("... and more")) : result.error;
            if (!report.isEmpty())
                QMessageBox::information(this, tr("Undo"), tr("Taken back, with these exceptions:") + QLatin1Char('\n') + report);
        } else {
            // Kept as it is; it is not asked for again.
            settleRun(run.id);
        }
    }
    updateUndoAction();
}
