// Comparing a source folder with its destination as an importer of photos
// expects it: the verdicts and per-file lists on real folders (links, hard
// links, sub-folders, hidden and unreadable files), the checksum cache
// across comparisons, a stopped comparison, and the moves of a merge
// carried out on the disk.
#include "engine/compare/foldermatch.h"
#include "fsutil/fsutil.h"
#include "fsutil/fsutil_p.h"

#include "testutil.h"

#include <QDirIterator>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QByteArray enc(const QString &p) { return QFile::encodeName(p); }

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

// The content a token names: "big:N" (compared by checksum) and "small:N"
// (byte by byte) are distinct for each N; a trailing "x" changes only the
// last byte. Anything else is the text itself.
QByteArray content(const QString &token)
{
    const bool generated = token.startsWith("big:") || token.startsWith("small:");
    const bool changed = generated && token.endsWith('x');
    const QString t = changed ? token.chopped(1) : token;
    QByteArray data;
    if (t.startsWith("big:"))
        data = noise(300000, t.mid(4).toUInt());
    else if (t.startsWith("small:"))
        data = noise(5000, t.mid(6).toUInt());
    else
        data = t.toUtf8();
    if (changed)
        data[data.size() - 1] = char(data.at(data.size() - 1) ^ 1);
    return data;
}

// Makes the entries of a folder from a list: "name=content" a file,
// "name->target" a link, "name/" a folder with a file in it, "name|" a
// FIFO, "name=hard:other" a hard link to the file other of the folder
// linkBase.
bool makeFolder(const QString &dir, const QStringList &entries, const QString &linkBase = QString())
{
    if (!QDir().mkpath(dir))
        return false;
    for (const QString &e : entries) {
        const int arrow = e.indexOf("->");
        const int eq = e.indexOf('=');
        bool ok;
        if (arrow > 0) {
            ok = ::symlink(enc(e.mid(arrow + 2)).constData(), enc(dir + '/' + e.left(arrow)).constData()) == 0;
        } else if (e.endsWith('/')) {
            ok = writeFile(dir + '/' + e + "inside.jpg", "inside");
        } else if (e.endsWith('|')) {
            ok = ::mkfifo(enc(dir + '/' + e.chopped(1)).constData(), 0600) == 0;
        } else if (e.mid(eq + 1).startsWith("hard:")) {
            ok = ::link(enc(linkBase + '/' + e.mid(eq + 6)).constData(), enc(dir + '/' + e.left(eq)).constData()) == 0;
        } else {
            ok = writeFile(dir + '/' + e.left(eq), content(e.mid(eq + 1)));
        }
        if (!ok)
            return false;
    }
    return true;
}

QString joined(const QList<QByteArray> &names)
{
    QStringList out;
    for (const QByteArray &n : names)
        out << QString::fromUtf8(n);
    return out.join(',');
}

QString joined(const QList<FileConflict> &conflicts)
{
    QStringList out;
    for (const FileConflict &c : conflicts)
        out << QString::fromUtf8(c.name);
    return out.join(',');
}

// Counts what the comparisons ask of the cache.
class CountingCache : public MemoryChecksumCache
{
public:
    int lookups = 0, hits = 0, stores = 0;
    bool lookup(const FileKey &key, Checksum128 *sum) override
    {
        ++lookups;
        const bool found = MemoryChecksumCache::lookup(key, sum);
        hits += found ? 1 : 0;
        return found;
    }
    void store(const FileKey &key, const Checksum128 &sum) override
    {
        ++stores;
        MemoryChecksumCache::store(key, sum);
    }
};

template<typename F>
auto asNobody(F code)
{
    struct Back { ~Back() { (void)::seteuid(0); } } back;
    if (::seteuid(65534) != 0)
        qFatal("seteuid failed");
    return code();
}

