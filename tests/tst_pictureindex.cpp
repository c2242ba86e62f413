// The picture index on real files and real failures: keys taken from real
// pictures, a damaged file, read-only and full file systems (tmpfs mounts),
// a writer killed in the middle of a transaction and two processes writing
// at once (children of this test binary).

#include "engine/dates/photodate.h"
#include "engine/dates/pictureindex.h"
#include "pictures.h"
#include "testutil.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <sqlite3.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QByteArray enc(const QString &path) { return QFile::encodeName(path); }

qint64 fileSize(const QString &path)
{
    struct stat st;
    return ::stat(enc(path).constData(), &st) == 0 ? qint64(st.st_size) : -1;
}

// Keys of files that exist nowhere (a device number no disk has), changed
// long ago, with a wall-clock date each: set is the writer's number.
QList<PictureKey> madeUpKeys(int set, int n)
{
    QList<PictureKey> keys;
    for (int i = 0; i < n; ++i)
        keys << PictureKey{0xF0000000u + quint64(set), quint64(i + 1), 1000 + i,
                           1'500'000'000'000'000'000 + i * 1000, 1'600'000'000'000'000'000 + i * 1000};
    return keys;
}

PictureFacts madeUpFacts(int i)
{
    PictureFacts f;
    f.date = PictureDate::fromWallTime({QDate(2000 + i % 25, 1 + i % 12, 1 + i % 28), QTime(10, i % 60, 0)},
                                       PhotoDateSource::Exif);
    return f;
}

// How many of keys the index at path holds, each with its made-up facts;
// -1 when one of them is there with other facts.
int countRight(const QString &path, const QList<PictureKey> &keys)
{
    PictureIndex index;
    if (!index.open(path).used())
        return -1;
    const auto found = index.lookup(keys);
    int right = 0;
    for (int i = 0; i < found.size(); ++i) {
        if (!found[i])
            continue;
        if (!found[i]->date || found[i]->date->wallTime != madeUpFacts(i).date->wallTime)
            return -1;
        ++right;
    }
    return right;
}

