// The form's commands through the real form: the context menu and where it
// opens, the target and MoveTo pickers answered in their real dialogs, the
// settings-box buttons, "Tree Sort", "Init", "Edit Category File" and
// dropped folders.
#include "categorizer/FrmDirCategoryBase.h"
#include "ui_FrmDirCategoryBase.h"

#include "dialogs/dlgdiredit.h"
#include "options/options.h"

#include "engine/changes/journalhistory.h"
#include "engine/changes/journalrecovery.h"
#include "engine/changes/journal.h"
#include "testutil.h"

#include <QAction>
#include <QActionGroup>
#include <QContextMenuEvent>
#include <QDesktopServices>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>
#include <QtTest>

namespace {

// Compares the text exactly and looks at the top level of the menu, not inside submenus. Without a
// match the result is nullptr, and callers trigger it directly, so a text renamed in the menu has
// to be renamed in these tests too.
QAction *menuAction(FrmDirCategoryBase &form, const QString &text)
{
    for (QAction *act : form.menuPopup->actions()) {
        if (act->text() == text)
            return act;
    }
    return nullptr;
}

// Answers the next folder dialog: records its caption and start folder,
// then picks dpath, or cancels when dpath is empty.
class DirDialogAnswer : public QObject
{
public:
    // Must exist before the click or trigger that opens the dialog: that call blocks until the
    // dialog closes, and the timer fires in the dialog's own event loop meanwhile.
    explicit DirDialogAnswer(const QString &dpath) : dpath(dpath)
    {
        // The pointer-to-member form of connect takes an ordinary method, so this class does
        // without Q_OBJECT.
        connect(&timer, &QTimer::timeout, this, &DirDialogAnswer::poll);
        timer.start(10);
    }

    // Stays 0 when no dialog came up. It cannot pass 1, since poll() stops the timer at the first
    // dialog.
    int seen = 0;
    QString caption;
    QString startDir;

private:
    void poll()
    {
        // The cast gives null both when nothing modal is open and when the modal widget is
        // something else, such as a message box; polling then goes on.
        auto *dlg = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        if (!dlg)
            return;
        ++seen;
        // Stopped before the dialog is answered, so one object answers one dialog; a second dialog
        // needs a second object.
        timer.stop();
        caption = dlg->windowTitle();
        // Has to be read before setDirectory() below replaces the folder the form chose to start
        // in.
        startDir = dlg->directory().absolutePath();
        if (dpath.isEmpty()) {
            dlg->reject();
            return;
        }
        dlg->setDirectory(dpath);
        // accept() is protected in QFileDialog but public in QDialog. The call is virtual, so the
        // file dialog's own version still runs and takes the current folder as the choice.
        static_cast<QDialog *>(dlg)->accept();
    }

    QString dpath;
    QTimer timer;
};

// Receives what the desktop would be asked to open.
class UrlRecorder : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> urls;
public slots:
    // QDesktopServices finds this method by its name at run time, so it must stay a slot that
    // takes one QUrl, and the class needs its Q_OBJECT.
    void open(const QUrl &url) { urls << url; }
};

// Records every message box that opens while it runs, and closes it.
class BoxRecorder : public QObject
{
public:
    // Unlike DirDialogAnswer the timer keeps running after a hit, so several boxes shown one after
    // the other all land in the list, in order.
    BoxRecorder()
    {
        connect(&timer, &QTimer::timeout, this, [this] {
            if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
                // Title and text go into one string, so a test checks both at once: "Target Dir |
                // These are not folders ...".
                seen << box->windowTitle() + " | " + box->text();
                // Without this the box would stay open and the call that showed it would not
                // return to the test.
                box->accept();
            }
        });
        timer.start(10);
    }
    QStringList seen;

private:
    QTimer timer;
};

} // namespace

// Qt Test runs the private slots in the order declared. A slot whose name ends in _data fills the
// table for the test of the same name, which then runs once per row.
class TestCommands : public QObject
{
    Q_OBJECT

private slots:
    // Runs before each test and again before each row of its table, because several tests here
    // store options and the next form would read them.
    void init() { resetOptions(); }

