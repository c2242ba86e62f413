// The picture index in real runs, on real EXIF JPEGs: a second plan opens
// no picture, a picture changed in any of the ways a file changes is read
// again, the duplicate check's second comparison reads no unchanged file, a
// run killed while it works leaves an index that is used and right, the
// window and the command line plan at once, and an index that cannot be
// used is said once and changes nothing else.
//
// The pictures are made once and left alone for the index's settle time
// (facts of files changed less than 3 s before a run are not kept), so that
// the runs below may store them. XDG_CACHE_HOME is this test's own.
#include "categorizer/FrmDirCategoryBase.h"
#include "ui_FrmDirCategoryBase.h"

#include "engine/compare/foldermatch.h"
#include "engine/dates/indexchecksumcache.h"
#include "engine/dates/pictureindex.h"
#include "engine/plan/plansession.h"
#include "fstree.h"
#include "openwatch.h"
#include "pictures.h"
#include "testutil.h"

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <ctime>
#include <sqlite3.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>

namespace {

const QByteArray TEMPLATE_DATE = "2019:06:14 10:20:30";

QByteArray enc(const QString &path) { return QFile::encodeName(path); }

qint64 nowNs()
{
    struct timespec t;
    ::clock_gettime(CLOCK_REALTIME, &t);
    return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// The latest change time of the files below root.
qint64 latestChange(const QString &root)
{
    qint64 latest = 0;
    QDirIterator it(root, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        struct stat st;
        if (::stat(enc(it.next()).constData(), &st) == 0)
            latest = std::max(latest, qint64(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec);
    }
    return latest;
}

bool setMtime(const QString &fpath, const struct timespec &t)
{
    const struct timespec times[2] = {t, t};
    return ::utimensat(AT_FDCWD, enc(fpath).constData(), times, 0) == 0;
}

struct timespec mtimeOf(const QString &fpath)
{
    struct stat st {};
    ::stat(enc(fpath).constData(), &st);
    return st.st_mtim;
}

// Each folder's group and date source as the plan has them.
QMap<QString, QString> groupsOf(const PlanSession &s)
{
    QMap<QString, QString> out;
    for (auto it = s.planEntries().cbegin(); it != s.planEntries().cend(); ++it)
        out.insert(it.key(), it.value().group + " " + photoDateSourceName(it.value().dateSource()));
    return out;
}

// Waits for an entry named name in dir to be made (IN_CREATE) or written
// (IN_MODIFY), woken by the kernel: a kill must land while a run works.
class EntryWait
{
public:
    EntryWait(const QString &dir, uint32_t mask) : fd(inotify_init1(IN_CLOEXEC | IN_NONBLOCK))
    {
        ok = fd >= 0 && inotify_add_watch(fd, enc(dir).constData(), mask) >= 0;
    }
    ~EntryWait() { ::close(fd); }
    bool wait(const QByteArray &name, int timeoutMs)
    {
        QElapsedTimer clock;
        clock.start();
        while (ok && clock.elapsed() < timeoutMs) {
            pollfd p{fd, POLLIN, 0};
            ::poll(&p, 1, int(std::max<qint64>(1, timeoutMs - clock.elapsed())));
            alignas(inotify_event) char buf[4096];
            ssize_t n;
            while ((n = ::read(fd, buf, sizeof buf)) > 0) {
                for (ssize_t i = 0; i < n;) {
                    const auto *e = reinterpret_cast<const inotify_event *>(buf + i);
                    if (e->len > 0 && name == e->name)
                        return true;
                    i += ssize_t(sizeof(inotify_event) + e->len);
                }
            }
        }
        return false;
    }

private:
    int fd;
    bool ok = false;
};

// What a run says on stderr besides the summary that ends every --plan.
QByteArray notes(QByteArray err)
{
    static const QRegularExpression summary(QStringLiteral("^Found \\d+ folders?: [^\n]*\n"),
                                            QRegularExpression::MultilineOption);
    return QString::fromUtf8(err).remove(summary).toUtf8();
}

struct Run {
    int status = -1;
    QByteArray out;
    QByteArray err;
};

} // namespace

class TestIndexPlan : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void secondPlanOpensNoPicture();
    void changedPictureIsReadAgain_data();
    void changedPictureIsReadAgain();
    void duplicateCheckReadsNoUnchangedFileTwice();
    void killedRunLeavesARightIndex_data();
    void killedRunLeavesARightIndex();
    void windowAndCommandLineAtOnce();
    void indexReadInAnotherZone_data();
    void indexReadInAnotherZone();
    void unusableIndexIsSaidOnce_data();
    void unusableIndexIsSaidOnce();
    void windowKeepsTheReasonInTheStatusTip();

private:
    // The category entry below matches anywhere in a path.
    QTemporaryDir tmp = tempDirAvoiding({"cam"});
    QString exe, photos, ctg, cacheDir, indexFile;
    QByteArray templateJpeg;
    // The plans made without the index: what every run must give.
    QByteArray expectedSmall, expectedBig;

    QByteArray jpegWithDate(const QByteArray &date) const
    {
        QByteArray data = templateJpeg;
        return data.replace(TEMPLATE_DATE, date);
    }
    bool putJpeg(const QString &fpath, const QByteArray &date) const
    {
        return fstree::put(fpath, jpegWithDate(date));
    }
    void freshIndex()
    {
        QDir(cacheDir).removeRecursively();
        QVERIFY(QDir().mkpath(cacheDir + "/folvane"));
    }
    std::unique_ptr<PlanSession> plan(const QString &target, bool useIndex = true)
    {
        auto s = std::make_unique<PlanSession>();
        s->setUseIndex(useIndex);
        s->loadCategoryFile(ctg);
        s->addTargets({target});
        s->makePlan();
        return s;
    }
    void start(QProcess &p, const QStringList &args, const QString &zone = QString())
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove("QT_QPA_PLATFORM");
        env.remove("DISPLAY");
        env.insert("XDG_STATE_HOME", tmp.filePath("state"));
        env.insert("XDG_CONFIG_HOME", tmp.filePath("config"));
        if (!zone.isEmpty())
            env.insert("TZ", zone);
        p.setProcessEnvironment(env);
        p.start(exe, QStringList{"--lang", "en"} + args);
    }
    Run run(const QStringList &args, const QString &zone = QString())
    {
        QProcess p;
        start(p, args, zone);
        p.waitForFinished(120000);
        return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAllStandardOutput(),
                notes(p.readAllStandardError())};
    }
};

