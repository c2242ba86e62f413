// Planning with date groups on real pictures (EXIF dates written by
// exiftool, file times set by touch -d), and the moves that make the
// nested group folders such a plan needs. No widgets.
#include "engine/changes/journalhistory.h"
#include "engine/changes/journalrecovery.h"
#include "engine/plan/categoryfile.h"
#include "engine/changes/executor.h"
#include "engine/changes/journal.h"
#include "engine/plan/planner.h"
#include "engine/plan/plansession.h"
#include "openwatch.h"
#include "pictures.h"

#include <QTemporaryDir>
#include <QtTest>

#include <ctime>


// Builds a small picture tree once, plans it with rules whose groups hold date fields, and
// compares the group, destination, date and date source found for a folder. The tests go through
// plan(), which writes the rules, runs a PlanSession over a root and hands it back for queries.
// The photos tree is shared, so the move test works on a copy and ends by comparing the journal
// with the folders made. The macro lets PhotoDateSource be a data column.
Q_DECLARE_METATYPE(PhotoDateSource)

namespace {

// The entries of the category file, with the base line in front.
bool writeCategory(const QString &fpath, const QString &dpathMoveTo, const QStringList &entries)
{
    return writeFile(fpath, (dpathMoveTo + "\n" + entries.join("\n") + "\n").toUtf8());
}

// An entry is a pattern, a comma and a group below MoveTo. Fields in braces are filled from the
// folder's date: 2019-06-14 turns the first group into Camera/2019/2019-06. The last entry has no
// field and covers the case where no date is needed.
const QStringList DATE_RULES{"100CANON, Camera/{year}/{year}-{month}", "Phone, Phone/{date}", "Scans, Scans/{year}",
                             "Import, Photos/{year}/{month}/{day}", "cats, Animals"};
// The patterns of DATE_RULES in lower case. A rule added there needs its name here too, or the
// temp path itself could match it.
const QStringList DATE_RULES_NAMES{"100canon", "phone", "scans", "import", "cats"};

} // namespace

class TestDatePlan : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void datesFillGroups_data();
    void datesFillGroups();
    void timeAClockChangeSkips_data();
    void timeAClockChangeSkips();
    void plainRulesOpenNoPicture();
    void movesMakeNestedGroupFoldersOnly();

private:
    QTemporaryDir tmp = tempDirAvoiding(DATE_RULES_NAMES); // the entries match anywhere in a path
    QString photos; // the tree made once; tests that change it work on a copy
    // Set once in initTestCase; the heic row is skipped without it.
    bool haveHeic = false;
    std::unique_ptr<PlanSession> plan(const QString &root, const QStringList &entries, bool useIndex = true);
};

// The pictures with EXIF dates get the later file time 2023-01-01, so a plan that used the wrong
// source would show 2023.
void TestDatePlan::initTestCase()
{
    QVERIFY(tmp.isValid());
    // A skip in initTestCase makes Qt Test skip the whole class, so no test meets a half-made
    // tree.
    if (QStandardPaths::findExecutable("exiftool").isEmpty())
        QSKIP("exiftool (libimage-exiftool-perl) is not installed");
    photos = tmp.filePath("photos");
    const QString y2019 = "DateTimeOriginal=2019:06:14 10:00:00";
    // Camera folders named alike in two places, the same month.
    QVERIFY(makePicture(photos + "/DCIM/100CANON", {"IMG_1.JPG", {y2019}, "2023-01-01"}));
    // July, while IMG_1 is from June: the folder must take the earlier date and land in 2019-06.
    QVERIFY(makePicture(photos + "/DCIM/100CANON", {"IMG_2.JPG", {"DateTimeOriginal=2019:07:01 08:00:00"}, "2023-01-01"}));
    // One hour before July, so a date shifted by a zone offset would change the month group.
    QVERIFY(makePicture(photos + "/Backup/100CANON", {"IMG_9.jpg", {"DateTimeOriginal=2019:06:30 23:00:00"}, "2023-01-01"}));
    QVERIFY(makePicture(photos + "/Scans/box1", {"s.tiff", {"DateTimeOriginal=2015:01:20 12:00:00"}, "2023-01-01"}));
    // No EXIF: the file time.
    QVERIFY(makePicture(photos + "/Import/old", {"p.png", {}, "2010-05-06 09:00"}));
    // Mixed: the file time of the PNG is earlier than the JPEG's EXIF date.
    QVERIFY(makePicture(photos + "/Import/mixed", {"m.jpg", {"DateTimeOriginal=2018:01:01 00:00:00"}, "2023-01-01"}));
    QVERIFY(makePicture(photos + "/Import/mixed", {"n.png", {}, "2016-02-03 10:00"}));
    QVERIFY(makePicture(photos + "/Pets/cats", {"c.jpg", {"DateTimeOriginal=2012:01:01 00:00:00"}, "2023-01-01"}));
    haveHeic = haveHeifEnc();
    if (haveHeic) {
        const QString heic = photos + "/Phone/Camera/x.heic";
        QDir().mkpath(photos + "/Phone/Camera");
        QVERIFY(makeHeif(heic, {"DateTimeOriginal=2021:03:02 10:00:00"}));
        // The time is set last, because writing the EXIF date changes the file.
        QVERIFY(touchD(heic, "2023-01-01"));
    }
}

