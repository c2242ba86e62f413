// The categorization run on real folder trees: which folders are found,
// the plan each gets, the tree that shows it, the lookups beside the tree,
// and the progress a user can see and stop.
#include "categorizer/FrmDirCategoryBase.h"
#include "ui_FrmDirCategoryBase.h"

#include "engine/plan/planner.h"
#include "engine/plan/plansession.h"
#include "engine/plan/search.h"
#include "fsutil/fsutil.h"
#include "options/options.h"

#include "fstree.h"
#include "testutil.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QTreeWidget>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

namespace {

QString writeCategoryFile(const QString &fpath, const QString &text)
{
    QFile f(fpath);
    if (!f.open(QIODevice::WriteOnly))
        return QString();
    f.write(text.toUtf8());
    return fpath;
}

// Texts of an item's subtree, one line per item, indented by depth.
void dumpItem(QTreeWidgetItem *item, int depth, QStringList &out)
{
    QString line = QString(depth * 2, ' ') + item->text(0);
    if (!item->text(1).isEmpty() || !item->text(2).isEmpty())
        line += " | " + item->text(1) + " | " + item->text(2);
    out << line;
    for (int i = 0; i < item->childCount(); ++i)
        dumpItem(item->child(i), depth + 1, out);
}

QStringList dumpTree(QTreeWidget *tree)
{
    QStringList out;
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        dumpItem(tree->topLevelItem(i), 0, out);
    return out;
}

void allItems(QTreeWidgetItem *item, QList<QTreeWidgetItem *> &out)
{
    out << item;
    for (int i = 0; i < item->childCount(); ++i)
        allItems(item->child(i), out);
}

// Root reads every folder: for as long as this lives the effective user is
// nobody. As any other user it changes nothing.
struct AsNobody
{
    AsNobody()
    {
        if (::geteuid() == 0)
            changed = ::seteuid(65534) == 0;
    }
    ~AsNobody()
    {
        if (changed && ::seteuid(0) != 0)
            qFatal("cannot become root again");
    }
    bool changed = false;
};

} // namespace

class TestCategorize : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        resetOptions();
        // Siblings in path order, so the dumps below are easy to read.
        setOptBool(FRM_DIRCATE_TREE_SORT, false);
        // The category entries below match anywhere in a path.
        tmp.reset(new QTemporaryDir(tempDirAvoiding({"cat", "dog", "lily", "rose", "trip", "xxxxx"})));
        QVERIFY(tmp->isValid());
        root = tmp->path();
    }

    void searchFindsTermFolders();
    void searchCountsPictures_data();
    void searchCountsPictures();
    void searchGivesTreeOrder_data();
    void searchGivesTreeOrder();
    void targetsAreStoredClean_data();
    void targetsAreStoredClean();
    void workedExampleWithCategoryFile();
    void workedExampleWithoutCategoryFile();
    void toColumnShowsTheNumberedName();
    void emptyGroupPlansIntoTheBase();
    void nestedTargetsFindEachFolderOnce();
    void singleFolderCase_data();
    void singleFolderCase();
    void emptyTargetList();
    void rootIsTheCommonBase();
    void sharedMiddleItemsAndPaths();
    void treeSortedByWidgetWhenSortingIsOn();
    void removalRuleAndPlanLookups();
    void renameKeysFollowsBothMaps();
    void progressSignalsInOrder();
    void eventLoopTurnsDuringARun();
    void largeTreeOpensWhole();
    void filterOnLargeTreeKeepsClosedBranches();
    void stopEndsOnlyTheCurrentPhase();
    void progressDialogCancel();
    void unreadableFoldersAreSaid_data();
    void unreadableFoldersAreSaid();

private:
    QScopedPointer<QTemporaryDir> tmp;
    QString root;
};

void TestCategorize::searchFindsTermFolders()
{
    const QString t = root + "/T";
    fstree::makeEntries(t, {
        "a/1.jpg", "a/sub/2.jpg",            // a is a term folder; sub is not searched
        "b/readme.txt", "b/jpg", "b/c/3.PNG", // b holds no image; c does
        ".hidden/4.jpg",                      // hidden folder: not searched
        "d/.5.jpg",                           // only a hidden image: not a term folder
        "e/x.svg", "e/y.ppm",                 // not picture suffixes
        "f/", "g/", "h/",
        "Upper/Z.JpEg",
        "linked/6.gif",
    });
    // A link to a picture is a picture; a link to a folder is not entered,
    // even when it leads back up (a loop) or to pictures.
    QVERIFY(QFile::link(t + "/a/1.jpg", t + "/f/pic.jpg"));
    QVERIFY(QFile::link(t, t + "/g/loop"));
    QVERIFY(QFile::link(t + "/linked", t + "/h/dirlink"));
    QVERIFY(QFile::link(t + "/nowhere.jpg", t + "/e/broken.jpg"));

    // An entry with an empty name matches every folder, so each one found
    // shows in the tree and the plan.
    const QString ctg = writeCategoryFile(root + "/all.ctg", root + "/Sorted\n,G\n");
    FrmDirCategoryBase form;
    QVERIFY(form.loadCategoryFile(ctg));
    form.slotAddTarget({t});

    const QStringList found = {t + "/Upper", t + "/a", t + "/b/c", t + "/f", t + "/linked"};
    QCOMPARE(form.mapPathItem.keys(), found);
    QCOMPARE(form.nTargetDir, 5);
    QCOMPARE(form.mapFromTo.value(t + "/b/c"), root + "/Sorted/G/c");
    QCOMPARE(form.ui->lblStatus->text(), QString("Category:1, TargetDir:5, MoveDir:5 "));
}

