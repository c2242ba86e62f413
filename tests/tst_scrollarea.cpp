// Mouse and wheel actions of the image view, with real events sent to its
// viewport inside the image list dialog.
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QWheelEvent>
#include <QtTest>

#include <memory>

#include "ui_DlgImageListBase.h"
#include "imagelist/DlgImageList.h"
#include "imagelist/ScrollAreaDIL.h"
#include "options/options.h"

namespace {

// Delivers one vertical wheel event to the centre of w synchronously, so its effects can be
// checked as soon as this returns. The sign of delta is the direction: -120 is one notch toward
// the user.
void sendWheel(QWidget *w, int delta)
{
    const QPointF pos(w->width() / 2, w->height() / 2);
    // A delta of 0 comes only as the end of a touchpad scroll.
    QWheelEvent ev(pos, w->mapToGlobal(pos), QPoint(), QPoint(0, delta), Qt::NoButton,
                   Qt::NoModifier, delta == 0 ? Qt::ScrollEnd : Qt::NoScrollPhase, false);
    QApplication::sendEvent(w, &ev);
}

// Counts the context menu events that reach a widget.
class MenuEventCounter : public QObject
{
public:
    int count = 0;
    // Returning false lets the event travel on to the watched object, so counting does not change
    // how the menu request is handled.
    bool eventFilter(QObject *, QEvent *e) override
    {
        if (e->type() == QEvent::ContextMenu)
            ++count;
        return false;
    }
};

// A move event is not caused by a button, so the button argument is NoButton and the held left
// button appears only in the buttons state. That state is what makes the move a drag.
void sendDragMove(QWidget *w, const QPoint &pos)
{
    QMouseEvent ev(QEvent::MouseMove, pos, w->mapToGlobal(pos), Qt::NoButton, Qt::LeftButton,
                   Qt::NoModifier);
    QApplication::sendEvent(w, &ev);
}

} // namespace

// Qt Test runs initTestCase once, and init and cleanup around each test function, or around each
// row where a matching _data slot fills a table. Tests therefore share only the images on disk;
// the options and the dialog start afresh.
class tst_ScrollArea : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void noActionUntilConfigured();
    void wheelActions_data();
    void wheelActions();
    void clickActions_data();
    void clickActions();
    void dragMoves_data();
    void dragMoves();
    void scrollKeptWhenResetIsOff();

private:
    // The dialog on three 3000 x 2000-ish images (widths 3000, 3001, 3002),
    // showing the middle one at 100%.
    void openDialog(const QString &wheelAct, const QString &clickAct);
    int row() const { return list->currentRow(); }
    // The zoom is read from the combo box text and the size from the label's pixmap, so a test
    // notices if the two stop agreeing.
    QString zoom() const { return dlg->findChild<QComboBox *>("cmbZoom")->currentText(); }
    int shownWidth() const { return dlg->findChild<QLabel *>("label")->pixmap().width(); }
    // Reading the values back matters because a scroll bar silently clamps a value outside its
    // range, and the expected results are computed from these exact starting points.
    void setScroll(int h, int v)
    {
        view->horizontalScrollBar()->setValue(h);
        view->verticalScrollBar()->setValue(v);
        QCOMPARE(view->horizontalScrollBar()->value(), h);
        QCOMPARE(view->verticalScrollBar()->value(), v);
    }

    QTemporaryDir tmp;
    std::unique_ptr<DlgImageList> dlg;
    // view and list are children found inside dlg, not owned here. They are valid only from
    // openDialog() until dlg is reset or replaced.
    ScrollAreaDIL *view = nullptr;
    QListWidget *list = nullptr;
};

void tst_ScrollArea::initTestCase()
{
    QVERIFY(tmp.isValid());
    for (int i = 0; i < 3; ++i) {
        // Each image is one pixel wider than the one before, so the width of the drawn pixmap
        // alone tells which page is shown.
        QImage img(3000 + i, 2000, QImage::Format_RGB32);
        img.fill(qRgb(90, 90, 90 + i));
        QVERIFY(img.save(tmp.filePath(QString("p%1.png").arg(i))));
    }
}

void tst_ScrollArea::init()
{
    // Restores the defaults before each row, so an option changed by one test, such as the scroll
    // reset turned off in scrollKeptWhenResetIsOff(), does not reach the next.
    setDefaultOptions(optionStore());
}