    void menuEntries();
    void menuOpens_data();
    void menuOpens();
    void treeSortAction_data();
    void treeSortAction();
    void initAction();
    void targetPickers();
    void moveToPicker();
    void categoryFileButton();
    void editCategoryFile_data();
    void editCategoryFile();
    void drop_data();
    void drop();
    void keysWorkOnTheTree();
    void languageEntry_data();
    void languageEntry();
    void typedTarget_data();
    void typedTarget();
    void notFoldersAreNamed();
};

// Flattens the menu into one string per entry, so that a single comparison covers text, status
// tip, check mark, shortcut and order. A separator becomes "-", a submenu "text > entry, entry".
void TestCommands::menuEntries()
{
    FrmDirCategoryBase form;
    QStringList rows;
    for (QAction *act : form.menuPopup->actions()) {
        const QString key = act->shortcut().isEmpty() ? QString() : " (" + act->shortcut().toString() + ")";
        if (act->isSeparator()) {
            rows << "-";
        } else if (act->menu()) {
            QStringList sub;
            for (QAction *m : act->menu()->actions()) {
                // The entries of a submenu belong to the form as well, not to the submenu that
                // shows them.
                QCOMPARE(m->parent(), &form);
                sub << m->text() + (m->isCheckable() ? (m->isChecked() ? " [x]" : " [ ]") : "");
            }
            // A submenu row holds no status tip or shortcut, just the texts and check marks of its
            // entries.
            rows << act->text() + " > " + sub.join(", ");
        } else {
            QCOMPARE(act->parent(), &form);
            rows << act->text() + " | " + act->statusTip()
                        + (act->isCheckable() ? (act->isChecked() ? " [x]" : " [ ]") : "") + key;
        }
    }
    // The check marks are those of a form made right after init() has reset the options. The Undo
    // tip is the one that varies: it depends on whether lastUndoableRun() finds a run when the
    // list is built.
    const QStringList expected = {
        "PreView | PerView Image files",
        "Edit Name | Edit Folder Name at current cell of Name column (F2)",
        "Change Group | Change group at current cell of Group column",
        "Edit To | Edit to-path at current cell of To column",
        "DoubleClick Act Mode > DlgDirEdit [x], DlgImageList [ ]",
        "-",
        "Categorize | Categorize folder in target, and remake tree (F5)",
        "Load Category File | Load Category File, and re-categorize",
        "Edit Category File | Open category file with notepad.exe",
        "Set Target | Set target path, and recategorize",
        "Add Target | Add target path, and recategorize",
        "Set TO Dir | Set TO path from directory dialog",
        "-",
        "Tree Sort | Set enable/disable tree column [x]",
        "-",
        "Init | Data Initiarize",
        "Delete Empty Dir | Delete empty folder in target dir",
        "-",
        "Exe Move | Exe to Move Dir",
        // Our own entries after the classic ones.
        "-",
        "Untick | Untick the folder at current cell, so it is not moved (Del)",
        lastUndoableRun().id.isEmpty() ? "Undo | Nothing to undo: no run is left to take back (Ctrl+Z)"
                                             : "Undo | Take back the last run (Ctrl+Z)",
        "Merge into the existing folder | Move only the files the folder at the destination does not hold",
        "Move as a numbered folder | Move the folder whole, beside the existing one under a numbered name",
        "Move duplicates to Trash | Move the files the destination holds byte for byte to the Trash",
        "-",
        "New Category File... | Write an example category file, load it and open it in an editor",
        "-",
        QString::fromUtf8("Language > English [ ], 日本語 [x]"),
    };
    QCOMPARE(rows, expected);

    // The two mode entries exclude each other.
    QVERIFY(form.grpDblCkActMode->isExclusive());
    // The order of the two actions counts too. The extra parentheses keep the comma inside the
    // braces from splitting the macro's arguments.
    QCOMPARE(form.grpDblCkActMode->actions(),
             (QList<QAction *>{form.actDlgDirEdit, form.actDlgImageList}));
    // DlgDirEdit starts out checked, so triggering the other entry shows the mark moving from one
    // to the other.
    form.actDlgImageList->trigger();
    QVERIFY(form.actDlgImageList->isChecked());
    QVERIFY(!form.actDlgDirEdit->isChecked());
}

