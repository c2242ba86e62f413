// What the window tells about a plan before and after it is carried out,
// on real folders: the Pictures and Date columns, the summary beside the
// status text, the filter above the tree, the numbered To-paths, the
// numbers in the move's questions, and the entries that match where the
// collection lives instead of what a folder holds.
#include "categorizer/FrmDirCategoryBase.h"
#include "ui_FrmDirCategoryBase.h"

#include "engine/plan/plansession.h"
#include "options/options.h"

#include "boxanswerer.h"
#include "fstree.h"
#include "pictures.h"
#include "testutil.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>
#include <QtTest>

namespace {

// Depth first: a row is written before its children, two spaces deeper per level, so a folder at
// level 2 reads "    exif". A hidden row ends its whole branch, because its children cannot be
// seen even when their own hidden flag is not set.
void visibleRows(QTreeWidgetItem *item, int level, QStringList &out)
{
    if (item->isHidden())
        return;
    out << QString(level * 2, ' ') + item->text(FrmDirCategoryBase::COL_NAME);
    for (int i = 0; i < item->childCount(); ++i)
        visibleRows(item->child(i), level + 1, out);
}

// The rows a user can see (collapsed or not), indented by level.
QStringList visibleRows(QTreeWidget *tree)
{
    // Only the hidden flag is asked, not whether a branch is expanded, so the tests need not open
    // any branch before they compare rows.
    QStringList out;
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        visibleRows(tree->topLevelItem(i), 0, out);
    return out;
}

// Every folder's tick as the tree shows it.
QStringList ticks(const FrmDirCategoryBase &form)
{
    // The number is the Qt::CheckState: 0 unticked, 1 partly, 2 ticked, as in "/x/dogs=2". With
    // the path in each line, two lists are equal only if the same folders have the same ticks.
    QStringList out;
    for (auto it = form.mapPathItem.cbegin(); it != form.mapPathItem.cend(); ++it)
        out << it.key() + "=" + QString::number(int(it.value()->checkState(FrmDirCategoryBase::COL_NAME)));
    return out;
}

bool writeCategory(const QString &fpath, const QString &moveTo, const QStringList &entries)
{
    return writeFile(fpath, (moveTo + "\n" + entries.join("\n") + "\n").toUtf8());
}

// The entries of the shared collection, and the words the temporary
// folder's path must not hold.
const QStringList VIEW_RULES{"trips, Photos/{year}", "other, Other"};
// Entries are matched against the path above a collection as well as inside it, so a random
// temporary name with "cat" in it would change a plan or add a warning. A test that brings in a
// new pattern for these folders needs its word here too.
const QStringList VIEW_WORDS{"trip", "other", "exif", "named", "copied", "photos", "album", "days", "cat", "thy",
                             "keep", "misc", "dog", "c?t"};

} // namespace

// Qt Test runs the private slots: initTestCase() once, then init() and cleanup() around each test
// and each of its data rows. The _data slots only supply rows, and planView() is not a slot, so it
// is not run as a test. The collection in shared is only planned, never moved; whatever moves
// folders works below tmp.
class TestPlanView : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void picturesColumn();
    void dateColumn_data();
    void dateColumn();
    void dateColumnSortsGuessesAmongDates();
    void summaryLargestGroupsFirst();
    void filterShowsMatchesAndParents_data();
    void filterShowsMatchesAndParents();
    void filterKeysAndTyping();
    void numberedNamesAreMarked();
    void moveQuestionAndResult();
    void deleteEmptyQuestionNamesFolders();
    void rulesAboveCollection_data();
    void rulesAboveCollection();
    void ruleAboveCollectionBox();
    void commandLineSaysWhatItFound();

private:
    // The form planned over the shared collection with VIEW_RULES.
    void planView(FrmDirCategoryBase &form);

    // Built with the test object, which QTEST_MAIN makes inside main(), so VIEW_WORDS is already
    // filled in. The folder lives as long as the object and is removed with it.
    QTemporaryDir shared = tempDirAvoiding(VIEW_WORDS);
    QString photos; // made once; tests that change a tree make their own
    // Owned by init() and cleanup(), new for each data row, and null between them.
    QTemporaryDir *tmp = nullptr;
    QTemporaryDir *state = nullptr;
};

