#include "categorizer/FrmDirCategoryBase.h"
#include "ui_FrmDirCategoryBase.h"

#include "dialogs/dlgdiredit.h"
#include "fsutil/fsutil.h"
#include "imagelist/DlgImageList.h"
#include "options/options.h"
#include "options/windowgeometry.h"

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QCloseEvent>
#include <QFont>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QShortcut>
#include <QStyle>
#include <QTreeWidget>

#include <algorithm>

FrmDirCategoryBase::FrmDirCategoryBase(QWidget *parent)
    : FrmResultIF(parent), ui(new Ui::FrmDirCategoryBase)
{
    ui->setupUi(this);
    ui->chkCategoryFile->setChecked(true);
    // The tick is the user's choice to plan with the category file; the
    // session decides from it (however the box is set).
    connect(ui->chkCategoryFile, &QCheckBox::toggled, this, [this](bool on) { session.setUseCategory(on); });
    // A folder typed into the TargetDir field and confirmed with Return is
    // searched, as "Categorize" does.
    connect(ui->editTargetDPathFrom, &QLineEdit::returnPressed, this, [this] {
        if (takeTypedTarget())
            categorize();
    });

    // The filter: Ctrl+F goes to it, Escape in it clears it.
    connect(ui->editFilter, &QLineEdit::textChanged, this, &FrmDirCategoryBase::applyFilter);
    auto *findShortcut = new QShortcut(QKeySequence::Find, this);
    connect(findShortcut, &QShortcut::activated, this, [this] {
        ui->editFilter->setFocus(Qt::ShortcutFocusReason);
        ui->editFilter->selectAll();
    });
    auto *clearShortcut = new QShortcut(QKeySequence(Qt::Key_Escape), ui->editFilter);
    clearShortcut->setContext(Qt::WidgetShortcut);
    connect(clearShortcut, &QShortcut::activated, ui->editFilter, &QLineEdit::clear);

    // The form keeps the status text on a line of its own, so the counts
    // are visible without a status bar.
    connect(this, &FrmDirCategoryBase::sig_StatusDataInfo, ui->lblStatus, &QLabel::setText);

    QTreeWidget *tree = ui->tree;
    tree->header()->setSectionsMovable(true);
    if (getOptBool(OPT_AUTO_RESIZE_RC)) {
        for (int c = COL_NAME; c < COL_COUNT; ++c)
            tree->resizeColumnToContents(c);
    }
    tree->setAlternatingRowColors(true);
    // Every row is one line of text: the view need not ask each of a hundred
    // thousand items for its height.
    tree->setUniformRowHeights(true);
    // Names read A to Z until the user clicks a header (the header's own
    // default indicator is descending).
    tree->header()->setSortIndicator(COL_NAME, Qt::AscendingOrder);
    tree->setSortingEnabled(true);
    // Every change goes through the dialogs: no editing inside the tree.
    tree->setEditTriggers(QAbstractItemView::NoEditTriggers);

    // The context menu carries every command of the form; dropped folders
    // become targets.
    buildPopupMenu();
    setAcceptDrops(true);

    // The folder edit dialog reports its renames and walks to the form.
    connectDlgDirEdit();

    initFromOption();
}

FrmDirCategoryBase::~FrmDirCategoryBase()
{
    if (disposer.joinable())
        disposer.join();
    delete ui;
}

void FrmDirCategoryBase::setIniFile(bool bUse, const QString &fpath)
{
    bUseIni = bUse;
    fpathIni = fpath;
    if (!bUseIni)
        return;

    // Bounded to the screen: a damaged file may ask for any size.
    QApplication::setFont(storedFont(this));
    restoreWindowGeometry(this, MAINWINDOW_X, MAINWINDOW_Y, MAINWINDOW_WIDTH, MAINWINDOW_HEIGHT);
}