// Every file below dir (hidden ones too) with its content, by path
// relative to dir.
QMap<QString, QByteArray> filesBelow(const QString &dir)
{
    QMap<QString, QByteArray> out;
    QDirIterator it(dir, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString f = it.next();
        out.insert(f.mid(dir.size() + 1), readFile(f));
    }
    return out;
}

} // namespace

Q_DECLARE_METATYPE(FolderMatch::Verdict)

class TestFolderMatch : public QObject
{
    Q_OBJECT

private slots:
    void numberedFileNames_data();
    void numberedFileNames();
    void verdicts_data();
    void verdicts();
    void hiddenWhenAskedFor();
    void unreadable_data();
    void unreadable();
    void folderThatCannotBeListed();
    void cacheReadsEachFileOnce();
    void stoppedComparison();
    void mergeOnDisk();
};

void TestFolderMatch::numberedFileNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("numbered");
    QTest::newRow("photo") << "IMG_0001.JPG" << "IMG_0001(1).JPG";
    QTest::newRow("no suffix") << "README" << "README(1)";
    QTest::newRow("hidden, no suffix") << ".nomedia" << ".nomedia(1)";
    QTest::newRow("hidden with suffix") << "._IMG_0001.JPG" << "._IMG_0001(1).JPG";
    QTest::newRow("two dots") << "clip.tar.gz" << "clip.tar(1).gz";
    QTest::newRow("trailing dot") << "name." << "name(1).";
}

void TestFolderMatch::numberedFileNames()
{
    QFETCH(QString, name);
    QFETCH(QString, numbered);
    QCOMPARE(numberedFileName(name, 1), numbered);
    QCOMPARE(numberedFileName(name.toUtf8(), 1), numbered.toUtf8());
}