// A failure or a skip in here keeps all the tests from running, also those that read no EXIF date,
// since the shared collection would not be there for them.
void TestPlanView::initTestCase()
{
    QVERIFY(shared.isValid());
    if (QStandardPaths::findExecutable("exiftool").isEmpty())
        QSKIP("exiftool (libimage-exiftool-perl) is not installed");
    photos = shared.filePath("photos");
    const QString t = photos + "/trips";
    // EXIF dates: the earliest is the folder's.
    QVERIFY(makePicture(t + "/exif", {"a.jpg", {"DateTimeOriginal=2019:07:01 08:00:00"}, "2024-01-01"}));
    // June 14 is before the July 1 of a.jpg, so the folder must show 2019-06-14 although this
    // picture is made second. The file time of 2024 would put it in another year, which would show
    // a date taken from the wrong source.
    QVERIFY(makePicture(t + "/exif", {"b.jpg", {"DateTimeOriginal=2019:06:14 10:00:00"}, "2024-01-01"}));
    // A phone's file name, no EXIF, a later file time.
    QVERIFY(makePicture(t + "/named", {"IMG_20230812_101500.jpg", {}, "2024-01-01"}));
    // Nothing but the file time; a text file is no picture.
    QVERIFY(makePicture(t + "/copied", {"p.png", {}, "2010-05-06 09:00"}));
    // Same file time as p.png, so the date cannot tell whether this file was taken for a picture;
    // the count can, as the folder must show 1 and not 2.
    QVERIFY(makePicture(t + "/copied", {"readme.txt", {}, "2010-05-06 09:00"}));
    // Plain groups, no date read; the largest group.
    QVERIFY(writeFile(photos + "/other/a/1.jpg", "a1"));
    // The three folders get 2, 1 and 3 pictures in mixed formats. The counts add up to 6 for the
    // branch, and with the 4 below trips to 10 for the top row.
    QVERIFY(writeFile(photos + "/other/a/2.gif", "a2"));
    QVERIFY(writeFile(photos + "/other/b/1.png", "b1"));
    QVERIFY(writeFile(photos + "/other/c/1.jpg", "c1"));
    QVERIFY(writeFile(photos + "/other/c/2.jpg", "c2"));
    QVERIFY(writeFile(photos + "/other/c/3.jpg", "c3"));
    QVERIFY(writeCategory(shared.filePath("view.ctg"), shared.filePath("sorted"), VIEW_RULES));
}

void TestPlanView::init()
{
    resetOptions();
    tmp = new QTemporaryDir(tempDirAvoiding(VIEW_WORDS));
    QVERIFY(tmp->isValid());
    // Each test has a journal of its own, outside the trees it looks at.
    state = new QTemporaryDir;
    QVERIFY(state->isValid());
    // Set before a test builds a form or a session. It holds for the whole process until the next
    // init() replaces it, and child processes inherit it unless they are given another value.
    qputenv("XDG_STATE_HOME", QFile::encodeName(state->path()));
}

// Deleting a QTemporaryDir also removes the folder with everything a test put into it. The
// pointers go back to null so that deleting them again would do nothing.
void TestPlanView::cleanup()
{
    delete tmp;
    tmp = nullptr;
    delete state;
    state = nullptr;
}

void TestPlanView::planView(FrmDirCategoryBase &form)
{
    // The category file has to come first: slotAddTarget() plans at once, without a separate call
    // as in PlanSession, and would otherwise plan without these entries.
    QVERIFY(form.loadCategoryFile(shared.filePath("view.ctg")));
    form.slotAddTarget({photos});
    // With a single target the base is that folder itself, not the one it lies in.
    QCOMPARE(form.dpathTargetBase, photos);
    // Three folders below trips and three below other. The branches themselves hold no pictures of
    // their own and are not in the map, so tests reach them through parent() or the top row.
    QCOMPARE(form.mapPathItem.size(), 6);
}

void TestPlanView::picturesColumn()
{
    FrmDirCategoryBase form;
    planView(form);
    // Each folder its own pictures (a text file is none), each branch the
    // sum below it.
    const QMap<QString, int> expected{{"trips/exif", 2}, {"trips/named", 1}, {"trips/copied", 1},
                                      {"other/a", 2},     {"other/b", 1},     {"other/c", 3}};
    // Each count is read twice, from the tree's cell and from the session's entry, so that the
    // window and the engine must agree on it.
    for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
        QTreeWidgetItem *item = form.mapPathItem.value(photos + "/" + it.key());
        QVERIFY2(item, qPrintable(it.key()));
        QCOMPARE(item->data(FrmDirCategoryBase::COL_PICTURES, Qt::DisplayRole).toInt(), it.value());
        QCOMPARE(form.session.entry(photos + "/" + it.key())->pictures, it.value());
    }
    QTreeWidgetItem *root = form.ui->tree->topLevelItem(0);
    QCOMPARE(root->text(FrmDirCategoryBase::COL_NAME), QString("photos"));
    QCOMPARE(root->text(FrmDirCategoryBase::COL_PICTURES), QString("10"));
    QStringList branches;
    for (int i = 0; i < root->childCount(); ++i)
        branches << root->child(i)->text(0) + "=" + root->child(i)->text(FrmDirCategoryBase::COL_PICTURES);
    // The branches come in order of name: other with 2 + 1 + 3, then trips with 2 + 1 + 1.
    QCOMPARE(branches, QStringList({"other=6", "trips=4"}));
    QCOMPARE(form.ui->tree->headerItem()->text(FrmDirCategoryBase::COL_PICTURES), QString("Pictures"));
    QCOMPARE(form.ui->tree->headerItem()->text(FrmDirCategoryBase::COL_DATE), QString("Date"));

    // A folder that moves leaves the branches above it.
    const QString copy = tmp->filePath("photos");
    // The -a keeps the file times; without it trips/copied, dated only by its file time, would get
    // the day of the copy. The target must not exist yet, or cp would put the tree one level
    // deeper, at photos/photos.
    QVERIFY(QProcess::execute("cp", {"-a", photos, copy}) == 0);
    // A category file of its own, because the shared one would send the moved folder into the
    // shared temporary folder.
    QVERIFY(writeCategory(tmp->filePath("view.ctg"), tmp->filePath("sorted"), VIEW_RULES));
    FrmDirCategoryBase moving;
    QVERIFY(moving.loadCategoryFile(tmp->filePath("view.ctg")));
    moving.slotAddTarget({copy});
    for (auto it = moving.mapPathItem.cbegin(); it != moving.mapPathItem.cend(); ++it) {
        if (it.key() != copy + "/other/a")
            it.value()->setCheckState(FrmDirCategoryBase::COL_NAME, Qt::Unchecked);
    }
    // In place before the move starts, as the question blocks until it is answered. One answer is
    // enough: five folders stay behind, so no clean-up is offered afterwards.
    BoxAnswerer answerer({QMessageBox::Ok});
    moving.slotExeMove(true);
    QCOMPARE(readFile(tmp->filePath("sorted/Other/a/2.gif")), QByteArray("a2"));
    QTreeWidgetItem *left = moving.ui->tree->topLevelItem(0);
    // The moved folder held 2 of the pictures: 10 - 2 = 8 for the top row, 6 - 2 = 4 for its
    // branch.
    QCOMPARE(left->text(FrmDirCategoryBase::COL_PICTURES), QString("8"));
    QCOMPARE(left->child(0)->text(0), QString("other"));
    QCOMPARE(left->child(0)->text(FrmDirCategoryBase::COL_PICTURES), QString("4"));
}

