// File checksums: the same value as xxhsum -H128 at every size around the
// read buffer, failures that are never checksums, a file that changes while
// it is read, and the two-thread run with its order, progress and stop.
#include "engine/compare/filehash.h"
#include "fsutil/fsutil.h"

#include "testutil.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QByteArray enc(const QString &p) { return QFile::encodeName(p); }

// Bytes that differ everywhere (a repeated pattern could hide a block
// hashed twice or skipped).
QByteArray noise(qsizetype size, quint32 seed)
{
    QByteArray data(size, Qt::Uninitialized);
    quint32 x = seed * 2654435761u + 1;
    for (qsizetype i = 0; i < size; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        data[i] = char(x);
    }
    return data;
}

// Runs code with the effective user "nobody", so that a file mode really
// keeps it out (root reads everything).
template<typename F>
auto asNobody(F code)
{
    struct Back { ~Back() { (void)::seteuid(0); } } back;
    if (::seteuid(65534) != 0)
        qFatal("seteuid failed");
    return code();
}

} // namespace

class TestFileHash : public QObject
{
    Q_OBJECT

private slots:
    void sameAsXxhsum_data();
    void sameAsXxhsum();
    void failures_data();
    void failures();
    void unreadableFile();
    void fileChangedWhileRead();
    void listKeepsOrderAndFailures_data();
    void listKeepsOrderAndFailures();
    void stopReachesIntoAFile();
};

void TestFileHash::sameAsXxhsum_data()
{
    QTest::addColumn<qsizetype>("size");
    // The hash changes its method at 16, 128 and 240 bytes; the reads
    // are 256 KiB.
    for (qsizetype size : {0, 1, 16, 17, 128, 129, 240, 241, 1024, (256 << 10) - 1, 256 << 10,
                           (256 << 10) + 1, (3 << 20) + 17})
        QTest::addRow("%lld", static_cast<long long>(size)) << size;
}

void TestFileHash::sameAsXxhsum()
{
    QFETCH(qsizetype, size);
    const QString xxhsum = QStandardPaths::findExecutable("xxhsum");
    if (xxhsum.isEmpty())
        QSKIP("xxhsum is not installed (Debian package xxhash)");
    QTemporaryDir tmp;
    const QString path = tmp.filePath("f.bin");
    QVERIFY(writeFile(path, noise(size, quint32(size))));
    QProcess p;
    p.start(xxhsum, {"-H128", path});
    QVERIFY(p.waitForFinished());
    const QByteArray expected = p.readAllStandardOutput().split(' ').value(0);
    QCOMPARE(expected.size(), 32);

    const FileHash h = hashFile(enc(path));
    QVERIFY2(h.ok, qPrintable(h.reason));
    QCOMPARE(h.sum.toHex(), expected);
    struct stat st;
    QCOMPARE(::stat(enc(path).constData(), &st), 0);
    QCOMPARE(h.key.ino, quint64(st.st_ino));
    QCOMPARE(h.key.dev, quint64(st.st_dev));
    QCOMPARE(h.key.size, qint64(size));
    QCOMPARE(h.key.mtimeNs, qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec);
}

void TestFileHash::failures_data()
{
    QTest::addColumn<QString>("what");
    QTest::addColumn<int>("error");
    QTest::newRow("missing") << "missing" << ENOENT;
    QTest::newRow("link to a file") << "link" << ELOOP;
    QTest::newRow("folder") << "folder" << EINVAL;
    // Opening a FIFO for reading waits for a writer unless told not to.
    QTest::newRow("fifo") << "fifo" << EINVAL;
}

void TestFileHash::failures()
{
    QFETCH(QString, what);
    QFETCH(int, error);
    QTemporaryDir tmp;
    QVERIFY(writeFile(tmp.filePath("file"), "content"));
    QVERIFY(QDir(tmp.path()).mkdir("folder"));
    QCOMPARE(::symlink("file", enc(tmp.filePath("link")).constData()), 0);
    QCOMPARE(::mkfifo(enc(tmp.filePath("fifo")).constData(), 0600), 0);

    const FileHash h = hashFile(enc(tmp.filePath(what)));
    QVERIFY(!h.ok);
    QCOMPARE(h.error, error);
    QVERIFY(!h.reason.isEmpty());
    QCOMPARE(h.sum, Checksum128());
}

