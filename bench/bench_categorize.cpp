// Times the categorization run on synthetic picture trees against
// `find ROOT -type f` on the same tree, for 10,000 and 100,000 term folders,
// without and with a category file, and reports the peak memory.
//
//   bench_categorize [--root DIR] [--sizes 10000,100000] [--clean]
//
// The trees are made once below DIR (default: the temporary folder) and
// kept for later runs; --clean removes them at the end. Every figure is the
// best of three runs after one warm-up run (warm cache).
#include "categorizer/FrmDirCategoryBase.h"

#include "options/options.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTreeWidget>

#include <algorithm>
#include <cstdio>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char *const LEAF_NAMES[] = {"2010", "trip", "Cats", "dogs", "Family", "beach", "party", "misc", "snow", "garden"};

void touch(const QByteArray &path)
{
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd >= 0)
        ::close(fd);
}

void mkdirs(const QByteArray &path)
{
    if (::mkdir(path.constData(), 0755) == 0 || errno == EEXIST)
        return;
    const int slash = path.lastIndexOf('/');
    if (slash > 0) {
        mkdirs(path.left(slash));
        ::mkdir(path.constData(), 0755);
    }
}

// Term folder i lies at depth 3, 4 or 5 below the root:
//   A<i/1000>/B<i/100%10>/[C<i/10%10>/[x/]]<leaf name>[ <i/10%10>]
// Ten leaf names repeat all over the tree, so the plan numbers them. Each
// term folder holds five pictures with mixed-case suffixes; some also hold
// a text file, a hidden picture, or a sub-folder of pictures (not searched).
// The middle folders hold text files, and every top folder a hidden folder
// full of pictures (not searched either).
void generate(const QString &root, int nTerm)
{
    const QByteArray top = QFile::encodeName(root);
    mkdirs(top);
    for (int i = 0; i < nTerm; ++i) {
        const int a = i / 1000, b = (i / 100) % 10, c = (i / 10) % 10;
        QByteArray parent = top + "/A" + QByteArray::number(a) + "/B" + QByteArray::number(b);
        if (b != 9)
            parent += "/C" + QByteArray::number(c);
        if (b % 2 == 1 && b != 9)
            parent += "/x";
        QByteArray dir = parent + '/' + LEAF_NAMES[i % 10];
        if (b == 9)
            dir += ' ' + QByteArray::number(c);
        mkdirs(dir);
        if (i % 10 == 0) {
            touch(parent + "/index.txt");
            touch(parent + "/jpg");
        }
        touch(dir + "/IMG_0001.jpg");
        touch(dir + "/IMG_0002.JPG");
        touch(dir + "/scan.Png");
        touch(dir + "/photo.jpeg");
        touch(dir + "/anim.GIF");
        if (i % 3 == 0)
            touch(dir + "/notes.txt");
        if (i % 4 == 0)
            touch(dir + "/.hidden.jpg");
        if (i % 10 == 5) {
            mkdirs(dir + "/old");
            touch(dir + "/old/a.jpg");
        }
        if (i % 1000 == 0) {
            const QByteArray hidden = top + "/A" + QByteArray::number(a) + "/.cache";
            mkdirs(hidden);
            for (int k = 0; k < 20; ++k)
                touch(hidden + "/t" + QByteArray::number(k) + ".jpg");
        }
    }
    touch(top + "/.complete");
}

double cpuSeconds(int who)
{
    struct rusage ru;
    getrusage(who, &ru);
    return ru.ru_utime.tv_sec + ru.ru_stime.tv_sec + (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

struct FindTimes {
    double wall = 0, cpu = 0;
};

FindTimes findOnce(const QString &root)
{
    QProcess p;
    p.setStandardOutputFile(QProcess::nullDevice());
    const double cpu0 = cpuSeconds(RUSAGE_CHILDREN);
    QElapsedTimer t;
    t.start();
    p.start(QStringLiteral("find"), {root, QStringLiteral("-type"), QStringLiteral("f")});
    p.waitForFinished(-1);
    return {t.nsecsElapsed() / 1e9, cpuSeconds(RUSAGE_CHILDREN) - cpu0};
}

struct RunTimes {
    double search = 0, plan = 0, tree = 0, total = 0, cpu = 0;
    int found = 0, planned = 0;
};

RunTimes runOnce(FrmDirCategoryBase &form, const QString &root)
{
    RunTimes r;
    QElapsedTimer t;
    double s1 = 0, e1 = 0, s2 = 0, e2 = 0, s3 = 0;
    auto now = [&t] { return t.nsecsElapsed() / 1e9; };
    const auto c1 = QObject::connect(&form, &FrmDirCategoryBase::sig_StatusProgressStart, [&](const QString &m) {
        if (m.startsWith(QLatin1String("1/3")))
            s1 = now();
        else if (m.startsWith(QLatin1String("2/3")))
            s2 = now();
        else if (m.startsWith(QLatin1String("3/3")))
            s3 = now();
    });
    const auto c2 = QObject::connect(&form, &FrmDirCategoryBase::sig_StatusProgressEnd, [&](const QString &m) {
        if (m.startsWith(QLatin1String("1/3")))
            e1 = now();
        else if (m.startsWith(QLatin1String("2/3")))
            e2 = now();
    });
    form.dpathTargetList = {root};
    const double cpu0 = cpuSeconds(RUSAGE_SELF);
    t.start();
    form.categorize();
    // The first layout and paint of the new tree belong to the run as the
    // user sees it.
    QApplication::processEvents();
    r.total = now();
    r.cpu = cpuSeconds(RUSAGE_SELF) - cpu0;
    QObject::disconnect(c1);
    QObject::disconnect(c2);
    r.search = e1 - s1;
    r.plan = e2 - s2;
    r.tree = r.total - s3; // building, sorting, expanding, fitting columns, first paint
    r.found = form.nTargetDir;
    r.planned = int(form.mapFromTo.size());
    return r;
}

RunTimes bestOf(FrmDirCategoryBase &form, const QString &root, int n)
{
    RunTimes best;
    for (int i = 0; i < n; ++i) {
        const RunTimes r = runOnce(form, root);
        if (i == 0 || r.total < best.total)
            best = r;
    }
    return best;
}

long statusKb(const char *key)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : f.readAll().split('\n')) {
        if (line.startsWith(key))
            return line.mid(qstrlen(key)).trimmed().split(' ').first().toLong();
    }
    return -1;
}