void TestPlanView::dateColumn_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("dim");
    QTest::addColumn<QString>("tip");

    // The tool tip names the source in the words of the image list.
    QTest::newRow("EXIF: plain") << "trips/exif" << "2019-06-14" << false
                                 << "Earliest picture date: 2019-06-14 (EXIF)";
    QTest::newRow("file name: plain") << "trips/named" << "2023-08-12" << false
                                      << "Earliest picture date: 2023-08-12 (file name)";
    QTest::newRow("file time: a guess, dimmed")
        << "trips/copied" << "≈ 2010-05-06" << true
        << "Earliest picture date: ≈ 2010-05-06 (file time)\nNo picture of the folder says when it was taken";
    // The entry for this group has no {year}, so there is no date to show. The empty text also
    // tells the test to leave out its check of the group and the To-path.
    QTest::newRow("plain group: no date") << "other/a" << "" << false << "";
}

void TestPlanView::dateColumn()
{
    QFETCH(QString, folder);
    QFETCH(QString, text);
    QFETCH(bool, dim);
    QFETCH(QString, tip);

    FrmDirCategoryBase form;
    planView(form);
    QTreeWidgetItem *item = form.mapPathItem.value(photos + "/" + folder);
    QVERIFY(item);
    QCOMPARE(item->text(FrmDirCategoryBase::COL_DATE), text);
    QCOMPARE(item->toolTip(FrmDirCategoryBase::COL_DATE), tip);
    // Only a guessed date carries a colour of its own. For the others the role must be unset, not
    // merely set to the normal text colour.
    const QVariant foreground = item->data(FrmDirCategoryBase::COL_DATE, Qt::ForegroundRole);
    if (dim) {
        QCOMPARE(foreground.value<QBrush>().color(), form.ui->tree->palette().color(QPalette::PlaceholderText));
        // Where a palette had the same colour for both roles, the comparison above would hold and
        // the date would still not look dimmed.
        QVERIFY(foreground.value<QBrush>().color() != form.ui->tree->palette().color(QPalette::Text));
    } else {
        QVERIFY(!foreground.isValid());
    }
    // The three columns before it say what they said before.
    if (!text.isEmpty()) {
        // Takes the year with or without the mark of a guess: the last ten characters of "≈
        // 2010-05-06" are "2010-05-06", and the first four of those "2010".
        const QString year = text.right(10).left(4);
        QCOMPARE(item->text(FrmDirCategoryBase::COL_GROUP), "Photos/" + year);
        QCOMPARE(item->text(FrmDirCategoryBase::COL_TO), "Photos/" + year + "/" + folder.section('/', -1));
    }
}

void TestPlanView::dateColumnSortsGuessesAmongDates()
{
    FrmDirCategoryBase form;
    planView(form);
    form.slotTreeSort(true);
    form.ui->tree->sortByColumn(FrmDirCategoryBase::COL_DATE, Qt::AscendingOrder);
    QTreeWidgetItem *trips = form.mapPathItem.value(photos + "/trips/exif")->parent();
    QStringList order;
    for (int i = 0; i < trips->childCount(); ++i)
        order << trips->child(i)->text(FrmDirCategoryBase::COL_NAME);
    // By text the guess would come last, since "≈" sorts after the digits. With copied (2010)
    // before exif (2019) and named (2023), the column must be sorted by the date itself.
    QCOMPARE(order, QStringList({"copied", "exif", "named"}));
}

