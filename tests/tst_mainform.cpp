// The main window on its own: first start, the settings box, the category
// check box with the status text, geometry and the settings written at close.
#include "categorizer/FrmDirCategoryBase.h"
#include "ui_FrmDirCategoryBase.h"

#include "dialogs/dlgdiredit.h"
#include "imagelist/DlgImageList.h"
#include "options/options.h"

#include "testutil.h"

#include <QFile>
#include <QFontDatabase>
#include <QHeaderView>
#include <QScreen>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// A file that cannot be opened gives an empty list, so a later contains() or size check fails
// instead of the reading itself. Empty parts are skipped, so the newline at the end of the file
// does not count as one more line.
QStringList fileLines(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    return QString::fromLocal8Bit(f.readAll()).split('\n', Qt::SkipEmptyParts);
}

} // namespace

class TestMainForm : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this before each test function, and again before each row of storedGeometry().
    // The options are shared by the whole program, so a value set by one test would otherwise
    // reach the next window.
    void init() { resetOptions(); }

    void firstStart();
    void settingsBoxSurvivesRestart();
    void categoryCheckBoxChangesStatusText();
    void storedHeightComesBack();
    void japaneseFontInstalled();
    // Qt Test pairs the two by the _data suffix: this one fills the table, then storedGeometry()
    // runs once for each row.
    void storedGeometry_data();
    void storedGeometry();
    void closeWithoutIniWritesNothing();
    void closeHidesTheToolWindows();
};

void TestMainForm::firstStart()
{
    FrmDirCategoryBase form;
    QTemporaryDir dir;
    form.setIniFile(true, dir.filePath("folvane.ini"));
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));

    // The stored default is 500 x 200; the window grows to show the tree.
    QCOMPARE(form.width(), 500);
    QVERIFY(form.height() >= 200);
    QVERIFY(form.ui->grpSetBox->isChecked());
    QVERIFY(form.ui->frmSettingInner->isVisible());
    QVERIFY(form.ui->chkCategoryFile->isChecked());
    QVERIFY(form.ui->editCategoryFPath->isEnabled());
    QVERIFY(form.ui->tree->isSortingEnabled());
    QCOMPARE(form.ui->tree->editTriggers(), QAbstractItemView::NoEditTriggers);
    QCOMPARE(form.ui->tree->topLevelItemCount(), 0);
    QCOMPARE(form.ui->tree->headerItem()->text(0), QString("Name"));
    QCOMPARE(form.ui->tree->headerItem()->text(1), QString("Group"));
    QCOMPARE(form.ui->tree->headerItem()->text(2), QString("To"));
    QVERIFY(form.ui->lblStatus->isVisible());
    // The text ends in a space, and the comparison is exact.
    QCOMPARE(form.ui->lblStatus->text(), QString("Category:0, TargetDir:0, MoveDir:0 "));
    QVERIFY(!form.slotIsEdit());
}

void TestMainForm::settingsBoxSurvivesRestart()
{
    QTemporaryDir dir;
    const QString ini = dir.filePath("folvane.ini");
    {
        FrmDirCategoryBase form;
        form.setIniFile(true, ini);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        // The key goes through the widget, so the same handling runs as for a user: the inner
        // frame is hidden and the option changes at once, before close().
        QTest::keyClick(form.ui->grpSetBox, Qt::Key_Space);
        QVERIFY(!form.ui->grpSetBox->isChecked());
        QVERIFY(form.ui->frmSettingInner->isHidden());
        QCOMPARE(getOptBool(FRM_DIRCATE_GROUPING), false);
        form.close();
    }
    const QStringList lines = fileLines(ini);
    // The number is exact: an option added to the saved set, or taken out of it, needs a new
    // number here.
    QCOMPARE(lines.size(), 109);   // every saved option, one a line
    // A line is name, type letter and value with tabs between them; a false B option is written as
    // 0.
    QVERIFY(lines.contains("FRM_DIRCATE_GROUPING\tB\t0"));
    QVERIFY(lines.contains("MAINWINDOW_WIDTH\tI\t500"));

    // Forget the values in memory first, so that the unchecked box below can only come from the
    // file.
    resetOptions();
    loadOptions(ini);
    FrmDirCategoryBase again;
    again.setIniFile(true, ini);
    again.show();
    QVERIFY(QTest::qWaitForWindowExposed(&again));
    QVERIFY(!again.ui->grpSetBox->isChecked());
    QVERIFY(again.ui->frmSettingInner->isHidden());
}