void TestCommands::menuOpens_data()
{
    QTest::addColumn<bool>("onTree");
    QTest::newRow("form") << false;
    QTest::newRow("tree") << true;
}

void TestCommands::menuOpens()
{
    QFETCH(bool, onTree);
    FrmDirCategoryBase form;
    form.resize(400, 300);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));

    // A tree widget is a scroll area: mouse events reach its viewport, not the widget itself, and
    // positions count from the viewport's corner.
    QWidget *target = onTree ? form.ui->tree->viewport() : static_cast<QWidget *>(&form);
    const QPoint pos(10, 10);
    bool bShown = false;
    // The menu's own event loop runs the timer once the menu is up.
    QTimer::singleShot(0, &form, [&] {
        // Closing the menu ends its event loop and lets sendEvent() below return. The answer is
        // kept in bShown because by then there is no popup left to ask.
        bShown = QApplication::activePopupWidget() == form.menuPopup;
        form.menuPopup->close();
    });
    // The event carries the position twice, relative to the target and on the screen;
    // mapToGlobal() keeps the two in agreement.
    QContextMenuEvent event(QContextMenuEvent::Mouse, pos, target->mapToGlobal(pos));
    QApplication::sendEvent(target, &event);
    QVERIFY(bShown);
    QVERIFY(event.isAccepted());
}

void TestCommands::treeSortAction_data()
{
    QTest::addColumn<bool>("stored");
    QTest::newRow("stored on") << true;
    QTest::newRow("stored off") << false;
}

void TestCommands::treeSortAction()
{
    QFETCH(bool, stored);
    // Stored before the form is made, because the form takes up the setting while it is being
    // constructed.
    setOptBool(FRM_DIRCATE_TREE_SORT, stored);
    FrmDirCategoryBase form;
    QCOMPARE(form.actTreeSort->isChecked(), stored);
    QCOMPARE(form.ui->tree->isSortingEnabled(), stored);

    // One trigger has to change three things together: the check mark, the sorting of the tree and
    // the stored option that the next form will read.
    form.actTreeSort->trigger();
    QCOMPARE(form.actTreeSort->isChecked(), !stored);
    QCOMPARE(form.ui->tree->isSortingEnabled(), !stored);
    QCOMPARE(getOptBool(FRM_DIRCATE_TREE_SORT), !stored);
}

void TestCommands::initAction()
{
    QTemporaryDir tmp;
    // The images lie in x/a and x/b and none directly in x, which is why the status line below
    // counts two target folders and two moves.
    QVERIFY(writeFile(tmp.filePath("t/x/a/p.jpg"), "a"));
    QVERIFY(writeFile(tmp.filePath("t/x/b/p.jpg"), "b"));
    FrmDirCategoryBase form;
    form.show();
    form.slotAddTarget(QStringList{tmp.filePath("t")});
    QVERIFY(form.ui->tree->topLevelItemCount() > 0);
    QCOMPARE(form.ui->lblStatus->text(), QString("Category:0, TargetDir:2, MoveDir:2 "));
    // Gives the MoveTo base a known value, so that the check after the reset can tell it was left
    // alone.
    form.session.setMoveTo(tmp.filePath("t/x"));

    menuAction(form, "Init")->trigger();

    QVERIFY(form.dpathTargetList.isEmpty());
    QVERIFY(form.dpathTargetBase.isEmpty());
    QCOMPARE(form.nTargetDir, 0);
    QVERIFY(form.mapFromTo.isEmpty());
    QVERIFY(form.mapPathItem.isEmpty());
    QCOMPARE(form.ui->tree->topLevelItemCount(), 0);
    QCOMPARE(form.ui->editTargetDPathFrom->text(), QString());
    QCOMPARE(form.ui->lblStatus->text(), QString("Category:0, TargetDir:0, MoveDir:0 "));
    // The MoveTo base survives the reset; the lock is free again.
    QCOMPARE(form.dpathMoveTo, tmp.filePath("t/x"));
    // tryLock() returns at once where lock() would wait, so a lock still held by Init fails the
    // test instead of hanging it.
    QVERIFY(form.mutexInit.tryLock());
    // Gives back the lock just taken: the form is destroyed at the end of this test, and a mutex
    // must not be locked at that moment.
    form.mutexInit.unlock();
    // Nothing on disk changed.
    QVERIFY(QFileInfo::exists(tmp.filePath("t/x/a/p.jpg")));
    QVERIFY(QFileInfo::exists(tmp.filePath("t/x/b/p.jpg")));
}