void TestPlanView::summaryLargestGroupsFirst()
{
    FrmDirCategoryBase form;
    planView(form);
    QCOMPARE(form.ui->lblStatus->text(), QString("Category:2, TargetDir:6, MoveDir:6 "));
    // The label names the first three groups and ends in dots; the fourth, Photos/2023, is only in
    // the tool tip. Groups of equal size are in order of name.
    QCOMPARE(form.ui->lblSummary->text(), QString("Other 3, Photos/2010 1, Photos/2019 1, ..."));
    const QString tip = form.ui->lblSummary->toolTip();
    // Six lines: the heading, four groups and the pictures. Whatever the tool tip says after them
    // is not compared here.
    QCOMPARE(tip.split('\n').mid(0, 6), QStringList({"Folders per group:", "  Other: 3", "  Photos/2010: 1",
                                                      "  Photos/2019: 1", "  Photos/2023: 1",
                                                      "10 pictures in the folders shown"}));

    // A tick taken off in the tree reaches the plan's numbers (which
    // tst_plansummary counts).
    form.mapPathItem.value(photos + "/trips/copied")->setCheckState(FrmDirCategoryBase::COL_NAME, Qt::Unchecked);
    QCOMPARE(form.session.summary().ticked, 5);
}

void TestPlanView::filterShowsMatchesAndParents_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("rows");

    // The whole tree as visibleRows() writes it, nine rows. An expected result is always a part of
    // this list in the same order, with the parents of each match kept.
    const QStringList all{"photos", "  other", "    a", "    b", "    c", "  trips", "    copied", "    exif", "    named"};
    QTest::newRow("empty: every row") << "" << all;
    QTest::newRow("spaces only: every row") << "  " << all;
    QTest::newRow("name, another case") << "EXIF" << QStringList({"photos", "  trips", "    exif"});
    // Written in lower case although the To-path is "Photos/2010/copied": a match in another
    // column than the name counts too, and case does not matter there either.
    QTest::newRow("To") << "photos/2010" << QStringList({"photos", "  trips", "    copied"});
    QTest::newRow("group of several") << "other" << all.mid(0, 5);
    QTest::newRow("To, one of a group") << "Other/b" << QStringList({"photos", "  other", "    b"});
    QTest::newRow("nothing: the top row stays") << "no such folder" << QStringList({"photos"});
}

void TestPlanView::filterShowsMatchesAndParents()
{
    QFETCH(QString, text);
    QFETCH(QStringList, rows);

    FrmDirCategoryBase form;
    form.show();
    planView(form);
    // One tick is taken off before the plan and the ticks are noted, so a filter that set all the
    // ticks again, or took them from what is visible, would be noticed.
    form.mapPathItem.value(photos + "/trips/named")->setCheckState(FrmDirCategoryBase::COL_NAME, Qt::Unchecked);
    const QMap<QString, QString> plan = form.mapFromTo;
    const QStringList ticked = ticks(form);
    const int tickedCount = form.session.tickedCount();

    // From another filter, so that rows hidden before must show again.
    form.applyFilter("named");
    // A filter is not applied at once. The wait runs the event loop until it is; comparing the
    // rows earlier would read the tree as the filter before left it.
    QTRY_VERIFY(!form.filterPending());
    form.applyFilter(text);
    QTRY_VERIFY(!form.filterPending());
    QCOMPARE(visibleRows(form.ui->tree), rows);
    QCOMPARE(form.ui->editFilter->text(), text);
    QCOMPARE(form.mapFromTo, plan);
    QCOMPARE(ticks(form), ticked);
    QCOMPARE(form.session.tickedCount(), tickedCount);
}

void TestPlanView::filterKeysAndTyping()
{
    FrmDirCategoryBase form;
    form.show();
    // A widget can only have the keyboard focus in the active window, so the focus checks below
    // would fail without this wait.
    QVERIFY(QTest::qWaitForWindowActive(&form));
    planView(form);
    const QMap<QString, QString> plan = form.mapFromTo;
    const QStringList ticked = ticks(form);
    const int allRows = visibleRows(form.ui->tree).size();

    form.ui->tree->setFocus();
    QTRY_VERIFY(form.ui->tree->hasFocus());
    // Sent to the tree and not to the filter: the shortcut has to work from where the user is, and
    // move the focus.
    QTest::keyClick(form.ui->tree, Qt::Key_F, Qt::ControlModifier);
    QTRY_VERIFY(form.ui->editFilter->hasFocus());

    // Typed in mixed case, and a part of one folder's name only. The row comes with its two
    // parents.
    QTest::keyClicks(form.ui->editFilter, "Cop");
    QTRY_VERIFY(!form.filterPending());
    QCOMPARE(visibleRows(form.ui->tree), QStringList({"photos", "  trips", "    copied"}));

    QTest::keyClick(form.ui->editFilter, Qt::Key_Escape);
    // Escape empties the field at once, so the text is checked before the wait; the rows follow
    // only when the filter has run.
    QCOMPARE(form.ui->editFilter->text(), QString());
    QTRY_VERIFY(!form.filterPending());
    QCOMPARE(visibleRows(form.ui->tree).size(), allRows);
    QCOMPARE(form.mapFromTo, plan);
    QCOMPARE(ticks(form), ticked);

    // A new plan under a filter in use is filtered as it is shown.
    QTest::keyClicks(form.ui->editFilter, "named");
    QTRY_VERIFY(!form.filterPending());
    // Plans again and fills the tree while the text "named" is still in the field. The new rows
    // must not all show just because nobody typed.
    form.slotReCategorize();
    QTRY_VERIFY(!form.filterPending());
    QCOMPARE(visibleRows(form.ui->tree), QStringList({"photos", "  trips", "    named"}));
}