void TestMainForm::categoryCheckBoxChangesStatusText()
{
    FrmDirCategoryBase form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    // The spy starts after the window is shown, so the one signal counted below is that of the
    // click.
    QSignalSpy status(&form, &FrmDirCategoryBase::sig_StatusDataInfo);
    // Click near the left edge, on the box itself: a check box ignores clicks beyond its label,
    // and the centre of a wide one may lie there.
    QTest::mouseClick(form.ui->chkCategoryFile, Qt::LeftButton, {}, QPoint(5, form.ui->chkCategoryFile->height() / 2));
    QVERIFY(!form.ui->chkCategoryFile->isChecked());
    QVERIFY(!form.ui->editCategoryFPath->isEnabled());
    QVERIFY(!form.ui->btnCategoryFPath->isEnabled());
    QCOMPARE(getOptBool(FRM_DIRCATE_CTFILE_USE), false);
    QCOMPARE(status.size(), 1);
    QCOMPARE(status.at(0).at(0).toString(), QString("TargetDir:0, MoveDir:0 "));
    QCOMPARE(form.ui->lblStatus->text(), QString("TargetDir:0, MoveDir:0 "));
}

void TestMainForm::storedHeightComesBack()
{
    // The window is as low as its layout allows, no lower and no higher:
    // a height the user left it at is the height it opens with.
    setOptInt(MAINWINDOW_WIDTH, 560);
    setOptInt(MAINWINDOW_HEIGHT, 333);
    FrmDirCategoryBase form;
    form.setIniFile(true, QString());
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QCOMPARE(form.height(), 333);
    QVERIFY(form.minimumSizeHint().height() <= 333);
    setOptInt(MAINWINDOW_WIDTH, 500);
    setOptInt(MAINWINDOW_HEIGHT, 200);
}

void TestMainForm::japaneseFontInstalled()
{
    // The interface starts in Japanese; without such a font every text of
    // the window is an empty box.
    QVERIFY2(!QFontDatabase::families(QFontDatabase::Japanese).isEmpty(),
             "no Japanese font: scripts/ensure-deps installs one");
}

void TestMainForm::storedGeometry_data()
{
    QTest::addColumn<int>("x");
    QTest::addColumn<int>("y");
    QTest::addColumn<int>("w");
    QTest::addColumn<int>("h");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QPoint>("pos"); // (-1, -1): not moved

    const QRect avail = QGuiApplication::primaryScreen()->availableGeometry();
    const QPoint notMoved(-1, -1);
    QTest::newRow("stored") << 40 << 50 << 320 << 240 << QSize(320, 240) << QPoint(40, 50);
    // One missing half drops the pair: x is -1, so y 50 is not used either, and with width 0 the
    // height 240 gives way to 586 x 300.
    QTest::newRow("nothing stored") << -1 << 50 << 0 << 240 << QSize(586, 300) << notMoved;
    // Sizes from a damaged file: a screen buffer of gigabytes otherwise.
    QTest::newRow("size 100000") << -1 << -1 << 100000 << 100000 << avail.size() << notMoved;
    // Cut down to the whole available area, the window fits only at its top left corner, so 30, 30
    // is given up.
    QTest::newRow("size INT_MAX") << 30 << 30 << INT_MAX << INT_MAX << avail.size() << avail.topLeft();
    // Positions nobody can reach are brought back onto the screen.
    QTest::newRow("far up left") << -1000000000 << -1000000000 << 320 << 240 << QSize(320, 240) << avail.topLeft();
    // bottomRight() is the last pixel inside. On an area of 1920 x 1080 at 0, 0 that is 1919,
    // 1079, so the window starts at 1600, 840 and its 320 x 240 pixels end exactly on it.
    QTest::newRow("far down right") << INT_MAX << INT_MAX << 320 << 240 << QSize(320, 240)
                                    << avail.bottomRight() - QPoint(319, 239);
    // Only 101 columns would show and the top 50 rows would be cut off; each direction is
    // corrected by itself, just as far as needed.
    QTest::newRow("partly off") << avail.right() - 100 << avail.top() - 50 << 320 << 240 << QSize(320, 240)
                                << QPoint(avail.right() - 319, avail.top());
}