// Follows one target list through four steps: set A gives [A], add B gives [A, B], two cancelled
// dialogs leave it, and set B gives [B]. Each step starts from the list the step before left.
void TestCommands::targetPickers()
{
    QTemporaryDir tmp;
    const QString dpathA = tmp.filePath("A");
    const QString dpathB = tmp.filePath("B");
    QVERIFY(writeFile(dpathA + "/p.jpg", "a"));
    QVERIFY(writeFile(dpathB + "/p.jpg", "b"));
    FrmDirCategoryBase form;
    form.show();

    {
        // Each answer lives in a block of its own, so its timer is gone before the next dialog is
        // opened and cannot answer that one.
        DirDialogAnswer answer(dpathA);
        form.ui->btnTargetDPathFrom->click();
        QCOMPARE(answer.seen, 1);
        QCOMPARE(answer.caption, QString("Select Target Dir"));
    }
    QCOMPARE(form.dpathTargetList, QStringList{dpathA});
    QCOMPARE(form.ui->editTargetDPathFrom->text(), dpathA);

    {
        DirDialogAnswer answer(dpathB);
        menuAction(form, "Add Target")->trigger();
        QCOMPARE(answer.seen, 1);
        QCOMPARE(answer.caption, QString("Select Target Dir"));
        // The picker starts in the folder that is already the target.
        QCOMPARE(answer.startDir, dpathA);
    }
    QCOMPARE(form.dpathTargetList, (QStringList{dpathA, dpathB}));
    // With two targets the base is their common parent: tmp/A and tmp/B give tmp. With one target,
    // as at the end of this test, it is that folder itself.
    QCOMPARE(form.dpathTargetBase, tmp.path());

    // Cancelled: nothing changes and no new run starts.
    QSignalSpy runs(&form, &FrmDirCategoryBase::sig_StatusProgressStart);
    for (const QString &text : {QString("Set Target"), QString("Add Target")}) {
        // The braces matter: answer(QString()) would declare a function instead of making an
        // object.
        DirDialogAnswer answer(QString{});
        menuAction(form, text)->trigger();
        QCOMPARE(answer.seen, 1);
    }
    QCOMPARE(runs.count(), 0);
    QCOMPARE(form.dpathTargetList, (QStringList{dpathA, dpathB}));

    {
        DirDialogAnswer answer(dpathB);
        menuAction(form, "Set Target")->trigger();
        QCOMPARE(answer.seen, 1);
    }
    // Set replaces the whole list where Add appended to it, so A is gone.
    QCOMPARE(form.dpathTargetList, QStringList{dpathB});
    QCOMPARE(form.dpathTargetBase, dpathB);
}

void TestCommands::moveToPicker()
{
    QTemporaryDir tmp;
    const QString dpathTo = tmp.filePath("to");
    const QString dpathOther = tmp.filePath("other");
    // The folders are made first because the dialog is to start in one and be pointed at the
    // other.
    QVERIFY(QDir().mkpath(dpathTo));
    QVERIFY(QDir().mkpath(dpathOther));
    FrmDirCategoryBase form;
    form.show();
    // This is where the picker is expected to start; the check of startDir depends on it.
    form.session.setMoveTo(dpathTo);

    {
        DirDialogAnswer answer(dpathOther);
        form.ui->btnTargetDPathTo->click();
        QCOMPARE(answer.seen, 1);
        QCOMPARE(answer.caption, QString("Set TO Dir"));
        QCOMPARE(answer.startDir, dpathTo);
    }
    QCOMPARE(form.dpathMoveTo, dpathOther);
    QCOMPARE(form.ui->editTargetDPathTo->text(), dpathOther);

    {
        DirDialogAnswer answer(QString{});
        menuAction(form, "Set TO Dir")->trigger();
        QCOMPARE(answer.seen, 1);
    }
    // The cancelled dialog leaves the folder picked before it, not the one set at the beginning.
    QCOMPARE(form.dpathMoveTo, dpathOther);
    QCOMPARE(form.ui->editTargetDPathTo->text(), dpathOther);
}

