/*
 * Shows the pictures of one folder as a list beside a scrolling view, with paging, zoom, rotation
 * and mouse actions. openFolder fills fpathList, rebuildList turns it into list rows, and
 * drawCurrentImage shows the path at currentIndex, either in the label or in the big picture view.
 * Row number, position in fpathList and currentIndex are the same number, so list and paths have
 * to change together. Buttons, menu entries, combo boxes and the view's signals end in a few
 * shared setters, which block the widgets' own signals so that one action draws once. Thumbnails
 * come from a worker thread that has to be stopped before it is replaced. Settings are read at
 * construction and stored whenever the window hides.
 */
#include "imagelist/DlgImageList.h"
#include "options/windowgeometry.h"

#include <QAction>
#include <QActionGroup>
#include <QCoreApplication>
#include <QContextMenuEvent>
#include <QDir>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QHideEvent>
#include <QIcon>
#include <QInputDialog>
#include <QMenu>
#include <QMimeData>
#include <QPixmap>
#include <QScrollBar>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QStyle>
#include <QSplitter>
#include <QTimer>
#include <QUrl>

#include "engine/dates/photodate.h"
#include "fsutil/fsutil.h"
#include "imagelist/FlowLayout.h"
#include "imagelist/PathSort.h"
#include "imagelist/ScrollAreaDIL.h"
#include "imagelist/ThreadImgListIcon.h"
#include "imagelist/BigPictureView.h"
#include "options/options.h"


namespace {

const int DEFAULT_LIST_VIEW_MODE = 0;
const int DEFAULT_ICON_SIZE_INDEX = 0;
// An index into the six action names the constructor puts into the click and wheel boxes.
const int DEFAULT_CLICK_ACT_INDEX = 2;   // "Page"
const int DEFAULT_WHEEL_ACT_INDEX = 0;   // "Move"
const int DEFAULT_WHEEL_RATE = 5;
const int MAX_WHEEL_RATE = 1000;
const int ACT_COUNT = 6;

// count is exclusive: with six actions, 5 is kept, while 6 and -1 give the fallback.
int inRangeOr(int value, int count, int fallback)
{
    return value >= 0 && value < count ? value : fallback;
}

} // namespace

// Built on the first call and then reused, so folder, zoom and rotation survive closing and
// reopening the window. It has no parent and is not deleted here.
DlgImageList *DlgImageList::instance()
{
    static DlgImageList *dlg = nullptr;
    if (!dlg)
        dlg = new DlgImageList();
    return dlg;
}

DlgImageList::DlgImageList(QWidget *parent)
    : QDialog(parent)
{
    applyImageAllocationLimit();
    ui.setupUi(this);

    // These tables have to be filled before the combo boxes: adding the first item already runs
    // slots that index zoomTypes and rotAngles, and rebuildList calls iconSizes.first(), which
    // must not meet an empty list.
    iconSizes = {32, 64, 128};
    for (int z = int(ZoomType::R010); z <= int(ZoomType::WITHIN_WH); ++z)
        zoomTypes.append(ZoomType(z));
    // Parallel to zoomTypes: a combo or menu index picks the name here and the type there. A new
    // zoom type needs its name at the same position.
    zoomNames = QStringList{tr("10%"), tr("25%"), tr("50%"), tr("75%"), tr("100%"),
                            tr("125%"), tr("150%"), tr("200%"), tr("400%"), tr("800%"),
                            tr("1600%"), tr("2400%"), tr("3200%"), tr("6400%"),
                            tr("withinW"), tr("withinH"), tr("withinWxH")};
    // The steps for zooming in and out leave out the three fitting types, so looking one of those
    // up gives -1; slotZoomIn and slotZoomOut rely on that.
    for (int z = int(ZoomType::R010); z <= int(ZoomType::R6400); ++z)
        zoomSteps.append(ZoomType(z));
    rotAngles = {0, 90, 180, 270};
    rotNames = QStringList{QStringLiteral("0"), QStringLiteral("90"),
                           QStringLiteral("180"), QStringLiteral("270")};
    // The form's own sizes are kept because the icon modes overwrite them; rebuildList puts them
    // back for the text mode.
    listIconSize0 = ui.list->iconSize();
    listGridSize0 = ui.list->gridSize();
    unreadableIcon = style()->standardIcon(QStyle::SP_FileIcon);
    wrapButtonBar();

    // The view replaces the form's scroll area before the combo boxes are
    // filled, since filling them already runs slots that reach the view.
    QWidget *contents = ui.scrollArea->takeWidget();
    view = new ScrollAreaDIL(this);
    view->setObjectName(QStringLiteral("ScrollAreaDIL"));
    view->setWidgetResizable(true);
    view->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    contents->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    view->setWidget(contents);
    // takeWidget has handed the contents over, so deleting the old scroll area does not take the
    // label inside them along.
    delete ui.scrollArea;
    ui.scrollArea = nullptr;
    ui.label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Shares the contents' layout with the label. drawCurrentImage shows one and hides the other,
    // so the hidden one takes no room.
    bigView = new BigPictureView(contents);
    bigView->setObjectName(QStringLiteral("bigView"));
    bigView->hide();
    ui.vLayoutContents->addWidget(bigView, 0, Qt::AlignLeft | Qt::AlignTop);
    connect(view, &ScrollAreaDIL::sig_zoomIn, this, &DlgImageList::slotZoomIn);
    connect(view, &ScrollAreaDIL::sig_zoomOut, this, &DlgImageList::slotZoomOut);
    connect(view, &ScrollAreaDIL::sig_nextPage, this, &DlgImageList::slotNextPage);
    connect(view, &ScrollAreaDIL::sig_prevPage, this, &DlgImageList::slotPrevPage);
    // A fitted image is made for the view's size: the first image is drawn
    // before the window is shown and laid out, and the user may resize it.
    refitTimer = new QTimer(this);
    refitTimer->setSingleShot(true);
    refitTimer->setInterval(60);
    connect(refitTimer, &QTimer::timeout, this, [this] {
        // A view that is back at the size last drawn for needs no new decode. This calls
        // drawCurrentImage rather than redrawImage, so a resize does not throw the scroll position
        // back to the start.
        if (isFitZoom(zoomType) && view->size() != drawnForArea)
            drawCurrentImage();
    });
    view->installEventFilter(this);

    const QStringList actNames{tr("Move"), tr("Zoom"), tr("Page"),
                               tr("Move-R"), tr("Zoom-R"), tr("Page-R")};
    ui.cmbList->addItems({tr("text only"), tr("icon only"), tr("icon & text")});
    for (int s : std::as_const(iconSizes))
        ui.cmbIconSize->addItem(QString::number(s));
    // Filling the box selects its first entry and so sets the zoom to 10% for a moment;
    // restoreSettings at the end of the constructor puts the stored zoom in its place. Nothing is
    // drawn, as there are no paths yet.
    ui.cmbZoom->addItems(zoomNames);
    ui.cmbRot->addItems(rotNames);
    ui.cmbClick->addItems(actNames);
    ui.cmbWheel->addItems(actNames);

    splitter = new QSplitter(Qt::Horizontal, this);
    splitter->addWidget(ui.list);
    splitter->addWidget(view);
    ui.hLayoutSplit->addWidget(splitter);
    // A starting proportion of one to two; restoreSettings replaces it when the stored sizes are
    // usable.
    splitter->setSizes({50, 100});

    setWindowFlags(windowFlags() | Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint);
    // Has to follow the filling of the combo boxes, since the mouse action menus copy their
    // entries.
    buildPopupMenu();
    setAcceptDrops(true);

    // A job still running when the program ends would outlive the objects
    // it reports to.
    connect(qApp, &QCoreApplication::aboutToQuit, this, &DlgImageList::stopIconThread);

    loadWindowGeometry();
    // Last, because it touches the menu's actions, the combo boxes, the splitter and both picture
    // widgets.
    restoreSettings();
}

