// The form's commands: the context menu and its actions, the target and
// MoveTo pickers, the settings-box buttons, the reset and dropped folders.
#include "categorizer/FrmDirCategoryBase.h"
#include "ui_FrmDirCategoryBase.h"

#include "engine/pathtext.h"
#include "fsutil/fsutil.h"
#include "options/options.h"

#include <QAction>
#include <QActionGroup>
#include <QContextMenuEvent>
#include <QDesktopServices>
#include <QDir>
#include <QStandardPaths>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QMenu>
#include <QMessageBox>
#include <QTranslator>
#include <QTreeWidget>
#include <QMimeData>
#include <QMutexLocker>
#include <QUrl>

void FrmDirCategoryBase::buildPopupMenu()
{
    menuPopup = new QMenu(this);
    // A disabled entry says why in its tooltip.
    menuPopup->setToolTipsVisible(true);

    auto addAction = [this](const QString &text, const QString &tip) {
        QAction *act = new QAction(text, this);
        act->setStatusTip(tip);
        menuPopup->addAction(act);
        return act;
    };

    // The editing entries come first, above the engine commands.
    actPreView = addAction(tr("PreView"), tr("PerView Image files"));
    connect(actPreView, &QAction::triggered, this, [this] { slotPreView(); });
    actEditName = addAction(tr("Edit Name"), tr("Edit Folder Name at current cell of Name column"));
    connect(actEditName, &QAction::triggered, this, [this] { slotEditName(); });
    actChangeGroup = addAction(tr("Change Group"), tr("Change group at current cell of Group column"));
    connect(actChangeGroup, &QAction::triggered, this, [this] { slotChangeGroup(); });
    actEditTo = addAction(tr("Edit To"), tr("Edit to-path at current cell of To column"));
    connect(actEditTo, &QAction::triggered, this, [this] { slotEditTo(); });

    menuDblCkActMode = menuPopup->addMenu(tr("DoubleClick Act Mode"));
    grpDblCkActMode = new QActionGroup(this);
    grpDblCkActMode->setExclusive(true);
    actDlgDirEdit = new QAction(tr("DlgDirEdit"), this);
    actDlgDirEdit->setCheckable(true);
    actDlgDirEdit->setChecked(true);
    actDlgImageList = new QAction(tr("DlgImageList"), this);
    actDlgImageList->setCheckable(true);
    grpDblCkActMode->addAction(actDlgDirEdit);
    grpDblCkActMode->addAction(actDlgImageList);
    menuDblCkActMode->addAction(actDlgDirEdit);
    menuDblCkActMode->addAction(actDlgImageList);
    connect(grpDblCkActMode, &QActionGroup::triggered, this,
            &FrmDirCategoryBase::slotGroupDblCkActMode);

    menuPopup->addSeparator();

    actCategorize = addAction(tr("Categorize"), tr("Categorize folder in target, and remake tree"));
    connect(actCategorize, &QAction::triggered, this, [this] { slotReCategorize(); });
    actLoadCategoryFile = addAction(tr("Load Category File"), tr("Load Category File, and re-categorize"));
    connect(actLoadCategoryFile, &QAction::triggered, this, [this] { slotLoadCategoryFile(); });
    actEditCategoryFile = addAction(tr("Edit Category File"), tr("Open category file with notepad.exe"));
    connect(actEditCategoryFile, &QAction::triggered, this, [this] { slotEditCategoryFile(); });
    actSetTarget = addAction(tr("Set Target"), tr("Set target path, and recategorize"));
    connect(actSetTarget, &QAction::triggered, this, [this] { slotSetTarget(); });
    actAddTarget = addAction(tr("Add Target"), tr("Add target path, and recategorize"));
    connect(actAddTarget, &QAction::triggered, this, [this] { slotAddTarget(); });
    actChangeToBase = addAction(tr("Set TO Dir"), tr("Set TO path from directory dialog"));
    connect(actChangeToBase, &QAction::triggered, this, [this] { slotChangeToBase(); });

    menuPopup->addSeparator();

    actTreeSort = addAction(tr("Tree Sort"), tr("Set enable/disable tree column"));
    actTreeSort->setCheckable(true);
    actTreeSort->setChecked(true);
    connect(actTreeSort, &QAction::triggered, this, &FrmDirCategoryBase::slotTreeSort);

    menuPopup->addSeparator();

    actInit = addAction(tr("Init"), tr("Data Initiarize"));
    connect(actInit, &QAction::triggered, this, [this] { slotInit(); });
    actDelEmpDir = addAction(tr("Delete Empty Dir"), tr("Delete empty folder in target dir"));
    connect(actDelEmpDir, &QAction::triggered, this, [this] { slotDelEmpDir(); });

    menuPopup->addSeparator();

    // The menu entry asks before moving; the "MoveDir" button does not.
    actExeMove = addAction(tr("Exe Move"), tr("Exe to Move Dir"));
    connect(actExeMove, &QAction::triggered, this, [this] { slotExeMove(true); });

    // Entries of our own come after the classic ones, which keep their
    // places.
    menuPopup->addSeparator();

    actUntick = addAction(tr("Untick"), tr("Untick the folder at current cell, so it is not moved"));
    connect(actUntick, &QAction::triggered, this, [this] { slotUntickCurrent(); });
    // Takes back the last run: moves, renames, made and deleted folders.
    actUndo = addAction(tr("Undo"), tr("Take back the last run"));
    connect(actUndo, &QAction::triggered, this, [this] { slotUndo(); });
    // Asked for when the menu opens: another program (or the command line)
    // may have written a run meanwhile.
    connect(menuPopup, &QMenu::aboutToShow, this, [this] { updateUndoAction(); });
    updateUndoAction();

    // A folder whose destination was taken by a folder: into that folder,
    // or beside it under a number; then the duplicates merges leave.
    actMergeInto = addAction(tr("Merge into the existing folder"),
                             tr("Move only the files the folder at the destination does not hold"));
    connect(actMergeInto, &QAction::triggered, this, [this] { slotMergeCurrent(true); });
    actMoveNumbered = addAction(tr("Move as a numbered folder"),
                                tr("Move the folder whole, beside the existing one under a numbered name"));
    connect(actMoveNumbered, &QAction::triggered, this, [this] { slotMergeCurrent(false); });
    actTrashDuplicates = addAction(tr("Move duplicates to Trash"),
                                   tr("Move the files the destination holds byte for byte to the Trash"));
    connect(actTrashDuplicates, &QAction::triggered, this, [this] { slotTrashDuplicates(); });
    connect(menuPopup, &QMenu::aboutToShow, this, [this] { updateMergeActions(); });
    updateMergeActions();

    menuPopup->addSeparator();

    actNewCategoryFile = addAction(tr("New Category File..."),
                                   tr("Write an example category file, load it and open it in an editor"));
    connect(actNewCategoryFile, &QAction::triggered, this, [this] { slotNewCategoryFile(); });

    menuPopup->addSeparator();

    // Each language is named in its own script, so a user who cannot read
    // the current one still finds theirs.
    menuLanguage = menuPopup->addMenu(tr("Language"));
    grpLanguage = new QActionGroup(this);
    grpLanguage->setExclusive(true);
    const QList<QPair<QString, QString>> languages{{QStringLiteral("en"), tr("English")},
                                                   {QStringLiteral("ja"), tr("日本語")}};
    for (const auto &lang : languages) {
        QAction *act = new QAction(lang.second, this);
        act->setData(lang.first);
        act->setCheckable(true);
        grpLanguage->addAction(act);
        menuLanguage->addAction(act);
    }
    connect(grpLanguage, &QActionGroup::triggered, this, &FrmDirCategoryBase::slotLanguage);
    // The tick follows the stored language, which "Init" or a reload may change.
    auto tickLanguage = [this] {
        const QString lang = getOptString(LANG).toLower();
        for (QAction *act : grpLanguage->actions())
            act->setChecked(act->data().toString() == lang);
    };
    tickLanguage();
    connect(menuLanguage, &QMenu::aboutToShow, this, tickLanguage);

    // The keys work wherever the focus is in the window (the tree above
    // all) and the menu shows them beside the entries.
    const QList<QPair<QAction *, QKeySequence>> keys{{actEditName, QKeySequence(Qt::Key_F2)},
                                                     {actCategorize, QKeySequence(Qt::Key_F5)},
                                                     {actUntick, QKeySequence(Qt::Key_Delete)},
                                                     {actUndo, QKeySequence(QKeySequence::Undo)}};
    for (const auto &key : keys) {
        key.first->setShortcut(key.second);
        key.first->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        QWidget::addAction(key.first);
    }
}