void TestCommands::categoryFileButton()
{
    FrmDirCategoryBase form;
    form.show();
    int seen = 0;
    QTimer timer;
    connect(&timer, &QTimer::timeout, &form, [&] {
        if (auto *dlg = qobject_cast<QFileDialog *>(QApplication::activeModalWidget())) {
            // The timer goes on after the reject, so a second dialog opened by the same click
            // would be counted and fail the check for 1.
            ++seen;
            dlg->reject();
        }
    });
    timer.start(10);
    form.ui->btnCategoryFPath->click();
    QCOMPARE(seen, 1);
}

void TestCommands::editCategoryFile_data()
{
    // An empty name means no file is loaded. The "%1" in the box column stands for the full path
    // of the file, and an empty box column means that no message box may appear.
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("exists");
    QTest::addColumn<bool>("opened");
    QTest::addColumn<QString>("box");
    // The blank in the name checks that the path arrives as a proper file URL.
    QTest::newRow("existing file") << "sort me.ctg" << true << true << "";
    // Nothing to open: a box says why.
    QTest::newRow("file gone") << "gone.ctg" << false << false << "The category file is not there any more:\n%1";
    QTest::newRow("no file") << "" << false << false << "No category file is loaded.";
}

void TestCommands::editCategoryFile()
{
    QFETCH(QString, name);
    QFETCH(bool, exists);
    QFETCH(bool, opened);
    QFETCH(QString, box);
    QTemporaryDir tmp;
    const QString fpath = name.isEmpty() ? QString() : tmp.filePath(name);
    if (exists)
        QVERIFY(writeFile(fpath, "base\n"));

    UrlRecorder recorder;
    // Takes over file URLs inside this process, so the test learns what would be opened and no
    // editor starts.
    QDesktopServices::setUrlHandler("file", &recorder, "open");
    FrmDirCategoryBase form;
    form.session.loadCategoryFile(fpath);
    QString seen;
    QTimer poll;
    connect(&poll, &QTimer::timeout, [&] {
        if (auto *b = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            seen = b->text();
            b->accept();
        }
    });
    poll.start(10);
    menuAction(form, "Edit Category File")->trigger();
    poll.stop();
    // The handler is registered for the whole process while the recorder is a local. It is removed
    // before the checks, since a failed check returns from the test at once.
    QDesktopServices::unsetUrlHandler("file");
    // replace() changes the row's text in place. For "gone.ctg" the expected message ends in the
    // full path inside the temporary folder.
    QCOMPARE(seen, box.replace("%1", fpath));

    if (opened)
        QCOMPARE(recorder.urls, QList<QUrl>{QUrl::fromLocalFile(fpath)});
    else
        QVERIFY(recorder.urls.isEmpty());
}

void TestCommands::drop_data()
{
    // "accepted" is the form's answer to the drag events, "runs" whether a progress start follows,
    // and "targets" the folders in the target list afterwards. The three are separate: a drop can
    // be accepted and start nothing.
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<int>("action");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<bool>("runs");
    QTest::addColumn<QStringList>("targets");

    const int copy = Qt::CopyAction;
    QTest::newRow("one folder") << QStringList{"F"} << copy << true << true << QStringList{"F"};
    QTest::newRow("one folder, move") << QStringList{"F"} << int(Qt::MoveAction) << true << true
                                      << QStringList{"F"};
    QTest::newRow("folder and kovu file") << QStringList{"F", "list.kovu"} << copy << true << true
                                          << QStringList{"F"};
    // Accepted, yet no run follows: the file names no folder to work on.
    QTest::newRow("only a kovu file") << QStringList{"list.kovu"} << copy << true << false << QStringList{};
    // The suffix is compared with its case. LIST.KOVU is not taken for a kovu file, so a run
    // starts, but a file still adds no target.
    QTest::newRow("only a KOVU file") << QStringList{"LIST.KOVU"} << copy << true << true << QStringList{};
    // An offer of nothing but a link is refused at the enter event already, and so are the move
    // and the drop.
    QTest::newRow("link only") << QStringList{"F"} << int(Qt::LinkAction) << false << false
                               << QStringList{};
    // A URL that is not a local file is accepted and starts a run, but leaves the target list
    // empty.
    QTest::newRow("remote url") << QStringList{"http://example.com/F"} << copy << true << true
                                << QStringList{};
}

