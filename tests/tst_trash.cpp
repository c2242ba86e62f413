// The desktop trash on real folders: the home trash and its info files,
// restoring, names that clash in the trash or at the original place, the
// trash of another mounted file system (a tmpfs) and trashes that refuse
// (immutable folders, a read-only volume).
#include "fsutil/trash.h"
#include "fsutil/fsutil.h"

#include "testutil.h"

#include <QDateTime>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <fcntl.h>
#include <cstring>
#include <ctime>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Paths are compared and passed to system calls as the bytes on disk; this turns Qt's text paths
// into them.
QByteArray enc(const QString &p) { return QFile::encodeName(p); }

// Does not follow links. The struct is cleared first, so a missing path gives inode 0 and mode 0
// instead of leftover memory, and comparisons with a real file fail plainly.
struct stat statOf(const QByteArray &path)
{
    struct stat st;
    std::memset(&st, 0, sizeof st);
    ::lstat(path.constData(), &st);
    return st;
}

// Uses lstat(), so a link whose target is gone still counts as existing.
bool exists(const QByteArray &path)
{
    struct stat st;
    return ::lstat(path.constData(), &st) == 0;
}

// Opened through a descriptor because a name such as caf\xE9 may not survive the way through
// QString. AutoCloseHandle hands the descriptor to f. "<missing>" keeps a file that cannot be
// opened apart from an empty one.
QByteArray readBytes(const QByteArray &path)
{
    QFile f;
    const int fd = ::open(path.constData(), O_RDONLY);
    if (fd < 0 || !f.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
        return QByteArray("<missing>");
    return f.readAll();
}

// Writes a file whose name may be any bytes (its folder's path is text).
bool writeBytes(const QByteArray &path, const QByteArray &data)
{
    QDir().mkpath(QFile::decodeName(path.left(path.lastIndexOf('/'))));
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0)
        return false;
    // A short write counts as a failure. close() stands first in the return below, so the
    // descriptor is released even when the write went wrong.
    const bool ok = ::write(fd, data.constData(), size_t(data.size())) == data.size();
    return ::close(fd) == 0 && ok;
}

// Names in a folder, sorted ("" for a folder that is not there).
QString namesIn(const QByteArray &dir)
{
    // An empty folder and a missing one both compare equal to QString(), so a test that expects no
    // names accepts either. Hidden names are listed too, which makes a stray .Trash folder on a
    // volume visible.
    QDir d(QFile::decodeName(dir));
    if (!d.exists())
        return QString();
    return d.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name).join(',');
}

// A tmpfs mounted for one test, unmounted when it ends.
struct TmpfsMount
{
    // Stays empty until the mount has succeeded; the destructor unmounts only when it is set.
    QByteArray path;
    QString error;
    // On failure error holds the reason, for the caller to pass to QSKIP: a system that forbids
    // mounts skips the test instead of failing it.
    bool mount(const QString &dir)
    {
        QDir().mkpath(dir);
        if (::mount("tmpfs", enc(dir).constData(), "tmpfs", 0, "size=4m") != 0) {
            error = QStringLiteral("cannot mount a tmpfs here (%1); needs root in a system that allows mounts")
                        .arg(QString::fromLocal8Bit(strerror(errno)));
            return false;
        }
        path = enc(dir);
        return true;
    }
    // Changes the existing mount and keeps its contents, so files the test needs must be written
    // before this call.
    bool makeReadOnly()
    {
        return ::mount(nullptr, path.constData(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0;
    }
    ~TmpfsMount()
    {
        // A plain unmount fails while something on the volume is still in use. MNT_DETACH then
        // takes it out of the tree at once, so that it does not stay in the way when the temporary
        // folder is removed.
        if (!path.isEmpty() && ::umount2(path.constData(), 0) != 0)
            ::umount2(path.constData(), MNT_DETACH);
    }
};

// Lines of an info file.
QStringList infoLines(const QByteArray &path) { return QString::fromUtf8(readBytes(path)).split('\n'); }

} // namespace

// All tests share tmp, but init() gives each test and each data row a home trash of its own, so
// names left in the trash by one cannot clash with those of the next.
class TestTrash : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void homeTrashAndRestore_data();
    void homeTrashAndRestore();
    void clashingNames();
    void restoreIntoMissingFolder();
    void volumeTrash_data();
    void volumeTrash();
    void refusingTrash_data();
    void refusingTrash();

private:
    // Holds both the test files and the home trash. They therefore share a file system, and a move
    // to the trash can be a plain rename.
    QTemporaryDir tmp;
    QByteArray home; // the home trash of this test
};