void FrmDirCategoryBase::initFromOption()
{
    const bool grouping = getOptBool(FRM_DIRCATE_GROUPING);
    ui->grpSetBox->setChecked(grouping);
    ui->frmSettingInner->setVisible(grouping);
    setOptBool(FRM_DIRCATE_GROUPING, grouping);

    const bool useCategory = getOptBool(FRM_DIRCATE_CTFILE_USE);
    ui->chkCategoryFile->setChecked(useCategory);
    ui->editCategoryFPath->setEnabled(useCategory);
    ui->btnCategoryFPath->setEnabled(useCategory);
    setOptBool(FRM_DIRCATE_CTFILE_USE, useCategory);
    session.setUseCategory(useCategory);

    updateAlwaysDataInfo();

    // A stored category file that has gone is dropped from the form.
    const QString fpathStored = getOptString(FRM_DIRCATE_CTFILE);
    if (isFilePath(fpathStored))
        loadCategoryFile(fpathStored);
    else
        session.forgetCategoryFile();
    ui->editCategoryFPath->setText(fpathCategory);

    const bool sort = getOptBool(FRM_DIRCATE_TREE_SORT);
    ui->tree->setSortingEnabled(sort);
    actTreeSort->setChecked(sort);

    clearRunState();

    restoreDblCkActMode();

    ui->editTargetDPathFrom->setText(QString());
    ui->tree->clear();
}

void FrmDirCategoryBase::clearRunState()
{
    clearCategoryTree();
    session.reset();
}

bool FrmDirCategoryBase::slotIsEdit()
{
    return false;
}

void FrmDirCategoryBase::slotViewResizeRC(bool bforce)
{
    if (!bforce && !getOptBool(OPT_AUTO_RESIZE_RC))
        return;
    for (int c = COL_NAME; c < COL_COUNT; ++c)
        ui->tree->resizeColumnToContents(c);
}

void FrmDirCategoryBase::updateAlwaysDataInfo()
{
    QString mess;
    if (ui->chkCategoryFile->isChecked()) {
        mess = tr("Category:%1, TargetDir:%2, MoveDir:%3")
                   .arg(ctgRegExpList.size())
                   .arg(nTargetDir)
                   .arg(mapFromTo.size());
    } else {
        mess = tr("TargetDir:%1, MoveDir:%2").arg(nTargetDir).arg(mapFromTo.size());
    }
    mess += QLatin1Char(' ');
    emit sig_StatusDataInfo(mess);
    showPlanState();
    showSummary();
}

void FrmDirCategoryBase::showPlanState()
{
    showMoveTo();
    // A plan made from other inputs than those shown is marked above the
    // tree and in the status line, and is never moved.
    const QString why = session.outOfDate();
    ui->lblPlanOutOfDate->setText(why);
    ui->lblPlanOutOfDate->setVisible(!why.isEmpty());
}

