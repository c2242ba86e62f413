// Correcting the plan in the tree before the move: renames on disk through
// the folder edit dialog or an input box, walking from folder to folder,
// group and destination changes, the preview, the double-click mode, and
// the tree's check boxes, expansion and collapse acting on whole branches.
#include "categorizer/FrmDirCategoryBase.h"
#include "ui_FrmDirCategoryBase.h"

#include "engine/backgroundrun.h"
#include "engine/plan/dategroup.h"
#include "engine/changes/executor.h"
#include "engine/pathtext.h"
#include "engine/dates/photodate.h"
#include "engine/plan/planner.h"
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
    if (dpath.isEmpty() || !pathTaken(dpath))
        return QString();
    return dpath;
}

QString FrmDirCategoryBase::toDisplayText(const QString &dpathTo) const
{
    return session.toDisplayText(dpathTo);
}

void FrmDirCategoryBase::showFolder(const QString &dpath)
{
    QTreeWidgetItem *item = mapPathItem.value(dpath, nullptr);
    const PlanEntry *e = session.entry(dpath);
    if (!item || !e)
        return;
    setItemText(item, COL_GROUP, session.groupText(dpath));
    // A folder that cannot be planned shows why in place of a To-path.
    const QString why = !e->blocked().isEmpty() ? e->blocked() : e->unplanned();
    setItemText(item, COL_TO, why.isEmpty() ? toDisplayText(session.toOf(dpath)) : why);
    // What was found at a taken destination, and what the move does.
    setItemToolTip(item, COL_TO, why.isEmpty() ? session.matchText(dpath) : why);
    showNumbered(item, dpath);
    showDate(item, e->date(), e->dateSource());
}

void FrmDirCategoryBase::showDate(QTreeWidgetItem *item, const QDate &date, PhotoDateSource source)
{
    const QSignalBlocker blocker(ui->tree);
    const QString text = date.toString(Qt::ISODate);
    item->setText(COL_DATE, photoDateText(text, source));
    const QString tip = tr("Earliest picture date: %1").arg(photoDateText(text, source, true));
    if (source == PhotoDateSource::FileTime) {
        // Only when the files were written: often the day they were
        // copied, not the day the pictures were taken. Shown as a guess.
        item->setForeground(COL_DATE, ui->tree->palette().brush(QPalette::PlaceholderText));
        item->setToolTip(COL_DATE, tip + QLatin1Char('\n') + tr("No picture of the folder says when it was taken"));
    } else {
        item->setData(COL_DATE, Qt::ForegroundRole, QVariant());
        item->setToolTip(COL_DATE, date.isValid() ? tip : QString());
    }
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

void FrmDirCategoryBase::showFollowedRename(const QString &dpathOld, const QString &dpathNew,
                                            const QString &fpathCategoryOld, const QStringList &changed)
{
    rekeyItems(dpathOld, dpathNew);
    if (!dpathTargetList.isEmpty() && ui->editTargetDPathFrom->text() != dpathTargetList.first())
        ui->editTargetDPathFrom->setText(dpathTargetList.first());
    showMoveTo();
    // The category file in use is remembered where it now is.
    if (fpathCategory != fpathCategoryOld) {
        ui->editCategoryFPath->setText(fpathCategory);
        setOptString(FRM_DIRCATE_CTFILE, fpathCategory);
    }
    // Destinations inside the renamed folder followed it.
    for (const QString &dpath : changed)
        showFolder(dpath);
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
    const QString fpathCategoryOld = fpathCategory;
    QString reason;
    QStringList changed;
    if (!session.renameFolder(dpathOld, dpathNew, &reason, &changed)) {
        QMessageBox::information(this, tr("Rename Dir"), tr("%1: %2").arg(dpathOld, reason), QMessageBox::Ok);
        return;
    }
    updateUndoAction();
    // Only paths that start with the old folder follow it.
    showFollowedRename(dpathOld, dpathNew, fpathCategoryOld, changed);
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

    QStringList dpaths;
    for (QTreeWidgetItem *item : std::as_const(items))
        dpaths << hashItemPath.value(item);
    // Date groups need the folders' dates: those the run did not read yet
    // are read on a worker, as the run reads them.
    if (session.groupsNeedDates()) {
        progressBegin();
        emit sig_StatusProgressStart(tr("Reading photo dates..."));
        emit sig_StatusProgressRange(0, int(dpaths.size()));
        bProgressStop = false;
        bool read = false;
        runInBackground([&](BackgroundRun &w) {
            read = session.readDates(
                dpaths, [&w] { return w.stop.load(); },
                [&w, this](int i) { w.post([this, i] { emit sig_StatusProgressSetVal(i); }); });
        });
        progressEnd();
        if (!read)
            return; // cancelled: nothing changes
    }

    const PlanSession::GroupOffer offer = session.groupOffer(dpaths);
    QString group = offer.current;
    {
        DlgGroupSelect dlg(this);
        dlg.setGroupList(offer.choices, &group);
        dlg.exec();
    }
    if (group == DlgGroupSelect::CANCEL_ANSWER)
        return;
    const int chosen = offer.choices.indexOf(group);
    if (!group.isEmpty() && chosen < 0)
        return;
    session.changeGroup(dpaths, group.isEmpty() ? QString() : offer.written.at(chosen));
    for (const QString &dpath : std::as_const(dpaths))
        showFolder(dpath);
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
    if (session.editTo(dpath, text).isEmpty())
        return;
    showFolder(dpath);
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
    const QString fpathCategoryOld = fpathCategory;
    QString reason;
    QStringList changed;
    if (!session.renameFolder(dpathFrom, dpathTo, &reason, &changed)) {
        QMessageBox::information(this, tr("Rename Dir"), tr("%1: %2").arg(dpathFrom, reason), QMessageBox::Ok);
        return;
    }
    updateUndoAction();
    // The folder, the folders below it (nested targets) and anything else
    // that named it follow; it keeps going where it was going, under its
    // new name.
    showFollowedRename(dpathFrom, dpathTo, fpathCategoryOld, changed);
    setItemText(item, COL_NAME, lastPathName(dpathTo));
    showFolder(dpathTo);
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
            // The tick is the plan's: the session keeps it.
            const auto term = hashItemPath.constFind(sub);
            if (term != hashItemPath.constEnd())
                session.setTicked(term.value(), state == Qt::Checked);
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
    filter.closed.remove(item); // the user's now, not the filter's to open
    if (bTreeExpanding || !item)
        return;
    bTreeExpanding = true;
    for (QTreeWidgetItem *sub : branchItems(item))
        sub->setExpanded(true);
    bTreeExpanding = false;
}

void FrmDirCategoryBase::on_tree_itemCollapsed(QTreeWidgetItem *item)
{
    filter.closed.remove(item); // the user's now, not the filter's to open
    if (bTreeCollapsing || !item)
        return;
    bTreeCollapsing = true;
    for (QTreeWidgetItem *sub : branchItems(item))
        sub->setExpanded(false);
    bTreeCollapsing = false;
}