// Each term folder's pictures are counted whole: hidden ones and other
// files left out, a link to a picture counted, in folders of a few entries
// and of many (listed in several reads), and in many folders at once.
using Counts = QMap<QString, int>;

void TestCategorize::searchCountsPictures_data()
{
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<Counts>("counts");

    // With a link to the first picture in the first folder.
    QTest::newRow("a few entries") << QStringList{"a/1.jpg", "a/2.PNG", "a/.3.jpg", "a/x.txt", "a/sub/4.jpg", "b/c/5.gif"}
                                   << Counts{{"a", 3}, {"b/c", 1}};
    QStringList many;
    for (int i = 0; i < 3000; ++i)
        many << QStringLiteral("many/picture-with-a-long-name-%1.jpg").arg(i);
    many << "many/notes.txt" << "many/.hidden.jpg" << "few/1.jpg";
    QTest::newRow("thousands in one folder") << many << Counts{{"few", 1}, {"many", 3001}};
    QStringList folders;
    Counts counts;
    for (int f = 0; f < 600; ++f) {
        const QString name = QStringLiteral("f%1").arg(f, 3, 10, QChar('0'));
        for (int i = 0; i <= f % 7; ++i)
            folders << QStringLiteral("%1/%2.jpg").arg(name).arg(i);
        counts.insert(name, f % 7 + 1 + (f == 0));
    }
    QTest::newRow("hundreds of folders") << folders << counts;
    // Deeper than the walk keeps folders open: the rest by their paths.
    QString deep = QStringLiteral("d");
    for (int i = 0; i < 80; ++i)
        deep += QStringLiteral("/d");
    const QString side = deep.left(70 * 2 + 1) + QStringLiteral("/side");
    QTest::newRow("80 folders deep") << QStringList{deep + "/1.jpg", deep + "/2.jpg", side + "/1.jpg"}
                                     << Counts{{deep, 3}, {side, 1}};
}

void TestCategorize::searchCountsPictures()
{
    QFETCH(QStringList, entries);
    QFETCH(Counts, counts);
    const QString t = root + "/T";
    fstree::makeEntries(t, entries);
    const QString first = t + "/" + entries.first();
    QVERIFY(QFile::link(first, QFileInfo(first).path() + "/linked.jpg"));

    const SearchResult found = searchTermFolders({t});
    Counts got;
    for (qsizetype i = 0; i < found.terms.size(); ++i)
        got.insert(found.terms.at(i).mid(t.size() + 1), found.pictures.at(i));
    QCOMPARE(got, counts);
    QVERIFY(found.unreadable.isEmpty());
}

// The term folders come in the order a tree sorted by name shows them, each
// once: a folder's subtree before a sibling whose name goes on after the
// folder's name, and text order where the names' bytes sort otherwise (a
// character beyond U+FFFF against one just below it).
void TestCategorize::searchGivesTreeOrder_data()
{
    QTest::addColumn<QStringList>("targets");
    QTest::newRow("one target") << QStringList{"T"};
    QTest::newRow("nested targets") << QStringList{"T", "T/a"};
}

void TestCategorize::searchGivesTreeOrder()
{
    QFETCH(QStringList, targets);
    const QString t = root + "/T";
    const QStringList names{"B", "a/x", "a b", "a-b", "a0", QString::fromUtf8("\xc3\xa9"),
                            QString::fromUtf8("\xf0\x9f\x98\x80"), QString::fromUtf8("\xef\xbc\x81")};
    QStringList entries;
    for (const QString &n : names)
        entries << n + "/1.jpg";
    fstree::makeEntries(t, entries);
    for (QString &target : targets)
        target = root + "/" + target;
    QStringList expected;
    for (const QString &n : names)
        expected << t + "/" + n;
    QCOMPARE(searchTermFolders(targets, SearchControl()).terms, expected);
}

void TestCategorize::targetsAreStoredClean_data()
{
    QTest::addColumn<QStringList>("given");
    QTest::addColumn<QStringList>("stored"); // relative to root

    QTest::newRow("dot") << QStringList({"."}) << QStringList({""});
    QTest::newRow("trailing slash") << QStringList({"photos/"}) << QStringList({"/photos"});
    QTest::newRow("dot-dot") << QStringList({"x/../photos"}) << QStringList({"/photos"});
    QTest::newRow("twice") << QStringList({"photos", root + "/photos", "photos/"}) << QStringList({"/photos"});
    QTest::newRow("a file") << QStringList({"photos/a/1.jpg"}) << QStringList();
    QTest::newRow("missing") << QStringList({"nothing", ""}) << QStringList();
    QTest::newRow("sorted") << QStringList({"photos/b", "photos/a"}) << QStringList({"/photos/a", "/photos/b"});
}

