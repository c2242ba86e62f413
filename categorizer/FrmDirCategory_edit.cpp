// Correcting the plan in the tree before the move: renames on disk through
// the folder edit dialog or an input box, walking from folder to folder,
// group and destination changes, the preview, the double-click mode, and
// the tree's check boxes, expansion and collapse acting on whole branches.
#include "categorizer/FrmDirCategoryBase.h"
#include "ui_FrmDirCategoryBase.h"

#include "engine/backgroundrun.h"
#include "engine/dategroup.h"
#include "engine/executor.h"
#include "engine/pathtext.h"
#include "engine/photodate.h"
#include "engine/planner.h"
#include "dialogs/dlgdiredit.h"
#include "dialogs/dlggroupselect.h"
#include "fsutil/fsutil.h"
#include "imagelist/DlgImageList.h"
#include "options/options.h"

#include <QAction>
#include <QFile>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QQueue>
#include <QSignalBlocker>
#include <QTreeWidget>
#include <QTreeWidgetItem>

#include <algorithm>

#include <sys/stat.h>

namespace {

// lstat: a dangling link takes its name as much as a folder does.
bool takenOnDisk(const QString &path)
{
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

// A name the user typed for a folder: it must stay one entry in the same
// parent folder.
bool isValidFolderName(const QString &dname)
{
    return !dname.isEmpty() && dname != QLatin1String(".") && dname != QLatin1String("..")
        && !dname.contains(QLatin1Char('/')) && !dname.contains(QChar(0));
}

// True when path is dpath itself or lies below it.
bool isAtOrBelow(const QString &path, const QString &dpath)
{
    return path == dpath
        || (path.size() > dpath.size() && path.startsWith(dpath) && path.at(dpath.size()) == QLatin1Char('/'));
}

// The item and every item below it, breadth-first.
QList<QTreeWidgetItem *> branchItems(QTreeWidgetItem *item)
{
    QList<QTreeWidgetItem *> out;
    QQueue<QTreeWidgetItem *> queue;
    queue.enqueue(item);
    while (!queue.isEmpty()) {
        QTreeWidgetItem *cur = queue.dequeue();
        out << cur;
        for (int i = 0; i < cur->childCount(); ++i)
            queue.enqueue(cur->child(i));
    }
    return out;
}

void showDialog(QDialog *dlg)
{
    dlg->show();
    dlg->raise();
    dlg->activateWindow();
}

} // namespace

// ---- set-up ----

void FrmDirCategoryBase::connectDlgDirEdit()
{
    DlgDirEdit *dlg = DlgDirEdit::instance();
    connect(dlg, &DlgDirEdit::sig_renamePath, this, &FrmDirCategoryBase::slotDlgDirEditRename);
    connect(dlg, &DlgDirEdit::sig_returnPrev, this, &FrmDirCategoryBase::slotDlgDirEditReturnPrev);
    connect(dlg, &DlgDirEdit::sig_returnNext, this, &FrmDirCategoryBase::slotDlgDirEditReturnNext);
    connect(dlg, &DlgDirEdit::sig_returnClose, this, &FrmDirCategoryBase::slotDlgDirEditReturnClose);
}

void FrmDirCategoryBase::restoreDblCkActMode()
{
    dcActMode = DLG_DIR_EDIT;
    const int stored = getOptInt(FRM_DIRCATE_DC_ACT_MODE);
    if (stored == DLG_DIR_EDIT || stored == DLG_IMAGE_LIST)
        dcActMode = stored;
    if (dcActMode == DLG_IMAGE_LIST)
        actDlgImageList->setChecked(true);
    else
        actDlgDirEdit->setChecked(true);
}

void FrmDirCategoryBase::slotGroupDblCkActMode(QAction *act)
{
    if (act == actDlgDirEdit)
        dcActMode = DLG_DIR_EDIT;
    else if (act == actDlgImageList)
        dcActMode = DLG_IMAGE_LIST;
    setOptInt(FRM_DIRCATE_DC_ACT_MODE, dcActMode);
}

// ---- helpers ----

QString FrmDirCategoryBase::termPath(QTreeWidgetItem *item) const
{
    const QString dpath = hashItemPath.value(item);
    if (dpath.isEmpty() || !takenOnDisk(dpath))
        return QString();
    return dpath;
}

QString FrmDirCategoryBase::toDisplayText(const QString &dpathTo) const
{
    if (dpathTo.isEmpty())
        return QString();
    const bool bCategoryMode = ui->chkCategoryFile->isChecked() && !ctgRegExpList.isEmpty();
    return relativeText(bCategoryMode ? dpathMoveTo : dpathTargetBase, dpathTo);
}

void FrmDirCategoryBase::setItemText(QTreeWidgetItem *item, int column, const QString &text)
{
    // A text is no check change: the check handler must not run for it.
    const QSignalBlocker blocker(ui->tree);
    item->setText(column, text);
}

void FrmDirCategoryBase::setItemToolTip(QTreeWidgetItem *item, int column, const QString &text)
{
    const QSignalBlocker blocker(ui->tree);
    item->setToolTip(column, text);
}

void FrmDirCategoryBase::followRenamedFolder(const QString &dpathOld, const QString &dpathNew)
{
    renameFolderKeys(dpathOld, dpathNew);
    // Dates are kept by path: another folder may now bear the old name.
    folderDates.clear();

    auto follow = [&](const QString &path) {
        return isAtOrBelow(path, dpathOld) ? dpathNew + path.mid(dpathOld.size()) : path;
    };

    // Destinations inside the renamed folder (a MoveTo folder below the
    // targets, or the base itself) must follow it, or the move would make
    // the old folder again.
    QStringList keys;
    for (auto it = mapFromTo.cbegin(); it != mapFromTo.cend(); ++it) {
        if (isAtOrBelow(it.value(), dpathOld))
            keys << it.key();
    }
    for (const QString &key : std::as_const(keys)) {
        const QString to = follow(mapFromTo.value(key));
        planSet(key, to);
    }

    // The run's own folders name current places too.
    for (QString &target : dpathTargetList)
        target = follow(target);
    std::sort(dpathTargetList.begin(), dpathTargetList.end());
    if (!dpathTargetList.isEmpty() && ui->editTargetDPathFrom->text() != dpathTargetList.first())
        ui->editTargetDPathFrom->setText(dpathTargetList.first());
    if (isAtOrBelow(dpathTargetBase, dpathOld)) {
        dpathTargetBase = follow(dpathTargetBase);
        dpathTargetBaseUp = joinPath(dpathTargetBase, QStringLiteral(".."));
    }
    if (isAtOrBelow(dpathMoveTo, dpathOld)) {
        dpathMoveTo = follow(dpathMoveTo);
        ui->editTargetDPathTo->setText(dpathMoveTo);
    }
    // So does the category file in use, or it would be forgotten at the
    // next start.
    if (isAtOrBelow(fpathCategory, dpathOld)) {
        fpathCategory = follow(fpathCategory);
        ui->editCategoryFPath->setText(fpathCategory);
        setOptString(FRM_DIRCATE_CTFILE, fpathCategory);
    }

    for (const QString &key : std::as_const(keys)) {
        if (QTreeWidgetItem *item = mapPathItem.value(key, nullptr))
            setItemText(item, COL_TO, toDisplayText(mapFromTo.value(key)));
    }
}

// ---- double click and the four editing commands ----

void FrmDirCategoryBase::on_tree_itemDoubleClicked(QTreeWidgetItem *item, int column)
{
    if (!item)
        return;
    if (!termPath(item).isEmpty()) {
        if (column == COL_NAME) {
            if (dcActMode == DLG_IMAGE_LIST)
                slotPreView();
            else
                slotEditName();
        } else if (column == COL_GROUP) {
            slotChangeGroup();
        } else if (column == COL_TO) {
            slotEditTo();
        }
    } else if (column == COL_NAME) {
        slotEditName();
    }
}

void FrmDirCategoryBase::slotPreView()
{
    QTreeWidgetItem *item = ui->tree->currentItem();
    const QString dpath = termPath(item);
    if (dpath.isEmpty())
        return;
    DlgImageList *dlg = DlgImageList::instance();
    dlg->openFolder(dpath, QString());
    showDialog(dlg);
}

void FrmDirCategoryBase::slotEditName()
{
    QTreeWidgetItem *item = ui->tree->currentItem();
    if (!item)
        return;
    const QString dpath = termPath(item);
    if (!dpath.isEmpty()) {
        DlgDirEdit *dlg = DlgDirEdit::instance();
        dlg->setDirPath(dpath, dpathTargetBaseUp);
        showDialog(dlg);
        return;
    }

    const QString dnameOld = item->text(COL_NAME);
    bool ok = false;
    const QString dnameNew = QInputDialog::getText(this, tr("Rename Dir"), tr("NewName="),
                                                   QLineEdit::Normal, dnameOld, &ok);
    if (!ok || dnameNew.isEmpty() || dnameNew == dnameOld)
        return;
    if (!isValidFolderName(dnameNew)) {
        QMessageBox::information(this, tr("Attention"), tr("Invalid Folder Name"), QMessageBox::Ok);
        return;
    }
    renameMidDir(item, dnameNew);
    DlgDirEdit::instance()->hide();
}

void FrmDirCategoryBase::renameMidDir(QTreeWidgetItem *item, QString dnameNew)
{
    if (!item || !isValidFolderName(dnameNew))
        return;
    const QString dnameOld = item->text(COL_NAME);
    if (dnameOld.isEmpty())
        return;

    QStringList names;
    for (QTreeWidgetItem *p = item->parent(); p; p = p->parent())
        names.prepend(p->text(COL_NAME));
    const QString dpathParent =
        absoluteCleanPath(dpathTargetBaseUp + QLatin1Char('/') + names.join(QLatin1Char('/')));
    const QString dpathOld = joinPath(dpathParent, dnameOld);
    QString dpathNew = joinPath(dpathParent, dnameNew);
    QString reason;
    if (!renameFolder(dpathOld, dpathNew, &reason)) {
        QMessageBox::information(this, tr("Rename Dir"), tr("%1: %2").arg(dpathOld, reason), QMessageBox::Ok);
        return;
    }
    updateUndoAction();

    // Only paths that start with the old folder are re-keyed, and a folder
    // without a plan keeps having none.
    followRenamedFolder(dpathOld, dpathNew);
    setItemText(item, COL_NAME, lastPathName(dpathNew));
    updateAlwaysDataInfo();
}

void FrmDirCategoryBase::slotChangeGroup()
{
    QTreeWidgetItem *cur = ui->tree->currentItem();
    if (!cur)
        return;
    // The leaves of the branch; only those that stand for a folder carry
    // a plan.
    QList<QTreeWidgetItem *> items;
    for (QTreeWidgetItem *item : branchItems(cur)) {
        if (item->childCount() == 0 && hashItemPath.contains(item))
            items << item;
    }
    if (items.isEmpty())
        return;

    bool anyDateGroup = false;
    for (const QString &g : std::as_const(ctgGroupUniqList))
        anyDateGroup = anyDateGroup || groupHasDateFields(g);
    // Date groups need the folders' dates: those the run did not read yet
    // are read on a worker, as the run reads them.
    QHash<QString, FolderDate> dates;
    if (anyDateGroup) {
        QStringList dpaths;
        for (QTreeWidgetItem *item : std::as_const(items))
            dpaths << hashItemPath.value(item);
        progressBegin();
        emit sig_StatusProgressStart(tr("Reading photo dates..."));
        emit sig_StatusProgressRange(0, int(dpaths.size()));
        bProgressStop = false;
        runInBackground([&](BackgroundRun &w) {
            for (int i = 0; i < dpaths.size() && !w.stop; ++i) {
                dates.insert(dpaths.at(i), folderDates.date(dpaths.at(i)));
                if ((i & 63) == 63)
                    w.post([this, i] { emit sig_StatusProgressSetVal(i); });
            }
        });
        progressEnd();
        if (dates.size() < dpaths.size())
            return; // cancelled: nothing changes
    }

    // One folder is offered the groups with its own date filled in (a
    // date group it has no date for is left out); a branch is offered the
    // groups as written, and each folder fills them with its own date.
    QStringList choices;
    QStringList written;
    const QString dpathFirst = hashItemPath.value(items.first());
    for (const QString &g : std::as_const(ctgGroupUniqList)) {
        QString shown = g;
        if (items.size() == 1 && groupHasDateFields(g)) {
            shown = fillDateGroup(g, dates.value(dpathFirst).date);
            if (shown.isEmpty())
                continue;
        }
        if (choices.contains(shown))
            continue;
        choices << shown;
        written << g;
    }

    QString group = items.first()->text(COL_GROUP);
    {
        DlgGroupSelect dlg(this);
        dlg.setGroupList(choices, &group);
        dlg.exec();
    }
    if (group == DlgGroupSelect::CANCEL_ANSWER)
        return;
    const int chosen = choices.indexOf(group);
    if (!group.isEmpty() && chosen < 0)
        return;
    const QString groupWritten = group.isEmpty() ? QString() : written.at(chosen);

    for (QTreeWidgetItem *item : std::as_const(items)) {
        const QString dpath = hashItemPath.value(item);
        if (dpath.isEmpty())
            continue;
        planRemove(dpath);
        setItemToolTip(item, COL_TO, QString());
        if (groupWritten.isEmpty()) {
            setItemText(item, COL_GROUP, GROUP_NONE);
            setItemText(item, COL_TO, QString());
            continue;
        }
        const QString filled = fillDateGroup(groupWritten, dates.value(dpath).date);
        if (filled.isEmpty()) {
            // No picture date: the group shows as written, with the reason.
            setItemText(item, COL_GROUP, groupWritten);
            setItemText(item, COL_TO, noDateReason());
            setItemToolTip(item, COL_TO, noDateReason());
            continue;
        }
        const QString dpathTo = freeToPath(joinPath(joinPath(dpathMoveTo, filled), lastPathName(dpath)));
        planSet(dpath, dpathTo);
        setItemText(item, COL_GROUP, filled);
        setItemText(item, COL_TO, toDisplayText(dpathTo));
    }
    updateAlwaysDataInfo();
}

void FrmDirCategoryBase::slotEditTo()
{
    QTreeWidgetItem *item = ui->tree->currentItem();
    if (!item)
        return;
    const QString dpath = termPath(item);
    if (dpath.isEmpty()) {
        QMessageBox::information(this, tr("Re-Select"), tr("please select term cell"), QMessageBox::Ok);
        return;
    }

    const QString dpathToOld = mapFromTo.value(dpath);
    bool ok = false;
    const QString text = QInputDialog::getText(this, tr("Rename ToPath"), tr("NewName="),
                                               QLineEdit::Normal, dpathToOld, &ok);
    if (!ok || text.isEmpty() || text == dpathToOld)
        return;
    if (text.contains(QChar(0))) {
        QMessageBox::information(this, tr("Attention"), tr("Invalid Folder Name"), QMessageBox::Ok);
        return;
    }
    // A relative text is read the way the To column shows it: against the
    // base of the To-paths, never against the program's working folder.
    const bool bCategoryMode = ui->chkCategoryFile->isChecked() && !ctgRegExpList.isEmpty();
    const QString dpathToBase = bCategoryMode ? dpathMoveTo : dpathTargetBase;
    const QString wanted = text.startsWith(QLatin1Char('/'))
                               ? absoluteCleanPath(text)
                               : absoluteCleanPath(joinPath(dpathToBase, text));

    planRemove(dpath);
    const QString dpathTo = freeToPath(wanted);
    planSet(dpath, dpathTo);
    setItemText(item, COL_TO, toDisplayText(dpathTo));
    // A reason shown before (no picture date) no longer holds.
    setItemToolTip(item, COL_TO, QString());
    DlgDirEdit::instance()->hide();
    updateAlwaysDataInfo();
}

// ---- the folder edit dialog's reports ----

void FrmDirCategoryBase::slotDlgDirEditRename(QString dpathFrom, QString dpathTo)
{
    // The dialog may still show a folder of an earlier run (after "Init"
    // or a new search): such a report is not ours to carry out.
    QTreeWidgetItem *item = mapPathItem.value(dpathFrom, nullptr);
    if (!item || dpathTo.isEmpty() || dpathTo == dpathFrom)
        return;
    QString reason;
    if (!renameFolder(dpathFrom, dpathTo, &reason)) {
        QMessageBox::information(this, tr("Rename Dir"), tr("%1: %2").arg(dpathFrom, reason), QMessageBox::Ok);
        return;
    }
    updateUndoAction();

    const bool bPlanned = mapFromTo.contains(dpathFrom);
    const QString dpathToOld = mapFromTo.value(dpathFrom);
    planRemove(dpathFrom);
    itemRemove(dpathFrom);
    // Folders below it (nested targets) and anything else that named it.
    followRenamedFolder(dpathFrom, dpathTo);

    // The folder keeps going where it was going, under its new name; a
    // folder without a plan stays without one.
    QString dpathToNew;
    if (bPlanned) {
        const QString dpathToDir = parentPath(isAtOrBelow(dpathToOld, dpathFrom)
                                                  ? dpathTo + dpathToOld.mid(dpathFrom.size())
                                                  : dpathToOld);
        const QString wanted = joinPath(dpathToDir.isEmpty() ? QStringLiteral("/") : dpathToDir,
                                        lastPathName(dpathTo));
        for (int n = 0;; ++n) {
            dpathToNew = n == 0 ? wanted : numberedName(wanted, n);
            if (!takenOnDisk(dpathToNew) && !isPlannedTo(dpathToNew) && !mapFromTo.contains(dpathToNew))
                break;
        }
        planSet(dpathTo, dpathToNew);
    }

    itemSet(dpathTo, item);
    setItemText(item, COL_NAME, lastPathName(dpathTo));
    setItemText(item, COL_TO, toDisplayText(dpathToNew));
    item->setCheckState(COL_NAME, Qt::Checked);
    updateAlwaysDataInfo();

    DlgDirEdit *dlg = DlgDirEdit::instance();
    dlg->setDirPath(dpathTo, dpathTargetBaseUp);
    showDialog(dlg);
}

void FrmDirCategoryBase::walkToFolder(bool bNext)
{
    QTreeWidget *tree = ui->tree;
    QTreeWidgetItem *cur = tree->currentItem();
    // After "Init" or a new search the dialog can outlive the tree it
    // walked: with no current item there is nowhere to walk from.
    if (!cur)
        return;
    DlgDirEdit *dlg = DlgDirEdit::instance();
    dlg->hide();
    cur->setCheckState(COL_NAME, Qt::Checked);

    auto step = [tree, bNext](QTreeWidgetItem *from) {
        return bNext ? tree->itemBelow(from) : tree->itemAbove(from);
    };
    QTreeWidgetItem *target = step(cur);
    while (target && target->childCount() > 0)
        target = step(target);
    if (!target)
        return;

    tree->setCurrentItem(target);
    tree->scrollToItem(target);
    const QString dpath = termPath(target);
    if (dpath.isEmpty())
        return;
    dlg->setDirPath(dpath, dpathTargetBaseUp);
    showDialog(dlg);
}

void FrmDirCategoryBase::slotDlgDirEditReturnPrev()
{
    walkToFolder(false);
}

void FrmDirCategoryBase::slotDlgDirEditReturnNext()
{
    walkToFolder(true);
}

void FrmDirCategoryBase::slotDlgDirEditReturnClose()
{
    DlgDirEdit::instance()->hide();
}

// ---- check boxes, expansion and collapse ----

void FrmDirCategoryBase::on_tree_itemChanged(QTreeWidgetItem *item, int column)
{
    Q_UNUSED(column);
    if (bTreeChanging || !item)
        return;
    bTreeChanging = true;

    const Qt::CheckState state = item->checkState(COL_NAME);
    // A partial state is only ever a summary of the children: pushing it
    // down would untick every folder below (the move takes only checked
    // ones) and lose the user's choice.
    if (state != Qt::PartiallyChecked) {
        for (QTreeWidgetItem *sub : branchItems(item)) {
            if (sub->checkState(COL_NAME) != state)
                sub->setCheckState(COL_NAME, state);
        }
    }

    for (QTreeWidgetItem *up = item->parent(); up; up = up->parent()) {
        bool anyChecked = false;
        bool anyUnchecked = false;
        bool anyPartial = false;
        for (int i = 0; i < up->childCount(); ++i) {
            switch (up->child(i)->checkState(COL_NAME)) {
            case Qt::Checked: anyChecked = true; break;
            case Qt::Unchecked: anyUnchecked = true; break;
            default: anyPartial = true; break;
            }
        }
        Qt::CheckState upState = Qt::PartiallyChecked;
        if (!anyPartial && !anyChecked && anyUnchecked)
            upState = Qt::Unchecked;
        else if (!anyPartial && anyChecked && !anyUnchecked)
            upState = Qt::Checked;
        if (up->checkState(COL_NAME) != upState)
            up->setCheckState(COL_NAME, upState);
    }

    bTreeChanging = false;
}

void FrmDirCategoryBase::on_tree_itemExpanded(QTreeWidgetItem *item)
{
    if (bTreeExpanding || !item)
        return;
    bTreeExpanding = true;
    for (QTreeWidgetItem *sub : branchItems(item))
        sub->setExpanded(true);
    bTreeExpanding = false;
}

void FrmDirCategoryBase::on_tree_itemCollapsed(QTreeWidgetItem *item)
{
    if (bTreeCollapsing || !item)
        return;
    bTreeCollapsing = true;
    for (QTreeWidgetItem *sub : branchItems(item))
        sub->setExpanded(false);
    bTreeCollapsing = false;
}