DlgImageList::~DlgImageList()
{
    // A QThread destroyed while it still runs aborts the program. If aboutToQuit has stopped the
    // job already, this returns at once.
    stopIconThread();
}

void DlgImageList::wrapButtonBar()
{
    // The form lays the bar's groups out in one row; here they wrap onto
    // more rows instead of making the window wider than the screen.
    QWidget *bar = ui.frmComBtn;
    const QList<QWidget *> groups{ui.wgtListMode, ui.wgtPaging, ui.wgtZoomRot, ui.wgtMouse};
    // A widget can have one layout at a time, so the old one has to go before FlowLayout is
    // installed on the bar.
    delete ui.hLayoutComBtn;   // the groups stay: they are the frame's children
    ui.hLayoutComBtn = nullptr;
    auto *flow = new FlowLayout(bar);
    flow->setContentsMargins(0, 0, 0, 0);
    for (QWidget *group : groups)
        flow->addWidget(group);
}

// Builds the context menu. Entries are recognized by their position in their action group, not by
// their text, so the order in which they are added is part of the contract with the slots.
void DlgImageList::buildPopupMenu()
{
    popupMenu = new QMenu(this);

    actOpenDir = popupMenu->addAction(tr("Open Dir"));
    actOpenDir->setStatusTip(tr("Open Directory"));
    actOpenDir->setVisible(false);
    connect(actOpenDir, &QAction::triggered, this, &DlgImageList::slotOpenDir);
    actOpenFile = popupMenu->addAction(tr("Open File"));
    actOpenFile->setStatusTip(tr("Open File"));
    actOpenFile->setVisible(false);
    connect(actOpenFile, &QAction::triggered, this, &DlgImageList::slotOpenFile);
    popupMenu->addSeparator();

    actViewButtonFrame = popupMenu->addAction(tr("View Button Frame"));
    actViewButtonFrame->setStatusTip(tr("ON/OFF Button Frame"));
    actViewButtonFrame->setCheckable(true);
    actViewButtonFrame->setChecked(true);
    connect(actViewButtonFrame, &QAction::triggered, this, &DlgImageList::slotViewButtonFrame);
    popupMenu->addSeparator();

    // An exclusive group of checkable entries in a sub-menu.
    auto addChoice = [this](QMenu *menu, QActionGroup *group, const QString &text,
                            const QString &tip) {
        QAction *a = menu->addAction(text);
        a->setCheckable(true);
        if (!tip.isEmpty())
            a->setStatusTip(tip);
        // The position in the group has to equal the index in the matching combo box: the slots
        // pass it on as it is, and contextMenuEvent uses it to set the tick.
        group->addAction(a);
    };

    menuListType = popupMenu->addMenu(tr("ListType ..."));
    grpListType = new QActionGroup(this);
    addChoice(menuListType, grpListType, tr("text only"), tr("filename only"));
    addChoice(menuListType, grpListType, tr("icon only"), tr("file image only"));
    addChoice(menuListType, grpListType, tr("icon & text"), tr("filename and file image"));
    connect(grpListType, &QActionGroup::triggered, this, &DlgImageList::slotListTypeGroup);

    menuIconSize = popupMenu->addMenu(tr("IconSize ..."));
    grpIconSize = new QActionGroup(this);
    for (int s : std::as_const(iconSizes))
        addChoice(menuIconSize, grpIconSize, QString::number(s), QString());
    connect(grpIconSize, &QActionGroup::triggered, this, &DlgImageList::slotIconSizeGroup);
    popupMenu->addSeparator();

    menuFile = popupMenu->addMenu(tr("File ..."));
    grpFile = new QActionGroup(this);
    // These entries are commands, not choices; the group serves to bring them to one slot.
    grpFile->setExclusive(false);
    // The order is that of the cases in slotFileGroup: 0 to 3 page, 4 and 5 sort.
    const QList<QPair<QString, QString>> fileEntries{
        {tr("Start"), tr("Start Page")},
        {tr("Prev"), tr("Prave Page")},
        {tr("Next"), tr("Next Page")},
        {tr("End"), tr("End Page")},
        {tr("Sort Ascii"), tr("Sort FileName with ASCII")},
        {tr("Sort Number"), tr("Sort FileName with NUMBER")},
    };
    for (int i = 0; i < fileEntries.size(); ++i) {
        // The separator goes into the menu but not into the group, so the sort entries keep the
        // positions 4 and 5.
        if (i == 4)
            menuFile->addSeparator();
        QAction *a = menuFile->addAction(fileEntries[i].first);
        a->setStatusTip(fileEntries[i].second);
        grpFile->addAction(a);
    }
    connect(grpFile, &QActionGroup::triggered, this, &DlgImageList::slotFileGroup);
    popupMenu->addSeparator();

    menuZoom = popupMenu->addMenu(tr("Zoom ..."));
    grpZoom = new QActionGroup(this);
    for (const QString &name : std::as_const(zoomNames))
        addChoice(menuZoom, grpZoom, name, QString());
    connect(grpZoom, &QActionGroup::triggered, this, &DlgImageList::slotZoomGroup);

    menuRot = popupMenu->addMenu(tr("Rotate ..."));
    grpRot = new QActionGroup(this);
    for (const QString &name : std::as_const(rotNames))
        addChoice(menuRot, grpRot, name, QString());
    connect(grpRot, &QActionGroup::triggered, this, &DlgImageList::slotRotGroup);
    popupMenu->addSeparator();

    menuClickAct = popupMenu->addMenu(tr("Mouse Click Act ..."));
    grpClickAct = new QActionGroup(this);
    menuWheelAct = popupMenu->addMenu(tr("Mouse Wheel Act ..."));
    grpWheelAct = new QActionGroup(this);
    // Both boxes were filled from the same six names, so one count serves for both.
    for (int i = 0; i < ui.cmbClick->count(); ++i) {
        addChoice(menuClickAct, grpClickAct, ui.cmbClick->itemText(i), QString());
        addChoice(menuWheelAct, grpWheelAct, ui.cmbWheel->itemText(i), QString());
    }
    connect(grpClickAct, &QActionGroup::triggered, this, &DlgImageList::slotMouseClickActGroup);
    connect(grpWheelAct, &QActionGroup::triggered, this, &DlgImageList::slotMouseWheelActGroup);

    actWheelSensitive = popupMenu->addAction(tr("Mouse Wheel Sensitive"));
    actWheelSensitive->setStatusTip(tr("Set Mouse Wheel Sensitive"));
    connect(actWheelSensitive, &QAction::triggered, this, &DlgImageList::slotMouseWheelSensitive);
}

