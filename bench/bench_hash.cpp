// Checksum throughput on files in the page cache: hashFiles on two threads
// and on one, against xxhsum -H128 (one thread) over the same files, and
// against the floor, a loop that only reads them. The candidates take
// turns in every round (the order rotates), so a noisy neighbour hits all
// of them alike; min and median of the rounds are shown.
// Then compareFolders on a folder and its copy against hashFiles of the
// same files: what the comparison costs beside the reading.
//
//   bench_hash [files=1000] [min MB=2] [max MB=8] [rounds=5] [folder for the files]
#include "engine/compare/filehash.h"
#include "engine/compare/foldermatch.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace {

// Reads every file start to end with the buffer the hasher uses: what
// hashing cannot beat on one thread.
qint64 readOnly(const QList<QByteArray> &paths)
{
    static char buf[256 << 10];
    qint64 total = 0;
    for (const QByteArray &p : paths) {
        const int fd = ::open(p.constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            continue;
        for (;;) {
            const ssize_t n = ::read(fd, buf, sizeof buf);
            if (n <= 0)
                break;
            total += n;
        }
        ::close(fd);
    }
    return total;
}

struct Candidate
{
    const char *name;
    std::function<bool()> run;
    std::vector<double> seconds;
};

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int nFiles = args.size() > 1 ? args[1].toInt() : 1000;
    const int minMb = args.size() > 2 ? args[2].toInt() : 2;
    const int maxMb = args.size() > 3 ? args[3].toInt() : 8;
    const int rounds = args.size() > 4 ? args[4].toInt() : 5;
    QTemporaryDir tmp(args.size() > 5 ? args[5] + QStringLiteral("/bench_hash-XXXXXX") : QString());
    if (!tmp.isValid()) {
        std::fprintf(stderr, "no temporary folder\n");
        return 1;
    }
    const QString xxhsum = QStandardPaths::findExecutable(QStringLiteral("xxhsum"));

    // Files of random sizes with content that differs from file to file.
    QRandomGenerator rng(12345);
    QByteArray block(maxMb << 20, Qt::Uninitialized);
    for (qsizetype i = 0; i < block.size(); i += 4)
        *reinterpret_cast<quint32 *>(block.data() + i) = rng.generate();
    const QString dir = tmp.filePath(QStringLiteral("card"));
    QDir().mkpath(dir);
    QList<QByteArray> paths;
    QStringList pathTexts;
    qint64 bytes = 0;
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < nFiles; ++i) {
        const qint64 size = (qint64(minMb) << 20) + rng.bounded(qint64(maxMb - minMb) << 20);
        const QString path = dir + QStringLiteral("/IMG_%1.JPG").arg(i, 5, 10, QLatin1Char('0'));
        QFile f(path);
        *reinterpret_cast<quint32 *>(block.data()) = quint32(i);
        if (!f.open(QIODevice::WriteOnly) || f.write(block.constData(), size) != size) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            return 1;
        }
        paths << QFile::encodeName(path);
        pathTexts << path;
        bytes += size;
    }
    std::printf("%d files, %.2f GB, made in %.1f s\n", nFiles, double(bytes) / 1e9, timer.elapsed() / 1000.0);
    readOnly(paths); // into the page cache

    // The same checksums as xxhsum, or the comparison means nothing.
    HashRun check = hashFiles(paths);
    if (!xxhsum.isEmpty()) {
        QProcess p;
        p.start(xxhsum, QStringList{QStringLiteral("-H128")} + pathTexts.mid(0, 20));
        p.waitForFinished(-1);
        const QList<QByteArray> lines = p.readAllStandardOutput().split('\n');
        for (int i = 0; i < std::min<int>(20, nFiles); ++i) {
            if (lines.value(i).split(' ').value(0) != check.results[i].sum.toHex()) {
                std::fprintf(stderr, "checksum of %s differs from xxhsum's\n", paths[i].constData());
                return 1;
            }
        }
    } else {
        std::printf("xxhsum not found (Debian package xxhash): compared with the floor only\n");
    }

    std::vector<Candidate> candidates;
    candidates.push_back({"hashFiles, 2 threads", [&] {
                              HashControl c;
                              c.threads = 2;
                              const HashRun r = hashFiles(paths, c);
                              return std::all_of(r.results.cbegin(), r.results.cend(), [](const FileHash &h) { return h.ok; });
                          }, {}});
    candidates.push_back({"hashFiles, 1 thread", [&] {
                              HashControl c;
                              c.threads = 1;
                              const HashRun r = hashFiles(paths, c);
                              return std::all_of(r.results.cbegin(), r.results.cend(), [](const FileHash &h) { return h.ok; });
                          }, {}});
    if (!xxhsum.isEmpty())
        candidates.push_back({"xxhsum -H128", [&] {
                                  QProcess p;
                                  p.setStandardOutputFile(QProcess::nullDevice());
                                  p.start(xxhsum, QStringList{QStringLiteral("-H128")} + pathTexts);
                                  return p.waitForFinished(-1) && p.exitCode() == 0;
                              }, {}});
    candidates.push_back({"floor: read only, 1 thread", [&] { return readOnly(paths) == bytes; }, {}});

    for (int round = 0; round < rounds; ++round) {
        for (size_t k = 0; k < candidates.size(); ++k) {
            Candidate &c = candidates[(k + size_t(round)) % candidates.size()];
            timer.restart();
            if (!c.run()) {
                std::fprintf(stderr, "%s failed\n", c.name);
                return 1;
            }
            c.seconds.push_back(timer.nsecsElapsed() / 1e9);
        }
    }

    std::printf("\n%-30s %9s %9s %10s %10s\n", "", "min s", "median s", "GB/s(min)", "GB/s(med)");
    for (const Candidate &c : candidates) {
        const double mn = *std::min_element(c.seconds.cbegin(), c.seconds.cend());
        const double md = median(c.seconds);
        std::printf("%-30s %9.3f %9.3f %10.2f %10.2f\n", c.name, mn, md, bytes / mn / 1e9, bytes / md / 1e9);
    }
    if (!xxhsum.isEmpty()) {
        const Candidate &ours = candidates[0];
        const Candidate &one = candidates[1];
        const Candidate &peer = candidates[2];
        // Throughput ratio: the peer's time over ours.
        auto ratio = [&](const Candidate &c, bool useMedian) {
            return useMedian ? median(peer.seconds) / median(c.seconds)
                             : *std::min_element(peer.seconds.cbegin(), peer.seconds.cend())
                                   / *std::min_element(c.seconds.cbegin(), c.seconds.cend());
        };
        std::printf("\nthroughput against xxhsum: 2 threads %.2fx (min) %.2fx (median); "
                    "1 thread %.2fx (min) %.2fx (median)\n",
                    ratio(ours, false), ratio(ours, true), ratio(one, false), ratio(one, true));
    }

    // compareFolders on a copy of the first files against hashing both. The
    // source folder holds hard links to the files, so the folder compared
    // holds nothing else.
    const int nCopy = std::min(nFiles, 100);
    const QString copy = tmp.filePath(QStringLiteral("Pictures"));
    QDir().mkpath(copy);
    QList<QByteArray> both;
    const QString sub = tmp.filePath(QStringLiteral("card100"));
    QDir().mkpath(sub);
    for (int i = 0; i < nCopy; ++i) {
        const QString name = QStringLiteral("/IMG_%1.JPG").arg(i, 5, 10, QLatin1Char('0'));
        QFile::copy(pathTexts[i], copy + name);
        ::link(paths[i].constData(), QFile::encodeName(sub + name).constData());
        both << QFile::encodeName(sub + name) << QFile::encodeName(copy + name);
    }
    readOnly(both);
    std::vector<double> matchSeconds, hashSeconds;
    for (int round = 0; round < rounds; ++round) {
        timer.restart();
        MemoryChecksumCache cache; // a new run each time: every file is read
        const FolderMatch m = compareFolders(QFile::encodeName(sub), QFile::encodeName(copy), &cache);
        matchSeconds.push_back(timer.nsecsElapsed() / 1e9);
        if (m.verdict != FolderMatch::Same) {
            std::fprintf(stderr, "compareFolders: not the same\n");
            return 1;
        }
        timer.restart();
        hashFiles(both);
        hashSeconds.push_back(timer.nsecsElapsed() / 1e9);
    }
    std::printf("\ncompareFolders, %d files and their copies: min %.3f s, median %.3f s; "
                "hashFiles of the same: min %.3f s, median %.3f s\n",
                nCopy, *std::min_element(matchSeconds.cbegin(), matchSeconds.cend()), median(matchSeconds),
                *std::min_element(hashSeconds.cbegin(), hashSeconds.cend()), median(hashSeconds));
    return 0;
}
