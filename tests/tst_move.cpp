// Carrying out the plan on real folders through the real form: the
// "MoveDir" button and the "Exe Move" entry, the deletion of the folders
// left empty, unticked, taken and failing destinations, a stopped run, the
// group folders a move makes, and Undo.
#include "categorizer/FrmDirCategoryBase.h"
#include "ui_FrmDirCategoryBase.h"

#include "engine/changes/journalhistory.h"
#include "options/options.h"

#include "boxanswerer.h"
#include "fstree.h"
#include "testutil.h"

#include <QAction>
#include <QCheckBox>
#include <QDirIterator>
#include <QFile>
#include <QMenu>
#include <QMessageBox>
#include <QProcess>
#include <QProgressDialog>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>
#include <QtTest>

namespace {

// Every entry below root, hidden ones too, with the content of each file.
QStringList snapshot(const QString &root)
{
    QStringList out;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString rel = path.mid(root.size());
        out << (it.fileInfo().isDir() ? rel + "/" : rel + "=" + QString::fromUtf8(readFile(path)));
    }
    out.sort();
    return out;
}

// Texts of the item and its descendants, depth-first, one line each,
// indented by level.
void treeLines(QTreeWidgetItem *item, int level, QStringList &out)
{
    out << QString(level * 2, ' ') + item->text(0);
    for (int i = 0; i < item->childCount(); ++i)
        treeLines(item->child(i), level + 1, out);
}

// Every item with its three texts and its check state.
void treeRows(QTreeWidgetItem *item, int level, QStringList &out)
{
    out << QString(level * 2, ' ') + QStringList{item->text(0), item->text(1), item->text(2)}.join(" | ")
               + QString(" [%1]").arg(int(item->checkState(0)));
    for (int i = 0; i < item->childCount(); ++i)
        treeRows(item->child(i), level + 1, out);
}

QStringList treeLines(QTreeWidget *tree)
{
    QStringList out;
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        treeLines(tree->topLevelItem(i), 0, out);
    return out;
}

} // namespace

class TestMove : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void moveDirButton_data();
    void moveDirButton();
    void exeMoveAsksFirst_data();
    void exeMoveAsksFirst();
    void uncheckedFolderStays();
    void takenToPathGetsNumber();
    void failedMoveStaysPlanned_data();
    void failedMoveStaysPlanned();
    void stopKeepsTheRest();
    void deleteEmptyDirFailures_data();
    void deleteEmptyDirFailures();
    void deleteWithoutBaseTouchesNothing();
    void moveMakesItsGroupFolder_data();
    void moveMakesItsGroupFolder();
    void undoTakesBackTheRun();
    void undoGivesBackTheCorrectedPlan();
    void mergesInTheWindow();
    void trashChosenWithTheMove();
    void closingDuringARunStopsIt();

private:
    // base/a/x, base/a/y and base/b/z hold pictures (planned to base/x,
    // base/y, base/z); base/keep holds a text file and an empty folder.
    void makeTree();
    void categorize(FrmDirCategoryBase &form);

    QTemporaryDir *tmp = nullptr;
    // Each test has a journal of its own, outside the trees it looks at.
    QTemporaryDir *state = nullptr;
    QString base;
};

void TestMove::init()
{
    resetOptions();
    tmp = new QTemporaryDir(tempDirAvoiding({"cats"})); // a category entry below
    QVERIFY(tmp->isValid());
    base = tmp->path() + "/src";
    state = new QTemporaryDir;
    QVERIFY(state->isValid());
    qputenv("XDG_STATE_HOME", QFile::encodeName(state->path()));
}

void TestMove::cleanup()
{
    delete tmp;
    tmp = nullptr;
    delete state;
    state = nullptr;
}

void TestMove::makeTree()
{
    QVERIFY(writeFile(base + "/a/x/p1.jpg", "x1"));
    QVERIFY(writeFile(base + "/a/x/note.txt", "xn"));
    QVERIFY(writeFile(base + "/a/x/.hid", "xh"));
    QVERIFY(writeFile(base + "/a/y/p2.png", "y2"));
    QVERIFY(writeFile(base + "/b/z/p3.gif", "z3"));
    QVERIFY(writeFile(base + "/keep/file.txt", "kf"));
    QVERIFY(QDir().mkpath(base + "/keep/empty/deeper"));
}

void TestMove::categorize(FrmDirCategoryBase &form)
{
    form.slotAddTarget(QStringList{base});
    QCOMPARE(form.dpathTargetBase, base);
    QCOMPARE(form.mapFromTo.size(), 3);
    QCOMPARE(form.mapFromTo.value(base + "/a/x"), base + "/x");
    QCOMPARE(form.mapFromTo.value(base + "/b/z"), base + "/z");
}

