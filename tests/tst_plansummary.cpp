// The plan in numbers, without a window, on real folders: folders per
// group with the largest first, what is ticked, numbered names and the
// crowds that share one, and the folders that stay (no entry, no usable
// name) or were compared with the folder at their destination.
#include "engine/plan/plansession.h"

#include "testutil.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdio>
#include <sys/stat.h>

namespace {

bool writeCategory(const QString &fpath, const QString &moveTo, const QStringList &entries)
{
    return writeFile(fpath, (moveTo + "\n" + entries.join("\n") + "\n").toUtf8());
}

// A picture whose only date is its file time.
bool writeDatedByFileTime(const QString &fpath, const QDateTime &when)
{
    if (!writeFile(fpath, "p"))
        return false;
    QFile f(fpath);
    return f.open(QIODevice::ReadWrite) && f.setFileTime(when, QFileDevice::FileModificationTime);
}

// Ten folders "01" of one album each, pictures of other names, and one
// more of the name "02", which is taken on disk by a folder holding another
// p.jpg.
void makeCards(const QString &base, const QString &sorted, int folders)
{
    for (int i = 1; i <= folders; ++i)
        QVERIFY(writeFile(QString("%1/album%2/01/p%2.jpg").arg(base).arg(i, 2, 10, QChar('0')), "p"));
    QVERIFY(writeFile(base + "/album01/02/p.jpg", "two"));
    QVERIFY(writeFile(sorted + "/Days/02/p.jpg", "there"));
}

} // namespace

class TestPlanSummary : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        tmp.reset(new QTemporaryDir(tempDirAvoiding(
            {"trip", "other", "named", "copied", "photos", "album", "days", "cat", "dog", "bird", "owl", "misc"})));
        QVERIFY(tmp->isValid());
    }

    void largestGroupsFirst();
    void numberedNamesAndCrowds();
    void crowdCountsTheFoldersSharingAName_data();
    void crowdCountsTheFoldersSharingAName();
    void foldersThatStayAndFoldersCompared();

private:
    QScopedPointer<QTemporaryDir> tmp;
};

void TestPlanSummary::largestGroupsFirst()
{
    // Three dated folders of one date group each (the date from a file
    // name, or only from the file time), and a plain group of three whose
    // name sorts after theirs.
    const QString photos = tmp->filePath("photos");
    QVERIFY(writeFile(photos + "/trips/exif/IMG_20190701_080000.jpg", "a"));
    QVERIFY(writeFile(photos + "/trips/exif/IMG_20190614_100000.jpg", "b"));
    QVERIFY(writeFile(photos + "/trips/named/IMG_20230812_101500.jpg", "n"));
    QVERIFY(writeDatedByFileTime(photos + "/trips/copied/p.png", QDateTime(QDate(2010, 5, 6), QTime(9, 0))));
    QVERIFY(writeFile(photos + "/trips/copied/readme.txt", "not a picture"));
    QVERIFY(writeFile(photos + "/other/a/1.jpg", "a1"));
    QVERIFY(writeFile(photos + "/other/a/2.gif", "a2"));
    QVERIFY(writeFile(photos + "/other/b/1.png", "b1"));
    QVERIFY(writeFile(photos + "/other/c/1.jpg", "c1"));
    QVERIFY(writeFile(photos + "/other/c/2.jpg", "c2"));
    QVERIFY(writeFile(photos + "/other/c/3.jpg", "c3"));
    QVERIFY(writeCategory(tmp->filePath("view.ctg"), tmp->filePath("sorted"),
                          {"trips, Photos/{year}", "other, Various"}));

    PlanSession session;
    QVERIFY(session.loadCategoryFile(tmp->filePath("view.ctg")));
    session.addTargets({photos});
    session.makePlan();
    const PlanSummary s = session.summary();
    QCOMPARE(s.found, 6);
    QCOMPARE(s.shown, 6);
    QCOMPARE(s.planned, 6);
    QCOMPARE(s.ticked, 6);
    QCOMPARE(s.numbered, 0);
    QCOMPARE(s.pictures, 10);
    QCOMPARE(s.groupsMovedInto, 4);
    QVERIFY(s.crowds.isEmpty());
    // The largest group first, then by name.
    const QList<QPair<QString, int>> groups{{"Various", 3}, {"Photos/2010", 1}, {"Photos/2019", 1}, {"Photos/2023", 1}};
    QCOMPARE(s.groups, groups);

    // An unticked folder stays planned; its group gets none of the move.
    session.setTicked(photos + "/trips/copied", false);
    QCOMPARE(session.summary().ticked, 5);
    QCOMPARE(session.summary().groupsMovedInto, 3);
    QCOMPARE(session.summary().planned, 6);
}

void TestPlanSummary::numberedNamesAndCrowds()
{
    // Ten day folders named alike go into one group; a name taken on disk.
    const QString base = tmp->filePath("cards");
    const QString sorted = tmp->filePath("sorted");
    makeCards(base, sorted, 10);
    QVERIFY(writeCategory(tmp->filePath("d.ctg"), sorted, {"album, Days"}));

    PlanSession session;
    QVERIFY(session.loadCategoryFile(tmp->filePath("d.ctg")));
    session.addTargets({base});
    session.makePlan();
    const PlanSummary s = session.summary();
    QCOMPARE(s.planned, 11);
    QCOMPARE(s.numbered, 10);
    QCOMPARE(s.crowds.size(), 1);
    QCOMPARE(s.crowds.first().group, QString("Days"));
    QCOMPARE(s.crowds.first().name, QString("01"));
    QCOMPARE(s.crowds.first().folders, 10);

    // Sent to a name of its own, a folder is numbered no more; nine
    // folders left sharing the name are no crowd.
    QCOMPARE(session.editTo(base + "/album02/01", "Days/elsewhere"), sorted + "/Days/elsewhere");
    QCOMPARE(session.summary().numbered, 9);
    QVERIFY(session.summary().crowds.isEmpty());
}

