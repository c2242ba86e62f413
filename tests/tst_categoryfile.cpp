// Category files in the window: the fields a loaded file fills, the stored
// file at reset, the loading flow with its file dialog, its folders on disk
// and its failure boxes, and a plan the new rules make out of date. The
// rules themselves are tested without a window (tst_categoryrules).
#include "categorizer/FrmDirCategoryBase.h"
#include "ui_FrmDirCategoryBase.h"

#include "engine/changes/journal.h"
#include "engine/changes/journalhistory.h"
#include "fsutil/fsutil.h"
#include "options/options.h"

#include "boxanswerer.h"
#include "fstree.h"
#include "testutil.h"

#include <QApplication>
#include <QDesktopServices>
#include <QUrl>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>
#include <QtTest>

#include <functional>

namespace {

// Writes the file and answers its path, for use in one expression.
QString makeFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return QString();
    f.write(content);
    return path;
}

void makeDir(const QString &path)
{
    QDir().mkpath(path);
}

void makeImageDir(const QString &path)
{
    makeDir(path);
    makeFile(path + "/p.jpg", "x");
}

// Runs `answer` on the next modal dialog that opens, polling until one does.
void answerNextModal(std::function<void(QWidget *)> answer)
{
    // Only the pending timer owns the poll: a poll holding itself would
    // never be freed.
    auto poll = std::make_shared<std::function<void()>>();
    std::weak_ptr<std::function<void()>> weak = poll;
    *poll = [answer, weak] {
        const auto self = weak.lock();
        if (QWidget *w = QApplication::activeModalWidget())
            answer(w);
        else
            QTimer::singleShot(10, [self] { (*self)(); });
    };
    QTimer::singleShot(0, [poll] { (*poll)(); });
}

struct BoxSeen {
    QString title;
    QString text;
};

// What the desktop was asked to open, as a desktop's handler for local
// files would be.
class UrlCatcher : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> urls;
public slots:
    void open(const QUrl &url) { urls << url; }
};

// Answers the next message box with Ok and records it.
void answerBox(BoxSeen *seen)
{
    answerNextModal([seen](QWidget *w) {
        auto *box = qobject_cast<QMessageBox *>(w);
        QVERIFY(box);
        seen->title = box->windowTitle();
        seen->text = box->text();
        box->button(QMessageBox::Ok)->click();
    });
}

void answerFileDialog(const QString &fpath, QString *caption = nullptr, QStringList *filters = nullptr)
{
    answerNextModal([=](QWidget *w) {
        auto *dlg = qobject_cast<QFileDialog *>(w);
        QVERIFY(dlg);
        if (caption)
            *caption = dlg->windowTitle();
        if (filters)
            *filters = dlg->nameFilters();
        if (fpath.isEmpty()) {
            dlg->reject();
            return;
        }
        dlg->selectFile(fpath);
        QMetaObject::invokeMethod(dlg, "accept");
    });
}

// After the file dialog, the next modal is expected to be a message box.
void answerBoxAfter(BoxSeen *seen)
{
    QTimer::singleShot(0, [seen] {
        answerNextModal([seen](QWidget *w) {
            // The file dialog may still be on its way out.
            auto *box = qobject_cast<QMessageBox *>(w);
            if (!box) {
                answerBoxAfter(seen);
                return;
            }
            seen->title = box->windowTitle();
            seen->text = box->text();
            box->button(QMessageBox::Ok)->click();
        });
    });
}

} // namespace

class TestCategoryFile : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        resetOptions();
        QVERIFY(tmp.isValid());
    }

    void loadShowsBaseAndCount();
    void resetLoadsStoredFile();
    void resetDropsVanishedFile();

    void loadFlowMakesFoldersAndStoresPath();
    void loadFlowCancelledChangesNothing();
    void loadFlowReRunsOnlyWithAPlan();
    void loadFlowBaseCannotBeMade();
    void loadFlowGroupsCannotBeMade_data();
    void loadFlowGroupsCannotBeMade();
    void editAndNewCategoryFile();
    void outOfDatePlanIsNeverMoved();
    void editedCategoryFileMarksThePlan();
    void loadFlowIsNotTheRunToUndo();

private:
    // A neutral name: patterns match the whole path, the temporary
    // folder's name included.
    QTemporaryDir tmp{QDir::tempPath() + "/fv-XXXXXX"};
};