// ---- folders and the list ----

void DlgImageList::openFolder(const QString &dpath, const QString &fpath)
{
    // The old job's results belong to the paths about to be replaced, so it is stopped before
    // anything changes.
    stopIconThread();
    this->dpath = dpath;
    {
        // Without the blocker, clearing a list with a selection would run
        // on_list_itemSelectionChanged and redraw in the middle of the change.
        const QSignalBlocker blocker(ui.list);
        ui.list->clear();
    }
    // Listed into a fresh list: a folder that is gone must not leave the
    // previous folder's paths behind an empty list.
    QStringList found;
    listFiles(dpath, found, true);
    // Runs backwards, so that removing an entry does not shift those still to be checked.
    for (int i = found.size() - 1; i >= 0; --i) {
        if (!isImageFile(found.at(i)))
            found.removeAt(i);
    }
    fpathList = found;
    if (fpathList.isEmpty()) {
        ui.lblInfo->setText(tr("No pictures in %1").arg(QDir::toNativeSeparators(dpath)));
        ui.lblInfo->setToolTip(QString());
        return;
    }

    currentIndex = 0;
    // The path is matched as exact text. An empty one, as passed when just a folder is opened, or
    // one that is not in the list leaves the first picture current.
    const int idx = fpathList.indexOf(fpath);
    if (idx >= 0)
        currentIndex = idx;
    // rebuildList selects the row of currentIndex, so the index has to be set before; with its
    // signals blocked it draws nothing, hence the redraw after it.
    rebuildList();
    redrawImage();
}