void TestPlanView::numberedNamesAreMarked()
{
    // Ten day folders named alike go into one group; a name taken on disk.
    const QString base = tmp->filePath("cards");
    // Pictures of other names: none is at another's destination already.
    for (int i = 1; i <= 10; ++i)
        QVERIFY(writeFile(QString("%1/album%2/01/p%2.jpg").arg(base).arg(i, 2, 10, QChar('0')), "p"));
    // The only folder of this name, so its number can come only from the folder on disk and not
    // from another one in the plan.
    QVERIFY(writeFile(base + "/album01/02/p.jpg", "two"));
    const QString sorted = tmp->filePath("sorted");
    // Another p.jpg there: the folder cannot merge into it.
    QVERIFY(writeFile(sorted + "/Days/02/p.jpg", "there"));
    // The folders are called 01 and 02, so the entry matches through the album folder above them.
    // Its word must therefore not be in the temporary folder's path.
    QVERIFY(writeCategory(tmp->filePath("d.ctg"), sorted, {"album, Days"}));

    FrmDirCategoryBase form;
    QVERIFY(form.loadCategoryFile(tmp->filePath("d.ctg")));
    form.slotAddTarget({base});
    QCOMPARE(form.mapFromTo.size(), 11);

    // These items are looked up once and used to the end of the test, so refreshing a row later on
    // has to change the row it has and not make a new one.
    QTreeWidgetItem *first = form.mapPathItem.value(base + "/album01/01");
    QTreeWidgetItem *second = form.mapPathItem.value(base + "/album02/01");
    QTreeWidgetItem *tenth = form.mapPathItem.value(base + "/album10/01");
    QTreeWidgetItem *taken = form.mapPathItem.value(base + "/album01/02");
    QVERIFY(first && second && tenth && taken);
    const int to = FrmDirCategoryBase::COL_TO;
    QCOMPARE(first->text(to), QString("Days/01"));
    QVERIFY(first->icon(to).isNull());
    QCOMPARE(first->toolTip(to), QString());
    // The first folder keeps the plain name and the others count on from it: the second gets (1),
    // the tenth (9).
    QCOMPARE(second->text(to), QString("Days/01(1)"));
    QVERIFY(!second->icon(to).isNull());
    // What took the name first, then what the comparison found.
    QCOMPARE(second->toolTip(to), QString("Numbered: Days/01 is where %1 goes\n%2 holds none of these files; moves "
                                          "as a numbered folder")
                                      .arg(base + "/album01/01", sorted + "/Days/01"));
    QCOMPARE(tenth->text(to), QString("Days/01(9)"));
    QVERIFY(!tenth->icon(to).isNull());
    QCOMPARE(taken->text(to), QString("Days/02(1)"));
    QVERIFY(!taken->icon(to).isNull());
    QVERIFY2(taken->toolTip(to).startsWith("Numbered: Days/02 is already there on disk\n"),
             qPrintable(taken->toolTip(to)));

    // The summary's numbers, as the label and its tooltip say them.
    const QString label = form.ui->lblSummary->text();
    // Nine of the ten folders called 01, all but the first, and the one called 02 make ten
    // numbered names. Only 01 is shared by ten folders, so one name is reported as crowded.
    QVERIFY2(label.contains("10 numbered"), qPrintable(label));
    QVERIFY2(label.contains("1 names shared by ten folders or more"), qPrintable(label));
    const QString tip = form.ui->lblSummary->toolTip();
    QVERIFY2(tip.contains("10 folders share the name \"01\" in Days: a date group (such as Days/{year})"),
             qPrintable(tip));

    // Sent to a name of its own, a folder loses the mark.
    QCOMPARE(form.session.editTo(base + "/album02/01", "Days/elsewhere"), sorted + "/Days/elsewhere");
    form.showFolder(base + "/album02/01");
    QCOMPARE(second->text(to), QString("Days/elsewhere"));
    QVERIFY(second->icon(to).isNull());
    QCOMPARE(second->toolTip(to), QString());
}

