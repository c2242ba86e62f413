// The picture formats beyond Qt's own (HEIF/AVIF, camera RAW previews, WebP,
// TIFF) and the shared thumbnail cache. Fixtures are made here with Debian's
// encoders (heif-enc, cwebp) or written by this test (the DNG).
#include "imagelist/PictureDecoder.h"
#include "imagelist/ThumbnailCache.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <sys/types.h>
#include <utime.h>

namespace {

// Red on the left, blue on the right: shows which way a picture was turned.
QImage twoColours(int w, int h)
{
    // The split falls at w / 2, so in the 400 x 200 picture used most here columns 0 to 199 are
    // red and 200 to 399 blue. A turn by a quarter or a half moves the red side somewhere the
    // tests can tell apart.
    QImage img(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.setPixel(x, y, x < w / 2 ? qRgb(230, 20, 20) : qRgb(20, 20, 230));
    return img;
}

// The limits are loose because lossy encoding and scaling shift the colours: red starts at (230,
// 20, 20) and may drift a good way. An even blend of both halves, (125, 20, 125), passes neither
// test, so a sample taken on the seam fails instead of passing by luck.
bool isReddish(QRgb c) { return qRed(c) > 150 && qBlue(c) < 110; }
bool isBluish(QRgb c) { return qBlue(c) > 150 && qRed(c) < 110; }

// A little-endian TIFF directory builder, enough for a DNG.
struct Ifd {
    // data holds the value bytes already in little-endian order, and count is the number of
    // values, not of bytes: three shorts have count 3 and 6 bytes of data.
    struct Entry { quint16 tag; quint16 type; quint32 count; QByteArray data; };
    QList<Entry> entries;
    void add(quint16 tag, quint16 type, quint32 count, const QByteArray &data) { entries << Entry{tag, type, count, data}; }
    void shorts(quint16 tag, QList<quint16> v)
    {
        QByteArray d;
        // Low byte first, to match the "II" byte order of the header: 32803 is 0x8023 and becomes
        // 23 80.
        for (quint16 s : v) { d += char(s & 0xff); d += char(s >> 8); }
        add(tag, 3, quint32(v.size()), d);
    }
    void longs(quint16 tag, quint32 v)
    {
        // Takes a single value in spite of the plural name. Its 4 bytes fit into the entry itself,
        // so an offset given here needs no place of its own after the directory.
        QByteArray d;
        for (int i = 0; i < 4; ++i) d += char((v >> (8 * i)) & 0xff);
        add(tag, 4, 1, d);
    }
    // The closing NUL belongs to the value and is counted: "Test Camera" has 11 characters and
    // count 12.
    void ascii(quint16 tag, const QByteArray &s) { add(tag, 2, quint32(s.size() + 1), s + '\0'); }
    void bytes(quint16 tag, const QByteArray &b) { add(tag, 1, quint32(b.size()), b); }
};

void put32(QByteArray &out, int at, quint32 v)
{
    // Overwrites in place and is not meant to grow out: the four bytes from at on must be there
    // already.
    for (int i = 0; i < 4; ++i) out[at + i] = char((v >> (8 * i)) & 0xff);
}

// Writes ifd at the end of out (word-aligned), with its long values after
// it; next is the offset of the following directory. Returns its offset.
// Entries that point at later data (strips) are patched by the caller.
int writeIfd(QByteArray &out, Ifd ifd, quint32 next)
{
    // TIFF wants the entries in ascending tag order, so callers may add them in any order. ifd is
    // a copy, and the caller's list stays as it was.
    std::sort(ifd.entries.begin(), ifd.entries.end(), [](auto &a, auto &b) { return a.tag < b.tag; });
    // A directory has to begin at an even offset. The padding must come before at is taken, or the
    // returned offset would point at the pad byte.
    if (out.size() % 2) out += '\0';
    const int at = out.size();
    const int n = ifd.entries.size();
    // The file offset of the first byte after the directory: 2 bytes for the entry count, 12 for
    // each entry, 4 for the next offset. With the 13 entries of the raw directory that is at + 2 +
    // 156 + 4 = at + 162.
    int extra = at + 2 + n * 12 + 4;
    QByteArray table, tail;
    table += char(n & 0xff); table += char(n >> 8);
    for (const auto &e : ifd.entries) {
        // Layout of an entry: tag in bytes 0-1, type in 2-3, count in 4-7, and in 8-11 the value
        // or the offset of it. Starting from zeros leaves the unused bytes of a short value clear.
        QByteArray ent(12, '\0');
        ent[0] = char(e.tag & 0xff); ent[1] = char(e.tag >> 8);
        ent[2] = char(e.type); ent[3] = 0;
        put32(ent, 4, e.count);
        // A value of up to 4 bytes must sit in the entry, left-aligned; a reader would not follow
        // an offset for it. One short 16 gives 10 00 00 00, and two shorts just fill the field.
        if (e.data.size() <= 4) {
            for (int i = 0; i < e.data.size(); ++i) ent[8 + i] = e.data[i];
        } else {
            // The offset is worked out before the data is appended, so it names the first byte of
            // this value. extra is even, and padding tail to even lengths keeps each later value
            // on an even offset too.
            put32(ent, 8, quint32(extra + tail.size()));
            tail += e.data;
            if (tail.size() % 2) tail += '\0';
        }
        table += ent;
    }
    QByteArray nx(4, '\0');
    // An offset of 0 ends the chain of directories.
    put32(nx, 0, next);
    // This order is what extra was computed for: the values in tail must follow the next offset
    // directly.
    out += table + nx + tail;
    return at;
}

// A DNG of a tiny raw mosaic and an embedded JPEG preview, with the
// Orientation tag given. Only what LibRaw needs to find the preview.
QByteArray makeDng(const QImage &preview, int orientation)
{
    // The preview is stored as it was passed in, not turned. Only the orientation entry says how
    // to show it, so a reader that ignores the tag returns the wrong size or the colours on the
    // wrong side.
    QByteArray jpeg;
    QBuffer buf(&jpeg);
    buf.open(QIODevice::WriteOnly);
    preview.save(&buf, "JPEG", 90);

    const int rw = 64, rh = 64;
    // The length is given because the literal holds NUL bytes and would otherwise end after the
    // asterisk. The last four bytes are a placeholder for the offset of the first directory, known
    // only at the end.
    QByteArray out("II*\0\0\0\0\0", 8);
    // The data first, then the directories that point at it.
    const quint32 jpegOff = quint32(out.size());
    out += jpeg;
    if (out.size() % 2) out += '\0';
    const quint32 rawOff = quint32(out.size());
    // One strip of 64 * 64 samples of 2 bytes, 8192 bytes in all, each sample the same.
    out += QByteArray(rw * rh * 2, char(0x20));

    Ifd sub;
    sub.longs(254, 0);
    sub.longs(256, rw);
    sub.longs(257, rh);
    sub.shorts(258, {16});
    sub.shorts(259, {1});
    sub.shorts(262, {32803});
    sub.longs(273, rawOff);
    sub.shorts(277, {1});
    // As many rows per strip as the picture has, so a single offset and a single length describe
    // all of the data.
    sub.longs(278, rh);
    sub.longs(279, quint32(rw * rh * 2));
    sub.shorts(33421, {2, 2});
    sub.bytes(33422, QByteArray("\x00\x01\x01\x02", 4));
    sub.shorts(50717, {4095});
    // Written before the main directory, which has to store this offset in its entry 330. The raw
    // directory is reached through that entry and not through the next offset.
    const int subAt = writeIfd(out, sub, 0);

    Ifd main;
    main.longs(254, 1);
    main.longs(256, quint32(preview.width()));
    main.longs(257, quint32(preview.height()));
    main.shorts(258, {8, 8, 8});
    main.shorts(259, {7});
    main.shorts(262, {6});
    main.ascii(271, "Folvane");
    main.ascii(272, "Test Camera");
    main.longs(273, jpegOff);
    main.shorts(274, {quint16(orientation)});
    main.shorts(277, {3});
    main.longs(278, quint32(preview.height()));
    // The length of the compressed JPEG, not of its pixels. It leaves out the pad byte that may
    // follow the data.
    main.longs(279, quint32(jpeg.size()));
    main.longs(330, quint32(subAt));
    main.bytes(50706, QByteArray("\x01\x04\x00\x00", 4));
    main.ascii(50708, "Folvane Test Camera");
    const int mainAt = writeIfd(out, main, 0);
    // Fills the placeholder in the header; until then the file names no directory at all.
    put32(out, 4, quint32(mainAt));
    return out;
}

bool writeBytes(const QString &path, const QByteArray &b)
{
    QFile f(path);
    // A file that cannot be opened and a write that takes fewer bytes than given both return
    // false. An existing file is replaced.
    return f.open(QIODevice::WriteOnly) && f.write(b) == b.size();
}

bool run(const QString &tool, const QStringList &args)
{
    QProcess p;
    p.start(tool, args);
    // False for a tool that cannot be started, one still running after 60 seconds, a crash and a
    // non-zero exit code alike.
    return p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// What GLib's g_filename_to_uri makes of each path (the file system's
// bytes), asked of GLib itself through python3-gi; empty when no python3
// here has it.
QList<QByteArray> glibFileUris(const QList<QByteArray> &paths)
{
    // The paths travel as hex digits because an argument made from a QString could not carry bytes
    // that are not valid text. Lines can separate the answers, since a line break inside a name is
    // escaped in its URI.
    QStringList args{"-c", "import sys\n"
                           "from gi.repository import GLib\n"
                           "for h in sys.argv[1:]:\n"
                           "    print(GLib.filename_to_uri(bytes.fromhex(h), None))\n"};
    for (const QByteArray &path : paths)
        args << QString::fromLatin1(path.toHex());
    // The python3 found first on PATH may lack the gi module although the system's own has it, so
    // that one is tried as well.
    for (const QString &python : {QStandardPaths::findExecutable("python3"), QString("/usr/bin/python3")}) {
        if (python.isEmpty())
            continue;
        QProcess p;
        p.start(python, args);
        // A failed import ends python3 with a non-zero exit code, which leads on to the next
        // candidate.
        if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
            continue;
        // print ends each line with a break, so splitting leaves one empty piece at the end: 16
        // paths give 17 pieces.
        QList<QByteArray> uris = p.readAllStandardOutput().split('\n');
        if (!uris.isEmpty() && uris.last().isEmpty())
            uris.removeLast();
        // The caller pairs URIs with names by position, so a list of another length is of no use.
        if (uris.size() == paths.size())
            return uris;
    }
    return {};
}

} // namespace

// The tests share one folder for their pictures, and each works on its own file names there. Those
// that expect entries to be stored use a fresh cache folder, so no test finds what another one
// cached.
class TestPictures : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void formats_data();
    void formats();
    void heifThumbnailSparesTheDecode();
    void specialFilesAreRefused();
    void cacheWritesTheStandardEntry();
    void uriAndNameAreGLibs_data();
    void uriAndNameAreGLibs();
    void cacheIsRenewedWhenTheFileChanges();
    void undecodableFileGetsAFailureEntry();
    void otherProgramsThumbnailsAreUsed();
    void cacheOwnFilesAreNotCached();
    void unwritableCacheStillGivesThumbnails();

private:
    QTemporaryDir tmp;
    QString src;   // 400 x 200 PNG, red left, blue right
};

void TestPictures::initTestCase()
{
    // Qt Test runs this slot first, and a failure here keeps the other tests from running, so they
    // can rely on src being there.
    QVERIFY(tmp.isValid());
    src = tmp.filePath("src.png");
    QVERIFY(twoColours(400, 200).save(src));
}

// Each row: how the file is made, and the upright size of what it shows.
void TestPictures::formats_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("tool");        // "" written here
    QTest::addColumn<QStringList>("args");    // %in, %out
    QTest::addColumn<int>("orientation");     // DNG only
    QTest::addColumn<QSize>("upright");
    QTest::addColumn<bool>("redLeft");        // false: red on top (a quarter turn clockwise)

