// Taking back runs from the change journal: the Undo entry, and the offer
// to take back a run that was cut short.
#include "categorizer/FrmDirCategoryBase.h"
#include "ui_FrmDirCategoryBase.h"

#include "engine/journal.h"
#include "engine/undo.h"

#include <QAction>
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
    const Journal::Run run = Journal::lastUndoable();
    actUndo->setEnabled(!run.id.isEmpty());
    actUndo->setStatusTip(run.id.isEmpty() ? tr("Nothing to undo: no run is left to take back")
                                           : tr("Take back the last run"));
    actUndo->setToolTip(actUndo->statusTip());
}

void FrmDirCategoryBase::slotUndo()
{
    const Journal::Run run = Journal::lastUndoable();
    if (run.id.isEmpty()) {
        updateUndoAction();
        return;
    }
    const int count = undoCount(run.id);
    const QString when = QLocale().toString(run.started.toLocalTime(), QLocale::ShortFormat);
    const QMessageBox::StandardButton answer =
        QMessageBox::question(this, tr("Undo"), tr("Take back the run of %1? Folders that go back: %n.", "", count).arg(when),
                              QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Ok);
    if (answer != QMessageBox::Ok)
        return;

    setCursor(Qt::WaitCursor);
    const UndoResult result = undoRun(run.id);
    setCursor(Qt::ArrowCursor);
    if (!result.started) {
        QMessageBox::information(this, tr("Undo"), tr("Nothing was taken back: %1").arg(result.error));
    } else {
        const QString report = undoReport(result, tr("... and more"));
        if (!report.isEmpty())
            QMessageBox::information(this, tr("Undo"), tr("Taken back, with these exceptions:") + QLatin1Char('\n') + report);
    }
    updateUndoAction();
    // The folders are where they were before the run: plan them anew.
    if (!dpathTargetList.isEmpty())
        categorize();
}

void FrmDirCategoryBase::slotCheckInterruptedRuns()
{
    for (const Journal::Run &run : Journal::interruptedRuns()) {
        const QString when = QLocale().toString(run.started.toLocalTime(), QLocale::ShortFormat);
        const QMessageBox::StandardButton answer = QMessageBox::question(
            this, tr("Interrupted Run"),
            tr("A run of %1 was cut short before it ended. Take back the part that was done?").arg(when),
            QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes);
        if (answer == QMessageBox::Yes) {
            const UndoResult result = undoRun(run.id);
            const QString report = result.started ? undoReport(result, tr("... and more")) : result.error;
            if (!report.isEmpty())
                QMessageBox::information(this, tr("Undo"), tr("Taken back, with these exceptions:") + QLatin1Char('\n') + report);
        } else {
            // Kept as it is; it is not asked for again.
            Journal::settle(run.id);
        }
    }
    updateUndoAction();
}
