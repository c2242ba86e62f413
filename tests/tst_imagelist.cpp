// The image list dialog on real folders: listing, sorting, paging, list
// modes, settings, drops and the context menu.
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDir>
#include <QPainter>
#include <QScrollBar>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFileDialog>
#include <QInputDialog>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QSplitter>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>
#include <QScreen>
#include <QStyle>
#include <QtTest>

#include <algorithm>
#include <memory>

// The dialog's header holds its form by value; the form's header is made
// for this test by its own uic run.
#include "ui_DlgImageListBase.h"
#include "categorizer/FrmDirCategoryBase.h"
#include "fsutil/fsutil.h"
#include "imagelist/BigPictureView.h"
#include "imagelist/DlgImageList.h"
#include "imagelist/ScrollAreaDIL.h"
#include "imagelist/ThreadImgListIcon.h"
#include "options/options.h"
#include "options/windowgeometry.h"
#include "pictures.h"


namespace {

// Fills one flat colour, so tests tell pictures apart by size, mostly by width. Missing parent
// folders are made first, because QImage::save does not create them. A null format lets Qt choose
// one from the file suffix. The result is false when saving fails, hence the QVERIFY around the
// calls.
bool makeImage(const QString &fpath, int w, int h, const char *format = nullptr)
{
    QDir().mkpath(QFileInfo(fpath).path());
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(qRgb(40, 120, 200));
    return img.save(fpath, format);
}

// Replaces an existing file. An empty array gives a zero-length file and still counts as success,
// since write() then returns 0 and data.size() is 0 as well; the tests for empty pictures depend
// on that.
bool makeFile(const QString &fpath, const QByteArray &data)
{
    QDir().mkpath(QFileInfo(fpath).path());
    QFile f(fpath);
    return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
}

// Texts in row order. In the icon-only mode the rows have empty texts, so two pictures give two
// empty strings, not an empty list.
QStringList rowTexts(QListWidget *list)
{
    QStringList out;
    for (int i = 0; i < list->count(); ++i)
        out << list->item(i)->text();
    return out;
}

// Finds an action by the exact title of its menu and its exact text. The search is recursive, so
// sub-menus are found too. An empty title picks the menus without one, which is how tests reach
// entries such as "Open Dir". The first match wins; with no match the result is null.
QAction *actionIn(QWidget *dlg, const QString &menuTitle, const QString &text)
{
    for (QMenu *m : dlg->findChildren<QMenu *>()) {
        if (m->title() != menuTitle)
            continue;
        for (QAction *a : m->actions()) {
            if (a->text() == text)
                return a;
        }
    }
    return nullptr;
}

// Answers the next modal dialog from the event loop.
template <typename F>
void answerModal(F answer)
{
    // The zero timer fires when an event loop next runs, which is the loop the modal dialog itself
    // starts. So this has to be called before the action that opens the dialog, as that call
    // blocks until the dialog closes. The lambda holds its own copy of the answer, because this
    // function has long returned by then.
    QTimer::singleShot(0, [answer] {
        QWidget *w = QApplication::activeModalWidget();
        if (w)
            answer(w);
    });
}

} // namespace

// Qt Test runs init() and cleanup() around each slot, and once for each row of a slot with a _data
// function. So a test starts with default options, an empty temporary folder and no dialog, and
// builds its own dialog after storing the options it wants read.
class tst_ImageList : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void listsImagesBelowFolder();
    void openFolderSelectsGivenFile();
    void folderWithoutImagesKeepsView();
    void sortOrders_data();
    void sortOrders();
    void pagingStopsAtBothEnds();
    void listModesAndIconSizes();
    void staleJobEndIsIgnored();
    void defaultSettings();
    void wheelRateSavedTruncated();
    void storedValuesOutOfRangeFallBack_data();
    void storedValuesOutOfRangeFallBack();
    void windowGeometryAppliedOnShow();
    void dropsOpenOneFolderOrFile();
    void hiddenOpenEntriesAskForFolderOrFile();
    void contextMenuChecksStateAndSparesView();
    void zoomSteps_data();
    void zoomSteps();
    void outOfMemoryMessage();
    void brokenPicturesSayWhy_data();
    void brokenPicturesSayWhy();
    void infoLineFollowsCurrentPicture();
    void storedSizesFitTheScreen_data();
    void storedSizesFitTheScreen();
    void fitFollowsViewSize();
    void hundredMegapixelPhotoFits();
    void bigPhotoShowsOnlyWhatIsInSight_data();
    void bigPhotoShowsOnlyWhatIsInSight();

private:
    // Replaces the dialog of an earlier call; pointers obtained from child() before that are then
    // dangling.
    DlgImageList *newDialog();
    // Looks a widget up by object name and type. A wrong name or type ends the whole run through
    // qFatal, so callers use the result without a null check.
    template <typename T> T *child(const char *name)
    {
        T *w = dlg->findChild<T *>(QLatin1String(name));
        if (!w)
            qFatal("no child %s", name);
        return w;
    }
    // The pixmap in the picture label. It is null while the label shows a message, and also while
    // the separate big view shows a large photo.
    QPixmap shown() { return child<QLabel>("label")->pixmap(); }
    // Runs a menu entry without opening the menu. A missing entry is recorded as a failure with
    // its menu and text, but QVERIFY2 returns from this helper only, so the calling test goes on.
    void trigger(const QString &menu, const QString &text)
    {
        QAction *a = actionIn(dlg.get(), menu, text);
        QVERIFY2(a, qPrintable(menu + " / " + text));
        a->trigger();
    }

    std::unique_ptr<DlgImageList> dlg;
    std::unique_ptr<QTemporaryDir> tmp;
};

// The options live in one store for the whole process, and the dialog saves into it when hidden.
// Resetting them here keeps one test's settings from reaching the next.
void tst_ImageList::init()
{
    setDefaultOptions(optionStore());
    tmp = std::make_unique<QTemporaryDir>();
    QVERIFY(tmp->isValid());
}

// The dialog goes first, since its thumbnail job reads files in the folder that is deleted after
// it.
void tst_ImageList::cleanup()
{
    dlg.reset();
    tmp.reset();
}

DlgImageList *tst_ImageList::newDialog()
{
    dlg = std::make_unique<DlgImageList>();
    // A known starting size for tests that never show the window. Showing it may change the size
    // again, as stored geometry is applied then.
    dlg->resize(900, 600);
    return dlg.get();
}

// Listing goes by suffix regardless of case and includes sub-folders, whose rows carry the path
// relative to the opened folder. The widths 20 to 24 tell the pictures apart.
void tst_ImageList::listsImagesBelowFolder()
{
    const QString d = tmp->path();
    QVERIFY(makeImage(d + "/a.JPG", 20, 10, "JPG"));
    QVERIFY(makeImage(d + "/b.Tiff", 21, 10, "TIFF"));
    QVERIFY(makeImage(d + "/c.xpm", 22, 10, "XPM"));
    QVERIFY(makeFile(d + "/d.txt", "text"));
    QVERIFY(makeImage(d + "/e.tif", 24, 10, "TIFF"));
    QVERIFY(makeImage(d + "/sub/x.jpg", 23, 10));

    // With no file given, the first row becomes current and is drawn: a.JPG, 20 pixels wide.
    newDialog()->openFolder(d, QString());
    QListWidget *list = child<QListWidget>("list");
    QCOMPARE(rowTexts(list), QStringList({"a.JPG", "b.Tiff", "c.xpm", "e.tif", "sub/x.jpg"}));
    QCOMPARE(list->currentRow(), 0);
    QCOMPARE(shown().size(), QSize(20, 10));

    // An empty extra list on the settings line: the classic ten only.
    setExtraImageSuffixes({});
    // The folder has to be opened again, as the rows already listed came from the former suffix
    // list.
    dlg->openFolder(d, QString());
    // Put back before the comparison: a failing QCOMPARE leaves the function at once, and the
    // empty list would then still be set for the tests that follow.
    setExtraImageSuffixes(defaultExtraImageSuffixes());
    // Only e.tif drops out. "tif" is one of the extra suffixes while "tiff" is built in, so b.Tiff
    // stays.
    QCOMPARE(rowTexts(list), QStringList({"a.JPG", "b.Tiff", "c.xpm", "sub/x.jpg"}));
}