void TestIndexPlan::initTestCase()
{
    QVERIFY(tmp.isValid());
    if (QStandardPaths::findExecutable("exiftool").isEmpty())
        QSKIP("exiftool (libimage-exiftool-perl) is not installed");
    exe = tmp.filePath("bin/folvane");
    QDir().mkpath(tmp.filePath("bin"));
    QVERIFY(QFile::copy(QStringLiteral(FOLVANE_EXE), exe));
    QFile::setPermissions(exe, QFile::permissions(QStringLiteral(FOLVANE_EXE)));
    cacheDir = tmp.filePath("cache");
    indexFile = cacheDir + "/folvane/pictures.sqlite";
    qputenv("XDG_CACHE_HOME", enc(cacheDir));
    photos = tmp.filePath("photos");
    ctg = tmp.filePath("dates.ctg");
    QVERIFY(writeFile(ctg, (tmp.filePath("sorted") + "\ncam, Photos/{year}-{month}\n").toUtf8()));

    // One JPEG tagged by exiftool; the others are copies with another date
    // of the same length.
    const QString fjpeg = tmp.filePath("template.jpg");
    QVERIFY(makeImage(fjpeg));
    QVERIFY(exiftool(fjpeg, {"DateTimeOriginal=" + QString::fromLatin1(TEMPLATE_DATE)}));
    templateJpeg = readFile(fjpeg);
    QCOMPARE(templateJpeg.count(TEMPLATE_DATE), 1);

    // Dated by EXIF, by a file time and by a file name.
    QVERIFY(putJpeg(photos + "/small/cam1/IMG_1.JPG", "2019:06:14 10:20:30"));
    QVERIFY(putJpeg(photos + "/small/cam1/IMG_2.JPG", "2018:03:01 08:00:00"));
    QVERIFY(putJpeg(photos + "/small/cam2/IMG_3.JPG", "2020:01:02 08:00:00"));
    QVERIFY(makeImage(photos + "/small/cam2/shot.png"));
    QVERIFY(touchD(photos + "/small/cam2/shot.png", "2015-05-05 12:00"));
    QVERIFY(makeImage(photos + "/small/cam3/IMG_20120304_101010.png"));
    QVERIFY(touchD(photos + "/small/cam3/IMG_20120304_101010.png", "2021-01-01 12:00"));
    // Taken at 02:30 on the night New York's clocks skipped that hour.
    QVERIFY(putJpeg(photos + "/gap/cam/IMG_1.JPG", "2021:03:14 02:30:00"));
    for (const char *change : {"rewrite", "touch", "rename"}) {
        QVERIFY(putJpeg(photos + "/change/cam-" + change + "/IMG_1.JPG", "2019:06:14 10:20:30"));
        QVERIFY(putJpeg(photos + "/change/cam-" + change + "/IMG_2.JPG", "2019:07:01 10:20:30"));
    }
    // Files the duplicate check hashes (above its byte-by-byte size).
    for (const char *name : {"a.bin", "b.bin", "c.bin"}) {
        QByteArray data(100 * 1024, Qt::Uninitialized);
        for (int i = 0; i < data.size(); ++i)
            data[i] = char((i * 131 + name[0] * 7) ^ (i >> 8));
        QVERIFY(fstree::put(photos + "/dupes/src/" + name, data));
        QVERIFY(fstree::put(photos + "/dupes/dst/" + name, data));
    }
    // A tree a run takes a while over, for the kill and for two runs at once.
    for (int i = 0; i < 2000; ++i) {
        const QString dir = QString("%1/big/s%2/cam%3").arg(photos).arg(i % 20).arg(i, 4, 10, QChar('0'));
        for (int k = 0; k < 2; ++k)
            QVERIFY(putJpeg(QString("%1/IMG_%2.JPG").arg(dir).arg(k),
                            QString("%1:%2:%3 10:20:30")
                                .arg(2000 + i % 20)
                                .arg(1 + (i + k) % 12, 2, 10, QChar('0'))
                                .arg(1 + i % 28, 2, 10, QChar('0'))
                                .toLatin1()));
    }

    const Run small = run({"--plan", "--json", "--no-index", "--category", ctg, photos + "/small"});
    QVERIFY2(small.status == 0 && small.err.isEmpty(), small.err.constData());
    expectedSmall = small.out;
    const Run big = run({"--plan", "--json", "--no-index", "--category", ctg, photos + "/big"});
    QVERIFY2(big.status == 0 && big.err.isEmpty(), big.err.constData());
    expectedBig = big.out;
    QCOMPARE(QJsonDocument::fromJson(expectedBig).object().value("folders").toArray().size(), 2000);
    // Not written by a run with --no-index.
    QVERIFY(!QFileInfo::exists(indexFile));

    // Left alone for the settle time once, for every test below.
    const qint64 settled = latestChange(photos) + 3'100'000'000;
    QTRY_VERIFY_WITH_TIMEOUT(nowNs() > settled, 20000);
}