void TestCategorize::targetsAreStoredClean()
{
    QFETCH(QStringList, given);
    QFETCH(QStringList, stored);
    fstree::makeEntries(root, {"photos/a/1.jpg", "photos/b/2.jpg", "x/"});
    const QString cwd = QDir::currentPath();
    QVERIFY(QDir::setCurrent(root));

    FrmDirCategoryBase form;
    QSignalSpy runs(&form, &FrmDirCategoryBase::sig_StatusDataInfo);
    form.slotAddTarget(given);
    QDir::setCurrent(cwd);

    QStringList expected;
    for (const QString &s : stored)
        expected << root + s;
    QCOMPARE(form.dpathTargetList, expected);
    QCOMPARE(runs.count(), 1); // the run happens even when nothing was added
    if (expected.isEmpty())
        return;
    QCOMPARE(form.ui->editTargetDPathFrom->text(), expected.first());
    // Every path rebuilt from the tree is a real folder path.
    QTreeWidgetItem *top = form.ui->tree->topLevelItem(0);
    QVERIFY(!top->text(0).isEmpty() && top->text(0) != ".");
    QList<QTreeWidgetItem *> items;
    allItems(top, items);
    for (QTreeWidgetItem *item : items)
        QVERIFY2(isDirPath(form.itemPath(item)), qPrintable(form.itemPath(item)));
}

void TestCategorize::workedExampleWithCategoryFile()
{
    fstree::makeEntries(root, {"Pets/Cats/1.jpg", "Pets/Cats/Old/2.jpg", "Pets/Dogs/3.jpg", "Zoo/4.jpg", "Sorted/"});
    const QString ctg = writeCategoryFile(root + "/pets.ctg", root + "/Sorted\ncats,Animals\ndogs,Animals\n");
    FrmDirCategoryBase form;
    QVERIFY(form.loadCategoryFile(ctg));
    form.slotAddTarget({root + "/Zoo", root + "/Pets"});

    QCOMPARE(form.dpathTargetBase, root);
    QCOMPARE(form.dpathTargetBaseUp, root + "/..");
    QCOMPARE(form.nTargetDir, 3);
    QMap<QString, QString> plan;
    plan[root + "/Pets/Cats"] = root + "/Sorted/Animals/Cats";
    plan[root + "/Pets/Dogs"] = root + "/Sorted/Animals/Dogs";
    QCOMPARE(form.mapFromTo, plan);
    QCOMPARE(form.mapPathItem.keys(), QStringList({root + "/Pets/Cats", root + "/Pets/Dogs", root + "/Zoo"}));
    QCOMPARE(dumpTree(form.ui->tree), QStringList({
        lastPathName(root),
        "  Pets",
        "    Cats | Animals | Animals/Cats",
        "    Dogs | Animals | Animals/Dogs",
        "  Zoo | -- | ",
    }));
    QCOMPARE(form.dpathMoveTo, root + "/Sorted");
    QCOMPARE(form.ui->lblStatus->text(), QString("Category:2, TargetDir:3, MoveDir:2 "));

    // Every item is created checked and expanded.
    QList<QTreeWidgetItem *> items;
    allItems(form.ui->tree->topLevelItem(0), items);
    for (QTreeWidgetItem *item : items) {
        QCOMPARE(item->checkState(0), Qt::Checked);
        if (item->childCount() > 0)
            QVERIFY(item->isExpanded());
    }
}

void TestCategorize::workedExampleWithoutCategoryFile()
{
    fstree::makeEntries(root, {"Pets/Cats/1.jpg", "Pets/Cats/Old/2.jpg", "Pets/Dogs/3.jpg", "Zoo/4.jpg"});
    // A loaded file whose base does not exist: To texts are relative to
    // that base, and MoveTo stays that base: the move makes it.
    const QString ctg = writeCategoryFile(root + "/pets.ctg", root + "/Sorted\ncats,Animals\n");
    FrmDirCategoryBase form;
    QVERIFY(form.loadCategoryFile(ctg));

    form.slotAddTarget({root + "/Pets", root + "/Zoo"});
    QCOMPARE(dumpTree(form.ui->tree), QStringList({
        lastPathName(root),
        "  Pets",
        "    Cats | Animals | Animals/Cats",
        "    Dogs | -- | ",
        "  Zoo | -- | ",
    }));
    QCOMPARE(form.dpathMoveTo, root + "/Sorted");
    QCOMPARE(form.ui->editTargetDPathTo->text(), root + "/Sorted");

    // With the check box off the file is not used: MoveTo shows the
    // targets' base, where the folders then go.
    form.ui->chkCategoryFile->setChecked(false);
    form.slotReCategorize();
    QCOMPARE(form.ui->editTargetDPathTo->text(), root);
    QMap<QString, QString> plan;
    plan[root + "/Pets/Cats"] = root + "/Cats";
    plan[root + "/Pets/Dogs"] = root + "/Dogs";
    QCOMPARE(form.mapFromTo, plan);
    QCOMPARE(form.nTargetDir, 3); // Zoo counts, but sits in the base already
    QCOMPARE(dumpTree(form.ui->tree), QStringList({
        lastPathName(root),
        "  Pets",
        "    Cats | -- | Cats",
        "    Dogs | -- | Dogs",
    }));
    QCOMPARE(form.ui->lblStatus->text(), QString("TargetDir:3, MoveDir:2 "));
}