void tst_ImageList::openFolderSelectsGivenFile()
{
    const QString d = tmp->path();
    QVERIFY(makeImage(d + "/a.png", 30, 10));
    QVERIFY(makeImage(d + "/b.png", 31, 10));
    QVERIFY(makeImage(d + "/c.png", 32, 10));
    newDialog();
    QListWidget *list = child<QListWidget>("list");

    // The wanted file is passed as a full path, not as the relative name seen in the list.
    dlg->openFolder(d, d + "/b.png");
    QCOMPARE(list->currentRow(), 1);
    QCOMPARE(shown().width(), 31);

    // Not one of the listed paths: the first image.
    dlg->openFolder(d, d + "/B.png");
    // Paths are compared with case, so B.png does not match b.png. Width 30 also shows that the
    // picture was redrawn and not left at b.png's 31.
    QCOMPARE(list->currentRow(), 0);
    QCOMPARE(shown().width(), 30);
}

// A folder with nothing to list empties the list but leaves the last picture in the view. The
// dialog has to remain usable after that.
void tst_ImageList::folderWithoutImagesKeepsView()
{
    const QString d = tmp->path();
    QVERIFY(makeImage(d + "/pics/a.png", 30, 10));
    QVERIFY(makeImage(d + "/pics/b.png", 31, 10));
    QVERIFY(makeFile(d + "/empty/readme.txt", "x"));
    newDialog();
    QListWidget *list = child<QListWidget>("list");
    dlg->openFolder(d + "/pics", QString());
    QCOMPARE(list->count(), 2);

    // One folder exists but holds only a text file, the other does not exist; both are to end the
    // same way.
    for (const QString &other : {d + "/empty", d + "/missing"}) {
        dlg->openFolder(other, QString());
        QCOMPARE(list->count(), 0);
        // Still a.png, drawn before the list was emptied.
        QCOMPARE(shown().width(), 30);
        // Paging an empty list draws nothing from the folder before.
        QTest::mouseClick(child<QPushButton>("btnNext"), Qt::LeftButton);
        QTest::mouseClick(child<QPushButton>("btnEnd"), Qt::LeftButton);
        QCOMPARE(shown().width(), 30);
    }

    // After two failed openings a good folder works again, with the requested second file
    // selected.
    dlg->openFolder(d + "/pics", d + "/pics/b.png");
    QCOMPARE(list->count(), 2);
    QCOMPARE(shown().width(), 31);
}

// Each row gives the menu entry, the files to create and the order expected after sorting. The
// files' position in "names" also sets their width in the test.
void tst_ImageList::sortOrders_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QStringList>("sorted");

    // The keys are 10, 9, 9, none and 99999999999. Equal numbers fall back to the name, so a9
    // comes before b9. The long number does not fit in 32 bits, yet must still sort as a number,
    // ahead of x.jpg, which has no digits and goes last.
    QTest::newRow("number, ties and remainder")
        << "Sort Number"
        << QStringList{"a10.jpg", "a9.jpg", "b9.jpg", "x.jpg", "c99999999999.jpg"}
        << QStringList{"a9.jpg", "b9.jpg", "a10.jpg", "c99999999999.jpg", "x.jpg"};
    // The last run of digits counts: img2_3 has key 3 and img3_2 has key 2. Taking the first run
    // would give the opposite order.
    QTest::newRow("number, last digit run")
        << "Sort Number" << QStringList{"img2_3.jpg", "img3_2.jpg"}
        << QStringList{"img3_2.jpg", "img2_3.jpg"};
    // The keys 2, 1 and 3 decide alone; the folder part does not group the rows, so b/p1.png comes
    // before a/p2.png.
    QTest::newRow("number across sub-folders")
        << "Sort Number" << QStringList{"a/p2.png", "b/p1.png", "p3.png"}
        << QStringList{"b/p1.png", "a/p2.png", "p3.png"};
    // Order by character code: "B" is 66 and "a" is 97. After the common "a", the dot (46) comes
    // before "1" (49), so a.jpg precedes a10.jpg.
    QTest::newRow("ascii, capitals first")
        << "Sort Ascii" << QStringList{"b.jpg", "a10.jpg", "B.jpg", "a.jpg"}
        << QStringList{"B.jpg", "a.jpg", "a10.jpg", "b.jpg"};
}

void tst_ImageList::sortOrders()
{
    QFETCH(QString, entry);
    QFETCH(QStringList, names);
    QFETCH(QStringList, sorted);

    // Each file has its own width, so the drawn image tells which it is.
    const QString d = tmp->path();
    for (int i = 0; i < names.size(); ++i)
        QVERIFY(makeImage(d + "/" + names[i], 40 + i, 10));
    newDialog()->openFolder(d, QString());
    // Moves to the last row first, so that finding row 0 current afterwards proves that sorting
    // selected it.
    QTest::mouseClick(child<QPushButton>("btnEnd"), Qt::LeftButton);

    trigger("File ...", entry);
    QListWidget *list = child<QListWidget>("list");
    QCOMPARE(rowTexts(list), sorted);
    QCOMPARE(list->currentRow(), 0);
    // Checks the drawn picture and not just the row. In the first data row a9.jpg ends on top; it
    // was created as number 1, so its width is 40 + 1 = 41.
    QCOMPARE(shown().width(), 40 + names.indexOf(sorted.first()));
}

// Paging by button, by menu and by clicking a row must move the current row and the picture
// together, and stop at the ends without wrapping round.
void tst_ImageList::pagingStopsAtBothEnds()
{
    const QString d = tmp->path();
    for (int i = 0; i < 3; ++i)
        QVERIFY(makeImage(d + QString("/p%1.png").arg(i), 30 + i, 10));
    // Shown and exposed first, so that the list has its layout when a row's rectangle is asked for
    // at the end.
    newDialog()->show();
    QVERIFY(QTest::qWaitForWindowExposed(dlg.get()));
    dlg->openFolder(d, QString());
    QListWidget *list = child<QListWidget>("list");
    auto click = [this](const char *button) {
        QTest::mouseClick(child<QPushButton>(button), Qt::LeftButton);
    };
    // Picture i is 30 + i pixels wide, so one condition covers both the selected row and what is
    // drawn. A row that moves without a redraw fails here.
    auto at = [&](int row) { return list->currentRow() == row && shown().width() == 30 + row; };

    // Already at the first row: going back changes nothing.
    click("btnBefore");
    QVERIFY(at(0));
    click("btnNext");
    QVERIFY(at(1));
    click("btnEnd");
    QVERIFY(at(2));
    // Already at the last row: going on must not wrap to row 0.
    click("btnNext");
    QVERIFY(at(2));
    click("btnBefore");
    QVERIFY(at(1));
    click("btnStart");
    QVERIFY(at(0));

    trigger("File ...", "End");
    QVERIFY(at(2));
    trigger("File ...", "Prev");
    QVERIFY(at(1));
    trigger("File ...", "Next");
    QVERIFY(at(2));
    trigger("File ...", "Start");
    QVERIFY(at(0));

    // A click on a row shows that image.
    const QRect r = list->visualItemRect(list->item(1));
    // The rectangle is in viewport coordinates and the viewport is what receives mouse events, so
    // the click goes there and not to the list widget.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, r.center());
    QVERIFY(at(1));
}

