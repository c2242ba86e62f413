// Photo dates of pictures and folders, read from real files that exiftool
// and heif-enc write at test time, and the date fields of groups.

#include "engine/plan/dategroup.h"
#include "engine/dates/filenamedate.h"
#include "engine/dates/photodate.h"
#include "fsutil/fsutil.h"
#include "pictures.h"
#include "testutil.h"

#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QtTest>

#include <memory>

#include <sys/stat.h>
#include <unistd.h>

// Checks which date a picture, a file name and a whole folder are given, and how date fields in
// group names are validated and filled. initTestCase fixes the time zone and makes the temporary
// folder that the file-based tests share, except the permission test, which makes its own. The
// picture tests build real files and compare the date and its source with the row's. The same
// binary has a second role: started with an environment variable set, it answers for one folder
// from the test object's constructor and exits before a test runs, which is how the permission
// test reads as another user.
Q_DECLARE_METATYPE(PhotoDateSource)
Q_DECLARE_METATYPE(DateGroupError::Kind)

namespace {

// Used both as the time set on the file and as the text expected back. It is older than the EXIF
// dates in the rows, so a fallback to the file time cannot pass for a date read from the metadata.
const char *const kFileTime = "2001-01-01 12:00:00";

QByteArray enc(const QString &path) { return QFile::encodeName(path); }

// The test binary started with TST_PHOTODATE_FOLDER set is a child that
// prints the folder's date ("yyyy-MM-dd source name") and exits; it runs as
// the unprivileged user nobody, for whom root's chmod 000 holds. Called from
// the test object's constructor: the globals the engine uses are set up by
// then, which they are not yet during static initialization.
void runChildIfAsked()
{
    const QByteArray dpath = qgetenv("TST_PHOTODATE_FOLDER");
    if (dpath.isEmpty())
        return;
    // The probe only proves that the binary can be started as the other user. Its exit code 42
    // differs from the 0 and 1 used for a real answer below.
    if (dpath == "probe")
        ::_exit(42);
    const FolderDate fd = folderPhotoDate(QFile::decodeName(dpath));
    // An invalid date and an empty path print as empty texts, so a folder without a date gives "
    // none " and a newline, which the parent trims to "none". The result goes out through write()
    // and _exit(), so neither a test nor exit-time cleanup runs in the child; a short write gives
    // exit code 1.
    const QByteArray line = fd.date.toString(Qt::ISODate).toUtf8() + ' '
        + photoDateSourceName(fd.source).toUtf8() + ' ' + enc(QFileInfo(fd.fpath).fileName()) + '\n';
    ::_exit(::write(1, line.constData(), size_t(line.size())) == line.size() ? 0 : 1);
}

// The child's answer for dpath, or an empty text when no child can run.
QByteArray folderDateAsNobody(const QString &dpath)
{
    // Starts this binary once for one job, the word "probe" or a folder's encoded path. An empty
    // result means that the child did not start, did not end in time or crashed, or that the
    // probe's exit code was wrong.
    auto ask = [](const QByteArray &job) -> QByteArray {
        QProcess child;
        // A copy of the current environment, so the child also inherits the TZ set by initTestCase
        // and turns file times into dates in the same zone. Local midnight on 2012-04-04 would be
        // 3 April in UTC.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("TST_PHOTODATE_FOLDER", QString::fromLocal8Bit(job));
        child.setProcessEnvironment(env);
        // --clear-groups drops root's supplementary groups, which could otherwise still give the
        // child access to files through their group permissions.
        child.start("setpriv", {"--reuid=65534", "--regid=65534", "--clear-groups",
                                QCoreApplication::applicationFilePath()});
        if (!child.waitForFinished(60000) || child.exitStatus() != QProcess::NormalExit)
            return {};
        if (job == "probe")
            return child.exitCode() == 42 ? "ok" : QByteArray();
        // "failed" instead of an empty text: the probe has already shown that a child can run, so
        // a non-zero exit here must fail the caller's comparison and not look like a reason to
        // skip.
        return child.exitCode() == 0 ? child.readAllStandardOutput().trimmed() : QByteArray("failed");
    };
    // Asked first so that a system where the child cannot start is told apart from a child that
    // starts but fails on the folder.
    if (ask("probe").isEmpty())
        return {};
    return ask(enc(dpath));
}

} // namespace

// The folder rows carry a QList<Picture>, and a test data column needs its type known to Qt's
// meta-type system. The macro has to stand outside any namespace.
Q_DECLARE_METATYPE(Picture)

class TestPhotoDate : public QObject
{
    Q_OBJECT

public:
    // The object is constructed before QtTest runs a slot, so a child leaves from here without
    // executing any test.
    TestPhotoDate() { runChildIfAsked(); }

private slots:
    // QtTest calls initTestCase before the other slots and finds the rows of a test by its name
    // plus _data. Renaming one of such a pair without the other leaves the test without its rows.
    void initTestCase();
    void pictureDate_data();
    void pictureDate();
    void fileNameDate_data();
    void fileNameDate();
    void damagedPictures_data();
    void damagedPictures();
    void folderDate_data();
    void folderDate();
    void timeAClockChangeSkips_data();
    void timeAClockChangeSkips();
    void unreadablePictures();
    void fifoIsNotOpened();
    void cacheComputesOnceAcrossThreads();
    void validateGroup_data();
    void validateGroup();
    void fillGroup_data();
    void fillGroup();

private:
    // Made by initTestCase, not with the object: the child started as
    // nobody constructs the object too and exits without cleaning up.
    std::unique_ptr<QTemporaryDir> tmpDir;
    // Valid only once initTestCase has run; before that tmpDir is null.
    QString tmpPath() const { return tmpDir->path(); }
};