void TestFolderMatch::verdicts_data()
{
    QTest::addColumn<QStringList>("src");
    QTest::addColumn<QStringList>("dst");
    QTest::addColumn<FolderMatch::Verdict>("verdict");
    QTest::addColumn<QString>("newFiles");
    QTest::addColumn<QString>("sameFiles");
    QTest::addColumn<QString>("conflicts");
    QTest::addColumn<QString>("onlyInDest");
    QTest::addColumn<QString>("notCompared");

    const QStringList card{"IMG_1.JPG=big:1", "IMG_2.JPG=small:2", "IMG_3.MOV=big:3"};
    QTest::newRow("imported twice") << card << card << FolderMatch::Same << "" << "IMG_1.JPG,IMG_2.JPG,IMG_3.MOV"
                                    << "" << "" << "";
    QTest::newRow("destination holds more")
        << card << (card + QStringList{"IMG_0.JPG=big:9"}) << FolderMatch::Contained << ""
        << "IMG_1.JPG,IMG_2.JPG,IMG_3.MOV" << "" << "IMG_0.JPG" << "";
    QTest::newRow("card filled up since")
        << (card + QStringList{"IMG_4.JPG=big:4", "IMG_5.JPG=small:5"}) << card << FolderMatch::Overlap
        << "IMG_4.JPG,IMG_5.JPG" << "IMG_1.JPG,IMG_2.JPG,IMG_3.MOV" << "" << "" << "";
    QTest::newRow("nothing in common") << card << QStringList{"other.jpg=big:8"} << FolderMatch::New
                                       << "IMG_1.JPG,IMG_2.JPG,IMG_3.MOV" << "" << "" << "other.jpg" << "";
    QTest::newRow("same names, other camera")
        << card << QStringList{"IMG_1.JPG=big:11", "IMG_2.JPG=small:2", "IMG_3.MOV=big:3"} << FolderMatch::Conflict
        << "" << "IMG_2.JPG,IMG_3.MOV" << "IMG_1.JPG" << "" << "";
    // Equal in size and in all but the last byte: the whole file counts.
    QTest::newRow("last byte differs, checksum")
        << card << QStringList{"IMG_1.JPG=big:1x", "IMG_2.JPG=small:2", "IMG_3.MOV=big:3"} << FolderMatch::Conflict
        << "" << "IMG_2.JPG,IMG_3.MOV" << "IMG_1.JPG" << "" << "";
    QTest::newRow("last byte differs, byte compare")
        << card << QStringList{"IMG_1.JPG=big:1", "IMG_2.JPG=small:2x", "IMG_3.MOV=big:3"} << FolderMatch::Conflict
        << "" << "IMG_1.JPG,IMG_3.MOV" << "IMG_2.JPG" << "" << "";
    QTest::newRow("other size") << QStringList{"a.jpg=abc"} << QStringList{"a.jpg=abcd"} << FolderMatch::Conflict
                                << "" << "" << "a.jpg" << "" << "";
    QTest::newRow("empty files") << QStringList{"a.jpg=", "b.jpg=x"} << QStringList{"a.jpg="} << FolderMatch::Overlap
                                 << "b.jpg" << "a.jpg" << "" << "" << "";
    QTest::newRow("both folders empty") << QStringList{} << QStringList{} << FolderMatch::Same << "" << "" << ""
                                        << "" << "";
    // Names are bytes: another letter case is another file.
    QTest::newRow("letter case") << QStringList{"IMG_1.JPG=big:1"} << QStringList{"img_1.jpg=big:1"}
                                 << FolderMatch::New << "IMG_1.JPG" << "" << "" << "img_1.jpg" << "";
    QTest::newRow("hard link is the same file")
        << QStringList{"a.jpg=big:1"} << QStringList{"a.jpg=hard:a.jpg"} << FolderMatch::Same << "" << "a.jpg" << ""
        << "" << "";
    QTest::newRow("links with the same text")
        << QStringList{"a.jpg=big:1", "cover.jpg->a.jpg"} << QStringList{"a.jpg=big:1", "cover.jpg->a.jpg"}
        << FolderMatch::Same << "" << "a.jpg,cover.jpg" << "" << "" << "";
    // Links are not followed: same length, other text.
    QTest::newRow("links pointing elsewhere")
        << QStringList{"a.jpg=big:1", "b.jpg=big:1", "cover.jpg->a.jpg"}
        << QStringList{"a.jpg=big:1", "b.jpg=big:1", "cover.jpg->b.jpg"} << FolderMatch::Conflict << ""
        << "a.jpg,b.jpg" << "cover.jpg" << "" << "";
    QTest::newRow("link against the file it points to")
        << QStringList{"a.jpg=big:1", "cover.jpg->a.jpg"} << QStringList{"a.jpg=big:1", "cover.jpg=big:1"}
        << FolderMatch::Conflict << "" << "a.jpg" << "cover.jpg" << "" << "";
    QTest::newRow("new link") << QStringList{"a.jpg=big:1", "cover.jpg->a.jpg"} << QStringList{"a.jpg=big:1"}
                              << FolderMatch::Overlap << "cover.jpg" << "a.jpg" << "" << "" << "";
    QTest::newRow("a folder of the file's name")
        << QStringList{"a.jpg=big:1", "b.jpg=small:1"} << QStringList{"a.jpg=big:1", "b.jpg/"}
        << FolderMatch::Conflict << "" << "a.jpg" << "b.jpg" << "" << "";
    // Sub-folders are planned on their own: not compared on either side,
    // but a source's are reported.
    QTest::newRow("sub-folders") << QStringList{"a.jpg=big:1", "edits/"} << QStringList{"a.jpg=big:1", "best/"}
                                 << FolderMatch::Same << "" << "a.jpg" << "" << "" << "edits";
    QTest::newRow("fifo in the source") << QStringList{"a.jpg=big:1", "pipe|"} << QStringList{"a.jpg=big:1"}
                                        << FolderMatch::Same << "" << "a.jpg" << "" << "" << "pipe";
    // Hidden entries differ between copies of the same pictures.
    QTest::newRow("hidden entries")
        << QStringList{"a.jpg=big:1", ".DS_Store=one", "._a.jpg=x"} << QStringList{"a.jpg=big:1", ".DS_Store=two"}
        << FolderMatch::Same << "" << "a.jpg" << "" << "" << ".DS_Store,._a.jpg";
}