// A loaded file's base shows in MoveTo and its entries in the status text;
// a file that cannot be read leaves MoveTo's text, which only a base line
// sets.
void TestCategoryFile::loadShowsBaseAndCount()
{
    const QString fpath = makeFile(tmp.filePath("photo.ctg"),
                                    ";sorting rules for the photo disk\n"
                                    "\n"
                                    "D:/Sorted\n"
                                    "#animals\n"
                                    "cat, Animals\n"
                                    "Dog ,Animals\n"
                                    "tulip,Plants,spring\n"
                                    "rose\n"
                                    "lily,\n");
    FrmDirCategoryBase form;
    QVERIFY(form.loadCategoryFile(fpath));
    QCOMPARE(form.dpathMoveTo, absoluteCleanPath("D:/Sorted"));
    QCOMPARE(form.ui->editTargetDPathTo->text(), form.dpathMoveTo);
    QCOMPARE(form.ctgRegExpList.size(), 4);
    form.ui->chkCategoryFile->setChecked(true);
    form.updateAlwaysDataInfo();
    QCOMPARE(form.ui->lblStatus->text(), QString("Category:4, TargetDir:0, MoveDir:0 "));

    QVERIFY(!form.loadCategoryFile(tmp.filePath("missing.ctg")));
    QVERIFY(form.dpathMoveTo.isEmpty());
    QVERIFY(form.ctgRegExpList.isEmpty());
    QCOMPARE(form.ui->editTargetDPathTo->text(), absoluteCleanPath("D:/Sorted"));
}

void TestCategoryFile::resetLoadsStoredFile()
{
    const QString fpath = makeFile(tmp.filePath("s.ctg"), "/stored\ncat,A\ndog,B\n");
    setOptString(FRM_DIRCATE_CTFILE, fpath);
    FrmDirCategoryBase form;
    QCOMPARE(form.fpathCategory, fpath);
    QCOMPARE(form.ui->editCategoryFPath->text(), fpath);
    QCOMPARE(form.dpathMoveTo, QString("/stored"));
    QCOMPARE(form.ctgRegExpList.size(), 2);
    // The status text was built before the file was read at construction;
    // the next update counts the categories.
    form.updateAlwaysDataInfo();
    QCOMPARE(form.ui->lblStatus->text(), QString("Category:2, TargetDir:0, MoveDir:0 "));
}

void TestCategoryFile::resetDropsVanishedFile()
{
    setOptString(FRM_DIRCATE_CTFILE, tmp.filePath("gone.ctg"));
    FrmDirCategoryBase form;
    QVERIFY(form.fpathCategory.isEmpty());
    QVERIFY(form.ui->editCategoryFPath->text().isEmpty());
    QVERIFY(form.ctgRegExpList.isEmpty());
    // The option keeps its value until a file is loaded through the form.
    QCOMPARE(getOptString(FRM_DIRCATE_CTFILE), tmp.filePath("gone.ctg"));
}

void TestCategoryFile::loadFlowMakesFoldersAndStoresPath()
{
    const QString base = tmp.filePath("deep/new/Sorted");
    makeDir(base + "/Plants"); // one group folder exists already
    QDir(base).removeRecursively();
    makeDir(tmp.filePath("deep"));
    const QString fpath = makeFile(tmp.filePath("load.ctg"),
                                    (base + "\ncat,Animals\ndog,Animals\nrose,Plants\nDCIM,Camera/{year}\n").toUtf8());
    FrmDirCategoryBase form;
    QString caption;
    QStringList filters;
    answerFileDialog(fpath, &caption, &filters);
    form.slotLoadCategoryFile();

    QCOMPARE(caption, QString("Category File"));
    QCOMPARE(filters, QStringList({"CategoryFile (*.ctg)", "All (*.*)"}));
    QVERIFY(isDirPath(base));
    QVERIFY(isDirPath(base + "/Animals"));
    QVERIFY(isDirPath(base + "/Plants"));
    // A date group's folders are made only when a move needs them.
    QCOMPARE(QDir(base).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList({"Animals", "Plants"}));
    QCOMPARE(form.fpathCategory, fpath);
    QCOMPARE(form.ui->editCategoryFPath->text(), fpath);
    QCOMPARE(getOptString(FRM_DIRCATE_CTFILE), fpath);
    QCOMPARE(form.ui->lblStatus->text(), QString("Category:4, TargetDir:0, MoveDir:0 "));
    // No plan yet: no run, the tree stays empty.
    QCOMPARE(form.ui->tree->topLevelItemCount(), 0);
}