// Rewrites the same rules file on each call, so only the entries passed in count. The index flag,
// rules and targets are set before makePlan(), which works from them.
std::unique_ptr<PlanSession> TestDatePlan::plan(const QString &root, const QStringList &entries, bool useIndex)
{
    const QString fpath = tmp.filePath("rules.ctg");
    writeCategory(fpath, tmp.filePath("sorted"), entries);
    auto session = std::make_unique<PlanSession>();
    session->setUseIndex(useIndex);
    session->loadCategoryFile(fpath);
    session->addTargets({root});
    session->makePlan();
    return session;
}

void TestDatePlan::datesFillGroups_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("group");
    QTest::addColumn<QString>("to"); // below MoveTo
    QTest::addColumn<QDate>("date");
    QTest::addColumn<PhotoDateSource>("source");

    const auto exif = PhotoDateSource::Exif;
    // Backup/100CANON sorts first and keeps the plain name.
    QTest::newRow("jpeg: nested group") << "Backup/100CANON" << "Camera/2019/2019-06"
                                                       << "Camera/2019/2019-06/100CANON" << QDate(2019, 6, 30) << exif;
    // The dates are 14 June and 1 July, so 14 June counts. Backup/100CANON also falls in 2019-06
    // and has taken the plain name, which leaves 100CANON(1) here.
    QTest::newRow("earliest of two EXIF dates; same name and month: numbered") << "DCIM/100CANON" << "Camera/2019/2019-06"
                                                     << "Camera/2019/2019-06/100CANON(1)" << QDate(2019, 6, 14) << exif;
    QTest::newRow("heic") << "Phone/Camera" << "Phone/2021-03-02" << "Phone/2021-03-02/Camera" << QDate(2021, 3, 2)
                          << exif;
    QTest::newRow("tiff") << "Scans/box1" << "Scans/2015" << "Scans/2015/box1" << QDate(2015, 1, 20) << exif;
    QTest::newRow("no EXIF: file time") << "Import/old" << "Photos/2010/05/06" << "Photos/2010/05/06/old"
                                        << QDate(2010, 5, 6) << PhotoDateSource::FileTime;
    QTest::newRow("mixed: an earlier file time wins") << "Import/mixed" << "Photos/2016/02/03"
                                                      << "Photos/2016/02/03/mixed" << QDate(2016, 2, 3)
                                                      << PhotoDateSource::FileTime;
    // The picture does have an EXIF date in 2012. The expected null date shows that it is not
    // looked up when the group has no use for it.
    QTest::newRow("group without fields: no date read") << "Pets/cats" << "Animals" << "Animals/cats" << QDate()
                                                        << PhotoDateSource::None;
}

// Each row plans the whole tree rather than its own folder, since the number in 100CANON(1)
// depends on the other folder of that name.
void TestDatePlan::datesFillGroups()
{
    QFETCH(QString, folder);
    QFETCH(QString, group);
    QFETCH(QString, to);
    QFETCH(QDate, date);
    QFETCH(PhotoDateSource, source);
    if (folder.startsWith("Phone") && !haveHeic)
        QSKIP("heif-enc (libheif-examples) is not installed");

    const auto r = plan(photos, DATE_RULES);
    QVERIFY(r->categoryRules().problems.isEmpty());
    QVERIFY(r->entry(photos + "/" + folder));
    const PlannedFolder f = r->plannedFolder(photos + "/" + folder);
    QCOMPARE(f.group, group);
    QCOMPARE(f.dpathTo, tmp.filePath("sorted") + "/" + to);
    QCOMPARE(f.date, date);
    QCOMPARE(f.dateSource, source);
    // A date counts as used exactly when the row expects a valid one, so Pets/cats must say no.
    QCOMPARE(f.usesDate(), date.isValid());
    QVERIFY(f.unplanned.isEmpty());
}

void TestDatePlan::timeAClockChangeSkips_data()
{
    QTest::addColumn<QByteArray>("zone");
    QTest::newRow("New York, where 02:00 to 03:00 was skipped") << QByteArray("America/New_York");
    // The control: London's clocks did not change that night, so 02:30 exists there.
    QTest::newRow("London") << QByteArray("Europe/London");
}

