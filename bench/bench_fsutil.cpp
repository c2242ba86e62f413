// Times the folder walks on a large tree: listFiles, removeEmptyDirs (on a
// tree where nothing is empty, and on one where everything is) and
// copyDirTree / moveDir across file systems when a second place is given.
//
//   bench_fsutil [folders=100000] [files per folder=2] [other file system dir]
//
// With "links" first it times moving a folder whose files are hard links of
// a few files across file systems, against mv doing the same, interleaved:
//
//   bench_fsutil links OTHER_FS_DIR [names=14400] [files=8] [KiB=20] [rounds=5]
#include "fsutil/fsutil.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Folders in a tree of fan-out 10 (like year/month/event), files in each.
void makeTree(const QString &root, int nFolders, int nFiles)
{
    QDir().mkpath(root);
    QStringList level{root};
    int made = 0;
    while (made < nFolders) {
        QStringList next;
        for (const QString &parent : level) {
            for (int i = 0; i < 10 && made < nFolders; ++i, ++made) {
                const QString dir = parent + QStringLiteral("/d%1").arg(i);
                QDir().mkdir(dir);
                for (int f = 0; f < nFiles; ++f) {
                    QFile file(dir + QStringLiteral("/img%1.jpg").arg(f));
                    file.open(QIODevice::WriteOnly);
                }
                next << dir;
            }
            if (made >= nFolders)
                break;
        }
        level = next;
    }
}

void report(const char *what, qint64 ms, qsizetype count)
{
    std::printf("%-40s %8lld ms  (%lld)\n", what, static_cast<long long>(ms), static_cast<long long>(count));
}

// names file names in folders of 100, each a hard link of one of files
// files of kib KiB: what is left by a photo tool that puts one picture into
// several albums as links.
bool makeLinkTree(const QString &root, int names, int files, int kib)
{
    QDir().mkpath(root + QStringLiteral("/originals"));
    QStringList originals;
    for (int f = 0; f < files; ++f) {
        const QString path = root + QStringLiteral("/originals/img%1.jpg").arg(f);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(QByteArray(kib * 1024, char('a' + f % 26))) != kib * 1024)
            return false;
        originals << path;
    }
    for (int i = files; i < names; ++i) {
        const QString dir = root + QStringLiteral("/album%1").arg(i / 100);
        if (i % 100 == 0 || i == files)
            QDir().mkpath(dir);
        const QString name = dir + QStringLiteral("/p%1.jpg").arg(i);
        if (::link(QFile::encodeName(originals.at(i % files)).constData(), QFile::encodeName(name).constData()) != 0)
            return false;
    }
    return true;
}

// Blocks used below root, in KiB.
qint64 usedKiB(const QString &root)
{
    QProcess du;
    du.start(QStringLiteral("du"), {QStringLiteral("-sk"), root});
    du.waitForFinished(-1);
    return du.readAllStandardOutput().split('\t').value(0).toLongLong();
}

struct MinMedian {
    qint64 min;
    qint64 median;
};

MinMedian minMedian(std::vector<qint64> ms)
{
    std::sort(ms.begin(), ms.end());
    return {ms.front(), ms[ms.size() / 2]};
}

int benchLinks(const QStringList &args)
{
    const QString otherFs = args.value(2);
    const int names = args.size() > 3 ? args[3].toInt() : 14400;
    const int files = args.size() > 4 ? args[4].toInt() : 8;
    const int kib = args.size() > 5 ? args[5].toInt() : 20;
    const int rounds = args.size() > 6 ? args[6].toInt() : 5;
    if (otherFs.isEmpty() || !QFileInfo(otherFs).isDir()) {
        std::fprintf(stderr, "usage: bench_fsutil links OTHER_FS_DIR [names] [files] [KiB] [rounds]\n");
        return 2;
    }
    QTemporaryDir tmp;
    const QString src = tmp.path() + QStringLiteral("/album");
    const QString dst = uniquePath(otherFs + QStringLiteral("/bench_fsutil_links"));
    std::printf("%d names of %d files of %d KiB, from %s to %s\n", names, files, kib, qPrintable(tmp.path()),
                qPrintable(otherFs));
    std::vector<qint64> ours, mv;
    qint64 oursKiB = 0, mvKiB = 0;
    QElapsedTimer timer;
    for (int round = 0; round < rounds; ++round) {
        // Alternate which goes first, so neither always meets a warm cache.
        for (int turn = 0; turn < 2; ++turn) {
            const bool useMv = (round + turn) % 2 == 1;
            if (!makeLinkTree(src, names, files, kib)) {
                std::fprintf(stderr, "cannot make the tree\n");
                return 1;
            }
            ::sync();
            timer.start();
            const bool ok = useMv ? QProcess::execute(QStringLiteral("mv"), {src, dst}) == 0 : moveDir(src, dst);
            const qint64 ms = timer.elapsed();
            if (!ok) {
                std::fprintf(stderr, "%s FAILED\n", useMv ? "mv" : "moveDir");
                return 1;
            }
            (useMv ? mv : ours).push_back(ms);
            (useMv ? mvKiB : oursKiB) = usedKiB(dst);
            removeDirTree(dst);
        }
    }
    const MinMedian o = minMedian(ours), m = minMedian(mv);
    std::printf("moveDir  min %6lld ms  median %6lld ms\n", static_cast<long long>(o.min), static_cast<long long>(o.median));
    std::printf("mv       min %6lld ms  median %6lld ms\n", static_cast<long long>(m.min), static_cast<long long>(m.median));
    std::printf("moveDir / mv: min %.2f  median %.2f\n", double(o.min) / double(qMax<qint64>(m.min, 1)),
                double(o.median) / double(qMax<qint64>(m.median, 1)));
    std::printf("used at the destination: moveDir %lld KiB, mv %lld KiB\n", static_cast<long long>(oursKiB),
                static_cast<long long>(mvKiB));
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.value(1) == QLatin1String("links"))
        return benchLinks(args);
    const int nFolders = args.size() > 1 ? args[1].toInt() : 100000;
    const int nFiles = args.size() > 2 ? args[2].toInt() : 2;
    const QString otherFs = args.size() > 3 ? args[3] : QString();

    QTemporaryDir tmp;
    const QString full = tmp.path() + QStringLiteral("/full");
    const QString empty = tmp.path() + QStringLiteral("/empty");
    QElapsedTimer timer;

    timer.start();
    makeTree(full, nFolders, nFiles);
    makeTree(empty, nFolders, 0);
    report("making the trees", timer.elapsed(), nFolders);

    QStringList files;
    timer.restart();
    listFiles(full, files, true);
    report("listFiles, recursive", timer.elapsed(), files.size());

    QStringList failures;
    timer.restart();
    removeEmptyDirs(full, failures, false);
    report("removeEmptyDirs, nothing empty", timer.elapsed(), failures.size());

    timer.restart();
    removeEmptyDirs(empty, failures, true);
    report("removeEmptyDirs, all empty", timer.elapsed(), failures.size());

    if (!otherFs.isEmpty()) {
        const QString there = uniquePath(otherFs + QStringLiteral("/bench_fsutil"));
        timer.restart();
        const bool ok = moveDir(full, there);
        report(ok ? "moveDir to the other file system" : "moveDir FAILED", timer.elapsed(), nFolders);
        timer.restart();
        removeDirTree(there);
        report("removeDirTree there", timer.elapsed(), nFolders);
    }
    return 0;
}