void FrmDirCategoryBase::slotUntickCurrent()
{
    QTreeWidgetItem *item = ui->tree->currentItem();
    // Only items with a check box are folders of the plan; the tree's own
    // change handler carries the state down the branch and up to the parents.
    if (item && item->data(COL_NAME, Qt::CheckStateRole).isValid())
        item->setCheckState(COL_NAME, Qt::Unchecked);
}

void FrmDirCategoryBase::updateMergeActions()
{
    if (!actMergeInto)
        return;
    const QString dpath = hashItemPath.value(ui->tree->currentItem());
    const bool compared = !dpath.isEmpty() && session.canMerge(dpath);
    const PlanEntry *e = compared ? session.entry(dpath) : nullptr;
    const QString whyNot = e ? session.whyNoMerge(dpath) : QString();
    actMergeInto->setEnabled(e && !e->match().merge && whyNot.isEmpty());
    actMergeInto->setToolTip(whyNot.isEmpty() ? actMergeInto->statusTip() : whyNot);
    actMoveNumbered->setEnabled(e && e->match().merge);
    // Before a move the Trash step is chosen in the move's question, as part
    // of its run; on its own it is offered for what a run left behind.
    actTrashDuplicates->setEnabled(session.hasDuplicatesLeft() && !session.duplicateFolders().isEmpty());
}

