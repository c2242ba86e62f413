// Zoom arithmetic of the image view and the reader that draws with it:
// fit rules, fixed zooms, EXIF orientation, reduced-scale decoding.
#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QPainter>
#include <QTemporaryDir>
#include <QtTest>

#include "imagelist/ImageZoom.h"

namespace {

// A JPEG of img with an EXIF APP1 segment that holds only the orientation
// tag, inserted right after the start-of-image marker.
QByteArray jpegWithOrientation(const QImage &img, int orientation)
{
    QByteArray jpeg;
    QBuffer buf(&jpeg);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, "JPEG", 95);
    buf.close();

    QByteArray tiff;
    // The explicit lengths matter: these literals hold NUL bytes, and an append without a length
    // would stop at the first one.
    tiff.append("MM\x00\x2a", 4);                  // big-endian TIFF header
    tiff.append("\x00\x00\x00\x08", 4);            // first IFD at offset 8
    tiff.append("\x00\x01", 2);                    // one entry
    tiff.append("\x01\x12\x00\x03", 4);            // Orientation, SHORT
    tiff.append("\x00\x00\x00\x01", 4);            // count 1
    // A SHORT sits left-aligned in the four-byte value field, high byte first as the header says:
    // orientation 6 becomes 00 06 00 00.
    tiff.append(char(0));
    tiff.append(char(orientation));
    tiff.append("\x00\x00", 2);
    tiff.append("\x00\x00\x00\x00", 4);            // no next IFD
    QByteArray app1("Exif\x00\x00", 6);
    app1 += tiff;
    // The segment length counts its own two bytes but not the marker. Here that is 6 bytes of Exif
    // header, 26 of TIFF and 2 more: 34, stored high byte first as 00 22.
    const int len = app1.size() + 2;
    QByteArray seg("\xff\xe1", 2);
    seg.append(char(len >> 8));
    seg.append(char(len & 0xff));
    seg += app1;
    return jpeg.left(2) + seg + jpeg.mid(2);
}

// Four coloured quadrants, so any turn or mirror shows.
QImage quadrants(int w, int h)
{
    QImage img(w, h, QImage::Format_RGB32);
    QPainter p(&img);
    // QImage starts with undefined pixels, so the four rectangles have to cover the whole image.
    // The right and bottom ones take the remainder of an odd side: a width of 5 splits into 2 and
    // 3.
    p.fillRect(0, 0, w / 2, h / 2, Qt::red);
    p.fillRect(w / 2, 0, w - w / 2, h / 2, Qt::green);
    p.fillRect(0, h / 2, w / 2, h - h / 2, Qt::blue);
    p.fillRect(w / 2, h / 2, w - w / 2, h - h / 2, Qt::white);
    return img;
}

bool writeFile(const QString &fpath, const QByteArray &data)
{
    QFile f(fpath);
    // A short write counts as a failure too, so a test doesn't go on with a truncated file.
    return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
}

bool near(QRgb a, QRgb b)
{
    // Leaves room for JPEG loss and for different scaling paths: against 255, a channel of 196
    // passes and 195 does not. The four quadrant colours differ from each other by 255 in at least
    // one channel, so the margin can't confuse two of them.
    return qAbs(qRed(a) - qRed(b)) < 60 && qAbs(qGreen(a) - qGreen(b)) < 60
        && qAbs(qBlue(a) - qBlue(b)) < 60;
}

const QRgb RED = qRgb(255, 0, 0);
const QRgb GREEN = qRgb(0, 255, 0);
const QRgb BLUE = qRgb(0, 0, 255);
const QRgb WHITE = qRgb(255, 255, 255);

// Colours at the centres of the four quadrants: TL, TR, BL, BR.
QList<QRgb> quadrantColours(const QImage &img)
{
    // Samples far from the quadrant borders, where scaling and JPEG blocks mix colours. For 640 x
    // 480 the points are (160,120), (480,120), (160,360) and (480,360). The image must not be
    // null, which the callers check first.
    const int w = img.width();
    const int h = img.height();
    return {img.pixel(w / 4, h / 4), img.pixel(3 * w / 4, h / 4),
            img.pixel(w / 4, 3 * h / 4), img.pixel(3 * w / 4, 3 * h / 4)};
}

} // namespace

