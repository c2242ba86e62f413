// Path texts, listings and the folder operations on real trees, including
// moves between real file systems (tmpfs mounts) and real failures (full
// disks, immutable files).
#include "fsutil/fsutil.h"
#include "fsutil/fsutil_p.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <thread>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QByteArray enc(const QString &p) { return QFile::encodeName(p); }

bool exists(const QString &path)
{
    struct stat st;
    return ::lstat(enc(path).constData(), &st) == 0;
}

ino_t inodeOf(const QString &path)
{
    struct stat st;
    return ::lstat(enc(path).constData(), &st) == 0 ? st.st_ino : 0;
}

bool writeFile(const QString &path, const QByteArray &data = "x")
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
}

bool makeDir(const QString &path) { return QDir().mkpath(path); }

bool makeLink(const QString &target, const QString &link)
{
    return ::symlink(enc(target).constData(), enc(link).constData()) == 0;
}

// Every entry below dir (hidden ones too, links not followed) with its
// type, mode, owner, size, modification time, link target and content;
// the folder's own mode and time come first. Two trees with equal
// snapshots hold the same thing.
QStringList snapshot(const QString &dir)
{
    auto describe = [](const QString &path, const QString &rel) {
        struct stat st;
        if (::lstat(enc(path).constData(), &st) != 0)
            return rel + QStringLiteral(" missing");
        QString text = QStringLiteral("%1 mode=%2 uid=%3 gid=%4 mtime=%5.%6")
                           .arg(rel)
                           .arg(st.st_mode, 0, 8)
                           .arg(st.st_uid)
                           .arg(st.st_gid)
                           .arg(qint64(st.st_mtim.tv_sec))
                           .arg(qint64(st.st_mtim.tv_nsec));
        if (S_ISLNK(st.st_mode)) {
            char buf[4096];
            const ssize_t n = ::readlink(enc(path).constData(), buf, sizeof buf);
            text += QStringLiteral(" ->") + QString::fromLocal8Bit(buf, int(qMax<ssize_t>(n, 0)));
        } else if (S_ISREG(st.st_mode)) {
            QFile f(path);
            f.open(QIODevice::ReadOnly);
            text += QStringLiteral(" size=%1 sha1=%2")
                        .arg(qint64(st.st_size))
                        .arg(QString::fromLatin1(
                            QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha1).toHex()));
        }
        return text;
    };
    QStringList out;
    QDirIterator it(dir, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        out << describe(path, path.mid(dir.size() + 1));
    }
    out.sort();
    out.prepend(describe(dir, QStringLiteral(".")));
    return out;
}

// A folder with what a real picture folder may hold besides pictures:
// hidden entries, links (one dangling), other modes and owners, a read-only
// sub-folder, an empty one, and distinct times with nanoseconds everywhere.
bool makeRichTree(const QString &root)
{
    bool ok = makeDir(root + "/sub/deep") && makeDir(root + "/sub/empty") && makeDir(root + "/.hdir")
              && makeDir(root + "/ro");
    ok = ok && writeFile(root + "/a.jpg", "picture A") && writeFile(root + "/.hidden", "secret")
         && writeFile(root + "/.hdir/inner.txt", "inner") && writeFile(root + "/sub/b.png", QByteArray(70000, 'b'))
         && writeFile(root + "/sub/deep/c.gif", "C") && writeFile(root + "/owned.txt", "owned")
         && writeFile(root + "/ro/f.txt", "read only folder");
    ok = ok && makeLink("sub/b.png", root + "/link.png") && makeLink("/nonexistent/target", root + "/dangling");
    ok = ok && ::chmod(enc(root + "/a.jpg").constData(), 0640) == 0
         && ::chmod(enc(root + "/sub/b.png").constData(), 0755) == 0
         && ::chmod(enc(root + "/.hidden").constData(), 0600) == 0
         && ::chmod(enc(root + "/sub/empty").constData(), 0700) == 0
         && (::geteuid() != 0 || ::lchown(enc(root + "/owned.txt").constData(), 65534, 65534) == 0)
         && ::chmod(enc(root + "/ro").constData(), 0555) == 0;
    // Times last, deepest entries first, so creating one does not touch
    // the time of another.
    QStringList all;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        all << it.next();
    std::sort(all.begin(), all.end(), [](const QString &a, const QString &b) { return a.size() > b.size(); });
    all << root;
    for (int i = 0; i < all.size(); ++i) {
        const struct timespec t[2] = {{1400000000 + i, 5000}, {1500000000 + i * 7, 123456789 + i}};
        ok = ok && ::utimensat(AT_FDCWD, enc(all[i]).constData(), t, AT_SYMLINK_NOFOLLOW) == 0;
    }
    return ok;
}

// A file system mounted for one test and unmounted when it ends.
class Mount
{
public:
    // tmpfs of the given size (e.g. "16m", "64k") at dir.
    static bool tmpfs(Mount &m, const QString &dir, const QByteArray &size)
    {
        return m.mount(dir, "tmpfs", "tmpfs", 0, "size=" + size);
    }
    // dir shows the file system in the image file through a loop device.
    static bool loop(Mount &m, const QString &image, const QString &dir)
    {
        makeDir(dir);
        if (QProcess::execute(QStringLiteral("mount"), {QStringLiteral("-o"), QStringLiteral("loop"), image, dir})
            != 0) {
            m.error = QStringLiteral("cannot mount a loop device here; needs root and free loop devices");
            return false;
        }
        m.path = enc(dir);
        return true;
    }
    // dir shows the folder source through a second mount of its file system.
    static bool bind(Mount &m, const QString &source, const QString &dir)
    {
        return m.mount(dir, enc(source), nullptr, MS_BIND, QByteArray());
    }
    ~Mount()
    {
        if (!path.isEmpty() && ::umount2(path.constData(), 0) != 0)
            ::umount2(path.constData(), MNT_DETACH);
    }
    QString error;

private:
    bool mount(const QString &dir, const QByteArray &source, const char *type, unsigned long flags,
               const QByteArray &data)
    {
        makeDir(dir);
        const QByteArray target = enc(dir);
        if (::mount(source.constData(), target.constData(), type, flags,
                    data.isEmpty() ? nullptr : data.constData()) != 0) {
            error = QStringLiteral("cannot mount %1 here (%2); needs root in a system that allows mounts")
                        .arg(dir, QString::fromLocal8Bit(strerror(errno)));
            return false;
        }
        path = target;
        return true;
    }
    QByteArray path;
};