void TestPhotoDate::initTestCase()
{
    // A file time counts by its local date: in a zone nine hours from UTC,
    // a date taken in UTC shows in the rows whose times are early in the day.
    qputenv("TZ", "JST-9");
    ::tzset();
    tmpDir = std::make_unique<QTemporaryDir>();
    QVERIFY(tmpDir->isValid());
    // A skip here skips the whole test object, including the file-name and group tests, which
    // write no files.
    if (QStandardPaths::findExecutable("exiftool").isEmpty())
        QSKIP("exiftool (libimage-exiftool-perl) is not installed");
}

void TestPhotoDate::pictureDate_data()
{
    QTest::addColumn<QString>("name");
    // plain, large, heif (heif-enc from the JPEG), heif-then-tags, garbage,
    // truncated, empty, missing
    QTest::addColumn<QString>("how");
    QTest::addColumn<QStringList>("tags");
    QTest::addColumn<QString>("expected"); // on the clock; empty: none
    QTest::addColumn<PhotoDateSource>("source");

    // In exiftool's naming CreateDate is EXIF's DateTimeDigitized and ModifyDate is its DateTime.
    // The three values differ, so the result shows which one was read: the original comes first,
    // then the digitized time, then DateTime.
    const QStringList all{"DateTimeOriginal=2019:06:14 10:20:30", "CreateDate=2019:06:15 10:00:00",
                          "ModifyDate=2020:01:01 00:00:00"};
    const auto exif = PhotoDateSource::Exif;
    const auto file = PhotoDateSource::FileTime;
    const QString fileTime = kFileTime;
    const QString original = "2019-06-14 10:20:30";

    QTest::newRow("jpeg: original first") << "a.jpg" << "plain" << all << original << exif;
    QTest::newRow("jpeg: digitized without original")
        << "b.JPG" << "plain" << QStringList{"CreateDate=2018:03:04 05:06:07", "ModifyDate=2020:01:01 00:00:00"}
        << QString("2018-03-04 05:06:07") << exif;
    QTest::newRow("jpeg: DateTime alone") << "c.jpeg" << "plain" << QStringList{"ModifyDate=2017:07:08 09:10:11"}
                                          << QString("2017-07-08 09:10:11") << exif;
    // An all-zero original is no date, so the search goes on to the next tag instead of ending at
    // the file time. 29 February also needs the leap year 2016 to be accepted.
    QTest::newRow("jpeg: unset camera clock skipped")
        << "d.jpg" << "plain" << QStringList{"DateTimeOriginal=0000:00:00 00:00:00", "ModifyDate=2016:02:29 01:02:03"}
        << QString("2016-02-29 01:02:03") << exif;
    QTest::newRow("jpeg: no EXIF") << "e.jpg" << "plain" << QStringList() << fileTime << file;
    // Only EXIF counts as metadata: a date that stands in XMP alone leaves the picture with its
    // file time.
    QTest::newRow("jpeg: XMP date only") << "f.jpg" << "plain"
                                         << QStringList{"XMP:DateTimeOriginal=2015:01:01 00:00:00"} << fileTime << file;
    // A JPEG segment holds less than 64 KiB, so a description of 90000 characters cannot fit in
    // one, and the metadata spans several.
    QTest::newRow("jpeg: metadata past the first read")
        << "f2.jpg" << "large" << QStringList{all.first(), "XMP:Description=" + QString(90000, 'x')} << original << exif;
    QTest::newRow("jpeg: large, no EXIF") << "f3.jpg" << "large" << QStringList() << fileTime << file;
    QTest::newRow("tiff") << "g.tiff" << "plain" << all << original << exif;
    QTest::newRow("tiff: large") << "g2.tif" << "large" << all << original << exif;
    QTest::newRow("png: large") << "h2.png" << "large" << all << original << exif;
    // "heif-large" is a further value of the how column: heif-enc as for "heif", but from a large
    // picture.
    QTest::newRow("heic: large") << "j2.heic" << "heif-large" << all << original << exif;
    QTest::newRow("png") << "h.png" << "plain" << all << original << exif;
    QTest::newRow("webp") << "i.webp" << "plain" << all << original << exif;
    QTest::newRow("heic from a JPEG with EXIF") << "j.heic" << "heif" << all << original << exif;
    // Here the EXIF block is added to the finished HEIC by exiftool, while the "heif" rows have
    // heif-enc carry it over from the JPEG, so the block is written by two different tools.
    QTest::newRow("heic written by exiftool") << "k.heic" << "heif-then-tags" << all << original << exif;
    QTest::newRow("avif from a JPEG with EXIF") << "l.avif" << "heif" << all << original << exif;
    QTest::newRow("heic without EXIF") << "m.heic" << "heif" << QStringList() << fileTime << file;
    QTest::newRow("bmp: no EXIF in the format") << "n.bmp" << "plain" << QStringList() << fileTime << file;
    QTest::newRow("jpeg: not a picture at all") << "o.jpg" << "garbage" << QStringList() << fileTime << file;
    QTest::newRow("jpeg: cut inside the EXIF block") << "p.jpg" << "truncated" << all << fileTime << file;
    QTest::newRow("jpeg: empty file") << "q.jpg" << "empty" << QStringList() << fileTime << file;
    QTest::newRow("heic: not a picture at all") << "r.heic" << "garbage" << QStringList() << fileTime << file;
    // The one row without a source: with no file there is no file time to fall back on, and the
    // wall time prints as an empty text.
    QTest::newRow("missing file") << "s.jpg" << "missing" << QStringList() << QString() << PhotoDateSource::None;
}

