// What the change journal costs: N folder moves within one file system
// through the executor (journalled: every intent flushed to the disk before
// the first rename, the done marks as the run goes) against the same moves
// without a journal (the fsutil calls the executor makes for each folder:
// the destination's folder looked at, a free name, the move), against a
// bare rename(2) loop, and against one `mv -t` process moving the same
// folders; and the journal's work for such a run on its own, moving
// nothing. Each round runs every contestant once on the same tree (moved
// back by renames between them, the order turning from round to round,
// everything synced to the disk, its write cache too, before each
// timing); min and median over the rounds, of the times and of the
// per-round ratios.
//
//   bench_journal [--folders 10000] [--runs 7] [--dir DIR] [--journal JDIR]
//                 [--order plan|interleaved]
//
// The folders lie in 100 source folders. In plan order (the default) the
// jobs come as a plan gives them, sorted by their paths, so that a source
// folder's folders come together; interleaved, each job comes from another
// source folder than the one before (the hard case for the journal, which
// looks up each folder's identity in its source folder's listing).
//
// DIR must lie on a real disk (not a tmpfs), or the flushes cost nothing;
// by default a temporary folder beside the current folder. The journal goes
// into DIR too, unless JDIR is given (a tmpfs there shows what the journal
// costs besides its flushes).
#include "engine/changes/executor.h"
#include "engine/changes/journal.h"
#include "fsutil/fsutil.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// src/bNN/dNNNNN, one small file in each, and an empty dst.
QList<MoveJob> makeTree(const QString &root, int n)
{
    QDir().mkpath(root + QStringLiteral("/dst"));
    QList<MoveJob> jobs;
    for (int i = 0; i < n; ++i) {
        const QString name = QStringLiteral("d%1").arg(i, 5, 10, QLatin1Char('0'));
        const QString from = QStringLiteral("%1/src/b%2/%3").arg(root).arg(i % 100, 2, 10, QLatin1Char('0')).arg(name);
        QDir().mkpath(from);
        QFile f(from + QStringLiteral("/p.jpg"));
        f.open(QIODevice::WriteOnly);
        f.write("jpeg");
        jobs.append({from, root + QStringLiteral("/dst/") + name});
    }
    return jobs;
}

// Every folder arrived at its destination (not a numbered name) and goes
// back for the next contestant: renames are far cheaper than making the
// tree again.
bool arrivedAndBack(const QList<MoveJob> &jobs)
{
    bool ok = true;
    for (const MoveJob &j : jobs)
        ok = ::rename(QFile::encodeName(j.dpathTo).constData(), QFile::encodeName(j.dpathFrom).constData()) == 0 && ok;
    return ok;
}

// Everything written so far on the disk, its write cache included: after
// sync() the disk's cache is still being emptied, and the first flush that
// follows (whoever makes it) waits for that, tens of milliseconds here.
// One flush of a scratch file takes that wait before the timing starts.
void settleDisk(const QString &dir)
{
    ::sync();
    const QByteArray scratch = QFile::encodeName(dir + QStringLiteral("/settle"));
    const int fd = ::open(scratch.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd >= 0) {
        if (::write(fd, "x", 1) == 1)
            ::fdatasync(fd);
        ::close(fd);
    }
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t m = v.size() / 2;
    return v.size() % 2 ? v[m] : (v[m - 1] + v[m]) / 2;
}

double minimum(const std::vector<double> &v) { return *std::min_element(v.begin(), v.end()); }