    QTest::newRow("heic") << "a.heic" << "heif-enc" << QStringList{"-q", "90", "%in", "-o", "%out"}
                          << 0 << QSize(400, 200) << true;
    QTest::newRow("avif") << "a.avif" << "heif-enc" << QStringList{"-A", "-q", "90", "%in", "-o", "%out"}
                          << 0 << QSize(400, 200) << true;
    QTest::newRow("HEIC with thumbnail, upper case") << "B.HEIC" << "heif-enc"
                          << QStringList{"-q", "90", "-t", "64", "%in", "-o", "%out"}
                          << 0 << QSize(400, 200) << true;
    QTest::newRow("webp") << "a.webp" << "cwebp" << QStringList{"-quiet", "-q", "90", "%in", "-o", "%out"}
                          << 0 << QSize(400, 200) << true;
    QTest::newRow("tif") << "a.tif" << "" << QStringList{} << 0 << QSize(400, 200) << true;
    QTest::newRow("dng upright") << "a.dng" << "" << QStringList{} << 1 << QSize(400, 200) << true;
    // Orientation 6 asks for a quarter turn clockwise: 400 x 200 becomes 200 x 400, and the red
    // left side ends on top.
    QTest::newRow("dng turned clockwise") << "b.DNG" << "" << QStringList{} << 6 << QSize(200, 400) << false;
    // The same DNG bytes under another raw extension. Orientation 3 keeps the size but brings red
    // to the right, which is why formats() looks at the orientation as well when redLeft is false.
    QTest::newRow("nef turned half") << "c.nef" << "" << QStringList{} << 3 << QSize(400, 200) << false;
}