void DlgImageList::rebuildList()
{
    // The list is refilled quietly; whoever changes the current image
    // redraws it once.
    const QSignalBlocker blocker(ui.list);
    QListWidget *list = ui.list;
    list->clear();
    list->setResizeMode(QListView::Adjust);
    list->setMovement(QListView::Static);

    // An index outside the table falls back to the smallest size.
    const int s = iconSizes.value(iconSizeIndex, iconSizes.first());
    const QDir dir(dpath);
    if (listViewMode == 0) {
        list->setViewMode(QListView::ListMode);
        list->setIconSize(listIconSize0);
        list->setGridSize(listGridSize0);
        list->setSpacing(1);
        // An item constructed with the list as parent appends itself and is owned by it, so row i
        // stands for fpathList[i].
        for (const QString &fpath : std::as_const(fpathList))
            new QListWidgetItem(dir.relativeFilePath(fpath), list);
    } else {
        list->setViewMode(QListView::IconMode);
        if (listViewMode == 1) {
            // For size 64 the icon is 64 x 64 in a cell of 70 x 70; with text below, icon and cell
            // are both 20 higher, 64 x 84 in 70 x 90.
            list->setIconSize(QSize(s, s));
            list->setGridSize(QSize(s + 6, s + 6));
        } else {
            list->setIconSize(QSize(s, s + 20));
            list->setGridSize(QSize(s + 6, s + 26));
        }
        // The rows appear at once without icons; slotTrIconSetIcon adds these as the job delivers
        // them.
        for (const QString &fpath : std::as_const(fpathList))
            new QListWidgetItem(listViewMode == 1 ? QString() : dir.relativeFilePath(fpath), list);

        if (!fpathList.isEmpty()) {
            // iconThread can hold one job. Overwriting the pointer while a job runs would leave
            // that one with nobody to stop it.
            stopIconThread();
            iconThread = new ThreadImgListIcon(fpathList, s, s, this);
            connect(iconThread, &QThread::finished, this, &DlgImageList::slotTrIconEnd);
            connect(iconThread, &ThreadImgListIcon::sig_icon, this, &DlgImageList::slotTrIconSetIcon);
            iconThread->start();
        }
    }
    // Only marks the row, as the signals are still blocked. An index of -1 leaves nothing
    // selected.
    list->setCurrentRow(currentIndex);
}

// Ends the thumbnail job and returns when its thread has finished. It may be called at any time,
// also without a job or twice in a row.
void DlgImageList::stopIconThread()
{
    if (!iconThread)
        return;
    // Comes before the waiting, so that whatever the job emits while it winds down no longer gets
    // connected to this dialog's slots.
    disconnect(iconThread, nullptr, this, nullptr);
    iconThread->slotStop();
    // This blocks the GUI thread and handles no events, so nothing can start another job
    // meanwhile. The window stands still until the job has noticed the stop request, so the job
    // has to check for it often.
    while (!iconThread->wait(100)) {
    }
    // Deleted from the event loop, after anything it had already queued for
    // us: a late finished() then still finds it alive and unconnected, and
    // the next job cannot be given its address meanwhile.
    iconThread->deleteLater();
    iconThread = nullptr;
}

void DlgImageList::slotTrIconSetIcon(QString fpath, QImage image)
{
    // Looked up by path, not by row: after sorting, an icon that arrives late still finds its own
    // row, and one from a folder left behind finds none.
    const int idx = fpathList.indexOf(fpath);
    if (idx < 0 || idx >= ui.list->count())
        return;
    // Pixmaps belong to the GUI thread: the job sends images, the icon is
    // made here.
    QListWidgetItem *item = ui.list->item(idx);
    // A null image is the job's way to report a picture it could not read.
    if (image.isNull()) {
        item->setIcon(unreadableIcon);
        item->setToolTip(tr("Cannot read this picture"));
    } else {
        item->setIcon(QIcon(QPixmap::fromImage(image)));
    }
}

void DlgImageList::slotTrIconEnd()
{
    // A job that was replaced meanwhile has already been stopped and
    // deleted; its late finished() must not release the current one.
    if (!iconThread || sender() != iconThread)
        return;
    // finished() is emitted from the thread shortly before it really ends; the wait makes sure
    // that it is over before the object is deleted.
    iconThread->wait();
    iconThread->deleteLater();
    iconThread = nullptr;
}

// ---- paging ----

void DlgImageList::goToPage(int idx)
{
    // Callers pass an index that lies within fpathList. It is set first, because redrawImage draws
    // whatever currentIndex names.
    currentIndex = idx;
    {
        // Selecting the row would otherwise run on_list_itemSelectionChanged as well, and the
        // picture would be decoded twice.
        const QSignalBlocker blocker(ui.list);
        ui.list->setCurrentRow(idx);
    }
    redrawImage();
}

void DlgImageList::on_btnStart_clicked(bool)
{
    if (!fpathList.isEmpty())
        goToPage(0);
}

void DlgImageList::on_btnBefore_clicked(bool)
{
    slotPrevPage();
}

void DlgImageList::on_btnNext_clicked(bool)
{
    slotNextPage();
}

void DlgImageList::on_btnEnd_clicked(bool)
{
    if (!fpathList.isEmpty())
        goToPage(fpathList.size() - 1);
}

// On the last picture it stays there without redrawing: of five pictures, index 4 would lead to 5,
// which is out of range, so 4 is set again. With no pictures the index becomes -1.
void DlgImageList::slotNextPage()
{
    const int idx = currentIndex + 1;
    if (idx < fpathList.size())
        goToPage(idx);
    else
        currentIndex = fpathList.size() - 1;
}

// On the first picture it stays there without redrawing. With an empty list this can leave 0,
// which the range checks in drawCurrentImage and updateInfo turn away.
void DlgImageList::slotPrevPage()
{
    const int idx = currentIndex - 1;
    if (idx >= 0)
        goToPage(idx);
    else
        currentIndex = 0;
}