void TestMove::moveDirButton_data()
{
    QTest::addColumn<bool>("deleteEmpty");
    QTest::newRow("Ok deletes and resets") << true;
    QTest::newRow("Cancel keeps targets") << false;
}

void TestMove::moveDirButton()
{
    QFETCH(bool, deleteEmpty);
    makeTree();
    FrmDirCategoryBase form;
    form.show();
    categorize(form);

    BoxAnswerer answerer({deleteEmpty ? QMessageBox::Ok : QMessageBox::Cancel});
    form.ui->btnMoveDir->click();

    // The button moves without asking; only the deletion question follows.
    QCOMPARE(answerer.seen.size(), 1);
    QCOMPARE(answerer.seen[0].title, QString("Delete Empty Dir"));
    QCOMPARE(answerer.seen[0].text, QString("Delete Empty Dir in %1 ?").arg(base));

    QCOMPARE(readFile(base + "/x/p1.jpg"), QByteArray("x1"));
    QCOMPARE(readFile(base + "/x/note.txt"), QByteArray("xn"));
    QCOMPARE(readFile(base + "/x/.hid"), QByteArray("xh"));
    QCOMPARE(readFile(base + "/y/p2.png"), QByteArray("y2"));
    QCOMPARE(readFile(base + "/z/p3.gif"), QByteArray("z3"));
    QVERIFY(!QFileInfo::exists(base + "/a/x"));
    QVERIFY(!QFileInfo::exists(base + "/b/z"));
    QCOMPARE(readFile(base + "/keep/file.txt"), QByteArray("kf"));
    QCOMPARE(form.ui->tree->topLevelItemCount(), 0);
    QVERIFY(form.mapFromTo.isEmpty());
    QVERIFY(form.mapPathItem.isEmpty());

    if (deleteEmpty) {
        QVERIFY(!QFileInfo::exists(base + "/a"));
        QVERIFY(!QFileInfo::exists(base + "/b"));
        QVERIFY(!QFileInfo::exists(base + "/keep/empty"));
        QVERIFY(QFileInfo::exists(base + "/keep"));
        QVERIFY(form.dpathTargetList.isEmpty());
        QVERIFY(form.dpathTargetBase.isEmpty());
        QCOMPARE(form.ui->editTargetDPathFrom->text(), QString());
    } else {
        QVERIFY(QFileInfo(base + "/a").isDir());
        QVERIFY(QFileInfo(base + "/b").isDir());
        QVERIFY(QFileInfo(base + "/keep/empty/deeper").isDir());
        QCOMPARE(form.dpathTargetList, QStringList{base});
        QCOMPARE(form.dpathTargetBase, base);
    }
    QCOMPARE(snapshot(base).filter(".hid").size(), 1);
}

void TestMove::exeMoveAsksFirst_data()
{
    QTest::addColumn<bool>("confirm");
    QTest::newRow("Cancel") << false;
    QTest::newRow("Ok") << true;
}

void TestMove::exeMoveAsksFirst()
{
    QFETCH(bool, confirm);
    makeTree();
    FrmDirCategoryBase form;
    form.show();
    categorize(form);
    const QStringList before = snapshot(tmp->path());
    const QStringList linesBefore = treeLines(form.ui->tree);

    QAction *act = menuAction(form, "Exe Move");
    QVERIFY(act);
    BoxAnswerer answerer({confirm ? QMessageBox::Ok : QMessageBox::Cancel, QMessageBox::Cancel});
    act->trigger();

    QVERIFY(!answerer.seen.isEmpty());
    QCOMPARE(answerer.seen[0].title, QString("Move Dir"));
    QCOMPARE(answerer.seen[0].text, QString("Move Dir, OK ?"));
    if (!confirm) {
        QCOMPARE(answerer.seen.size(), 1);
        QCOMPARE(snapshot(tmp->path()), before);
        QCOMPARE(form.mapFromTo.size(), 3);
        QCOMPARE(form.mapPathItem.size(), 3);
        QCOMPARE(treeLines(form.ui->tree), linesBefore);
    } else {
        QCOMPARE(answerer.seen.size(), 2);
        QCOMPARE(answerer.seen[1].title, QString("Delete Empty Dir"));
        QCOMPARE(readFile(base + "/y/p2.png"), QByteArray("y2"));
        QVERIFY(form.mapFromTo.isEmpty());
    }
}