// Rows in the table, stale ones included.
qint64 rowCount(const QString &path)
{
    sqlite3 *db = nullptr;
    qint64 n = -1;
    if (sqlite3_open_v2(enc(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt *st = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT count(*) FROM pictures", -1, &st, nullptr) == SQLITE_OK
            && sqlite3_step(st) == SQLITE_ROW)
            n = sqlite3_column_int64(st, 0);
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
    return n;
}

// A status as a child prints it, and its code read back.
QByteArray lineOf(const PictureIndex::Status &s)
{
    return QByteArray::number(int(s.code)) + ' ' + s.message.toUtf8() + '\n';
}

int codeOf(const QByteArray &line)
{
    bool ok = false;
    const int code = line.split(' ').value(0).toInt(&ok);
    return ok ? code : -1;
}

void say(const QByteArray &text)
{
    if (::write(1, text.constData(), size_t(text.size())) != text.size())
        ::_exit(3);
}

// Waits for a line on standard input (or its end).
void awaitLine()
{
    char c;
    while (::read(0, &c, 1) == 1 && c != '\n') {
    }
}

// The test binary started with TST_PICTUREINDEX set ("job\npath") is a
// child that works on the index at path and exits:
//   open    opens it and prints the status ("code message")
//   hold    keeps the write lock (a plain SQLite transaction) until a line
//           comes on its standard input
//   write1, write2
//           puts its set of made-up facts, prints "ready", commits when a
//           line comes and prints the status
//   killed  commits set 1 and prints "committed"; after a line, changes
//           every date in a transaction it never commits, prints "ready"
//           and waits to be killed
// Called from the test object's constructor, when the globals the engine
// uses are set up.
void runChildIfAsked()
{
    const QByteArray job = qgetenv("TST_PICTUREINDEX");
    if (job.isEmpty())
        return;
    const QList<QByteArray> parts = job.split('\n');
    const QByteArray what = parts.value(0);
    if (what == "probe")
        ::_exit(42);
    const QString path = QFile::decodeName(parts.value(1));
    if (what == "open") {
        PictureIndex index;
        say(lineOf(index.open(path)));
        ::_exit(0);
    }
    if (what == "hold" || what == "killed") {
        if (what == "killed") {
            // Never closed: the committed set stays in the WAL, not yet in
            // the file.
            auto *index = new PictureIndex;
            if (!index->open(path).used())
                ::_exit(2);
            const QList<PictureKey> keys = madeUpKeys(1, 3000);
            for (int i = 0; i < keys.size(); ++i)
                index->put(keys[i], madeUpFacts(i));
            if (index->commit().code != PictureIndex::Status::Ok)
                ::_exit(2);
            say("committed\n");
            awaitLine();
        }
        sqlite3 *db = nullptr;
        if (sqlite3_open_v2(enc(path).constData(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
            ::_exit(2);
        // A cache of one page: the changes go to the WAL before any commit.
        const char *sql = what == "hold" ? "BEGIN IMMEDIATE"
                                         : "PRAGMA cache_size = 1; BEGIN IMMEDIATE;"
                                           " UPDATE pictures SET date = date + 86400000";
        if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
            ::_exit(2);
        say("ready\n");
        awaitLine();
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close(db);
        ::_exit(0);
    }
    if (what == "write1" || what == "write2") {
        PictureIndex index;
        if (!index.open(path).used())
            ::_exit(2);
        const QList<PictureKey> keys = madeUpKeys(what == "write1" ? 1 : 2, 50000);
        for (int i = 0; i < keys.size(); ++i)
            index.put(keys[i], madeUpFacts(i));
        say("ready\n");
        awaitLine();
        say(lineOf(index.commit()));
        ::_exit(0);
    }
    ::_exit(2);
}

// A child of this binary doing job on path (see runChildIfAsked), started,
// as the user nobody when asked.
struct Child {
    QProcess process;
    bool start(const QByteArray &job, const QString &path, bool asNobody = false)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("TST_PICTUREINDEX", QString::fromLocal8Bit(job + '\n' + enc(path)));
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        if (asNobody)
            process.start("setpriv", {"--reuid=65534", "--regid=65534", "--clear-groups",
                                      QCoreApplication::applicationFilePath()});
        else
            process.start(QCoreApplication::applicationFilePath(), QStringList());
        return process.waitForStarted(30000);
    }
    // The next line it prints (empty when it ended first).
    QByteArray line()
    {
        while (!process.canReadLine()) {
            if (process.state() == QProcess::NotRunning || !process.waitForReadyRead(60000))
                return process.canReadLine() ? process.readLine().trimmed() : QByteArray();
        }
        return process.readLine().trimmed();
    }
    bool finish()
    {
        if (process.state() == QProcess::Running) {
            process.write("\n");
            process.closeWriteChannel();
        }
        return process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit
            && process.exitCode() == 0;
    }
    ~Child()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(10000);
        }
    }
};

bool canRunAsNobody()
{
    Child c;
    return c.start("probe", QString(), true) && c.process.waitForFinished(30000)
        && c.process.exitStatus() == QProcess::NormalExit && c.process.exitCode() == 42;
}

// A tmpfs mounted for one test, unmounted when it ends.
struct TmpfsMount {
    QByteArray path;
    QString error;
    bool mount(const QString &dir, const QByteArray &size, bool readOnly = false)
    {
        QDir().mkpath(dir);
        const QByteArray target = enc(dir);
        if (::mount("tmpfs", target.constData(), "tmpfs", readOnly ? MS_RDONLY : 0, ("size=" + size).constData())
            != 0) {
            error = QStringLiteral("cannot mount a tmpfs here (%1); needs root in a system that allows mounts")
                        .arg(QString::fromLocal8Bit(std::strerror(errno)));
            return false;
        }
        path = target;
        return true;
    }
    bool remountReadOnly()
    {
        return ::mount(nullptr, path.constData(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0;
    }
    ~TmpfsMount()
    {
        if (!path.isEmpty() && ::umount2(path.constData(), 0) != 0)
            ::umount2(path.constData(), MNT_DETACH);
    }
};

// Waits until the file system's clock has moved past ns, so that the next
// change of a file in dir gets another change time than one made at ns
// (its clock ticks coarsely: two changes within one tick look the same).
bool clockPast(const QString &dir, qint64 ns)
{
    const QString probe = dir + "/.clock";
    return QTest::qWaitFor([&] { return writeFile(probe, "t") && pictureKey(probe)->ctimeNs > ns; }, 10000);
}

// The same bytes with a new content: every byte turned.
bool rewriteSameSize(const QString &fpath)
{
    QByteArray data = readFile(fpath);
    for (char &c : data)
        c = char(~c);
    QFile f(fpath);
    return f.open(QIODevice::ReadWrite) && f.write(data) == data.size();
}

bool setMtime(const QString &fpath, const struct timespec &t)
{
    const struct timespec times[2] = {t, t};
    return ::utimensat(AT_FDCWD, enc(fpath).constData(), times, 0) == 0;
}

} // namespace

class TestPictureIndex : public QObject
{
    Q_OBJECT

public:
    TestPictureIndex() { runChildIfAsked(); }

private slots:
    void roundTrip();
    void wallClockDatesKeepTheirFields();
    void earlierLayoutIsReadAgain();
    void changedFileMisses_data();
    void changedFileMisses();
    void recentChangeIsNotStored();
    void damagedFileIsSetAside_data();
    void damagedFileIsSetAside();
    void readOnly_data();
    void readOnly();
    void fullDisk();
    void killedWriter();
    void lockedWriterDropsItsFacts();
    void twoWritersAtOnce();

private:
    QTemporaryDir tmp;
    QString indexPath() const { return tmp.filePath("cache/folvane/pictures.sqlite"); }
};

void TestPictureIndex::roundTrip()
{
    if (QStandardPaths::findExecutable("exiftool").isEmpty())
        QSKIP("exiftool (libimage-exiftool-perl) is not installed");
    const QString dir = tmp.filePath("round");
    QVERIFY(makePicture(dir, {"exif.jpg", {"DateTimeOriginal=2019:06:14 10:20:30"}, "2023-01-01 08:00"}));
    QVERIFY(makePicture(dir, {"plain.png", {}, "2010-05-06 09:00:01.250"}));
    QVERIFY(makePicture(dir, {"summed.jpg", {"DateTimeOriginal=2001:02:03 04:05:06"}, "2023-01-01"}));
    QVERIFY(makePicture(dir, {"unknown.jpg", {}, "2023-01-01"}));
    const QStringList names{"exif.jpg", "plain.png", "summed.jpg"};
    QList<PictureKey> keys;
    QList<PictureDate> dates;
    for (const QString &name : names) {
        keys << *pictureKey(dir + "/" + name);
        dates << pictureDate(dir + "/" + name);
    }
    QCOMPARE(dates[0].source, PhotoDateSource::Exif);
    QCOMPARE(dates[1].source, PhotoDateSource::FileTime);
    const QByteArray sum = QByteArray::fromHex("00112233445566778899aabbccddeeff");
    {
        PictureIndex index;
        index.setSettleTime(0);
        const PictureIndex::Status s = index.open(indexPath());
        QCOMPARE(s.code, PictureIndex::Status::Ok);
        QVERIFY(s.message.isEmpty());
        for (int i = 0; i < keys.size(); ++i)
            index.put(keys[i], PictureFacts{dates[i], i == 2 ? sum : QByteArray()});
        // A checksum of a length that is none: not kept.
        index.put(*pictureKey(dir + "/unknown.jpg"), PictureFacts{std::nullopt, "short"});
        QCOMPARE(index.pending(), 3);
        QCOMPARE(index.commit().code, PictureIndex::Status::Ok);
        QCOMPARE(index.pending(), 0);
    }

    PictureIndex index;
    index.setSettleTime(0);
    QCOMPARE(index.open(indexPath()).code, PictureIndex::Status::Ok);
    // In the order asked, a picture never put among them.
    const QList<PictureKey> asked{keys[2], *pictureKey(dir + "/unknown.jpg"), keys[0], keys[1]};
    const auto found = index.lookup(asked);
    QCOMPARE(found.size(), 4);
    QVERIFY(!found[1]);
    const int order[] = {2, -1, 0, 1};
    for (int n : {0, 2, 3}) {
        const int i = order[n];
        QVERIFY2(found[n] && found[n]->date, qPrintable(names[i]));
        QCOMPARE(found[n]->date->source, dates[i].source);
        QCOMPARE(found[n]->date->wallTime.toString(), dates[i].wallTime.toString());
        QCOMPARE(found[n]->date->fileTime, dates[i].fileTime);
        QCOMPARE(found[n]->checksum, i == 2 ? sum : QByteArray());
    }
    // The file time to the millisecond, as the picture gave it.
    QCOMPARE(found[3]->date->fileTime.toMSecsSinceEpoch() % 1000, 250);
    // A file asked for twice, alone and among others (nearby inodes are
    // read in one walk over their rows), beside a version the index does
    // not hold.
    PictureKey older = keys[1];
    older.mtimeNs -= 1000;
    for (const QList<PictureKey> &twice : {QList<PictureKey>{keys[0], keys[0]}, QList<PictureKey>{keys[2], keys[1], older, keys[1]}}) {
        const auto again = index.lookup(twice);
        for (int n = 0; n < twice.size(); ++n)
            QCOMPARE(bool(again[n]), twice[n] != older);
    }

    // A checksum put later for the same version keeps the date, and a date
    // put later keeps the checksum.
    index.put(keys[0], PictureFacts{std::nullopt, sum});
    const WallTime later{QDate(2002, 2, 2), QTime(2, 2)};
    index.put(keys[2], PictureFacts{PictureDate::fromWallTime(later, PhotoDateSource::Exif), {}});
    QCOMPARE(index.commit().code, PictureIndex::Status::Ok);
    const auto merged = index.lookup({keys[0], keys[2]});
    QVERIFY(merged[0]->date->wallTime == dates[0].wallTime);
    QCOMPARE(merged[0]->checksum, sum);
    QVERIFY(merged[1]->date->wallTime == later);
    QCOMPARE(merged[1]->checksum, sum);
}

void TestPictureIndex::wallClockDatesKeepTheirFields()
{
    // EXIF and file-name dates are wall-clock times: read again after the
    // time zone changed they are the same 02:30, also where that zone's
    // clocks skipped 02:00 to 03:00 that night. A file time is an instant,
    // its wall time the local time of now.
    if (!QFileInfo::exists("/usr/share/zoneinfo/America/New_York"))
        QSKIP("no time zone data (tzdata) here");
    const QByteArray oldTz = qgetenv("TZ");
    auto restore = qScopeGuard([&] {
        if (oldTz.isNull())
            qunsetenv("TZ");
        else
            qputenv("TZ", oldTz);
        ::tzset();
    });
    qputenv("TZ", "Europe/London");
    ::tzset();
    const WallTime wall{QDate(2021, 3, 14), QTime(2, 30)};
    const qint64 instant = 1'300'000'000'123;
    const QList<PictureKey> keys = madeUpKeys(7, 3);
    {
        PictureIndex index;
        QVERIFY(index.open(indexPath()).used());
        index.put(keys[0], PictureFacts{PictureDate::fromWallTime(wall, PhotoDateSource::Exif), {}});
        index.put(keys[1], PictureFacts{PictureDate::fromFileTime(instant), {}});
        index.put(keys[2], PictureFacts{PictureDate::fromWallTime(wall, PhotoDateSource::FileName), {}});
        QCOMPARE(index.commit().code, PictureIndex::Status::Ok);
    }
    qputenv("TZ", "America/New_York");
    ::tzset();
    PictureIndex index;
    QVERIFY(index.open(indexPath()).used());
    const auto found = index.lookup(keys);
    QVERIFY(found[0] && found[1] && found[2]);
    QCOMPARE(found[0]->date->source, PhotoDateSource::Exif);
    QCOMPARE(found[2]->date->source, PhotoDateSource::FileName);
    for (int i : {0, 2})
        QCOMPARE(found[i]->date->wallTime.toString(), QString("2021-03-14 02:30:00"));
    QCOMPARE(found[1]->date->source, PhotoDateSource::FileTime);
    QCOMPARE(found[1]->date->fileTime.toMSecsSinceEpoch(), instant);
    // 2011-03-13 07:06:40 UTC, in New York after that year's change.
    QCOMPARE(found[1]->date->wallTime.toString(), QString("2011-03-13 03:06:40"));
}

// An index an earlier layout wrote is emptied and read again: its rows may
// hold what an older reader misread (the file time of a picture whose EXIF
// time a clock change skips).
void TestPictureIndex::earlierLayoutIsReadAgain()
{
    const QString path = tmp.filePath("earlier/pictures.sqlite");
    const QList<PictureKey> keys = madeUpKeys(8, 5);
    {
        PictureIndex index;
        QVERIFY(index.open(path).used());
        for (int i = 0; i < keys.size(); ++i)
            index.put(keys[i], madeUpFacts(i));
        QCOMPARE(index.commit().code, PictureIndex::Status::Ok);
    }
    QCOMPARE(countRight(path, keys), 5);
    sqlite3 *db = nullptr;
    QCOMPARE(sqlite3_open(enc(path).constData(), &db), SQLITE_OK);
    QCOMPARE(sqlite3_exec(db, "PRAGMA user_version = 1", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);

    QCOMPARE(countRight(path, keys), 0);
    QCOMPARE(rowCount(path), 0);
}

void TestPictureIndex::changedFileMisses_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<bool>("hit");
    QTest::newRow("new bytes of the same size, old time set back") << "rewrite" << false;
    QTest::newRow("touched") << "touch" << false;
    QTest::newRow("grown") << "grow" << false;
    QTest::newRow("replaced by a rename (new inode, same size and time)") << "replace" << false;
    QTest::newRow("its folder moved") << "move" << true;
    QTest::newRow("unchanged") << "none" << true;
}

void TestPictureIndex::changedFileMisses()
{
    QFETCH(QString, change);
    QFETCH(bool, hit);
    const QString dir = tmp.filePath("changed-" + change);
    const QString fpath = dir + "/a.jpg";
    QVERIFY(makeImage(fpath));
    struct timespec old = {1'400'000'000, 123'456'789};
    QVERIFY(setMtime(fpath, old));
    const PictureKey before = *pictureKey(fpath);
    const PictureFacts facts = madeUpFacts(1);
    {
        PictureIndex index;
        index.setSettleTime(0);
        QVERIFY(index.open(indexPath()).used());
        index.put(before, facts);
        QCOMPARE(index.commit().code, PictureIndex::Status::Ok);
    }
    QVERIFY(clockPast(dir, before.ctimeNs));

    QString now = fpath;
    if (change == "rewrite") {
        QVERIFY(rewriteSameSize(fpath));
        QVERIFY(setMtime(fpath, old));
    } else if (change == "touch") {
        QVERIFY(setMtime(fpath, {1'400'000'001, 0}));
    } else if (change == "grow") {
        QFile f(fpath);
        QVERIFY(f.open(QIODevice::Append) && f.write("x") == 1);
    } else if (change == "replace") {
        QVERIFY(writeFile(dir + "/new.jpg", readFile(fpath)));
        QVERIFY(setMtime(dir + "/new.jpg", old));
        QVERIFY(::rename(enc(dir + "/new.jpg").constData(), enc(fpath).constData()) == 0);
    } else if (change == "move") {
        // As Folvane moves folders: the folder's change time changes, not
        // its pictures'.
        QVERIFY(QDir().mkpath(tmp.filePath("moved")));
        QVERIFY(::rename(enc(dir).constData(), enc(tmp.filePath("moved/here")).constData()) == 0);
        now = tmp.filePath("moved/here/a.jpg");
    }
    const PictureKey after = *pictureKey(now);
    QCOMPARE(after.size, before.size + (change == "grow" ? 1 : 0));

    PictureIndex index;
    index.setSettleTime(0);
    QVERIFY(index.open(indexPath()).used());
    const qint64 rows = rowCount(indexPath());
    const auto found = index.lookup({after});
    QCOMPARE(bool(found[0]), hit);
    if (hit) {
        QCOMPARE(found[0]->date->wallTime.toString(), facts.date->wallTime.toString());
        return;
    }
    // Read again and put: the new version replaces the old one's row
    // (unless it is another file, a new inode).
    const PictureFacts again = madeUpFacts(2);
    index.put(after, again);
    QCOMPARE(index.commit().code, PictureIndex::Status::Ok);
    const auto both = index.lookup({before, after});
    QVERIFY(both[1] && both[1]->date->wallTime == again.date->wallTime);
    // The row of a file that is gone stays; its key can never come again
    // (a new file's change time is another).
    QCOMPARE(bool(both[0]), after.ino != before.ino);
    QCOMPARE(rowCount(indexPath()), rows + (after.ino != before.ino ? 1 : 0));
}

void TestPictureIndex::recentChangeIsNotStored()
{
    // A file changed just before the run: another change in the same tick
    // of the file system's clock would give the same key, so its facts
    // wait for a later run.
    const QString fpath = tmp.filePath("recent/a.jpg");
    QVERIFY(makeImage(fpath));
    const PictureKey key = *pictureKey(fpath);
    PictureIndex index;
    QVERIFY(index.open(indexPath()).used());
    index.put(key, madeUpFacts(1));
    QCOMPARE(index.pending(), 0);
    QCOMPARE(index.commit().code, PictureIndex::Status::Ok);
    QVERIFY(!index.lookup({key})[0]);
}

void TestPictureIndex::damagedFileIsSetAside_data()
{
    QTest::addColumn<QString>("damage");
    QTest::addColumn<bool>("seenAtOpen");
    QTest::newRow("garbage over the whole file") << "all" << true;
    QTest::newRow("garbage over the header") << "header" << true;
    QTest::newRow("garbage over a page inside") << "page" << false;
    QTest::newRow("another program's database") << "foreign" << true;
}

void TestPictureIndex::damagedFileIsSetAside()
{
    QFETCH(QString, damage);
    QFETCH(bool, seenAtOpen);
    const QString path = tmp.filePath("damaged-" + damage + "/pictures.sqlite");
    const QList<PictureKey> keys = madeUpKeys(1, 3000);
    {
        PictureIndex index;
        QVERIFY(index.open(path).used());
        for (int i = 0; i < keys.size(); ++i)
            index.put(keys[i], madeUpFacts(i));
        QCOMPARE(index.commit().code, PictureIndex::Status::Ok);
    }
    QVERIFY(!QFileInfo::exists(path + "-wal"));
    const qint64 size = fileSize(path);
    QVERIFY(size > 16 * 4096);
    QByteArray bytes = readFile(path);
    if (damage == "all") {
        for (qsizetype i = 0; i < bytes.size(); ++i)
            bytes[i] = char(i * 7 + 13);
    } else if (damage == "header") {
        bytes.replace(0, 100, QByteArray(100, '\xa5'));
    } else if (damage == "page") {
        bytes.replace(8 * 4096, 4096, QByteArray(4096, '\xa5'));
    } else {
        sqlite3 *db = nullptr;
        QVERIFY(QFile::remove(path));
        QCOMPARE(sqlite3_open(enc(path).constData(), &db), SQLITE_OK);
        QCOMPARE(sqlite3_exec(db, "CREATE TABLE notes(text); INSERT INTO notes VALUES('mine')", nullptr, nullptr, nullptr),
                 SQLITE_OK);
        sqlite3_close(db);
        bytes = readFile(path);
    }
    QVERIFY(writeFile(path, bytes));

    PictureIndex index;
    const PictureIndex::Status opened = index.open(path);
    PictureIndex::Status reported = opened;
    QList<std::optional<PictureFacts>> found = index.lookup(keys);
    if (!seenAtOpen) {
        // Found by the lookup: nothing of it is used; commit() says so.
        QCOMPARE(opened.code, PictureIndex::Status::Ok);
        index.put(keys[0], madeUpFacts(0));
        reported = index.commit();
        found = index.lookup(keys);
        QCOMPARE(found.size(), keys.size());
        QVERIFY(found[0]);
        found[0].reset();
    }
    QCOMPARE(reported.code, PictureIndex::Status::SetAside);
    QVERIFY2(reported.message.contains(".corrupt-"), qPrintable(reported.message));
    QVERIFY(index.isOpen());
    QVERIFY(std::none_of(found.cbegin(), found.cend(), [](const auto &f) { return bool(f); }));

    // The damaged file is kept as it was, and the new index works.
    const QStringList aside = QFileInfo(path).dir().entryList({"pictures.sqlite.corrupt-*"});
    QCOMPARE(aside.size(), 1);
    QCOMPARE(readFile(QFileInfo(path).dir().filePath(aside[0])), bytes);
    index.put(keys[1], madeUpFacts(1));
    QCOMPARE(index.commit().code, PictureIndex::Status::Ok);
    index.close();
    QCOMPARE(countRight(path, keys), seenAtOpen ? 1 : 2);
}

void TestPictureIndex::readOnly_data()
{
    QTest::addColumn<QString>("where");
    QTest::newRow("read-only file system, no index yet") << "mount";
    QTest::newRow("read-only file system, index there") << "remount";
    QTest::newRow("another user's folder") << "nobody";
}

void TestPictureIndex::readOnly()
{
    QFETCH(QString, where);
    const QString mnt = tmp.filePath("ro-" + where);
    const QString path = mnt + "/folvane/pictures.sqlite";
    TmpfsMount mount;
    if (where == "nobody") {
        if (!canRunAsNobody())
            QSKIP("this test cannot run as the user nobody here (setpriv missing, or the binary not reachable)");
        QVERIFY(QDir().mkpath(QFileInfo(path).path()));
        QVERIFY(::chmod(enc(tmp.path()).constData(), 0755) == 0);
        Child child;
        QVERIFY(child.start("open", path, true));
        const QByteArray line = child.line();
        QVERIFY(child.finish());
        QVERIFY2(codeOf(line) == PictureIndex::Status::ReadOnly, line.constData());
        QVERIFY2(line.contains(enc(path)), line.constData());
        QVERIFY(!QFileInfo::exists(path));
        return;
    }
    if (!mount.mount(mnt, "1m", where == "mount"))
        QSKIP(qPrintable(mount.error));
    const QList<PictureKey> keys = madeUpKeys(1, 10);
    if (where == "remount") {
        PictureIndex index;
        QVERIFY(index.open(path).used());
        index.put(keys[0], madeUpFacts(0));
        QCOMPARE(index.commit().code, PictureIndex::Status::Ok);
        index.close();
        QVERIFY(mount.remountReadOnly());
    }
    PictureIndex index;
    const PictureIndex::Status s = index.open(path);
    QCOMPARE(s.code, PictureIndex::Status::ReadOnly);
    QVERIFY(!s.used());
    QVERIFY2(s.message.contains(QFileInfo(path).path()), qPrintable(s.message));
    QVERIFY(!index.isOpen());
    // Said once: the rest of the run goes on as without an index.
    QVERIFY(!index.lookup(keys)[0]);
    index.put(keys[1], madeUpFacts(1));
    const PictureIndex::Status c = index.commit();
    QCOMPARE(c.code, PictureIndex::Status::NotOpen);
    QVERIFY(c.message.isEmpty());
}

void TestPictureIndex::fullDisk()
{
    const QString mnt = tmp.filePath("full");
    TmpfsMount mount;
    if (!mount.mount(mnt, "1m"))
        QSKIP(qPrintable(mount.error));
    const QString path = mnt + "/folvane/pictures.sqlite";
    const QList<PictureKey> first = madeUpKeys(1, 100);
    const QList<PictureKey> more = madeUpKeys(2, 5000);
    PictureIndex index;
    QVERIFY(index.open(path).used());
    for (int i = 0; i < first.size(); ++i)
        index.put(first[i], madeUpFacts(i));
    QCOMPARE(index.commit().code, PictureIndex::Status::Ok);

    // The rest of the disk taken.
    QFile filler(mnt + "/filler");
    QVERIFY(filler.open(QIODevice::WriteOnly));
    const QByteArray block(4096, 'f');
    while (filler.write(block) == block.size() && filler.flush()) {
    }
    filler.close();

    for (int i = 0; i < more.size(); ++i)
        index.put(more[i], madeUpFacts(i));
    const PictureIndex::Status s = index.commit();
    QCOMPARE(s.code, PictureIndex::Status::DiskFull);
    QVERIFY2(s.message.contains("5000") && s.message.contains(path), qPrintable(s.message));
    // Still in use, with what it held.
    QVERIFY(index.isOpen());
    QCOMPARE(index.pending(), 0);
    const auto found = index.lookup(first);
    QVERIFY(std::all_of(found.cbegin(), found.cend(), [](const auto &f) { return bool(f); }));

    // A new index cannot even be started on the full disk.
    PictureIndex other;
    const PictureIndex::Status o = other.open(mnt + "/other/pictures.sqlite");
    QVERIFY2(!o.used() && !o.message.isEmpty(), qPrintable(o.message));

    // With room again, it is written and read back as before.
    index.close();
    QVERIFY(QFile::remove(mnt + "/filler"));
    QCOMPARE(countRight(path, first), first.size());
    QCOMPARE(countRight(path, more), 0);
    QVERIFY(index.open(path).used());
    for (int i = 0; i < more.size(); ++i)
        index.put(more[i], madeUpFacts(i));
    QCOMPARE(index.commit().code, PictureIndex::Status::Ok);
    index.close();
    QCOMPARE(countRight(path, more), more.size());
}

void TestPictureIndex::killedWriter()
{
    // A child commits its facts and is killed in the middle of a
    // transaction that changed every date: the next open finds the
    // committed facts, none of the changed ones.
    const QString path = tmp.filePath("killed/pictures.sqlite");
    const QList<PictureKey> keys = madeUpKeys(1, 3000);
    Child child;
    QVERIFY(child.start("killed", path));
    QCOMPARE(child.line(), QByteArray("committed"));
    const qint64 committed = fileSize(path + "-wal");
    QVERIFY(committed > 0);
    child.process.write("\n");
    QCOMPARE(child.line(), QByteArray("ready"));
    // The uncommitted changes are in the WAL, past the committed ones.
    QVERIFY(fileSize(path + "-wal") > committed);
    QVERIFY(::kill(pid_t(child.process.processId()), SIGKILL) == 0);
    QVERIFY(child.process.waitForFinished(30000));
    QCOMPARE(child.process.exitStatus(), QProcess::CrashExit);
    QVERIFY(QFileInfo::exists(path + "-wal"));

    PictureIndex index;
    QCOMPARE(index.open(path).code, PictureIndex::Status::Ok);
    const auto found = index.lookup(keys);
    for (int i = 0; i < keys.size(); ++i) {
        QVERIFY2(found[i] && found[i]->date, qPrintable(QString::number(i)));
        QCOMPARE(found[i]->date->wallTime.toString(), madeUpFacts(i).date->wallTime.toString());
    }
}

void TestPictureIndex::lockedWriterDropsItsFacts()
{
    const QString path = tmp.filePath("locked/pictures.sqlite");
    const QList<PictureKey> keys = madeUpKeys(1, 200);
    PictureIndex index;
    index.setBusyTimeout(100);
    QVERIFY(index.open(path).used());
    index.put(keys[0], madeUpFacts(0));
    QCOMPARE(index.commit().code, PictureIndex::Status::Ok);

    Child holder;
    QVERIFY(holder.start("hold", path));
    QCOMPARE(holder.line(), QByteArray("ready"));
    // Readers do not wait for the writer.
    PictureIndex reader;
    QCOMPARE(reader.open(path).code, PictureIndex::Status::Ok);
    QVERIFY(reader.lookup({keys[0]})[0]);
    for (int i = 1; i < keys.size(); ++i)
        index.put(keys[i], madeUpFacts(i));
    const PictureIndex::Status s = index.commit();
    QCOMPARE(s.code, PictureIndex::Status::Locked);
    QVERIFY2(s.message.contains("199") && s.message.contains(path), qPrintable(s.message));
    QVERIFY(index.isOpen());
    QVERIFY(holder.finish());

    // The dropped facts are not there; the next run's are.
    QCOMPARE(countRight(path, keys), 1);
    for (int i = 1; i < keys.size(); ++i)
        index.put(keys[i], madeUpFacts(i));
    QCOMPARE(index.commit().code, PictureIndex::Status::Ok);
    QCOMPARE(countRight(path, keys), keys.size());
}

void TestPictureIndex::twoWritersAtOnce()
{
    // Both finish; each either wrote all its facts or dropped them all and
    // said so.
    const QString path = tmp.filePath("two/pictures.sqlite");
    Child one, two;
    QVERIFY(one.start("write1", path));
    QVERIFY(two.start("write2", path));
    QCOMPARE(one.line(), QByteArray("ready"));
    QCOMPARE(two.line(), QByteArray("ready"));
    one.process.write("\n");
    two.process.write("\n");
    const QByteArray said[] = {one.line(), two.line()};
    QVERIFY(one.finish());
    QVERIFY(two.finish());
    for (int set : {1, 2}) {
        const QByteArray &line = said[set - 1];
        const int right = countRight(path, madeUpKeys(set, 50000));
        if (codeOf(line) == PictureIndex::Status::Ok) {
            QCOMPARE(right, 50000);
        } else {
            QVERIFY2(codeOf(line) == PictureIndex::Status::Locked && line.contains("50000"), line.constData());
            QCOMPARE(right, 0);
        }
    }
}

QTEST_GUILESS_MAIN(TestPictureIndex)
#include "tst_pictureindex.moc"