// Sets or clears the immutable flag (chattr +i); cleared again on scope
// exit so the temporary folder can be removed.
class Immutable
{
public:
    bool set(const QString &p)
    {
        if (!apply(p, true))
            return false;
        paths << p;
        return true;
    }
    ~Immutable()
    {
        for (const QString &p : paths)
            apply(p, false);
    }

private:
    static bool apply(const QString &p, bool on)
    {
        const int fd = ::open(enc(p).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            return false;
        int flags = 0;
        bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
        if (ok) {
            flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
            ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        }
        ::close(fd);
        return ok;
    }
    QStringList paths;
};

bool makeHardLink(const QString &existing, const QString &name)
{
    QDir().mkpath(QFileInfo(name).absolutePath());
    return ::link(enc(existing).constData(), enc(name).constData()) == 0;
}

// The files and links below dir grouped by inode: each group is the names
// of one file (relative, sorted) and its link count, "a b (2 links)".
QStringList linkGroups(const QString &dir)
{
    QMap<ino_t, QStringList> names;
    QMap<ino_t, nlink_t> counts;
    QDirIterator it(dir, QDir::Files | QDir::System | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        struct stat st;
        if (::lstat(enc(path).constData(), &st) != 0)
            continue;
        names[st.st_ino] << path.mid(dir.size() + 1);
        counts[st.st_ino] = st.st_nlink;
    }
    QStringList out;
    for (auto i = names.begin(); i != names.end(); ++i) {
        i->sort();
        out << QStringLiteral("%1 (%2 links)").arg(i->join(' ')).arg(counts.value(i.key()));
    }
    out.sort();
    return out;
}

QStringList visibleAndHidden(const QString &dir)
{
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

// The test binary started with TST_FSUTIL_MOVE set is a child that only
// moves: "src\ndst" runs moveDir and exits 0 on success, 1 on failure;
// "probe" exits 42, to learn whether the child can run at all. This runs
// before main, so the child never starts the test machinery.
[[maybe_unused]] const int childMove = [] {
    const QByteArray job = qgetenv("TST_FSUTIL_MOVE");
    if (job.isEmpty())
        return 0;
    if (job == "probe")
        ::_exit(42);
    const QList<QByteArray> paths = job.split('\n');
    ::_exit(paths.size() == 2 && moveDir(QFile::decodeName(paths.at(0)), QFile::decodeName(paths.at(1))) ? 0 : 1);
}();

// Runs moveDir(src, dst) in a child process as the unprivileged user
// nobody. Returns the child's exit code, or -1 when no such child can run.
int moveAsNobody(const QString &src, const QString &dst)
{
    auto run = [](const QByteArray &job) {
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("TST_FSUTIL_MOVE"), QString::fromLocal8Bit(job));
        child.setProcessEnvironment(env);
        child.start(QStringLiteral("setpriv"), {QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                                                QStringLiteral("--clear-groups"), QCoreApplication::applicationFilePath()});
        if (!child.waitForFinished(60000) || child.exitStatus() != QProcess::NormalExit)
            return -1;
        return child.exitCode();
    };
    if (run("probe") != 42)
        return -1;
    return run(enc(src) + '\n' + enc(dst));
}

} // namespace

class TestFsUtil : public QObject
{
    Q_OBJECT

private slots:
    void pathPieces_data();
    void pathPieces();
    void atOrBelow_data();
    void atOrBelow();
    void validFolderName_data();
    void validFolderName();
    void absoluteCleanPath_data();
    void absoluteCleanPath();
    void numberedAndUnique();
    void freeRenamePath_data();
    void freeRenamePath();
    void suffixes_data();
    void suffixes();
    void extraSuffixesAsTyped();
    void pathTests();

    void listFilesOrder();
    void listFilesMissingOrFile();

    void removeEmptyDirsChain_data();
    void removeEmptyDirsChain();
    void removeEmptyDirsKeepsContent();
    void removeEmptyDirsFailures();
    void removeEmptyDirsNamesNotText();

    void removeDirTree();
    void copyDirTree();

    void moveSameFileSystem();
    void moveRefusesTakenDestination_data();
    void moveRefusesTakenDestination();
    void moveIntoItself_data();
    void moveIntoItself();
    void moveDirUniqueNumbers();
    void moveFirstCharacterRule();
    void renameFallback();

    void moveAcrossFileSystems();
    void moveAcrossBindMounts();
    void moveAcrossFailsHalfWay_data();
    void moveAcrossFailsHalfWay();
    void moveAcrossSourceRemovalFails();
    void moveAcrossFailsAfterReadOnlyFolder();
    void moveAcrossUntypedListing();
    void moveAcrossKeepsNewcomers();
    void moveAcrossKeepsHardLinks();
    void moveAcrossLinkRefused_data();
    void moveAcrossLinkRefused();
    void moveReasons_data();
    void moveReasons();
};

// Every rule on path texts holds for the program's texts and for the disk's
// bytes alike; rows whose bytes are not valid UTF-8 are checked as bytes
// only, since no text spells them.
void TestFsUtil::pathPieces_data()
{
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QByteArray>("last");
    QTest::addColumn<QByteArray>("parent");
    QTest::addColumn<QByteArray>("joined"); // joinPath(path, "n")
    QTest::newRow("plain") << QByteArray("C:/a/b") << QByteArray("b") << QByteArray("C:/a") << QByteArray("C:/a/b/n");
    QTest::newRow("trailing slash") << QByteArray("C:/a/b/") << QByteArray("") << QByteArray("C:/a/b") << QByteArray("C:/a/b/n");
    QTest::newRow("bare name") << QByteArray("name") << QByteArray("name") << QByteArray("") << QByteArray("name/n");
    QTest::newRow("drive root") << QByteArray("C:/") << QByteArray("") << QByteArray("C:") << QByteArray("C:/n");
    QTest::newRow("in the root") << QByteArray("/a") << QByteArray("a") << QByteArray("/") << QByteArray("/a/n");
    QTest::newRow("the root") << QByteArray("/") << QByteArray("") << QByteArray("/") << QByteArray("/n");
    QTest::newRow("backslash is no separator") << QByteArray("C:\\a\\b") << QByteArray("C:\\a\\b") << QByteArray("")
                                               << QByteArray("C:\\a\\b/n");
    QTest::newRow("backslash inside a piece") << QByteArray("/x/a\\b") << QByteArray("a\\b") << QByteArray("/x")
                                              << QByteArray("/x/a\\b/n");
    QTest::newRow("empty") << QByteArray("") << QByteArray("") << QByteArray("") << QByteArray("/n");
    QTest::newRow("UTF-8 name") << QByteArray("/x/\xc3\xa9t\xc3\xa9") << QByteArray("\xc3\xa9t\xc3\xa9")
                                << QByteArray("/x") << QByteArray("/x/\xc3\xa9t\xc3\xa9/n");
    QTest::newRow("not UTF-8") << QByteArray("/x/E\xff") << QByteArray("E\xff") << QByteArray("/x")
                               << QByteArray("/x/E\xff/n");
    QTest::newRow("not UTF-8 above") << QByteArray("/E\xff/b") << QByteArray("b") << QByteArray("/E\xff")
                                     << QByteArray("/E\xff/b/n");
}

void TestFsUtil::pathPieces()
{
    QFETCH(QByteArray, path);
    QFETCH(QByteArray, last);
    QFETCH(QByteArray, parent);
    QFETCH(QByteArray, joined);
    QCOMPARE(lastPathName(path), last);
    QCOMPARE(parentPath(path), parent);
    QCOMPARE(joinPath(path, QByteArray("n")), joined);
    const QString text = QString::fromUtf8(path);
    if (text.toUtf8() != path)
        return;
    QCOMPARE(lastPathName(text), QString::fromUtf8(last));
    QCOMPARE(parentPath(text), QString::fromUtf8(parent));
    QCOMPARE(joinPath(text, QStringLiteral("n")), QString::fromUtf8(joined));
}

void TestFsUtil::atOrBelow_data()
{
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QByteArray>("dpath");
    QTest::addColumn<bool>("atOrBelow");
    QTest::newRow("itself") << QByteArray("/a/b") << QByteArray("/a/b") << true;
    QTest::newRow("below") << QByteArray("/a/b/c/d") << QByteArray("/a/b") << true;
    QTest::newRow("above") << QByteArray("/a") << QByteArray("/a/b") << false;
    QTest::newRow("same start, other name") << QByteArray("/a/bc") << QByteArray("/a/b") << false;
    QTest::newRow("blank after the name") << QByteArray("/a/b c") << QByteArray("/a/b") << false;
    QTest::newRow("root holds absolute") << QByteArray("/x") << QByteArray("/") << true;
    QTest::newRow("root holds itself") << QByteArray("/") << QByteArray("/") << true;
    QTest::newRow("root, relative path") << QByteArray("x/y") << QByteArray("/") << false;
    QTest::newRow("empty holds nothing") << QByteArray("/x") << QByteArray("") << false;
    QTest::newRow("case counts") << QByteArray("/A/b") << QByteArray("/a") << false;
    QTest::newRow("not UTF-8, below") << QByteArray("/E\xff/x") << QByteArray("/E\xff") << true;
    // Both would read as "E\uFFFD": only the bytes tell them apart.
    QTest::newRow("not UTF-8, look-alike") << QByteArray("/E\xfe/x") << QByteArray("/E\xff") << false;
}