// Builds the sample that the how column asks for, sets its file time, and reads it twice, once
// with the quick reader and once without. Both readings must agree in source and wall time.
void TestPhotoDate::pictureDate()
{
    QFETCH(QString, name);
    QFETCH(QString, how);
    QFETCH(QStringList, tags);
    QFETCH(QString, expected);
    QFETCH(PhotoDateSource, source);

    const QString dir = tmpPath() + "/pictures";
    const QString fpath = dir + "/" + name;
    if (how == "plain" || how == "large") {
        QVERIFY(makeImage(fpath, how == "large"));
        // Makes sure that a "large" row really is one: if the generated picture shrank, the row
        // would quietly test the same as a plain one.
        if (how == "large")
            QVERIFY(QFileInfo(fpath).size() > 100 * 1024);
        QVERIFY(exiftool(fpath, tags));
    } else if (how.startsWith("heif")) {
        if (!haveHeifEnc())
            QSKIP("heif-enc (libheif-examples) is not installed");
        const bool tagsFirst = how != "heif-then-tags";
        QDir().mkpath(dir);
        QVERIFY(makeHeif(fpath, tagsFirst ? tags : QStringList(), how == "heif-large"));
        if (!tagsFirst)
            QVERIFY(exiftool(fpath, tags));
    } else if (how == "garbage") {
        // 4000 equal bytes carry no picture signature, so only the extension claims a format.
        QVERIFY(writeFile(fpath, QByteArray(4000, '\x5a')));
    } else if (how == "truncated") {
        const QString whole = dir + "/whole-" + name;
        QVERIFY(makeImage(whole));
        QVERIFY(exiftool(whole, tags));
        const QByteArray data = readFile(whole);
        // The cut keeps 60 bytes counted from the "Exif" mark: 6 for the mark with its two zero
        // bytes, 8 for the TIFF header and 46 of what follows. The check also stops a -1 for a
        // missing mark, with which left() would keep 59 bytes of the file and still look like a
        // valid sample.
        const int exifAt = data.indexOf("Exif");
        QVERIFY(exifAt > 0);
        QVERIFY(writeFile(fpath, data.left(exifAt + 60)));
        QVERIFY(QFile::remove(whole));
    } else if (how == "empty") {
        QVERIFY(writeFile(fpath, QByteArray()));
    }
    // Has to come after the writing steps, since writing the picture or its tags changes the
    // modification time.
    if (how != "missing")
        QVERIFY(touchD(fpath, kFileTime));

    // The leading :: picks the engine's function; without it the name would mean this test slot.
    const PictureDate pd = ::pictureDate(fpath);
    QCOMPARE(pd.source, source);
    QCOMPARE(pd.wallTime.toString(), expected);
    if (source == PhotoDateSource::FileTime)
        QCOMPARE(pd.fileTime, QFileInfo(fpath).lastModified());
    // exiv2 alone, the reference of the quick JPEG and TIFF reader, reads
    // the same from every sample.
    setQuickExifReader(false);
    const PictureDate byExiv2 = ::pictureDate(fpath);
    // Switched back before the comparisons: a failing QCOMPARE returns from the function at once
    // and would leave the quick reader off for the rows after this one.
    setQuickExifReader(true);
    QCOMPARE(byExiv2.source, pd.source);
    QCOMPARE(byExiv2.wallTime.toString(), pd.wallTime.toString());
}