void TestIndexPlan::init()
{
    resetOptions();
}

void TestIndexPlan::secondPlanOpensNoPicture()
{
    freshIndex();
    const QString small = photos + "/small";
    const QMap<QString, QString> expected{{small + "/cam1", "Photos/2018-03 exif"},
                                          {small + "/cam2", "Photos/2015-05 file-time"},
                                          {small + "/cam3", "Photos/2012-03 file-name"}};
    const auto first = plan(small);
    QCOMPARE(first->indexMessage(), QString());
    QVERIFY(QFileInfo::exists(indexFile));
    QCOMPARE(groupsOf(*first), expected);

    OpenWatch watch(small);
    QVERIFY(watch.isValid());
    const auto second = plan(small);
    QCOMPARE(watch.openedFiles(), QStringList());
    QCOMPARE(groupsOf(*second), expected);
    QCOMPARE(second->movePlan().fromTo, first->movePlan().fromTo);

    // The same plan without the index reads the pictures (the watch sees
    // them), as the command line does with the index it left.
    const auto without = plan(small, false);
    QCOMPARE(groupsOf(*without), expected);
    QStringList opened = watch.openedFiles();
    opened.removeDuplicates();
    opened.sort();
    QCOMPARE(opened, QStringList({small + "/cam1/IMG_1.JPG", small + "/cam1/IMG_2.JPG", small + "/cam2/IMG_3.JPG",
                                  small + "/cam2/shot.png", small + "/cam3/IMG_20120304_101010.png"}));
    const Run cli = run({"--plan", "--json", "--category", ctg, small});
    QVERIFY2(cli.status == 0 && cli.err.isEmpty(), cli.err.constData());
    QCOMPARE(cli.out, expectedSmall);
    QCOMPARE(watch.openedFiles(), QStringList());
}

