// Times `folvane --plan` as a whole process (start-up, search, plan,
// output, exit) against the floor, a process that only walks the same tree
// (bench_cli --floor), on a synthetic tree of --size term folders (default
// 100,000; the tree of bench_categorize). Also the text plan against the
// JSON plan, and the peak memory (ru_maxrss) of each process. Every round
// runs each command once, in turn (interleaved), after one warm-up round;
// the table gives the minimum and the median of --runs rounds (default 9).
//
//   bench_cli [--root DIR] [--size N] [--runs N] [--category]
//
// --category plans with the dozen-entry category file of bench_categorize.
#include "benchtree.h"

#include <QByteArray>
#include <QDir>
#include <QFileInfo>
#include <QElapsedTimer>
#include <QList>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace benchtree;

namespace {

struct Sample {
    double seconds = 0;
    long maxRssKb = 0;
    int status = -1;
};

// Runs the command with standard output to /dev/null and standard error
// kept, and takes its own peak memory from wait4.
Sample runProcess(const QList<QByteArray> &argv)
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
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    Sample s;
    struct rusage ru;
    int status = 0;
    ::wait4(pid, &status, 0, &ru);
    s.seconds = t.nsecsElapsed() / 1e9;
    s.maxRssKb = ru.ru_maxrss;
    s.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return s;
}

double minOf(QList<double> v)
{
    return *std::min_element(v.begin(), v.end());
}

double medianOf(QList<double> v)
{
    std::sort(v.begin(), v.end());
    return v.at(v.size() / 2);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 3 && std::strcmp(argv[1], "--floor") == 0) {
        std::printf("%d\n", floorWalk(QByteArray(argv[2])));
        return 0;
    }
    QString base = QDir::tempPath() + QStringLiteral("/folvane-bench");
    int size = 100000;
    int runs = 9;
    bool category = false;
    for (int i = 1; i < argc; ++i) {
        const QByteArray a = argv[i];
        if (a == "--root" && i + 1 < argc) {
            base = QString::fromLocal8Bit(argv[++i]);
        } else if (a == "--size" && i + 1 < argc) {
            size = std::atoi(argv[++i]);
        } else if (a == "--runs" && i + 1 < argc) {
            runs = std::max(1, std::atoi(argv[++i]));
        } else if (a == "--category") {
            category = true;
        } else {
            std::fprintf(stderr, "usage: bench_cli [--root DIR] [--size N] [--runs N] [--category]\n");
            return 2;
        }
    }
    const QString root = base + QStringLiteral("/t%1").arg(size);
    if (!QFile::exists(root + QStringLiteral("/.complete"))) {
        std::fprintf(stderr, "generating %d term folders in %s ...\n", size, qPrintable(root));
        generate(root, size);
    }
    const QString ctg = base + QStringLiteral("/bench.ctg");
    writeText(ctg, categoryText(base));
    QDir().mkpath(base + QStringLiteral("/Sorted"));

    // The runs' journals and caches stay out of the user's own folders.
    const QString scratch = base + QStringLiteral("/cli-state");
    QDir().mkpath(scratch);
    qputenv("XDG_STATE_HOME", QFile::encodeName(scratch));
    qputenv("XDG_CACHE_HOME", QFile::encodeName(scratch));

    const QByteArray self = QFile::encodeName(QFileInfo(QString::fromLocal8Bit(argv[0])).absoluteFilePath());
    const QByteArray exe = FOLVANE_EXE;
    const QByteArray dir = QFile::encodeName(root);
    QList<QByteArray> plan{exe, "--plan"};
    if (category)
        plan << "--category" << QFile::encodeName(ctg);
    plan << dir;
    QList<QByteArray> json = plan;
    json.insert(2, "--json");
    const QList<QList<QByteArray>> commands{{self, "--floor", dir}, plan, json};
    const char *const names[] = {"floor (walk only)", "--plan", "--plan --json"};

    QList<QList<double>> times(commands.size());
    QList<long> peaks(commands.size(), 0);
    for (int round = -1; round < runs; ++round) {
        for (int c = 0; c < commands.size(); ++c) {
            const Sample s = runProcess(commands.at(c));
            if (s.status != 0)
                std::fprintf(stderr, "%s exited with %d\n", names[c], s.status);
            if (round < 0)
                continue; // warm-up
            times[c] << s.seconds;
            peaks[c] = std::max(peaks[c], s.maxRssKb);
        }
    }
    std::printf("%d term folders%s, %d rounds (interleaved), whole processes\n", size,
                category ? ", category file" : "", runs);
    std::printf("%-20s %9s %9s %9s %9s %9s\n", "", "min s", "median s", "min/fl", "median/fl", "peak MB");
    for (int c = 0; c < commands.size(); ++c) {
        QList<double> ratios;
        for (int i = 0; i < runs; ++i)
            ratios << times[c].at(i) / times[0].at(i);
        std::printf("%-20s %9.3f %9.3f %9.2f %9.2f %9ld\n", names[c], minOf(times[c]), medianOf(times[c]),
                    minOf(ratios), medianOf(ratios), peaks[c] / 1024);
    }
    std::printf("json/text peak memory: %.2f\n", double(peaks[2]) / double(std::max(1L, peaks[1])));
    return 0;
}