void TestFsUtil::atOrBelow()
{
    QFETCH(QByteArray, path);
    QFETCH(QByteArray, dpath);
    QFETCH(bool, atOrBelow);
    QCOMPARE(isAtOrBelow(path, dpath), atOrBelow);
    const QString text = QString::fromUtf8(path), dtext = QString::fromUtf8(dpath);
    if (text.toUtf8() == path && dtext.toUtf8() == dpath)
        QCOMPARE(isAtOrBelow(text, dtext), atOrBelow);

    // The keys of a sorted map at or below a folder: the same rule.
    QMap<QByteArray, int> map{{path, 0}, {dpath + " x", 0}, {dpath + "-x", 0}, {dpath + "x/y", 0}};
    QList<QByteArray> expected;
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        if (isAtOrBelow(it.key(), dpath))
            expected << it.key();
    }
    QCOMPARE(keysAtOrBelow(map, dpath), expected);
}

void TestFsUtil::validFolderName_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<bool>("valid");
    QTest::newRow("plain") << QByteArray("day1") << true;
    QTest::newRow("blank") << QByteArray(" ") << true;
    QTest::newRow("hidden") << QByteArray(".meta") << true;
    QTest::newRow("three dots") << QByteArray("...") << true;
    QTest::newRow("not UTF-8") << QByteArray("E\xff") << true;
    QTest::newRow("empty") << QByteArray("") << false;
    QTest::newRow("dot") << QByteArray(".") << false;
    QTest::newRow("dot dot") << QByteArray("..") << false;
    QTest::newRow("separator") << QByteArray("../x") << false;
    QTest::newRow("trailing separator") << QByteArray("x/") << false;
    QTest::newRow("NUL") << QByteArray("a\0b", 3) << false;
}

void TestFsUtil::validFolderName()
{
    QFETCH(QByteArray, name);
    QFETCH(bool, valid);
    QCOMPARE(isValidFolderName(name), valid);
    const QString text = QString::fromUtf8(name);
    if (text.toUtf8() == name)
        QCOMPARE(isValidFolderName(text), valid);
}

void TestFsUtil::absoluteCleanPath_data()
{
    // "~" stands for the current folder.
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("expected");
    QTest::newRow("empty") << "" << "~";
    QTest::newRow("dot") << "." << "~";
    QTest::newRow("relative") << "x/./y/../z" << "~/x/z";
    QTest::newRow("relative up") << "../" << "~/..";
    QTest::newRow("doubled and trailing") << "/a//b/" << "/a/b";
    QTest::newRow("dot dot") << "/a/b/../c/." << "/a/c";
    QTest::newRow("above root") << "/.." << "/";
    QTest::newRow("far above root") << "/../../a/.." << "/";
    QTest::newRow("above root, then down") << "/../x/../../y" << "/y";
    QTest::newRow("root") << "/" << "/";
    QTest::newRow("leading double slash") << "//a" << "/a";
}

void TestFsUtil::absoluteCleanPath()
{
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    const QString old = QDir::currentPath();
    QVERIFY(QDir::setCurrent(tmp.path() + "/"));
    QFETCH(QString, path);
    QFETCH(QString, expected);
    const QString cwd = QDir::currentPath();
    expected.replace("~/..", QFileInfo(cwd).path()).replace("~", cwd);
    const QString got = ::absoluteCleanPath(path);
    QDir::setCurrent(old);
    QCOMPARE(got, expected);
}

void TestFsUtil::numberedAndUnique()
{
    QCOMPARE(numberedName(QStringLiteral("Photos"), 1), QString("Photos(1)"));
    QCOMPARE(numberedName(QStringLiteral("a.jpg"), 12), QString("a.jpg(12)"));
    QCOMPARE(numberedName(QByteArray("E\xff"), 2), QByteArray("E\xff(2)"));
    // Files get the number before their suffix, in their last name only.
    QCOMPARE(numberedVariant(QStringLiteral("/d.x/a.jpg"), 1, Numbering::BeforeSuffix), QString("/d.x/a(1).jpg"));
    QCOMPARE(numberedVariant(QStringLiteral("/d.x/.nomedia"), 3, Numbering::BeforeSuffix), QString("/d.x/.nomedia(3)"));
    QCOMPARE(numberedVariant(QByteArray("/d/noext"), 2, Numbering::BeforeSuffix), QByteArray("/d/noext(2)"));
    QCOMPARE(numberedVariant(QByteArray("/d/a.jpg"), 0, Numbering::BeforeSuffix), QByteArray("/d/a.jpg"));

    // The free-name rule asks the caller what is taken, from any start.
    const QStringList taken{"x", "x(1)", "x(3)"};
    int number = -1;
    QCOMPARE(firstFreeName(QStringLiteral("x"), [&](const QString &c) { return taken.contains(c); }, 0, &number),
             QString("x(2)"));
    QCOMPARE(number, 2);
    QCOMPARE(firstFreeName(QStringLiteral("x"), [&](const QString &c) { return taken.contains(c); }, 3, &number),
             QString("x(4)"));
    QCOMPARE(number, 4);

    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    const QString x = tmp.path() + "/X";
    QCOMPARE(uniquePath(x), x);
    QVERIFY(makeDir(x));
    QCOMPARE(uniquePath(x), x + "(1)");
    QVERIFY(makeDir(x + "(1)"));
    QCOMPARE(uniquePath(x), x + "(2)");
    // A file, and even a dangling link, takes the name like a folder does.
    QVERIFY(writeFile(x + "(2)"));
    QVERIFY(makeLink("/nonexistent", x + "(3)"));
    QCOMPARE(uniquePath(x), x + "(4)");
    // The number goes after the extension.
    QVERIFY(writeFile(tmp.path() + "/a.jpg"));
    QCOMPARE(uniquePath(tmp.path() + "/a.jpg"), tmp.path() + "/a.jpg(1)");
    // A name that is not text is numbered as its bytes.
    const QByteArray e = enc(tmp.path()) + "/E\xff";
    QVERIFY(::mkdir(e.constData(), 0755) == 0);
    QCOMPARE(uniquePathBytes(e), e + "(1)");
    QVERIFY(::rmdir(e.constData()) == 0);
}

void TestFsUtil::freeRenamePath_data()
{
    // Beside the folder /t/day1, with /t/taken and /t/file present.
    QTest::addColumn<QString>("dname");
    QTest::addColumn<QString>("expected"); // below /t; empty: refused
    QTest::newRow("free") << "morning" << "morning";
    QTest::newRow("taken") << "taken" << "taken(1)";
    QTest::newRow("taken by a file") << "file" << "file(1)";
    QTest::newRow("unchanged") << "day1" << "day1(1)";
    QTest::newRow("empty") << "" << "";
    QTest::newRow("dot dot") << ".." << "";
    QTest::newRow("separator") << "../../moved" << "";
    QTest::newRow("NUL") << QString(QStringLiteral("a") + QChar(0) + QStringLiteral("b")) << "";
}

void TestFsUtil::freeRenamePath()
{
    QFETCH(QString, dname);
    QFETCH(QString, expected);
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    const QString t = tmp.path() + "/t";
    QVERIFY(makeDir(t + "/day1") && makeDir(t + "/taken") && writeFile(t + "/file"));
    QCOMPARE(::freeRenamePath(t + "/day1", dname), expected.isEmpty() ? QString() : t + "/" + expected);
}