void TestPictures::formats()
{
    QFETCH(QString, name);
    QFETCH(QString, tool);
    QFETCH(QStringList, args);
    QFETCH(int, orientation);
    QFETCH(QSize, upright);
    QFETCH(bool, redLeft);

    const QString out = tmp.filePath(name);
    if (!tool.isEmpty()) {
        if (QStandardPaths::findExecutable(tool).isEmpty())
            QSKIP(qPrintable(tool + " is not installed (./scripts/ensure-deps installs it)"));
        args.replaceInStrings("%in", src);
        args.replaceInStrings("%out", out);
        QVERIFY2(run(tool, args), qPrintable(tool));
    } else if (orientation) {
        // A row without a tool is a DNG when its orientation is set, and a TIFF when that is 0.
        QVERIFY(writeBytes(out, makeDng(twoColours(400, 200), orientation)));
    } else {
        QVERIFY(twoColours(400, 200).save(out, "TIFF"));
    }

    PictureFile file(out);
    QVERIFY(file.isOpen());
    // The size told before decoding and that of the decoded picture must agree, both after the
    // turn.
    QCOMPARE(file.size(), upright);
    const QImage full = file.read();
    QCOMPARE(full.size(), upright);

    const QImage thumb = readThumbnail(out, 64, 64);
    // 400 x 200 gives 64 x 32, and 200 x 400 gives 32 x 64.
    const QSize want = upright.scaled(64, 64, Qt::KeepAspectRatio);
    QCOMPARE(thumb.size(), want);
    if (redLeft) {
        // Samples lie 4 pixels in from the edge, away from the seam in the middle: x = 4 and x =
        // 59 for a width of 64.
        QVERIFY(isReddish(thumb.pixel(4, want.height() / 2)));
        QVERIFY(isBluish(thumb.pixel(want.width() - 5, want.height() / 2)));
    } else if (orientation == 6) {
        QVERIFY(isReddish(thumb.pixel(want.width() / 2, 4)));
        QVERIFY(isBluish(thumb.pixel(want.width() / 2, want.height() - 5)));
    } else {
        QVERIFY(isBluish(thumb.pixel(4, want.height() / 2)));
        QVERIFY(isReddish(thumb.pixel(want.width() - 5, want.height() / 2)));
    }
}