// Walks one dialog through the list modes and icon sizes, by combo box and by menu in turn. The
// steps build on each other: each starts from the mode and size the one before left.
void tst_ImageList::listModesAndIconSizes()
{
    const QString d = tmp->path();
    QVERIFY(makeImage(d + "/a.png", 400, 300));
    QVERIFY(makeImage(d + "/sub/b.png", 300, 400));
    newDialog()->openFolder(d, QString());
    QListWidget *list = child<QListWidget>("list");
    QComboBox *cmbList = child<QComboBox>("cmbList");
    QComboBox *cmbIconSize = child<QComboBox>("cmbIconSize");
    // The sizes of the text mode, kept to show later that an icon size chosen in that mode leaves
    // the list alone.
    const QSize iconSize0 = list->iconSize();
    const QSize gridSize0 = list->gridSize();
    // In text mode the icon size cannot be chosen by hand. Setting the index from code, as done
    // further down, works regardless.
    QVERIFY(!cmbIconSize->isEnabled());

    cmbList->setCurrentIndex(1);
    QCOMPARE(list->viewMode(), QListView::IconMode);
    QCOMPARE(list->iconSize(), QSize(32, 32));
    // The grid cell is 6 pixels larger than the icon in both directions, so 32 gives 38 and 128
    // gives 134.
    QCOMPARE(list->gridSize(), QSize(38, 38));
    QCOMPARE(rowTexts(list), QStringList({"", ""}));
    QVERIFY(cmbIconSize->isEnabled());

    trigger("ListType ...", "icon & text");
    QCOMPARE(cmbList->currentIndex(), 2);
    // The text needs 20 more pixels of height: 32 + 20 = 52 for the icon area, and 52 + 6 = 58 for
    // the cell.
    QCOMPARE(list->iconSize(), QSize(32, 52));
    QCOMPARE(list->gridSize(), QSize(38, 58));
    QCOMPARE(rowTexts(list), QStringList({"a.png", "sub/b.png"}));
    // Changing the mode does not lose the current row.
    QCOMPARE(list->currentRow(), 0);

    // The icons come from a background thread, so each row is polled while events run, for up to
    // ten seconds.
    for (int i = 0; i < 2; ++i)
        QTRY_VERIFY_WITH_TIMEOUT(!list->item(i)->icon().isNull(), 10000);

    // In "text only" a new icon size is only recorded ...
    cmbList->setCurrentIndex(0);
    QCOMPARE(list->viewMode(), QListView::ListMode);
    cmbIconSize->setCurrentIndex(2);
    QCOMPARE(list->iconSize(), iconSize0);
    QCOMPARE(list->gridSize(), gridSize0);
    QCOMPARE(rowTexts(list), QStringList({"a.png", "sub/b.png"}));
    // ... and used when an icon mode comes back.
    trigger("ListType ...", "icon only");
    // Index 2, chosen while the text mode was on, takes effect now.
    QCOMPARE(list->iconSize(), QSize(128, 128));
    QCOMPARE(list->gridSize(), QSize(134, 134));
    trigger("IconSize ...", "64");
    QCOMPARE(cmbIconSize->currentIndex(), 1);
    QCOMPARE(list->iconSize(), QSize(64, 64));

    // Back to text while the job runs: its icons still reach their rows.
    cmbList->setCurrentIndex(0);
    for (int i = 0; i < 2; ++i)
        QTRY_VERIFY_WITH_TIMEOUT(!list->item(i)->icon().isNull(), 10000);
    // Sorting restarts the job on the new order.
    cmbList->setCurrentIndex(2);
    // The rows are put in order anew, so thumbnails have to reach the rows by the new order.
    trigger("File ...", "Sort Number");
    QCOMPARE(list->count(), 2);
    for (int i = 0; i < 2; ++i)
        QTRY_VERIFY_WITH_TIMEOUT(!list->item(i)->icon().isNull(), 10000);

    // Closing the window ends the job.
    dlg->show();
    // The size was 64, so this is a real change and starts a fresh job just before the window
    // closes.
    trigger("IconSize ...", "128");
    dlg->close();
    // The check follows close() directly, without waiting or running the event loop, so the job
    // must have ended by the time close() returns.
    for (QThread *job : dlg->findChildren<ThreadImgListIcon *>())
        QVERIFY(!job->isRunning());
}

// A job that has been replaced still has its results and its finished() signal queued. Handling
// them must neither stop the new job nor leave thumbnails of the old size in the rows.
void tst_ImageList::staleJobEndIsIgnored()
{
    const QString d = tmp->path();
    for (int i = 0; i < 4; ++i)
        QVERIFY(makeImage(d + QString("/p%1.png").arg(i), 400, 300));
    // Stored before the dialog is built, so that opening the folder starts a thumbnail job
    // straight away at the default icon size of 32.
    setOptInt(DLG_IL_LIST_VIEW_MODE, 1);
    newDialog()->openFolder(d, QString());
    QListWidget *list = child<QListWidget>("list");

    // Let the first job finish while its results wait in the event queue
    // (QThread::wait runs no events), then replace it: its late finished()
    // must leave the new job alone.
    const QList<ThreadImgListIcon *> first = dlg->findChildren<ThreadImgListIcon *>();
    QCOMPARE(first.size(), 1);
    // Blocks this thread without running its events, so whatever the job has sent stays queued
    // until processEvents().
    QVERIFY(first.first()->wait(QDeadlineTimer(60000)));
    // Size index 1 is 64 pixels and starts the second job while the first one's signals are still
    // waiting.
    child<QComboBox>("cmbIconSize")->setCurrentIndex(1);
    QCoreApplication::processEvents();
    const QList<ThreadImgListIcon *> jobs = dlg->findChildren<ThreadImgListIcon *>();
    // Counts running threads and not objects, because the finished job may still exist as a child
    // of the dialog.
    QCOMPARE(std::count_if(jobs.begin(), jobs.end(), [](QThread *t) { return t->isRunning(); }),
             1);
    // Gives the pixel size of a row's icon, or an invalid size while it has none, so the
    // comparison can be repeated until the icon arrives.
    auto iconSize = [](QListWidgetItem *item) {
        const QList<QSize> sizes = item->icon().availableSizes();
        return sizes.isEmpty() ? QSize() : sizes.first();
    };
    // 400 x 300 fitted into 64 x 64 gives 64 x 48. A leftover from the first job would be 32 x 24,
    // so the size shows which job filled the row.
    for (int i = 0; i < list->count(); ++i)
        QTRY_COMPARE_WITH_TIMEOUT(iconSize(list->item(i)), QSize(64, 48), 10000);
}

// Checks the defaults three times over: in the combo boxes, in the view that acts on them, and in
// the options saved when the window is hidden.
void tst_ImageList::defaultSettings()
{
    // One shared dialog without a parent, so no other object deletes it. The rest of the test uses
    // a dialog of its own.
    QVERIFY(DlgImageList::instance() == DlgImageList::instance());
    QVERIFY(DlgImageList::instance()->parent() == nullptr);

    newDialog();
    ScrollAreaDIL *view = child<ScrollAreaDIL>("ScrollAreaDIL");
    QCOMPARE(child<QComboBox>("cmbList")->currentText(), QString("text only"));
    QCOMPARE(child<QComboBox>("cmbIconSize")->currentText(), QString("32"));
    QCOMPARE(child<QComboBox>("cmbZoom")->currentText(), QString("100%"));
    QCOMPARE(child<QComboBox>("cmbRot")->currentText(), QString("0"));
    QCOMPARE(child<QComboBox>("cmbClick")->currentText(), QString("Page"));
    QCOMPARE(child<QComboBox>("cmbWheel")->currentText(), QString("Move"));
    // The view gets a number and a direction, not the combo text: "Page" for clicks is kind 2 and
    // "Move" for the wheel is kind 0, neither reversed.
    QCOMPARE(view->clickKind, 2);
    QCOMPARE(view->clickReverse, false);
    QCOMPARE(view->wheelKind, 0);
    QCOMPARE(view->wheelReverse, false);
    QCOMPARE(view->wheelRate, 5.0f);
    QVERIFY(view->widgetResizable());
    QCOMPARE(dlg->windowTitle(), QString("DlgImageList"));
    QVERIFY(dlg->acceptDrops());

    dlg->show();
    QVERIFY(QTest::qWaitForWindowExposed(dlg.get()));
    QVERIFY(child<QFrame>("frmComBtn")->isVisible());
    // Read while the window is visible and laid out; hiding it then saves these same pane sizes.
    const QList<int> sizes = child<QSplitter>("")->sizes();
    dlg->hide();
    QCOMPARE(getOptInt(DLG_IL_LIST_VIEW_MODE), 0);
    QCOMPARE(getOptInt(DLG_IL_ICON_SIZE), 0);
    // Zoom is saved as its ZoomType value, while the list mode and the icon size are saved as
    // combo indexes.
    QCOMPARE(getOptInt(DLG_IL_ZOOM_TYPE), int(ZoomType::R100));
    QCOMPARE(getOptInt(DLG_IL_MOUSE_CLICK_MODE), 2);
    QCOMPARE(getOptInt(DLG_IL_MOUSE_WHEEL_MODE), 0);
    QCOMPARE(getOptInt(DLG_IL_MOUSE_WHEEL_SENSITIVE), 5);
    QCOMPARE(getOptBool(DLG_IL_VIEW_BUTTON_FRAME), true);
    QCOMPARE(getOptBool(DLG_IL_INIT_SCROLL_AT_REDRAW), true);
    QCOMPARE(getOptInt(DLG_IL_SPLIT_SIZE0), sizes.value(0));
    QCOMPARE(getOptInt(DLG_IL_SPLIT_SIZE1), sizes.value(1));
    QVERIFY(sizes.value(0) > 0 && sizes.value(0) < sizes.value(1));
    QCOMPARE(getOptInt(DLG_IMAGE_LIST_W), dlg->width());
    QCOMPARE(getOptInt(DLG_IMAGE_LIST_H), dlg->height());

    // The frame switch is kept too.
    dlg->show();
    trigger("", "View Button Frame");
    QVERIFY(!child<QFrame>("frmComBtn")->isVisible());
    dlg->hide();
    QCOMPARE(getOptBool(DLG_IL_VIEW_BUTTON_FRAME), false);
    // A second dialog reads the saved switch, so the frame stays hidden across dialogs and not
    // only within one.
    newDialog()->show();
    QVERIFY(!child<QFrame>("frmComBtn")->isVisible());
}