void TestIndexPlan::changedPictureIsReadAgain_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<QString>("group");
    QTest::newRow("new bytes of the same size, time set back") << "rewrite" << "Photos/2001-02 exif";
    QTest::newRow("touched") << "touch" << "Photos/2019-06 exif";
    QTest::newRow("replaced by rename") << "rename" << "Photos/2001-02 exif";
}

void TestIndexPlan::changedPictureIsReadAgain()
{
    QFETCH(QString, change);
    QFETCH(QString, group);
    const QString dir = photos + "/change/cam-" + change;
    const QString fpath = dir + "/IMG_1.JPG";
    // The index learns the folder.
    QCOMPARE(groupsOf(*plan(dir)).value(dir), QString("Photos/2019-06 exif"));
    OpenWatch unchanged(dir);
    QCOMPARE(groupsOf(*plan(dir)).value(dir), QString("Photos/2019-06 exif"));
    QCOMPARE(unchanged.openedFiles(), QStringList());

    const struct timespec before = mtimeOf(fpath);
    const QByteArray older = jpegWithDate("2001:02:03 04:05:06");
    if (change == "rewrite") {
        // In place: the same inode, size and modification time.
        QFile f(fpath);
        QVERIFY(f.open(QIODevice::ReadWrite));
        QCOMPARE(f.write(older), qint64(older.size()));
        f.close();
        QVERIFY(setMtime(fpath, before));
    } else if (change == "touch") {
        QVERIFY(setMtime(fpath, {before.tv_sec + 60, before.tv_nsec}));
    } else {
        QVERIFY(fstree::put(dir + "/.IMG_1.JPG.new", older));
        QVERIFY(setMtime(dir + "/.IMG_1.JPG.new", before));
        QCOMPARE(::rename(enc(dir + "/.IMG_1.JPG.new").constData(), enc(fpath).constData()), 0);
    }
    OpenWatch watch(dir);
    QCOMPARE(groupsOf(*plan(dir)).value(dir), group);
    QCOMPARE(watch.openedFiles(), QStringList{fpath});
}

