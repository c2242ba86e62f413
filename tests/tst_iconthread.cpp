// The thumbnail job on real image files, without the dialog: a sink object
// on the GUI thread receives the queued signals as the dialog would, and
// direct connections watch what happens on the job's own threads.
#include "imagelist/ThreadImgListIcon.h"
#include "options/options.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QPointer>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <memory>

// Under ThreadSanitizer: Debian's Qt is not built with it, so the
// synchronisation inside QThread::wait(), queued signal delivery and the
// QtTest watchdog is invisible to it and reported as races inside Qt.
// Ignored by every other build.
extern "C" const char *__tsan_default_suppressions()
{
    return "race:QWaitCondition::~QWaitCondition\n"
           "race:QObject::event\n"
           "race:QTest::qRun\n";
}

namespace {

// Generous: a healthy job ends in milliseconds, a hung one never.
constexpr int JOB_TIMEOUT_MS = 30000;

// Collects what reaches the GUI thread, in arrival order.
struct IconSink : QObject
{
    QStringList paths;
    QList<QImage> images;
    bool finished = false;
    bool iconAfterFinished = false;

    void watch(ThreadImgListIcon *job)
    {
        connect(job, &ThreadImgListIcon::sig_icon, this, [this](const QString &fpath, const QImage &image) {
            if (finished)
                iconAfterFinished = true;
            paths.append(fpath);
            images.append(image);
        });
        connect(job, &QThread::finished, this, [this] { finished = true; });
    }
};

// Counts emissions where they happen, on the consumer thread.
struct EmitCounter
{
    std::atomic<int> count{0};

    void watch(ThreadImgListIcon *job)
    {
        QObject::connect(job, &ThreadImgListIcon::sig_icon, job,
                         [this](const QString &, const QImage &) { ++count; }, Qt::DirectConnection);
    }
};

// A picture whose left half is red and right half blue, so that its
// orientation can be told from the thumbnail.
QImage twoColourImage(int w, int h)
{
    QImage img(w, h, QImage::Format_RGB32);
    QPainter p(&img);
    p.fillRect(0, 0, w / 2, h, Qt::red);
    p.fillRect(w / 2, 0, w - w / 2, h, Qt::blue);
    return img;
}

QString saveImage(const QString &dpath, const QString &name, int w, int h)
{
    const QString fpath = dpath + "/" + name;
    if (!twoColourImage(w, h).save(fpath))
        return QString();
    return fpath;
}

// A JPEG carrying an EXIF orientation tag, as cameras write it.
bool saveJpegWithOrientation(const QString &fpath, const QImage &img, int orientation)
{
    QByteArray jpeg;
    QBuffer buf(&jpeg);
    buf.open(QIODevice::WriteOnly);
    if (!img.save(&buf, "JPG", 90))
        return false;
    QByteArray tiff("MM\x00\x2a\x00\x00\x00\x08", 8);   // big endian, IFD0 at 8
    tiff += QByteArray("\x00\x01", 2);                  // one entry
    tiff += QByteArray("\x01\x12\x00\x03\x00\x00\x00\x01", 8);   // Orientation, SHORT, 1
    tiff += char(0);
    tiff += char(orientation);
    tiff += QByteArray(2, '\0');
    tiff += QByteArray(4, '\0');                        // no next IFD
    const QByteArray payload = QByteArray("Exif\x00\x00", 6) + tiff;
    QByteArray app1("\xff\xe1", 2);
    const int len = payload.size() + 2;
    app1 += char(len >> 8);
    app1 += char(len & 0xff);
    app1 += payload;
    jpeg.insert(2, app1);   // right after SOI
    QFile f(fpath);
    return f.open(QIODevice::WriteOnly) && f.write(jpeg) == jpeg.size();
}

bool isReddish(QRgb c) { return qRed(c) > 160 && qBlue(c) < 100; }
bool isBluish(QRgb c) { return qBlue(c) > 160 && qRed(c) < 100; }

} // namespace

class TestIconThread : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void deliversThumbnails_data();
    void deliversThumbnails();
    void followsExifOrientation_data();
    void followsExifOrientation();
    void stagesRunAtCheckedPriority_data();
    void stagesRunAtCheckedPriority();
    void stopEndsJobInAnyInterleaving();
    void stopDoesNotCrossJobs();
    void deletingRunningJobStopsIt();

private:
    QStringList longList(int n);

    QTemporaryDir tmp;
    QStringList slowFiles;   // moderately large pictures for the stop tests
};