void TestMove::uncheckedFolderStays()
{
    makeTree();
    FrmDirCategoryBase form;
    form.show();
    categorize(form);
    QTreeWidgetItem *itemZ = form.mapPathItem.value(base + "/b/z");
    QVERIFY(itemZ);
    itemZ->setCheckState(0, Qt::Unchecked);

    BoxAnswerer answerer({});
    form.ui->btnMoveDir->click();

    QCOMPARE(answerer.seen.size(), 0);
    QCOMPARE(readFile(base + "/x/p1.jpg"), QByteArray("x1"));
    QCOMPARE(readFile(base + "/y/p2.png"), QByteArray("y2"));
    QCOMPARE(readFile(base + "/b/z/p3.gif"), QByteArray("z3"));
    QVERIFY(!QFileInfo::exists(base + "/z"));
    QCOMPARE(form.mapFromTo.keys(), QStringList{base + "/b/z"});
    QCOMPARE(form.mapFromTo.value(base + "/b/z"), base + "/z");
    QCOMPARE(form.mapPathItem.keys(), QStringList{base + "/b/z"});
    QCOMPARE(form.mapPathItem.value(base + "/b/z"), itemZ);
    // The emptied middle item a went with its folders; the root stays.
    QCOMPARE(treeLines(form.ui->tree), (QStringList{"src", "  b", "    z"}));
    QCOMPARE(form.dpathTargetList, QStringList{base});

    // Ticked again, it moves, and only now is the deletion offered.
    answerer.stop();
    itemZ->setCheckState(0, Qt::Checked);
    BoxAnswerer again({QMessageBox::Cancel});
    form.ui->btnMoveDir->click();
    QCOMPARE(again.seen.size(), 1);
    QCOMPARE(again.seen[0].title, QString("Delete Empty Dir"));
    QCOMPARE(readFile(base + "/z/p3.gif"), QByteArray("z3"));
    QCOMPARE(form.ui->tree->topLevelItemCount(), 0);
}

void TestMove::takenToPathGetsNumber()
{
    makeTree();
    FrmDirCategoryBase form;
    form.show();
    categorize(form);
    // Made by hand after the plan was drawn up.
    QVERIFY(writeFile(base + "/x/mine.txt", "mine"));
    QVERIFY(writeFile(base + "/y(1)", "a file"));
    QVERIFY(writeFile(base + "/y/mine.txt", "mine too"));

    BoxAnswerer answerer({QMessageBox::Cancel});
    form.ui->btnMoveDir->click();

    QCOMPARE(snapshot(base + "/x"), QStringList{"/mine.txt=mine"});
    QCOMPARE(snapshot(base + "/y"), QStringList{"/mine.txt=mine too"});
    QCOMPARE(readFile(base + "/y(1)"), QByteArray("a file"));
    QCOMPARE(readFile(base + "/x(1)/p1.jpg"), QByteArray("x1"));
    QCOMPARE(readFile(base + "/y(2)/p2.png"), QByteArray("y2"));
    QCOMPARE(readFile(base + "/z/p3.gif"), QByteArray("z3"));
}

void TestMove::failedMoveStaysPlanned_data()
{
    QTest::addColumn<QStringList>("stuck");
    QTest::addColumn<QString>("boxText");
    const QString head = "Failed to Move Dir\n";
    // Each folder is named with the reason it could not move.
    QTest::newRow("one") << QStringList{"z"} << head + "%1/b/z: Operation not permitted";
    QTest::newRow("four") << QStringList{"z1", "z2", "z3", "z4"}
                          << head + "%1/b/z1: Operation not permitted\n%1/b/z2: Operation not permitted\n"
                                    "%1/b/z3: Operation not permitted\n... and more";
}

void TestMove::failedMoveStaysPlanned()
{
    QFETCH(QStringList, stuck);
    QFETCH(QString, boxText);
    QVERIFY(writeFile(base + "/a/x/p1.jpg", "x1"));
    for (const QString &name : stuck)
        QVERIFY(writeFile(base + "/b/" + name + "/p.jpg", name.toUtf8()));
    // Moves after the failures too.
    QVERIFY(writeFile(base + "/c/w/p4.jpg", "w4"));
    FrmDirCategoryBase form;
    form.show();
    form.slotAddTarget(QStringList{base});
    QCOMPARE(form.mapFromTo.size(), 2 + stuck.size());

    // Nothing can leave b any more, not even for root.
    Immutable guard;
    if (!guard.set(base + "/b"))
        QSKIP("chattr +i is not available on this file system, so a move cannot be made to fail");

    BoxAnswerer answerer({QMessageBox::Ok});
    form.ui->btnMoveDir->click();

    QCOMPARE(answerer.seen.size(), 1);
    QCOMPARE(answerer.seen[0].title, QString("Failed Move Dir"));
    QCOMPARE(answerer.seen[0].text, boxText.arg(base));
    QCOMPARE(readFile(base + "/x/p1.jpg"), QByteArray("x1"));
    QCOMPARE(readFile(base + "/w/p4.jpg"), QByteArray("w4"));
    QStringList stuckPaths;
    for (const QString &name : stuck) {
        stuckPaths << base + "/b/" + name;
        QCOMPARE(readFile(base + "/b/" + name + "/p.jpg"), name.toUtf8());
        QVERIFY(!QFileInfo::exists(base + "/" + name));
        QCOMPARE(form.mapFromTo.value(base + "/b/" + name), base + "/" + name);
    }
    QCOMPARE(form.mapFromTo.keys(), stuckPaths);
    QCOMPARE(form.mapPathItem.keys(), stuckPaths);
    QCOMPARE(treeLines(form.ui->tree).mid(0, 2), (QStringList{"src", "  b"}));
    QCOMPARE(treeLines(form.ui->tree).size(), 2 + stuck.size());

    // Once the folders can move, the same plan carries them.
    guard.clear();
    answerer.stop();
    BoxAnswerer again({QMessageBox::Cancel});
    form.ui->btnMoveDir->click();
    QCOMPARE(again.seen.size(), 1);
    QCOMPARE(again.seen[0].title, QString("Delete Empty Dir"));
    for (const QString &name : stuck)
        QCOMPARE(readFile(base + "/" + name + "/p.jpg"), name.toUtf8());
}

