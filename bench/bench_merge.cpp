// What comparing folders with the folder at a taken destination costs.
//
// plan: a plan (PlanSession::makePlan, search included) of a tree where no
//   destination is taken (every term folder has a name of its own), with
//   the comparisons of taken destinations on and switched off
//   (compareTaken): what having them costs when nothing is taken. With
//   --old FOLVANE also `folvane --plan` of this build against that older
//   build, as whole processes.
// merge: `folvane --move --yes` on 1,000 folders (--folders) of ten files
//   (--kb each) whose destination folders hold nine of the ten already, with
//   the same bytes: the merge compares, hashes, and moves only the tenth file
//   of each. Its floor (bench_merge --floor) is the least that work can cost:
//   a process that lists both sides, hashes the nine pairs of every folder
//   (hashFiles, two threads) and renames the new files.
// Every round runs each command once, in turn (interleaved), after one
// warm-up round (warm page cache); the tables give the minimum and the
// median of --runs rounds (default 7). Between rounds the new files are
// put back and the journal emptied.
//
//   bench_merge [--root DIR] [--old FOLVANE] [--size N] [--folders N] [--kb N] [--runs N] [--no-merge]
#include "engine/compare/filehash.h"
#include "engine/plan/plansession.h"
#include "fsutil/fsutil.h"

#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QList>
#include <QSet>
#include <QString>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

namespace {

constexpr int FILES = 10; // per folder, of which the last is new

double runProcess(const QList<QByteArray> &argv, const QByteArray &stateDir)
{
    std::vector<char *> args;
    for (const QByteArray &a : argv)
        args.push_back(const_cast<char *>(a.constData()));
    args.push_back(nullptr);
    QElapsedTimer t;
    t.start();
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, STDOUT_FILENO);
        ::dup2(null, STDERR_FILENO);
        ::setenv("XDG_STATE_HOME", stateDir.constData(), 1);
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    const double s = t.nsecsElapsed() / 1e9;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        std::fprintf(stderr, "%s ended with %d\n", args[0], WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    return s;
}

double minOf(QList<double> v) { return *std::min_element(v.begin(), v.end()); }
double medianOf(QList<double> v)
{
    std::sort(v.begin(), v.end());
    return v.at(v.size() / 2);
}

void writeFile(const QByteArray &path, qint64 size, quint64 seed)
{
    std::vector<char> data(static_cast<size_t>(size));
    quint64 x = seed * 0x9E3779B97F4A7C15ull + 1;
    for (size_t i = 0; i < data.size(); ++i) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        data[i] = char(x);
    }
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0 || ::write(fd, data.data(), data.size()) != ssize_t(data.size()))
        std::fprintf(stderr, "cannot write %s\n", path.constData());
    if (fd >= 0)
        ::close(fd);
}

QByteArray albumName(int i) { return "album" + QByteArray::number(i).rightJustified(5, '0'); }

// root/card/albumN (ten files) and root/albumN (the nine first, same bytes).
void makeMergeTree(const QByteArray &root, int folders, qint64 size)
{
    ::mkdir(root.constData(), 0755);
    ::mkdir((root + "/card").constData(), 0755);
    for (int i = 0; i < folders; ++i) {
        const QByteArray src = root + "/card/" + albumName(i);
        const QByteArray dst = root + '/' + albumName(i);
        ::mkdir(src.constData(), 0755);
        ::mkdir(dst.constData(), 0755);
        for (int f = 0; f < FILES; ++f) {
            const QByteArray name = (f == FILES - 1 ? "new_" : "img_") + QByteArray::number(f) + ".jpg";
            writeFile(src + '/' + name, size, quint64(i) * 100 + f);
            // A copy, not a link: a link would be known the same unread.
            if (f < FILES - 1)
                writeFile(dst + '/' + name, size, quint64(i) * 100 + f);
        }
    }
}