// The To column shows the name the session planned, numbered when taken
// (the numbering itself is tested in tst_planner).
void TestCategorize::toColumnShowsTheNumberedName()
{
    fstree::makeEntries(root, {"a/x/1.jpg", "b/x/1.jpg", "x"});
    FrmDirCategoryBase form;
    form.slotAddTarget({root});
    QCOMPARE(form.mapFromTo.value(root + "/b/x"), form.session.toOf(root + "/b/x"));
    QCOMPARE(form.mapPathItem.value(root + "/b/x")->text(FrmDirCategoryBase::COL_TO), QString("x(2)"));
}

void TestCategorize::emptyGroupPlansIntoTheBase()
{
    fstree::makeEntries(root, {"in/lily/1.jpg", "in/Roses/1.jpg", "Sorted/Plants/"});
    const QString ctg = writeCategoryFile(root + "/f.ctg", root + "/Sorted\nlily,\nrose,Plants\n");
    FrmDirCategoryBase form;
    QVERIFY(form.loadCategoryFile(ctg));
    QVERIFY(form.category.problems.isEmpty());
    form.slotAddTarget({root + "/in"});
    QCOMPARE(form.mapFromTo.value(root + "/in/lily"), root + "/Sorted/lily");
    QCOMPARE(form.mapFromTo.value(root + "/in/Roses"), root + "/Sorted/Plants/Roses");
    QCOMPARE(dumpTree(form.ui->tree), QStringList({
        "in",
        "  Roses | Plants | Plants/Roses",
        "  lily | -- | lily",
    }));
}

void TestCategorize::nestedTargetsFindEachFolderOnce()
{
    fstree::makeEntries(root, {"p/s/t/1.jpg", "p/u/1.jpg"});
    FrmDirCategoryBase form;
    form.slotAddTarget({root + "/p", root + "/p/s"});
    QCOMPARE(form.nTargetDir, 2);
    QCOMPARE(form.mapPathItem.keys(), QStringList({root + "/p/s/t"}));
    QCOMPARE(form.mapFromTo.value(root + "/p/s/t"), root + "/p/t");
    QCOMPARE(dumpTree(form.ui->tree), QStringList({"p", "  s", "    t | -- | t"}));

    // An outer target that holds pictures itself is the base: it needs no
    // plan, and shows under its own name beside the other folders.
    fstree::makeEntries(root, {"q/1.jpg", "q/s/t/u/1.jpg"});
    form.session.setTargets({});
    form.slotAddTarget({root + "/q", root + "/q/s/t"});
    QCOMPARE(form.mapPathItem.keys(), QStringList({root + "/q", root + "/q/s/t/u"}));
    QCOMPARE(form.mapFromTo.keys(), QStringList({root + "/q/s/t/u"}));
    QCOMPARE(dumpTree(form.ui->tree), QStringList({"q", "  q | -- | ", "  s", "    t", "      u | -- | u"}));
}

void TestCategorize::singleFolderCase_data()
{
    QTest::addColumn<bool>("withFile");
    QTest::newRow("no category file") << false;
    QTest::newRow("category file") << true;
}

void TestCategorize::singleFolderCase()
{
    QFETCH(bool, withFile);
    fstree::makeEntries(root, {"Trip/1.jpg", "Trip/sub/2.jpg", "Sorted/Travel/"});
    FrmDirCategoryBase form;
    if (withFile)
        QVERIFY(form.loadCategoryFile(writeCategoryFile(root + "/t.ctg", root + "/Sorted\ntrip,Travel\n")));
    QStringList phases;
    connect(&form, &FrmDirCategoryBase::sig_StatusProgressStart, [&](const QString &m) { phases << m; });
    form.slotAddTarget({root + "/Trip"});

    QCOMPARE(form.ui->tree->topLevelItemCount(), 1);
    QTreeWidgetItem *item = form.ui->tree->topLevelItem(0);
    QCOMPARE(item->childCount(), 0);
    QCOMPARE(item->checkState(0), Qt::Checked);
    QCOMPARE(form.mapPathItem.value(root + "/Trip"), item);
    QCOMPARE(form.itemPath(item), root + "/Trip");
    if (withFile) {
        QCOMPARE(form.mapFromTo.value(root + "/Trip"), root + "/Sorted/Travel/Trip");
        QCOMPARE(dumpTree(form.ui->tree), QStringList({"Trip | -- | Travel/Trip"}));
    } else {
        // A plan into the folder itself could never be carried out.
        QVERIFY(form.mapFromTo.isEmpty());
        QCOMPARE(dumpTree(form.ui->tree), QStringList({"Trip | -- | "}));
    }
    QCOMPARE(phases, QStringList({"1/3; Search Dir...", "2/3; Categorize..."}));
}