// The accepted rows fix which layouts count: year first, two-digit month and day, one kind of
// separator or none, then an optional time. A date without a time gives midnight. The refused rows
// are mostly near misses of the accepted ones.
void TestPhotoDate::fileNameDate_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QString>("expected");   // empty: no date

    const QString none;
    const QString t = "2023-08-12 10:15:00";
    const QString midnight = "2023-08-12 00:00:00";
    // Phones and cameras
    QTest::newRow("IMG_") << QByteArray("IMG_20230812_101500.jpg") << t;
    QTest::newRow("VID_, MVIMG_, burst suffix") << QByteArray("MVIMG_20230812_101500_BURST001_COVER.jpg") << t;
    // Nine digits after the date are a time with milliseconds: 101500123 is 10:15:00 and 123 ms,
    // and the fraction is dropped from the result.
    QTest::newRow("Pixel, milliseconds") << QByteArray("PXL_20230812_101500123.MP.jpg") << t;
    QTest::newRow("bare, copy number") << QByteArray("20230812_101500(0).heic") << t;
    QTest::newRow("14 digits in one run") << QByteArray("IMG20230812101500.jpg") << t;
    QTest::newRow("Android screenshot") << QByteArray("Screenshot_20230812-101500_Chrome.png") << t;
    QTest::newRow("Android screenshot, separated")
        << QByteArray("Screenshot_2023-08-12-10-15-00-123_com.app.png") << t;
    // Messengers and upload tools
    QTest::newRow("WhatsApp on Android: date alone") << QByteArray("IMG-20230812-WA0001.jpg") << midnight;
    QTest::newRow("WhatsApp Image") << QByteArray("WhatsApp Image 2023-08-12 at 10.15.00 (1).jpeg") << t;
    QTest::newRow("WhatsApp export") << QByteArray("PHOTO-2023-08-12-10-15-00.jpg") << t;
    QTest::newRow("Signal") << QByteArray("signal-2023-08-12-101500.jpg") << t;
    QTest::newRow("Dropbox camera upload") << QByteArray("2023-08-12 10.15.00.jpg") << t;
    // macOS screenshots, 24 and 12 hours, other languages
    QTest::newRow("macOS") << QByteArray("Screenshot 2023-08-12 at 10.15.00.png") << t;
    QTest::newRow("macOS PM, one-digit hour") << QByteArray("Screen Shot 2023-08-12 at 3.04.12 PM.png")
                                              << QString("2023-08-12 15:04:12");
    // The three escaped bytes are U+202F in UTF-8. The literal is split before "AM" because A is a
    // hexadecimal digit and would otherwise be read as part of the last escape; the French row
    // below is split before "cran" for the same reason. 12 AM is hour 0, so 12.15 becomes 00:15.
    QTest::newRow("macOS 12 AM, narrow no-break space")
        << QByteArray("Screenshot 2023-08-12 at 12.15.00\xe2\x80\xaf" "AM.png") << QString("2023-08-12 00:15:00");
    QTest::newRow("macOS German") << QByteArray("Bildschirmfoto 2023-08-12 um 10.15.00.png") << t;
    QTest::newRow("macOS French") << QByteArray("Capture d\xe2\x80\x99\xc3\xa9" "cran 2023-08-12 \xc3\xa0 10.15.00.png") << t;
    QTest::newRow("path: the last part only") << QByteArray("/photos/2019-01-01/IMG_20230812_101500.jpg") << t;
    QTest::newRow("date alone, underscores") << QByteArray("2023_08_12.jpg") << midnight;
    // A single digit does not have the shape of a time, so the date stands alone. The "hour 25"
    // row differs: 251500 has the six digits of a time but an impossible hour, and the whole name
    // then gives no date.
    QTest::newRow("a number that is no time after the date") << QByteArray("IMG_20230812_1.jpg") << midnight;
    // As a date 12345678 would be month 56, day 78 of the year 1234. The search does not stop
    // there but goes on to the next run of digits.
    QTest::newRow("first implausible run skipped") << QByteArray("12345678_2023-08-12.jpg") << midnight;
    QTest::newRow("8 digits after a camera prefix") << QByteArray("DSC_20230812.jpg") << midnight;
    // No date
    QTest::newRow("camera counter") << QByteArray("DSC_0001.JPG") << none;
    QTest::newRow("13 digits: a millisecond time stamp") << QByteArray("IMG_1234567890123.jpg") << none;
    // 120230812 has nine digits. The valid 20230812 inside it must not be picked out, because a
    // date has to fill its run of digits from the start.
    QTest::newRow("a date inside a longer number") << QByteArray("IMG_120230812_101500.jpg") << none;
    QTest::newRow("9-digit run") << QByteArray("202308121.jpg") << none;
    QTest::newRow("February 30") << QByteArray("IMG_20230230_101500.jpg") << none;
    QTest::newRow("month 13") << QByteArray("2023-13-01 10.15.00.jpg") << none;
    QTest::newRow("hour 25") << QByteArray("IMG_20230812_251500.jpg") << none;
    QTest::newRow("minute 60, separated") << QByteArray("Screenshot 2023-08-12 at 10.60.00.png") << none;
    QTest::newRow("13 PM") << QByteArray("Screen Shot 2023-08-12 at 13.04.12 PM.png") << none;
    // One day before the earliest accepted year, 1990.
    QTest::newRow("before 1990") << QByteArray("IMG_19891231_101500.jpg") << none;
    QTest::newRow("unset camera clock") << QByteArray("IMG_00000000_000000.jpg") << none;
    QTest::newRow("mixed separators") << QByteArray("2023-08_12.jpg") << none;
    QTest::newRow("day first is ambiguous") << QByteArray("Photo 12-08-2023.jpg") << none;
    QTest::newRow("one-digit month") << QByteArray("2023-8-12.jpg") << none;
    QTest::newRow("no digits") << QByteArray("holiday.jpg") << none;
    // The upper limit moves with the clock, so these rows are computed and do not go stale. In
    // 2030, IMG_20310101_000000.jpg gives a date and IMG_20320101_000000.jpg gives none.
    const int next = QDate::currentDate().year() + 1;
    QTest::newRow("next year") << QString("IMG_%1%2_000000.jpg").arg(next).arg("0101").toLatin1()
                               << QString("%1-01-01 00:00:00").arg(next);
    QTest::newRow("the year after next") << QString("IMG_%1%2_000000.jpg").arg(next + 1).arg("0101").toLatin1()
                                         << none;
}

void TestPhotoDate::fileNameDate()
{
    QFETCH(QByteArray, name);
    QFETCH(QString, expected);
    // A missing date prints as an empty text, and Qt compares that as equal to the null string of
    // the rows without a date.
    QCOMPARE(dateFromFileName(name).toString(), expected);
}