// A picture taken at 02:30 on the night New York's clocks skipped that
// hour is planned by its EXIF date in every zone.
void TestDatePlan::timeAClockChangeSkips()
{
    QFETCH(QByteArray, zone);
    if (!QFileInfo::exists("/usr/share/zoneinfo/America/New_York"))
        QSKIP("no time zone data (tzdata) here");
    const QString root = tmp.filePath("gap");
    // The first row makes the picture and the second reuses it. It is made before TZ changes, so
    // the tools run in the machine's own zone.
    if (!QFileInfo::exists(root))
        QVERIFY(makePicture(root + "/Phone/night", {"a.jpg", {"DateTimeOriginal=2021:03:14 02:30:00"}, "2023-01-01"}));
    // A null value means TZ was unset, which differs from set but empty; the restore below keeps
    // the two apart.
    const QByteArray oldTz = qgetenv("TZ");
    // A failed QCOMPARE returns early, and the guard still puts the old zone back for the tests
    // that follow.
    auto restore = qScopeGuard([&] {
        if (oldTz.isNull())
            qunsetenv("TZ");
        else
            qputenv("TZ", oldTz);
        ::tzset();
    });
    qputenv("TZ", zone);
    ::tzset();

    // Planned without the index, so the second row cannot get its date from what the first one
    // read.
    const auto r = plan(root, DATE_RULES, false);
    const PlannedFolder f = r->plannedFolder(root + "/Phone/night");
    QCOMPARE(f.date, QDate(2021, 3, 14));
    QCOMPARE(f.dateSource, PhotoDateSource::Exif);
    QCOMPARE(f.group, QString("Phone/2021-03-14"));
    QVERIFY(f.unplanned.isEmpty());
}

void TestDatePlan::plainRulesOpenNoPicture()
{
    // The watch has to exist before the plan is made, to see the files it opens.
    OpenWatch watch(photos);
    if (!watch.isValid())
        QSKIP("inotify is not available here");
    QVERIFY(watch.openedFiles().isEmpty());

    // The same patterns without date fields: the pictures are not opened.
    QStringList plainRules;
    // Splits at the first comma and drops the braces: "Scans, Scans/{year}" becomes "Scans,
    // Scans/year", a fixed group name.
    for (const QString &line : DATE_RULES)
        plainRules << line.section(',', 0, 0) + ", " + line.section(',', 1).remove('{').remove('}').trimmed();
    const auto plain = plan(photos, plainRules);
    // Six folders match even without the HEIC one. A plan that matched nothing would open no
    // picture either and prove nothing.
    QVERIFY(plain->movePlan().fromTo.size() >= 6);
    QCOMPARE(watch.openedFiles(), QStringList());

    // With date fields they are (the watch sees what it should; the picture
    // index, which may know them from the tests before, is left out).
    plan(photos, DATE_RULES, false);
    QVERIFY(watch.openedFiles().contains(photos + "/DCIM/100CANON/IMG_1.JPG"));
}

void TestDatePlan::movesMakeNestedGroupFoldersOnly()
{
    const QString root = tmp.filePath("move");
    // The -a option keeps the file times.
    QVERIFY(QProcess::execute("cp", {"-a", photos, root}) == 0);
    const QString sorted = tmp.filePath("sorted");
    QDir(sorted).removeRecursively();
    // MoveTo exists before the run, so it must not appear among the created folders below.
    QVERIFY(QDir().mkpath(sorted));

    // Only DCIM is planned, so no second 100CANON competes and the name stays without a number.
    const auto r = plan(root + "/DCIM", DATE_RULES);
    QCOMPARE(r->movePlan().fromTo.size(), 1);
    QList<MoveJob> jobs{{root + "/DCIM/100CANON", r->movePlan().fromTo.value(root + "/DCIM/100CANON")}};
    // A destination outside MoveTo whose folders are missing: refused,
    // nothing made there.
    const QString outside = tmp.filePath("elsewhere/2019/2019-06/box1");
    jobs.append({root + "/Scans/box1", outside});

    const QString jdir = tmp.filePath("journal");
    Journal journal(jdir);
    QVERIFY(journal.begin(Journal::MoveRun));
    const MoveRunResult moved = executeMoves(journal, jobs, sorted);
    journal.finish();
    // A refused job is listed in failures and is no error of the run; the other job still goes
    // through.
    QVERIFY(moved.error.isEmpty());
    QCOMPARE(moved.moved.size(), 1);
    QCOMPARE(moved.moved.first().dpathTo, sorted + "/Camera/2019/2019-06/100CANON");
    QVERIFY(QFileInfo::exists(sorted + "/Camera/2019/2019-06/100CANON/IMG_2.JPG"));
    QCOMPARE(moved.failures.size(), 1);
    QCOMPARE(moved.failures.first().dpath, root + "/Scans/box1");
    QVERIFY(!QFileInfo::exists(tmp.filePath("elsewhere")));
    QVERIFY(QFileInfo::exists(root + "/Scans/box1/s.tiff"));

    // Each made folder is in the journal, parents first.
    QStringList created;
    for (const Journal::Change &c : runChanges(journal.runId(), jdir)) {
        if (c.kind == Journal::Created) {
            QCOMPARE(c.state, Journal::Done);
            created << c.fromText();
        }
    }
    // 100CANON is absent because it was moved, not created.
    QCOMPARE(created, QStringList({sorted + "/Camera", sorted + "/Camera/2019", sorted + "/Camera/2019/2019-06"}));
}

// Needs no display: this main makes a QCoreApplication only.
QTEST_GUILESS_MAIN(TestDatePlan)
#include "tst_dateplan.moc"