void TestCategorize::emptyTargetList()
{
    FrmDirCategoryBase form;
    form.session.setMoveTo(root + "/gone");
    form.categorize();
    QCOMPARE(form.ui->tree->topLevelItemCount(), 1);
    QCOMPARE(form.ui->tree->topLevelItem(0)->text(0), QString());
    QCOMPARE(form.ui->tree->topLevelItem(0)->childCount(), 0);
    QVERIFY(form.dpathTargetBase.isEmpty());
    // A MoveTo that is not on disk stays what it is: a move makes it.
    QCOMPARE(form.dpathMoveTo, root + "/gone");
    QCOMPARE(form.nTargetDir, 0);

    // A category file whose base is not there yet: the plan goes below
    // it, and MoveTo says so (the move makes it).
    fstree::makeEntries(root, {"t/a/cat/1.jpg"});
    QVERIFY(form.loadCategoryFile(writeCategoryFile(root + "/c.ctg", root + "/gone\ncat,Animals\n")));
    form.slotAddTarget({root + "/t"});
    QCOMPARE(form.mapFromTo.value(root + "/t/a/cat"), root + "/gone/Animals/cat");
    QTreeWidgetItem *cat = form.mapPathItem.value(root + "/t/a/cat");
    QVERIFY(cat);
    QCOMPARE(cat->text(1), QString("Animals"));
    QCOMPARE(cat->text(2), QString("Animals/cat"));
    QCOMPARE(form.dpathMoveTo, root + "/gone");
    QCOMPARE(form.ui->editTargetDPathTo->text(), root + "/gone");
}

void TestCategorize::rootIsTheCommonBase()
{
    // Two folders that share only "/": one below the temporary folder, one
    // in another top-level folder.
    QTemporaryDir other(QStringLiteral("/var/tmp/fv-XXXXXX"));
    if (!other.isValid() || root.section('/', 1, 1) == QStringLiteral("var"))
        QSKIP("needs a temporary folder outside the top-level folder of the other");
    fstree::makeEntries(root, {"one/a/1.jpg"});
    fstree::makeEntries(other.path(), {"two/b/1.jpg"});

    FrmDirCategoryBase form;
    form.slotAddTarget({root + "/one", other.path() + "/two"});
    QCOMPARE(form.dpathTargetBase, QString("/"));
    QCOMPARE(form.dpathTargetBaseUp, QString("/.."));
    QCOMPARE(form.mapFromTo.value(root + "/one/a"), QString("/a"));
    QCOMPARE(form.mapFromTo.value(other.path() + "/two/b"), QString("/b"));
    for (auto it = form.mapFromTo.cbegin(); it != form.mapFromTo.cend(); ++it)
        QVERIFY(!it.key().contains("//") && !it.value().contains("//"));

    QTreeWidgetItem *top = form.ui->tree->topLevelItem(0);
    QCOMPARE(top->text(0), QString());
    QCOMPARE(form.itemPath(top), QString("/"));
    QList<QTreeWidgetItem *> items;
    allItems(top, items);
    for (QTreeWidgetItem *item : items)
        QVERIFY2(isDirPath(form.itemPath(item)) && !form.itemPath(item).contains("//"),
                 qPrintable(form.itemPath(item)));
    QCOMPARE(form.mapPathItem.value(root + "/one/a")->text(2), QString("a"));
}

void TestCategorize::sharedMiddleItemsAndPaths()
{
    fstree::makeEntries(root, {"a/b/x/1.jpg", "a/b/y/1.jpg", "a/c/1.jpg"});
    const QString ctg = writeCategoryFile(root + "/m.ctg", root + "/S\nxxxxx,G\n");
    FrmDirCategoryBase form;
    QVERIFY(form.loadCategoryFile(ctg));
    form.slotAddTarget({root + "/a"});
    // Category mode: a folder right in the base is shown too; nothing
    // matches, so nothing is planned and every group is "--".
    QCOMPARE(dumpTree(form.ui->tree), QStringList({
        "a",
        "  b",
        "    x | -- | ",
        "    y | -- | ",
        "  c | -- | ",
    }));
    QTreeWidgetItem *top = form.ui->tree->topLevelItem(0);
    QTreeWidgetItem *b = top->child(0);
    QCOMPARE(form.itemPath(top), root + "/a");
    QCOMPARE(form.itemPath(b), root + "/a/b");
    QCOMPARE(form.itemPath(b->child(1)), root + "/a/b/y");
    QVERIFY(form.hashItemPath.contains(b->child(0)));
    QVERIFY(!form.hashItemPath.contains(b));
}

void TestCategorize::treeSortedByWidgetWhenSortingIsOn()
{
    fstree::makeEntries(root, {"p/B/1.jpg", "p/a/1.jpg", "p/C/1.jpg", "q/z/1.jpg"});
    setOptBool(FRM_DIRCATE_TREE_SORT, true);
    FrmDirCategoryBase form;
    form.ui->tree->sortByColumn(0, Qt::DescendingOrder);
    form.slotAddTarget({root});
    const QStringList sorted = dumpTree(form.ui->tree);

    form.ui->tree->setSortingEnabled(false);
    form.slotReCategorize();
    // Without sorting, siblings come in path order (capitals first).
    QCOMPARE(dumpTree(form.ui->tree), QStringList({
        lastPathName(root),
        "  p",
        "    B | -- | B",
        "    C | -- | C",
        "    a | -- | a",
        "  q",
        "    z | -- | z",
    }));
    // With sorting, the widget's own order by its sort column.
    QCOMPARE(sorted, QStringList({
        lastPathName(root),
        "  q",
        "    z | -- | z",
        "  p",
        "    a | -- | a",
        "    C | -- | C",
        "    B | -- | B",
    }));
    QVERIFY(form.ui->tree->signalsBlocked() == false);
}