// Reached by the user's own selections, since the code here blocks the list's signals when it
// changes the list or the current row.
void DlgImageList::on_list_itemSelectionChanged()
{
    currentIndex = ui.list->currentRow();
    redrawImage();
}

void DlgImageList::on_list_itemDoubleClicked(QListWidgetItem *item)
{
    const int row = ui.list->row(item);
    if (row < 0 || row >= fpathList.size())
        return;
    // The first click of the two has made it current and drawn it already;
    // it is not decoded again, only shown from its start.
    if (row != currentIndex)
        goToPage(row);
    // Done whatever initScrollAtRedraw says: a double click asks for the start of the picture.
    view->horizontalScrollBar()->setValue(0);
    view->verticalScrollBar()->setValue(0);
    // The wheel and the keys now act on the picture.
    view->setFocus(Qt::OtherFocusReason);
}

void DlgImageList::slotFileGroup(QAction *action)
{
    switch (grpFile->actions().indexOf(action)) {
    case 0:
        on_btnStart_clicked(false);
        break;
    case 1:
        slotPrevPage();
        break;
    case 2:
        slotNextPage();
        break;
    case 3:
        on_btnEnd_clicked(false);
        break;
    case 4:
    case 5:
        if (fpathList.isEmpty())
            break;
        // Sorting reorders the paths in place, which makes the rows and their icons stale. Hence
        // the full rebuild, which in the icon modes starts a new thumbnail job, and the return to
        // the first picture.
        if (grpFile->actions().indexOf(action) == 4)
            sortPathsAscii(fpathList);
        else
            sortPathsNumber(fpathList);
        currentIndex = 0;
        rebuildList();
        redrawImage();
        break;
    default:
        break;
    }
}

// ---- list mode and icon size ----

void DlgImageList::setListViewMode(int idx)
{
    listViewMode = idx;
    // The text mode restores the form's icon size, so the choice has no effect there.
    ui.cmbIconSize->setEnabled(idx != 0);
    rebuildList();
}

void DlgImageList::setIconSizeIndex(int idx)
{
    iconSizeIndex = idx;
    // In text mode the new size is just remembered; it is used when the list is next built with
    // icons.
    if (listViewMode != 0)
        rebuildList();
}

void DlgImageList::on_cmbList_currentIndexChanged(int idx)
{
    if (idx >= 0 && idx < ui.cmbList->count())
        setListViewMode(idx);
}

void DlgImageList::on_cmbIconSize_currentIndexChanged(int idx)
{
    if (idx >= 0 && idx < iconSizes.size())
        setIconSizeIndex(idx);
}

// Goes through the combo box, whose change signal does the work, so box, menu and state stay in
// step. Choosing the mode already set changes nothing and rebuilds nothing.
void DlgImageList::slotListTypeGroup(QAction *action)
{
    const int idx = grpListType->actions().indexOf(action);
    if (idx >= 0)
        ui.cmbList->setCurrentIndex(idx);
}

void DlgImageList::slotIconSizeGroup(QAction *action)
{
    const int idx = grpIconSize->actions().indexOf(action);
    if (idx >= 0)
        ui.cmbIconSize->setCurrentIndex(idx);
}

void DlgImageList::slotViewButtonFrame()
{
    ui.frmComBtn->setVisible(actViewButtonFrame->isChecked());
}

void DlgImageList::slotPopupMenuRedraw()
{
}

// ---- zoom, rotation, mouse actions ----

void DlgImageList::setZoomIndex(int idx)
{
    // Also catches the -1 that indexOf gives for an unknown action or type.
    if (idx < 0 || idx >= zoomTypes.size())
        return;   // keep the zoom we have
    {
        // The box has to follow when the zoom comes from the menu or the mouse, but its change
        // signal would lead back here and draw a second time.
        const QSignalBlocker blocker(ui.cmbZoom);
        ui.cmbZoom->setCurrentIndex(idx);
    }
    zoomType = zoomTypes.at(idx);
    redrawImage();
}

// Works like setZoomIndex: the index is checked, the box follows quietly, then the picture is
// drawn once with the new angle.
void DlgImageList::setRotIndex(int idx)
{
    if (idx < 0 || idx >= rotAngles.size())
        return;
    {
        const QSignalBlocker blocker(ui.cmbRot);
        ui.cmbRot->setCurrentIndex(idx);
    }
    rotAngle = rotAngles.at(idx);
    redrawImage();
}

void DlgImageList::setClickActIndex(int idx)
{
    if (idx < 0 || idx >= ACT_COUNT)
        return;
    {
        const QSignalBlocker blocker(ui.cmbClick);
        ui.cmbClick->setCurrentIndex(idx);
    }
    clickActIndex = idx;
    // The six actions are three kinds, each plain and reversed. Index 4, "Zoom-R", gives kind 4 %
    // 3 = 1, the same as "Zoom", and 4 > 2 marks it as reversed. Reordering the names in the
    // constructor would break this.
    view->clickKind = idx % 3;
    view->clickReverse = idx > 2;
}

void DlgImageList::setWheelActIndex(int idx)
{
    if (idx < 0 || idx >= ACT_COUNT)
        return;
    {
        const QSignalBlocker blocker(ui.cmbWheel);
        ui.cmbWheel->setCurrentIndex(idx);
    }
    wheelActIndex = idx;
    // The same split as for the click: index 2, "Page", is kind 2 forwards, and index 5, "Page-R",
    // is kind 2 reversed.
    view->wheelKind = idx % 3;
    view->wheelReverse = idx > 2;
}

