// Numbered names without a window: the first free "x", "x(1)", ... against
// what is on disk and what the plan has taken, on real folders.
#include "engine/plan/planner.h"
#include "engine/plan/plansession.h"
#include "fstree.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

namespace {

} // namespace

class TestPlanner : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        tmp.reset(new QTemporaryDir(QDir::tempPath() + "/fv-XXXXXX"));
        QVERIFY(tmp->isValid());
        root = tmp->path();
    }

    void numberingAgainstDiskAndPlan();
    void numberingInABusyFolder();

private:
    QScopedPointer<QTemporaryDir> tmp;
    QString root;
};

void TestPlanner::numberingAgainstDiskAndPlan()
{
    fstree::makeEntries(root, {"a/x/1.jpg", "b/x/1.jpg", "c/x/1.jpg", "d/x(1)/1.jpg", "x", "x(2)/"});
    PlanSession s;
    QVERIFY(s.addTargets({root}).isEmpty());
    s.makePlan();
    // x is taken on disk (a file counts), x(1) by no one yet, x(2) on disk,
    // and each chosen path is taken for the next folder of the same name.
    QCOMPARE(s.toOf(root + "/a/x"), root + "/x(1)");
    QCOMPARE(s.toOf(root + "/b/x"), root + "/x(3)");
    QCOMPARE(s.toOf(root + "/c/x"), root + "/x(4)");
    // A folder whose own name is a numbered one meets the plan.
    QCOMPARE(s.toOf(root + "/d/x(1)"), root + "/x(1)(1)");
    QVERIFY(s.movePlan().isPlannedTo(root + "/x(3)"));
    QVERIFY(!s.movePlan().isPlannedTo(root + "/x(2)"));
    QCOMPARE(s.movePlan().freeToPath(root + "/x"), root + "/x(5)");

    // Without anything on disk: sorted order decides who keeps the name.
    QDir(root + "/x(2)").removeRecursively();
    QFile::remove(root + "/x");
    s.makePlan();
    QCOMPARE(s.toOf(root + "/a/x"), root + "/x");
    QCOMPARE(s.toOf(root + "/b/x"), root + "/x(1)");
    QCOMPARE(s.toOf(root + "/c/x"), root + "/x(2)");
    QCOMPARE(s.toOf(root + "/d/x(1)"), root + "/x(1)(1)");
}

// Past a few dozen candidates in one folder the planner reads that
// folder once instead of asking for each name: what it reads must decide
// the same way (a file and a dangling link both take their name).
void TestPlanner::numberingInABusyFolder()
{
    QStringList files;
    for (int i = 0; i < 45; ++i)
        files << QStringLiteral("a%1/x/1.jpg").arg(i, 2, 10, QLatin1Char('0'));
    files << "x(40)";
    fstree::makeEntries(root, files);
    QVERIFY(QFile::link(root + "/nowhere", root + "/x(41)"));
    PlanSession r;
    r.addTargets({root});
    r.makePlan();
    QStringList expected;
    for (int n = 0; n < 40; ++n)
        expected << (n == 0 ? root + "/x" : root + QStringLiteral("/x(%1)").arg(n));
    for (int n = 42; n < 47; ++n)
        expected << root + QStringLiteral("/x(%1)").arg(n);
    QCOMPARE(QStringList(r.movePlan().fromTo.values()), expected);
}

QTEST_GUILESS_MAIN(TestPlanner)
#include "tst_planner.moc"
