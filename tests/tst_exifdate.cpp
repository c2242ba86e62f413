// The quick EXIF date reader against exiv2: on real pictures (written by
// Qt, tagged by exiftool, and TIFF files laid out as camera RAW files are)
// and on damaged and random bytes. Where the quick reader answers, its
// answer must be exiv2's.

#include "engine/dates/exifdate.h"
#include "engine/dates/photodate.h"
#include "pictures.h"
#include "testutil.h"

#include <QColorSpace>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <unistd.h>

Q_DECLARE_METATYPE(QuickExifDate::Answer)

namespace {

// A TIFF file as cameras lay out their RAW files (a DNG, a NEF): IFD0
// describes a small preview, a sub-IFD the main image, and the Exif IFD
// holds the dates; both byte orders. The entries of each IFD are given by
// the caller; the image tags, the links and the layout are added here.
class TiffWriter
{
public:
    struct Entry {
        quint16 tag;
        quint16 type;
        quint32 count;
        QByteArray value;   // in the file's byte order
    };

    explicit TiffWriter(bool bigEndian) : big(bigEndian) {}

    QByteArray u16(quint16 v) const
    {
        QByteArray b(2, 0);
        b[big ? 0 : 1] = char(v >> 8);
        b[big ? 1 : 0] = char(v);
        return b;
    }
    QByteArray u32(quint32 v) const
    {
        QByteArray b(4, 0);
        for (int i = 0; i < 4; ++i)
            b[big ? 3 - i : i] = char(v >> (8 * i));
        return b;
    }
    Entry shortE(quint16 tag, quint16 v) const { return {tag, 3, 1, u16(v)}; }
    Entry longE(quint16 tag, quint32 v) const { return {tag, 4, 1, u32(v)}; }
    static Entry text(quint16 tag, const QByteArray &s) { return {tag, 2, quint32(s.size() + 1), s + '\0'}; }

    // IFD0 (with the extra entries), a sub-IFD when dngLike, the Exif IFD
    // when exif is not empty.
    QByteArray build(QList<Entry> ifd0, const QList<Entry> &exif, bool dngLike) const
    {
        const QByteArray pixels(16, '\x80');
        QList<Entry> image{shortE(0x0100, 4),      shortE(0x0101, 4), shortE(0x0102, 8), shortE(0x0103, 1),
                           shortE(0x0106, 1),      longE(0x0111, 0),  shortE(0x0115, 1), shortE(0x0116, 4),
                           longE(0x0117, 16)};
        QList<Entry> sub;
        ifd0 += image;
        if (dngLike) {
            ifd0 << longE(0x00fe, 1) << text(0x010f, "Folvane") << Entry{0xc612, 1, 4, QByteArray("\x01\x04\0\0", 4)}
                 << longE(0x014a, 0);
            sub = image;
            sub << longE(0x00fe, 0);
        }
        if (!exif.isEmpty())
            ifd0 << longE(0x8769, 0);
        auto ifdSize = [](const QList<Entry> &e) { return e.isEmpty() ? 0 : 2 + 12 * int(e.size()) + 4; };
        const quint32 at0 = 8, atSub = at0 + ifdSize(ifd0), atExif = atSub + ifdSize(sub);
        const quint32 atData = atExif + ifdSize(exif);
        QByteArray area = pixels;
        auto serialize = [&](QList<Entry> entries) {
            std::sort(entries.begin(), entries.end(), [](const Entry &a, const Entry &b) { return a.tag < b.tag; });
            QByteArray out = u16(quint16(entries.size()));
            for (Entry e : entries) {
                if (e.tag == 0x0111)
                    e.value = u32(atData);
                else if (e.tag == 0x014a)
                    e.value = u32(atSub);
                else if (e.tag == 0x8769)
                    e.value = u32(atExif);
                out += u16(e.tag) + u16(e.type) + u32(e.count);
                if (e.value.size() <= 4) {
                    out += e.value + QByteArray(4 - int(e.value.size()), '\0');
                } else {
                    out += u32(atData + quint32(area.size()));
                    area += e.value;
                    if (area.size() % 2)
                        area += '\0';
                }
            }
            return out + u32(0);
        };
        QByteArray file = (big ? QByteArray("MM\0*", 4) : QByteArray("II*\0", 4)) + u32(at0);
        file += serialize(ifd0);
        if (!sub.isEmpty())
            file += serialize(sub);
        if (!exif.isEmpty())
            file += serialize(exif);
        return file + area;
    }

private:
    bool big;
};

// The JPEG with its first APP1 segment moved behind the quantization and
// frame segments, just before the image data.
QByteArray moveApp1Late(const QByteArray &jpeg)
{
    QByteArray head = jpeg.left(2), app1, rest;
    qsizetype pos = 2;
    while (pos + 4 <= jpeg.size() && quint8(jpeg[pos]) == 0xff && quint8(jpeg[pos + 1]) != 0xda) {
        const qsizetype len = (quint8(jpeg[pos + 2]) << 8 | quint8(jpeg[pos + 3])) + 2;
        const QByteArray seg = jpeg.mid(pos, len);
        if (quint8(jpeg[pos + 1]) == 0xe1 && app1.isEmpty())
            app1 = seg;
        else
            rest += seg;
        pos += len;
    }
    return head + rest + app1 + jpeg.mid(pos);
}

QString describe(const QuickExifDate &q)
{
    switch (q.answer) {
    case QuickExifDate::Unknown:
        return "unknown";
    case QuickExifDate::NoDate:
        return "no date";
    case QuickExifDate::Date:
        break;
    }
    return q.wallTime.toString();
}

// Where the quick reader answers, exiv2 must read the same from the bytes:
// an empty text, else what differs.
QString disagreement(const QByteArray &data)
{
    const QuickExifDate q = quickExifDate(data);
    if (q.answer == QuickExifDate::Unknown)
        return {};
    const WallTime e = exiv2ExifDate(data);
    const bool same = q.answer == QuickExifDate::Date ? e == q.wallTime : !e.isValid();
    return same ? QString() : QString("quick %1, exiv2 %2").arg(describe(q), e.toString());
}

} // namespace