void TestCategoryFile::loadFlowCancelledChangesNothing()
{
    const QString fpath = makeFile(tmp.filePath("keep.ctg"), "/keep\ncat,A\n");
    setOptString(FRM_DIRCATE_CTFILE, fpath);
    FrmDirCategoryBase form;
    answerFileDialog(QString());
    form.slotLoadCategoryFile();
    QCOMPARE(form.fpathCategory, fpath);
    QCOMPARE(form.dpathMoveTo, QString("/keep"));
    QCOMPARE(form.ctgRegExpList.size(), 1);
    QCOMPARE(getOptString(FRM_DIRCATE_CTFILE), fpath);
}

void TestCategoryFile::loadFlowReRunsOnlyWithAPlan()
{
    const QString root = tmp.filePath("run");
    makeImageDir(root + "/Pets/Cats");
    makeImageDir(root + "/Pets/Dogs");
    const QString sorted = root + "/Sorted";
    const QString fpath = makeFile(tmp.filePath("run.ctg"), (sorted + "\ncats,Animals\n").toUtf8());

    FrmDirCategoryBase form;
    form.slotAddTarget({root});
    QCOMPARE(form.mapFromTo.value(root + "/Pets/Cats"), root + "/Cats");
    QCOMPARE(form.mapFromTo.size(), 2);

    answerFileDialog(fpath);
    form.slotLoadCategoryFile();
    // The plan existed, so the run was made again with the new file.
    QCOMPARE(form.mapFromTo.size(), 1);
    QCOMPARE(form.mapFromTo.value(root + "/Pets/Cats"), sorted + "/Animals/Cats");
    QVERIFY(!form.mapFromTo.contains(root + "/Pets/Dogs"));
    QCOMPARE(form.mapPathItem.size(), 2);
}

void TestCategoryFile::loadFlowBaseCannotBeMade()
{
    // A base below a regular file can never be made.
    makeFile(tmp.filePath("plain"), "x");
    const QString base = tmp.filePath("plain/Sorted");
    const QString fpath = makeFile(tmp.filePath("bad.ctg"), (base + "\ncat,A\n").toUtf8());
    FrmDirCategoryBase form;
    BoxSeen seen;
    answerFileDialog(fpath);
    answerBoxAfter(&seen);
    form.slotLoadCategoryFile();

    QCOMPARE(seen.title, QString("Failed Make Dir"));
    QCOMPARE(seen.text, QString("Failed Make Dir which target dir move to it.\nExe context menu,  \"Change To BaseDir\""));
    // The file is remembered all the same.
    QCOMPARE(form.fpathCategory, fpath);
    QCOMPARE(getOptString(FRM_DIRCATE_CTFILE), fpath);
    QVERIFY(isFilePath(tmp.filePath("plain")));
}

void TestCategoryFile::loadFlowGroupsCannotBeMade_data()
{
    QTest::addColumn<QStringList>("groups");
    QTest::addColumn<QString>("text");
    // Each group with the reason it could not be made.
    const QString g1to3 = "G1: Not a directory\nG2: Not a directory\nG3: Not a directory";
    QTest::newRow("five") << QStringList({"G1", "G2", "G3", "G4", "G5"})
                          << "Failed Make Dir,\n" + g1to3 + "\n ... and more";
    QTest::newRow("four") << QStringList({"G1", "G2", "G3", "G4"}) << "Failed Make Dir,\n" + g1to3 + "\n ... and more";
    QTest::newRow("three") << QStringList({"G1", "G2", "G3"}) << "Failed Make Dir,\n" + g1to3;
}

void TestCategoryFile::loadFlowGroupsCannotBeMade()
{
    QFETCH(QStringList, groups);
    QFETCH(QString, text);
    // The base exists, but as a file: no group folder can be made in it.
    const QString base = makeFile(tmp.filePath("basefile"), "x");
    QByteArray content = base.toUtf8() + "\n";
    for (const QString &g : groups)
        content += "n" + g.toUtf8() + "," + g.toUtf8() + "\n";
    const QString fpath = makeFile(tmp.filePath("groups.ctg"), content);

    FrmDirCategoryBase form;
    BoxSeen seen;
    answerFileDialog(fpath);
    answerBoxAfter(&seen);
    form.slotLoadCategoryFile();

    QCOMPARE(seen.title, QString("Failed Make SubDir"));
    QCOMPARE(seen.text, text);
    QCOMPARE(form.fpathCategory, fpath);
}