void TestPlanView::moveQuestionAndResult()
{
    const QString base = tmp->filePath("home");
    QVERIFY(writeFile(base + "/cats/c.jpg", "c"));
    QVERIFY(writeFile(base + "/dogs/d.jpg", "d"));
    QVERIFY(writeFile(base + "/trip/t.jpg", "t"));
    QVERIFY(writeFile(base + "/misc/m.jpg", "m")); // no entry: not planned
    const QString sorted = tmp->filePath("sorted");
    // Another c.jpg there: cats cannot merge into it and gets a number.
    QVERIFY(writeFile(sorted + "/Animals/cats/c.jpg", "old"));
    QVERIFY(writeCategory(tmp->filePath("m.ctg"), sorted, {"cats, Animals", "dogs, Animals", "trip, Travel"}));

    FrmDirCategoryBase form;
    form.show();
    QVERIFY(form.loadCategoryFile(tmp->filePath("m.ctg")));
    form.slotAddTarget({base});
    QCOMPARE(form.mapFromTo.size(), 3);
    QCOMPARE(form.mapFromTo.value(base + "/cats"), sorted + "/Animals/cats(1)");
    // Disk, plan, ticks and status are noted before the question, so that cancelling it can be
    // shown to change none of them.
    const QStringList disk = fstree::manifest(tmp->path());
    const QMap<QString, QString> plan = form.mapFromTo;
    const QStringList ticked = ticks(form);
    const QString status = form.ui->lblStatus->text();
    QCOMPARE(status, QString("Category:3, TargetDir:4, MoveDir:3 "));

    QAction *act = menuAction(form, "Exe Move");
    QVERIFY(act);
    {
        // The block ends this answerer before the next one is made, so that Cancel does not answer
        // the second question too.
        BoxAnswerer cancel({QMessageBox::Cancel});
        act->trigger();
        QCOMPARE(cancel.seen.size(), 1);
        QCOMPARE(cancel.seen[0].text, QString("Move Dir, OK ?"));
        // Three planned folders move and misc, without an entry, is the one left. The groups are
        // Animals and Travel, and the numbered name is cats(1).
        QCOMPARE(cancel.seen[0].informative,
                 QString("Move 3 folders, leave 1 other folders where they are.\n"
                         "They go into 2 groups; 1 get a numbered name, as their name is taken."));
    }
    QCOMPARE(fstree::manifest(tmp->path()), disk);
    QCOMPARE(form.mapFromTo, plan);
    QCOMPARE(ticks(form), ticked);
    QCOMPARE(form.ui->lblStatus->text(), status);

    // Unticked, trip counts with misc among those that stay: 2 move and 2 are left. Travel gets
    // nothing now, so one group remains.
    form.mapPathItem.value(base + "/trip")->setCheckState(FrmDirCategoryBase::COL_NAME, Qt::Unchecked);
    BoxAnswerer ok({QMessageBox::Ok});
    act->trigger();
    // Not everything moved: no clean-up is offered.
    QCOMPARE(ok.seen.size(), 1);
    QCOMPARE(ok.seen[0].informative,
             QString("Move 2 folders, leave 2 other folders where they are.\n"
                     "They go into 1 groups; 1 get a numbered name, as their name is taken."));
    QCOMPARE(readFile(sorted + "/Animals/cats(1)/c.jpg"), QByteArray("c"));
    QCOMPARE(readFile(sorted + "/Animals/dogs/d.jpg"), QByteArray("d"));
    QCOMPARE(readFile(sorted + "/Animals/cats/c.jpg"), QByteArray("old"));
    QCOMPARE(readFile(base + "/trip/t.jpg"), QByteArray("t"));
    QCOMPARE(readFile(base + "/misc/m.jpg"), QByteArray("m"));

    QCOMPARE(form.ui->lblSummary->text(), QString("Moved 2 folders · 0 failed · 2 stayed"));
    // The status text keeps its form, with the plan that is left.
    QCOMPARE(form.ui->lblStatus->text(), QString("Category:3, TargetDir:4, MoveDir:1 "));

    // The next run forgets what the last move did.
    form.slotReCategorize();
    QCOMPARE(form.mapFromTo.keys(), QStringList{base + "/trip"});
    QVERIFY(!form.ui->lblSummary->text().startsWith("Moved"));
    QCOMPARE(form.ui->lblSummary->text(), QString("Travel 1"));
}