class TestExifDate : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void parseDateText_data();
    void parseDateText();
    void samePictureDatesAsExiv2_data();
    void samePictureDatesAsExiv2();
    void damagedAndRandomBytes_data();
    void damagedAndRandomBytes();

private:
    QTemporaryDir tmp;
    bool haveExiftool = false;
    QByteArray sample(const QString &name);
};

void TestExifDate::initTestCase()
{
    // A zone with summer time: the times its clock changes skip or repeat
    // are kept as written all the same.
    qputenv("TZ", "Europe/Berlin");
    ::tzset();
    QVERIFY(tmp.isValid());
    haveExiftool = !QStandardPaths::findExecutable("exiftool").isEmpty();
}

void TestExifDate::parseDateText_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("expected"); // empty: no date
    QTest::newRow("EXIF") << QByteArray("2019:06:14 10:20:30") << "2019-06-14 10:20:30";
    QTest::newRow("dashes, blanks around") << QByteArray("  2019-06-14 10:20:30 ") << "2019-06-14 10:20:30";
    QTest::newRow("no time") << QByteArray("2019:06:14") << "2019-06-14 00:00:00";
    QTest::newRow("impossible time: midnight") << QByteArray("2019:06:14 25:00:00") << "2019-06-14 00:00:00";
    QTest::newRow("the hour the spring change skips") << QByteArray("2023:03:26 02:30:00") << "2023-03-26 02:30:00";
    QTest::newRow("the hour the autumn change repeats") << QByteArray("2023:10:29 02:30:00") << "2023-10-29 02:30:00";
    QTest::newRow("unset clock") << QByteArray("0000:00:00 00:00:00") << QString();
    QTest::newRow("mixed separators") << QByteArray("2019:06-14 10:20:30") << QString();
    QTest::newRow("short") << QByteArray("2019:06:1") << QString();
}

void TestExifDate::parseDateText()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, expected);
    QCOMPARE(parseExifDateTime(text).toString(), expected);
}