void TestPhotoDate::damagedPictures_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("jpeg") << "damaged.jpg";
    QTest::newRow("heic") << "damaged.heic";
    QTest::newRow("avif") << "damaged.avif";
}

// Every single damaged byte and every cut of a small picture with EXIF:
// the date is the EXIF one or the file time, never a crash or nothing.
void TestPhotoDate::damagedPictures()
{
    QFETCH(QString, name);
    const QString dir = tmpPath() + "/damaged";
    const QString fpath = dir + "/" + name;
    const QStringList tags{"DateTimeOriginal=2019:06:14 10:20:30"};
    if (name.endsWith(".jpg")) {
        QVERIFY(makeImage(fpath) && exiftool(fpath, tags));
    } else {
        if (QStandardPaths::findExecutable("heif-enc").isEmpty())
            QSKIP("heif-enc (libheif-examples) is not installed");
        const QString jpeg = dir + "/source.jpg";
        QVERIFY(makeImage(jpeg) && exiftool(jpeg, tags));
        QVERIFY(run("heif-enc", {"-q", "50", "-o", fpath, jpeg}));
    }
    const QByteArray good = readFile(fpath);
    // The undamaged picture must give its EXIF date. Without this check the loop below could pass
    // with a sample that never had readable EXIF, since a file time is an accepted answer there.
    QCOMPARE(::pictureDate(fpath).source, PhotoDateSource::Exif);

    const QString bad = dir + "/bad-" + name;
    QStringList wrong;
    // Collects what went wrong instead of asserting, since a failing QVERIFY inside a lambda would
    // return from the lambda only and the test would go on.
    auto check = [&](const QByteArray &data, const QString &what) {
        if (!writeFile(bad, data)) {
            wrong << what + ": not written";
            return;
        }
        const PictureDate pd = ::pictureDate(bad);
        // The EXIF date only has to be valid, not equal to the one written, because damage may hit
        // the date itself or lead to another tag. The name "bad-damaged" holds no date, so an
        // answer of FileName or None is wrong.
        const bool ok = (pd.source == PhotoDateSource::Exif && pd.isValid())
            || (pd.source == PhotoDateSource::FileTime && pd.fileTime == QFileInfo(bad).lastModified());
        if (!ok)
            wrong << what;
    };
    // The metadata sits in the first bytes of these small files.
    for (int i = 0; i < std::min<int>(good.size(), 1200); i += (i < 400 ? 1 : 7)) {
        // The offsets are 0 to 399 one by one, then 400, 407 and so on up to 1198: at most 515 of
        // them, with two damaged files for each. The flip inverts all eight bits in a fresh copy,
        // so damage never adds up; the cut at 0 is an empty file.
        QByteArray data = good;
        data[i] = char(data[i] ^ 0xff);
        check(data, QString("byte %1 flipped").arg(i));
        check(good.left(i), QString("cut at %1").arg(i));
    }
    QCOMPARE(wrong, QStringList());
}

// One rule runs through the rows: a picture gives a single time, from EXIF, else from its name,
// else from the file, and the earliest of these times dates the folder and names the picture and
// source.
void TestPhotoDate::folderDate_data()
{
    QTest::addColumn<QList<Picture>>("pictures");
    QTest::addColumn<QDate>("date");
    QTest::addColumn<PhotoDateSource>("source");
    QTest::addColumn<QString>("fpath");

    const QStringList exif2019{"DateTimeOriginal=2019:06:14 10:00:00", "XMP:Rating=3"};
    // The file time of a.jpg plays no part because it has EXIF; what is compared is its 2019 with
    // the 2021 of b.png.
    QTest::newRow("EXIF earlier than a file time")
        << QList<Picture>{{"a.jpg", exif2019, "2022-01-01"}, {"b.png", {}, "2021-05-05"}}
        << QDate(2019, 6, 14) << PhotoDateSource::Exif << "a.jpg";
    QTest::newRow("file time earlier than EXIF")
        << QList<Picture>{{"a.jpg", exif2019, "2022-01-01"}, {"b.png", {}, "2015-03-03 08:00"},
                          {"c.tiff", {"DateTimeOriginal=2017:01:01 00:00:00"}, "2023-01-01"}}
        << QDate(2015, 3, 3) << PhotoDateSource::FileTime << "b.png";
    QTest::newRow("earliest EXIF among several")
        << QList<Picture>{{"x.jpg", {"DateTimeOriginal=2012:12:31 23:59:59"}, "2022-01-01"},
                          {"y.jpg", {"DateTimeOriginal=2013:01:01 00:00:00"}, "2022-01-01"},
                          {"z.jpg", exif2019, "2022-01-01"}}
        << QDate(2012, 12, 31) << PhotoDateSource::Exif << "x.jpg";
    QTest::newRow("non-pictures, hidden pictures and sub-folders do not count")
        << QList<Picture>{{"a.jpg", exif2019, "2022-01-01"}, {"notes.txt", {}, "1990-01-01"},
                          {".old.jpg", {}, "1980-01-01"}, {"sub/older.jpg", {}, "1970-06-01"}}
        << QDate(2019, 6, 14) << PhotoDateSource::Exif << "a.jpg";
    // Both pictures share the date, so the row also shows that the time of day decides which is
    // named: 03:00 comes before 08:00.
    QTest::newRow("file time early in the local day")
        << QList<Picture>{{"a.jpg", {}, "2021-05-06 03:00"}, {"b.png", {}, "2021-05-06 08:00"}}
        << QDate(2021, 5, 6) << PhotoDateSource::FileTime << "a.jpg";
    // Without EXIF the name's date goes before the file time; with EXIF
    // the name is not looked at.
    QTest::newRow("file-name dates where EXIF is missing")
        << QList<Picture>{{"IMG_20180303_101010.jpg", {}, "2022-01-01"},
                          {"PXL_20180302_090000123.png", {}, "2017-01-01"},
                          {"IMG_20100101_000000.jpg", exif2019, "2009-01-01"},
                          {"notes.png", {}, "2021-05-05"}}
        << QDate(2018, 3, 2) << PhotoDateSource::FileName << "PXL_20180302_090000123.png";
    QTest::newRow("no picture") << QList<Picture>{{"notes.txt", {}, "1990-01-01"}} << QDate()
                                << PhotoDateSource::None << QString();
}