void TestCommands::drop()
{
    QFETCH(QStringList, names);
    QFETCH(int, action);
    QFETCH(bool, accepted);
    QFETCH(bool, runs);
    QFETCH(QStringList, targets);

    QTemporaryDir tmp;
    QVERIFY(writeFile(tmp.filePath("F/p.jpg"), "f"));
    QVERIFY(writeFile(tmp.filePath("list.kovu"), "k"));
    QVERIFY(writeFile(tmp.filePath("LIST.KOVU"), "k"));
    QList<QUrl> urls;
    // A name with a colon is taken as a complete URL; the others are files or folders inside the
    // temporary folder.
    for (const QString &name : names)
        urls << (name.contains(':') ? QUrl(name) : QUrl::fromLocalFile(tmp.filePath(name)));
    QStringList expected;
    for (const QString &name : targets)
        expected << tmp.filePath(name);

    FrmDirCategoryBase form;
    form.show();
    QVERIFY(form.acceptDrops());
    QSignalSpy spy(&form, &FrmDirCategoryBase::sig_StatusProgressStart);
    QMimeData mime;
    mime.setUrls(urls);
    // Exactly one action is on offer, so the proposed action is the one of the row, which the
    // check after the enter event confirms.
    const auto actions = Qt::DropActions(Qt::DropAction(action));
    const QPoint pos(5, 5);

    // Enter, move and drop have to come in this order, as in a real drag: QApplication hands the
    // later two to the widget that accepted the enter.
    QDragEnterEvent enter(pos, actions, &mime, Qt::LeftButton, Qt::NoModifier);
    QCOMPARE(enter.proposedAction(), Qt::DropAction(action));
    QApplication::sendEvent(&form, &enter);
    QCOMPARE(enter.isAccepted(), accepted);
    QDragMoveEvent move(pos, actions, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&form, &move);
    QCOMPARE(move.isAccepted(), accepted);
    QDropEvent dropEvent(pos, actions, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&form, &dropEvent);
    QCOMPARE(dropEvent.isAccepted(), accepted);

    // The targets are taken up once the drop has been answered.
    // (A refused drop posts nothing: what is queued has run.)
    if (runs)
        QTRY_VERIFY(spy.count() > 0);
    else
        QCoreApplication::processEvents();
    QCOMPARE(spy.count() > 0, runs);
    QCOMPARE(form.dpathTargetList, expected);
}