void TestMove::stopKeepsTheRest()
{
    makeTree();
    FrmDirCategoryBase form;
    form.show();
    categorize(form);
    // Cancel pressed on the run's progress dialog as the run starts: the
    // worker takes it before the first move.
    bool bCancelled = false;
    connect(&form, &FrmDirCategoryBase::sig_StatusProgressStart, &form, [&](const QString &mess) {
        auto *dlg = form.findChild<QProgressDialog *>();
        if (mess != "Move Dir..." || !dlg)
            return;
        for (QPushButton *button : dlg->findChildren<QPushButton *>())
            button->click();
        bCancelled = true;
    });

    BoxAnswerer answerer({});
    form.ui->btnMoveDir->click();

    QVERIFY(bCancelled);
    QCOMPARE(answerer.seen.size(), 0);
    QCOMPARE(readFile(base + "/a/x/p1.jpg"), QByteArray("x1"));
    QVERIFY(QFileInfo::exists(base + "/a/y/p2.png"));
    QVERIFY(QFileInfo::exists(base + "/b/z/p3.gif"));
    QCOMPARE(form.mapFromTo.keys(), (QStringList{base + "/a/x", base + "/a/y", base + "/b/z"}));
    QCOMPARE(form.mapPathItem.keys(), (QStringList{base + "/a/x", base + "/a/y", base + "/b/z"}));
}

void TestMove::deleteEmptyDirFailures_data()
{
    QTest::addColumn<int>("failing");
    QTest::addColumn<QString>("boxText");
    QTest::newRow("none") << 0 << QString();
    QTest::newRow("three") << 3 << "Failed to Delete Empty Dir\n%1/f1\n%1/f2\n%1/f3";
    QTest::newRow("four") << 4 << "Failed to Delete Empty Dir\n%1/f1\n%1/f2\n%1/f3\n... and more";
}

void TestMove::deleteEmptyDirFailures()
{
    QFETCH(int, failing);
    QFETCH(QString, boxText);
    // A folder whose only entry is hidden looks empty but cannot be removed.
    for (int i = 1; i <= failing; ++i)
        QVERIFY(writeFile(base + QString("/f%1/.keep").arg(i), "h"));
    QVERIFY(QDir().mkpath(base + "/gone/deep/er"));
    QVERIFY(QDir().mkpath(base + "/kept/side/empty"));
    QVERIFY(writeFile(base + "/kept/mid/file.txt", "kf"));
    // Outside the base: never touched.
    QVERIFY(QDir().mkpath(tmp->path() + "/outside/empty"));

    FrmDirCategoryBase form;
    form.show();
    form.slotAddTarget(QStringList{base});
    QCOMPARE(form.dpathTargetBase, base);

    QAction *act = menuAction(form, "Delete Empty Dir");
    QVERIFY(act);
    BoxAnswerer answerer({QMessageBox::Ok});
    act->trigger();

    if (failing == 0) {
        QCOMPARE(answerer.seen.size(), 0);
    } else {
        QCOMPARE(answerer.seen.size(), 1);
        QCOMPARE(answerer.seen[0].title, QString("Failed Delete Empty Dir"));
        QCOMPARE(answerer.seen[0].text, boxText.arg(base));
    }
    QVERIFY(!QFileInfo::exists(base + "/gone"));
    QVERIFY(!QFileInfo::exists(base + "/kept/side"));
    QCOMPARE(readFile(base + "/kept/mid/file.txt"), QByteArray("kf"));
    for (int i = 1; i <= failing; ++i)
        QCOMPARE(readFile(base + QString("/f%1/.keep").arg(i)), QByteArray("h"));
    QVERIFY(QFileInfo(tmp->path() + "/outside/empty").isDir());
    QVERIFY(QFileInfo(base).isDir());
    // The deletion always ends with the reset.
    QVERIFY(form.dpathTargetList.isEmpty());
    QVERIFY(form.dpathTargetBase.isEmpty());
    QCOMPARE(form.ui->tree->topLevelItemCount(), 0);
}