void DlgImageList::on_cmbZoom_currentIndexChanged(int idx)
{
    setZoomIndex(idx);
}

void DlgImageList::on_cmbRot_currentIndexChanged(int idx)
{
    setRotIndex(idx);
}

void DlgImageList::on_cmbClick_currentIndexChanged(int idx)
{
    setClickActIndex(idx);
}

void DlgImageList::on_cmbWheel_currentIndexChanged(int idx)
{
    setWheelActIndex(idx);
}

void DlgImageList::slotZoomGroup(QAction *action)
{
    setZoomIndex(grpZoom->actions().indexOf(action));
}

void DlgImageList::slotRotGroup(QAction *action)
{
    setRotIndex(grpRot->actions().indexOf(action));
}

void DlgImageList::slotMouseClickActGroup(QAction *action)
{
    setClickActIndex(grpClickAct->actions().indexOf(action));
}

void DlgImageList::slotMouseWheelActGroup(QAction *action)
{
    setWheelActIndex(grpWheelAct->actions().indexOf(action));
}

void DlgImageList::slotZoomIn()
{
    int i = zoomSteps.indexOf(zoomType);
    // A fitted picture has no place among the steps, so stepping starts from 100%: zooming in from
    // there gives 125%, whatever scale the fit had.
    if (i < 0)
        i = zoomSteps.indexOf(ZoomType::R100);
    // At the largest step nothing happens, not even a redraw.
    if (i + 1 >= zoomSteps.size())
        return;
    // Back from the position among the steps to the one in zoomTypes, which is what setZoomIndex
    // and the box count by.
    setZoomIndex(zoomTypes.indexOf(zoomSteps.at(i + 1)));
}

void DlgImageList::slotZoomOut()
{
    int i = zoomSteps.indexOf(zoomType);
    // As when zooming in, a fitted picture counts as 100%, so the first step out gives 75%.
    if (i < 0)
        i = zoomSteps.indexOf(ZoomType::R100);
    if (i <= 0)
        return;
    setZoomIndex(zoomTypes.indexOf(zoomSteps.at(i - 1)));
}

void DlgImageList::slotMouseWheelSensitive()
{
    bool ok = false;
    const double rate = QInputDialog::getDouble(this, tr("Mouse Wheel Sensitive"), tr("Rate="),
                                                wheelRate, 0, MAX_WHEEL_RATE, 2, &ok);
    if (!ok)
        return;
    wheelRate = float(rate);
    // The view works with its own copy of the rate, so both have to be set together.
    view->wheelRate = wheelRate;
}

void DlgImageList::drawCurrentImage()
{
    // Makes the call harmless without a current picture; what is on display then stays as it is.
    if (currentIndex < 0 || currentIndex >= fpathList.size())
        return;
    // Noted before either way of drawing, so that the refit timer can tell whether the view has
    // changed size since.
    drawnForArea = view->size();
    // A picture far bigger than the view is never decoded whole, nor on
    // this thread: a preview first, then the part in sight.
    BigPictureGeometry big;
    if (bigPictureGeometry(fpathList.at(currentIndex), zoomType, rotAngle, drawnForArea, &big)) {
        // The previous picture is let go, both here and in the label, so that its pixels do not
        // stay in memory behind the big view.
        image = QImage();
        ui.label->clear();
        ui.label->hide();
        bigView->show();
        bigView->showPicture(big);
        updateInfo(big.upright);
        return;
    }
    // The way back from a big picture: its view gives up what it holds before the label takes
    // over. This runs for ordinary pictures too, where there may be nothing to clear.
    bigView->clear();
    bigView->hide();
    ui.label->show();
    // Ordinary pictures are decoded right here on the GUI thread, so the window waits for them.
    const ZoomedImage z = loadZoomedImage(fpathList.at(currentIndex), zoomType, rotAngle,
                                          drawnForArea);
    image = z.image;
    // Three outcomes: an image, an error text, or neither. The last is reported as lack of memory,
    // with the size the drawn picture would have needed.
    if (!image.isNull()) {
        ui.label->setText(QString());
        ui.label->setPixmap(QPixmap::fromImage(image));
    } else if (!z.error.isEmpty()) {
        ui.label->setText(tr("Cannot read this picture: %1").arg(z.error));
    } else {
        ui.label->setText(tr("Out of memory: %1 x %2")
                              .arg(z.size.width())
                              .arg(z.size.height()));
    }
    updateInfo(z.pictureSize);
}

void DlgImageList::updateInfo(const QSize &pictureSize)
{
    // Keeps the label from naming a picture that is no longer current.
    if (currentIndex < 0 || currentIndex >= fpathList.size()) {
        ui.lblInfo->clear();
        ui.lblInfo->setToolTip(QString());
        return;
    }
    const QString fpath = fpathList.at(currentIndex);
    QStringList parts;
    parts << QDir(dpath).relativeFilePath(fpath);
    // Counted from 1 for the reader: index 2 of 120 pictures reads "3 / 120".
    parts << tr("%1 / %2").arg(currentIndex + 1).arg(fpathList.size());
    // A picture whose size could not be found out has an invalid QSize; the pixel part is then
    // left out instead of showing negative numbers.
    if (pictureSize.isValid())
        parts << tr("%1 x %2 pixels").arg(pictureSize.width()).arg(pictureSize.height());
    // The EXIF date is read from the file's first 64 KiB, far less than the
    // decode of the picture that comes with every page.
    const PictureDate date = pictureDate(fpath);
    if (date.isValid())
        parts << photoDateText(date.wallTime.toString(), date.source, true);
    ui.lblInfo->setText(parts.join(QStringLiteral("   ")));
    ui.lblInfo->setToolTip(QDir::toNativeSeparators(fpath));
}