void FrmDirCategoryBase::slotMergeCurrent(bool merge)
{
    QTreeWidgetItem *item = ui->tree->currentItem();
    const QString dpath = hashItemPath.value(item);
    if (dpath.isEmpty() || !session.setMerge(dpath, merge))
        return;
    showFolder(dpath);
    // A folder already there is unticked when it merges, ticked when it
    // goes to a folder of its own; the tree's handler carries that up.
    const PlanEntry *e = session.entry(dpath);
    const Qt::CheckState state = e && e->ticked ? Qt::Checked : Qt::Unchecked;
    if (item->data(COL_NAME, Qt::CheckStateRole).isValid() && item->checkState(COL_NAME) != state)
        item->setCheckState(COL_NAME, state);
    updateAlwaysDataInfo();
}

void FrmDirCategoryBase::slotLanguage(QAction *act)
{
    const QString lang = act->data().toString();
    if (lang == getOptString(LANG).toLower())
        return;
    setOptString(LANG, lang);
    // The box speaks the chosen language, which the user can read.
    QTranslator translator;
    (void)translator.load(QStringLiteral(":/kovu_%1.qm").arg(lang));
    auto text = [&translator](const char *source) {
        const QString t = translator.translate("FrmDirCategoryBase", source);
        return t.isEmpty() ? QString::fromUtf8(source) : t;
    };
    QMessageBox::information(this, text(QT_TR_NOOP("Language")),
                             text(QT_TR_NOOP("The language changes when Folvane starts again.")));
}

void FrmDirCategoryBase::slotInit()
{
    // Everything runs on the GUI thread, so the lock can only be held here
    // by a reset that is still running further down the stack; a second
    // reset from inside it would wait for itself forever.
    if (!mutexInit.tryLock())
        return;
    initFromOption();
    updateAlwaysDataInfo();
    mutexInit.unlock();
}

void FrmDirCategoryBase::reportNotFolders(const QStringList &paths)
{
    QStringList lines;
    for (const QString &p : paths) {
        if (lines.size() == 3) {
            lines << tr("... and more");
            break;
        }
        lines << p;
    }
    QMessageBox::information(this, tr("Target Dir"),
                             tr("These are not folders and were left out:") + QLatin1Char('\n') + lines.join(QLatin1Char('\n')));
}

void FrmDirCategoryBase::slotProgressStop(bool bstop)
{
    Q_UNUSED(bstop);
    bProgressStop = true;
}

void FrmDirCategoryBase::slotSetTarget()
{
    const QString dpathStart = dpathTargetList.isEmpty() ? QString() : dpathTargetList.first();
    const QString dpath = QFileDialog::getExistingDirectory(this, tr("Select Target Dir"), dpathStart,
                                                            QFileDialog::ShowDirsOnly);
    if (dpath.isEmpty() || !QFileInfo::exists(dpath))
        return;
    session.setTargets(QStringList());
    slotAddTarget(QStringList{dpath});
}

void FrmDirCategoryBase::slotAddTarget()
{
    const QString dpathStart = dpathTargetList.isEmpty() ? QString() : dpathTargetList.first();
    const QString dpath = QFileDialog::getExistingDirectory(this, tr("Select Target Dir"), dpathStart,
                                                            QFileDialog::ShowDirsOnly);
    if (dpath.isEmpty() || !QFileInfo::exists(dpath))
        return;
    slotAddTarget(QStringList{dpath});
}

void FrmDirCategoryBase::slotChangeToBase()
{
    const QString dpath = QFileDialog::getExistingDirectory(this, tr("Set TO Dir"), dpathMoveTo,
                                                            QFileDialog::ShowDirsOnly);
    if (dpath.isEmpty() || !QFileInfo::exists(dpath))
        return;
    session.setMoveTo(absoluteCleanPath(dpath));
    updateAlwaysDataInfo();
}

void FrmDirCategoryBase::slotEditCategoryFile()
{
    if (fpathCategory.isEmpty() || !isFilePath(fpathCategory)) {
        // Always an answer the user can see: say why nothing opened.
        QMessageBox::information(this, tr("Edit Category File"),
                                 fpathCategory.isEmpty() ? tr("No category file is loaded.")
                                                         : tr("The category file is not there any more:\n%1").arg(fpathCategory));
        return;
    }
    openCategoryFile();
}