void TestCommands::keysWorkOnTheTree()
{
    QTemporaryDir tmp;
    const QString t = tmp.filePath("t");
    // Folders one level down, so that each has a move planned.
    QVERIFY(writeFile(t + "/x/a/p.jpg", "a"));
    QVERIFY(writeFile(t + "/x/b/p.jpg", "b"));
    FrmDirCategoryBase form;
    form.show();
    // Focus and shortcuts work in the active window only, so the keys below would be lost before
    // this.
    QVERIFY(QTest::qWaitForWindowActive(&form));
    form.slotAddTarget(QStringList{t});
    QTreeWidget *tree = form.ui->tree;
    tree->setFocus();
    QTreeWidgetItem *a = form.mapPathItem.value(t + "/x/a");
    // value() gives null for a path the map does not hold; the item is used directly from here on.
    QVERIFY(a);
    tree->setCurrentItem(a, 0);

    // Delete unticks, Space ticks again.
    QTest::keyClick(tree, Qt::Key_Delete);
    QCOMPARE(a->checkState(0), Qt::Unchecked);
    // A second Delete shows that the key sets the unticked state and does not toggle it.
    QTest::keyClick(tree, Qt::Key_Delete);
    QCOMPARE(a->checkState(0), Qt::Unchecked);
    QTest::keyClick(tree, Qt::Key_Space);
    QCOMPARE(a->checkState(0), Qt::Checked);

    // F2 opens the folder edit dialog on the current folder.
    DlgDirEdit *dlg = DlgDirEdit::instance();
    QTest::keyClick(tree, Qt::Key_F2);
    // Waits for the dialog, which need not be up yet when keyClick() returns.
    QTRY_VERIFY(dlg->isVisible());
    // The field holds the folder's own name, not its path.
    QCOMPARE(dlg->findChild<QLineEdit *>("editDname")->text(), QString("a"));
    dlg->hide();

    // F5 searches again and finds the folder made meanwhile.
    QVERIFY(writeFile(t + "/y/c/p.jpg", "c"));
    // The dialog may have taken the activation, so the form has to be active again before F5 can
    // reach it.
    form.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    tree->setFocus();
    QTest::keyClick(tree, Qt::Key_F5);
    QVERIFY(form.mapPathItem.contains(t + "/y/c"));
    // x/a and x/b from the first search and the new y/c.
    QCOMPARE(form.nTargetDir, 3);
}

void TestCommands::languageEntry_data()
{
    QTest::addColumn<QString>("stored");
    // Index into the actions of grpLanguage: 0 is English, 1 is Japanese.
    QTest::addColumn<int>("entry");
    QTest::addColumn<QString>("lang");
    QTest::addColumn<QString>("message"); // empty: no box
    QTest::newRow("Japanese to English") << "ja" << 0 << "en" << "The language changes when Folvane starts again.";
    QTest::newRow("English to Japanese") << "en" << 1 << "ja"
                                         << QString::fromUtf8("言語は Folvane の次回起動時に切り替わります。");
    // Choosing the language already stored changes nothing, so no box may open.
    QTest::newRow("same language") << "ja" << 1 << "ja" << "";
}

void TestCommands::languageEntry()
{
    QFETCH(QString, stored);
    QFETCH(int, entry);
    QFETCH(QString, lang);
    QFETCH(QString, message);
    setOptString(LANG, stored);
    FrmDirCategoryBase form;
    form.show();
    QString shown;
    // Fires in the event loop of the box, which trigger() waits for. When no box opens, shown
    // stays empty, as the last row expects.
    QTimer::singleShot(0, &form, [&] {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            shown = box->text();
            box->accept();
        }
    });
    form.grpLanguage->actions().at(entry)->trigger();
    QCOMPARE(getOptString(LANG), lang);
    // The box speaks the language that was chosen.
    QCOMPARE(shown, message);
}

void TestCommands::typedTarget_data()
{
    // %1 is the temporary folder, which is also HOME.
    QTest::addColumn<QString>("typed");
    // true confirms the text with the Return key in the field, false with the Categorize button.
    QTest::addColumn<bool>("withReturn");
    QTest::addColumn<QString>("target"); // empty: no folder, nothing runs
    QTest::newRow("folder, Return") << "%1/A" << true << "%1/A";
    QTest::newRow("folder, Categorize") << "%1/A" << false << "%1/A";
    // Blanks around the path and a slash at its end are dropped: the target is the same as for a
    // plain "%1/A".
    QTest::newRow("spaces and a slash") << "  %1/A/ " << false << "%1/A";
    QTest::newRow("in the home folder") << "~/A" << true << "%1/A";
    // The field as the run left it: the same target again.
    QTest::newRow("shown target") << "%1/B" << true << "%1/B";
    QTest::newRow("a file, Return") << "%1/A/s/x/p.jpg" << true << "";
    QTest::newRow("nothing there, Categorize") << "%1/none" << false << "";
}