void TestTrash::initTestCase()
{
    // A zone far from UTC, so a deletion date written in UTC shows.
    qputenv("TZ", "Asia/Tokyo");
    ::tzset();
    QVERIFY(tmp.isValid());
}

// Runs before every row: the first gets data1, the next data2 and so on. The environment changes
// each time, so homeTrashDir() has to follow it on every call; a value remembered from the first
// row would fail the check below. No trash folder is made here.
void TestTrash::init()
{
    static int n = 0;
    const QString data = tmp.filePath(QStringLiteral("data%1").arg(++n));
    qputenv("XDG_DATA_HOME", enc(data));
    home = enc(data) + "/Trash";
    QCOMPARE(homeTrashDir(), home);
}

void TestTrash::homeTrashAndRestore_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QByteArray>("encoded");
    QTest::newRow("plain") << QByteArray("IMG_0001.JPG") << QByteArray("IMG_0001.JPG");
    // The encoding works on bytes: a space becomes %20, the percent sign %25, and the two UTF-8
    // bytes of the umlaut %C3%BC. In the next row the lone byte E9 becomes %E9 without passing
    // through text.
    QTest::newRow("space, percent, umlaut")
        << QByteArray("my 100% \xC3\xBC.jpg") << QByteArray("my%20100%25%20%C3%BC.jpg");
    QTest::newRow("not UTF-8") << QByteArray("caf\xE9 #1.jpg") << QByteArray("caf%E9%20%231.jpg");
}

void TestTrash::homeTrashAndRestore()
{
    QFETCH(QByteArray, name);
    QFETCH(QByteArray, encoded);
    // The space makes sure that the folder part of the path needs encoding too, and the hash of
    // the name gives each row its own folder.
    const QByteArray folder = enc(tmp.path()) + "/pics " + QByteArray::number(qHash(name));
    const QByteArray path = folder + '/' + name;
    QVERIFY(writeBytes(path, "picture " + name));
    const ino_t ino = statOf(path).st_ino;
    // Taken before the move, so the deletion date cannot lie before it, apart from the fraction of
    // a second the date drops.
    const QDateTime utcBefore = QDateTime::currentDateTimeUtc();

    const TrashResult r = moveToTrash(path);
    QVERIFY2(r.ok, qPrintable(r.reason));
    QVERIFY(!exists(path));
    QCOMPARE(r.trashed.originalPath, path);
    QCOMPARE(r.trashed.filePath, home + "/files/" + name);
    QCOMPARE(r.trashed.infoPath, home + "/info/" + name + ".trashinfo");
    QCOMPARE(statOf(r.trashed.filePath).st_ino, ino); // renamed, not copied
    for (const QByteArray &dir : {home, home + "/files", home + "/info"})
        QCOMPARE(statOf(dir).st_mode & 07777, mode_t(0700));

    const QStringList lines = infoLines(r.trashed.infoPath);
    // Three lines, each ended by a newline; the split gives an empty fourth piece after the last
    // one.
    QCOMPARE(lines.size(), 4);
    QCOMPARE(lines[0], QStringLiteral("[Trash Info]"));
    QCOMPARE(lines[1], QStringLiteral("Path=") + QString::fromLatin1(folder.toPercentEncoding("/") + '/' + encoded));
    QVERIFY(lines[1].contains(QLatin1String("/pics%20")));
    QVERIFY(lines[2].startsWith("DeletionDate="));
    QCOMPARE(lines[3], QString());
    // Local time without a zone, to the second.
    const QString date = lines[2].mid(13);
    QVERIFY2(QRegularExpression("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d$").match(date).hasMatch(), qPrintable(date));
    QDateTime asUtc = QDateTime::fromString(date, Qt::ISODate);
    // Keeps the clock reading and only relabels it as UTC, so the difference from the real UTC
    // time is the zone's offset. At 03:00:00 UTC the file says 12:00:00 in Tokyo, which gives 9 *
    // 3600 = 32400 seconds; a date written in UTC would give about 0.
    asUtc.setTimeSpec(Qt::UTC);
    const qint64 offset = utcBefore.secsTo(asUtc);
    // One second less is allowed because the date has no fractions: from 03:00:00.9 to 12:00:00
    // only 32399 whole seconds are counted. The 60 seconds above leave room for a slow machine.
    QVERIFY2(offset >= 9 * 3600 - 1 && offset <= 9 * 3600 + 60, qPrintable(date));

    const RestoreResult back = restoreFromTrash(r.trashed);
    QVERIFY2(back.ok, qPrintable(back.reason));
    QCOMPARE(back.restoredTo, path);
    QCOMPARE(statOf(path).st_ino, ino);
    QCOMPARE(readBytes(path), "picture " + name);
    QCOMPARE(namesIn(home + "/files"), QString());
    QCOMPARE(namesIn(home + "/info"), QString());
    ::unlink(path.constData()); // QTemporaryDir cannot remove a name that is not text
}