// Lets ZoomType be a column type in the data tables. It has to stand outside any namespace and
// before the first addColumn or QFETCH that uses the type.
Q_DECLARE_METATYPE(ZoomType)

class tst_ImageListZoom : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test runs this before the other slots and skips the tests if it fails. A slot ending in
    // _data fills the table of the test with the same name and is not a test itself.
    void initTestCase();
    void fitArithmetic_data();
    void fitArithmetic();
    void exifOrientationDrawnUpright_data();
    void exifOrientationDrawnUpright();
    void readerMatchesFullDecode_data();
    void readerMatchesFullDecode();
    void unreadableFile();

private:
    QTemporaryDir tmp;
    // Set by initTestCase; the tables and tests read them afterwards. The files live in tmp and go
    // away with it.
    QString jpgPlain;
    QString jpgExif6;
    QString pngPlain;
};

void tst_ImageListZoom::initTestCase()
{
    QVERIFY(tmp.isValid());
    const QImage q = quadrants(640, 480);
    jpgPlain = tmp.filePath("plain.jpg");
    QVERIFY(q.save(jpgPlain, "JPEG", 95));
    // Stored sideways: orientation 6 turns it 90 degrees clockwise, back to
    // the upright quadrants.
    jpgExif6 = tmp.filePath("exif6.jpg");
    QTransform ccw;
    // Positive angles turn clockwise in Qt's y-down coordinates, so 270 is a quarter turn to the
    // left. The stored image is 480 x 640 with green, white, red, blue at TL, TR, BL, BR.
    ccw.rotate(270);
    QVERIFY(writeFile(jpgExif6, jpegWithOrientation(q.transformed(ccw), 6)));
    pngPlain = tmp.filePath("plain.png");
    QVERIFY(q.save(pngPlain, "PNG"));
}

void tst_ImageListZoom::fitArithmetic_data()
{
    QTest::addColumn<QSize>("area");
    QTest::addColumn<QSize>("image");
    QTest::addColumn<ZoomType>("zoom");
    QTest::addColumn<bool>("scale");
    // The size the plan asks for. The drawn size can differ from it by a few pixels, because
    // keeping the aspect ratio in whole pixels rarely fills the box exactly.
    QTest::addColumn<QSize>("box");
    QTest::addColumn<QSize>("drawn");

    const QSize v(500, 400);
    // 500 - 20 = 480 wide gives 960 high; 2 off each side leaves 478 x 958. Expanding must cover
    // that box: 478 wide would reach just 956 high, so the height decides and the width becomes
    // 479.
    QTest::newRow("tall withinW") << v << QSize(1000, 2000) << ZoomType::WITHIN_W
                                  << true << QSize(478, 958) << QSize(479, 958);
    // 400 high gives 200 wide, less 2 each: 198 x 398. Keeping inside the box, the width decides
    // and the height is 396.
    QTest::newRow("tall withinH") << v << QSize(1000, 2000) << ZoomType::WITHIN_H
                                  << true << QSize(198, 398) << QSize(198, 396);
    QTest::newRow("tall withinWxH") << v << QSize(1000, 2000) << ZoomType::WITHIN_WH
                                    << true << QSize(198, 398) << QSize(198, 396);
    QTest::newRow("wide withinW") << v << QSize(2000, 1000) << ZoomType::WITHIN_W
                                  << true << QSize(498, 248) << QSize(496, 248);
    QTest::newRow("wide withinWxH") << v << QSize(2000, 1000) << ZoomType::WITHIN_WH
                                    << true << QSize(498, 248) << QSize(496, 248);
    // The mirror case of tall withinW: 400 - 20 = 380 high gives 760 wide, less 2 each. Covering
    // 758 takes a height of 379.
    QTest::newRow("wide withinH") << v << QSize(2000, 1000) << ZoomType::WITHIN_H
                                  << true << QSize(758, 378) << QSize(758, 379);
    QTest::newRow("unloaded image takes the whole box") << v << QSize() << ZoomType::WITHIN_WH
                                                        << true << QSize(498, 398) << QSize();
    QTest::newRow("100% draws as loaded") << v << QSize(4000, 3000) << ZoomType::R100
                                          << false << QSize(4000, 3000) << QSize(4000, 3000);
    QTest::newRow("no zoom draws as loaded") << v << QSize(40, 30) << ZoomType::NON
                                             << false << QSize(40, 30) << QSize(40, 30);
    QTest::newRow("125%") << v << QSize(1000, 2000) << ZoomType::R125
                          << true << QSize(1250, 2500) << QSize(1250, 2500);
    // Each side is rounded by itself: 1.5 becomes 2 and 0.5 becomes 1.
    QTest::newRow("25% rounds halves up") << v << QSize(6, 2) << ZoomType::R025
                                          << true << QSize(2, 1) << QSize(2, 1);
    // 0.4 rounds to 0, and a box with an empty side has no drawn size: the invalid QSize() is
    // expected, not 0 x 3.
    QTest::newRow("10% rounds a side to 0") << v << QSize(4, 30) << ZoomType::R010
                                            << true << QSize(0, 3) << QSize();
    QTest::newRow("6400% of 4000x3000") << v << QSize(4000, 3000) << ZoomType::R6400
                                        << true << QSize(256000, 192000) << QSize(256000, 192000);
}