void TestPhotoDate::folderDate()
{
    QFETCH(QList<Picture>, pictures);
    QFETCH(QDate, date);
    QFETCH(PhotoDateSource, source);
    QFETCH(QString, fpath);

    // A folder for each row, named after it, so that pictures of one row cannot change the date of
    // another.
    const QString dir = tmpPath() + "/folders/" + QString::fromLatin1(QTest::currentDataTag());
    for (const Picture &p : pictures)
        QVERIFY(makePicture(dir, p));

    // The same from the folder's listing and from the picture names the
    // search hands over.
    QList<QByteArray> names;
    // Leaves out what the listing must ignore by itself: entries in sub-folders, hidden files and
    // text files. For the row with no picture the list is empty, and both calls must still give no
    // date.
    for (const Picture &p : pictures) {
        if (!p.name.contains('/') && !p.name.startsWith('.') && !p.name.endsWith(".txt"))
            names << QFile::encodeName(p.name);
    }
    for (const FolderDate &fd : {folderPhotoDate(dir), folderPhotoDate(dir, QFile::encodeName(dir), names)}) {
        QCOMPARE(fd.date, date);
        QCOMPARE(fd.source, source);
        QCOMPARE(fd.fpath, fpath.isEmpty() ? QString() : dir + "/" + fpath);
    }
    // A folder that does not exist is an answer without a source, not an error.
    QCOMPARE(folderPhotoDate(dir + "/missing").source, PhotoDateSource::None);
}

void TestPhotoDate::timeAClockChangeSkips_data()
{
    QTest::addColumn<QByteArray>("zone");
    QTest::newRow("New York, where 02:00 to 03:00 was skipped") << QByteArray("America/New_York");
    QTest::newRow("London") << QByteArray("Europe/London");
    QTest::newRow("UTC") << QByteArray("UTC");
}

// 02:30 on 2021-03-14, an hour New York's clocks skipped: a time without a
// zone that keeps its date and time in every zone, read from EXIF or from
// the file name, and comes before a file time of the same night.
void TestPhotoDate::timeAClockChangeSkips()
{
    QFETCH(QByteArray, zone);
    if (!QFileInfo::exists("/usr/share/zoneinfo/America/New_York"))
        QSKIP("no time zone data (tzdata) here");
    const QString dir = tmpPath() + "/gap";
    // The pictures are made once, in the first row that runs, and reused by the others. Only
    // b.png, added below, is written again for each zone.
    if (!QFileInfo::exists(dir)) {
        QVERIFY(makePicture(dir + "/exif", {"a.jpg", {"DateTimeOriginal=2021:03:14 02:30:00"}, "2023-01-01"}));
        QVERIFY(makePicture(dir + "/name", {"IMG_20210314_023000.png", {}, "2023-01-01"}));
    }
    const QByteArray oldTz = qgetenv("TZ");
    // TZ holds for the whole process and a failing check returns early, so the old zone comes back
    // through a scope guard; otherwise later tests would run in this row's zone. tzset() makes the
    // C library read the variable again.
    auto restore = qScopeGuard([&] {
        qputenv("TZ", oldTz);
        ::tzset();
    });
    qputenv("TZ", zone);
    ::tzset();
    // A file time of the next morning, UTC, whatever the zone.
    const QDateTime morning(QDate(2021, 3, 14), QTime(11, 0), Qt::UTC);
    // The "@" form gives seconds since 1970 and so does not depend on the zone. 11:00 UTC is 07:00
    // in New York, already at UTC-4, and 11:00 in London: on the same date and after 02:30 in all
    // three zones, so a.jpg must come first.
    QVERIFY(makePicture(dir + "/exif", {"b.png", {}, "@" + QString::number(morning.toSecsSinceEpoch())}));

    const PictureDate exif = ::pictureDate(dir + "/exif/a.jpg");
    QCOMPARE(exif.source, PhotoDateSource::Exif);
    QCOMPARE(exif.wallTime.toString(), QString("2021-03-14 02:30:00"));
    const PictureDate name = ::pictureDate(dir + "/name/IMG_20210314_023000.png");
    QCOMPARE(name.source, PhotoDateSource::FileName);
    QCOMPARE(name.wallTime.toString(), QString("2021-03-14 02:30:00"));

    const FolderDate byExif = folderPhotoDate(dir + "/exif");
    QCOMPARE(byExif.date, QDate(2021, 3, 14));
    QCOMPARE(byExif.source, PhotoDateSource::Exif);
    QCOMPARE(byExif.fpath, dir + "/exif/a.jpg");
    const FolderDate byName = folderPhotoDate(dir + "/name");
    QCOMPARE(byName.date, QDate(2021, 3, 14));
    QCOMPARE(byName.source, PhotoDateSource::FileName);
}