void TestPlanSummary::crowdCountsTheFoldersSharingAName_data()
{
    QTest::addColumn<int>("folders");
    QTest::addColumn<bool>("takenOnDisk");
    QTest::addColumn<int>("numbered");
    QTest::addColumn<int>("crowd"); // 0: none

    QTest::newRow("nine: no crowd") << 9 << false << 8 << 0;
    QTest::newRow("ten") << 10 << false << 9 << 10;
    QTest::newRow("nine, the name taken on disk: no crowd") << 9 << true << 9 << 0;
    QTest::newRow("ten, the name taken on disk") << 10 << true << 10 << 10;
}

void TestPlanSummary::crowdCountsTheFoldersSharingAName()
{
    QFETCH(int, folders);
    QFETCH(bool, takenOnDisk);
    QFETCH(int, numbered);
    QFETCH(int, crowd);

    const QString base = tmp->filePath("cards");
    for (int i = 1; i <= folders; ++i)
        QVERIFY(writeFile(QString("%1/album%2/01/p%2.jpg").arg(base).arg(i, 2, 10, QChar('0')), "p"));
    const QString sorted = tmp->filePath("sorted");
    QVERIFY(QDir().mkpath(sorted + "/Days"));
    if (takenOnDisk)
        QVERIFY(writeFile(sorted + "/Days/01/there.jpg", "there"));
    QVERIFY(writeCategory(tmp->filePath("d.ctg"), sorted, {"album, Days"}));

    PlanSession session;
    session.setUseIndex(false);
    QVERIFY(session.loadCategoryFile(tmp->filePath("d.ctg")));
    session.addTargets({base});
    session.makePlan();
    const PlanSummary s = session.summary();
    QCOMPARE(s.planned, folders);
    QCOMPARE(s.numbered, numbered);
    QCOMPARE(s.crowds.size(), crowd ? 1 : 0);
    if (crowd)
        QCOMPARE(s.crowds.first().folders, crowd);
}

// Folders that stay are counted by why (no entry matched; a name the file
// system's encoding cannot give back), apart from the planned ones; a folder
// compared with the one at its destination is counted by what was found.
void TestPlanSummary::foldersThatStayAndFoldersCompared()
{
    const QString base = tmp->filePath("home");
    const QString sorted = tmp->filePath("sorted");
    QVERIFY(writeFile(base + "/cats/c.jpg", "c"));
    // Every picture at the destination already: planned there, unticked.
    QVERIFY(writeFile(base + "/dogs/d.jpg", "d"));
    QVERIFY(writeFile(sorted + "/Animals/dogs/d.jpg", "d"));
    // The destination holds none of its files: a numbered name.
    QVERIFY(writeFile(base + "/birds/b.jpg", "b"));
    QVERIFY(writeFile(sorted + "/Animals/birds/old.jpg", "old"));
    // The destination holds some of its files: it merges.
    QVERIFY(writeFile(base + "/owls/o.jpg", "o"));
    QVERIFY(writeFile(base + "/owls/n.jpg", "n"));
    QVERIFY(writeFile(sorted + "/Animals/owls/o.jpg", "o"));
    // No entry matches.
    QVERIFY(writeFile(base + "/misc/m.jpg", "m"));
    // Not UTF-8: the name read back is not the folder's.
    const QByteArray odd = QFile::encodeName(base) + "/cats\xff";
    QVERIFY(::mkdir(odd.constData(), 0755) == 0);
    FILE *picture = std::fopen((odd + "/x.jpg").constData(), "w");
    QVERIFY(picture);
    std::fclose(picture);
    QVERIFY(writeCategory(tmp->filePath("a.ctg"), sorted,
                          {"cats, Animals", "dogs, Animals", "birds, Animals", "owls, Animals"}));

    PlanSession session;
    session.setUseIndex(false);
    QVERIFY(session.loadCategoryFile(tmp->filePath("a.ctg")));
    session.addTargets({base});
    session.makePlan();
    const PlanSummary s = session.summary();
    QCOMPARE(s.found, 6);
    QCOMPARE(s.shown, 6);
    QCOMPARE(s.planned, 4);
    QCOMPARE(s.ticked, 3);
    QCOMPARE(s.numbered, 1);
    QCOMPARE(s.noGroup, 1);
    QCOMPARE(s.noDate, 0);
    QCOMPARE(s.blocked, 1);
    QCOMPARE(s.pictures, 7);
    QCOMPARE(s.compared, 3);
    QCOMPARE(s.alreadyThere, 1);
    QCOMPARE(s.merging, 1);
    const QList<QPair<QString, int>> groups{{"Animals", 4}};
    QCOMPARE(s.groups, groups);
    QCOMPARE(s.groupsMovedInto, 1);
}

QTEST_GUILESS_MAIN(TestPlanSummary)
#include "tst_plansummary.moc"