void tst_ImageListZoom::fitArithmetic()
{
    QFETCH(QSize, area);
    QFETCH(QSize, image);
    QFETCH(ZoomType, zoom);
    QFETCH(bool, scale);
    QFETCH(QSize, box);
    QFETCH(QSize, drawn);

    const ZoomPlan plan = zoomPlan(image, zoom, area);
    QCOMPARE(plan.scale, scale);
    QCOMPARE(plan.size, box);
    QCOMPARE(drawnSize(image, plan), drawn);
    // The drawn size is what the image scaling itself produces.
    if (scale && drawn.isValid() && drawn.width() * qint64(drawn.height()) < 10000000) {
        // Just the size counts here, so a fast scaling will do. The limit above keeps out the
        // 6400% row, whose 49 billion pixels would also overflow an int, hence the qint64 product.
        QImage img(image, QImage::Format_RGB32);
        img.fill(Qt::gray);
        QCOMPARE(img.scaled(plan.size, plan.mode, Qt::FastTransformation).size(), drawn);
    }
}

void tst_ImageListZoom::exifOrientationDrawnUpright_data()
{
    QTest::addColumn<int>("rot");
    QTest::addColumn<ZoomType>("zoom");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QList<QRgb>>("colours");   // TL, TR, BL, BR

    QTest::newRow("100%") << 0 << ZoomType::R100 << QSize(640, 480)
                          << QList<QRgb>{RED, GREEN, BLUE, WHITE};
    QTest::newRow("50%, reduced decode") << 0 << ZoomType::R050 << QSize(320, 240)
                                         << QList<QRgb>{RED, GREEN, BLUE, WHITE};
    // A clockwise turn on the upright picture: bottom left moves to top left, so blue comes first.
    QTest::newRow("user turn 90 on top") << 90 << ZoomType::R100 << QSize(480, 640)
                                         << QList<QRgb>{BLUE, RED, WHITE, GREEN};
    QTest::newRow("user turn 90, withinW") << 90 << ZoomType::WITHIN_W << QSize(278, 371)
                                           << QList<QRgb>{BLUE, RED, WHITE, GREEN};
}

void tst_ImageListZoom::exifOrientationDrawnUpright()
{
    QFETCH(int, rot);
    QFETCH(ZoomType, zoom);
    QFETCH(QSize, size);
    QFETCH(QList<QRgb>, colours);

    // Turned, the image is 480 x 640, taller than the 300 x 200 view: withinW
    // fits its width to 300 - 20 by expanding, a box of 278 x 371.
    const ZoomedImage z = loadZoomedImage(jpgExif6, zoom, rot, QSize(300, 200));
    // Must come before the pixel reads below, which need a real image.
    QVERIFY(!z.image.isNull());
    QCOMPARE(z.image.size(), size);
    const QList<QRgb> got = quadrantColours(z.image);
    for (int i = 0; i < 4; ++i)
        QVERIFY2(near(got[i], colours[i]), qPrintable(QString("quadrant %1: %2").arg(i).arg(got[i], 8, 16)));
}