void TestExifDate::samePictureDatesAsExiv2_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QuickExifDate::Answer>("answer");   // what the quick reader must say
    QTest::addColumn<QString>("expected");               // the EXIF date, when there is one

    const auto date = QuickExifDate::Date;
    const auto none = QuickExifDate::NoDate;
    const QString original = QString("2019-06-14 10:20:30");
    QTest::newRow("jpeg, no EXIF") << "plain.jpg" << none << QString();
    QTest::newRow("jpeg II, three dates") << "ii.jpg" << date << original;
    QTest::newRow("jpeg MM, DateTimeOriginal only") << "mm-original.jpg" << date << original;
    QTest::newRow("jpeg, DateTimeDigitized only") << "digitized.jpg" << date << QString("2018-03-04 05:06:07");
    QTest::newRow("jpeg, DateTime only") << "datetime.jpg" << date << QString("2017-07-08 09:10:11");
    QTest::newRow("jpeg, unset clock before DateTime") << "unset.jpg" << date << QString("2016-02-29 01:02:03");
    QTest::newRow("jpeg, no date tag") << "nodate.jpg" << none << QString();
    QTest::newRow("jpeg, XMP date only") << "xmponly.jpg" << none << QString();
    QTest::newRow("jpeg, thumbnail IFD") << "thumb.jpg" << date << original;
    QTest::newRow("jpeg, APP1 behind the frame header") << "late.jpg" << date << original;
    QTest::newRow("jpeg, ICC, XMP, IPTC and a comment") << "busy.jpg" << date << original;
    QTest::newRow("jpeg, metadata past the first read") << "large.jpg" << date << original;
    QTest::newRow("tiff II from Qt") << "qt.tif" << date << original;
    QTest::newRow("tiff II, IFD past the first read") << "large.tif" << date << original;
    QTest::newRow("tiff MM, DNG-like") << "mm.dng" << date << original;
    QTest::newRow("tiff II, DNG-like, DateTime only") << "ii.dng" << date << QString("2017-07-08 09:10:11");
    QTest::newRow("tiff MM, unset clock everywhere") << "unset.nef" << none << QString();
    QTest::newRow("jpeg, the hour a spring clock change skips") << "gap.jpg" << date << QString("2023-03-26 02:30:00");
    QTest::newRow("png: not read here") << "p.png" << QuickExifDate::Unknown << original;
}