void TestMove::deleteWithoutBaseTouchesNothing()
{
    // With no run there is no base; the current folder must not be taken
    // for it.
    QVERIFY(QDir().mkpath(tmp->path() + "/cwd/empty/deeper"));
    const QString cwd = QDir::currentPath();
    QVERIFY(QDir::setCurrent(tmp->path() + "/cwd"));

    FrmDirCategoryBase form;
    form.show();
    BoxAnswerer answerer({});
    form.slotDelEmpDir();
    QDir::setCurrent(cwd);

    QCOMPARE(answerer.seen.size(), 0);
    QVERIFY(QFileInfo(tmp->path() + "/cwd/empty/deeper").isDir());
}

void TestMove::moveMakesItsGroupFolder_data()
{
    // What stands where the group folder "Animals" of the category file's
    // base "sorted" must be when the move starts.
    QTest::addColumn<QString>("before");
    QTest::newRow("group folder removed") << "base only";
    QTest::newRow("base removed too") << "nothing";
    QTest::newRow("plain file in its place") << "file";
    // The base is a read-only file system: the folder cannot be made, and
    // the reason is the mkdir's own.
    QTest::newRow("read-only base") << "read-only";
}

void TestMove::moveMakesItsGroupFolder()
{
    QFETCH(QString, before);
    const QString sorted = tmp->path() + "/sorted";
    QVERIFY(writeFile(base + "/a/cats1/p.jpg", "c1"));
    QVERIFY(writeFile(base + "/b/cats2/p.jpg", "c2"));
    const QString ctg = tmp->path() + "/c.ctg";
    QVERIFY(writeFile(ctg, (sorted + "\ncats, Animals\n").toUtf8()));
    if (before == "file")
        QVERIFY(writeFile(sorted + "/Animals", "not a folder"));
    else if (before == "base only")
        QVERIFY(QDir().mkpath(sorted));
    fstree::Mount readOnly;
    if (before == "read-only" && !readOnly.tmpfs(sorted, "64k", true))
        QSKIP(qPrintable(readOnly.error));

    // As after a restart: the remembered file is read, its folders are not
    // made.
    FrmDirCategoryBase form;
    form.show();
    form.ui->chkCategoryFile->setChecked(true);
    QVERIFY(form.loadCategoryFile(ctg));
    form.slotAddTarget(QStringList{base});
    QCOMPARE(form.mapFromTo.value(base + "/a/cats1"), sorted + "/Animals/cats1");

    BoxAnswerer answerer({QMessageBox::Ok, QMessageBox::Cancel});
    form.ui->btnMoveDir->click();

    QCOMPARE(answerer.seen.size(), 1);
    if (before == "file" || before == "read-only") {
        // Each folder is named with the reason; nothing moved, the file is
        // untouched and the plan stays.
        QCOMPARE(answerer.seen[0].title, QString("Failed Move Dir"));
        const QString why = before == "file"
                                ? ": A file stands where the folder " + sorted + "/Animals must be"
                                : ": Cannot make the folder " + sorted + "/Animals: Read-only file system";
        QCOMPARE(answerer.seen[0].text,
                 "Failed to Move Dir\n" + base + "/a/cats1" + why + "\n" + base + "/b/cats2" + why);
        if (before == "file")
            QCOMPARE(readFile(sorted + "/Animals"), QByteArray("not a folder"));
        QCOMPARE(readFile(base + "/a/cats1/p.jpg"), QByteArray("c1"));
        QCOMPARE(readFile(base + "/b/cats2/p.jpg"), QByteArray("c2"));
        QCOMPARE(form.mapFromTo.size(), 2);
    } else {
        QVERIFY2(answerer.seen[0].title == "Delete Empty Dir", qPrintable(answerer.seen[0].text));
        QCOMPARE(readFile(sorted + "/Animals/cats1/p.jpg"), QByteArray("c1"));
        QCOMPARE(readFile(sorted + "/Animals/cats2/p.jpg"), QByteArray("c2"));
        QVERIFY(form.mapFromTo.isEmpty());
    }
}