// The wheel rate is a fraction in the view but a whole number in the options, so part of it is
// lost on saving.
void tst_ImageList::wheelRateSavedTruncated()
{
    newDialog()->show();
    ScrollAreaDIL *view = child<ScrollAreaDIL>("ScrollAreaDIL");

    // Queued before the menu entry is triggered, since the trigger returns only after the input
    // dialog has closed.
    answerModal([](QWidget *w) {
        QInputDialog *in = qobject_cast<QInputDialog *>(w);
        QVERIFY(in);
        QCOMPARE(in->windowTitle(), QString("Mouse Wheel Sensitive"));
        QCOMPARE(in->labelText(), QString("Rate="));
        in->setDoubleValue(2.75);
        in->accept();
    });
    trigger("", "Mouse Wheel Sensitive");
    QCOMPARE(view->wheelRate, 2.75f);

    answerModal([](QWidget *w) {
        QInputDialog *in = qobject_cast<QInputDialog *>(w);
        QVERIFY(in);
        // Typed in but then cancelled: the rate has to stay at 2.75.
        in->setDoubleValue(9);
        in->reject();
    });
    trigger("", "Mouse Wheel Sensitive");
    QCOMPARE(view->wheelRate, 2.75f);

    dlg->hide();
    // 2.75 is saved as 2; the fraction is cut off, not rounded up to 3.
    QCOMPARE(getOptInt(DLG_IL_MOUSE_WHEEL_SENSITIVE), 2);
}

// Each row stores one option value and names the combo box and the text it must lead to. The rows
// marked "kept" hold valid values near the upper end, so a range check that is too strict fails as
// well.
void tst_ImageList::storedValuesOutOfRangeFallBack_data()
{
    QTest::addColumn<int>("option");
    QTest::addColumn<int>("stored");
    QTest::addColumn<QString>("combo");
    QTest::addColumn<QString>("shown");

    QTest::newRow("list mode 3") << int(DLG_IL_LIST_VIEW_MODE) << 3 << "cmbList" << "text only";
    QTest::newRow("list mode -1") << int(DLG_IL_LIST_VIEW_MODE) << -1 << "cmbList" << "text only";
    QTest::newRow("icon size 3") << int(DLG_IL_ICON_SIZE) << 3 << "cmbIconSize" << "32";
    // For the zoom the stored number is a ZoomType: 0 and 18 lie outside the choices, and 17 is
    // the last that counts.
    QTest::newRow("zoom none") << int(DLG_IL_ZOOM_TYPE) << 0 << "cmbZoom" << "100%";
    QTest::newRow("zoom end marker") << int(DLG_IL_ZOOM_TYPE) << 18 << "cmbZoom" << "100%";
    QTest::newRow("zoom -5") << int(DLG_IL_ZOOM_TYPE) << -5 << "cmbZoom" << "100%";
    QTest::newRow("zoom withinWxH kept") << int(DLG_IL_ZOOM_TYPE) << 17 << "cmbZoom" << "withinWxH";
    QTest::newRow("click 6") << int(DLG_IL_MOUSE_CLICK_MODE) << 6 << "cmbClick" << "Page";
    QTest::newRow("click Zoom-R kept") << int(DLG_IL_MOUSE_CLICK_MODE) << 4 << "cmbClick" << "Zoom-R";
    QTest::newRow("wheel -1") << int(DLG_IL_MOUSE_WHEEL_MODE) << -1 << "cmbWheel" << "Move";
    QTest::newRow("wheel 100") << int(DLG_IL_MOUSE_WHEEL_MODE) << 100 << "cmbWheel" << "Move";
}

void tst_ImageList::storedValuesOutOfRangeFallBack()
{
    QFETCH(int, option);
    QFETCH(int, stored);
    QFETCH(QString, combo);
    QFETCH(QString, shown);

    // Has to happen before the dialog is made, as its combo boxes are filled in from the options.
    setOptInt(OptionId(option), stored);
    QVERIFY(makeImage(tmp->path() + "/a.png", 30, 20));
    newDialog()->show();
    dlg->openFolder(tmp->path(), QString());
    QComboBox *box = child<QComboBox>(qPrintable(combo));
    QCOMPARE(box->currentText(), shown);
    // The fetched variable "shown" hides the method of that name, hence the explicit this.
    QVERIFY(!this->shown().isNull());

    // The fallback is what gets saved, and the view acts on it.
    dlg->hide();
    // The expected value depends on the option. For zoom it is the ZoomType, so 17 stays 17 and
    // the rest become R100; for the others it is the index now selected in the combo box.
    QCOMPARE(getOptInt(OptionId(option)),
             option == DLG_IL_ZOOM_TYPE ? stored == 17 ? 17 : int(ZoomType::R100)
                                        : box->currentIndex());
    ScrollAreaDIL *view = child<ScrollAreaDIL>("ScrollAreaDIL");
    // The index modulo 3 is the kind of action: "Zoom-R" at index 4 gives 4 % 3 = 1.
    QCOMPARE(view->clickKind, child<QComboBox>("cmbClick")->currentIndex() % 3);
    QCOMPARE(view->wheelKind, child<QComboBox>("cmbWheel")->currentIndex() % 3);
}

// Stored geometry is applied on each show and saved on each hide, so one dialog is hidden and
// shown again with different options in between.
void tst_ImageList::windowGeometryAppliedOnShow()
{
    newDialog();
    // A stored size within the screen applies as it is.
    const QRect avail = dlg->screen()->availableGeometry();
    // Ten pixels less than the usable screen area, so the size is a real one that needs no cutting
    // down.
    const QSize stored(avail.width() - 10, avail.height() - 10);
    setOptInt(DLG_IMAGE_LIST_W, stored.width());
    setOptInt(DLG_IMAGE_LIST_H, stored.height());
    dlg->show();
    QCOMPARE(dlg->size(), stored);
    // What the window frame adds to the size. The limit is on the window including its frame, so
    // the expected size below has to allow for this.
    const QSize frameExtra = dlg->frameGeometry().size() - dlg->size();
    dlg->hide();
    // One from a damaged file is kept within the screen, and so is the place.
    setOptInt(DLG_IMAGE_LIST_X, -1000000000);
    setOptInt(DLG_IMAGE_LIST_Y, -1000000000);
    setOptInt(DLG_IMAGE_LIST_W, INT_MAX);
    setOptInt(DLG_IMAGE_LIST_H, 100000);
    dlg->show();
    // Place and size are both far out, and the result is a window whose frame fills the usable
    // area exactly.
    QCOMPARE(dlg->frameGeometry(), avail);
    dlg->resize(1100, 700);
    dlg->hide();
    QCOMPARE(getOptInt(DLG_IMAGE_LIST_W), 1100);
    QCOMPARE(getOptInt(DLG_IMAGE_LIST_H), 700);
    // Nothing stored: the size stays as it is, within the screen.
    setOptInt(DLG_IMAGE_LIST_W, 0);
    dlg->show();
    // A width of 0 means nothing is stored, so 1100 x 700 stays, limited in each direction
    // separately. With 1024 x 768 usable and no frame it would become 1024 x 700.
    QCOMPARE(dlg->size(), QSize(1100, 700).boundedTo(avail.size() - frameExtra));
    dlg->hide();
}