void TestTrash::clashingNames()
{
    // Two cards' pictures of one name, and a file left in the trash
    // without its info: none is overwritten, each finds its way back.
    const QByteArray a = enc(tmp.filePath("clash/a")), b = enc(tmp.filePath("clash/b"));
    QVERIFY(writeBytes(a + "/IMG_0001.JPG", "from a"));
    QVERIFY(writeBytes(b + "/IMG_0001.JPG", "from b"));
    QVERIFY(writeBytes(a + "/x.jpg", "x from a"));
    // Takes the name in files while info has nothing for it, so a free info name alone does not
    // prove that a name is free.
    QVERIFY(writeBytes(home + "/files/x.jpg", "orphan"));

    const TrashResult first = moveToTrash(a + "/IMG_0001.JPG");
    const TrashResult second = moveToTrash(b + "/IMG_0001.JPG");
    const TrashResult third = moveToTrash(a + "/x.jpg");
    QVERIFY(first.ok && second.ok && third.ok);
    // The number goes before the extension, and the info file takes the whole new name:
    // IMG_0001(1).JPG and IMG_0001(1).JPG.trashinfo. The two must match, since the name links
    // them.
    QCOMPARE(second.trashed.filePath, home + "/files/IMG_0001(1).JPG");
    QCOMPARE(second.trashed.infoPath, home + "/info/IMG_0001(1).JPG.trashinfo");
    // The info keeps the original name without the number, which is how the file later returns to
    // b as IMG_0001.JPG.
    QCOMPARE(infoLines(second.trashed.infoPath).value(1), "Path=" + QString::fromUtf8(b) + "/IMG_0001.JPG");
    QCOMPARE(third.trashed.filePath, home + "/files/x(1).jpg");
    QCOMPARE(readBytes(home + "/files/x.jpg"), QByteArray("orphan"));
    // There is no x.jpg.trashinfo: giving up that name for x(1).jpg must not leave an info file
    // that would claim the orphan.
    QCOMPARE(namesIn(home + "/info"), QStringLiteral("IMG_0001(1).JPG.trashinfo,IMG_0001.JPG.trashinfo,x(1).jpg.trashinfo"));
    // Found again by where they were, as after a run cut short.
    const QList<TrashedFile> fromB = findTrashed(b + "/IMG_0001.JPG");
    QCOMPARE(fromB.size(), 1);
    QCOMPARE(fromB[0].filePath, second.trashed.filePath);
    QCOMPARE(fromB[0].infoPath, second.trashed.infoPath);
    // value(0) gives an empty record when nothing is found, so the comparison fails instead of
    // reading past the end of the list.
    QCOMPARE(findTrashed(a + "/IMG_0001.JPG").value(0).filePath, first.trashed.filePath);

    // The original name was taken meanwhile: back under a numbered one.
    QVERIFY(writeBytes(a + "/IMG_0001.JPG", "new at a"));
    const RestoreResult r1 = restoreFromTrash(first.trashed);
    QVERIFY(r1.ok);
    QCOMPARE(r1.restoredTo, a + "/IMG_0001(1).JPG");
    QCOMPARE(readBytes(a + "/IMG_0001.JPG"), QByteArray("new at a"));
    QCOMPARE(readBytes(a + "/IMG_0001(1).JPG"), QByteArray("from a"));
    const RestoreResult r2 = restoreFromTrash(second.trashed);
    QVERIFY(r2.ok);
    QCOMPARE(readBytes(b + "/IMG_0001.JPG"), QByteArray("from b"));
    QVERIFY(restoreFromTrash(third.trashed).ok);
    QCOMPARE(readBytes(a + "/x.jpg"), QByteArray("x from a"));
    QCOMPARE(namesIn(home + "/files"), QStringLiteral("x.jpg"));
    QCOMPARE(namesIn(home + "/info"), QString());
    QVERIFY(findTrashed(b + "/IMG_0001.JPG").isEmpty());

    // Restored once, it is no longer there to restore.
    const RestoreResult again = restoreFromTrash(first.trashed);
    // first.trashed still names the old places in the trash, but both files there are gone; the
    // record goes stale with the first restore.
    QVERIFY(!again.ok);
    QCOMPARE(again.error, ENOENT);
}