void TestPhotoDate::unreadablePictures()
{
    // Only root may switch the child to another user. Reading in this process would prove nothing
    // either, since root is not held back by the file modes.
    if (::geteuid() != 0)
        QSKIP("needs root to run the reading side as the user nobody");
    QTemporaryDir own;
    QVERIFY(own.isValid());
    // QTemporaryDir makes its folder for the owner alone, and nobody could not even enter it. This
    // is why the test opens up a folder of its own and does not use the shared one.
    QVERIFY(::chmod(enc(own.path()).constData(), 0755) == 0);
    const QString dir = own.path() + "/locked";
    // The dates tell the cases apart. If the locked pictures were read, b.jpg would win with its
    // EXIF date of 2000-02-03; since they are not, their file times count, and 2012-04-04 of a.jpg
    // is earlier than 2013-05-05 and than c.jpg's EXIF date in 2014.
    QVERIFY(makePicture(dir, {"a.jpg", {"DateTimeOriginal=2001:02:03 04:05:06"}, "2012-04-04"}));
    QVERIFY(makePicture(dir, {"b.jpg", {"DateTimeOriginal=2000:02:03 04:05:06"}, "2013-05-05"}));
    QVERIFY(makePicture(dir, {"c.jpg", {"DateTimeOriginal=2014:01:01 00:00:00"}, "2020-01-01"}));
    for (const char *name : {"a.jpg", "b.jpg"})
        QVERIFY(::chmod(enc(dir + "/" + name).constData(), 0) == 0);
    // Set explicitly, so that the umask of the test run cannot make the one readable picture
    // unreadable too.
    QVERIFY(::chmod(enc(dir + "/c.jpg").constData(), 0644) == 0);

    // Unreadable pictures give their file times; the readable one its EXIF date.
    const QByteArray answer = folderDateAsNobody(dir);
    if (answer.isEmpty())
        QSKIP("this test cannot run as the user nobody here (setpriv missing, or the binary not reachable)");
    QCOMPARE(answer, QByteArray("2012-04-04 file-time a.jpg"));

    // A folder that cannot even be listed has no date, and nothing fails.
    QVERIFY(::chmod(enc(dir).constData(), 0) == 0);
    QCOMPARE(folderDateAsNobody(dir), QByteArray("none"));
    QVERIFY(::chmod(enc(dir).constData(), 0755) == 0);
}

// A FIFO with a picture's name would block an open() for ever: it gives
// its file time without being opened.
void TestPhotoDate::fifoIsNotOpened()
{
    const QString fpath = tmpPath() + "/fifo/pipe.jpg";
    QVERIFY(QDir().mkpath(tmpPath() + "/fifo"));
    // Nothing opens the writing end, so if the engine did open the pipe for reading, this test
    // would hang and not fail at a comparison.
    QVERIFY(::mkfifo(enc(fpath).constData(), 0644) == 0);
    const PictureDate pd = ::pictureDate(fpath);
    QCOMPARE(pd.source, PhotoDateSource::FileTime);
    QCOMPARE(pd.fileTime, QFileInfo(fpath).lastModified());
}

void TestPhotoDate::cacheComputesOnceAcrossThreads()
{
    const QString base = tmpPath() + "/cache";
    QStringList dirs;
    // Folder d0 gets the year 2010 and d11 the year 2021. In each the EXIF date of a.jpg is
    // earlier than the 2023 file time of b.png, so folder i must give 2010 + i.
    for (int i = 0; i < 12; ++i) {
        const QString dir = base + QString("/d%1").arg(i);
        const QString exif = QString("DateTimeOriginal=20%1:03:04 05:06:07").arg(10 + i);
        QVERIFY(makePicture(dir, {"a.jpg", {exif, "XMP:Rating=2"}, "2024-01-01"}));
        QVERIFY(makePicture(dir, {"b.png", {}, "2023-01-01"}));
        dirs << dir;
    }

    // Many threads ask for the same folders at once; each answer is the
    // folder's own date.
    FolderDateCache cache;
    QThreadPool pool;
    pool.setMaxThreadCount(8);
    QMutex mutex;
    QStringList wrong;
    // Eight rounds over twelve folders make 96 requests for 8 threads, so requests for one folder
    // can overlap while its date is still being computed.
    for (int round = 0; round < 8; ++round) {
        for (int i = 0; i < dirs.size(); ++i) {
            // i is captured by value because the loop moves on before the task runs. The rest is
            // shared by reference: dirs is only read, through at(), which never detaches the list,
            // and wrong is guarded by the mutex.
            pool.start([&, i] {
                const FolderDate fd = cache.date(dirs.at(i));
                if (fd.date != QDate(2010 + i, 3, 4) || fd.source != PhotoDateSource::Exif) {
                    QMutexLocker lock(&mutex);
                    wrong << dirs.at(i);
                }
            });
        }
    }
    // Has to come before wrong is read and before the function can return, because the tasks hold
    // references to its local variables.
    pool.waitForDone();
    QCOMPARE(wrong, QStringList());

    // Computed once: a change on disk is not seen until the cache is cleared.
    QVERIFY(touchD(dirs.at(0) + "/b.png", "1999-09-09"));
    // The new file time of b.png, 1999-09-09, is earlier than the EXIF date of 2010, so computing
    // again would give 1999. The old answer shows that the stored one was used.
    QCOMPARE(cache.date(dirs.at(0)).date, QDate(2010, 3, 4));
    FolderDate seen;
    QVERIFY(cache.cached(dirs.at(0), &seen));
    QCOMPARE(seen.date, QDate(2010, 3, 4));
    cache.clear();
    // cached() only looks up: after clear() it reports nothing and does not compute the date. The
    // next date() call does, and now sees the changed file time.
    QVERIFY(!cache.cached(dirs.at(0)));
    QCOMPARE(cache.date(dirs.at(0)).date, QDate(1999, 9, 9));
    QCOMPARE(cache.date(dirs.at(0)).source, PhotoDateSource::FileTime);
}