void TestFolderMatch::verdicts()
{
    QFETCH(QStringList, src);
    QFETCH(QStringList, dst);
    QFETCH(FolderMatch::Verdict, verdict);
    QTemporaryDir tmp;
    const QString s = tmp.filePath("card/100APPLE");
    const QString d = tmp.filePath("Pictures/100APPLE");
    QVERIFY(makeFolder(s, src));
    QVERIFY(makeFolder(d, dst, s));

    const FolderMatch m = compareFolders(enc(s), enc(d));
    QVERIFY2(m.error.isEmpty(), qPrintable(m.error));
    QVERIFY(!m.stopped);
    QTEST(joined(m.newFiles), "newFiles");
    QTEST(joined(m.sameFiles), "sameFiles");
    QTEST(joined(m.conflicts), "conflicts");
    QTEST(joined(m.onlyInDest), "onlyInDest");
    QTEST(joined(m.notCompared), "notCompared");
    QCOMPARE(m.verdict, verdict);
    for (const FileConflict &c : m.conflicts)
        QVERIFY(!c.reason.isEmpty());
    // Either way round, the same files are the same.
    const FolderMatch back = compareFolders(enc(d), enc(s));
    QCOMPARE(back.sameFiles, m.sameFiles);
}

void TestFolderMatch::hiddenWhenAskedFor()
{
    QTemporaryDir tmp;
    const QString s = tmp.filePath("s"), d = tmp.filePath("d");
    QVERIFY(makeFolder(s, {"a.jpg=big:1", ".nomedia=", ".DS_Store=one"}));
    QVERIFY(makeFolder(d, {"a.jpg=big:1", ".nomedia=", ".DS_Store=two", ".hidden=x"}));
    MatchOptions options;
    options.withHidden = true;
    const FolderMatch m = compareFolders(enc(s), enc(d), nullptr, options);
    QCOMPARE(m.verdict, FolderMatch::Conflict);
    QCOMPARE(joined(m.sameFiles), QStringLiteral(".nomedia,a.jpg"));
    QCOMPARE(joined(m.conflicts), QStringLiteral(".DS_Store"));
    QCOMPARE(joined(m.onlyInDest), QStringLiteral(".hidden"));
    QVERIFY(m.notCompared.isEmpty());
}

void TestFolderMatch::unreadable_data()
{
    QTest::addColumn<QString>("size");
    QTest::addColumn<bool>("atDest");
    QTest::newRow("small, source") << "small" << false;
    QTest::newRow("small, destination") << "small" << true;
    QTest::newRow("big, source") << "big" << false;
    QTest::newRow("big, destination") << "big" << true;
}

void TestFolderMatch::unreadable()
{
    QFETCH(QString, size);
    QFETCH(bool, atDest);
    if (::geteuid() != 0)
        QSKIP("needs root to compare as another user");
    QTemporaryDir tmp;
    QCOMPARE(::chmod(enc(tmp.path()).constData(), 0755), 0);
    const QString s = tmp.filePath("s"), d = tmp.filePath("d");
    const QString file = size + ":1";
    QVERIFY(makeFolder(s, {"a.jpg=" + file, "b.jpg=big:2", "c.jpg=small:3"}));
    QVERIFY(makeFolder(d, {"a.jpg=" + file, "b.jpg=big:2"}));
    QCOMPARE(::chmod(enc((atDest ? d : s) + "/a.jpg").constData(), 0600), 0);
    // Identical bytes, but one side cannot be read: not taken as equal.
    MemoryChecksumCache cache;
    const FolderMatch m = asNobody([&] { return compareFolders(enc(s), enc(d), &cache); });
    QVERIFY2(m.error.isEmpty(), qPrintable(m.error));
    QCOMPARE(m.verdict, FolderMatch::Conflict);
    QCOMPARE(joined(m.conflicts), QStringLiteral("a.jpg"));
    QCOMPARE(m.conflicts[0].reason, atDest ? QStringLiteral("The file at the destination could not be read: %1")
                                                 .arg(systemErrorText(EACCES))
                                           : QStringLiteral("Could not be read: %1").arg(systemErrorText(EACCES)));
    QCOMPARE(joined(m.sameFiles), QStringLiteral("b.jpg"));
    QCOMPARE(joined(m.newFiles), QStringLiteral("c.jpg"));
    // The unreadable file left no checksum behind (its readable
    // counterpart did, when large).
    QCOMPARE(cache.size(), size == "big" ? 3 : 2);
}