void TestPlanView::deleteEmptyQuestionNamesFolders()
{
    const QString base = tmp->filePath("home");
    QVERIFY(writeFile(base + "/a/x/p.jpg", "x"));
    QVERIFY(writeFile(base + "/a/y/p.jpg", "y"));
    QVERIFY(writeFile(base + "/b/z/p.jpg", "z"));
    QVERIFY(writeFile(base + "/keep/file.txt", "k"));
    QVERIFY(QDir().mkpath(base + "/keep/e1"));
    QVERIFY(QDir().mkpath(base + "/keep/e2/deeper"));

    FrmDirCategoryBase form;
    form.show();
    // Without the category file the folders move straight into the base, a/x to x, which leaves a
    // and b empty. Nothing is planned for keep, which holds no picture.
    form.ui->chkCategoryFile->setChecked(false);
    form.slotAddTarget({base});
    QCOMPARE(form.mapFromTo.size(), 3);

    // The folders the box names are the ones that are empty then.
    QStringList emptyWhenAsked;
    BoxAnswerer answerer({QMessageBox::Ok, QMessageBox::Ok});
    // Called while the box is open and already recorded in seen. This is the moment to list the
    // empty folders: before the move a and b still hold something, and after the answer the
    // folders are gone.
    answerer.onBox = [&] {
        if (answerer.seen.last().title == "Delete Empty Dir")
            emptyWhenAsked = PlanSession::emptyFoldersBelow(base);
    };
    menuAction(form, "Exe Move")->trigger();
    QCOMPARE(answerer.seen.size(), 2);
    QCOMPARE(answerer.seen[0].informative,
             QString("Move 3 folders."));
    QCOMPARE(answerer.seen[1].title, QString("Delete Empty Dir"));
    QCOMPARE(answerer.seen[1].text, QString("Delete Empty Dir in %1 ?").arg(base));
    // These are a, b, keep/e1, keep/e2/deeper and keep/e2. The last counts as empty because it
    // holds nothing but an empty folder.
    QCOMPARE(emptyWhenAsked.size(), 5);
    QStringList firstThree;
    for (const QString &dpath : emptyWhenAsked.mid(0, 3))
        firstThree << dpath.mid(base.size() + 1);
    QCOMPARE(answerer.seen[1].informative,
             QString("5 empty folders would be deleted:\n") + firstThree.join('\n') + "\n... and more");
    // The test fixes only the first two names; for the third it takes what the engine's own list
    // says.
    QCOMPARE(firstThree.mid(0, 2), QStringList({"a", "b"}));

    // Ok deleted exactly those.
    for (const QString &dpath : std::as_const(emptyWhenAsked))
        QVERIFY2(!fstree::exists(dpath), qPrintable(dpath));
    QCOMPARE(readFile(base + "/keep/file.txt"), QByteArray("k"));
    QCOMPARE(readFile(base + "/x/p.jpg"), QByteArray("x"));
    QCOMPARE(QDir(base).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList({"keep", "x", "y", "z"}));

    // Nothing left empty: the box says so.
    answerer.stop();
    const QString base2 = tmp->filePath("second");
    QVERIFY(writeFile(base2 + "/s/x/p.jpg", "x"));
    QVERIFY(writeFile(base2 + "/s/note.txt", "n"));
    FrmDirCategoryBase again;
    again.show();
    again.ui->chkCategoryFile->setChecked(false);
    again.slotAddTarget({base2});
    QCOMPARE(again.mapFromTo.size(), 1);
    BoxAnswerer second({QMessageBox::Ok, QMessageBox::Cancel});
    menuAction(again, "Exe Move")->trigger();
    QCOMPARE(second.seen.size(), 2);
    // The folder s has lost x but keeps note.txt, so there is nothing to delete. The box is still
    // shown, and is answered with Cancel.
    QCOMPARE(second.seen[1].informative, QString("No folder is empty."));
}

void TestPlanView::rulesAboveCollection_data()
{
    QTest::addColumn<QString>("target"); // below the temporary folder
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<QStringList>("reported"); // line|pattern|matched

    QTest::newRow("a part of a folder's name above")
        << "cathy/photos" << QStringList({"cat, Animals", "dog, Animals"}) << QStringList({"2|cat|cat"});
    QTest::newRow("wildcards: the shortest piece")
        << "cathy/photos" << QStringList({"c?t, Animals", "dogs, D", "cat*y, Y"}) << QStringList({"2|c?t|cat", "4|cat*y|cathy"});
    QTest::newRow("wildcards only: meant for every folder")
        << "cathy/photos" << QStringList({"*, All", "?, One"}) << QStringList();
    QTest::newRow("the base's own name counts") << "cathy/photos" << QStringList({"photos, P"})
                                                << QStringList({"2|photos|photos"});
    QTest::newRow("only below the base: fine") << "plain/photos" << QStringList({"dog, Animals", "misc, M"})
                                               << QStringList();
    // Here the target is itself the folder to be moved, so an entry that matches its name is doing
    // its work. Only the path above it counts, where "thy" is found in cathy.
    QTest::newRow("the only folder: its own name is what it is")
        << "cathy/photos/dogs" << QStringList({"dogs, Animals", "thy, T"}) << QStringList({"3|thy|thy"});
}

void TestPlanView::rulesAboveCollection()
{
    QFETCH(QString, target);
    QFETCH(QStringList, entries);
    QFETCH(QStringList, reported);

    for (const QString &home : {"cathy", "plain"}) {
        QVERIFY(writeFile(tmp->filePath(home + "/photos/dogs/d.jpg"), "d"));
        QVERIFY(writeFile(tmp->filePath(home + "/photos/misc/m.jpg"), "m"));
    }
    QVERIFY(writeCategory(tmp->filePath("r.ctg"), tmp->filePath("sorted"), entries));
    PlanSession session;
    session.setUseIndex(false);
    QVERIFY(session.loadCategoryFile(tmp->filePath("r.ctg")));
    session.addTargets({tmp->filePath(target)});
    session.makePlan();
    // An empty plan could give an empty report as well, and the rows that expect none would then
    // pass without having tested anything.
    QVERIFY(!session.movePlan().fromTo.isEmpty());
    QStringList got;
    for (const RuleAboveCollection &r : session.rulesAboveCollection())
        got << QString("%1|%2|%3").arg(r.line).arg(r.pattern, r.matched);
    QCOMPARE(got, reported);

    // Without the category file nothing is planned by its entries.
    session.setUseCategory(false);
    // The switch takes effect with the next plan, so the report has to be empty only after this
    // call.
    session.makePlan();
    QVERIFY(session.rulesAboveCollection().isEmpty());
}