void TestIndexPlan::duplicateCheckReadsNoUnchangedFileTwice()
{
    freshIndex();
    const QByteArray src = enc(photos + "/dupes/src"), dst = enc(photos + "/dupes/dst");
    {
        PlanSession s;
        const std::unique_ptr<ChecksumCache> cache = s.makeChecksumCache();
        QVERIFY(dynamic_cast<IndexChecksumCache *>(cache.get()));
        QCOMPARE(compareFolders(src, dst, cache.get()).verdict, FolderMatch::Same);
        s.commitIndex();
        QCOMPARE(s.indexMessage(), QString());
    }
    OpenWatch watch(photos + "/dupes");
    QVERIFY(watch.isValid());
    {
        PlanSession s;
        const std::unique_ptr<ChecksumCache> cache = s.makeChecksumCache();
        const FolderMatch m = compareFolders(src, dst, cache.get());
        QCOMPARE(m.verdict, FolderMatch::Same);
        QCOMPARE(m.sameFiles.size(), 3);
        QCOMPARE(watch.openedFiles(), QStringList());
    }

    // New bytes of the same size under the old time: read again, and found
    // to differ; the others still are not read.
    const QString changed = photos + "/dupes/dst/b.bin";
    const struct timespec before = mtimeOf(changed);
    QByteArray data = readFile(changed);
    data[50000] = char(data[50000] + 1);
    {
        QFile f(changed);
        QVERIFY(f.open(QIODevice::ReadWrite));
        QCOMPARE(f.write(data), qint64(data.size()));
    }
    QVERIFY(setMtime(changed, before));
    watch.openedFiles();
    {
        PlanSession s;
        const std::unique_ptr<ChecksumCache> cache = s.makeChecksumCache();
        const FolderMatch m = compareFolders(src, dst, cache.get());
        QCOMPARE(m.verdict, FolderMatch::Conflict);
        QCOMPARE(m.conflicts.size(), 1);
        QCOMPARE(m.conflicts.first().name, QByteArray("b.bin"));
        QCOMPARE(watch.openedFiles(), QStringList{changed});
    }

    // Without the index: a checksum cache of the run alone.
    PlanSession s;
    s.setUseIndex(false);
    const std::unique_ptr<ChecksumCache> cache = s.makeChecksumCache();
    QVERIFY(dynamic_cast<MemoryChecksumCache *>(cache.get()));
}

void TestIndexPlan::killedRunLeavesARightIndex_data()
{
    QTest::addColumn<bool>("whileWriting");
    QTest::newRow("killed while planning") << false;
    QTest::newRow("killed while writing the index") << true;
}

void TestIndexPlan::killedRunLeavesARightIndex()
{
    QFETCH(bool, whileWriting);
    freshIndex();
    if (whileWriting) {
        // The index is there already, so that the run's first write to its
        // log is the run's facts.
        PictureIndex index;
        QVERIFY(index.open(indexFile).used());
    }
    const QStringList args{"--plan", "--json", "--category", ctg, photos + "/big"};
    {
        EntryWait entry(cacheDir + "/folvane", whileWriting ? IN_MODIFY : IN_CREATE);
        QProcess p;
        // Nobody reads its output meanwhile: it must not wait for a reader.
        p.setStandardOutputFile(QProcess::nullDevice());
        start(p, args);
        QVERIFY(p.waitForStarted());
        QVERIFY(entry.wait(whileWriting ? "pictures.sqlite-wal" : "pictures.sqlite", 60000));
        QCOMPARE(::kill(pid_t(p.processId()), SIGKILL), 0);
        QVERIFY(p.waitForFinished(60000));
        QVERIFY2(p.exitStatus() == QProcess::CrashExit, "the run ended before it could be killed");
    }
    // Used as it is: a killed run leaves its facts unwritten or written
    // whole, never a damaged file.
    {
        PictureIndex index;
        QCOMPARE(index.open(indexFile).code, PictureIndex::Status::Ok);
    }
    // And right: the runs after it plan as a run without the index.
    for (int i = 0; i < 2; ++i) {
        const Run r = run(args);
        QVERIFY2(r.status == 0 && r.err.isEmpty(), r.err.constData());
        QCOMPARE(r.out, expectedBig);
    }
    QVERIFY(QDir(cacheDir + "/folvane").entryList({"*.corrupt-*"}).isEmpty());
}