void TestMove::undoTakesBackTheRun()
{
    makeTree();
    FrmDirCategoryBase form;
    form.show();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    QAction *undo = menuAction(form, "Undo");
    QVERIFY(undo);
    const QString nothing("Nothing to undo: no run is left to take back");
    QVERIFY(!undo->isEnabled());
    QCOMPARE(undo->toolTip(), nothing);

    // A run in the window: the moves and the clean-up of what they left
    // empty (base/a, base/b, base/keep/empty).
    categorize(form);
    const QStringList before = snapshot(tmp->path());
    BoxAnswerer mover({QMessageBox::Ok});
    form.ui->btnMoveDir->click();
    mover.stop();
    QCOMPARE(mover.seen.size(), 1);
    QVERIFY(!QFileInfo::exists(base + "/a") && !QFileInfo::exists(base + "/keep/empty"));
    // The status after the run, from its report.
    QCOMPARE(form.moveResultText, QString("Moved 3 folders · deleted 4 empty folders · 0 failed · 0 stayed"));
    QVERIFY(undo->isEnabled());
    QCOMPARE(undo->toolTip(), QString("Take back the last run"));

    // Ctrl+Z asks first and says how many folders go back; Cancel keeps
    // everything as it is.
    // (A closed box leaves no window active; the key needs the form's.)
    auto pressCtrlZ = [&form] {
        form.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&form));
        form.ui->tree->setFocus();
        QTest::keyClick(form.ui->tree, Qt::Key_Z, Qt::ControlModifier);
    };
    const QStringList moved = snapshot(tmp->path());
    BoxAnswerer cancel({QMessageBox::Cancel});
    pressCtrlZ();
    cancel.stop();
    QCOMPARE(cancel.seen.size(), 1);
    QCOMPARE(cancel.seen[0].title, QString("Undo"));
    // The same numbers as the run's report.
    QVERIFY2(cancel.seen[0].text.endsWith(" (moved 3 folders, deleted 4 empty folders)?"), qPrintable(cancel.seen[0].text));
    QCOMPARE(snapshot(tmp->path()), moved);

    // Confirmed: every folder and file is back, with no box of exceptions.
    BoxAnswerer confirm({QMessageBox::Ok});
    pressCtrlZ();
    confirm.stop();
    QCOMPARE(confirm.seen.size(), 1);
    QCOMPARE(snapshot(tmp->path()), before);
    QCOMPARE(form.moveResultText, QString("3 folders went back, 4 empty folders made again, 0 failed."));
    QVERIFY(!undo->isEnabled());
    QCOMPARE(undo->toolTip(), nothing);
}

// After an undo of a run made in the window, the tree shows the plan as it
// was just before that run: ticks and typed destinations included. The
// move's progress counts every folder of the plan, ticked or not.
void TestMove::undoGivesBackTheCorrectedPlan()
{
    makeTree();
    FrmDirCategoryBase form;
    form.show();
    categorize(form);
    form.mapPathItem.value(base + "/a/y")->setCheckState(FrmDirCategoryBase::COL_NAME, Qt::Unchecked);
    QCOMPARE(form.session.editTo(base + "/b/z", "zed"), base + "/zed");
    form.showFolder(base + "/b/z");
    QStringList treeBefore;
    treeRows(form.ui->tree->topLevelItem(0), 0, treeBefore);
    QVERIFY(treeBefore.contains("    z | -- | zed [2]"));
    QVERIFY(treeBefore.contains("    y | -- | y [0]"));
    const QStringList diskBefore = snapshot(tmp->path());

    QList<QPair<int, int>> ranges;
    QString phase;
    connect(&form, &FrmDirCategoryBase::sig_StatusProgressStart, [&](const QString &m) { phase = m; });
    connect(&form, &FrmDirCategoryBase::sig_StatusProgressRange, [&](int min, int max) {
        if (phase == "Move Dir...")
            ranges << qMakePair(min, max);
    });
    BoxAnswerer none({});
    form.ui->btnMoveDir->click();
    none.stop();
    // Not everything moved (y stays ticked off): no clean-up question.
    QCOMPARE(none.seen.size(), 0);
    QCOMPARE(ranges, (QList<QPair<int, int>>{{0, 3}}));
    QVERIFY(QFileInfo::exists(base + "/zed/p3.gif"));
    QCOMPARE(form.mapFromTo.keys(), QStringList({base + "/a/y"}));

    BoxAnswerer confirm({QMessageBox::Ok});
    form.slotUndo();
    confirm.stop();
    QCOMPARE(confirm.seen.size(), 1); // the question only: nothing to report
    QCOMPARE(snapshot(tmp->path()), diskBefore);
    QStringList treeAfter;
    treeRows(form.ui->tree->topLevelItem(0), 0, treeAfter);
    QCOMPARE(treeAfter, treeBefore);
    QCOMPARE(form.mapPathItem.value(base + "/a/y")->checkState(FrmDirCategoryBase::COL_NAME), Qt::Unchecked);
    QCOMPARE(form.mapFromTo.value(base + "/b/z"), base + "/zed");
}