void TestFsUtil::suffixes_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("classic");  // with no extra suffixes
    QTest::addColumn<bool>("image");    // with the default extra suffixes
    QTest::addColumn<bool>("ctg");      // hasSuffix(path, "ctg")
    QTest::newRow("PHOTO.JPG") << "C:/d/PHOTO.JPG" << true << true << false;
    QTest::newRow("a.Jpeg") << "a.Jpeg" << true << true << false;
    QTest::newRow("tiff") << "/x/scan.tiff" << true << true << false;
    QTest::newRow("tif") << "a.tif" << false << true << false;
    QTest::newRow("HEIC") << "/p/IMG_0001.HEIC" << false << true << false;
    QTest::newRow("webp") << "a.webp" << false << true << false;
    QTest::newRow("avif") << "a.AvIf" << false << true << false;
    QTest::newRow("nef") << "DSC_1.NEF" << false << true << false;
    QTest::newRow("cr3") << "x.cr3" << false << true << false;
    QTest::newRow("srw") << "x.srw" << false << true << false;
    QTest::newRow("ppm") << "a.ppm" << false << false << false;
    QTest::newRow("xmp sidecar") << "DSC_1.NEF.xmp" << false << false << false;
    QTest::newRow("bare jpg") << "jpg" << false << false << false;
    QTest::newRow("bare heic") << "heic" << false << false << false;
    QTest::newRow("dot in folder only") << "/x/album.jpg/readme" << false << false << false;
    QTest::newRow("last dot counts") << "a.jpg.txt" << false << false << false;
    QTest::newRow("trailing dot") << "a.jpg." << false << false << false;
    QTest::newRow("ctg") << "/x/list.ctg" << false << false << true;
    QTest::newRow("CTG") << "/x/list.CTG" << false << false << false;
    QTest::newRow("two dots") << "/x/my.list.ctg" << false << false << true;
}

void TestFsUtil::suffixes()
{
    QFETCH(QString, path);
    QFETCH(bool, classic);
    QFETCH(bool, image);
    QFETCH(bool, ctg);
    QCOMPARE(IMAGE_SUFFIXES, QStringList({"jpg", "png", "jpeg", "gif", "bmp", "pbm", "pgm", "tiff", "xbm", "xpm"}));
    QCOMPARE(hasSuffix(path, "ctg"), ctg);

    setExtraImageSuffixes({});
    QCOMPARE(imageSuffixes(), IMAGE_SUFFIXES);
    QCOMPARE(isImageFile(path), classic);

    setExtraImageSuffixes(defaultExtraImageSuffixes());
    QCOMPARE(imageSuffixes(), IMAGE_SUFFIXES + defaultExtraImageSuffixes());
    QCOMPARE(isImageFile(path), image);
}

void TestFsUtil::extraSuffixesAsTyped()
{
    // What a user writes on the settings line: any case, a leading "*." or
    // ".", a repeat of a classic suffix, an empty field from a trailing tab.
    setExtraImageSuffixes({"JXL", "*.Jp2", ".qoi", "", "jpg", "jxl", "  "});
    QCOMPARE(imageSuffixes(), IMAGE_SUFFIXES + QStringList({"jxl", "jp2", "qoi"}));
    QVERIFY(isImageFile("/a/b.JP2"));
    QVERIFY(!isImageFile("/a/b.webp"));
    setExtraImageSuffixes(defaultExtraImageSuffixes());
}

void TestFsUtil::pathTests()
{
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    const QString t = tmp.path();
    QVERIFY(makeDir(t + "/d") && writeFile(t + "/f") && makeLink(t + "/d", t + "/ld"));
    QVERIFY(::mkfifo(enc(t + "/fifo").constData(), 0600) == 0);
    QVERIFY(isDirPath(t + "/d") && !isFilePath(t + "/d"));
    QVERIFY(isFilePath(t + "/f") && !isDirPath(t + "/f"));
    QVERIFY(isDirPath(t + "/ld"));
    QVERIFY(!isFilePath(t + "/fifo") && !isDirPath(t + "/fifo"));
    QVERIFY(!isFilePath(t + "/missing") && !isDirPath(t + "/missing"));
    QVERIFY(!isFilePath("") && !isDirPath(""));
}

void TestFsUtil::listFilesOrder()
{
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    const QString t = tmp.path() + "/top";
    for (const char *f : {"b.jpg", "C.jpg", "note.txt", "s/a.jpg", "s/B.png", "s/t/z.jpg", "s/t/u/w.gif",
                          "s2/q.jpg", "A/y.jpg", ".hidden.jpg", ".hdir/x.jpg", "s/.h.jpg"})
        QVERIFY(writeFile(t + "/" + f));
    QVERIFY(makeDir(t + "/empty"));
    QVERIFY(makeLink("s", t + "/L") && makeLink("b.jpg", t + "/lnk.jpg") && makeLink("/none", t + "/dead.jpg"));
    QVERIFY(::mkfifo(enc(t + "/fifo.jpg").constData(), 0600) == 0);

    QStringList out{"stale"};
    QVERIFY(listFiles(t, out, false));
    QCOMPARE(out, QStringList({t + "/C.jpg", t + "/b.jpg", t + "/lnk.jpg", t + "/note.txt"}));

    // Each folder's files before its sub-folders, a sub-folder's whole
    // subtree before its next sibling; a link to a folder is not walked.
    QVERIFY(listFiles(t, out, true));
    QCOMPARE(out, QStringList({t + "/C.jpg", t + "/b.jpg", t + "/lnk.jpg", t + "/note.txt", t + "/A/y.jpg",
                               t + "/s/B.png", t + "/s/a.jpg", t + "/s/t/z.jpg", t + "/s/t/u/w.gif",
                               t + "/s2/q.jpg"}));
}

void TestFsUtil::listFilesMissingOrFile()
{
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    QStringList out{"kept"};
    QVERIFY(!listFiles(tmp.path() + "/missing", out, true));
    QCOMPARE(out, QStringList{"kept"});
    QVERIFY(writeFile(tmp.path() + "/file.jpg"));
    QVERIFY(listFiles(tmp.path() + "/file.jpg", out, true));
    QVERIFY(out.isEmpty());
}

void TestFsUtil::removeEmptyDirsChain_data()
{
    QTest::addColumn<bool>("removeTop");
    QTest::newRow("keep top") << false;
    QTest::newRow("remove top") << true;
}

void TestFsUtil::removeEmptyDirsChain()
{
    QFETCH(bool, removeTop);
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    const QString top = tmp.path() + "/top";
    QVERIFY(makeDir(top + "/a/b/c") && makeDir(top + "/a/b2") && makeDir(top + "/e"));
    QStringList failures;
    // A relative, unclean spelling of the folder works the same.
    const QString old = QDir::currentPath();
    QDir::setCurrent(tmp.path());
    const bool ok = removeEmptyDirs("./top/../top/", failures, removeTop);
    QDir::setCurrent(old);
    QVERIFY(ok);
    QVERIFY(failures.isEmpty());
    QCOMPARE(exists(top), !removeTop);
    QVERIFY(!exists(top + "/a") && !exists(top + "/e"));
}

void TestFsUtil::removeEmptyDirsKeepsContent()
{
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    const QString top = tmp.path() + "/top";
    QVERIFY(writeFile(top + "/keep.jpg") && makeDir(top + "/x/y") && writeFile(top + "/p/q/keep.txt")
            && makeDir(top + "/p/r/s") && makeDir(top + "/l") && makeLink("/none", top + "/l/dead"));
    QStringList failures{"earlier"};
    QVERIFY(removeEmptyDirs(top, failures, true));
    QCOMPARE(failures, QStringList{"earlier"});
    QVERIFY(exists(top + "/keep.jpg") && exists(top + "/p/q/keep.txt") && exists(top + "/l/dead"));
    QVERIFY(!exists(top + "/x") && !exists(top + "/p/r"));
}