// A path typed into the TargetDir field and confirmed is the target; a
// text that names no folder is said and runs nothing.
void TestCommands::typedTarget()
{
    QFETCH(QString, typed);
    QFETCH(bool, withReturn);
    QFETCH(QString, target);
    QTemporaryDir tmp;
    QVERIFY(writeFile(tmp.filePath("A/s/x/p.jpg"), "x"));
    QVERIFY(writeFile(tmp.filePath("A/s/y/p.jpg"), "y"));
    QVERIFY(writeFile(tmp.filePath("B/s/z/p.jpg"), "z"));
    const QByteArray home = qgetenv("HOME");
    qputenv("HOME", QFile::encodeName(tmp.path()));
    // Puts HOME back on any way out of the test, including the early return of a failed check.
    const auto back = qScopeGuard([&home] { qputenv("HOME", home); });
    // Both texts are changed in place. "~/A" holds no %1 and stays as typed, while its target
    // becomes the full path below the temporary folder that HOME now names.
    typed.replace("%1", tmp.path());
    target.replace("%1", tmp.path());

    FrmDirCategoryBase form;
    form.show();
    // A first target is in place before anything is typed, so that a refused text can be seen to
    // leave it and its planned moves alone.
    form.slotAddTarget({tmp.filePath("B")});
    QCOMPARE(form.ui->editTargetDPathFrom->text(), tmp.filePath("B"));
    // Made after the first run, so it counts just the runs that the typed text starts.
    QSignalSpy runs(&form, &FrmDirCategoryBase::sig_StatusProgressStart);
    form.ui->editTargetDPathFrom->setText(typed);
    BoxRecorder boxes;
    if (withReturn)
        QTest::keyClick(form.ui->editTargetDPathFrom, Qt::Key_Return);
    else
        form.ui->btnCategorize->click();

    if (target.isEmpty()) {
        // The box quotes the text without the blanks around it.
        QCOMPARE(boxes.seen, QStringList{"Target Dir | These are not folders and were left out:\n" + typed.trimmed()});
        QCOMPARE(runs.count(), 0);
        QCOMPARE(form.dpathTargetList, QStringList{tmp.filePath("B")});
        // The plan of the earlier run is still there, not merely its target.
        QCOMPARE(form.mapFromTo.keys(), QStringList{tmp.filePath("B/s/z")});
        return;
    }
    QCOMPARE(boxes.seen, QStringList());
    QVERIFY(runs.count() > 0);
    QCOMPARE(form.dpathTargetList, QStringList{target});
    QCOMPARE(form.ui->editTargetDPathFrom->text(), target);
    // The tree shows the folders of that target, and no others.
    const QStringList shown =
        target.endsWith("/B") ? QStringList{target + "/s/z"} : QStringList{target + "/s/x", target + "/s/y"};
    QCOMPARE(form.mapPathItem.keys(), shown);
    // Each folder is planned to move directly under the target, keeping its own name: A/s/x goes
    // to A/x.
    QCOMPARE(form.mapFromTo.value(shown.first()), target + "/" + shown.first().section('/', -1));
}

// The folders given at start that are not there: one box names them, the
// first three and then "... and more".
void TestCommands::notFoldersAreNamed()
{
    FrmDirCategoryBase form;
    form.show();
    {
        // In a block of its own, so that this recorder is gone before the second starts; otherwise
        // both would look for the same box.
        BoxRecorder boxes;
        form.reportNotFolders({"/no/such/folder"});
        QCOMPARE(boxes.seen, QStringList{"Target Dir | These are not folders and were left out:\n/no/such/folder"});
    }
    BoxRecorder boxes;
    // Five folders give /n1 to /n3 by name; /n4 and /n5 are covered by the closing line, without a
    // count.
    form.reportNotFolders({"/n1", "/n2", "/n3", "/n4", "/n5"});
    QCOMPARE(boxes.seen,
             QStringList{"Target Dir | These are not folders and were left out:\n/n1\n/n2\n/n3\n... and more"});
}

// The include below brings in the meta-object code for the Q_OBJECT classes of this file. It is
// needed because they are declared in a .cpp file and not in a header.
QTEST_MAIN(TestCommands)
#include "tst_commands.moc"