void TestCategorize::removalRuleAndPlanLookups()
{
    fstree::makeEntries(root, {"p/m/n/x/1.jpg", "p/m/y/1.jpg", "p/z/1.jpg"});
    FrmDirCategoryBase form;
    form.slotAddTarget({root + "/p"});
    QCOMPARE(dumpTree(form.ui->tree), QStringList({
        "p",
        "  m",
        "    n",
        "      x | -- | x",
        "    y | -- | y",
    }));
    QVERIFY(form.session.movePlan().isPlannedTo(root + "/p/x"));

    // The only term item below n: n goes with it, m stays for y.
    form.removeMovedFolder(root + "/p/m/n/x");
    QCOMPARE(dumpTree(form.ui->tree), QStringList({"p", "  m", "    y | -- | y"}));
    QVERIFY(!form.mapFromTo.contains(root + "/p/m/n/x"));
    QVERIFY(!form.mapPathItem.contains(root + "/p/m/n/x"));
    QVERIFY(!form.session.movePlan().isPlannedTo(root + "/p/x"));
    QCOMPARE(form.hashItemPath.size(), form.mapPathItem.size());

    // The last term item: every middle item goes, the root item stays.
    form.removeMovedFolder(root + "/p/m/y");
    QCOMPARE(dumpTree(form.ui->tree), QStringList({"p"}));
    QVERIFY(form.mapFromTo.isEmpty());
    QVERIFY(form.mapPathItem.isEmpty() && form.hashItemPath.isEmpty());

}

void TestCategorize::renameKeysFollowsBothMaps()
{
    // "m x" sorts between "m" and "m/x", and "mm" after both.
    fstree::makeEntries(root, {"p/m/x/1.jpg", "p/m/y/1.jpg", "p/m x/w/1.jpg", "p/mm/z/1.jpg"});
    FrmDirCategoryBase form;
    form.slotAddTarget({root + "/p"});
    QTreeWidgetItem *x = form.mapPathItem.value(root + "/p/m/x");
    // The session re-keys the plan, the window its items.
    form.session.rekey(root + "/p/m", root + "/p/k");
    form.rekeyItems(root + "/p/m", root + "/p/k");
    QCOMPARE(form.mapPathItem.keys(),
             QStringList({root + "/p/k/x", root + "/p/k/y", root + "/p/m x/w", root + "/p/mm/z"}));
    QCOMPARE(form.mapFromTo.keys(), form.mapPathItem.keys());
    QCOMPARE(form.mapFromTo.value(root + "/p/k/x"), root + "/p/x");
    QCOMPARE(form.itemPath(x), root + "/p/k/x");
    QVERIFY(form.session.movePlan().isPlannedTo(root + "/p/x"));
}

void TestCategorize::progressSignalsInOrder()
{
    fstree::makeEntries(root, {"t/a/1.jpg", "t/b/c/1.jpg", "t/d/1.jpg"});
    FrmDirCategoryBase form;
    QStringList log;
    connect(&form, &FrmDirCategoryBase::sig_StatusProgressStart, [&](const QString &m) { log << "start " + m; });
    connect(&form, &FrmDirCategoryBase::sig_StatusProgressRange,
            [&](int a, int b) { log << QString("range %1 %2").arg(a).arg(b); });
    connect(&form, &FrmDirCategoryBase::sig_StatusProgressSetVal, [&](int v) { log << QString("val %1").arg(v); });
    connect(&form, &FrmDirCategoryBase::sig_StatusProgressEnd, [&](const QString &m) { log << "end " + m; });
    connect(&form, &FrmDirCategoryBase::sig_StatusDataInfo, [&](const QString &m) { log << "info " + m; });
    form.slotAddTarget({root + "/t"});
    // a and d sit in the base and leave the list; c stays. The planning
    // runs on a worker whose progress values arrive thinned out: the first
    // and the last always come, in order.
    QStringList vals;
    QStringList rest;
    for (const QString &line : std::as_const(log))
        (line.startsWith("val ") ? vals : rest) << line;
    QCOMPARE(rest, QStringList({
        "start 1/3; Search Dir...", "range 0 0", "end 1/3; Search Dir End",
        "start 2/3; Categorize...", "range 0 3", "end 2/3; Categorize End",
        "start 3/3; View...", "range 0 1", "end 3/3; View End",
        "info Category:0, TargetDir:3, MoveDir:1 ",
    }));
    QCOMPARE(log.indexOf("val 0"), log.indexOf("range 0 3") + 1);
    QCOMPARE(log.indexOf("end 2/3; Categorize End") - 1, log.lastIndexOf("val 1"));
    QCOMPARE(log.indexOf("range 0 1") + 1, log.lastIndexOf("val 0"));
}

// A tree too large to be laid out in one go is opened a piece at a time:
// at the end every item with children is expanded, no leaf is, and the
// view shows every row. Its shapes: a subtree larger than one piece, a flat
// folder of many term folders, and small ones.
namespace {
void makeLargeTree(const QString &root)
{
    QStringList entries;
    for (int m = 0; m < 45; ++m)
        for (int t = 0; t < 100; ++t)
            entries << QStringLiteral("big/m%1/t%2/1.jpg").arg(m).arg(t);
    for (int t = 0; t < 1500; ++t)
        entries << QStringLiteral("flat/t%1/1.jpg").arg(t);
    entries << "small/a/b/1.jpg" << "small/a/c/1.jpg" << "small/d/1.jpg";
    fstree::makeEntries(root, entries);
}

int shownRows(const QTreeView *tree)
{
    int shown = 0;
    for (QModelIndex i = tree->model()->index(0, 0); i.isValid(); i = tree->indexBelow(i))
        ++shown;
    return shown;
}
} // namespace