// Puts the new files back into the source folders.
void putBack(const QByteArray &root, int folders)
{
    for (int i = 0; i < folders; ++i) {
        const QByteArray name = "new_" + QByteArray::number(FILES - 1) + ".jpg";
        const QByteArray at = root + '/' + albumName(i) + '/' + name;
        ::rename(at.constData(), (root + "/card/" + albumName(i) + '/' + name).constData());
    }
}

// The floor of the merge: list both sides, hash the pairs, move the new files.
int floorMerge(const QByteArray &root, int folders)
{
    QList<QByteArray> pairs;
    QList<QPair<QByteArray, QByteArray>> moves;
    for (int i = 0; i < folders; ++i) {
        const QByteArray src = root + "/card/" + albumName(i);
        const QByteArray dst = root + '/' + albumName(i);
        std::vector<StatEntry> s, d;
        listFolderEntries(src, true, s);
        listFolderEntries(dst, true, d);
        QSet<QByteArray> there;
        for (const StatEntry &e : d)
            there.insert(e.name);
        for (const StatEntry &e : s) {
            if (there.contains(e.name)) {
                pairs << src + '/' + e.name << dst + '/' + e.name;
            } else {
                moves.append({src + '/' + e.name, dst + '/' + e.name});
            }
        }
    }
    const HashRun run = hashFiles(pairs);
    int same = 0;
    for (int k = 0; k + 1 < run.results.size(); k += 2)
        same += run.results[k].sum == run.results[k + 1].sum ? 1 : 0;
    for (const auto &m : std::as_const(moves))
        ::rename(m.first.constData(), m.second.constData());
    return same == pairs.size() / 2 ? 0 : 1;
}

// A tree where no destination is taken: N term folders of unique names,
// three small pictures each.
void makePlanTree(const QByteArray &root, int n)
{
    ::mkdir(root.constData(), 0755);
    for (int i = 0; i < n; ++i) {
        const QByteArray mid = root + "/s" + QByteArray::number(i % 100);
        ::mkdir(mid.constData(), 0755);
        const QByteArray dir = mid + "/trip" + QByteArray::number(i);
        ::mkdir(dir.constData(), 0755);
        for (int f = 0; f < 3; ++f)
            writeFile(dir + "/p" + QByteArray::number(f) + ".jpg", 16, quint64(i) * 10 + f);
    }
}

} // namespace