// "Edit Category File" always answers; "New Category File..." writes a
// commented example that loads without a problem, and opens it.
void TestCategoryFile::editAndNewCategoryFile()
{
    FrmDirCategoryBase form;
    BoxSeen seen;
    answerBox(&seen);
    form.slotEditCategoryFile();
    QCOMPARE(seen.text, QString("No category file is loaded."));

    UrlCatcher desktop;
    QDesktopServices::setUrlHandler("file", &desktop, "open");
    const QString fpath = tmp.filePath("mine.ctg");
    answerFileDialog(tmp.filePath("mine"));
    form.slotNewCategoryFile();
    QCOMPARE(form.fpathCategory, fpath);
    QCOMPARE(getOptString(FRM_DIRCATE_CTFILE), fpath);
    QVERIFY(readFile(fpath).startsWith("; A Folvane category file."));
    QVERIFY(form.category.problems.isEmpty());
    QCOMPARE(form.ctgGroupUniqList, QStringList({"Animals", "Travel", "Camera/{year}/{year}-{month}"}));
    QVERIFY(form.dpathMoveTo.endsWith("/Sorted"));
    QCOMPARE(desktop.urls, QList<QUrl>{QUrl::fromLocalFile(fpath)});

    // No handler for the file on this desktop: the box names it.
    QDesktopServices::unsetUrlHandler("file");
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", QFile::encodeName(tmp.filePath("no-programs")));
    answerBox(&seen);
    form.slotEditCategoryFile();
    qputenv("PATH", path);
    QVERIFY2(seen.text.endsWith("\n" + fpath), qPrintable(seen.text));
    QCOMPARE(desktop.urls.size(), 1);
}

// A plan made before the category file changed is marked, and neither
// MoveDir nor Exe Move moves it: they offer to plan again instead.
void TestCategoryFile::outOfDatePlanIsNeverMoved()
{
    const QString root = tmp.filePath("stale");
    makeImageDir(root + "/in/Pets/Cats");
    makeImageDir(root + "/in/Trips/Rome");
    FrmDirCategoryBase form;
    form.show();
    form.slotAddTarget({root + "/in"});
    QCOMPARE(form.mapFromTo.value(root + "/in/Pets/Cats"), root + "/in/Cats");
    QVERIFY(form.ui->lblPlanOutOfDate->isHidden());
    QCOMPARE(form.ui->editTargetDPathTo->text(), root + "/in");

    UrlCatcher desktop;
    QDesktopServices::setUrlHandler("file", &desktop, "open");
    answerFileDialog(tmp.filePath("stale.ctg"));
    form.slotNewCategoryFile();
    QDesktopServices::unsetUrlHandler("file");
    // The new rules would send the folders elsewhere: the plan says so
    // above the tree and in the status line, and MoveTo shows the base
    // the next plan uses.
    QVERIFY(form.ui->lblPlanOutOfDate->isVisible());
    QVERIFY(form.ui->lblPlanOutOfDate->text().contains("the category file is used now"));
    QCOMPARE(form.ui->lblSummary->text(), form.ui->lblPlanOutOfDate->text());
    QCOMPARE(form.ui->editTargetDPathTo->text(), form.dpathMoveTo);

    const QStringList disk = fstree::manifest(root);
    {
        BoxAnswerer boxes({QMessageBox::No});
        form.ui->btnMoveDir->click();
        QCOMPARE(boxes.seen.size(), 1);
        QCOMPARE(boxes.seen.at(0).informative, QString("Nothing was moved. Plan again now?"));
    }
    QCOMPARE(fstree::manifest(root), disk);
    QCOMPARE(form.mapFromTo.value(root + "/in/Pets/Cats"), root + "/in/Cats");
    {
        BoxAnswerer boxes({QMessageBox::Yes});
        menuAction(form, "Exe Move")->trigger();
        QCOMPARE(boxes.seen.size(), 1);
    }
    // Planned again with the rules, nothing moved yet.
    QCOMPARE(fstree::manifest(root), disk);
    QVERIFY(form.ui->lblPlanOutOfDate->isHidden());
    QCOMPARE(form.mapFromTo.value(root + "/in/Pets/Cats"), form.dpathMoveTo + "/Animals/Cats");
    QCOMPARE(form.ui->editTargetDPathTo->text(), form.dpathMoveTo);
}