void TestCategorize::largeTreeOpensWhole()
{
    makeLargeTree(root);
    FrmDirCategoryBase form;
    form.slotAddTarget({root});
    QCOMPARE(form.nTargetDir, 45 * 100 + 1500 + 3);

    QList<QTreeWidgetItem *> items;
    allItems(form.ui->tree->topLevelItem(0), items);
    QCOMPARE(items.size(), 1 + 1 + 45 + 4500 + 1 + 1500 + 1 + 1 + 3);
    int wrong = 0;
    for (QTreeWidgetItem *item : std::as_const(items))
        wrong += item->isExpanded() != (item->childCount() > 0);
    QCOMPARE(wrong, 0);
    QCOMPARE(shownRows(form.ui->tree), items.size());
    // Each folder is under its own parents, though the widget took the
    // large subtree in pieces.
    int misplaced = 0;
    for (auto it = form.mapPathItem.cbegin(); it != form.mapPathItem.cend(); ++it) {
        QStringList names;
        for (QTreeWidgetItem *p = it.value(); p; p = p->parent())
            names.prepend(p->text(FrmDirCategoryBase::COL_NAME));
        misplaced += names.join('/') != QFileInfo(root).fileName() + it.key().mid(root.size());
    }
    QCOMPARE(misplaced, 0);
}

// Showing a large tree again after a filter, the view lays it out a piece at
// a time too (the large branches closed, then opened in reading order):
// afterwards every branch is open again but those the user closed, before
// the filter or under it, also when a key comes while the tree is opening.
void TestCategorize::filterOnLargeTreeKeepsClosedBranches()
{
    makeLargeTree(root);
    FrmDirCategoryBase form;
    form.slotAddTarget({root});
    QTreeWidget *tree = form.ui->tree;
    QTreeWidgetItem *top = tree->topLevelItem(0);
    const auto branch = [top](const QString &path) {
        QTreeWidgetItem *item = top;
        for (const QString &name : path.split('/')) {
            QTreeWidgetItem *below = nullptr;
            for (int r = 0; r < item->childCount() && !below; ++r)
                below = item->child(r)->text(FrmDirCategoryBase::COL_NAME) == name ? item->child(r) : nullptr;
            item = below;
            if (!item)
                return item;
        }
        return item;
    };
    QList<QTreeWidgetItem *> items;
    allItems(top, items);
    QVERIFY(branch("big")->childCount() * 101 > FrmDirCategoryBase::ROWS_PER_TURN);
    // One step of the filter at a time, until it is opening the tree again.
    const auto untilOpening = [&form] {
        while (form.filterPending() && !form.filter.opening)
            QCoreApplication::processEvents();
        return form.filter.opening;
    };

    branch("big/m3")->setExpanded(false);
    form.applyFilter("t7");
    QTRY_VERIFY(!form.filterPending());
    QVERIFY(!branch("big/m4")->isHidden());
    QVERIFY(branch("small")->isHidden());
    branch("big/m5")->setExpanded(false);

    form.applyFilter("");
    QVERIFY(untilOpening());
    QVERIFY(!branch("big")->isExpanded());
    // The same rows again: the tree goes on opening where it was.
    form.applyFilter("  ");
    QVERIFY(untilOpening());
    QVERIFY(!branch("big")->isExpanded());
    // Other rows: what was still closed is meant to be open all the same,
    // closed again for the layout while the rows are many...
    form.applyFilter("t");
    QVERIFY(untilOpening());
    QVERIFY(!branch("big")->isExpanded());
    // ... opened at once when few.
    form.applyFilter("m4");
    QTRY_VERIFY(!form.filterPending());
    QVERIFY(branch("big")->isExpanded());
    form.applyFilter("");
    QTRY_VERIFY(!form.filterPending());

    const QList<QTreeWidgetItem *> userClosed{branch("big/m3"), branch("big/m5")};
    QStringList wrong;
    for (QTreeWidgetItem *item : std::as_const(items)) {
        const bool open = item->childCount() > 0 && !userClosed.contains(item);
        if (item->isExpanded() != open || item->isHidden())
            wrong << item->text(FrmDirCategoryBase::COL_NAME);
    }
    QCOMPARE(wrong, QStringList());
    QCOMPARE(shownRows(tree), items.size() - 200);
}

void TestCategorize::eventLoopTurnsDuringARun()
{
    // The search and the plan run on a worker: a timer due when the run
    // starts fires while the run is still under way.
    fstree::makeEntries(root, {"t/a/x/1.jpg", "t/b/y/1.jpg"});
    FrmDirCategoryBase form;
    bool bDuringRun = false;
    QTimer::singleShot(0, &form, [&] { bDuringRun = form.progressRun != nullptr; });
    form.slotAddTarget({root + "/t"});
    QVERIFY(bDuringRun);
    QCOMPARE(form.mapFromTo.size(), 2);
}

