// Carrying out the move plan, and deleting the folders the moves left empty.
#include "categorizer/FrmDirCategoryBase.h"
#include "engine/pathtext.h"
#include "ui_FrmDirCategoryBase.h"

#include "fsutil/fsutil.h"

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
    if (bConfirm) {
        const QMessageBox::StandardButton answer =
            QMessageBox::warning(this, tr("Move Dir"), tr("Move Dir, OK ?"),
                                 QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Ok);
        if (answer != QMessageBox::Ok)
            return;
    }

    const QStringList dpathFromList = mapFromTo.keys();
    bool bSkipped = false;
    QStringList failureLines;
    bProgressStop = false;
    progressBegin();
    emit sig_StatusProgressStart(tr("Move Dir..."));
    emit sig_StatusProgressRange(0, dpathFromList.size());

    for (int k = 0; k < dpathFromList.size(); ++k) {
        emit sig_StatusProgressSetVal(k);
        if (bProgressStop) {
            // What was not reached stays planned: a stopped run must not
            // look like a finished one.
            bSkipped = true;
            break;
        }
        const QString &dpathFrom = dpathFromList.at(k);
        QString dpathTo = mapFromTo.value(dpathFrom);
        QTreeWidgetItem *item = mapPathItem.value(dpathFrom, nullptr);
        if (!item || item->checkState(COL_NAME) != Qt::Checked || dpathTo.isEmpty()) {
            bSkipped = true;
            continue;
        }
        if (!moveDirUnique(dpathFrom, dpathTo)) {
            // The folder is still where it was, so it keeps its plan entry
            // and its item and the user is told about it.
            bSkipped = true;
            appendFailureLine(failureLines, dpathFrom, tr("... and more"));
            continue;
        }
        removeMovedFolder(dpathFrom);
    }

    emit sig_StatusProgressEnd(tr("Move Dir End"));
    progressEnd();

    if (!failureLines.isEmpty()) {
        QMessageBox::information(this, tr("Failed Move Dir"),
                                 tr("Failed to Move Dir") + QLatin1Char('\n')
                                     + failureLines.join(QLatin1Char('\n')));
    }
    updateAlwaysDataInfo();
    if (bSkipped)
        return;

    clearCategoryTree();
    updateAlwaysDataInfo();
    const QMessageBox::StandardButton answer = QMessageBox::question(
        this, tr("Delete Empty Dir"), tr("Delete Empty Dir in %1 ?").arg(dpathTargetBase),
        QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Ok);
    if (answer == QMessageBox::Ok)
        slotDelEmpDir();
}

void FrmDirCategoryBase::slotDelEmpDir()
{
    // Without a run there is no base: an empty path would mean the current
    // folder. The root of the file system is never swept either, since
    // its empty folders are mount points and system places, not leftovers
    // of a move.
    const QString dpathBase = dpathTargetBase;
    const bool bSweep = !dpathBase.isEmpty() && QDir::cleanPath(QDir(dpathBase).absolutePath()) != QDir::rootPath();

    QStringList dnameList;
    if (bSweep) {
        // Linked folders are left alone: their contents lie outside the base.
        dnameList = QDir(dpathBase).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks,
                                              QDir::NoSort);
        std::sort(dnameList.begin(), dnameList.end());
    }

    QStringList failureLines;
    bProgressStop = false;
    progressBegin();
    emit sig_StatusProgressStart(tr("Del Dir..."));
    emit sig_StatusProgressRange(0, dnameList.size());
    for (int k = 0; k < dnameList.size(); ++k) {
        emit sig_StatusProgressSetVal(k);
        if (bProgressStop)
            break;
        const QString dpathSub = joinPath(dpathBase, dnameList.at(k));
        QStringList scratch;
        if (!removeEmptyDirs(dpathSub, scratch, true))
            appendFailureLine(failureLines, dpathSub, tr("... and more"));
    }
    emit sig_StatusProgressEnd(tr("Del Dir End"));
    progressEnd();

    if (!failureLines.isEmpty()) {
        QMessageBox::information(this, tr("Failed Delete Empty Dir"),
                                 tr("Failed to Delete Empty Dir") + QLatin1Char('\n')
                                     + failureLines.join(QLatin1Char('\n')));
    }

    initFromOption();
    updateAlwaysDataInfo();
}