void TestPhotoDate::validateGroup_data()
{
    QTest::addColumn<QString>("group");
    QTest::addColumn<bool>("hasFields");
    QTest::addColumn<DateGroupError::Kind>("kind");
    QTest::addColumn<QString>("field");
    // Zero-based index where the faulty text begins, or -1 without an error. "Camera/" has seven
    // characters, so the misspelt field after it is at 7.
    QTest::addColumn<int>("position");

    QTest::newRow("plain") << "Animals/Cats" << false << DateGroupError::None << QString() << -1;
    QTest::newRow("every field") << "Camera/{year}/{month}/{day}/{date}" << true << DateGroupError::None << QString()
                                 << -1;
    QTest::newRow("misspelt") << "Camera/{yaer}" << true << DateGroupError::UnknownField << "{yaer}" << 7;
    // Field names are matched with their case: {Year} is as unknown as a misspelt name.
    QTest::newRow("upper case") << "{Year}" << true << DateGroupError::UnknownField << "{Year}" << 0;
    QTest::newRow("empty braces") << "A/{}" << true << DateGroupError::UnknownField << "{}" << 2;
    QTest::newRow("bad after good") << "{year}/{week}" << true << DateGroupError::UnknownField << "{week}" << 7;
    QTest::newRow("unclosed at the end") << "Photos/{year" << true << DateGroupError::Unclosed << "{year" << 7;
    // An unclosed field ends before the next opening brace, so the reported text is "{year/" and
    // the valid {month} is not part of it.
    QTest::newRow("unclosed before another") << "{year/{month}" << true << DateGroupError::Unclosed << "{year/" << 0;
    // A lone closing brace already makes groupHasDateFields() true, so such a group is not taken
    // for a plain one. Its position is 7 for "Photos/" plus 4 for "year".
    QTest::newRow("stray close") << "Photos/year}" << true << DateGroupError::StrayClose << "}" << 11;
    QTest::newRow("doubled close") << "{year}}" << true << DateGroupError::StrayClose << "}" << 6;
}

void TestPhotoDate::validateGroup()
{
    QFETCH(QString, group);
    QFETCH(bool, hasFields);
    QFETCH(DateGroupError::Kind, kind);
    QFETCH(QString, field);
    QFETCH(int, position);

    QCOMPARE(groupHasDateFields(group), hasFields);
    const DateGroupError error = validateDateGroup(group);
    QCOMPARE(error.kind, kind);
    QCOMPARE(error.isError(), kind != DateGroupError::None);
    QCOMPARE(error.field, field);
    QCOMPARE(error.position, position);
    // A faulty group is never filled in part: even with a valid date the result is empty.
    if (error.isError())
        QCOMPARE(fillDateGroup(group, QDate(2019, 6, 14)), QString());
}

void TestPhotoDate::fillGroup_data()
{
    QTest::addColumn<QString>("group");
    QTest::addColumn<QDate>("date");
    QTest::addColumn<QString>("expected");

    const QDate june(2019, 6, 14);
    QTest::newRow("year and month") << "Camera/{year}/{year}-{month}" << june << "Camera/2019/2019-06";
    QTest::newRow("date") << "Photos/{date}" << june << "Photos/2019-06-14";
    // Fields have a fixed width: day 5 becomes 05 and the year 987 becomes 0987.
    QTest::newRow("day first, padded") << "{day}.{month}.{year} trip" << QDate(987, 1, 5) << "05.01.0987 trip";
    QTest::newRow("plain group unchanged") << "Animals/Cats" << june << "Animals/Cats";
    QTest::newRow("plain group without a date") << "Animals" << QDate() << "Animals";
    // An empty result means that the group needs a date and there is none. The plain group in the
    // row above needs none and comes back unchanged.
    QTest::newRow("date group without a date") << "Camera/{year}" << QDate() << QString();
}

void TestPhotoDate::fillGroup()
{
    QFETCH(QString, group);
    QFETCH(QDate, date);
    QFETCH(QString, expected);
    QCOMPARE(fillDateGroup(group, date), expected);
}

// Creates a QCoreApplication, which needs no display, before the test object. The .moc include
// below is needed because a class with Q_OBJECT is defined in this source file and not in a
// header.
QTEST_GUILESS_MAIN(TestPhotoDate)
#include "tst_photodate.moc"