// The picture named, made on first use.
QByteArray TestExifDate::sample(const QString &name)
{
    const QString fpath = tmp.filePath(name);
    if (QFileInfo::exists(fpath))
        return readFile(fpath);
    const QStringList all{"DateTimeOriginal=2019:06:14 10:20:30", "CreateDate=2019:06:15 10:00:00",
                          "ModifyDate=2020:01:01 00:00:00"};
    bool ok = true;
    if (name == "plain.jpg") {
        ok = makeImage(fpath);
    } else if (name == "ii.jpg") {
        ok = makeImage(fpath) && exiftool(fpath, QStringList{"ExifByteOrder=II"} + all);
    } else if (name == "mm-original.jpg") {
        ok = makeImage(fpath) && exiftool(fpath, {"ExifByteOrder=MM", all.first()});
    } else if (name == "digitized.jpg") {
        ok = makeImage(fpath) && exiftool(fpath, {"CreateDate=2018:03:04 05:06:07"});
    } else if (name == "gap.jpg") {
        ok = makeImage(fpath) && exiftool(fpath, {"DateTimeOriginal=2023:03:26 02:30:00"});
    } else if (name == "datetime.jpg") {
        ok = makeImage(fpath) && exiftool(fpath, {"ModifyDate=2017:07:08 09:10:11"});
    } else if (name == "unset.jpg") {
        ok = makeImage(fpath)
            && exiftool(fpath, {"DateTimeOriginal=0000:00:00 00:00:00", "ModifyDate=2016:02:29 01:02:03"});
    } else if (name == "nodate.jpg") {
        ok = makeImage(fpath) && exiftool(fpath, {"Make=Folvane", "Model=Test"});
    } else if (name == "xmponly.jpg") {
        ok = makeImage(fpath) && exiftool(fpath, {"XMP:DateTimeOriginal=2015:01:01 00:00:00"});
    } else if (name == "thumb.jpg") {
        const QString thumb = tmp.filePath("thumbnail.jpg");
        ok = makeImage(thumb) && makeImage(fpath) && exiftool(fpath, QStringList{"ThumbnailImage<=" + thumb} + all);
    } else if (name == "late.jpg") {
        ok = writeFile(fpath, moveApp1Late(sample("ii.jpg")));
    } else if (name == "busy.jpg") {
        QImage image(64, 48, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        image.setColorSpace(QColorSpace::SRgb);
        ok = image.save(fpath)
            && exiftool(fpath, QStringList{"XMP:Rating=3", "IPTC:Keywords=cat", "Comment=hello"} + all);
    } else if (name == "large.jpg") {
        ok = makeImage(fpath, true) && exiftool(fpath, {all.first(), "XMP:Description=" + QString(90000, 'x')});
    } else if (name == "qt.tif" || name == "p.png") {
        ok = makeImage(fpath) && exiftool(fpath, all);
    } else if (name == "large.tif") {
        ok = makeImage(fpath, true) && exiftool(fpath, all);
    } else {
        const TiffWriter w(name.startsWith("mm") || name.startsWith("unset"));
        QList<TiffWriter::Entry> ifd0, exif;
        if (name == "mm.dng") {
            ifd0 << w.text(0x0132, "2020:01:01 00:00:00");
            exif << w.text(0x9003, "2019:06:14 10:20:30") << w.text(0x9004, "2019:06:15 10:00:00");
        } else if (name == "ii.dng") {
            ifd0 << w.text(0x0132, "2017:07:08 09:10:11");
        } else {
            ifd0 << w.text(0x0132, "0000:00:00 00:00:00");
            exif << w.text(0x9003, "    :  :     :  :  ") << w.longE(0x8827, 200);
        }
        ok = writeFile(fpath, w.build(ifd0, exif, true));
    }
    if (!ok)
        qWarning() << "could not make" << name;
    return readFile(fpath);
}

void TestExifDate::samePictureDatesAsExiv2()
{
    QFETCH(QString, name);
    QFETCH(QuickExifDate::Answer, answer);
    QFETCH(QString, expected);
    if (!haveExiftool && !name.endsWith(".dng") && !name.endsWith(".nef"))
        QSKIP("exiftool (libimage-exiftool-perl) is not installed");

    const QByteArray data = sample(name);
    QVERIFY(data.size() > 8);
    if (name == "ii.jpg")
        QVERIFY(data.contains(QByteArray("Exif\0\0II", 8)));
    if (name == "mm-original.jpg")
        QVERIFY(data.contains(QByteArray("Exif\0\0MM", 8)));
    if (name == "busy.jpg")
        QVERIFY(data.contains("ICC_PROFILE") && data.contains("Photoshop 3.0") && data.contains("http://ns.adobe.com/xap"));
    if (name.startsWith("large"))
        QVERIFY(data.size() > 128 * 1024);

    // The seeds of the libFuzzer harness (tests/fuzz/run).
    const QString corpus = qEnvironmentVariable("TST_EXIFDATE_CORPUS");
    if (!corpus.isEmpty() && data.size() < 70000)
        writeFile(corpus + "/" + name, data);

    // exiv2 reads what the row says.
    QCOMPARE(exiv2ExifDate(data).toString(), answer == QuickExifDate::NoDate ? QString() : expected);

    // The quick reader from the whole file, and from a head with the rest
    // read from the file.
    const QuickExifDate whole = quickExifDate(data);
    QCOMPARE(whole.answer, answer);
    QCOMPARE(whole.wallTime.toString(), answer == QuickExifDate::Date ? expected : QString());
    const int fd = ::open(QFile::encodeName(tmp.filePath(name)).constData(), O_RDONLY | O_CLOEXEC);
    QVERIFY(fd >= 0);
    for (int headSize : {0, 16, 4096, 64 * 1024}) {
        const QuickExifDate part = quickExifDate(data.left(headSize), data.size(), fd);
        QCOMPARE(part.answer, whole.answer);
        QVERIFY(part.wallTime == whole.wallTime);
    }
    ::close(fd);

    // A picture's date is the same with and without the quick reader.
    const PictureDate quick = pictureDate(tmp.filePath(name));
    setQuickExifReader(false);
    const PictureDate slow = pictureDate(tmp.filePath(name));
    setQuickExifReader(true);
    QCOMPARE(quick.source, slow.source);
    QCOMPARE(quick.wallTime.toString(), slow.wallTime.toString());
    QCOMPARE(quick.source, !expected.isEmpty() && answer != QuickExifDate::NoDate ? PhotoDateSource::Exif
                                                                                 : PhotoDateSource::FileTime);
}

void TestExifDate::damagedAndRandomBytes_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("jpeg II, thumbnail") << "thumb.jpg";
    QTest::newRow("jpeg, ICC, XMP, IPTC and a comment") << "busy.jpg";
    QTest::newRow("jpeg MM") << "mm-original.jpg";
    QTest::newRow("tiff MM, DNG-like") << "mm.dng";
    QTest::newRow("tiff II, DNG-like") << "ii.dng";
    QTest::newRow("tiff from Qt") << "qt.tif";
}