void tst_ImageList::dropsOpenOneFolderOrFile()
{
    const QString d = tmp->path();
    QVERIFY(makeImage(d + "/one/a.png", 30, 10));
    QVERIFY(makeImage(d + "/two/a.png", 40, 10));
    QVERIFY(makeImage(d + "/two/b.png", 41, 10));
    newDialog();
    QListWidget *list = child<QListWidget>("list");

    // Sends the enter event and the drop straight to the dialog, without a real drag. sendEvent()
    // returns after the event is handled, so the data on the stack lives long enough. The result
    // is true only if both events were accepted.
    auto drop = [this](const QStringList &paths, Qt::DropActions actions) {
        QMimeData data;
        QList<QUrl> urls;
        for (const QString &p : paths)
            urls << QUrl::fromLocalFile(p);
        data.setUrls(urls);
        QDragEnterEvent enter(QPoint(5, 5), actions, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(dlg.get(), &enter);
        QDropEvent ev(QPointF(5, 5), actions, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(dlg.get(), &ev);
        return enter.isAccepted() && ev.isAccepted();
    };

    // A dropped file opens the folder it lies in and selects it there: row 1, 41 pixels wide.
    QVERIFY(drop({d + "/two/b.png"}, Qt::CopyAction));
    QCOMPARE(rowTexts(list), QStringList({"a.png", "b.png"}));
    QCOMPARE(list->currentRow(), 1);
    QCOMPARE(shown().width(), 41);

    // A dropped folder opens at its first picture; a move is accepted as well as a copy.
    QVERIFY(drop({d + "/one"}, Qt::MoveAction));
    QCOMPARE(rowTexts(list), QStringList({"a.png"}));
    QCOMPARE(shown().width(), 30);

    // Two paths, a link, or something that is not there: nothing happens.
    drop({d + "/two/a.png", d + "/two/b.png"}, Qt::CopyAction);
    QVERIFY(!drop({d + "/two"}, Qt::LinkAction));
    drop({d + "/gone"}, Qt::CopyAction);
    // For the two paths and the missing one only this matters, the unchanged list and picture;
    // whether those events were accepted is left open.
    QCOMPARE(rowTexts(list), QStringList({"a.png"}));
    QCOMPARE(shown().width(), 30);
}

// The context menu hides these two entries, but their actions still work when triggered from code.
void tst_ImageList::hiddenOpenEntriesAskForFolderOrFile()
{
    const QString d = tmp->path();
    QVERIFY(makeImage(d + "/one/a.png", 30, 10));
    QVERIFY(makeImage(d + "/two/a.png", 40, 10));
    QVERIFY(makeImage(d + "/two/b.png", 41, 10));
    newDialog()->show();
    QListWidget *list = child<QListWidget>("list");
    // Prepares the reply to the next file dialog. Path and choice are copied into the lambda, as
    // it runs later, from the event loop of that dialog.
    auto answer = [](const QString &path, bool accept) {
        answerModal([path, accept](QWidget *w) {
            QFileDialog *fd = qobject_cast<QFileDialog *>(w);
            QVERIFY(fd);
            if (!accept) {
                fd->reject();
                return;
            }
            fd->selectFile(path);
            // QFileDialog::accept() is protected, while the same virtual function is public in
            // QDialog. The cast makes the call possible and the file dialog's own version still
            // runs.
            static_cast<QDialog *>(fd)->accept();
        });
    };

    answer(d + "/two", true);
    trigger("", "Open Dir");
    QCOMPARE(rowTexts(list), QStringList({"a.png", "b.png"}));
    QCOMPARE(shown().width(), 40);

    // Choosing a file lists its whole folder, here the one picture in "one".
    answer(d + "/one/a.png", true);
    trigger("", "Open File");
    QCOMPARE(rowTexts(list), QStringList({"a.png"}));
    QCOMPARE(shown().width(), 30);

    // Cancelling keeps the list from the step before.
    answer(QString(), false);
    trigger("", "Open Dir");
    QCOMPARE(rowTexts(list), QStringList({"a.png"}));
    dlg->hide();
}

void tst_ImageList::contextMenuChecksStateAndSparesView()
{
    QVERIFY(makeImage(tmp->path() + "/a.png", 30, 10));
    newDialog()->show();
    QVERIFY(QTest::qWaitForWindowExposed(dlg.get()));
    dlg->openFolder(tmp->path(), QString());
    // The settings are changed through the combo boxes, so the check marks found later show that
    // the menu follows them. The values picked differ from the defaults.
    child<QComboBox>("cmbZoom")->setCurrentText("200%");
    child<QComboBox>("cmbRot")->setCurrentText("90");
    child<QComboBox>("cmbList")->setCurrentIndex(2);
    child<QComboBox>("cmbIconSize")->setCurrentIndex(1);
    child<QComboBox>("cmbClick")->setCurrentText("Zoom-R");
    child<QComboBox>("cmbWheel")->setCurrentText("Page");

    // A menu run with exec() turns its own event loop until it closes: the
    // closer acts from inside it. One that stays open once the event has
    // returned is taken and closed too.
    auto openAt = [this](const QPoint &pos) {
        // Set by the timer if the menu runs its own loop, or after the event if it does not. Still
        // null at the end means that no menu came up.
        QWidget *popup = nullptr;
        QTimer closer;
        connect(&closer, &QTimer::timeout, [&popup, &closer] {
            popup = QApplication::activePopupWidget();
            if (popup) {
                closer.stop();
                popup->close();
            }
        });
        // Repeats every 10 ms until a popup is found, since the menu may not be up at the first
        // tick.
        closer.start(10);
        QContextMenuEvent ev(QContextMenuEvent::Mouse, pos, dlg->mapToGlobal(pos));
        QApplication::sendEvent(dlg.get(), &ev);
        if (!popup && (popup = QApplication::activePopupWidget()))
            popup->close();
        // The caller inspects the pointer after the menu has closed, so the menu has to outlive
        // its closing.
        return popup;
    };

    const QWidget *list = child<QListWidget>("list");
    // The event goes to the dialog itself, so the centre of the list is converted to the dialog's
    // coordinates.
    QWidget *menu = openAt(list->mapTo(dlg.get(), list->rect().center()));
    QVERIFY(qobject_cast<QMenu *>(menu));
    QVERIFY(actionIn(dlg.get(), "Zoom ...", "200%")->isChecked());
    QVERIFY(actionIn(dlg.get(), "Rotate ...", "90")->isChecked());
    QVERIFY(actionIn(dlg.get(), "ListType ...", "icon & text")->isChecked());
    QVERIFY(actionIn(dlg.get(), "IconSize ...", "64")->isChecked());
    QVERIFY(actionIn(dlg.get(), "Mouse Click Act ...", "Zoom-R")->isChecked());
    QVERIFY(actionIn(dlg.get(), "Mouse Wheel Act ...", "Page")->isChecked());
    QVERIFY(!actionIn(dlg.get(), "", "Open Dir")->isVisible());
    QVERIFY(!actionIn(dlg.get(), "", "Open File")->isVisible());

    // Over the image the right button belongs to the view.
    const QWidget *view = child<ScrollAreaDIL>("ScrollAreaDIL");
    // At the centre of the picture view the same event opens nothing.
    QCOMPARE(openAt(view->mapTo(dlg.get(), view->rect().center())), nullptr);
    dlg->hide();
}

// One step from a starting zoom to the expected one. The ends of the range stay put, and a step
// from a fitted zoom goes to the neighbour of 100%: 125% up or 75% down.
void tst_ImageList::zoomSteps_data()
{
    QTest::addColumn<QString>("from");
    QTest::addColumn<bool>("in");
    QTest::addColumn<QString>("to");

    QTest::newRow("in at the top") << "6400%" << true << "6400%";
    QTest::newRow("out at the bottom") << "10%" << false << "10%";
    QTest::newRow("in from a fit") << "withinWxH" << true << "125%";
    QTest::newRow("out from a fit") << "withinH" << false << "75%";
    QTest::newRow("in") << "400%" << true << "800%";
    QTest::newRow("out") << "25%" << false << "10%";
}

void tst_ImageList::zoomSteps()
{
    QFETCH(QString, from);
    QFETCH(bool, in);
    QFETCH(QString, to);

    QVERIFY(makeImage(tmp->path() + "/a.png", 40, 20));
    newDialog()->openFolder(tmp->path(), QString());
    QComboBox *cmbZoom = child<QComboBox>("cmbZoom");
    cmbZoom->setCurrentText(from);
    // Calls the slot by name, as a signal would reach it. The result is false when no slot of that
    // name exists, so a renamed slot fails here.
    QVERIFY(QMetaObject::invokeMethod(dlg.get(), in ? "slotZoomIn" : "slotZoomOut"));
    QCOMPARE(cmbZoom->currentText(), to);
    QVERIFY(actionIn(dlg.get(), "Zoom ...", to));
    static const QMap<QString, double> f{{"6400%", 64}, {"10%", 0.1}, {"125%", 1.25},
                                         {"75%", 0.75}, {"800%", 8}};
    if (f.contains(to))
        QCOMPARE(shown().width(), qRound(40 * f[to]));

    // The menu does the same as the combo box.
    trigger("Zoom ...", "50%");
    QCOMPARE(cmbZoom->currentText(), QString("50%"));
    QCOMPARE(shown().size(), QSize(20, 10));
    trigger("Rotate ...", "270");
    QCOMPARE(child<QComboBox>("cmbRot")->currentText(), QString("270"));
    // The 20 x 10 picture at 50% is turned on its side, so width and height change places.
    QCOMPARE(shown().size(), QSize(10, 20));
}

// The three names set the order: too large, tiny, unreadable. Each failure is told in the label in
// place of the picture, and must not hold up the next file.
void tst_ImageList::outOfMemoryMessage()
{
    const QString d = tmp->path();
    QVERIFY(makeImage(d + "/a_big.png", 4000, 3000));
    QVERIFY(makeImage(d + "/b_small.png", 4, 3));
    QVERIFY(makeFile(d + "/c_broken.png", "not a picture"));
    newDialog()->openFolder(d, QString());
    QLabel *label = child<QLabel>("label");

    child<QComboBox>("cmbZoom")->setCurrentText("6400%");
    // 64 times 4000 x 3000. That is about 49 billion pixels, far more than a pixmap can get, and
    // the message names the size that was asked for.
    QCOMPARE(label->text(), QString("Out of memory: 256000 x 192000"));
    QVERIFY(label->pixmap().isNull());

    // The next file draws normally at the same zoom.
    QTest::mouseClick(child<QPushButton>("btnNext"), Qt::LeftButton);
    QCOMPARE(label->text(), QString());
    QCOMPARE(label->pixmap().size(), QSize(256, 192));

    // 10% of 4 x 3 rounds to nothing.
    child<QComboBox>("cmbZoom")->setCurrentText("10%");
    // 0.4 x 0.3 becomes 0 x 0, and an empty target size is reported with the same message as one
    // that is too large.
    QCOMPARE(label->text(), QString("Out of memory: 0 x 0"));

    // An unreadable file says so, at any zoom.
    child<QComboBox>("cmbZoom")->setCurrentText("100%");
    QTest::mouseClick(child<QPushButton>("btnNext"), Qt::LeftButton);
    QCOMPARE(label->text(), QString("Cannot read this picture: Not a picture in a format that can be read"));
    // The unreadable file keeps its row, so paging still passes over it like the others.
    QCOMPARE(child<QListWidget>("list")->count(), 3);
}

void tst_ImageList::brokenPicturesSayWhy_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("keep");        // bytes of a real JPEG kept; -1: the text below
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("reason");

    // The names start with "b", which places the broken file between a.png and c.jpg, at row 1.
    QTest::newRow("empty jpg") << "b.jpg" << -1 << QByteArray() << "The file is empty";
    QTest::newRow("text named heic") << "b.heic" << -1 << QByteArray("just some words\n")
                                     << "Not a picture in a format that can be read";
    // A real JPEG cut to 300 bytes is still recognised as one, so the reason is damaged data and
    // not an unknown format.
    QTest::newRow("jpg cut before its pixels") << "b.jpg" << 300 << QByteArray()
                                               << "The picture data is damaged or incomplete";
}

void tst_ImageList::brokenPicturesSayWhy()
{
    QFETCH(QString, name);
    QFETCH(int, keep);
    QFETCH(QByteArray, text);
    QFETCH(QString, reason);

    const QString d = tmp->path();
    QVERIFY(makeImage(d + "/a.png", 40, 30));
    QVERIFY(makeImage(d + "/c.jpg", 60, 45));
    const QString broken = d + "/" + name;
    // Either a real picture cut to the wanted length or a file made of the given bytes; "text" is
    // not used in the first case.
    if (keep >= 0) {
        QVERIFY(makeImage(broken, 60, 45));
        QVERIFY(QFile::resize(broken, keep));
    } else {
        QVERIFY(makeFile(broken, text));
    }

    setOptInt(DLG_IL_LIST_VIEW_MODE, 2);   // icon & text
    // Opens right at the broken file, so the message must appear without a good picture having
    // been drawn before it.
    newDialog()->openFolder(d, broken);
    QLabel *label = child<QLabel>("label");
    QCOMPARE(label->text(), "Cannot read this picture: " + reason);
    QVERIFY(label->pixmap().isNull());

    // Its row gets a placeholder once the thumbnail job has tried it; the
    // others their thumbnails.
    QListWidget *list = child<QListWidget>("list");
    // What the thumbnail job should leave for a file it cannot read: the style's plain file icon,
    // compared as an image of 16 pixels.
    const QImage placeholder = dlg->style()->standardIcon(QStyle::SP_FileIcon).pixmap(16).toImage();
    // Without this a style that has no such icon would leave nothing to compare with.
    QVERIFY(!placeholder.isNull());
    auto icon16 = [list](int row) { return list->item(row)->icon().pixmap(16).toImage(); };
    for (int row = 0; row < 3; ++row)
        QTRY_VERIFY_WITH_TIMEOUT(!list->item(row)->icon().isNull(), 10000);
    QCOMPARE(icon16(1), placeholder);
    QCOMPARE(list->item(1)->toolTip(), QString("Cannot read this picture"));
    // The good neighbours must not have got the placeholder too.
    QVERIFY(icon16(0) != placeholder);
    QVERIFY(icon16(2) != placeholder);

    // The next picture draws as usual.
    QTest::mouseClick(child<QPushButton>("btnNext"), Qt::LeftButton);
    QCOMPARE(label->text(), QString());
    QCOMPARE(label->pixmap().size(), QSize(60, 45));
}

// The info line gives name, position, size in pixels and date. The three files take their dates
// from three different sources, and the line must follow whichever way the current row changes.
void tst_ImageList::infoLineFollowsCurrentPicture()
{
    const QString d = tmp->path();
    QVERIFY(makeImage(d + "/a.jpg", 40, 30));
    // Writes the date into the picture itself, and this source is the one shown for a.jpg.
    QVERIFY(exiftool(d + "/a.jpg", {"DateTimeOriginal=2019:06:14 10:00:00"}));
    // Dated by its name, not by its file time.
    QVERIFY(makeImage(d + "/b_20230812_101500.png", 50, 20));
    // The file time differs from the date in the name, so the text reveals which of the two was
    // used.
    QVERIFY(touchD(d + "/b_20230812_101500.png", "2020-01-02 03:04:05"));
    QVERIFY(makeFile(d + "/sub/c.jpg", QByteArray()));
    // An empty file without a date in its name leaves only the file time, which the line marks
    // with ≈ as approximate.
    QVERIFY(touchD(d + "/sub/c.jpg", "2021-05-06 07:08:09"));
    setOptInt(DLG_IL_LIST_VIEW_MODE, 1);   // icon only
    newDialog()->show();
    QVERIFY(QTest::qWaitForWindowExposed(dlg.get()));
    dlg->openFolder(d, QString());
    QLabel *info = child<QLabel>("lblInfo");
    QListWidget *list = child<QListWidget>("list");

    // Each date with where it came from, in the words of the main window.
    const QString first = "a.jpg   1 / 3   40 x 30 pixels   2019-06-14 10:00:00 (EXIF)";
    const QString second = "b_20230812_101500.png   2 / 3   50 x 20 pixels   2023-08-12 10:15:00 (file name)";
    // An unreadable file has no size to tell.
    const QString third = "sub/c.jpg   3 / 3   ≈ 2021-05-06 07:08:09 (file time)";
    QCOMPARE(info->text(), first);
    QTest::mouseClick(child<QPushButton>("btnNext"), Qt::LeftButton);
    QCOMPARE(info->text(), second);
    QCOMPARE(info->toolTip(), d + "/b_20230812_101500.png");
    // Changing the row in the list itself updates the line just as the buttons do.
    list->setCurrentRow(2);
    QCOMPARE(info->text(), third);
    trigger("File ...", "Start");
    QCOMPARE(info->text(), first);
    // The size is the picture's own, whatever the zoom and the turn.
    child<QComboBox>("cmbZoom")->setCurrentText("50%");
    child<QComboBox>("cmbRot")->setCurrentText("90");
    // Half of 40 x 30 is 20 x 15, and the quarter turn makes it 15 x 20, while the line goes on
    // giving 40 x 30.
    QCOMPARE(shown().size(), QSize(15, 20));
    QCOMPARE(info->text(), first);

    // A double click on a thumbnail shows that picture and hands the keys
    // and the wheel to it.
    child<QComboBox>("cmbZoom")->setCurrentText("100%");
    child<QComboBox>("cmbRot")->setCurrentText("0");
    // Keyboard focus is only reported in an active window, so the window is activated before
    // hasFocus() can mean anything.
    dlg->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(dlg.get()));
    // The focus starts in the list, so finding it in the view later proves that the double click
    // moved it.
    list->setFocus();
    const QRect r = list->visualItemRect(list->item(1));
    // As the window system delivers it: a click, then a press that Qt
    // follows with the double click.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, r.center());
    QTest::mousePress(list->viewport(), Qt::LeftButton, {}, r.center());
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, r.center());
    QTest::mouseRelease(list->viewport(), Qt::LeftButton, {}, r.center());
    QCOMPARE(list->currentRow(), 1);
    QCOMPARE(shown().size(), QSize(50, 20));
    QCOMPARE(info->text(), second);
    QVERIFY(child<ScrollAreaDIL>("ScrollAreaDIL")->hasFocus());

    // A folder without pictures says so.
    QVERIFY(QDir().mkpath(d + "/empty"));
    dlg->openFolder(d + "/empty", QString());
    QCOMPARE(info->text(), "No pictures in " + d + "/empty");
    dlg->hide();
}