// The category file edited in another program: the mark comes at once,
// and Categorize plans with what the file says now.
void TestCategoryFile::editedCategoryFileMarksThePlan()
{
    const QString root = tmp.filePath("edited");
    makeImageDir(root + "/in/Pets/Cats");
    const QString fpath = makeFile(root + "/r.ctg", (root + "/out\ncat,Animals\n").toUtf8());
    FrmDirCategoryBase form;
    form.show();
    QVERIFY(form.loadCategoryFile(fpath));
    form.slotAddTarget({root + "/in"});
    QCOMPARE(form.mapFromTo.value(root + "/in/Pets/Cats"), root + "/out/Animals/Cats");
    QVERIFY(form.ui->lblPlanOutOfDate->isHidden());

    // Saved the way editors do: a new file put in the old one's place.
    makeFile(root + "/r.new", (root + "/out\ncat,Pets\n").toUtf8());
    QVERIFY(::rename(QFile::encodeName(root + "/r.new").constData(), QFile::encodeName(fpath).constData()) == 0);
    QTRY_VERIFY(form.ui->lblPlanOutOfDate->isVisible());
    QVERIFY(form.ui->lblPlanOutOfDate->text().contains("the category file changed"));

    form.ui->btnCategorize->click();
    QVERIFY(form.ui->lblPlanOutOfDate->isHidden());
    QCOMPARE(form.mapFromTo.value(root + "/in/Pets/Cats"), root + "/out/Pets/Cats");
    QCOMPARE(form.ctgGroupList, QStringList({"Pets"}));

    // Edited again in place: watched still.
    makeFile(fpath, (root + "/out\ncat,Zoo\n").toUtf8());
    QTRY_VERIFY(form.ui->lblPlanOutOfDate->isVisible());
}

// The group folders made at a load are a run of their own kind: Undo
// offers the move before them, and only then the folders.
void TestCategoryFile::loadFlowIsNotTheRunToUndo()
{
    QTemporaryDir state;
    const QByteArray stateHome = qgetenv("XDG_STATE_HOME");
    qputenv("XDG_STATE_HOME", QFile::encodeName(state.path()));
    const auto back = qScopeGuard([&stateHome] { qputenv("XDG_STATE_HOME", stateHome); });
    // Every box is answered with Ok, and its title kept.
    QStringList titles;
    QTimer boxes;
    connect(&boxes, &QTimer::timeout, [&titles] {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            titles << box->windowTitle();
            box->button(QMessageBox::Ok)->click();
        }
    });

    const QString root = tmp.filePath("undo");
    makeImageDir(root + "/Pets/Cats");
    makeImageDir(root + "/Pets/Dogs");
    FrmDirCategoryBase form;
    form.show();
    form.slotAddTarget({root});
    QCOMPARE(form.mapFromTo.value(root + "/Pets/Cats"), root + "/Cats");
    boxes.start(10);
    form.ui->btnMoveDir->click();
    boxes.stop();
    QVERIFY(isFilePath(root + "/Cats/p.jpg"));
    QVERIFY(isFilePath(root + "/Dogs/p.jpg"));
    const QList<Journal::Run> moved = journalHistory();
    QCOMPARE(moved.size(), 1);
    QCOMPARE(moved.first().kind, Journal::MoveRun);

    const QString sorted = root + "/Sorted";
    const QString fpath = makeFile(tmp.filePath("undo.ctg"), (sorted + "\ncats,Animals\ndogs,Pets\n").toUtf8());
    answerFileDialog(fpath);
    form.slotLoadCategoryFile();
    QVERIFY(isDirPath(sorted + "/Animals") && isDirPath(sorted + "/Pets"));
    const QList<Journal::Run> runs = journalHistory();
    QVERIFY(runs.size() > 1);
    QCOMPARE(runs.first().id, moved.first().id);
    for (const Journal::Run &run : runs.mid(1))
        QCOMPARE(run.kind, Journal::MakeFoldersRun);
    QCOMPARE(lastUndoableRun().id, moved.first().id);

    // Undo takes back the move; the group folders stay.
    titles.clear();
    boxes.start(10);
    form.slotUndo();
    boxes.stop();
    QCOMPARE(titles.value(0), QString("Undo"));
    QVERIFY(isFilePath(root + "/Pets/Cats/p.jpg"));
    QVERIFY(isFilePath(root + "/Pets/Dogs/p.jpg"));
    QVERIFY(!QFileInfo::exists(root + "/Cats"));
    QVERIFY(isDirPath(sorted + "/Animals") && isDirPath(sorted + "/Pets"));
    // Then the folders are what is left to take back.
    QCOMPARE(lastUndoableRun().kind, Journal::MakeFoldersRun);
}

QTEST_MAIN(TestCategoryFile)
#include "tst_categoryfile.moc"