// A missing folder is not made again by the restore. The attempt fails, names the folder in its
// reason and leaves the trash as it was, so the same record works once the folder is back.
void TestTrash::restoreIntoMissingFolder()
{
    const QByteArray folder = enc(tmp.filePath("gone"));
    QVERIFY(writeBytes(folder + "/IMG_0002.JPG", "picture"));
    const TrashResult t = moveToTrash(folder + "/IMG_0002.JPG");
    QVERIFY(t.ok);
    QVERIFY(QDir(QFile::decodeName(folder)).removeRecursively());

    const RestoreResult r = restoreFromTrash(t.trashed);
    QVERIFY(!r.ok);
    QCOMPARE(r.error, ENOENT);
    QVERIFY(r.reason.contains(QFile::decodeName(folder)));
    QVERIFY(exists(t.trashed.filePath));
    QVERIFY(exists(t.trashed.infoPath));
    // The folder is gone, yet the file is found in the trash of its mount.
    QCOMPARE(findTrashed(folder + "/IMG_0002.JPG").value(0).infoPath, t.trashed.infoPath);

    QVERIFY(QDir().mkpath(QFile::decodeName(folder)));
    QVERIFY(restoreFromTrash(t.trashed).ok);
    QCOMPARE(readBytes(folder + "/IMG_0002.JPG"), QByteArray("picture"));
}

void TestTrash::volumeTrash_data()
{
    QTest::addColumn<QString>("shared");
    QTest::addColumn<QByteArray>("trash");
    // The user's number is part of both layouts: for user 1000 the trash is .Trash/1000 inside a
    // shared folder, or .Trash-1000 at the volume's top when there is no usable shared one.
    const QByteArray uid = QByteArray::number(::geteuid());
    QTest::newRow("no shared trash") << "" << ".Trash-" + uid;
    QTest::newRow("shared trash") << "sticky" << ".Trash/" + uid;
    // Without the sticky bit any user could take another's files away.
    QTest::newRow("shared trash, not sticky") << "plain" << ".Trash-" + uid;
    QTest::newRow("shared trash is a link") << "link" << ".Trash-" + uid;
}