// Each row is the content of an options file, with key, type letter and value separated by tabs.
// The second column says which pane should end up wider: -1 the view, 1 the list, 0 neither.
void tst_ImageList::storedSizesFitTheScreen_data()
{
    QTest::addColumn<QByteArray>("settings");
    QTest::addColumn<int>("listVsView");   // the sign of list pane - view pane

    const QByteArray maxInt = QByteArray::number(INT_MAX);
    const QByteArray minInt = QByteArray::number(INT_MIN);
    QByteArray huge;
    for (const char *key : {"OPT_FONT_POINTSIZE", "OPT_FONT_WEIGHT", "DLG_IMAGE_LIST_W", "DLG_IMAGE_LIST_H",
                            "DLG_IL_SPLIT_SIZE0", "DLG_IL_SPLIT_SIZE1", "MAINWINDOW_WIDTH", "MAINWINDOW_HEIGHT"})
        huge += QByteArray(key) + "\tI\t" + maxInt + "\n";
    // Both panes ask for the same absurd width, so they share the space equally.
    QTest::newRow("INT_MAX everywhere") << huge << 0;
    // Nothing usable stored: the panes keep the dialog's own proportions.
    QTest::newRow("INT_MIN everywhere") << QByteArray(huge).replace(maxInt, minInt) << -1;
    // The list asks for far more than the view's 400 and ends up wider, but the view must keep a
    // usable part.
    QTest::newRow("large font, list pane huge")
        << QByteArray("OPT_FONT_POINTSIZE\tI\t200\nDLG_IL_SPLIT_SIZE0\tI\t") + maxInt
               + "\nDLG_IL_SPLIT_SIZE1\tI\t400\nDLG_IL_LIST_VIEW_MODE\tI\t2\nDLG_IL_ICON_SIZE\tI\t2\n" << 1;
}