void TestPictures::heifThumbnailSparesTheDecode()
{
    if (QStandardPaths::findExecutable("heif-enc").isEmpty())
        QSKIP("heif-enc is not installed (./scripts/ensure-deps installs it)");
    const QString out = tmp.filePath("thumbed.heic");
    // The 100 is the longer side of the embedded thumbnail, so it comes out at 100 x 50.
    QVERIFY(run("heif-enc", {"-q", "90", "-t", "100", src, "-o", out}));
    PictureFile file(out);
    // Asked for no more than the embedded 100 x 50, that is what is decoded.
    QCOMPARE(file.read(QSize(80, 40)).size(), QSize(100, 50));
    PictureFile again(out);
    // 200 x 100 is more than the thumbnail has, so the main picture is decoded. The result is
    // larger than asked: the size passed to read() is what the caller needs at least, not what it
    // gets.
    QCOMPARE(again.read(QSize(200, 100)).size(), QSize(400, 200));
}

void TestPictures::specialFilesAreRefused()
{
    // A FIFO without a writer would block a plain open() for ever.
    const QString fifo = tmp.filePath("pipe.jpg");
    QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    PictureFile f(fifo);
    QVERIFY(!f.isOpen());
    QVERIFY(readThumbnail(fifo, 64, 64).isNull());
    // A device that can be opened but never ends, so reading it to the end would not return.
    QVERIFY(readThumbnail("/dev/zero", 64, 64).isNull());
    QTemporaryDir cacheDir;
    ThumbnailCache cache(cacheDir.path());
    QVERIFY(cachedThumbnail(cache, fifo, 64, 64).isNull());
    // Being refused is not the same as failing to decode: no failure entry is left for the pipe.
    QVERIFY(!QFileInfo::exists(cache.failurePath(fifo)));
}