void TestFileHash::unreadableFile()
{
    if (::geteuid() != 0)
        QSKIP("needs root to hash as another user");
    QTemporaryDir tmp;
    QCOMPARE(::chmod(enc(tmp.path()).constData(), 0755), 0);
    const QString path = tmp.filePath("private.jpg");
    QVERIFY(writeFile(path, noise(1000, 1)));
    QCOMPARE(::chmod(enc(path).constData(), 0600), 0);

    QVERIFY(writeFile(tmp.filePath("public.jpg"), noise(1000, 1)));

    QVERIFY(asNobody([&] { return hashFile(enc(tmp.filePath("public.jpg"))); }).ok);
    const FileHash h = asNobody([&] { return hashFile(enc(path)); });
    QVERIFY(!h.ok);
    QCOMPARE(h.error, EACCES);
    QCOMPARE(h.reason, systemErrorText(EACCES));
}

void TestFileHash::fileChangedWhileRead()
{
    // The stop question comes between two reads of the calling thread: the
    // file grows there, after the first read.
    QTemporaryDir tmp;
    const QString path = tmp.filePath("growing.mov");
    QVERIFY(writeFile(path, noise(1 << 20, 2)));
    int asked = 0;
    HashControl control;
    control.threads = 1;
    control.stop = [&] {
        if (++asked == 3) {
            QFile f(path);
            if (f.open(QIODevice::Append))
                f.write("more");
        }
        return false;
    };
    const HashRun run = hashFiles({enc(path)}, control);
    QVERIFY(asked >= 3);
    QVERIFY(!run.stopped);
    QCOMPARE(run.results.size(), 1);
    QVERIFY(!run.results[0].ok);
    QCOMPARE(run.results[0].reason, QStringLiteral("The file changed while it was read"));
}

void TestFileHash::listKeepsOrderAndFailures_data()
{
    QTest::addColumn<int>("threads");
    QTest::newRow("calling thread") << 1;
    QTest::newRow("two threads") << 2;
}

void TestFileHash::listKeepsOrderAndFailures()
{
    QFETCH(int, threads);
    QTemporaryDir tmp;
    QList<QByteArray> paths;
    QList<QByteArray> expected;
    for (int i = 0; i < 40; ++i) {
        const QString path = tmp.filePath(QStringLiteral("f%1").arg(i));
        if (i == 17) { // a hole in the middle
            paths << enc(path);
            expected << QByteArray();
            continue;
        }
        QVERIFY(writeFile(path, noise((i % 7) * 100000 + i, quint32(i))));
        paths << enc(path);
        expected << hashFile(enc(path)).sum.toHex();
    }
    QList<int> doneSeen;
    qint64 lastBytes = 0;
    HashControl control;
    control.threads = threads;
    control.progress = [&](int done, int total, qint64 bytes) {
        QCOMPARE(total, 40);
        doneSeen << done;
        lastBytes = bytes;
    };
    const HashRun run = hashFiles(paths, control);
    QVERIFY(!run.stopped);
    QCOMPARE(run.results.size(), paths.size());
    for (int i = 0; i < paths.size(); ++i) {
        QCOMPARE(run.results[i].ok, i != 17);
        QCOMPARE(run.results[i].ok ? run.results[i].sum.toHex() : QByteArray(), expected[i]);
    }
    QCOMPARE(run.results[17].error, ENOENT);
    QVERIFY(!doneSeen.isEmpty());
    QVERIFY(std::is_sorted(doneSeen.cbegin(), doneSeen.cend()));
    QCOMPARE(doneSeen.last(), 40);
    qint64 total = 0;
    for (int i = 0; i < 40; ++i)
        total += i == 17 ? 0 : (i % 7) * 100000 + i;
    QCOMPARE(lastBytes, total);
}

void TestFileHash::stopReachesIntoAFile()
{
    // Two sparse files of 2 GiB: reading them takes seconds, and both are
    // being read when the first stop comes; a stop that waited for the end
    // of a file would let them finish with a checksum.
    QTemporaryDir tmp;
    QList<QByteArray> paths;
    for (const char *name : {"a.mov", "b.mov", "c.mov"}) {
        const QString path = tmp.filePath(name);
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        if (QByteArray(name) != "c.mov")
            QVERIFY(f.resize(qint64(2) << 30));
        paths << enc(path);
    }
    int asked = 0;
    HashControl control;
    control.stop = [&] { return ++asked >= 1; };
    const HashRun run = hashFiles(paths, control);
    QVERIFY(run.stopped);
    QVERIFY(asked >= 1);
    int stopped = 0;
    for (const FileHash &h : run.results) {
        QVERIFY(h.ok || h.reason == QStringLiteral("Stopped"));
        stopped += h.ok ? 0 : 1;
    }
    QVERIFY2(!run.results[0].ok && !run.results[1].ok, "the stop did not reach the files being read");
    QVERIFY(stopped >= 2);
}

QTEST_GUILESS_MAIN(TestFileHash)
#include "tst_filehash.moc"