void TestFolderMatch::folderThatCannotBeListed()
{
    QTemporaryDir tmp;
    QVERIFY(makeFolder(tmp.filePath("s"), {"a.jpg=x"}));
    const FolderMatch m = compareFolders(enc(tmp.filePath("s")), enc(tmp.filePath("gone")));
    QCOMPARE(m.verdict, FolderMatch::Conflict);
    QVERIFY(m.error.contains(tmp.filePath("gone")));
    QVERIFY(m.newFiles.isEmpty());
    QVERIFY(mergeMoves(enc(tmp.filePath("s")), enc(tmp.filePath("gone")), m).isEmpty());
}

void TestFolderMatch::cacheReadsEachFileOnce()
{
    // Two sources of one plan bound for one destination, all three alike:
    // every file is read once in the whole run.
    QTemporaryDir tmp;
    const QStringList files{"1.jpg=big:1", "2.jpg=big:2", "3.jpg=big:3", "4.jpg=small:4"};
    const QString s1 = tmp.filePath("s1"), s2 = tmp.filePath("s2"), d = tmp.filePath("d");
    QVERIFY(makeFolder(s1, files));
    QVERIFY(makeFolder(s2, files));
    QVERIFY(makeFolder(d, files));
    CountingCache cache;
    QCOMPARE(compareFolders(enc(s1), enc(d), &cache).verdict, FolderMatch::Same);
    QCOMPARE(cache.stores, 6);
    QCOMPARE(compareFolders(enc(s2), enc(s1), &cache).verdict, FolderMatch::Same);
    QCOMPARE(cache.stores, 9); // only s2's three large files were read
    QCOMPARE(compareFolders(enc(s2), enc(d), &cache).verdict, FolderMatch::Same);
    QCOMPARE(cache.stores, 9);
    QCOMPARE(cache.hits, 3 + 6);

    // A file rewritten with other bytes of the same size is read again,
    // not taken from the cache.
    QFile f(d + "/2.jpg");
    QVERIFY(f.open(QIODevice::ReadWrite));
    QVERIFY(f.seek(1000));
    QVERIFY(f.write("X") == 1);
    f.close();
    const struct timespec later[2] = {{0, UTIME_OMIT}, {2000000000, 7}};
    QCOMPARE(::utimensat(AT_FDCWD, enc(d + "/2.jpg").constData(), later, 0), 0);
    const FolderMatch m = compareFolders(enc(s1), enc(d), &cache);
    QCOMPARE(m.verdict, FolderMatch::Conflict);
    QCOMPARE(joined(m.conflicts), QStringLiteral("2.jpg"));
    QCOMPARE(cache.stores, 10);
}