void TestIndexPlan::windowAndCommandLineAtOnce()
{
    freshIndex();
    const QString big = photos + "/big";
    QMap<QString, QString> expected;
    for (const QJsonValue &v : QJsonDocument::fromJson(expectedBig).object().value("folders").toArray())
        expected.insert(v.toObject().value("path").toString(), v.toObject().value("to").toString());

    // Twice: with an empty index (both write it) and a filled one.
    for (int round = 0; round < 2; ++round) {
        QProcess cli;
        // To a file: the run never waits for the window to read it.
        const QString out = tmp.filePath("cli.json");
        cli.setStandardOutputFile(out);
        start(cli, {"--plan", "--json", "--category", ctg, big});
        QVERIFY(cli.waitForStarted());
        FrmDirCategoryBase form;
        form.ui->chkCategoryFile->setChecked(true);
        QVERIFY(form.loadCategoryFile(ctg));
        form.slotAddTarget({big});
        // The window's plan runs the event loop: the run may have ended in it.
        QVERIFY(cli.state() == QProcess::NotRunning || cli.waitForFinished(120000));
        QCOMPARE(cli.exitStatus(), QProcess::NormalExit);
        QCOMPARE(cli.exitCode(), 0);
        const QByteArray err = notes(cli.readAllStandardError());
        // Only a write that waited too long for the other may be said.
        QVERIFY2(err.isEmpty() || err.contains("was being written by another program"), err.constData());
        QCOMPARE(readFile(out), expectedBig);
        QCOMPARE(form.mapFromTo, expected);
    }
    PictureIndex index;
    QCOMPARE(index.open(indexFile).code, PictureIndex::Status::Ok);
}

void TestIndexPlan::indexReadInAnotherZone_data()
{
    QTest::addColumn<QString>("writer");
    QTest::addColumn<QString>("reader");
    QTest::newRow("New York, then London") << "America/New_York" << "Europe/London";
    QTest::newRow("London, then New York") << "Europe/London" << "America/New_York";
    QTest::newRow("New York twice") << "America/New_York" << "America/New_York";
}

// The command line in one zone writes the index, in another reads it: the
// picture whose EXIF time the New York clocks skipped has its EXIF date in
// both, and the second run takes it from the index.
void TestIndexPlan::indexReadInAnotherZone()
{
    QFETCH(QString, writer);
    QFETCH(QString, reader);
    if (!QFileInfo::exists("/usr/share/zoneinfo/America/New_York"))
        QSKIP("no time zone data (tzdata) here");
    freshIndex();
    const QString gap = photos + "/gap";
    auto dateOf = [&](const Run &r) {
        const QJsonArray folders = QJsonDocument::fromJson(r.out).object().value("folders").toArray();
        if (folders.size() != 1)
            return QString("%1 folders").arg(folders.size());
        const QJsonObject f = folders.first().toObject();
        return f.value("date").toString() + " " + f.value("dateSource").toString() + " " + f.value("group").toString();
    };
    const QString expected = "2021-03-14 exif Photos/2021-03";

    const Run first = run({"--plan", "--json", "--category", ctg, gap}, writer);
    QVERIFY2(first.status == 0 && first.err.isEmpty(), first.err.constData());
    QCOMPARE(dateOf(first), expected);
    QVERIFY(QFileInfo::exists(indexFile));

    OpenWatch watch(gap);
    QVERIFY(watch.isValid());
    const Run second = run({"--plan", "--json", "--category", ctg, gap}, reader);
    QVERIFY2(second.status == 0 && second.err.isEmpty(), second.err.constData());
    QCOMPARE(dateOf(second), expected);
    QCOMPARE(watch.openedFiles(), QStringList());
}

void TestIndexPlan::unusableIndexIsSaidOnce_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QString>("said");
    QTest::addColumn<bool>("saidAgain");
    QTest::newRow("its folder cannot be made") << "file" << "is not used: its folder" << true;
    QTest::newRow("read-only file system") << "readonly" << "is not used" << true;
    QTest::newRow("damaged") << "damaged" << "was damaged: it was set aside as" << false;
    QTest::newRow("locked by another program") << "locked" << "was being written by another program" << true;
    QTest::newRow("full disk") << "full" << "is full" << true;
    QTest::newRow("--no-index") << "off" << "" << false;
}