struct Contestant {
    const char *name;
    std::function<bool(const QList<MoveJob> &jobs, const QString &root)> run;
    std::vector<double> seconds;
    bool moves = true;
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    int nFolders = 10000;
    int runs = 7;
    QString dir = QDir::currentPath();
    QString journalArg;
    bool interleaved = false;
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == QLatin1String("--folders"))
            nFolders = args[i + 1].toInt();
        else if (args[i] == QLatin1String("--runs"))
            runs = args[i + 1].toInt();
        else if (args[i] == QLatin1String("--dir"))
            dir = args[i + 1];
        else if (args[i] == QLatin1String("--journal"))
            journalArg = args[i + 1];
        else if (args[i] == QLatin1String("--order"))
            interleaved = args[i + 1] == QLatin1String("interleaved");
    }
    QTemporaryDir tmp(dir + QStringLiteral("/bench_journal-XXXXXX"));
    if (!tmp.isValid()) {
        std::fprintf(stderr, "cannot make a folder in %s\n", qPrintable(dir));
        return 1;
    }
    const QString root = tmp.path() + QStringLiteral("/tree");
    QTemporaryDir tmpJournal((journalArg.isEmpty() ? tmp.path() : journalArg) + QStringLiteral("/journal-XXXXXX"));
    const QString journalPlace = tmpJournal.path();

    std::vector<Contestant> contestants{
        {"executor, journalled",
         [&](const QList<MoveJob> &jobs, const QString &r) {
             Journal journal(journalPlace);
             if (!journal.begin(Journal::MoveRun))
                 return false;
             const MoveRunResult res = executeMoves(journal, jobs, r + QStringLiteral("/dst"));
             return journal.finish() && res.failures.isEmpty() && res.moved.size() == jobs.size();
         },
         {}},
        {"same moves without the journal",
         [](const QList<MoveJob> &jobs, const QString &) {
             bool ok = true;
             QSet<QByteArray> knownFolders;
             for (const MoveJob &j : jobs) {
                 const QByteArray to = QFile::encodeName(j.dpathTo);
                 const QByteArray dir = to.left(to.lastIndexOf('/'));
                 if (!knownFolders.contains(dir)) {
                     struct stat st;
                     ok = ::stat(dir.constData(), &st) == 0 && ok;
                     knownFolders.insert(dir);
                 }
                 QByteArray dst = to;
                 for (int n = 1;; ++n) {
                     const MoveResult m = moveDirEx(QFile::encodeName(j.dpathFrom), dst);
                     if (m.outcome != MoveResult::Failed || m.error != EEXIST) {
                         ok = m.ok() && ok;
                         break;
                     }
                     dst = to + '(' + QByteArray::number(n) + ')';
                 }
             }
             return ok;
         },
         {}},
        {"rename(2) loop",
         [](const QList<MoveJob> &jobs, const QString &) {
             bool ok = true;
             for (const MoveJob &j : jobs)
                 ok = ::rename(QFile::encodeName(j.dpathFrom).constData(), QFile::encodeName(j.dpathTo).constData()) == 0
                      && ok;
             return ok;
         },
         {}},
        {"mv -t, one process",
         [](const QList<MoveJob> &jobs, const QString &r) {
             QStringList a{QStringLiteral("-t"), r + QStringLiteral("/dst"), QStringLiteral("--")};
             for (const MoveJob &j : jobs)
                 a << j.dpathFrom;
             return QProcess::execute(QStringLiteral("mv"), a) == 0;
         },
         {}},
        // What the journal does for the run, without the moves: every
        // intent written down (with the folder's device and inode), one
        // flush, the done marks and the end.
        {"the journal alone, no moves",
         [&](const QList<MoveJob> &jobs, const QString &) {
             Journal journal(journalPlace);
             if (!journal.begin(Journal::MoveRun))
                 return false;
             QList<int> ids;
             for (const MoveJob &j : jobs)
                 ids << journal.intend(Journal::Moved, j.dpathFrom, j.dpathTo);
             if (!journal.sync())
                 return false;
             for (int id : ids)
                 journal.done(id);
             return journal.finish();
         },
         {},
         false},
    };

    std::printf("%d folder moves within one file system, %s, %d rounds, in %s, journal in %s\n", nFolders,
                interleaved ? "interleaved" : "in plan order", runs, qPrintable(tmp.path()), qPrintable(journalPlace));
    QList<MoveJob> jobs = makeTree(root, nFolders);
    if (!interleaved)
        std::sort(jobs.begin(), jobs.end(), [](const MoveJob &a, const MoveJob &b) { return a.dpathFrom < b.dpathFrom; });
    QElapsedTimer clock;
    for (int round = 0; round < runs; ++round) {
        for (size_t k = 0; k < contestants.size(); ++k) {
            Contestant &c = contestants[(k + size_t(round)) % contestants.size()];
            // The journal folder stays, as it does between real runs; the
            // runs' files go, so that the folder does not grow.
            for (const QString &f : QDir(journalPlace).entryList({QStringLiteral("*.jsonl")}, QDir::Files))
                QFile::remove(journalPlace + QLatin1Char('/') + f);
            settleDisk(tmp.path());
            clock.start();
            const bool ok = c.run(jobs, root);
            const double s = clock.nsecsElapsed() / 1e9;
            if (!ok || (c.moves && !arrivedAndBack(jobs))) {
                std::fprintf(stderr, "%s: the moves failed\n", c.name);
                return 1;
            }
            c.seconds.push_back(s);
        }
        std::printf("round %d:", round + 1);
        for (const Contestant &c : contestants)
            std::printf("  %.3f s", c.seconds.back());
        std::printf("\n");
    }

    std::printf("\n%-34s %10s %10s\n", "", "min", "median");
    for (const Contestant &c : contestants)
        std::printf("%-34s %8.3f s %8.3f s\n", c.name, minimum(c.seconds), median(c.seconds));
    // Per-round ratios: the journalled run against each way without the
    // journal, and the journal's work alone against the same moves.
    auto ratios = [&](size_t a, size_t b) {
        std::vector<double> ratio;
        for (int r = 0; r < runs; ++r)
            ratio.push_back(contestants[a].seconds[size_t(r)] / contestants[b].seconds[size_t(r)]);
        std::printf("%s / %s: min %.3f, median %.3f\n", contestants[a].name, contestants[b].name, minimum(ratio),
                    median(ratio));
    };
    for (size_t k = 1; k + 1 < contestants.size(); ++k)
        ratios(0, k);
    ratios(contestants.size() - 1, 1);
    return 0;
}