// Every byte of the metadata flipped, the file cut at every length of it,
// random bytes written over it, and random files: the quick reader never
// reads out of bounds (the sanitizer build checks), and where it answers,
// exiv2 reads the same from the same bytes. Deterministic: a fixed seed.
void TestExifDate::damagedAndRandomBytes()
{
    QFETCH(QString, name);
    if (!haveExiftool && !name.endsWith(".dng"))
        QSKIP("exiftool (libimage-exiftool-perl) is not installed");
    const QByteArray good = sample(name);
    QVERIFY(quickExifDate(good).answer == QuickExifDate::Date);
    // The metadata is at the start of these files, except in Qt's TIFF,
    // where the IFDs follow the pixels.
    qsizetype metaAt = 0, metaEnd = std::min<qsizetype>(good.size(), 3000);
    if (name == "qt.tif") {
        metaAt = std::max<qsizetype>(0, good.size() - 3000);
        metaEnd = good.size();
    }

    QStringList wrong;
    int answered = 0, tried = 0;
    auto check = [&](const QByteArray &data, const QString &what) {
        ++tried;
        const QString d = disagreement(data);
        if (!d.isEmpty())
            wrong << what + ": " + d;
        answered += quickExifDate(data).answer != QuickExifDate::Unknown;
    };
    for (qsizetype i = metaAt; i < metaEnd; ++i) {
        QByteArray data = good;
        data[i] = char(data[i] ^ 0xff);
        check(data, QString("byte %1 flipped").arg(i));
        check(good.left(i), QString("cut at %1").arg(i));
    }
    QRandomGenerator rng(20240611);
    for (int round = 0; round < 3000; ++round) {
        QByteArray data = good;
        const int changes = 1 + int(rng.bounded(4));
        for (int k = 0; k < changes; ++k)
            data[int(metaAt + rng.bounded(int(metaEnd - metaAt)))] = char(rng.bounded(256));
        check(data, QString("random bytes, round %1").arg(round));
    }
    // Random files behind the magic numbers, and the start of the sample
    // followed by random bytes.
    for (int round = 0; round < 2000; ++round) {
        QByteArray data(int(rng.bounded(4, 600)), Qt::Uninitialized);
        for (char &c : data)
            c = char(rng.bounded(256));
        const int keep = int(rng.bounded(std::min<int>(int(good.size()), 400)));
        data.replace(0, std::min<int>(keep, int(data.size())), good.left(std::min<int>(keep, int(data.size()))));
        static const char *const magic[] = {"\xff\xd8\xff\xe1", "II*\0", "MM\0*"};
        if (round % 4 != 3 && data.size() >= 4)
            std::memcpy(data.data(), magic[round % 4 % 3], 4);
        check(data, QString("random file, round %1").arg(round));
    }
    QCOMPARE(wrong, QStringList());
    // The cases are not all thrown back to exiv2.
    QVERIFY2(answered > tried / 4, qPrintable(QString("%1 of %2 answered").arg(answered).arg(tried)));
}

QTEST_GUILESS_MAIN(TestExifDate)
#include "tst_exifdate.moc"