void TestTrash::volumeTrash()
{
    QFETCH(QString, shared);
    QFETCH(QByteArray, trash);
    TmpfsMount usb;
    if (!usb.mount(tmp.filePath("usb")))
        QSKIP(qPrintable(usb.error));
    const QByteArray top = usb.path;
    const QByteArray path = top + "/DCIM/100APPLE/IMG 0003.JPG";
    QVERIFY(writeBytes(path, "on the card"));
    const ino_t ino = statOf(path).st_ino;
    if (shared == "sticky" || shared == "plain") {
        QCOMPARE(::mkdir((top + "/.Trash").constData(), shared == "sticky" ? 01777 : 0777), 0);
        // mkdir() takes away the bits of the umask, so 0777 could end up as 0755. chmod() sets the
        // exact mode the row is about.
        QCOMPARE(::chmod((top + "/.Trash").constData(), shared == "sticky" ? 01777 : 0777), 0);
    } else if (shared == "link") {
        // The link's target is itself a sticky folder open to everyone, so the only thing that can
        // rule it out is that .Trash is a link.
        QCOMPARE(::mkdir((top + "/elsewhere").constData(), 01777), 0);
        QCOMPARE(::chmod((top + "/elsewhere").constData(), 01777), 0);
        QCOMPARE(::symlink("elsewhere", (top + "/.Trash").constData()), 0);
    }

    const TrashResult r = moveToTrash(path);
    QVERIFY2(r.ok, qPrintable(r.reason));
    QCOMPARE(r.trashed.filePath, top + '/' + trash + "/files/IMG 0003.JPG");
    QCOMPARE(r.trashed.infoPath, top + '/' + trash + "/info/IMG 0003.JPG.trashinfo");
    QCOMPARE(statOf(r.trashed.filePath).st_ino, ino); // renamed, not copied
    QCOMPARE(statOf(top + '/' + trash).st_mode & 07777, mode_t(0700));
    // Relative to the volume's top, so it holds wherever it is mounted.
    QCOMPARE(infoLines(r.trashed.infoPath).value(1), QStringLiteral("Path=DCIM/100APPLE/IMG%200003.JPG"));
    // The home trash lies on another file system, where the file could arrive only as a copy; it
    // must stay untouched.
    QCOMPARE(namesIn(home), QString());
    if (shared == "link")
        QCOMPARE(namesIn(top + "/elsewhere"), QString());
    const QList<TrashedFile> found = findTrashed(path);
    QCOMPARE(found.size(), 1);
    QCOMPARE(found[0].filePath, r.trashed.filePath);

    const RestoreResult back = restoreFromTrash(r.trashed);
    QVERIFY(back.ok);
    QCOMPARE(back.restoredTo, path);
    QCOMPARE(readBytes(path), QByteArray("on the card"));
}

void TestTrash::refusingTrash_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("info folder immutable") << "info";
    QTest::newRow("files folder immutable") << "files";
    QTest::newRow("read-only volume") << "readonly";
}

void TestTrash::refusingTrash()
{
    QFETCH(QString, how);
    Immutable immutable;
    TmpfsMount usb;
    QByteArray path;
    if (how == "readonly") {
        if (!usb.mount(tmp.filePath("usb-ro")))
            QSKIP(qPrintable(usb.error));
        path = usb.path + "/IMG_0004.JPG";
        QVERIFY(writeBytes(path, "keep me"));
        // Only now, after the picture is written; from here on neither a trash folder nor an info
        // file can be made on the volume.
        QVERIFY(usb.makeReadOnly());
    } else {
        path = enc(tmp.filePath("refused/IMG_0004.JPG"));
        QVERIFY(writeBytes(path, "keep me"));
        // Made beforehand, as the flag can be set only on a folder that exists. The row's text is
        // also the folder's name: "info" locks home/info, "files" locks home/files.
        QVERIFY(QDir().mkpath(QFile::decodeName(home + "/files")) && QDir().mkpath(QFile::decodeName(home + "/info")));
        if (!immutable.set(QFile::decodeName(home + '/' + how.toLatin1())))
            QSKIP("the immutable flag cannot be set here");
    }
    const ino_t ino = statOf(path).st_ino;

    // The refusal must carry both a text and an error number, and the picture must still be the
    // same file: same inode, same bytes.
    const TrashResult r = moveToTrash(path);
    QVERIFY(!r.ok);
    QVERIFY(!r.reason.isEmpty());
    QVERIFY(r.error != 0);
    QCOMPARE(statOf(path).st_ino, ino);
    QCOMPARE(readBytes(path), QByteArray("keep me"));
    // No info file left behind, nothing copied anywhere.
    immutable.clear();
    // This matters most in the "files" row, where the info folder still accepts files: an info
    // file written before the move failed has to be gone again.
    QCOMPARE(namesIn(home + "/info"), QString());
    QCOMPARE(namesIn(home + "/files"), QString());
    if (how == "readonly")
        QCOMPARE(namesIn(usb.path), QStringLiteral("IMG_0004.JPG"));
}

QTEST_GUILESS_MAIN(TestTrash)
#include "tst_trash.moc"