void TestPlanView::ruleAboveCollectionBox()
{
    const QString base = tmp->filePath("cathy/photos");
    QVERIFY(writeFile(base + "/dogs/d.jpg", "d"));
    QVERIFY(writeFile(base + "/misc/m.jpg", "m"));
    QVERIFY(writeCategory(tmp->filePath("r.ctg"), tmp->filePath("sorted"), {"*, All", "cat, Animals", "dog, Animals"}));

    FrmDirCategoryBase form;
    form.show();
    QVERIFY(form.loadCategoryFile(tmp->filePath("r.ctg")));
    // Has to exist before the target is added, because the box opens while slotAddTarget() is
    // running.
    BoxAnswerer answerer({QMessageBox::Ok});
    form.slotAddTarget({base});
    QCOMPARE(answerer.seen.size(), 1);
    QCOMPARE(answerer.seen[0].title, QString("Category File"));
    const QStringList lines = answerer.seen[0].text.split('\n');
    // The first line of the text is an introduction and is skipped. Of the two entries that match
    // the path to the base, only "cat" is named, since "*" is meant for every folder.
    QCOMPARE(lines.mid(1), QStringList({QString("Line 3: \"cat\" matches \"cat\" in %1").arg(base)}));
    // Matching itself is unchanged: the first entry takes every folder.
    QCOMPARE(form.mapFromTo.value(base + "/dogs"), tmp->filePath("sorted/All/dogs"));

    // A collection kept elsewhere: no box.
    const QString plain = tmp->filePath("plain");
    QVERIFY(writeFile(plain + "/dogs/d.jpg", "d"));
    FrmDirCategoryBase elsewhere;
    elsewhere.show();
    QVERIFY(elsewhere.loadCategoryFile(tmp->filePath("r.ctg")));
    // Has no answers to give; it is here to record whether any box opens.
    BoxAnswerer none({});
    elsewhere.slotAddTarget({plain});
    QCOMPARE(elsewhere.mapFromTo.size(), 1);
    QCOMPARE(none.seen.size(), 0);
}

void TestPlanView::commandLineSaysWhatItFound()
{
    const QString base = tmp->filePath("cathy/photos");
    // One level below the base, so that the run without a category file still has somewhere to
    // move these two, unlike misc.
    QVERIFY(writeFile(base + "/x/dogs/d.jpg", "d"));
    QVERIFY(writeFile(base + "/x/cats/c.jpg", "c"));
    QVERIFY(writeFile(base + "/misc/m.jpg", "m")); // in the base already
    const QString ctg = tmp->filePath("r.ctg");
    QVERIFY(writeCategory(ctg, tmp->filePath("sorted"), {"dog, Animals", "thy, Home"}));
    const QStringList disk = fstree::manifest(tmp->path());

    // Runs the program itself as a process of its own and gives back what it wrote to standard
    // error, one entry per line without empty ones. Standard output is not looked at.
    const auto plan = [this](const QStringList &args) {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Leaves out the platform chosen for the tests, so the command line has to manage without
        // it.
        env.remove("QT_QPA_PLATFORM");
        // These folders lie below state and not below tmp, so files the program keeps for itself
        // do not show in the comparison of the tree at the end.
        env.insert("XDG_STATE_HOME", state->filePath("s"));
        env.insert("XDG_CONFIG_HOME", state->filePath("config"));
        env.insert("XDG_DATA_HOME", state->filePath("data"));
        env.insert("XDG_CACHE_HOME", state->filePath("cache"));
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(FOLVANE_EXE), QStringList{"--lang", "en", "--plan"} + args);
        p.waitForFinished(120000);
        return QString::fromUtf8(p.readAllStandardError()).split('\n', Qt::SkipEmptyParts);
    };

    // The entry found in "cathy" is named with its line; every folder is
    // planned by it.
    const QStringList withRules = plan({"--category", ctg, base});
    QCOMPARE(withRules,
             QStringList({QString("%1:3: \"thy\" matches \"thy\" in %2, the folder the targets are in: it matches "
                                  "every folder")
                              .arg(ctg, base),
                          "Found 3 folders: 3 planned, 0 not planned."}));

    // Into the base: the folder there already is not planned, and why.
    const QStringList plain = plan({base});
    QCOMPARE(plain, QStringList({"Found 3 folders: 2 planned, 1 not planned (1 is in the base already)."}));
    // After both runs the tree must be as it was: --plan reports and moves nothing.
    QCOMPARE(fstree::manifest(tmp->path()), disk);
}

// The tests build real forms, so they need the main() that makes a QApplication. The moc file is
// included below because the class with Q_OBJECT is declared in this source file and not in a
// header.
QTEST_MAIN(TestPlanView)
#include "tst_planview.moc"