void FrmDirCategoryBase::openCategoryFile()
{
    // The desktop's own handler for the file's type opens it; the path is
    // handed over as a URL, never through a shell command line.
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(fpathCategory))) {
        QMessageBox::information(this, tr("Edit Category File"),
                                 tr("No program of this desktop opens the file. Open it with a text editor:\n%1")
                                     .arg(fpathCategory));
    }
}

QString FrmDirCategoryBase::exampleCategoryText(const QString &dpathBase)
{
    return tr("; A Folvane category file. Lines starting with ';' or '#' are comments.\n"
              "; The first other line is the base folder everything is sorted into:\n"
              "%1\n"
              "\n"
              "; Then one entry per line: a pattern, a comma, a group. The first entry\n"
              "; whose pattern occurs in a folder's path (any letter case; * and ? as\n"
              "; wildcards) sends the folder to that group below the base.\n"
              "cat, Animals\n"
              "holiday 20??, Travel\n"
              "\n"
              "; A group with date fields ({year}, {month}, {day}, {date}) takes the date\n"
              "; the folder's pictures were taken:\n"
              "DCIM, Camera/{year}/{year}-{month}\n")
        .arg(dpathBase);
}

void FrmDirCategoryBase::slotNewCategoryFile()
{
    const QString dpathStart = fpathCategory.isEmpty() ? QDir::homePath() : QFileInfo(fpathCategory).absolutePath();
    QString fpath = QFileDialog::getSaveFileName(this, tr("New Category File"), dpathStart + QStringLiteral("/folvane.ctg"),
                                                 tr("CategoryFile (*.ctg);;All (*.*)"));
    if (fpath.isEmpty())
        return;
    if (QFileInfo(fpath).suffix().isEmpty())
        fpath += QStringLiteral(".ctg");
    // The base the example names: where sorted pictures usually live.
    const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    const QString dpathBase = joinPath(pictures.isEmpty() ? QDir::homePath() : pictures, tr("Sorted"));
    QString error;
    if (!writeWholeFile(fpath, exampleCategoryText(dpathBase).toUtf8(), &error)) {
        QMessageBox::information(this, tr("New Category File"), tr("%1: %2").arg(fpath, error));
        return;
    }
    loadCategoryFile(fpath);
    ui->editCategoryFPath->setText(fpathCategory);
    setOptString(FRM_DIRCATE_CTFILE, fpathCategory);
    updateAlwaysDataInfo();
    openCategoryFile();
}

void FrmDirCategoryBase::on_btnCategoryFPath_clicked(bool checked)
{
    Q_UNUSED(checked);
    slotLoadCategoryFile();
}

void FrmDirCategoryBase::on_btnTargetDPathFrom_clicked(bool checked)
{
    Q_UNUSED(checked);
    slotSetTarget();
}

void FrmDirCategoryBase::on_btnTargetDPathTo_clicked(bool checked)
{
    Q_UNUSED(checked);
    slotChangeToBase();
}

void FrmDirCategoryBase::on_btnMoveDir_clicked(bool checked)
{
    Q_UNUSED(checked);
    slotExeMove(false);
}

void FrmDirCategoryBase::contextMenuEvent(QContextMenuEvent *event)
{
    event->accept();
    menuPopup->exec(event->globalPos());
}

void FrmDirCategoryBase::dragEnterEvent(QDragEnterEvent *event)
{
    // Entering and moving over the form follow the same rule.
    dragMoveEvent(event);
}

void FrmDirCategoryBase::dragMoveEvent(QDragMoveEvent *event)
{
    const Qt::DropAction act = event->proposedAction();
    if (event->mimeData()->hasUrls() && (act == Qt::CopyAction || act == Qt::MoveAction))
        event->acceptProposedAction();
}

void FrmDirCategoryBase::dropEvent(QDropEvent *event)
{
    if (!event->mimeData()->hasUrls() || event->proposedAction() == Qt::LinkAction) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();

    QStringList fdpathList;
    for (const QUrl &url : event->mimeData()->urls()) {
        // Only local files and folders can become targets; a remote URL
        // has no local path at all.
        const QString fdpath = url.toLocalFile();
        if (!fdpath.isEmpty())
            fdpathList << fdpath;
    }
    if (fdpathList.size() == 1 && isFilePath(fdpathList.first())
        && hasSuffix(fdpathList.first(), QStringLiteral("kovu")))
        return;

    // The search runs after the drop has been answered, so the program the
    // folders were dragged from is not kept waiting for it.
    QMetaObject::invokeMethod(
        this, [this, fdpathList] { slotAddTarget(fdpathList); }, Qt::QueuedConnection);
}