void FrmDirCategoryBase::showSummary()
{
    QLabel *label = ui->lblSummary;
    if (!moveResultText.isEmpty()) {
        label->setText(moveResultText);
        label->setToolTip(moveResultText);
        return;
    }
    const QString outOfDate = session.outOfDate();
    if (!outOfDate.isEmpty()) {
        label->setText(outOfDate);
        label->setToolTip(outOfDate);
        return;
    }
    if (session.planEntries().isEmpty()) {
        label->clear();
        label->setToolTip(QString());
        return;
    }
    const PlanSummary s = session.summary();
    const auto groupName = [this](const QString &group) {
        return group.isEmpty() ? tr("(into the base)") : group;
    };
    // The label: the largest groups, what got numbers, and a warning when
    // many folders share a name; the tooltip: all of it.
    QStringList shown;
    for (int i = 0; i < s.groups.size() && i < 3; ++i)
        shown << tr("%1 %2").arg(groupName(s.groups.at(i).first)).arg(s.groups.at(i).second);
    if (s.groups.size() > 3)
        shown << tr("...");
    QStringList parts{shown.join(QLatin1String(", "))};
    if (s.numbered > 0)
        parts << tr("%n numbered", "", s.numbered);
    // Folders compared with the one at their destination.
    if (s.alreadyThere > 0)
        parts << tr("%n already there", "", s.alreadyThere);
    if (s.merging > 0)
        parts << tr("%n merge", "", s.merging);
    if (!s.crowds.isEmpty())
        parts << tr("%n names shared by ten folders or more", "", int(s.crowds.size()));
    label->setText(parts.join(QStringLiteral(" · ")));

    QStringList tip{tr("Folders per group:")};
    for (const auto &g : std::as_const(s.groups))
        tip << tr("  %1: %2").arg(groupName(g.first)).arg(g.second);
    tip << tr("%n pictures in the folders shown", "", s.pictures);
    if (s.numbered > 0)
        tip << tr("%n folders get a numbered name, because their name is taken (the To cell says by what)", "",
                  s.numbered);
    if (s.alreadyThere > 0)
        tip << tr("%n folders are already there: every picture is at their destination, so they are not ticked", "",
                  s.alreadyThere);
    if (s.merging > 0)
        tip << tr("%n folders merge into the folder at their destination: only the files not there go", "",
                  s.merging);
    for (int i = 0; i < s.crowds.size() && i < 5; ++i) {
        const PlanSummary::Crowd &c = s.crowds.at(i);
        tip << tr("%1 folders share the name \"%2\" in %3: a date group (such as %3/{year}) or another group "
                  "would keep them apart")
                   .arg(c.folders)
                   .arg(c.name, c.group.isEmpty() ? groupName(QString()) : c.group);
    }
    if (s.noGroup > 0)
        tip << tr("%n folders match no entry and stay", "", s.noGroup);
    if (s.noDate > 0)
        tip << tr("%n folders have no picture date for their date group and stay", "", s.noDate);
    if (s.blocked > 0)
        tip << tr("%n folders cannot be moved", "", s.blocked);
    label->setToolTip(tip.join(QLatin1Char('\n')));
}

void FrmDirCategoryBase::slotTreeSort(bool bval)
{
    ui->tree->setSortingEnabled(bval);
    setOptBool(FRM_DIRCATE_TREE_SORT, bval);
}

void FrmDirCategoryBase::on_grpSetBox_clicked(bool checked)
{
    ui->frmSettingInner->setVisible(checked);
    setOptBool(FRM_DIRCATE_GROUPING, checked);
}

void FrmDirCategoryBase::on_chkCategoryFile_clicked(bool checked)
{
    ui->editCategoryFPath->setEnabled(checked);
    ui->btnCategoryFPath->setEnabled(checked);
    setOptBool(FRM_DIRCATE_CTFILE_USE, checked);
    session.setUseCategory(checked);
    updateAlwaysDataInfo();
}

void FrmDirCategoryBase::closeEvent(QCloseEvent *event)
{
    // A run is stopped as Cancel stops it (after the folder under way; an
    // undo ends first), then the window closes.
    if (runUnderWay) {
        event->ignore();
        if (closeAfterRun)
            return;
        const QMessageBox::StandardButton answer = QMessageBox::question(
            this, tr("Close"),
            tr("A run is under way. Stop it after the folder being moved, and close the window?"),
            QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
        if (answer == QMessageBox::Yes && runUnderWay) {
            closeAfterRun = true;
            bProgressStop = true;
        } else if (answer == QMessageBox::Yes) {
            // The run ended while the question was up.
            QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
        }
        return;
    }
    // The folder edit and image list windows have no parent: left open they
    // would keep the program running with no main window. Hiding them also
    // puts their geometry and settings into the store before it is saved.
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (QWidget *w : windows) {
        if (w != this && w->isVisible() && (qobject_cast<DlgImageList *>(w) || qobject_cast<DlgDirEdit *>(w)))
            w->hide();
    }
    if (bUseIni) {
        setOptInt(MAINWINDOW_X, pos().x());
        setOptInt(MAINWINDOW_Y, pos().y());
        setOptInt(MAINWINDOW_WIDTH, geometry().width());
        setOptInt(MAINWINDOW_HEIGHT, geometry().height());
        saveOptions(fpathIni);
    }
    event->accept();
}