void TestFsUtil::removeEmptyDirsFailures()
{
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    const QString top = tmp.path() + "/top";
    // h holds only a hidden file: it lists as empty, its removal fails and
    // the hidden file stays. Its parent, which lists h, goes silently on.
    QVERIFY(writeFile(top + "/g/h/.secret", "keep me") && makeDir(top + "/other/empty"));
    QVERIFY(makeDir(top + "/pipe") && ::mkfifo(enc(top + "/pipe/fifo").constData(), 0600) == 0);
    // An immutable folder refuses the removal of its empty sub-folder.
    QVERIFY(makeDir(top + "/lock/inner"));
    Immutable immutable;
    const bool haveImmutable = immutable.set(top + "/lock");

    QStringList failures;
    QVERIFY(!removeEmptyDirs(top, failures, true));
    QStringList expected{"FAILED: remove dir=" + top + "/g/h", "FAILED: remove dir=" + top + "/pipe"};
    if (haveImmutable)
        expected << "FAILED: remove dir=" + top + "/lock/inner";
    failures.sort();
    expected.sort();
    QCOMPARE(failures, expected);
    QVERIFY(exists(top + "/g/h/.secret") && exists(top + "/pipe/fifo"));
    QVERIFY(!exists(top + "/other"));
    QVERIFY(exists(top));
    if (!haveImmutable)
        QSKIP("the immutable flag cannot be set here; removal refused by the system is untested");
}

// Names that are not valid UTF-8 are removed as they are, and each folder
// tried is told as it went.
void TestFsUtil::removeEmptyDirsNamesNotText()
{
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    const QByteArray top = enc(tmp.path()) + "/top";
    for (const QByteArray &d : {top, top + "/E\xff", top + "/E\xff/F\xfe", top + "/E\xfe", top + "/K\xff", top + "/H\xff"})
        QVERIFY(::mkdir(d.constData(), 0755) == 0);
    QVERIFY(::close(::open((top + "/K\xff/p.jpg").constData(), O_CREAT | O_WRONLY, 0644)) == 0);
    QVERIFY(::close(::open((top + "/H\xff/.keep").constData(), O_CREAT | O_WRONLY, 0644)) == 0);

    QList<QByteArray> tried, removed, failed;
    const bool ok = removeEmptyDirs(
        top, false,
        [&](const QList<QByteArray> &dirs) {
            tried = dirs;
            return true;
        },
        [&](qsizetype k, int error, bool holdsSomething) {
            if (error == 0)
                removed << tried.at(k);
            else if (!holdsSomething)
                failed << tried.at(k);
        });
    QVERIFY(!ok);
    std::sort(removed.begin(), removed.end());
    QCOMPARE(removed, (QList<QByteArray>{top + "/E\xfe", top + "/E\xff", top + "/E\xff/F\xfe"}));
    QCOMPARE(failed, QList<QByteArray>{top + "/H\xff"});
    struct stat st;
    QVERIFY(::lstat((top + "/E\xff").constData(), &st) != 0 && ::lstat((top + "/K\xff/p.jpg").constData(), &st) == 0
            && ::lstat((top + "/H\xff/.keep").constData(), &st) == 0);
    QProcess::execute("rm", {"-rf", "--", tmp.path() + "/top"});
}

void TestFsUtil::removeDirTree()
{
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    const QString t = tmp.path();
    QVERIFY(::removeDirTree(t + "/missing"));

    // Links are removed as links; what they point to stays.
    QVERIFY(writeFile(t + "/outside/precious.jpg") && writeFile(t + "/tree/a/b.jpg") && writeFile(t + "/tree/c.txt"));
    QVERIFY(makeLink(t + "/outside", t + "/tree/a/toOutside") && makeLink(t + "/outside/precious.jpg", t + "/tree/p.jpg"));
    QVERIFY(::removeDirTree(t + "/tree"));
    QVERIFY(!exists(t + "/tree"));
    QVERIFY(exists(t + "/outside/precious.jpg"));

    // Given a link to a folder, only the link goes.
    QVERIFY(makeLink(t + "/outside", t + "/dirlink"));
    QVERIFY(::removeDirTree(t + "/dirlink"));
    QVERIFY(!exists(t + "/dirlink") && exists(t + "/outside/precious.jpg"));

    // Hidden entries are not listed, so not deleted: the folder stays.
    QVERIFY(writeFile(t + "/h/.keep", "k") && writeFile(t + "/h/v.jpg"));
    QVERIFY(!::removeDirTree(t + "/h"));
    QVERIFY(exists(t + "/h/.keep"));

    Immutable immutable;
    QVERIFY(writeFile(t + "/i/sub/locked.jpg"));
    if (!immutable.set(t + "/i/sub/locked.jpg"))
        QSKIP("the immutable flag cannot be set here");
    QVERIFY(!::removeDirTree(t + "/i"));
    QVERIFY(exists(t + "/i/sub/locked.jpg"));
}

void TestFsUtil::copyDirTree()
{
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    const QString src = tmp.path() + "/src";
    QVERIFY(makeRichTree(src));
    const QStringList before = snapshot(src);

    QVERIFY(::copyDirTree(src, tmp.path() + "/copy"));
    QCOMPARE(snapshot(tmp.path() + "/copy"), before);
    QCOMPARE(snapshot(src), before);

    // An existing destination is neither deleted nor merged into.
    QVERIFY(writeFile(tmp.path() + "/taken/mine.jpg", "mine"));
    const QStringList taken = snapshot(tmp.path() + "/taken");
    QVERIFY(!::copyDirTree(src, tmp.path() + "/taken"));
    QCOMPARE(snapshot(tmp.path() + "/taken"), taken);

    // Into itself: refused before anything is made.
    QVERIFY(!::copyDirTree(src, src + "/sub/again"));
    QCOMPARE(snapshot(src), before);
    QVERIFY(!::copyDirTree(tmp.path() + "/missing", tmp.path() + "/x"));
    QVERIFY(!exists(tmp.path() + "/x"));

    // Names of one file stay names of one file in the copy.
    QVERIFY(writeFile(tmp.path() + "/linked/a.jpg", "A") && makeHardLink(tmp.path() + "/linked/a.jpg", tmp.path() + "/linked/sub/b.jpg"));
    QVERIFY(::copyDirTree(tmp.path() + "/linked", tmp.path() + "/linkedCopy"));
    QCOMPARE(linkGroups(tmp.path() + "/linkedCopy"), QStringList({"a.jpg sub/b.jpg (2 links)"}));
    QCOMPARE(linkGroups(tmp.path() + "/linked"), QStringList({"a.jpg sub/b.jpg (2 links)"}));
}

void TestFsUtil::moveSameFileSystem()
{
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    const QString src = tmp.path() + "/src";
    QVERIFY(makeRichTree(src));
    const QStringList before = snapshot(src);
    const ino_t inode = inodeOf(src);
    QVERIFY(makeDir(tmp.path() + "/to"));

    QVERIFY(moveDir(src, tmp.path() + "/to/moved"));
    QVERIFY(!exists(src));
    QCOMPARE(inodeOf(tmp.path() + "/to/moved"), inode); // renamed, not copied
    QCOMPARE(snapshot(tmp.path() + "/to/moved"), before);

    QVERIFY(!moveDir(src, tmp.path() + "/again"));  // source gone
    QVERIFY(!moveDir("", tmp.path() + "/again"));
    QVERIFY(!moveDir(tmp.path() + "/to/moved", ""));
    // The parent of the destination must exist.
    QVERIFY(!moveDir(tmp.path() + "/to/moved", tmp.path() + "/no/such/parent"));
    QVERIFY(!exists(tmp.path() + "/again") && !exists(tmp.path() + "/no"));
    QCOMPARE(snapshot(tmp.path() + "/to/moved"), before);
}

void TestFsUtil::moveRefusesTakenDestination_data()
{
    QTest::addColumn<QString>("taken"); // what sits at the destination
    QTest::newRow("empty folder") << "emptydir";
    QTest::newRow("folder") << "dir";
    QTest::newRow("file") << "file";
    QTest::newRow("dangling link") << "link";
}