void TestMainForm::storedGeometry()
{
    QFETCH(int, x);
    QFETCH(int, y);
    QFETCH(int, w);
    QFETCH(int, h);
    QFETCH(QSize, size);
    QFETCH(QPoint, pos);
    // The options must be set before setIniFile(), which applies them to the window.
    setOptInt(MAINWINDOW_X, x);
    setOptInt(MAINWINDOW_Y, y);
    setOptInt(MAINWINDOW_WIDTH, w);
    setOptInt(MAINWINDOW_HEIGHT, h);
    FrmDirCategoryBase form;
    // Where an unmoved window stands is up to the platform, so the rows with (-1, -1) compare with
    // this position. Size and position are checked before show(), after which a window manager may
    // change them.
    const QPoint before = form.pos();
    form.setIniFile(true, QString());
    QCOMPARE(form.size(), size);
    QCOMPARE(form.pos(), pos == QPoint(-1, -1) ? before : pos);
    // It really shows (a huge size used to end the program here).
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
}

void TestMainForm::closeWithoutIniWritesNothing()
{
    QTemporaryDir dir;
    const QString ini = dir.filePath("folvane.ini");
    {
        FrmDirCategoryBase form;
        // With false, close() neither creates the file nor stores the position: MAINWINDOW_X is
        // still -1 below although the window was moved to 10, 10.
        form.setIniFile(false, ini);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        form.move(10, 10);
        form.close();
    }
    QVERIFY(!QFile::exists(ini));
    QCOMPARE(getOptInt(MAINWINDOW_X), -1);
}

void TestMainForm::closeHidesTheToolWindows()
{
    // Closing the main window ends the program even with the preview and the
    // folder edit window open, and their geometry reaches the settings file.
    QTemporaryDir dir;
    const QString ini = dir.filePath("folvane.ini");
    FrmDirCategoryBase form;
    form.setIniFile(true, ini);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    DlgImageList *images = DlgImageList::instance();
    DlgDirEdit *edit = DlgDirEdit::instance();
    images->show();
    edit->show();
    QVERIFY(QTest::qWaitForWindowExposed(images));
    // Sizes other than those the windows opened with, so that a default written to the file would
    // not pass.
    images->resize(images->width() + 21, images->height() + 21);
    edit->resize(edit->width() + 11, edit->height() + 11);
    // Read back rather than calculated, as a window's size limits may change what resize() asked
    // for.
    const int imagesWidth = images->width();
    const int editWidth = edit->width();
    form.close();
    // Qt ends the program when the last visible window is closed, so a tool window left open would
    // keep it running.
    QVERIFY(!images->isVisible());
    QVERIFY(!edit->isVisible());
    // The main window still exists here, so the file has to be written by close() and not by the
    // destructor.
    const QStringList lines = fileLines(ini);
    QVERIFY(lines.contains(QString("DLG_IMAGE_LIST_W\tI\t%1").arg(imagesWidth)));
    QVERIFY(lines.contains(QString("DLG_DIR_EDIT_W\tI\t%1").arg(editWidth)));
}

// Widgets need a full QApplication, which this macro creates; the guiless variant would not do.
QTEST_MAIN(TestMainForm)
#include "tst_mainform.moc"