void TestIconThread::initTestCase()
{
    QVERIFY(tmp.isValid());
    // Every thumbnail really decoded, as on a first opening: the thumbnail
    // cache's place is a file, so it can neither be read nor written.
    QFile blocker(tmp.filePath("no-cache"));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    qputenv("XDG_CACHE_HOME", QFile::encodeName(blocker.fileName()));
    for (int i = 0; i < 3; ++i) {
        const QString f = saveImage(tmp.path(), QString("slow%1.png").arg(i), 900 + i * 10, 700);
        QVERIFY(!f.isEmpty());
        slowFiles << f;
    }
}

void TestIconThread::init()
{
    setOptInt(THREAD_PRIORITY, 2);
}

QStringList TestIconThread::longList(int n)
{
    QStringList list;
    for (int i = 0; i < n; ++i)
        list << slowFiles[i % slowFiles.size()];
    return list;
}

// Each entry of files: "name WxH" makes that picture, "name bad" a file
// that is no picture, "name missing" nothing at all.
void TestIconThread::deliversThumbnails_data()
{
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<int>("box");
    QTest::addColumn<QList<QSize>>("sizes");   // invalid: a null image

    QTest::newRow("three images in order")
        << QStringList{"a.png 400x300", "b.jpg 300x400", "c.bmp 64x64"} << 32
        << QList<QSize>{{32, 24}, {24, 32}, {32, 32}};
    QTest::newRow("unreadable file in the middle")
        << QStringList{"a.png 400x300", "b.jpg bad", "c.png 300x400"} << 32
        << QList<QSize>{{32, 24}, QSize(), {24, 32}};
    QTest::newRow("missing file in the middle")
        << QStringList{"a.png 400x300", "gone.png missing", "c.ppm 300x400", "d.jpg 500x500"} << 64
        << QList<QSize>{{64, 48}, QSize(), {48, 64}, {64, 64}};
    // A FIFO that took a picture's place: refused at once, never waited on.
    QTest::newRow("fifo in the middle")
        << QStringList{"a.png 400x300", "pipe.jpg fifo", "c.png 300x400"} << 32
        << QList<QSize>{{32, 24}, QSize(), {24, 32}};
    QTest::newRow("unreadable file last")
        << QStringList{"a.png 400x300", "z.png bad"} << 32 << QList<QSize>{{32, 24}, QSize()};
    QTest::newRow("small image fills the box") << QStringList{"s.png 16x12"} << 32 << QList<QSize>{{32, 24}};
    QTest::newRow("thin image keeps one pixel") << QStringList{"t.png 1000x2"} << 32 << QList<QSize>{{32, 1}};
    QTest::newRow("large jpeg at 128") << QStringList{"big.jpg 4000x3000"} << 128 << QList<QSize>{{128, 96}};
    // The null path the job queues for an empty list comes back as one
    // null image, which the dialog ignores.
    QTest::newRow("empty list") << QStringList() << 32 << QList<QSize>{QSize()};
    QTest::newRow("large tall jpeg at 64") << QStringList{"tall.jpg 1000x3000"} << 64 << QList<QSize>{{21, 64}};
}