void TestFsUtil::moveRefusesTakenDestination()
{
    QFETCH(QString, taken);
    auto occupy = [&taken](const QString &dst) {
        if (taken == "emptydir")
            return makeDir(dst);
        if (taken == "dir")
            return writeFile(dst + "/a.jpg", "theirs");
        if (taken == "file")
            return writeFile(dst, "theirs");
        return makeLink("/nonexistent", dst);
    };
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    const QString src = tmp.path() + "/src";
    QVERIFY(writeFile(src + "/a.jpg", "source"));
    const QStringList srcBefore = snapshot(src);

    const QString near = tmp.path() + "/dst";
    QVERIFY(occupy(near));
    const QStringList nearBefore = snapshot(near);
    QVERIFY(!moveDir(src, near));
    QCOMPARE(snapshot(src), srcBefore);
    QCOMPARE(snapshot(near), nearBefore);

    // Across file systems nothing is replaced either.
    Mount mount;
    if (!Mount::tmpfs(mount, tmp.path() + "/mnt", "1m"))
        QSKIP(qPrintable(mount.error));
    const QString far = tmp.path() + "/mnt/dst";
    QVERIFY(occupy(far));
    const QStringList farBefore = snapshot(far);
    QVERIFY(!moveDir(src, far));
    QCOMPARE(snapshot(src), srcBefore);
    QCOMPARE(snapshot(far), farBefore);
}

void TestFsUtil::moveIntoItself_data()
{
    // "@" is the temporary folder; rows without it run from inside it.
    QTest::addColumn<QString>("src");
    QTest::addColumn<QString>("dst");
    QTest::newRow("same") << "@/s" << "@/s";
    QTest::newRow("same, unclean") << "@/s" << "@/x/../s/";
    QTest::newRow("child") << "@/s" << "@/s/new";
    QTest::newRow("grandchild") << "@/s" << "@/s/sub/new";
    QTest::newRow("through a link") << "@/s" << "@/toS/new";
    QTest::newRow("other first character") << "s" << "@/s/new";
    QTest::newRow("relative child") << "s" << "s/sub/new";
}

void TestFsUtil::moveIntoItself()
{
    QFETCH(QString, src);
    QFETCH(QString, dst);
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    QVERIFY(writeFile(tmp.path() + "/s/sub/a.jpg") && makeLink(tmp.path() + "/s", tmp.path() + "/toS"));
    const QStringList before = snapshot(tmp.path());
    const QString old = QDir::currentPath();
    QDir::setCurrent(tmp.path());
    const bool ok = moveDir(src.replace("@", tmp.path()), dst.replace("@", tmp.path()));
    QDir::setCurrent(old);
    QVERIFY(!ok);
    QCOMPARE(snapshot(tmp.path()), before);
}

void TestFsUtil::moveDirUniqueNumbers()
{
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    const QString t = tmp.path();
    QVERIFY(writeFile(t + "/src/a.jpg") && makeDir(t + "/Photos") && writeFile(t + "/Photos(1)"));
    QString dst = t + "/Photos";
    QVERIFY(moveDirUnique(t + "/src", dst));
    QCOMPARE(dst, t + "/Photos(2)");
    QVERIFY(exists(t + "/Photos(2)/a.jpg") && !exists(t + "/src"));

    // On failure the caller still learns the path that was tried.
    dst = t + "/Photos";
    QVERIFY(!moveDirUnique(t + "/missing", dst));
    QCOMPARE(dst, t + "/Photos(3)");
    QVERIFY(!exists(dst));

    dst = t + "/Free";
    QVERIFY(moveDirUnique(t + "/Photos(2)", dst));
    QCOMPARE(dst, t + "/Free");
}

void TestFsUtil::moveFirstCharacterRule()
{
    // Paths whose first characters differ are taken to be on different
    // drives even on one file system: the folder is copied (new inode) and
    // the source deleted, and the result is the same tree.
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    const QString t = tmp.path();
    QVERIFY(makeRichTree(t + "/D/x") && makeRichTree(t + "/d/x"));
    const QStringList before = snapshot(t + "/D/x");
    const ino_t same = inodeOf(t + "/D/x");
    const ino_t other = inodeOf(t + "/d/x");
    const QString old = QDir::currentPath();
    QDir::setCurrent(t);
    const bool renamed = moveDir("D/x", "D/y");
    const bool copied = moveDir("d/x", "D/z");
    QDir::setCurrent(old);
    QVERIFY(renamed && copied);
    QCOMPARE(inodeOf(t + "/D/y"), same);
    QVERIFY(inodeOf(t + "/D/z") != other);
    QVERIFY(!exists(t + "/D/x") && !exists(t + "/d/x"));
    QCOMPARE(snapshot(t + "/D/y"), before);
    QCOMPARE(snapshot(t + "/D/z"), before); // the two trees were made alike
}

void TestFsUtil::renameFallback()
{
    // The path taken where a file system refuses RENAME_NOREPLACE keeps the
    // same promise.
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    const QString t = tmp.path();
    QVERIFY(writeFile(t + "/src/a.jpg", "A") && makeDir(t + "/empty") && writeFile(t + "/f", "F")
            && writeFile(t + "/g", "G"));
    const QStringList before = snapshot(t);

    QVERIFY(!renameNoReplaceFallback(enc(t + "/src"), enc(t + "/empty")));
    QCOMPARE(errno, EEXIST);
    QVERIFY(!renameNoReplaceFallback(enc(t + "/f"), enc(t + "/g")));
    QCOMPARE(snapshot(t), before);
    QVERIFY(!renameNoReplace(enc(t + "/src"), enc(t + "/empty")));
    QCOMPARE(snapshot(t), before);

    const ino_t inode = inodeOf(t + "/src");
    QVERIFY(renameNoReplaceFallback(enc(t + "/src"), enc(t + "/moved")));
    QCOMPARE(inodeOf(t + "/moved"), inode);
    QVERIFY(exists(t + "/moved/a.jpg") && !exists(t + "/src"));
    QVERIFY(renameNoReplaceFallback(enc(t + "/f"), enc(t + "/f2")));
    QVERIFY(exists(t + "/f2") && !exists(t + "/f"));
}

void TestFsUtil::moveAcrossFileSystems()
{
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    const QString src = tmp.path() + "/album";
    QVERIFY(makeRichTree(src));
    const QStringList before = snapshot(src);
    Mount mount;
    if (!Mount::tmpfs(mount, tmp.path() + "/usb", "16m"))
        QSKIP(qPrintable(mount.error));

    // There and back again: hidden entries, links, modes, owners and times
    // (of folders too) survive both ways.
    QVERIFY(moveDir(src, tmp.path() + "/usb/album"));
    QVERIFY(!exists(src));
    QCOMPARE(snapshot(tmp.path() + "/usb/album"), before);

    QString back = tmp.path() + "/album";
    QVERIFY(moveDirUnique(tmp.path() + "/usb/album", back));
    QCOMPARE(back, src);
    QCOMPARE(snapshot(src), before);
    QVERIFY(visibleAndHidden(tmp.path() + "/usb").isEmpty());
}

void TestFsUtil::moveAcrossBindMounts()
{
    // Two mounts of one file system share the device number, yet the
    // kernel refuses to rename between them: the move copies instead.
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    const QString src = tmp.path() + "/album";
    QVERIFY(makeRichTree(src) && makeDir(tmp.path() + "/store"));
    const QStringList before = snapshot(src);
    Mount mount;
    if (!Mount::bind(mount, tmp.path() + "/store", tmp.path() + "/view"))
        QSKIP(qPrintable(mount.error));
    QVERIFY(moveDir(src, tmp.path() + "/view/album"));
    QVERIFY(!exists(src));
    QCOMPARE(snapshot(tmp.path() + "/store/album"), before);
}