void tst_ScrollArea::cleanup()
{
    dlg.reset();
}

// A failed check in here returns only from this helper, not from the test that called it. Callers
// must therefore look at QTest::currentTestFailed() before they use view or list.
void tst_ScrollArea::openDialog(const QString &wheelAct, const QString &clickAct)
{
    // On a second call within one test, the new dialog is constructed first and the previous one
    // is destroyed by the assignment. The old view and list pointers dangle until they are looked
    // up again below.
    dlg = std::make_unique<DlgImageList>();
    dlg->resize(900, 600);
    dlg->show();
    QVERIFY(QTest::qWaitForWindowExposed(dlg.get()));
    dlg->openFolder(tmp.path(), tmp.filePath("p1.png"));
    view = dlg->findChild<ScrollAreaDIL *>("ScrollAreaDIL");
    list = dlg->findChild<QListWidget *>("list");
    QVERIFY(view && list);
    dlg->findChild<QComboBox *>("cmbWheel")->setCurrentText(wheelAct);
    dlg->findChild<QComboBox *>("cmbClick")->setCurrentText(clickAct);
    // setCurrentText() on a combo box that is not editable ignores a text missing from its list,
    // so a misspelt action name would otherwise go unnoticed.
    QCOMPARE(dlg->findChild<QComboBox *>("cmbWheel")->currentText(), wheelAct);
    QCOMPARE(dlg->findChild<QComboBox *>("cmbClick")->currentText(), clickAct);
    // Let the scroll ranges follow the drawn image.
    QTRY_VERIFY(view->verticalScrollBar()->maximum() > 1000);
    QCOMPARE(row(), 1);
    QCOMPARE(shownWidth(), 3001);
}

void tst_ScrollArea::noActionUntilConfigured()
{
    ScrollAreaDIL area;
    QCOMPARE(area.clickKind, -1);
    QCOMPARE(area.wheelKind, -1);
    QCOMPARE(area.wheelRate, 1.0f);
    area.resize(200, 200);
    area.show();
    // The spies have to be connected before any event is sent, since they record only emissions
    // that happen after their construction.
    QSignalSpy zin(&area, &ScrollAreaDIL::sig_zoomIn);
    QSignalSpy zout(&area, &ScrollAreaDIL::sig_zoomOut);
    QSignalSpy next(&area, &ScrollAreaDIL::sig_nextPage);
    QSignalSpy prev(&area, &ScrollAreaDIL::sig_prevPage);
    QTest::mouseClick(area.viewport(), Qt::LeftButton);
    QTest::mouseClick(area.viewport(), Qt::RightButton);
    sendWheel(area.viewport(), -120);
    sendWheel(area.viewport(), 120);
    // Counts cannot be negative, so a sum of 0 proves that none of the four signals was emitted.
    QCOMPARE(zin.count() + zout.count() + next.count() + prev.count(), 0);
}

void tst_ScrollArea::wheelActions_data()
{
    QTest::addColumn<QString>("act");
    QTest::addColumn<double>("rate");
    QTest::addColumn<int>("delta");
    QTest::addColumn<QString>("zoom");
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("scroll");   // vertical, from 300; a redraw resets it
    QTest::addColumn<int>("width");    // of the drawn image

    // The expected scroll is 300 plus 120 / 8 * 5.0 = 75, which gives 375; a notch away subtracts
    // the same 75 and gives 225.
    QTest::newRow("move, notch toward the user") << "Move" << 5.0 << -120 << "100%" << 1 << 375 << 3001;
    QTest::newRow("move, notch away") << "Move" << 5.0 << 120 << "100%" << 1 << 225 << 3001;
    // 120 / 8 * 2.75 is 41.25, and the fraction is dropped: 300 + 41 = 341.
    QTest::newRow("move, rate truncates") << "Move" << 2.75 << -120 << "100%" << 1 << 341 << 3001;
    QTest::newRow("move reversed") << "Move-R" << 5.0 << -120 << "100%" << 1 << 225 << 3001;
    // Drawn widths are truncated too: 3001 * 1.25 = 3751.25 gives 3751, and 3001 * 0.75 = 2250.75
    // gives 2250.
    QTest::newRow("zoom in") << "Zoom" << 5.0 << -120 << "125%" << 1 << 0 << 3751;
    QTest::newRow("zoom out") << "Zoom" << 5.0 << 120 << "75%" << 1 << 0 << 2250;
    // A negative delta normally zooms in, but -7 / 8 is 0 in integer division, so the sign is lost
    // and the row expects a zoom out.
    QTest::newRow("zoom, delta under 8 zooms out") << "Zoom" << 5.0 << -7 << "75%" << 1 << 0 << 2250;
    QTest::newRow("zoom reversed") << "Zoom-R" << 5.0 << -120 << "75%" << 1 << 0 << 2250;
    QTest::newRow("page next") << "Page" << 5.0 << -120 << "100%" << 2 << 0 << 3002;
    QTest::newRow("page prev") << "Page" << 5.0 << 120 << "100%" << 0 << 0 << 3000;
    QTest::newRow("page reversed") << "Page-R" << 5.0 << -120 << "100%" << 0 << 0 << 3000;
    // The scroll staying at 300 shows that no redraw took place, as a redraw would have put it
    // back to 0.
    QTest::newRow("zoom, scroll end without a turn") << "Zoom" << 5.0 << 0 << "100%" << 1 << 300 << 3001;
    QTest::newRow("page, scroll end without a turn") << "Page" << 5.0 << 0 << "100%" << 1 << 300 << 3001;
}