// A folder already there and one that merges: how the tree shows them, the
// menu entries that switch them, the move, and the trash step.
void TestMove::mergesInTheWindow()
{
    QVERIFY(writeFile(base + "/trip/a.jpg", "A"));
    QVERIFY(writeFile(base + "/card1/trip/a.jpg", "A")); // already there
    QVERIFY(writeFile(base + "/card2/trip/a.jpg", "A")); // merges: b is new
    QVERIFY(writeFile(base + "/card2/trip/b.jpg", "B"));
    qputenv("XDG_DATA_HOME", QFile::encodeName(tmp->path() + "/data"));
    FrmDirCategoryBase form;
    form.show();
    form.slotAddTarget(QStringList{base});
    const QString there = base + "/card1/trip";
    const QString merging = base + "/card2/trip";
    QTreeWidgetItem *item1 = form.mapPathItem.value(there);
    QTreeWidgetItem *item2 = form.mapPathItem.value(merging);
    QVERIFY(item1 && item2);
    // Both name the existing folder; the one already there is not ticked.
    QCOMPARE(item1->text(FrmDirCategoryBase::COL_TO), QString("trip"));
    QCOMPARE(item2->text(FrmDirCategoryBase::COL_TO), QString("trip"));
    QCOMPARE(item1->checkState(FrmDirCategoryBase::COL_NAME), Qt::Unchecked);
    QCOMPARE(item2->checkState(FrmDirCategoryBase::COL_NAME), Qt::Checked);
    // The branches above show it.
    QCOMPARE(item1->parent()->checkState(FrmDirCategoryBase::COL_NAME), Qt::Unchecked);
    QCOMPARE(item1->parent()->parent()->checkState(FrmDirCategoryBase::COL_NAME), Qt::PartiallyChecked);
    QCOMPARE(item2->parent()->checkState(FrmDirCategoryBase::COL_NAME), Qt::Checked);
    QCOMPARE(item1->toolTip(FrmDirCategoryBase::COL_TO), QString("Already there: every picture is in %1").arg(base + "/trip"));
    QVERIFY(item2->toolTip(FrmDirCategoryBase::COL_TO).contains("merges"));
    // The summary counts both.
    QVERIFY2(form.ui->lblSummary->text().contains("1 already there · 1 merge"), qPrintable(form.ui->lblSummary->text()));
    // (The source text: this test loads no catalogue.)
    QVERIFY(form.ui->lblSummary->toolTip().contains("1 folders are already there: "));

    // The entries follow the current folder.
    form.ui->tree->setCurrentItem(item1);
    emit form.menuPopup->aboutToShow();
    QVERIFY(!form.actMergeInto->isEnabled());
    QVERIFY(form.actMoveNumbered->isEnabled());
    form.actMoveNumbered->trigger();
    QCOMPARE(item1->text(FrmDirCategoryBase::COL_TO), QString("trip(1)"));
    QCOMPARE(item1->checkState(FrmDirCategoryBase::COL_NAME), Qt::Checked);
    QVERIFY(!form.ui->lblSummary->text().contains("already there"));
    emit form.menuPopup->aboutToShow();
    QVERIFY(form.actMergeInto->isEnabled());
    form.actMergeInto->trigger();
    QCOMPARE(item1->text(FrmDirCategoryBase::COL_TO), QString("trip"));
    QCOMPARE(item1->checkState(FrmDirCategoryBase::COL_NAME), Qt::Unchecked);

    // The move merges the second and leaves the first; no clean-up.
    {
        BoxAnswerer answerer({QMessageBox::Cancel});
        form.slotExeMove(false);
        QCOMPARE(answerer.seen.size(), 1);
        QCOMPARE(answerer.seen[0].title, QString("Delete Empty Dir"));
    }
    QCOMPARE(readFile(base + "/trip/b.jpg"), QByteArray("B"));
    QCOMPARE(QDir(merging).entryList(QDir::Files), QStringList{"a.jpg"});
    QCOMPARE(readFile(there + "/a.jpg"), QByteArray("A"));

    // The duplicates of both go to the Trash, after a question.
    emit form.menuPopup->aboutToShow();
    QVERIFY(form.actTrashDuplicates->isEnabled());
    {
        BoxAnswerer answerer({QMessageBox::Ok, QMessageBox::Ok});
        form.actTrashDuplicates->trigger();
        QCOMPARE(answerer.seen.size(), 2);
        QCOMPARE(answerer.seen[1].text, QString("Moved 2 duplicates to the Trash."));
    }
    QVERIFY(!QFileInfo::exists(there));
    QVERIFY(!QFileInfo::exists(merging));
    QCOMPARE(QDir(tmp->path() + "/data/Trash/files").entryList(QDir::Files).size(), 2);
    emit form.menuPopup->aboutToShow();
    QVERIFY(!form.actTrashDuplicates->isEnabled());
}