void TestFsUtil::moveAcrossFailsHalfWay_data()
{
    QTest::addColumn<QString>("cause");
    QTest::newRow("disk full") << "full";
    QTest::newRow("special file") << "fifo";
}

void TestFsUtil::moveAcrossFailsHalfWay()
{
    QFETCH(QString, cause);
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    const QString src = tmp.path() + "/album";
    QVERIFY(makeRichTree(src));
    if (cause == "full")
        QVERIFY(writeFile(src + "/sub/deep/big.jpg", QByteArray(300 * 1024, 'z')));
    else
        QVERIFY(::mkfifo(enc(src + "/sub/deep/pipe").constData(), 0600) == 0);
    const QStringList before = snapshot(src);
    Mount mount;
    if (!Mount::tmpfs(mount, tmp.path() + "/usb", cause == "full" ? "128k" : "16m"))
        QSKIP(qPrintable(mount.error));

    QVERIFY(!moveDir(src, tmp.path() + "/usb/album"));
    QCOMPARE(snapshot(src), before);
    QCOMPARE(visibleAndHidden(tmp.path() + "/usb"), QStringList());
}

void TestFsUtil::moveAcrossSourceRemovalFails()
{
    // The copy is whole before the source goes; when the source cannot be
    // deleted the copy stays, the result is false, and the file that could
    // not go is still in the source.
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    const QString src = tmp.path() + "/album";
    QVERIFY(makeRichTree(src));
    const QStringList before = snapshot(src);
    Immutable immutable;
    if (!immutable.set(src + "/sub/deep/c.gif"))
        QSKIP("the immutable flag cannot be set here");
    Mount mount;
    if (!Mount::tmpfs(mount, tmp.path() + "/usb", "16m"))
        QSKIP(qPrintable(mount.error));

    QVERIFY(!moveDir(src, tmp.path() + "/usb/album"));
    QCOMPARE(snapshot(tmp.path() + "/usb/album"), before);
    QVERIFY(exists(src + "/sub/deep/c.gif"));
}

void TestFsUtil::moveAcrossFailsAfterReadOnlyFolder()
{
    // A user who is not root moves a folder whose read-only sub-folder is
    // copied (and given its read-only mode) before a later file fails to
    // copy. The partial copy must still go completely.
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    const QString t = tmp.path();
    QVERIFY(::chmod(enc(t).constData(), 0755) == 0);
    const QString src = t + "/album";
    // Created in this order, so listed in it on file systems that keep the
    // order (tmpfs); the unreadable file belongs to root.
    QVERIFY(writeFile(src + "/ro/a.jpg", "A") && writeFile(src + "/secret.jpg", "S"));
    for (const QString &p : {src, src + "/ro", src + "/ro/a.jpg"})
        QVERIFY(::lchown(enc(p).constData(), 65534, 65534) == 0);
    QVERIFY(::chmod(enc(src + "/ro").constData(), 0555) == 0
            && ::chmod(enc(src + "/secret.jpg").constData(), 0600) == 0);
    const QStringList before = snapshot(src);
    Mount mount;
    if (!Mount::tmpfs(mount, t + "/usb", "16m"))
        QSKIP(qPrintable(mount.error));
    QVERIFY(::lchown(enc(t + "/usb").constData(), 65534, 65534) == 0);

    const int result = moveAsNobody(src, t + "/usb/album");
    if (result < 0)
        QSKIP("this test cannot run as the user nobody here (setpriv missing, or the binary not reachable)");
    QCOMPARE(result, 1);
    QCOMPARE(visibleAndHidden(t + "/usb"), QStringList());
    QCOMPARE(snapshot(src), before);
}

void TestFsUtil::moveAcrossUntypedListing()
{
    // Where listings carry no entry types (ext2 without its filetype
    // feature, some network file systems) each entry is looked at on its
    // own. When that is refused (a folder that a user who is not root may
    // read but not search) the copy must fail and be removed; it must not
    // pass for whole without the entry.
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    const QString t = tmp.path();
    QVERIFY(::chmod(enc(t).constData(), 0755) == 0);
    QFile image(t + "/ext2.img");
    QVERIFY(image.open(QIODevice::WriteOnly) && image.resize(4 << 20));
    image.close();
    if (QProcess::execute("mkfs.ext2", {"-q", "-F", "-O", "^filetype", image.fileName()}) != 0)
        QSKIP("mkfs.ext2 (e2fsprogs) is not installed");
    Mount mount;
    if (!Mount::loop(mount, image.fileName(), t + "/ext2"))
        QSKIP(qPrintable(mount.error));

    const QString src = t + "/ext2/album";
    QVERIFY(writeFile(src + "/a.jpg", "A") && writeFile(src + "/locked/b.jpg", "B") && makeDir(t + "/dst"));
    for (const QString &p : {t + "/ext2", src, src + "/a.jpg", src + "/locked", src + "/locked/b.jpg", t + "/dst"})
        QVERIFY(::lchown(enc(p).constData(), 65534, 65534) == 0);
    QVERIFY(::chmod(enc(src + "/locked").constData(), 0444) == 0);
    const QStringList before = snapshot(src);

    const int result = moveAsNobody(src, t + "/dst/album");
    if (result < 0)
        QSKIP("this test cannot run as the user nobody here (setpriv missing, or the binary not reachable)");
    QCOMPARE(result, 1);
    QCOMPARE(visibleAndHidden(t + "/dst"), QStringList());
    QCOMPARE(snapshot(src), before);
}

void TestFsUtil::moveAcrossKeepsNewcomers()
{
    // A file written into the source while it is copied to another file
    // system was not copied, so it must stay in the source; the move says
    // it is incomplete and why.
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    const QString src = tmp.path() + "/album";
    for (int i = 0; i < 64; ++i)
        QVERIFY(writeFile(QString("%1/p%2.jpg").arg(src).arg(i, 2, 10, QChar('0')), QByteArray(1 << 20, char('a' + i % 26))));
    Mount mount;
    if (!Mount::tmpfs(mount, tmp.path() + "/usb", "100m"))
        QSKIP(qPrintable(mount.error));
    const QString dst = tmp.path() + "/usb/album";

    std::atomic<bool> finished{false};
    MoveResult result;
    std::thread mover([&] {
        result = moveDirEx(enc(src), enc(dst));
        finished = true;
    });
    // Once a first file is at the destination the source has been listed.
    bool added = false;
    while (!finished) {
        if (QDir(dst).entryList(QDir::Files).size() >= 1) {
            added = writeFile(src + "/new.jpg", "written during the copy");
            break;
        }
    }
    mover.join();
    if (!added)
        QSKIP("the copy ended before the file could be added");
    QCOMPARE(result.outcome, MoveResult::Incomplete);
    QVERIFY(result.copied);
    QVERIFY2(result.reason.contains("new.jpg"), qPrintable(result.reason));
    QCOMPARE(visibleAndHidden(src), QStringList{"new.jpg"});
    QCOMPARE(QDir(dst).entryList(QDir::Files).size(), 64);
    QVERIFY(!exists(dst + "/new.jpg"));
}