void tst_ScrollArea::wheelActions()
{
    QFETCH(QString, act);
    QFETCH(double, rate);
    QFETCH(int, delta);
    QFETCH(QString, zoom);
    QFETCH(int, row);
    QFETCH(int, scroll);
    QFETCH(int, width);

    openDialog(act, "Page");
    if (QTest::currentTestFailed())
        return;
    // Set after openDialog(), because each row gets a new view.
    view->wheelRate = float(rate);
    setScroll(0, 300);
    sendWheel(view->viewport(), delta);
    // The fetched locals zoom and row hide the methods of the same name, hence this->.
    QCOMPARE(this->zoom(), zoom);
    QCOMPARE(this->row(), row);
    QCOMPARE(shownWidth(), width);
    QCOMPARE(view->verticalScrollBar()->value(), scroll);
}

void tst_ScrollArea::clickActions_data()
{
    QTest::addColumn<QString>("act");
    QTest::addColumn<Qt::MouseButton>("button");
    QTest::addColumn<QString>("zoom");
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("width");

    QTest::newRow("zoom, left") << "Zoom" << Qt::LeftButton << "125%" << 1 << 3751;
    QTest::newRow("zoom, right") << "Zoom" << Qt::RightButton << "75%" << 1 << 2250;
    QTest::newRow("zoom, middle") << "Zoom" << Qt::MiddleButton << "100%" << 1 << 3001;
    QTest::newRow("zoom reversed, left") << "Zoom-R" << Qt::LeftButton << "75%" << 1 << 2250;
    QTest::newRow("zoom reversed, right") << "Zoom-R" << Qt::RightButton << "125%" << 1 << 3751;
    QTest::newRow("page, left") << "Page" << Qt::LeftButton << "100%" << 2 << 3002;
    QTest::newRow("page, right") << "Page" << Qt::RightButton << "100%" << 0 << 3000;
    QTest::newRow("page, middle") << "Page" << Qt::MiddleButton << "100%" << 1 << 3001;
    QTest::newRow("page reversed, left") << "Page-R" << Qt::LeftButton << "100%" << 0 << 3000;
    // A click without movement leaves page and zoom alone under "Move"; dragging is covered by
    // dragMoves().
    QTest::newRow("move, left") << "Move" << Qt::LeftButton << "100%" << 1 << 3001;
}