void TestPictures::cacheWritesTheStandardEntry()
{
    QTemporaryDir cacheDir;
    // The folder does not exist yet. The cache has to make it, which lets the test check the
    // permissions it gives.
    ThumbnailCache cache(cacheDir.path() + "/thumbnails");
    const QString photo = tmp.filePath("name with spaces é.png");
    QVERIFY(twoColours(1000, 500).save(photo));

    const QImage icon = cachedThumbnail(cache, photo, 64, 64);
    QCOMPARE(icon.size(), QSize(64, 32));

    const QByteArray uri = QUrl::fromLocalFile(photo).toEncoded();
    QCOMPARE(ThumbnailCache::fileUri(photo), uri);
    const QString md5 = QCryptographicHash::hash(uri, QCryptographicHash::Md5).toHex();
    const QString entry = cacheDir.path() + "/thumbnails/normal/" + md5 + ".png";
    QCOMPARE(cache.thumbnailPath(photo, ThumbnailCache::Normal), entry);
    const QImage stored(entry);
    // The entry has the size of its flavor, 1000 x 500 fitted into 128 x 128, although the icon
    // asked for was only 64 wide.
    QCOMPARE(stored.size(), QSize(128, 64));
    QCOMPARE(stored.text("Thumb::URI").toUtf8(), uri);
    QCOMPARE(stored.text("Thumb::MTime"), QString::number(QFileInfo(photo).lastModified().toSecsSinceEpoch()));
    QCOMPARE(stored.text("Thumb::Size"), QString::number(QFileInfo(photo).size()));

    struct stat st;
    QCOMPARE(stat(QFile::encodeName(entry).constData(), &st), 0);
    // The mask drops the file type bits, leaving the permissions to compare.
    QCOMPARE(int(st.st_mode & 0777), 0600);
    for (const QString &d : {QString("/thumbnails"), QString("/thumbnails/normal")}) {
        QCOMPARE(stat(QFile::encodeName(cacheDir.path() + d).constData(), &st), 0);
        QCOMPARE(int(st.st_mode & 0777), 0700);
    }
    // Nothing left of the temporary name.
    QCOMPARE(QDir(cacheDir.path() + "/thumbnails/normal").entryList(QDir::Files | QDir::Hidden).size(), 1);
    // Compressed: two flat colours take far less than their raw pixels.
    const qint64 raw = 128 * 64 * 3;
    // 128 * 64 * 3 is 24576 bytes, so the entry must stay below 6144.
    QVERIFY2(QFileInfo(entry).size() < raw / 4, qPrintable(QString("%1 bytes for %2 raw").arg(QFileInfo(entry).size()).arg(raw)));

    // Bigger icons come from the large flavor.
    QCOMPARE(cachedThumbnail(cache, photo, 200, 200).size(), QSize(200, 100));
    // 200 is more than the 128 of the normal flavor, so this call added a second entry, 1000 x 500
    // fitted into 256 x 256.
    QCOMPARE(QImage(cache.thumbnailPath(photo, ThumbnailCache::Large)).size(), QSize(256, 128));
}