void TestFsUtil::moveAcrossKeepsHardLinks()
{
    // Names of one file stay names of one file at the destination, as with
    // mv: in one folder, in two sub-folders, and a symbolic link with a
    // second name. A file whose other name is outside the moved folder is
    // copied on its own, and that outside name is left alone. The tmpfs
    // holds one copy of each file, not one per name.
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    const QString t = tmp.path();
    const QString src = t + "/album";
    const QByteArray kb100(100 * 1024, 'a');
    QVERIFY(writeFile(src + "/a.jpg", kb100) && makeHardLink(src + "/a.jpg", src + "/a-edit.jpg")
            && makeHardLink(src + "/a.jpg", src + "/sub1/a.jpg") && makeHardLink(src + "/a.jpg", src + "/sub2/deep/a.jpg"));
    QVERIFY(writeFile(src + "/sub1/b.png", QByteArray(100 * 1024, 'b'))
            && makeHardLink(src + "/sub1/b.png", src + "/sub2/b.png"));
    QVERIFY(writeFile(src + "/c.gif", "C") && makeLink("a.jpg", src + "/l1") && makeHardLink(src + "/l1", src + "/sub1/l2"));
    QVERIFY(writeFile(t + "/keep/outside.jpg", QByteArray(100 * 1024, 'x')) && makeHardLink(t + "/keep/outside.jpg", src + "/x.jpg"));
    QVERIFY(::chmod(enc(src + "/a.jpg").constData(), 0640) == 0);
    const struct timespec times[2] = {{1400000000, 5000}, {1500000000, 123456789}};
    QVERIFY(::utimensat(AT_FDCWD, enc(src + "/sub1/b.png").constData(), times, 0) == 0);
    for (const QString &d : {src + "/sub2/deep", src + "/sub2", src + "/sub1", src})
        QVERIFY(::utimensat(AT_FDCWD, enc(d).constData(), times, 0) == 0);
    const QStringList before = snapshot(src);
    const ino_t outsideInode = inodeOf(t + "/keep/outside.jpg");
    Mount mount;
    if (!Mount::tmpfs(mount, t + "/usb", "512k")) // 3 copies fit, 8 would not
        QSKIP(qPrintable(mount.error));

    QString why;
    QVERIFY2(moveDir(src, t + "/usb/album", &why), qPrintable(why));
    QVERIFY(!exists(src));
    QCOMPARE(snapshot(t + "/usb/album"), before);
    QCOMPARE(linkGroups(t + "/usb/album"), QStringList({"a-edit.jpg a.jpg sub1/a.jpg sub2/deep/a.jpg (4 links)",
                                                         "c.gif (1 links)", "l1 sub1/l2 (2 links)",
                                                         "sub1/b.png sub2/b.png (2 links)", "x.jpg (1 links)"}));
    QCOMPARE(inodeOf(t + "/keep/outside.jpg"), outsideInode);
    QCOMPARE(linkGroups(t + "/keep"), QStringList({"outside.jpg (1 links)"}));
    QCOMPARE(QFileInfo(t + "/keep/outside.jpg").size(), 100 * 1024);
}

void TestFsUtil::moveAcrossLinkRefused_data()
{
    QTest::addColumn<QString>("cause");
    // The destination allows fewer names per file than the source has: the
    // names beyond its limit get a second copy, and the move succeeds.
    QTest::newRow("too many links (ext2)") << "limit";
    // No room for one more name: the move fails and leaves nothing there.
    QTest::newRow("no inode left (tmpfs)") << "full";
}

void TestFsUtil::moveAcrossLinkRefused()
{
    QFETCH(QString, cause);
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    const QString t = tmp.path();
    Mount dst;
    Mount source; // a tmpfs has no limit of names per file, unlike ext4
    int names = 10;
    if (cause == "limit") {
        QFile image(t + "/ext2.img");
        QVERIFY(image.open(QIODevice::WriteOnly) && image.resize(32 << 20));
        image.close();
        if (QProcess::execute("mkfs.ext2", {"-q", "-F", image.fileName()}) != 0)
            QSKIP("mkfs.ext2 (e2fsprogs) is not installed");
        if (!Mount::loop(dst, image.fileName(), t + "/dst"))
            QSKIP(qPrintable(dst.error));
        const long limit = ::pathconf(enc(t + "/dst").constData(), _PC_LINK_MAX);
        if (limit <= 0 || limit > 100000)
            QSKIP("the names per file on ext2 are not limited as expected here");
        names = int(limit) + 1;
        if (!Mount::tmpfs(source, t + "/src", "64m"))
            QSKIP(qPrintable(source.error));
    } else {
        // The root, the album and its file take three inodes; a tmpfs
        // counts every further name of a file as one more.
        if (!Mount::tmpfs(dst, t + "/dst", "1m,nr_inodes=5"))
            QSKIP(qPrintable(dst.error));
        QVERIFY(makeDir(t + "/src"));
    }
    // All names in the album itself for a tmpfs that is full, so that it is
    // a name, not a folder, that finds no room.
    const QString album = t + "/src/album";
    QVERIFY(writeFile(album + "/f.jpg", "F"));
    for (int i = 1; i < names; ++i) {
        const QString folder = cause == "limit" ? QString("/d%1").arg(i % 16) : QString();
        QVERIFY(makeHardLink(album + "/f.jpg", QString("%1%2/n%3.jpg").arg(album, folder).arg(i)));
    }

    const MoveResult r = moveDirEx(enc(album), enc(t + "/dst/album"));
    if (cause == "full") {
        QCOMPARE(r.outcome, MoveResult::Failed);
        QCOMPARE(r.error, ENOSPC);
        QCOMPARE(visibleAndHidden(t + "/dst"), QStringList());
        QCOMPARE(linkGroups(album).size(), 1);
        QVERIFY(linkGroups(album).at(0).endsWith(QString("(%1 links)").arg(names)));
        return;
    }
    QVERIFY2(r.ok(), qPrintable(r.reason));
    QVERIFY(!exists(album));
    // Every name is there with its content, in two files: one with as many
    // names as the destination allows, one with the rest.
    QMap<ino_t, int> perFile;
    QDirIterator it(t + "/dst/album", QDir::Files, QDirIterator::Subdirectories);
    int found = 0;
    while (it.hasNext()) {
        const QString path = it.next();
        ++found;
        if (perFile[inodeOf(path)]++ == 0) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::ReadOnly) && f.readAll() == "F");
        }
    }
    QCOMPARE(found, names);
    QList<int> counts = perFile.values();
    std::sort(counts.begin(), counts.end());
    QCOMPARE(counts, QList<int>({1, names - 1}));
}

void TestFsUtil::moveReasons_data()
{
    QTest::addColumn<QString>("dst"); // "@" is the temporary folder
    QTest::addColumn<QString>("reason");
    QTest::newRow("into itself") << "@/album/sub/x" << "Destination inside the source";
    QTest::newRow("into itself, other file system path") << "album/sub/x" << "Destination inside the source";
    QTest::newRow("missing parent") << "@/none/x" << "No such file or directory";
    QTest::newRow("taken") << "@/taken" << "File exists";
    QTest::newRow("read-only file system") << "@/ro/album" << "Read-only file system";
    QTest::newRow("full disk") << "@/small/album" << "No space left on device";
}

void TestFsUtil::moveReasons()
{
    QFETCH(QString, dst);
    QFETCH(QString, reason);
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    const QString t = tmp.path();
    QVERIFY(writeFile(t + "/album/sub/a.jpg", QByteArray(200000, 'a')) && makeDir(t + "/taken"));
    const QStringList before = snapshot(t + "/album");
    Mount ro;
    Mount small;
    if (dst.contains("/ro/") || dst.contains("/small/")) {
        if (!Mount::tmpfs(small, t + "/small", "64k"))
            QSKIP(qPrintable(small.error));
        if (!Mount::tmpfs(ro, t + "/ro", "64k") || ::mount(nullptr, enc(t + "/ro").constData(), nullptr,
                                                           MS_REMOUNT | MS_RDONLY, nullptr) != 0)
            QSKIP("cannot make a read-only tmpfs here");
    }
    const QString old = QDir::currentPath();
    QDir::setCurrent(t); // a relative path: another first character, so no rename is tried
    QString why;
    const bool ok = moveDir(t + "/album", dst.replace("@", t), &why);
    QDir::setCurrent(old);
    QVERIFY(!ok);
    QCOMPARE(why, reason);
    QCOMPARE(snapshot(t + "/album"), before);
}

QTEST_MAIN(TestFsUtil)
#include "tst_fsutil.moc"