void tst_ImageListZoom::readerMatchesFullDecode_data()
{
    QTest::addColumn<QString>("fpath");
    QTest::addColumn<ZoomType>("zoom");
    QTest::addColumn<int>("rot");
    QTest::addColumn<bool>("reduced");

    // The three fits count as shrinking because the 300 x 200 view of the test is smaller than the
    // pictures, turned or not. A larger view there could make the expected flag wrong.
    const QList<ZoomType> zooms{ZoomType::R010, ZoomType::R025, ZoomType::R050, ZoomType::R075,
                                ZoomType::R100, ZoomType::R200, ZoomType::WITHIN_W,
                                ZoomType::WITHIN_H, ZoomType::WITHIN_WH};
    const QList<QPair<const char *, QString>> files{
        {"jpg", jpgPlain}, {"jpg exif6", jpgExif6}, {"png", pngPlain}};
    for (const auto &file : files) {
        for (ZoomType z : zooms) {
            for (int rot : {0, 90, 180, 270}) {
                // Only JPEG decodes at a reduced scale, and only when shrinking.
                const bool shrinks = z != ZoomType::R100 && z != ZoomType::R200;
                const bool reduced = file.second != pngPlain && shrinks;
                // The name is formatted printf-style, which is why the file labels are plain char
                // pointers. File, zoom and turn together keep the 108 row names distinct.
                QTest::addRow("%s zoom %d rot %d", file.first, int(z), rot)
                    << file.second << z << rot << reduced;
            }
        }
    }
}

void tst_ImageListZoom::readerMatchesFullDecode()
{
    QFETCH(QString, fpath);
    QFETCH(ZoomType, zoom);
    QFETCH(int, rot);
    QFETCH(bool, reduced);

    const QSize area(300, 200);
    const ZoomedImage fast = loadZoomedImage(fpath, zoom, rot, area);
    const ZoomedImage full = loadZoomedImageFull(fpath, zoom, rot, area);
    // Without this check a reader that quietly decoded at full size would still pass the
    // comparisons below.
    QCOMPARE(fast.reduced, reduced);
    QVERIFY(!full.image.isNull());
    // Equal sizes with a non-null full image also mean that the fast image has pixels to sample.
    QCOMPARE(fast.image.size(), full.image.size());
    QCOMPARE(fast.size, full.size);
    const QList<QRgb> a = quadrantColours(fast.image);
    const QList<QRgb> b = quadrantColours(full.image);
    for (int i = 0; i < 4; ++i)
        QVERIFY2(near(a[i], b[i]), qPrintable(QString("quadrant %1").arg(i)));
}

void tst_ImageListZoom::unreadableFile()
{
    const QString bad = tmp.filePath("broken.jpg");
    // A JPEG start marker, then text: the size comes from the literal itself.
    static const char broken[] = "\xff\xd8\xff\xe0 not really a jpeg";
    // The length leaves out the literal's closing NUL.
    QVERIFY(writeFile(bad, QByteArray(broken, sizeof(broken) - 1)));
    const QString missing = tmp.filePath("missing.png");

    for (const QString &f : {bad, missing}) {
        ZoomedImage z = loadZoomedImage(f, ZoomType::R100, 0, QSize(500, 400));
        QVERIFY(z.image.isNull());
        // 0 x 0 is a valid size, unlike a default QSize(), and QCOMPARE tells them apart.
        QCOMPARE(z.size, QSize(0, 0));
        z = loadZoomedImage(f, ZoomType::WITHIN_WH, 90, QSize(500, 400));
        QVERIFY(z.image.isNull());
        // The same whole-view box as in the unloaded row of fitArithmetic, 2 off each side; the
        // turn by 90 does not swap its sides.
        QCOMPARE(z.size, QSize(498, 398));
    }
}

// The Q_OBJECT class is defined in this .cpp, so its moc output has to be included here, after the
// class.
QTEST_MAIN(tst_ImageListZoom)
#include "tst_imagelistzoom.moc"