void tst_ImageList::storedSizesFitTheScreen()
{
    QFETCH(QByteArray, settings);
    QFETCH(int, listVsView);
    // The main window sets the stored font for the whole application, so the present one is kept
    // and put back at the end.
    const QFont appFont = QApplication::font();
    const QString ini = tmp->path() + "/kovu.ini";
    QVERIFY(makeFile(ini, settings));
    readOptionFile(ini);
    for (int i = 0; i < 3; ++i)
        QVERIFY(makeImage(tmp->path() + QString("/p%1.png").arg(i), 300, 200));

    // As at start-up: the main window applies the stored font, and the image
    // list is made later, when it is first opened.
    FrmDirCategoryBase form;
    form.setIniFile(true, ini);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    // Made without newDialog(), whose resize would hide the effect of the stored sizes.
    dlg = std::make_unique<DlgImageList>();
    dlg->openFolder(tmp->path(), QString());
    dlg->show();
    QVERIFY(QTest::qWaitForWindowExposed(dlg.get()));

    const QRect avail = dlg->screen()->availableGeometry();
    const QRect frame = dlg->frameGeometry();
    QVERIFY2(avail.contains(frame), qPrintable(QString("%1,%2 %3x%4").arg(frame.x()).arg(frame.y())
                                                   .arg(frame.width()).arg(frame.height())));
    // The main window takes its size before it has a frame.
    QVERIFY2(form.width() <= avail.width() && form.height() <= avail.height(),
             qPrintable(QString("%1x%2").arg(form.width()).arg(form.height())));
    // A damaged pane size does not squeeze the other pane to nothing, and
    // the stored proportions hold as far as the screen allows.
    const QList<int> panes = child<QSplitter>("")->sizes();
    QCOMPARE(panes.size(), 2);
    // The two comparisons give 1, 0 or -1, the sign of list pane minus view pane.
    QCOMPARE((panes[0] > panes[1]) - (panes[0] < panes[1]), listVsView);
    // The narrower pane keeps at least a quarter of the two together: with 800 pixels in all, 200.
    QVERIFY2(qMin(panes[0], panes[1]) >= (panes[0] + panes[1]) / 4,
             qPrintable(QString("%1 + %2").arg(panes[0]).arg(panes[1])));
    QVERIFY(panes[0] + panes[1] <= dlg->width());
    QVERIFY(!shown().isNull());
    // Asking for the largest possible font returns the limit for this screen's height and
    // resolution, and the font in use must not exceed it.
    const int maxPoints = fitFontPointSize(INT_MAX, avail.height(), dlg->screen()->logicalDotsPerInchY());
    QVERIFY2(QApplication::font().pointSize() <= maxPoints,
             qPrintable(QString::number(QApplication::font().pointSize())));

    dlg->hide();
    dlg.reset();
    form.hide();
    QApplication::setFont(appFont);
}