void TestIndexPlan::unusableIndexIsSaidOnce()
{
    QFETCH(QString, setup);
    QFETCH(QString, said);
    QFETCH(bool, saidAgain);
    freshIndex();
    fstree::Mount readOnly, full;
    sqlite3 *holder = nullptr;
    const auto release = qScopeGuard([&holder] { sqlite3_close(holder); });
    if (setup == "file") {
        QVERIFY(QDir(cacheDir + "/folvane").removeRecursively());
        QVERIFY(writeFile(cacheDir + "/folvane", "in the way"));
    } else if (setup == "readonly") {
        if (!readOnly.tmpfs(cacheDir + "/folvane", "1m", true))
            QSKIP(qPrintable(readOnly.error));
    } else if (setup == "damaged") {
        QVERIFY(writeFile(indexFile, QByteArray(8192, 'x')));
    } else if (setup == "locked") {
        // An index there, and this process writing to it for the whole run.
        {
            PictureIndex index;
            QVERIFY(index.open(indexFile).used());
        }
        QCOMPARE(sqlite3_open(enc(indexFile).constData(), &holder), SQLITE_OK);
        QCOMPARE(sqlite3_exec(holder, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    } else if (setup == "full") {
        // An index there, and the rest of its disk taken.
        if (!full.tmpfs(cacheDir + "/folvane", "512k"))
            QSKIP(qPrintable(full.error));
        {
            PictureIndex index;
            QVERIFY(index.open(indexFile).used());
        }
        QFile filler(cacheDir + "/folvane/filler");
        QVERIFY(filler.open(QIODevice::WriteOnly));
        const QByteArray block(4096, 'f');
        while (filler.write(block) == block.size() && filler.flush()) {
        }
    }
    QStringList args{"--plan", "--json", "--category", ctg, photos + "/small"};
    if (setup == "off")
        args.insert(1, "--no-index");
    for (int i = 0; i < 2; ++i) {
        const Run r = run(args);
        QCOMPARE(r.status, 0);
        QCOMPARE(r.out, expectedSmall);
        const QStringList lines = QString::fromLocal8Bit(r.err).split('\n', Qt::SkipEmptyParts);
        if (said.isEmpty() || (i == 1 && !saidAgain)) {
            QVERIFY2(lines.isEmpty(), r.err.constData());
        } else {
            QCOMPARE(lines.size(), 1);
            QVERIFY2(lines.first().startsWith("folvane: The ") && lines.first().contains("picture index ")
                         && lines.first().contains(said),
                     r.err.constData());
        }
    }
    if (setup == "damaged") {
        QCOMPARE(QDir(cacheDir + "/folvane").entryList({"pictures.sqlite.corrupt-*"}).size(), 1);
        QVERIFY(QFileInfo::exists(indexFile));
    }
    if (setup == "off")
        QVERIFY(!QFileInfo::exists(indexFile));
}

void TestIndexPlan::windowKeepsTheReasonInTheStatusTip()
{
    freshIndex();
    QVERIFY(QDir(cacheDir + "/folvane").removeRecursively());
    QVERIFY(writeFile(cacheDir + "/folvane", "in the way"));
    FrmDirCategoryBase form;
    form.ui->chkCategoryFile->setChecked(true);
    QVERIFY(form.loadCategoryFile(ctg));
    form.slotAddTarget({photos + "/small"});
    QCOMPARE(form.mapFromTo.size(), 3);
    // Nothing in the way: no dialog, only the tip of the status line.
    QCOMPARE(QApplication::activeModalWidget(), nullptr);
    QVERIFY2(form.ui->lblStatus->toolTip().contains("is not used: its folder"),
             qPrintable(form.ui->lblStatus->toolTip()));
    // A run that used the index clears it.
    QVERIFY(QFile::remove(cacheDir + "/folvane"));
    form.slotReCategorize();
    QCOMPARE(form.ui->lblStatus->toolTip(), QString());
}

QTEST_MAIN(TestIndexPlan)
#include "tst_indexplan.moc"