bool DlgImageList::eventFilter(QObject *watched, QEvent *event)
{
    // Resizing comes in bursts; fit once it has settled.
    if (watched == view && event->type() == QEvent::Resize && isFitZoom(zoomType))
        refitTimer->start();
    // The event is watched, not consumed; the view still has to receive it to lay itself out.
    return QDialog::eventFilter(watched, event);
}

// The way to draw after a change of picture, zoom or angle; it may also scroll back to the start.
// The refit after a resize goes around it on purpose of keeping the position.
void DlgImageList::redrawImage()
{
    drawCurrentImage();
    if (initScrollAtRedraw) {
        view->horizontalScrollBar()->setValue(0);
        view->verticalScrollBar()->setValue(0);
    }
}

// ---- open by dialog or drop ----

void DlgImageList::slotOpenDir()
{
    // Starts in the folder on display, or in the working directory if that folder is not set or no
    // longer there.
    const QString start = isDirPath(dpath) ? dpath : QDir::currentPath();
    const QString d = QFileDialog::getExistingDirectory(this, tr("Open Directory"), start,
                                                        QFileDialog::ShowDirsOnly);
    if (isDirPath(d))
        openFolder(d, QString());
}

void DlgImageList::slotOpenFile()
{
    const QString start = isDirPath(dpath) ? dpath : QDir::currentPath();
    const QString f = QFileDialog::getOpenFileName(this, tr("Open File"), start, tr("All (*.*)"));
    // Opens the file's whole folder with the file as the current picture, so paging goes on from
    // it to its neighbours.
    if (isFilePath(f))
        openFolder(parentPath(f), f);
}

void DlgImageList::dragEnterEvent(QDragEnterEvent *event)
{
    const Qt::DropAction a = event->proposedAction();
    // Qt sends a drop just to a widget that accepted the drag, so this and dragMoveEvent apply the
    // same test. Links are refused, here as in dropEvent.
    if (event->mimeData()->hasUrls() && (a == Qt::CopyAction || a == Qt::MoveAction))
        event->acceptProposedAction();
}

void DlgImageList::dragMoveEvent(QDragMoveEvent *event)
{
    const Qt::DropAction a = event->proposedAction();
    if (event->mimeData()->hasUrls() && (a == Qt::CopyAction || a == Qt::MoveAction))
        event->acceptProposedAction();
}

void DlgImageList::dropEvent(QDropEvent *event)
{
    if (event->mimeData()->hasUrls() && event->proposedAction() != Qt::LinkAction) {
        event->acceptProposedAction();
        openDropped(event);
    } else {
        event->ignore();
    }
}

void DlgImageList::openDropped(QDropEvent *event)
{
    const QList<QUrl> urls = event->mimeData()->urls();
    // Exactly one item is taken; a drop of several is ignored without a message.
    if (urls.size() != 1)
        return;
    // Empty for a URL that is not a local file, such as a picture dragged from a web page.
    const QString path = urls.first().toLocalFile();
    if (path.isEmpty())
        return;
    if (isDirPath(path))
        openFolder(path, QString());
    else if (isFilePath(path))
        openFolder(parentPath(path), path);
}

// ---- menu, show, hide ----

void DlgImageList::contextMenuEvent(QContextMenuEvent *event)
{
    // The ticks are set just before the menu opens, because combo boxes and mouse change the state
    // without touching the menu. setChecked does not emit triggered, so none of the group slots
    // run.
    auto check = [](QActionGroup *group, int idx) {
        const QList<QAction *> acts = group->actions();
        if (idx >= 0 && idx < acts.size())
            acts.at(idx)->setChecked(true);
    };
    check(grpListType, listViewMode);
    check(grpIconSize, iconSizeIndex);
    check(grpZoom, ui.cmbZoom->currentIndex());
    check(grpRot, ui.cmbRot->currentIndex());
    check(grpClickAct, ui.cmbClick->currentIndex());
    check(grpWheelAct, ui.cmbWheel->currentIndex());
    event->accept();
    // Over the image a right click belongs to the view's click action.
    const QRect viewRect(view->mapTo(this, QPoint(0, 0)), view->size());
    // The event's position is relative to the dialog while the view sits inside the splitter,
    // hence the mapping of its corner to the dialog before the comparison.
    if (!viewRect.contains(event->pos()))
        popupMenu->exec(event->globalPos());
}

void DlgImageList::showEvent(QShowEvent *event)
{
    // Done at every show, as the one instance is hidden and shown again; hideEvent has stored the
    // last geometry.
    loadWindowGeometry();
    QDialog::showEvent(event);
}

void DlgImageList::hideEvent(QHideEvent *event)
{
    // Runs for minimizing as well as for closing, so the settings are stored in both cases.
    saveSettings();
    // Closing stops the thumbnails; minimizing (a hide from the window
    // system) does not.
    if (!event->spontaneous())
        stopIconThread();
    QDialog::hideEvent(event);
}

// ---- settings ----

void DlgImageList::loadWindowGeometry()
{
    restoreWindowGeometry(this, DLG_IMAGE_LIST_X, DLG_IMAGE_LIST_Y, DLG_IMAGE_LIST_W, DLG_IMAGE_LIST_H);
}

