// Times the folder walks on a large tree: listFiles, removeEmptyDirs (on a
// tree where nothing is empty, and on one where everything is) and
// copyDirTree / moveDir across file systems when a second place is given.
//
//   bench_fsutil [folders=100000] [files per folder=2] [other file system dir]
#include "fsutil/fsutil.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>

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

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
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