void TestIconThread::deliversThumbnails()
{
    QFETCH(QStringList, files);
    QFETCH(int, box);
    QFETCH(QList<QSize>, sizes);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QStringList list;
    QStringList fifos;
    for (const QString &entry : files) {
        const QString name = entry.section(' ', 0, 0);
        const QString what = entry.section(' ', 1, 1);
        const QString fpath = dir.path() + "/" + name;
        if (what == "fifo") {
            QCOMPARE(::mkfifo(QFile::encodeName(fpath).constData(), 0600), 0);
            fifos << fpath;
        } else if (what == "bad") {
            QFile f(fpath);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("this is not a picture\n");
        } else if (what != "missing") {
            const QStringList wh = what.split('x');
            QVERIFY(!saveImage(dir.path(), name, wh[0].toInt(), wh[1].toInt()).isEmpty());
        }
        list << fpath;
    }

    ThreadImgListIcon job(list, box, box);
    // Should a reader hang in open() on a FIFO, a writer lets it go, so that
    // a failure ends the test instead of hanging it.
    const auto unblock = qScopeGuard([&fifos] {
        for (const QString &f : std::as_const(fifos)) {
            const int fd = ::open(QFile::encodeName(f).constData(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0)
                ::close(fd);
        }
    });
    IconSink sink;
    sink.watch(&job);
    job.start();
    QTRY_VERIFY_WITH_TIMEOUT(sink.finished, JOB_TIMEOUT_MS);
    QCoreApplication::processEvents();

    if (list.isEmpty())
        list << QString();
    QCOMPARE(sink.paths, list);
    QCOMPARE(sink.images.size(), sizes.size());
    for (int i = 0; i < sizes.size(); ++i) {
        if (!sizes[i].isValid()) {
            QVERIFY2(sink.images[i].isNull(), qPrintable(list[i]));
            continue;
        }
        const QImage &img = sink.images[i];
        QCOMPARE(img.size(), sizes[i]);
        // Still the picture: red on the left, blue on the right.
        QVERIFY2(isReddish(img.pixel(0, img.height() / 2)), qPrintable(list[i]));
        QVERIFY2(isBluish(img.pixel(img.width() - 1, img.height() / 2)), qPrintable(list[i]));
    }
    QVERIFY(!sink.iconAfterFinished);
}

void TestIconThread::followsExifOrientation_data()
{
    QTest::addColumn<QSize>("stored");
    QTest::addColumn<int>("orientation");
    QTest::addColumn<int>("box");
    QTest::addColumn<QSize>("thumb");
    QTest::addColumn<QString>("redSide");   // where the stored left half ends up

    // Large enough to be decoded at reduced scale ...
    QTest::newRow("upright") << QSize(1600, 800) << 1 << 64 << QSize(64, 32) << "left";
    QTest::newRow("turned half") << QSize(1600, 800) << 3 << 64 << QSize(64, 32) << "right";
    QTest::newRow("turned clockwise") << QSize(1600, 800) << 6 << 64 << QSize(32, 64) << "top";
    QTest::newRow("turned anticlockwise") << QSize(1600, 800) << 8 << 64 << QSize(32, 64) << "bottom";
    // ... and smaller than the box, decoded whole and enlarged.
    QTest::newRow("small turned clockwise") << QSize(40, 20) << 6 << 64 << QSize(32, 64) << "top";
}

void TestIconThread::followsExifOrientation()
{
    QFETCH(QSize, stored);
    QFETCH(int, orientation);
    QFETCH(int, box);
    QFETCH(QSize, thumb);
    QFETCH(QString, redSide);

    const QString fpath = tmp.path() + QString("/exif_%1_%2.jpg").arg(orientation).arg(stored.width());
    QVERIFY(saveJpegWithOrientation(fpath, twoColourImage(stored.width(), stored.height()), orientation));

    ThreadImgListIcon job({fpath}, box, box);
    IconSink sink;
    sink.watch(&job);
    job.start();
    QTRY_VERIFY_WITH_TIMEOUT(sink.finished, JOB_TIMEOUT_MS);
    QCoreApplication::processEvents();
    QCOMPARE(sink.images.size(), 1);
    const QImage img = sink.images[0];
    QCOMPARE(img.size(), thumb);

    const int w = img.width(), h = img.height();
    const QRgb left = img.pixel(1, h / 2), right = img.pixel(w - 2, h / 2);
    const QRgb top = img.pixel(w / 2, 1), bottom = img.pixel(w / 2, h - 2);
    if (redSide == "left")
        QVERIFY(isReddish(left) && isBluish(right));
    else if (redSide == "right")
        QVERIFY(isReddish(right) && isBluish(left));
    else if (redSide == "top")
        QVERIFY(isReddish(top) && isBluish(bottom));
    else
        QVERIFY(isReddish(bottom) && isBluish(top));
}

void TestIconThread::stagesRunAtCheckedPriority_data()
{
    QTest::addColumn<int>("option");
    QTest::addColumn<int>("expected");
    QTest::newRow("9 is out of range") << 9 << 2;
    QTest::newRow("-1 is out of range") << -1 << 2;
    QTest::newRow("4 is taken") << 4 << 4;
    QTest::newRow("7 inherits") << 7 << 7;
}

void TestIconThread::stagesRunAtCheckedPriority()
{
    QFETCH(int, option);
    QFETCH(int, expected);

    setOptInt(THREAD_PRIORITY, option);
    ThreadImgListIcon job(slowFiles, 32, 32);
    // Read when the job was made, on this thread: later changes do not count.
    setOptInt(THREAD_PRIORITY, option == 4 ? 1 : 4);

    std::atomic<int> seen{-100};
    connect(&job, &ThreadImgListIcon::sig_icon, &job,
            [&seen](const QString &, const QImage &) {
                // Only the first thumbnail: it must already be made at the set priority.
                int unset = -100;
                seen.compare_exchange_strong(unset, int(QThread::currentThread()->priority()));
            },
            Qt::DirectConnection);
    job.start();
    QVERIFY(job.wait(JOB_TIMEOUT_MS));
    QCOMPARE(seen.load(), expected);
}

// Stops a job over a long list at many different moments: from the GUI
// thread before start, right after start, after a few thumbnails, after a
// random number of thumbnails made but not delivered (mostly while the
// producer is blocked on the full queue), and from the consumer thread in
// the middle of an emission. The
// last variant runs over missing files, which cost next to nothing, so the
// stop mostly lands in the hand-over between the stages instead.
void TestIconThread::stopEndsJobInAnyInterleaving()
{
    QStringList missing;
    for (int i = 0; i < 20000; ++i)
        missing << tmp.path() + QString("/missing%1.jpg").arg(i);
    QRandomGenerator rng(20240607);
    for (int round = 0; round < 120; ++round) {
        const int variant = round % 6;
        const QStringList list = variant == 5 ? missing : longList(300);
        const int k = rng.bounded(1, 5);
        auto job = std::make_unique<ThreadImgListIcon>(list, 32, 32);
        IconSink sink;
        sink.watch(job.get());
        EmitCounter emitted;
        emitted.watch(job.get());
        std::atomic<int> atStop{-1};
        if (variant == 4) {
            ThreadImgListIcon *j = job.get();
            connect(j, &ThreadImgListIcon::sig_icon, j,
                    [j, k, &emitted, &atStop](const QString &, const QImage &) {
                        if (emitted.count.load() == k) {
                            j->slotStop();
                            atStop = emitted.count.load();
                        }
                    },
                    Qt::DirectConnection);
        }

        if (variant == 0) {
            job->slotStop();
            atStop = emitted.count.load();
        }
        job->start();
        if (variant == 1) {
            job->slotStop();
            atStop = emitted.count.load();
        } else if (variant == 2) {
            QTRY_VERIFY_WITH_TIMEOUT(sink.paths.size() >= k, JOB_TIMEOUT_MS);
            job->slotStop();
            atStop = emitted.count.load();
        } else if (variant == 3 || variant == 5) {
            // A random moment for the stop, told by the job's own progress
            // (the thumbnails made so far, not yet delivered here), so that
            // it also lands inside a decode or a queue hand-over.
            const int after = rng.bounded(0, variant == 3 ? 40 : 2000);
            while (emitted.count.load() < after && !job->isFinished())
                QThread::yieldCurrentThread();
            job->slotStop();
            atStop = emitted.count.load();
        }

        QVERIFY2(job->wait(JOB_TIMEOUT_MS), qPrintable(QString("round %1 hangs").arg(round)));
        QTRY_VERIFY_WITH_TIMEOUT(sink.finished, JOB_TIMEOUT_MS);
        QVERIFY(atStop.load() >= 0);
        const int total = emitted.count.load();
        // At most the one thumbnail whose stop test came just before the stop.
        const int allowed = (variant == 4) ? atStop.load() : atStop.load() + 1;
        QVERIFY2(total <= allowed, qPrintable(QString("round %1: %2 icons, %3 at stop").arg(round).arg(total).arg(atStop.load())));
        if (variant == 0)
            QCOMPARE(total, 0);
        QVERIFY(total < list.size());
    }
}

// One job's stop must neither be undone by the start of the next job nor
// stop that next job.
void TestIconThread::stopDoesNotCrossJobs()
{
    const QStringList list = longList(300);

    ThreadImgListIcon oldJob(list, 32, 32);
    EmitCounter oldEmitted;
    oldEmitted.watch(&oldJob);
    IconSink oldSink;
    oldSink.watch(&oldJob);
    oldJob.start();
    QTRY_VERIFY_WITH_TIMEOUT(!oldSink.paths.isEmpty(), JOB_TIMEOUT_MS);
    oldJob.slotStop();
    const int atStop = oldEmitted.count.load();

    // Started before the old one has ended.
    ThreadImgListIcon newJob(slowFiles, 32, 32);
    IconSink newSink;
    newSink.watch(&newJob);
    newJob.start();
    QVERIFY(oldJob.wait(JOB_TIMEOUT_MS));
    QVERIFY(oldEmitted.count.load() <= atStop + 1);

    // Stopping the finished old job again does not touch the running one.
    oldJob.slotStop();
    QTRY_VERIFY_WITH_TIMEOUT(newSink.finished, JOB_TIMEOUT_MS);
    QCOMPARE(newSink.paths, slowFiles);
}

void TestIconThread::deletingRunningJobStopsIt()
{
    IconSink sink;
    QPointer<ThreadImgListIcon> job = new ThreadImgListIcon(longList(300), 32, 32);
    sink.watch(job);
    job->start();
    QTRY_VERIFY_WITH_TIMEOUT(!sink.paths.isEmpty(), JOB_TIMEOUT_MS);
    delete job;   // must stop and wait, not abort on a running thread
    QVERIFY(job.isNull());
    // Whatever it had sent is delivered (or dropped with it) by now.
    QCoreApplication::processEvents();
    QVERIFY(sink.paths.size() < 300);
}

QTEST_MAIN(TestIconThread)
#include "tst_iconthread.moc"