// Brings the dialog to its starting state: no folder, no picture, and the stored choices. The
// boxes are set with blocked signals, so what their slots would do besides has to be done by hand
// here.
void DlgImageList::restoreSettings()
{
    dpath.clear();
    fpathList.clear();
    // Paths and index are emptied first, so that nothing called further down finds a picture to
    // draw.
    currentIndex = -1;

    actViewButtonFrame->setChecked(getOptBool(DLG_IL_VIEW_BUTTON_FRAME));
    // setChecked does not emit triggered, so slotViewButtonFrame does not run and the frame is
    // shown or hidden directly.
    ui.frmComBtn->setVisible(actViewButtonFrame->isChecked());

    // Values that do not fit their lists fall back to the defaults.
    listViewMode = inRangeOr(getOptInt(DLG_IL_LIST_VIEW_MODE), ui.cmbList->count(),
                             DEFAULT_LIST_VIEW_MODE);
    iconSizeIndex = inRangeOr(getOptInt(DLG_IL_ICON_SIZE), iconSizes.size(),
                              DEFAULT_ICON_SIZE_INDEX);
    {
        const QSignalBlocker b1(ui.cmbList);
        const QSignalBlocker b2(ui.cmbIconSize);
        ui.cmbList->setCurrentIndex(listViewMode);
        ui.cmbIconSize->setCurrentIndex(iconSizeIndex);
    }
    ui.cmbIconSize->setEnabled(listViewMode != 0);

    const int z = getOptInt(DLG_IL_ZOOM_TYPE);
    // The setting holds the enum value, not the index in the box. NON and values outside zoomTypes
    // become 100%, which also makes sure that the lookup for the box below finds an entry.
    zoomType = z == int(ZoomType::NON) ? ZoomType::R100 : ZoomType(z);
    if (!zoomTypes.contains(zoomType))
        zoomType = ZoomType::R100;
    {
        const QSignalBlocker b(ui.cmbZoom);
        ui.cmbZoom->setCurrentIndex(zoomTypes.indexOf(zoomType));
    }

    // The angle is not among the stored settings; it starts at 0.
    rotAngle = 0;
    {
        const QSignalBlocker b(ui.cmbRot);
        ui.cmbRot->setCurrentIndex(0);
    }

    // Goes through the setter, since that also hands kind and direction to the view.
    setClickActIndex(inRangeOr(getOptInt(DLG_IL_MOUSE_CLICK_MODE), ACT_COUNT,
                               DEFAULT_CLICK_ACT_INDEX));
    setWheelActIndex(inRangeOr(getOptInt(DLG_IL_MOUSE_WHEEL_MODE), ACT_COUNT,
                               DEFAULT_WHEEL_ACT_INDEX));

    // The count is exclusive, hence the + 1: 1000 is still accepted, while 1001 falls back to 5.
    wheelRate = float(inRangeOr(getOptInt(DLG_IL_MOUSE_WHEEL_SENSITIVE), MAX_WHEEL_RATE + 1,
                                DEFAULT_WHEEL_RATE));
    view->wheelRate = wheelRate;

    initScrollAtRedraw = getOptBool(DLG_IL_INIT_SCROLL_AT_REDRAW);
    // Bounded to the screen: a damaged file may hold any size.
    const QList<int> paneSizes = fitSplitterSizes({getOptInt(DLG_IL_SPLIT_SIZE0), getOptInt(DLG_IL_SPLIT_SIZE1)},
                                                  availableScreenArea(this).width());
    // An empty result means the stored sizes are of no use; the constructor's proportion then
    // stays.
    if (!paneSizes.isEmpty())
        splitter->setSizes(paneSizes);

    {
        const QSignalBlocker b(ui.list);
        ui.list->clear();
    }
    image = QImage();
    bigView->clear();
    bigView->hide();
    ui.label->show();
    ui.lblInfo->clear();
}

// The counterpart of restoreSettings and loadWindowGeometry: a setting added here has to be read
// there under the same key.
void DlgImageList::saveSettings()
{
    setOptInt(DLG_IMAGE_LIST_X, pos().x());
    setOptInt(DLG_IMAGE_LIST_Y, pos().y());
    setOptInt(DLG_IMAGE_LIST_W, width());
    setOptInt(DLG_IMAGE_LIST_H, height());
    setOptBool(DLG_IL_VIEW_BUTTON_FRAME, actViewButtonFrame->isChecked());
    setOptInt(DLG_IL_LIST_VIEW_MODE, listViewMode);
    setOptInt(DLG_IL_ICON_SIZE, iconSizeIndex);
    setOptInt(DLG_IL_ZOOM_TYPE, int(zoomType));
    setOptInt(DLG_IL_MOUSE_CLICK_MODE, clickActIndex);
    setOptInt(DLG_IL_MOUSE_WHEEL_MODE, wheelActIndex);
    setOptInt(DLG_IL_MOUSE_WHEEL_SENSITIVE, int(wheelRate));
    setOptBool(DLG_IL_INIT_SCROLL_AT_REDRAW, initScrollAtRedraw);
    const QList<int> sizes = splitter->sizes();
    // value() gives 0 where the splitter has no such pane, instead of reading past the list's end.
    setOptInt(DLG_IL_SPLIT_SIZE0, sizes.value(0));
    setOptInt(DLG_IL_SPLIT_SIZE1, sizes.value(1));
}