// The Trash step chosen in the question is part of the move's run: the
// question names the files, the status and the undo count alike, and one
// undo takes back all of it.
void TestMove::trashChosenWithTheMove()
{
    QVERIFY(writeFile(base + "/trip/a.jpg", "A"));
    QVERIFY(writeFile(base + "/card1/trip/a.jpg", "A")); // already there
    QVERIFY(writeFile(base + "/card2/trip/a.jpg", "A")); // merges: b is new
    QVERIFY(writeFile(base + "/card2/trip/b.jpg", "B"));
    QVERIFY(writeFile(base + "/card3/solo/c.jpg", "C")); // moves whole
    qputenv("XDG_DATA_HOME", QFile::encodeName(tmp->path() + "/data"));
    const QStringList before = snapshot(base);
    FrmDirCategoryBase form;
    form.show();
    form.slotAddTarget(QStringList{base});
    // Before a move the Trash step is not a run of its own.
    emit form.menuPopup->aboutToShow();
    QVERIFY(!form.actTrashDuplicates->isEnabled());

    BoxAnswerer answerer({QMessageBox::Ok, QMessageBox::Ok});
    QString asked;
    answerer.onBox = [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || !box->checkBox())
            return;
        QVERIFY(asked.isEmpty());
        box->checkBox()->setChecked(true);
        asked = box->informativeText();
    };
    form.slotExeMove(true);
    answerer.stop();
    QCOMPARE(answerer.seen.size(), 2);
    QCOMPARE(answerer.seen[1].title, QString("Delete Empty Dir"));
    QCOMPARE(asked, QString("Move 1 folders, merge 1 folders into the folder at their destination, "
                            "send 2 duplicate files to the Trash, leave 1 folders that are there already."));
    QCOMPARE(QDir(tmp->path() + "/data/Trash/files").entryList(QDir::Files).size(), 2);
    QVERIFY(!QFileInfo::exists(base + "/card1") && !QFileInfo::exists(base + "/card2"));

    // One run: the status, the history and the undo question agree.
    const QList<Journal::Run> runs = journalHistory();
    QCOMPARE(runs.size(), 1);
    QCOMPARE(form.moveResultText, QString("Moved 1 folders · merged 1 folders (1 files) · sent 2 files to the Trash · "
                                          "deleted %1 empty folders · 1 already there · 0 failed · 0 stayed")
                                      .arg(runs[0].deletedEmpty));
    QCOMPARE(runSummary(runs[0]), QString("moved 1 folders, merged 1 folders (1 files), sent 2 files to the Trash, "
                                          "deleted %1 empty folders").arg(runs[0].deletedEmpty));
    BoxAnswerer undo({QMessageBox::Ok});
    form.slotUndo();
    undo.stop();
    QVERIFY(!undo.seen.isEmpty());
    QVERIFY2(undo.seen[0].text.endsWith("(" + runSummary(runs[0]) + ")?"), qPrintable(undo.seen[0].text));
    QCOMPARE(snapshot(base), before);
    QVERIFY(QDir(tmp->path() + "/data/Trash/files").isEmpty());
    QVERIFY(lastUndoableRun().id.isEmpty());
}

// Closing the window while a move runs asks; Yes stops the run as Cancel
// does, the journal says so, and the window closes.
void TestMove::closingDuringARunStopsIt()
{
    makeTree();
    FrmDirCategoryBase form;
    form.show();
    categorize(form);
    const QStringList before = snapshot(base);
    BoxAnswerer answerer({QMessageBox::Yes});
    // Closed as the run starts: the worker takes the stop before the
    // first move.
    connect(&form, &FrmDirCategoryBase::sig_StatusProgressStart, &form, [&](const QString &mess) {
        if (mess == "Move Dir...")
            form.close();
    });
    form.ui->btnMoveDir->click();
    QTRY_VERIFY(!form.isVisible());
    answerer.stop();
    QCOMPARE(answerer.seen.size(), 1);
    QCOMPARE(answerer.seen[0].title, QString("Close"));
    QCOMPARE(snapshot(base), before);
    const QList<Journal::Run> runs = journalHistory();
    QCOMPARE(runs.size(), 1);
    QCOMPARE(runs[0].state, Journal::Stopped);
    QCOMPARE(runSummary(runs[0]), QString("moved 0 folders"));
}

QTEST_MAIN(TestMove)
#include "tst_move.moc"