void TestFolderMatch::stoppedComparison()
{
    // Sparse 2 GiB files: the comparison is still reading when stopped.
    QTemporaryDir tmp;
    const QString s = tmp.filePath("s"), d = tmp.filePath("d");
    QVERIFY(makeFolder(s, {"new.jpg=x"}));
    QVERIFY(makeFolder(d, {}));
    for (const QString &dir : {s, d}) {
        QFile f(dir + "/clip.mov");
        QVERIFY(f.open(QIODevice::WriteOnly));
        QVERIFY(f.resize(qint64(2) << 30));
    }
    MatchOptions options;
    options.hashing.stop = [] { return true; };
    MemoryChecksumCache cache;
    const FolderMatch m = compareFolders(enc(s), enc(d), &cache, options);
    QVERIFY(m.stopped);
    QCOMPARE(m.verdict, FolderMatch::Conflict);
    QVERIFY(!m.sameFiles.contains("clip.mov"));
    QCOMPARE(cache.size(), 0);
    QVERIFY(mergeMoves(enc(s), enc(d), m).isEmpty());
}

void TestFolderMatch::mergeOnDisk()
{
    // The card holds a picture of a taken name with other bytes, a new one
    // whose name is what the numbering would pick first, a picture already
    // there, a hidden file and a sub-folder. At the destination the next
    // numbered names are taken by a file and by a folder.
    QTemporaryDir tmp;
    const QString s = tmp.filePath("card/100APPLE"), d = tmp.filePath("Pictures/100APPLE");
    QVERIFY(makeFolder(s, {"IMG_0001.JPG=big:1", "IMG_0001(1).JPG=big:2", "IMG_0002.JPG=big:3",
                           "IMG_0003.JPG=small:4", ".DS_Store=x", "edits/"}));
    QVERIFY(makeFolder(d, {"IMG_0001.JPG=big:7", "IMG_0001(2).JPG=small:8", "IMG_0003.JPG=small:4",
                           "IMG_0001(3).JPG/"}));
    const QMap<QString, QByteArray> before = filesBelow(s);
    const QMap<QString, QByteArray> destBefore = filesBelow(d);

    const FolderMatch m = compareFolders(enc(s), enc(d));
    QCOMPARE(m.verdict, FolderMatch::Conflict);
    const QList<MergeMove> moves = mergeMoves(enc(s), enc(d), m);
    QStringList shown;
    for (const MergeMove &mv : moves)
        shown << QStringLiteral("%1 -> %2%3")
                     .arg(QFile::decodeName(mv.from).mid(s.size() + 1), QFile::decodeName(mv.to).mid(d.size() + 1),
                          mv.numbered ? " (numbered)" : "");
    QCOMPARE(shown, QStringList({"IMG_0001(1).JPG -> IMG_0001(1).JPG", "IMG_0002.JPG -> IMG_0002.JPG",
                                 "IMG_0001.JPG -> IMG_0001(4).JPG (numbered)"}));

    for (const MergeMove &mv : moves)
        QVERIFY2(renameNoReplace(mv.from, mv.to), qPrintable(QFile::decodeName(mv.to)));

    // Nothing lost or overwritten: what stayed on the card and what is at
    // the destination are everything there was.
    const QMap<QString, QByteArray> left = filesBelow(s);
    const QMap<QString, QByteArray> dest = filesBelow(d);
    QCOMPARE(left.keys(), QStringList({".DS_Store", "IMG_0003.JPG", "edits/inside.jpg"}));
    for (auto it = destBefore.cbegin(); it != destBefore.cend(); ++it)
        QCOMPARE(dest.value(it.key()), it.value());
    QCOMPARE(dest.value("IMG_0001(4).JPG"), before.value("IMG_0001.JPG"));
    QCOMPARE(dest.value("IMG_0001(1).JPG"), before.value("IMG_0001(1).JPG"));
    QCOMPARE(dest.value("IMG_0002.JPG"), before.value("IMG_0002.JPG"));
    QCOMPARE(left.size() + dest.size(), before.size() + destBefore.size());

    // Afterwards the card's pictures are all at the destination.
    QCOMPARE(compareFolders(enc(s), enc(d)).verdict, FolderMatch::Contained);
}

QTEST_GUILESS_MAIN(TestFolderMatch)
#include "tst_foldermatch.moc"