void TestPictures::uriAndNameAreGLibs_data()
{
    // Bytes and not QString, because the last name is not valid UTF-8 and would be changed on the
    // way through text.
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QByteArray>("glibUri");

    const QList<QPair<const char *, QByteArray>> names{
        {"semicolon", "a;b.png"},
        {"hash", "a#b.png"},
        {"question mark", "a?b.png"},
        {"percent", "100%.png"},
        {"space", "a b.png"},
        {"ampersand", "a&b.png"},
        {"equals", "a=b.png"},
        {"plus", "a+b.png"},
        {"comma", "a,b.png"},
        {"apostrophe", "it's.png"},
        {"parentheses", "(1).png"},
        {"brackets", "[1].png"},
        {"every other ASCII mark", "!\"$*-.:<>@\\^_`{|}~.png"},
        {"tab and line break", "a\tb\nc.png"},
        {"non-ASCII", "\xe5\x86\x99\xe7\x9c\x9f \xc3\xa9.png"},
        {"invalid UTF-8", "\xff\xfe.png"},
    };
    const QByteArray dir = QFile::encodeName(tmp.path()) + "/";
    QList<QByteArray> paths;
    for (const auto &n : names)
        paths << dir + n.second;
    // One process answers for all names together. Without an answer the whole test is skipped, as
    // there is nothing to compare with.
    const QList<QByteArray> uris = glibFileUris(paths);
    if (uris.isEmpty())
        QSKIP("no python3 with GLib's introspection here (python3-gi: ./scripts/ensure-deps installs it)");
    for (int i = 0; i < names.size(); ++i)
        QTest::newRow(names[i].first) << names[i].second << uris[i];
}

void TestPictures::uriAndNameAreGLibs()
{
    QFETCH(QByteArray, name);
    QFETCH(QByteArray, glibUri);
    const QByteArray native = QFile::encodeName(tmp.path()) + "/" + name;
    QCOMPARE(ThumbnailCache::fileUri(native), glibUri);

    // Names that are text as well: the thumbnail made for the file lands
    // where other programs look for it, and says whose it is.
    const QString fpath = QFile::decodeName(native);
    // Invalid bytes decode to replacement characters, which encode to other bytes. Such a row ends
    // here, with only its URI checked.
    if (QFile::encodeName(fpath) != native)
        return;   // the list never holds such a path: it cannot name the file
    QCOMPARE(ThumbnailCache::fileUri(fpath), glibUri);
    QTemporaryDir cacheDir;
    ThumbnailCache cache(cacheDir.path());
    QVERIFY(QFile::copy(src, fpath));
    QCOMPARE(cachedThumbnail(cache, fpath, 64, 64).size(), QSize(64, 32));
    QFile::remove(fpath);
    // Hashed from GLib's URI and not from the cache's own, so the entry is looked for where
    // another program would look.
    const QString md5 = QCryptographicHash::hash(glibUri, QCryptographicHash::Md5).toHex();
    const QImage stored(cacheDir.path() + "/normal/" + md5 + ".png");
    QCOMPARE(stored.size(), QSize(128, 64));
    QCOMPARE(stored.text("Thumb::URI").toUtf8(), glibUri);
}

void TestPictures::cacheIsRenewedWhenTheFileChanges()
{
    QTemporaryDir cacheDir;
    ThumbnailCache cache(cacheDir.path());
    const QString photo = tmp.filePath("changes.png");
    QVERIFY(twoColours(300, 300).save(photo));
    // Fills the cache, so that the second call below has an outdated entry to turn down.
    QCOMPARE(cachedThumbnail(cache, photo, 64, 64).size(), QSize(64, 64));

    // Another picture under the same name, with another time.
    QImage wide(600, 200, QImage::Format_RGB32);
    wide.fill(Qt::green);
    QVERIFY(wide.save(photo));
    // Entries record whole seconds. Two saves within the same second could leave equal times, so a
    // clearly different one is set.
    struct utimbuf times{1000000000, 1000000000};
    QCOMPARE(utime(QFile::encodeName(photo).constData(), &times), 0);
    const QImage icon = cachedThumbnail(cache, photo, 64, 64);
    // 600 x 200 fitted into 64 x 64 is 64 x 21.3, hence 21. The old square entry would have given
    // 64 x 64.
    QCOMPARE(icon.size(), QSize(64, 21));
    QCOMPARE(QImage(cache.thumbnailPath(photo, ThumbnailCache::Normal)).text("Thumb::MTime"),
             QString("1000000000"));
}