void resetPeak()
{
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    if (f.open(QIODevice::WriteOnly))
        f.write("5");
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    setDefaultOptions(optionStore());

    QString base = QDir::tempPath() + QStringLiteral("/folvane-bench");
    QList<int> sizes{10000, 100000};
    bool clean = false;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--root") && i + 1 < args.size()) {
            base = args[++i];
        } else if (args[i] == QLatin1String("--sizes") && i + 1 < args.size()) {
            sizes.clear();
            for (const QString &s : args[++i].split(QLatin1Char(',')))
                sizes << s.toInt();
        } else if (args[i] == QLatin1String("--clean")) {
            clean = true;
        } else {
            std::fprintf(stderr, "usage: bench_categorize [--root DIR] [--sizes N,N] [--clean]\n");
            return 2;
        }
    }

    const QString ctgPath = base + QStringLiteral("/bench.ctg");
    QDir().mkpath(base);
    {
        QFile f(ctgPath);
        f.open(QIODevice::WriteOnly);
        f.write((base + "/Sorted\n"
                        "# a dozen entries, the way a real file might look\n"
                        "trip,Travel\nbeach,Travel\nsnow,Travel\n"
                        "Cats,Animals\ndogs,Animals\n"
                        "famil?,People\nparty,People\n"
                        "20[01]?,Years\n"
                        "garden,Plants\nrose,Plants\ntulip,Plants\n"
                        "holiday,Travel\n")
                    .toUtf8());
    }
    QDir().mkpath(base + QStringLiteral("/Sorted"));

    FrmDirCategoryBase form;
    form.show();

    std::printf("%-7s %-8s %7s %8s %7s %7s %7s %7s | %8s %8s %7s | %11s %10s %9s\n", "terms", "mode", "find s",
                "search s", "plan s", "tree s", "total s", "found", "find cpu", "run cpu", "planned", "search/find",
                "total/find", "cpu ratio");
    QList<double> totals;
    for (int n : sizes) {
        const QString root = base + QStringLiteral("/t%1").arg(n);
        if (!QFile::exists(root + QStringLiteral("/.complete"))) {
            std::fprintf(stderr, "generating %d term folders in %s ...\n", n, qPrintable(root));
            QElapsedTimer g;
            g.start();
            generate(root, n);
            std::fprintf(stderr, "  %.1f s\n", g.elapsed() / 1000.0);
        }
        findOnce(root); // warm the cache
        FindTimes find{1e9, 1e9};
        for (int i = 0; i < 3; ++i) {
            const FindTimes f = findOnce(root);
            find.wall = std::min(find.wall, f.wall);
            find.cpu = std::min(find.cpu, f.cpu);
        }

        resetPeak();
        for (bool ctg : {false, true}) {
            form.loadCategoryFile(ctg ? ctgPath : base + QStringLiteral("/none.ctg"));
            runOnce(form, root); // warm-up
            const RunTimes r = bestOf(form, root, 3);
            if (!ctg)
                totals << r.total;
            std::printf("%-7d %-8s %7.3f %8.3f %7.3f %7.3f %7.3f %7d | %8.3f %8.3f %7d | %11.2f %10.2f %9.2f\n", n,
                        ctg ? "category" : "plain", find.wall, r.search, r.plan, r.tree, r.total, r.found, find.cpu,
                        r.cpu, r.planned, r.search / find.wall, r.total / find.wall, r.cpu / find.cpu);
            std::fflush(stdout);
        }
        std::printf("         peak memory (VmHWM) during the runs of %d: %ld MB\n", n, statusKb("VmHWM:") / 1024);
        form.slotInit();
    }
    if (totals.size() == 2)
        std::printf("growth: %d -> %d term folders takes %.1f times as long\n", sizes[0], sizes[1], totals[1] / totals[0]);

    if (clean) {
        for (int n : sizes)
            QDir(base + QStringLiteral("/t%1").arg(n)).removeRecursively();
    }
    return 0;
}