int main(int argc, char **argv)
{
    QByteArray root = "/tmp/folvane-bench-merge";
    QByteArray old;
    int size = 20000;
    int folders = 1000;
    int kb = 256;
    int runs = 7;
    bool noMerge = false;
    for (int i = 1; i < argc; ++i) {
        const QByteArray a = argv[i];
        const QByteArray v = i + 1 < argc ? QByteArray(argv[i + 1]) : QByteArray();
        if (a == "--floor")
            return floorMerge(v, argc > i + 2 ? std::atoi(argv[i + 2]) : folders);
        if (a == "--root") root = v, ++i;
        else if (a == "--old") old = v, ++i;
        else if (a == "--size") size = v.toInt(), ++i;
        else if (a == "--folders") folders = v.toInt(), ++i;
        else if (a == "--kb") kb = v.toInt(), ++i;
        else if (a == "--runs") runs = v.toInt(), ++i;
        else if (a == "--no-merge") noMerge = true;
    }
    const QByteArray self = QFile::encodeName(QString::fromLocal8Bit(argv[0]));
    const QByteArray exe = FOLVANE_EXE;
    const QByteArray state = root + "/state";
    QDir(QFile::decodeName(root)).removeRecursively();
    ::mkdir(root.constData(), 0755);

    const QByteArray planTree = root + "/plan";
    makePlanTree(planTree, size);
    {
        // In this process: the plan with the comparisons and without.
        ::setenv("XDG_STATE_HOME", state.constData(), 1);
        QList<double> on, off, cpuOn, cpuOff;
        int planned = 0;
        // The CPU time of the whole process (both threads): the work done,
        // which a busy machine disturbs less than the time waited.
        const auto cpu = [] {
            timespec ts;
            ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
            return double(ts.tv_sec) + ts.tv_nsec / 1e9;
        };
        for (int r = 0; r <= runs; ++r) {
            for (const bool compare : {r % 2 == 0, r % 2 != 0}) {
                PlanSession s;
                s.setCompareTaken(compare);
                s.addTargets({QFile::decodeName(planTree)});
                QElapsedTimer t;
                const double cpu0 = cpu();
                t.start();
                s.makePlan();
                const double secs = t.nsecsElapsed() / 1e9;
                const double cpuSecs = cpu() - cpu0;
                planned = s.summary().planned;
                if (r > 0) {
                    (compare ? on : off) << secs;
                    (compare ? cpuOn : cpuOff) << cpuSecs;
                }
            }
        }
        std::printf("plan, no destination taken: %d folders planned, %d rounds (interleaved)\n", planned, runs);
        std::printf("%-24s %10s %10s\n", "", "min", "median");
        std::printf("%-24s %9.3fs %9.3fs\n", "comparisons on", minOf(on), medianOf(on));
        std::printf("%-24s %9.3fs %9.3fs\n", "comparisons off", minOf(off), medianOf(off));
        std::printf("%-24s %9.3fx %9.3fx\n", "ratio", minOf(on) / minOf(off), medianOf(on) / medianOf(off));
        std::printf("%-24s %9.3fs %9.3fs\n", "CPU, comparisons on", minOf(cpuOn), medianOf(cpuOn));
        std::printf("%-24s %9.3fs %9.3fs\n", "CPU, comparisons off", minOf(cpuOff), medianOf(cpuOff));
        std::printf("%-24s %9.3fx %9.3fx\n\n", "CPU ratio", minOf(cpuOn) / minOf(cpuOff),
                    medianOf(cpuOn) / medianOf(cpuOff));
    }
    if (!old.isEmpty()) {
        const QByteArray &tree = planTree;
        QList<double> now, before;
        for (int r = 0; r <= runs; ++r) {
            const double a = runProcess({exe, "--plan", tree}, state);
            const double b = runProcess({old, "--plan", tree}, state);
            if (r == 0)
                continue; // warm-up
            now << a;
            before << b;
        }
        std::printf("folvane --plan, this build against --old: %d term folders, %d rounds (interleaved)\n", size, runs);
        std::printf("%-24s %10s %10s\n", "", "min", "median");
        std::printf("%-24s %9.3fs %9.3fs\n", "this build", minOf(now), medianOf(now));
        std::printf("%-24s %9.3fs %9.3fs\n", "older build", minOf(before), medianOf(before));
        std::printf("%-24s %9.3fx %9.3fx\n\n", "ratio", minOf(now) / minOf(before), medianOf(now) / medianOf(before));
    }
    QDir(QFile::decodeName(planTree)).removeRecursively();
    if (noMerge) {
        QDir(QFile::decodeName(root)).removeRecursively();
        return 0;
    }

    const QByteArray tree = root + "/merge";
    makeMergeTree(tree, folders, qint64(kb) << 10);
    QList<double> merge, floor;
    for (int r = 0; r <= runs; ++r) {
        QDir(QFile::decodeName(state)).removeRecursively();
        const double a = runProcess({exe, "--move", "--yes", tree}, state);
        putBack(tree, folders);
        const double b = runProcess({self, "--floor", tree, QByteArray::number(folders)}, state);
        putBack(tree, folders);
        if (r == 0)
            continue;
        merge << a;
        floor << b;
    }
    std::printf("merge: %d folders of %d files of %d KiB, 90%% already there, %d rounds (interleaved)\n", folders,
                FILES, kb, runs);
    std::printf("%-24s %10s %10s\n", "", "min", "median");
    std::printf("%-24s %9.3fs %9.3fs\n", "folvane --move", minOf(merge), medianOf(merge));
    std::printf("%-24s %9.3fs %9.3fs\n", "floor: hash + move new", minOf(floor), medianOf(floor));
    std::printf("%-24s %9.3fx %9.3fx\n", "ratio", minOf(merge) / minOf(floor), medianOf(merge) / medianOf(floor));
    QDir(QFile::decodeName(root)).removeRecursively();
    return 0;
}