void TestPictures::undecodableFileGetsAFailureEntry()
{
    QTemporaryDir cacheDir;
    ThumbnailCache cache(cacheDir.path());
    const QString bad = tmp.filePath("broken.jpg");
    QVERIFY(writeBytes(bad, "not a picture at all"));
    QVERIFY(cachedThumbnail(cache, bad, 64, 64).isNull());
    const QString fail = cache.failurePath(bad);
    QVERIFY2(fail.contains("/fail/folvane-"), qPrintable(fail));
    QVERIFY(QFileInfo::exists(fail));
    // The failure is found again for the path and time it was recorded with, without another
    // decode.
    QCOMPARE(cache.lookup(QFileInfo(bad).absoluteFilePath(), QFileInfo(bad).lastModified().toSecsSinceEpoch(),
                          ThumbnailCache::Normal, nullptr),
             ThumbnailCache::Failed);

    // Mended, with a new time: tried again.
    QVERIFY(twoColours(100, 100).save(bad, "JPEG"));
    // The new time is what makes the recorded failure outdated; mended content under the old time
    // would not show that.
    struct utimbuf times{1200000000, 1200000000};
    QCOMPARE(utime(QFile::encodeName(bad).constData(), &times), 0);
    QCOMPARE(cachedThumbnail(cache, bad, 64, 64).size(), QSize(64, 64));
}

void TestPictures::otherProgramsThumbnailsAreUsed()
{
    QTemporaryDir cacheDir;
    ThumbnailCache cache(cacheDir.path());
    const QString photo = tmp.filePath("other.png");
    QVERIFY(twoColours(800, 400).save(photo));
    // A file manager's thumbnail: all green, which no decode of the photo gives.
    QImage theirs(128, 64, QImage::Format_RGB32);
    theirs.fill(Qt::green);
    theirs.setText("Thumb::URI", ThumbnailCache::fileUri(photo));
    // Address and time are both given and true, which is enough for the entry to be taken: it has
    // no Thumb::Size.
    theirs.setText("Thumb::MTime", QString::number(QFileInfo(photo).lastModified().toSecsSinceEpoch()));
    // The cache has written nothing yet, so its folder has to be made by hand.
    QVERIFY(QDir().mkpath(cacheDir.path() + "/normal"));
    QVERIFY(theirs.save(cache.thumbnailPath(photo, ThumbnailCache::Normal)));
    const QImage icon = cachedThumbnail(cache, photo, 64, 64);
    QCOMPARE(icon.size(), QSize(64, 32));
    // An exact comparison works because PNG is lossless and scaling a single colour leaves it
    // unchanged.
    QCOMPARE(QColor(icon.pixel(10, 10)), QColor(Qt::green));

    // One for another file under that name is not.
    theirs.setText("Thumb::URI", "file:///somewhere/else.png");
    QVERIFY(theirs.save(cache.thumbnailPath(photo, ThumbnailCache::Normal)));
    QVERIFY(isReddish(cachedThumbnail(cache, photo, 64, 64).pixel(2, 10)));
}

void TestPictures::cacheOwnFilesAreNotCached()
{
    QTemporaryDir cacheDir;
    ThumbnailCache cache(cacheDir.path());
    QVERIFY(QDir().mkpath(cacheDir.path() + "/normal"));
    const QString inside = cacheDir.path() + "/normal/0123.png";
    QVERIFY(twoColours(128, 64).save(inside));
    QCOMPARE(cachedThumbnail(cache, inside, 32, 32).size(), QSize(32, 16));
    // The one file is the picture itself: a thumbnail was returned, but no entry for it was stored
    // beside it.
    QCOMPARE(QDir(cacheDir.path() + "/normal").entryList(QDir::Files | QDir::Hidden).size(), 1);
    QVERIFY(!QFileInfo::exists(cacheDir.path() + "/large"));
}

void TestPictures::unwritableCacheStillGivesThumbnails()
{
    // The cache root is a file: nothing can be written under it.
    const QString blocked = tmp.filePath("cache-is-a-file");
    QVERIFY(writeBytes(blocked, "x"));
    ThumbnailCache cache(blocked + "/thumbnails");
    // The thumbnail comes from decoding the photo; failing to store it must not lose it.
    QCOMPARE(cachedThumbnail(cache, src, 64, 64).size(), QSize(64, 32));
    QVERIFY(!QFileInfo::exists(blocked + "/thumbnails"));
}

// Runs without a GUI application, so the tests need no display.
QTEST_GUILESS_MAIN(TestPictures)
#include "tst_pictures.moc"