void tst_ScrollArea::clickActions()
{
    QFETCH(QString, act);
    QFETCH(Qt::MouseButton, button);
    QFETCH(QString, zoom);
    QFETCH(int, row);
    QFETCH(int, width);

    openDialog("Move", act);
    if (QTest::currentTestFailed())
        return;
    MenuEventCounter menuEvents;
    dlg->installEventFilter(&menuEvents);
    // A menu opened by mistake would block the click; close it and say so.
    bool menuOpened = false;
    // A popup menu runs its own event loop, in which this timer still fires, so the test can get
    // past a menu that would otherwise wait for input forever.
    QTimer guard;
    guard.setSingleShot(true);
    connect(&guard, &QTimer::timeout, [&menuOpened] {
        if (QWidget *popup = QApplication::activePopupWidget()) {
            menuOpened = true;
            popup->close();
        }
    });
    guard.start(300);
    // Through the window, as the window system delivers a click.
    const QPoint at = view->viewport()->mapTo(dlg.get(), QPoint(60, 60));
    // The window overload of mouseClick() takes window coordinates, so the viewport point was
    // first mapped to the dialog.
    QTest::mouseClick(dlg->windowHandle(), button, {}, at);
    QVERIFY(!menuOpened);
    QCOMPARE(this->zoom(), zoom);
    QCOMPARE(this->row(), row);
    QCOMPARE(shownWidth(), width);
    // The right click reached the dialog as a menu request, which it turned
    // down over the image.
    if (button == Qt::RightButton)
        QCOMPARE(menuEvents.count, 1);
}

void tst_ScrollArea::dragMoves_data()
{
    QTest::addColumn<QString>("act");
    QTest::addColumn<int>("h");
    QTest::addColumn<int>("v");

    // The mouse goes 50 left and 80 up.
    QTest::newRow("picture follows the mouse") << "Move" << 350 << 380;
    // From (200, 200) to (150, 120) the mouse moves by -50 and -80. Starting at 300, "Move" ends
    // at 300 + 50 and 300 + 80, and the reversed action at 300 - 50 and 300 - 80.
    QTest::newRow("reversed, picture goes the other way") << "Move-R" << 250 << 220;
}

void tst_ScrollArea::dragMoves()
{
    QFETCH(QString, act);
    QFETCH(int, h);
    QFETCH(int, v);

    openDialog("Move", act);
    if (QTest::currentTestFailed())
        return;
    setScroll(300, 300);
    QWidget *vp = view->viewport();
    QTest::mousePress(vp, Qt::LeftButton, {}, QPoint(200, 200));
    QCOMPARE(view->pressX, 200);
    QCOMPARE(view->hScrollAtPress, 300);
    // Two moves show that the offset is measured from the press and not added up: the result is
    // 300 + (200 - 150) = 350, whereas summing both distances from the press would give 300 + 20 +
    // 50 = 370.
    sendDragMove(vp, QPoint(180, 170));
    sendDragMove(vp, QPoint(150, 120));
    QTest::mouseRelease(vp, Qt::LeftButton, {}, QPoint(150, 120));
    QCOMPARE(view->horizontalScrollBar()->value(), h);
    QCOMPARE(view->verticalScrollBar()->value(), v);

    // Dragging far past the edge stops at the scroll bar's end.
    QTest::mousePress(vp, Qt::LeftButton, {}, QPoint(200, 200));
    sendDragMove(vp, QPoint(-20000, -20000));
    QTest::mouseRelease(vp, Qt::LeftButton, {}, QPoint(0, 0));
    const QScrollBar *bar = view->horizontalScrollBar();
    // The mouse went left, so "Move" runs to the maximum and the reversed action to the minimum.
    QCOMPARE(bar->value(), act == "Move" ? bar->maximum() : bar->minimum());
}

void tst_ScrollArea::scrollKeptWhenResetIsOff()
{
    // By default every redraw starts at the top-left corner ...
    openDialog("Page", "Page");
    if (QTest::currentTestFailed())
        return;
    // Both bars must start away from 0, or a reset could not be told from a scroll that was kept.
    setScroll(200, 300);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, QPoint(60, 60));
    QCOMPARE(row(), 2);
    QCOMPARE(view->horizontalScrollBar()->value(), 0);
    QCOMPARE(view->verticalScrollBar()->value(), 0);

    // ... unless the option says otherwise.
    setOptBool(DLG_IL_INIT_SCROLL_AT_REDRAW, false);
    openDialog("Page", "Page");
    if (QTest::currentTestFailed())
        return;
    setScroll(200, 300);
    // The page is turned by the wheel this time, while the first half used a click. Row 2 confirms
    // that a new image was drawn, so the kept values are not just the result of nothing happening.
    sendWheel(view->viewport(), -120);
    QCOMPARE(row(), 2);
    QCOMPARE(view->horizontalScrollBar()->value(), 200);
    QCOMPARE(view->verticalScrollBar()->value(), 300);
}

QTEST_MAIN(tst_ScrollArea)
#include "tst_scrollarea.moc"
