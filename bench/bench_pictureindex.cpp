// Times the picture index: the lookup of every picture of a tree in
// batches against two floors (a stat of each picture, which a run does
// anyway to take the keys, and a QHash lookup of the same keys in memory),
// the write of a run's facts in one commit, opening the index, and the
// size of the file per picture.
//
//   bench_pictureindex [--root DIR] [--pictures 100000] [--batch 1000] [--runs 7] [--clean]
//
// The tree (ten small files a folder) is made once below DIR (default:
// the temporary folder) and kept for later runs; the index files are made
// anew in each run, beside it. Every timed step runs once to warm up, then
// the contestants are interleaved run for run (warm cache); the figures
// are the minimum and the median.
#include "engine/dates/pictureindex.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QRandomGenerator>

#include <algorithm>
#include <cstdio>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int PER_FOLDER = 10;

bool writeBytes(const QString &fpath, const QByteArray &data)
{
    QFile f(fpath);
    return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
}

QByteArray readBytes(const QString &fpath)
{
    QFile f(fpath);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

struct Folder {
    QByteArray dir;
    QList<QByteArray> names;
};

QList<Folder> folders(const QString &root, int nPictures)
{
    QList<Folder> out;
    for (int i = 0; i < nPictures; i += PER_FOLDER) {
        Folder f;
        f.dir = QFile::encodeName(QStringLiteral("%1/D%2/T%3").arg(root).arg(i / 10000, 3, 10, QLatin1Char('0')).arg(i, 7, 10, QLatin1Char('0')));
        for (int k = 0; k < PER_FOLDER && i + k < nPictures; ++k)
            f.names << QByteArray("IMG_") + QByteArray::number(k + 1000) + ".JPG";
        out << f;
    }
    return out;
}

bool generate(const QString &root, const QList<Folder> &tree, int nPictures)
{
    for (const Folder &f : tree) {
        if (!QDir().mkpath(QFile::decodeName(f.dir)))
            return false;
        for (const QByteArray &name : f.names)
            if (!writeBytes(QFile::decodeName(f.dir + '/' + name), QByteArray(100, 'p')))
                return false;
    }
    return writeBytes(root + "/complete", QByteArray::number(nPictures));
}

// The keys of the pictures, each folder's from one open of the folder.
QList<PictureKey> statKeys(const QList<Folder> &tree)
{
    QList<PictureKey> keys;
    for (const Folder &f : tree) {
        const int fd = ::open(f.dir.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        for (const QByteArray &name : f.names)
            if (const std::optional<PictureKey> k = pictureKeyAt(fd, name.constData()))
                keys << *k;
        ::close(fd);
    }
    return keys;
}

// Four of five pictures dated by EXIF (a wall-clock date), the others by
// their file time; with a checksum when asked.
PictureFacts factsFor(int i, const PictureKey &k, bool checksum)
{
    PictureFacts f;
    f.date = i % 5 == 4 ? PictureDate::fromFileTime(k.mtimeNs / 1000000)
                        : PictureDate::fromWallTime({QDate(2000 + i % 25, 1 + i % 12, 1 + i % 28),
                                                     QTime(10, i % 60, (i * 7) % 60)},
                                                    PhotoDateSource::Exif);
    if (checksum) {
        f.checksum.resize(16);
        QRandomGenerator(quint32(i)).fillRange(reinterpret_cast<quint32 *>(f.checksum.data()), 4);
    }
    return f;
}

double median(QList<double> v)
{
    std::sort(v.begin(), v.end());
    return v.at(v.size() / 2);
}

double minimum(const QList<double> &v) { return *std::min_element(v.begin(), v.end()); }

qint64 fileSize(const QString &path)
{
    struct stat st;
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? qint64(st.st_size) : -1;
}

void removeIndex(const QString &path)
{
    for (const char *suffix : {"", "-wal", "-shm"})
        QFile::remove(path + QLatin1String(suffix));
}

// Writes every key's facts into a new index at path; the seconds of the
// commit alone, and of closing it after (which moves the WAL into the
// file).
double writeIndex(const QString &path, const QList<PictureKey> &keys, bool checksum, double *closing)
{
    removeIndex(path);
    PictureIndex index;
    index.setSettleTime(0);
    if (!index.open(path).used())
        return -1;
    for (int i = 0; i < keys.size(); ++i)
        index.put(keys[i], factsFor(i, keys[i], checksum));
    QElapsedTimer t;
    t.start();
    if (index.commit().code != PictureIndex::Status::Ok)
        return -1;
    const double s = t.nsecsElapsed() / 1e9;
    t.start();
    index.close();
    *closing = t.nsecsElapsed() / 1e9;
    return s;
}

int lookupAll(PictureIndex &index, const QList<PictureKey> &keys, int batch)
{
    int hits = 0;
    for (int from = 0; from < keys.size(); from += batch) {
        const QList<std::optional<PictureFacts>> found = index.lookup(keys.mid(from, batch));
        for (const auto &f : found)
            hits += f && f->date ? 1 : 0;
    }
    return hits;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QString base = QDir::tempPath();
    int nPictures = 100000, batch = 1000, runs = 7;
    bool clean = false;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        if (args.at(i) == "--root" && i + 1 < args.size())
            base = args.at(++i);
        else if (args.at(i) == "--pictures" && i + 1 < args.size())
            nPictures = std::max(PER_FOLDER, args.at(++i).toInt());
        else if (args.at(i) == "--batch" && i + 1 < args.size())
            batch = std::max(1, args.at(++i).toInt());
        else if (args.at(i) == "--runs" && i + 1 < args.size())
            runs = std::max(1, args.at(++i).toInt());
        else if (args.at(i) == "--clean")
            clean = true;
    }
    const QString root = QStringLiteral("%1/folvane-bench-pictureindex-%2").arg(base).arg(nPictures);
    const QList<Folder> tree = folders(root, nPictures);
    if (readBytes(root + "/complete") != QByteArray::number(nPictures)) {
        std::printf("making %d files in %d folders below %s ...\n", nPictures, int(tree.size()), qPrintable(root));
        QDir(root).removeRecursively();
        if (!QDir().mkpath(root) || !generate(root, tree, nPictures)) {
            std::fprintf(stderr, "could not make the tree\n");
            return 1;
        }
    }
    const QString indexPath = root + "/index/pictures.sqlite";
    const QList<PictureKey> keys = statKeys(tree);
    if (keys.size() != nPictures) {
        std::fprintf(stderr, "only %d of %d files could be stat'ed\n", int(keys.size()), nPictures);
        return 1;
    }

    // The write of a run's facts, and the size of the file.
    QList<double> commitT, commitSumT, closeT;
    qint64 sizeDates = 0, sizeSums = 0;
    for (int r = -1; r < runs; ++r) {
        double c1 = 0, c2 = 0;
        const double d = writeIndex(indexPath, keys, false, &c1);
        sizeDates = fileSize(indexPath);
        const double s = writeIndex(indexPath, keys, true, &c2);
        sizeSums = fileSize(indexPath);
        if (d < 0 || s < 0) {
            std::fprintf(stderr, "the index could not be written at %s\n", qPrintable(indexPath));
            return 1;
        }
        if (r >= 0) {
            commitT << d;
            commitSumT << s;
            closeT << c2;
        }
    }
    std::printf("%d pictures in %d folders, batches of %d, %d runs\n\n", nPictures, int(tree.size()), batch, runs);
    std::printf("file size per picture: %.1f bytes with dates, %.1f bytes with dates and checksums\n\n",
                double(sizeDates) / nPictures, double(sizeSums) / nPictures);
    std::printf("%-40s %10s %10s %10s\n", "", "min", "median", "us/picture");
    auto row = [&](const char *name, const QList<double> &v) {
        std::printf("%-40s %8.1fms %8.1fms %10.2f\n", name, minimum(v) * 1e3, median(v) * 1e3, minimum(v) / nPictures * 1e6);
    };
    row("commit (dates)", commitT);
    row("commit (dates and checksums)", commitSumT);
    row("close after it (WAL into the file)", closeT);

    // Lookups of every key against the floors, interleaved. The index
    // holds dates and checksums (the last one written).
    QHash<PictureKey, PictureFacts> hash;
    for (int i = 0; i < keys.size(); ++i)
        hash.insert(keys[i], factsFor(i, keys[i], true));
    QList<double> openT, statT, hashT, lookupT, statLookupT;
    int hits = 0, hashHits = 0;
    QElapsedTimer t;
    for (int r = -1; r < runs; ++r) {
        PictureIndex index;
        t.start();
        const bool opened = index.open(indexPath).used();
        const double o = t.nsecsElapsed() / 1e9;
        if (!opened) {
            std::fprintf(stderr, "the index could not be opened\n");
            return 1;
        }
        t.start();
        const qsizetype n = statKeys(tree).size();
        const double s = t.nsecsElapsed() / 1e9;
        t.start();
        hashHits = 0;
        for (const PictureKey &k : keys) {
            const auto it = hash.constFind(k);
            hashHits += it != hash.constEnd() && it->date ? 1 : 0;
        }
        const double h = t.nsecsElapsed() / 1e9;
        t.start();
        hits = lookupAll(index, keys, batch);
        const double l = t.nsecsElapsed() / 1e9;
        // What a run does: take the keys of the pictures, then look them up.
        t.start();
        const int hits2 = lookupAll(index, statKeys(tree), batch);
        const double sl = t.nsecsElapsed() / 1e9;
        if (n != nPictures || hits != nPictures || hits2 != nPictures || hashHits != nPictures) {
            std::fprintf(stderr, "lookups found %d and %d of %d\n", hits, hits2, nPictures);
            return 1;
        }
        if (r < 0)
            continue;
        openT << o;
        statT << s;
        hashT << h;
        lookupT << l;
        statLookupT << sl;
    }
    row("open the index", openT);
    row("floor: QHash lookup", hashT);
    row("floor: stat of each picture (fstatat)", statT);
    row("index lookup", lookupT);
    row("stat + index lookup (a run's work)", statLookupT);
    std::printf("\nindex lookup / QHash:  min %.1f, median %.1f\n", minimum(lookupT) / minimum(hashT),
                median(lookupT) / median(hashT));
    std::printf("index lookup / stat:   min %.2f, median %.2f\n", minimum(lookupT) / minimum(statT),
                median(lookupT) / median(statT));
    std::printf("stat + lookup / stat:  min %.2f, median %.2f\n", minimum(statLookupT) / minimum(statT),
                median(statLookupT) / median(statT));

    removeIndex(indexPath);
    if (clean)
        QDir(root).removeRecursively();
    return 0;
}