// A fitted zoom is worked out again when the view changes size, while a fixed zoom is not.
void tst_ImageList::fitFollowsViewSize()
{
    QVERIFY(makeImage(tmp->path() + "/wide.png", 2000, 1000));
    setOptInt(DLG_IL_ZOOM_TYPE, int(ZoomType::WITHIN_WH));
    // As the main window does it: open first, then show.
    newDialog()->openFolder(tmp->path(), QString());
    dlg->show();
    QVERIFY(QTest::qWaitForWindowExposed(dlg.get()));
    ScrollAreaDIL *view = child<ScrollAreaDIL>("ScrollAreaDIL");
    // 2000 x 1000 in a view wider than twice its height: the height rules.
    auto fitted = [view] {
        // Read on each call, as the view may still be changing size while the comparison is
        // repeated.
        const QSize a = view->size();
        QSize s(2000, 1000);
        s.scale(a, Qt::KeepAspectRatio);
        // The picture is fitted into the view, 2 pixels are taken off both sides, and the shape is
        // restored. A view of 700 x 300 gives 600 x 300, then 598 x 298, then 596 x 298.
        return QSize(2000, 1000).scaled(s - QSize(2, 2), Qt::KeepAspectRatio);
    };
    // Repeated until it holds, because the refit follows the resize with a delay.
    QTRY_COMPARE(shown().size(), fitted());
    const int before = shown().width();
    dlg->resize(dlg->width() + 200, dlg->height() + 150);
    QTRY_COMPARE(shown().size(), fitted());
    QVERIFY(shown().width() > before);

    // At a fixed zoom a resize changes nothing: once the view has its new
    // size, no refit is pending (a pending one is waited for, and would
    // show).
    child<QComboBox>("cmbZoom")->setCurrentText("10%");
    QCOMPARE(shown().size(), QSize(200, 100));
    const QSize viewBefore = view->size();
    dlg->resize(dlg->width() - 100, dlg->height() - 100);
    QTRY_VERIFY(view->size() != viewBefore);
    // The delay is run by a timer that is a direct child of the dialog, so an active one means a
    // refit may still come.
    const auto pending = [this] {
        const QList<QTimer *> timers = dlg->findChildren<QTimer *>(QString(), Qt::FindDirectChildrenOnly);
        return std::any_of(timers.cbegin(), timers.cend(), [](const QTimer *t) { return t->isActive(); });
    };
    QTRY_VERIFY(!pending());
    // 10% of 2000 x 1000, the same as before the window shrank.
    QCOMPARE(shown().size(), QSize(200, 100));
    dlg->hide();
}

void tst_ImageList::hundredMegapixelPhotoFits()
{
    // 10000 x 10000 decodes to 400 MB, well over Qt's default limit.
    const QString f = tmp->path() + "/huge.png";
    {
        // The inner block frees this image, itself 10000 x 10000 x 4 bytes, before the dialog
        // decodes the file.
        QImage img(10000, 10000, QImage::Format_RGB32);
        QVERIFY(!img.isNull());
        img.fill(qRgb(10, 200, 30));
        QVERIFY(img.save(f, "PNG"));
    }
    newDialog()->show();
    QVERIFY(QTest::qWaitForWindowExposed(dlg.get()));
    // Chosen before the folder is opened, so the photo is fitted from the start and not first
    // drawn at 100%.
    child<QComboBox>("cmbZoom")->setCurrentText("withinWxH");
    dlg->openFolder(tmp->path(), QString());
    const QPixmap pm = shown();
    QVERIFY2(!pm.isNull(), qPrintable(child<QLabel>("label")->text()));
    const QSize area = child<ScrollAreaDIL>("ScrollAreaDIL")->size();
    // A square picture is limited by the shorter side of the view, less the 2 pixels that fitting
    // leaves free: 640 x 480 gives 478.
    const int side = qMin(area.width(), area.height()) - 2;
    QCOMPARE(pm.size(), QSize(side, side));
    // One flat colour in a lossless format, so the centre must match exactly. A pixmap of the
    // right size with nothing drawn in it fails here.
    QCOMPARE(pm.toImage().pixel(side / 2, side / 2), qRgb(10, 200, 30));
    dlg->hide();
}

// The same photo upright and turned by a quarter, which swaps the width and height to scroll over.
void tst_ImageList::bigPhotoShowsOnlyWhatIsInSight_data()
{
    QTest::addColumn<QString>("rot");
    QTest::addColumn<QSize>("shownSize");
    QTest::newRow("100%") << "0" << QSize(6000, 4000);
    QTest::newRow("100% turned") << "90" << QSize(4000, 6000);
}

void tst_ImageList::bigPhotoShowsOnlyWhatIsInSight()
{
    QFETCH(QString, rot);
    QFETCH(QSize, shownSize);
    // 24 megapixels in four coloured quarters, so that every part of the
    // view can be told apart.
    const QString f = tmp->path() + "/big.jpg";
    {
        QImage img(6000, 4000, QImage::Format_RGB32);
        QPainter p(&img);
        p.fillRect(0, 0, 3000, 2000, QColor(220, 30, 30));
        p.fillRect(3000, 0, 3000, 2000, QColor(30, 220, 30));
        p.fillRect(0, 2000, 3000, 2000, QColor(30, 30, 220));
        p.fillRect(3000, 2000, 3000, 2000, QColor(230, 230, 30));
        // The painter has to be finished with the image before it is saved.
        p.end();
        // JPEG changes colours slightly, which is why the checks below allow a difference of up to
        // 30 in each channel.
        QVERIFY(img.save(f, "JPEG", 90));
    }
    newDialog()->show();
    QVERIFY(QTest::qWaitForWindowExposed(dlg.get()));
    // Zoom and turn are set first, so opening the folder goes straight to the large view.
    child<QComboBox>("cmbZoom")->setCurrentText("100%");
    child<QComboBox>("cmbRot")->setCurrentText(rot);
    dlg->openFolder(tmp->path(), QString());

    // At once: the full size to scroll over, nothing decoded on this thread.
    auto *big = child<BigPictureView>("bigView");
    QVERIFY(big->isVisible());
    QCOMPARE(big->size(), shownSize);
    QVERIFY(shown().isNull());
    // Preview and detail arrive separately from the background, so both are waited for.
    QTRY_VERIFY_WITH_TIMEOUT(big->hasPreview() && !big->detailRect().isEmpty(), 30000);
    // The preview is reduced, the detail covers the view and little more.
    QVERIFY(big->previewImage().width() * 4 < shownSize.width());
    const QSize area = child<ScrollAreaDIL>("ScrollAreaDIL")->viewport()->size();
    QVERIFY(big->detailRect().contains(QRect(QPoint(0, 0), area)));
    // The decoded part may hold at most four times the pixels of the view. The product is taken in
    // 64 bits so that it cannot overflow.
    QVERIFY(qint64(big->detailImage().width()) * big->detailImage().height()
            <= 4LL * area.width() * area.height());

    // What is drawn is the picture's top left corner, turned as asked.
    const QColor topLeft = QColor(big->grab(QRect(5, 5, 1, 1)).toImage().pixel(0, 0));
    // A quarter turn clockwise brings the lower left quarter, which is blue, to the top left.
    const QColor expected = rot == "0" ? QColor(220, 30, 30) : QColor(30, 30, 220);
    QVERIFY2(qAbs(topLeft.red() - expected.red()) < 30 && qAbs(topLeft.blue() - expected.blue()) < 30,
             qPrintable(topLeft.name()));

    // Scrolled to the far corner, the part there is decoded in its turn.
    auto *scroll = child<ScrollAreaDIL>("ScrollAreaDIL");
    // Both scroll bars go to their ends, which brings the lower right corner into sight and calls
    // for a new detail.
    scroll->horizontalScrollBar()->setValue(scroll->horizontalScrollBar()->maximum());
    scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
    // Five pixels inside the far corner, in the coordinates of the full picture as shown.
    const QPoint corner(shownSize.width() - 5, shownSize.height() - 5);
    QTRY_VERIFY_WITH_TIMEOUT(big->detailRect().contains(corner), 30000);
    const QColor far = QColor(big->grab(QRect(corner, QSize(1, 1))).toImage().pixel(0, 0));
    // Upright, the lower right quarter is yellow; turned clockwise, the upper right one, green,
    // comes there. Their green values are close, so it is the red channel that separates them.
    const QColor farExpected = rot == "0" ? QColor(230, 230, 30) : QColor(30, 220, 30);
    QVERIFY2(qAbs(far.red() - farExpected.red()) < 30 && qAbs(far.green() - farExpected.green()) < 30,
             qPrintable(far.name()));

    // A small picture after it is drawn the usual way again.
    child<QComboBox>("cmbZoom")->setCurrentText("10%");
    // At 10% the picture has only 600 x 400 pixels, so the label takes over again and the large
    // view is hidden.
    QVERIFY(!big->isVisible());
    QCOMPARE(shown().size(), rot == "0" ? QSize(600, 400) : QSize(400, 600));
    dlg->hide();
}

// Supplies main() with a QApplication, which widgets need. The moc output is included below it
// because the class with Q_OBJECT is defined in this source and not in a header.
QTEST_MAIN(tst_ImageList)
#include "tst_imagelist.moc"
