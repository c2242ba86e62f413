#include "dialogs/dlgdiredit.h"
#include "ui_dlgdiredit.h"

#include "fsutil/fsutil.h"
#include "options/options.h"
#include "options/windowgeometry.h"

#include <QDir>
#include <QFileInfo>
#include <QHideEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QShowEvent>
#include <QTreeWidgetItem>

DlgDirEdit *DlgDirEdit::instance()
{
    static DlgDirEdit *dlg = nullptr;
    if (!dlg)
        dlg = new DlgDirEdit(nullptr);
    return dlg;
}

DlgDirEdit::DlgDirEdit(QWidget *parent)
    : QDialog(parent), ui(new Ui::DlgDirEditBase)
{
    ui->setupUi(this);
    ui->dtree->setAlternatingRowColors(true);
    setWindowFlags(windowFlags() | Qt::Tool);
    // Return in the name field applies the typed name. No button is the
    // dialog's default, so none can take Return away from the field ("Prev"
    // would otherwise walk on and drop the name).
    for (QPushButton *btn : findChildren<QPushButton *>()) {
        btn->setAutoDefault(false);
        btn->setDefault(false);
    }
    connect(ui->editDname, &QLineEdit::returnPressed, this, [this] { on_btnRename_clicked(false); });
    dpathCur.clear();
    ui->dtree->clear();
    ui->editDname->clear();
}

DlgDirEdit::~DlgDirEdit()
{
    delete ui;
}

void DlgDirEdit::setDirPath(const QString &dpath, const QString &dpathBaseNew)
{
    dpathCur = dpath;
    dpathBase = dpathBaseNew;
    ui->dtree->clear();
    ui->editDname->clear();

    QString shown = dpathCur;
    if (!dpathBase.isEmpty() && QFileInfo::exists(dpathBase))
        shown = QDir(dpathBase).relativeFilePath(dpathCur);

    const QStringList parts = shown.split(QLatin1Char('/'), Qt::KeepEmptyParts);
    ui->editDname->setText(parts.last());

    QTreeWidgetItem *item = nullptr;
    for (const QString &part : parts) {
        QTreeWidgetItem *child = item ? new QTreeWidgetItem(item)
                                      : new QTreeWidgetItem(ui->dtree);
        child->setText(0, part);
        item = child;
    }
    ui->dtree->expandAll();

    // Preselect the folder's parent: its name is the one most often
    // combined with the folder's own.
    if (parts.size() >= 2)
        ui->dtree->setCurrentItem(item->parent());
    else
        ui->dtree->setCurrentItem(nullptr);
}

// The text of the chosen node, or empty (after telling the user) when no
// node is chosen.
QString DlgDirEdit::selectedName()
{
    QTreeWidgetItem *item = ui->dtree->currentItem();
    if (!item) {
        QMessageBox::information(this, tr("Attention"), tr("No Selected Item"),
                                 QMessageBox::Ok);
        return QString();
    }
    return item->text(0);
}

// Announces the rename of the current folder to dnameNew, at the free name
// the engine gives for it. A name that would leave the folder's parent, or
// that names no entry at all, is refused: the rename would move the folder
// elsewhere or give it a meaningless name.
bool DlgDirEdit::emitRename(const QString &dnameNew)
{
    if (dpathCur.isEmpty())
        return false;
    const QString dpathTo = freeRenamePath(dpathCur, dnameNew);
    if (dpathTo.isEmpty()) {
        QMessageBox::information(this, tr("Attention"), tr("Invalid Folder Name"),
                                 QMessageBox::Ok);
        return false;
    }
    // A copy: a listener may load the next folder before the next one hears.
    const QString dpathFrom = dpathCur;
    emit sig_renamePath(dpathFrom, dpathTo);
    return true;
}

void DlgDirEdit::renameAndGoNext(const QString &dnameNew)
{
    if (!emitRename(dnameNew))
        return;
    emit sig_returnNext();
    if (isModal())
        accept();
}

void DlgDirEdit::on_btnAddS_clicked(bool)
{
    const QString sel = selectedName();
    if (sel.isEmpty())
        return;
    renameAndGoNext(sel + QLatin1Char('_') + lastPathName(dpathCur));
}

void DlgDirEdit::on_btnSet_clicked(bool)
{
    const QString sel = selectedName();
    if (sel.isEmpty())
        return;
    renameAndGoNext(sel);
}

void DlgDirEdit::on_btnAddE_clicked(bool)
{
    const QString sel = selectedName();
    if (sel.isEmpty())
        return;
    renameAndGoNext(lastPathName(dpathCur) + QLatin1Char('_') + sel);
}

void DlgDirEdit::on_btnRename_clicked(bool)
{
    emitRename(ui->editDname->text());
}

void DlgDirEdit::on_btnPrev_clicked(bool)
{
    emit sig_returnPrev();
    if (isModal())
        accept();
}

void DlgDirEdit::on_btnNext_clicked(bool)
{
    emit sig_returnNext();
    if (isModal())
        accept();
}

void DlgDirEdit::on_btnClose_clicked(bool)
{
    emit sig_returnClose();
    if (isModal())
        reject();
}

void DlgDirEdit::showEvent(QShowEvent *event)
{
    restoreWindowGeometry(this, DLG_DIR_EDIT_X, DLG_DIR_EDIT_Y, DLG_DIR_EDIT_W, DLG_DIR_EDIT_H);
    QDialog::showEvent(event);
}

void DlgDirEdit::hideEvent(QHideEvent *event)
{
    setOptInt(DLG_DIR_EDIT_X, pos().x());
    setOptInt(DLG_DIR_EDIT_Y, pos().y());
    setOptInt(DLG_DIR_EDIT_W, geometry().width());
    setOptInt(DLG_DIR_EDIT_H, geometry().height());
    QDialog::hideEvent(event);
}