void TestCategorize::stopEndsOnlyTheCurrentPhase()
{
    fstree::makeEntries(root, {"t/a/x/1.jpg", "t/b/x/1.jpg", "t/c/x/1.jpg"});
    FrmDirCategoryBase form;
    QString phase;
    connect(&form, &FrmDirCategoryBase::sig_StatusProgressStart, [&](const QString &m) {
        phase = m;
        if (phase.startsWith("2/3"))
            form.slotProgressStop(true);
    });
    form.slotAddTarget({root + "/t"});
    // The stop came before the first folder was planned; the view phase
    // still showed all.
    QVERIFY(form.mapFromTo.isEmpty());
    QCOMPARE(form.mapPathItem.size(), 3);
    QCOMPARE(form.nTargetDir, 3);
}

void TestCategorize::progressDialogCancel()
{
    fstree::makeEntries(root, {"t/a/x/1.jpg", "t/b/x/1.jpg", "t/c/x/1.jpg"});
    FrmDirCategoryBase form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));

    QString label;
    bool modal = false;
    QString phase;
    connect(&form, &FrmDirCategoryBase::sig_StatusProgressStart, [&](const QString &m) { phase = m; });
    // The phase's label is in the dialog once its range comes.
    connect(&form, &FrmDirCategoryBase::sig_StatusProgressRange, [&] {
        if (phase.startsWith("2/3")) {
            // A slow first folder: the planning waits here until the run
            // has lasted long enough for the dialog to show itself.
            while (!form.progressShown())
                form.progressPulse(false);
            QTimer::singleShot(0, [&] {
                auto *dlg = qobject_cast<QProgressDialog *>(QApplication::activeModalWidget());
                if (!dlg)
                    return;
                label = dlg->labelText();
                modal = dlg->windowModality() == Qt::ApplicationModal;
                const auto buttons = dlg->findChildren<QPushButton *>();
                if (!buttons.isEmpty())
                    buttons.first()->click();
            });
        }
    });
    form.slotAddTarget({root + "/t"});
    QCOMPARE(label, QString("2/3; Categorize..."));
    QVERIFY(modal);
    // Cancel ended the planning phase at its first folder; the view phase
    // still ran, and the dialog is gone with the run.
    QVERIFY(form.mapFromTo.isEmpty());
    QCOMPARE(form.mapPathItem.size(), 3);
    QVERIFY(!form.findChild<QProgressDialog *>());
    QVERIFY(!QApplication::activeModalWidget());
}

void TestCategorize::unreadableFoldersAreSaid_data()
{
    QTest::addColumn<int>("shut");
    QTest::newRow("two, each named") << 2;
    QTest::newRow("four, three named") << 4;
}

// Folders the run could not read are said once, after it, in one box: the
// first three with the reason, and how many there were.
void TestCategorize::unreadableFoldersAreSaid()
{
    QFETCH(int, shut);
    const QString t = root + "/t";
    fstree::makeEntries(t, {"open/a/1.jpg"});
    QStringList dirs;
    for (int i = 0; i < shut; ++i) {
        dirs << t + QString("/shut%1").arg(i);
        fstree::makeEntries(dirs.last(), {"b/2.jpg"});
    }
    // The user nobody must reach the tree.
    QVERIFY(::chmod(QFile::encodeName(root).constData(), 0755) == 0);
    const auto readable = [&dirs] {
        for (const QString &dir : std::as_const(dirs))
            ::chmod(QFile::encodeName(dir).constData(), 0755);
    };
    const auto restore = qScopeGuard(readable);
    for (const QString &dir : std::as_const(dirs))
        QVERIFY(::chmod(QFile::encodeName(dir).constData(), 0) == 0);

    FrmDirCategoryBase form;
    form.show();
    QStringList titles;
    QStringList texts;
    QTimer boxes;
    connect(&boxes, &QTimer::timeout, [&] {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            titles << box->windowTitle();
            texts << box->text();
            box->accept();
        }
    });
    boxes.start(10);
    {
        AsNobody nobody;
        if (::getuid() == 0 && !nobody.changed)
            QSKIP("root cannot become the user nobody here, and reads every folder");
        form.slotAddTarget({t});
    }
    boxes.stop();

    QCOMPARE(form.mapFromTo.keys(), QStringList{t + "/open/a"});
    QCOMPARE(titles, QStringList{"Search Dir"});
    QStringList lines = texts.first().split('\n');
    QCOMPARE(lines.takeFirst(),
             QString("%1 folders could not be read; what is below them is not in the plan:").arg(shut));
    if (shut > 3)
        QCOMPARE(lines.takeLast(), QString("... and more"));
    QCOMPARE(lines.size(), qMin(shut, 3));
    for (const QString &line : std::as_const(lines)) {
        QVERIFY2(line.endsWith(": Permission denied"), qPrintable(line));
        QVERIFY2(dirs.contains(line.section(": ", 0, 0)), qPrintable(line));
    }
    QCOMPARE(QSet<QString>(lines.cbegin(), lines.cend()).size(), lines.size());

    // A run that reads everything says nothing.
    readable();
    titles.clear();
    boxes.start(10);
    form.slotReCategorize();
    boxes.stop();
    QCOMPARE(titles, QStringList());
    QCOMPARE(form.mapFromTo.size(), 1 + shut);
}

QTEST_MAIN(TestCategorize)
#include "tst_categorize.moc"
