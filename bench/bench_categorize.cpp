// Times the categorization run of the window on synthetic picture trees
// against its floor, a minimal single-threaded readdir walk of the same
// tree that applies the same rules (hidden entries skipped, a folder with a
// picture ends the descent), and against `find ROOT -type f`; for 10,000
// and 100,000 term folders, without and with a category file. It also
// records the longest time the event loop did not turn during a run (a
// 1 ms timer runs beside it) and the whole program's peak memory. For the
// tree of --dates-size term folders (default 10,000) it also times the same
// patterns with date fields in their groups against without, interleaved.
//
//   bench_categorize [--root DIR] [--sizes 10000,100000] [--runs N] [--dates-size N] [--clean] [--gaps]
//
// --gaps prints every event-loop gap over 50 ms with the phase it fell in.
//
// The trees are made once below DIR (default: the temporary folder) and
// kept for later runs; --clean removes them at the end. The floor and the
// runs take turns (interleaved), after one warm-up each (warm cache); the
// table gives the minimum and the median of N runs (default 5).
#include "app/startup.h"
#include "categorizer/FrmDirCategoryBase.h"

#include "options/options.h"

#include "benchtree.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QProcess>
#include <QTimer>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

#include <dirent.h>
#include <cstring>
#include <deque>
#include <vector>

#include <algorithm>
#include <cstdio>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace benchtree;

namespace {

bool showGaps = false;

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

double floorOnce(const QString &root, int &terms)
{
    QElapsedTimer t;
    t.start();
    terms = floorWalk(QFile::encodeName(root));
    return t.nsecsElapsed() / 1e9;
}

struct RunTimes {
    double search = 0, plan = 0, tree = 0, total = 0, cpu = 0;
    double worstGapMs = 0;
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
    form.session.setTargets({root});
    // A timer that should fire every millisecond: the longest wait between
    // two firings is the longest the window did not answer.
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    tick.setInterval(1);
    double last = 0;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const double n = now();
        r.worstGapMs = std::max(r.worstGapMs, (n - last) * 1000);
        if (showGaps && n - last > 0.05) {
            const char *phase = s3 > 0 ? "tree" : s2 > 0 ? "plan" : s1 > 0 ? "search" : "start";
            std::fprintf(stderr, "  gap %.0f ms ending at %.3f s (%s phase, %.3f s into it)\n", (n - last) * 1000, n,
                         phase, n - (s3 > 0 ? s3 : s2 > 0 ? s2 : s1));
        }
        last = n;
    });
    const double cpu0 = cpuSeconds(RUSAGE_SELF);
    t.start();
    tick.start();
    QTimer::singleShot(0, &form, [&form] { form.categorize(); });
    // The run starts from the event loop, as a click does; the first layout
    // and paint of the new tree belong to it as the user sees it.
    QApplication::processEvents();
    QApplication::processEvents();
    r.total = now();
    tick.stop();
    // The last stretch up to the end of the run counts too.
    r.worstGapMs = std::max(r.worstGapMs, (r.total - last) * 1000);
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

double minOf(QList<double> v)
{
    return *std::min_element(v.begin(), v.end());
}

double medianOf(QList<double> v)
{
    std::sort(v.begin(), v.end());
    return v.at(v.size() / 2);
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

// The same tree and patterns planned with date fields in the groups
// against without, run for run (interleaved): every term folder matches an
// entry, so the date of every folder is read (here its pictures' file
// times: the generated pictures are empty files without EXIF).
void datesRows(FrmDirCategoryBase &form, const QString &root, const QString &ctgPath, const QString &datesPath,
               int runs)
{
    QList<double> plainT, datesT, ratios, plainPlan, datesPlan, planRatios;
    RunTimes p, d;
    for (int i = -1; i < runs; ++i) {
        form.loadCategoryFile(ctgPath);
        p = runOnce(form, root);
        form.loadCategoryFile(datesPath);
        d = runOnce(form, root);
        if (i < 0)
            continue; // warm-up
        plainT << p.total;
        datesT << d.total;
        ratios << d.total / p.total;
        plainPlan << p.plan;
        datesPlan << d.plan;
        planRatios << d.plan / p.plan;
    }
    std::printf("\n%d term folders, the same 12 patterns; groups without and with date fields (%d runs, "
                "interleaved)\n", p.found, runs);
    std::printf("%-28s %10s %10s %10s %10s\n", "", "run min", "run median", "plan min", "plan median");
    std::printf("%-28s %9.3fs %9.3fs %9.3fs %9.3fs\n", "groups without date fields", minOf(plainT), medianOf(plainT),
                minOf(plainPlan), medianOf(plainPlan));
    std::printf("%-28s %9.3fs %9.3fs %9.3fs %9.3fs\n", "groups with date fields", minOf(datesT), medianOf(datesT),
                minOf(datesPlan), medianOf(datesPlan));
    std::printf("%-28s %10.2f %10.2f %10.2f %10.2f\n", "ratio (dates / without)", minOf(ratios), medianOf(ratios),
                minOf(planRatios), medianOf(planRatios));
    std::printf("planned: %d without, %d with date fields\n\n", p.planned, d.planned);
    std::fflush(stdout);
}

} // namespace

// Typing into the filter above the tree of the last run, a key at a time,
// then taking it back: for each key, the longest the window did not answer
// (the key's own handling, the slices of the filter and the repaint), and
// the time until the tree shows the filtered rows.
void filterRows(FrmDirCategoryBase &form, int runs, int n)
{
    QLineEdit *edit = form.findChild<QLineEdit *>(QStringLiteral("editFilter"));
    if (!edit)
        return;
    const QString word = QStringLiteral("party(1");
    QList<double> gaps, dones, shown;
    for (int run = 0; run < runs; ++run) {
        QList<std::pair<int, QString>> keys;
        for (QChar c : word)
            keys.append({0, c});
        for (int i = 0; i < word.size(); ++i)
            keys.append({Qt::Key_Backspace, QString()});
        for (const auto &key : keys) {
            QElapsedTimer t;
            double last = 0, worst = 0;
            auto now = [&t] { return t.nsecsElapsed() / 1e6; };
            QTimer tick;
            tick.setTimerType(Qt::PreciseTimer);
            tick.setInterval(1);
            QObject::connect(&tick, &QTimer::timeout, [&] {
                worst = std::max(worst, now() - last);
                last = now();
            });
            t.start();
            tick.start();
            const int code = key.first ? key.first : key.second.at(0).unicode();
            QKeyEvent press(QEvent::KeyPress, code, Qt::NoModifier, key.second);
            QKeyEvent release(QEvent::KeyRelease, code, Qt::NoModifier, key.second);
            QApplication::sendEvent(edit, &press);
            QApplication::sendEvent(edit, &release);
            worst = std::max(worst, now() - last);
            last = now();
            while (form.filterPending())
                QApplication::processEvents(QEventLoop::WaitForMoreEvents);
            QApplication::processEvents(); // the layout and paint of the rows left
            const double done = now();
            worst = std::max(worst, done - last);
            tick.stop();
            gaps << worst;
            dones << done;
        }
        int visible = 0;
        for (QTreeWidgetItemIterator it(form.findChild<QTreeWidget *>(QStringLiteral("tree")),
                                        QTreeWidgetItemIterator::NotHidden);
             *it; ++it)
            ++visible;
        shown << visible;
    }
    std::printf("filter at %d term folders, typing \"%s\" and taking it back (%lld keys x %d runs): worst wait per "
                "key min %.1f ms, median %.1f ms, max %.1f ms; filtered rows shown after min %.1f, median %.1f, max "
                "%.1f ms; all %d rows back after\n",
                n, qPrintable(word), static_cast<long long>(word.size() * 2), runs, minOf(gaps), medianOf(gaps),
                *std::max_element(gaps.cbegin(), gaps.cend()), minOf(dones), medianOf(dones),
                *std::max_element(dones.cbegin(), dones.cend()), int(shown.value(0)));
}

int main(int argc, char **argv)
{
    tuneAllocator(); // as the program does
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    setDefaultOptions(optionStore());

    QString base = QDir::tempPath() + QStringLiteral("/folvane-bench");
    QList<int> sizes{10000, 100000};
    bool clean = false;
    // The repeated leaf names of the tree take each other's destinations;
    // its pictures are empty files of the same names, so every repeat is
    // compared and found to be there already.
    bool noCompare = false;
    int runs = 5;
    int datesSize = 10000;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--root") && i + 1 < args.size()) {
            base = args[++i];
        } else if (args[i] == QLatin1String("--sizes") && i + 1 < args.size()) {
            sizes.clear();
            for (const QString &s : args[++i].split(QLatin1Char(',')))
                sizes << s.toInt();
        } else if (args[i] == QLatin1String("--runs") && i + 1 < args.size()) {
            runs = std::max(1, args[++i].toInt());
        } else if (args[i] == QLatin1String("--gaps")) {
            showGaps = true;
        } else if (args[i] == QLatin1String("--dates-size") && i + 1 < args.size()) {
            datesSize = args[++i].toInt();
        } else if (args[i] == QLatin1String("--clean")) {
            clean = true;
        } else if (args[i] == QLatin1String("--no-compare")) {
            noCompare = true;
        } else {
            std::fprintf(stderr, "usage: bench_categorize [--root DIR] [--sizes N,N] [--runs N] [--dates-size N] "
                                 "[--clean] [--gaps] [--no-compare]\n");
            return 2;
        }
    }

    const QString ctgPath = base + QStringLiteral("/bench.ctg");
    const QString datesPath = base + QStringLiteral("/bench-dates.ctg");
    QDir().mkpath(base);
    writeText(ctgPath, categoryText(base));
    // The same patterns, with date fields in the groups.
    writeText(datesPath, dateCategoryText(base));
    QDir().mkpath(base + QStringLiteral("/Sorted"));

    FrmDirCategoryBase form;
    form.session.setCompareTaken(!noCompare);
    form.show();

    std::printf("%-7s %-8s %-6s %7s %7s %8s %7s %7s %8s %7s | %9s %9s %8s\n", "terms", "mode", "figure", "floor s",
                "find s", "search s", "plan s", "tree s", "total s", "gap ms", "run/floor", "search/fl", "run/find");
    QList<double> medians;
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
        int floorTerms = 0;
        floorOnce(root, floorTerms);
        const double find = findOnce(root).wall;

        resetPeak();
        for (bool ctg : {false, true}) {
            form.loadCategoryFile(ctg ? ctgPath : base + QStringLiteral("/none.ctg"));
            runOnce(form, root); // warm-up
            QList<double> floors, totals, ratios, searches, plans, trees, gaps, searchRatios;
            RunTimes r;
            for (int i = 0; i < runs; ++i) {
                const double fl = floorOnce(root, floorTerms);
                r = runOnce(form, root);
                floors << fl;
                totals << r.total;
                ratios << r.total / fl;
                searchRatios << r.search / fl;
                searches << r.search;
                plans << r.plan;
                trees << r.tree;
                gaps << r.worstGapMs;
            }
            if (r.found != floorTerms)
                std::fprintf(stderr, "  the floor found %d term folders, the run %d\n", floorTerms, r.found);
            auto row = [&](const char *figure, double (*pick)(QList<double>)) {
                std::printf("%-7d %-8s %-6s %7.3f %7.3f %8.3f %7.3f %7.3f %8.3f %7.1f | %9.2f %9.2f %8.2f\n", n,
                            ctg ? "category" : "plain", figure, pick(floors), find, pick(searches), pick(plans),
                            pick(trees), pick(totals), pick(gaps), pick(ratios), pick(searchRatios),
                            pick(totals) / find);
            };
            row("min", minOf);
            row("median", medianOf);
            if (!ctg)
                medians << medianOf(totals);
            std::fflush(stdout);
        }
        std::printf("         peak memory of the whole program (VmHWM) during the runs of %d: %ld MB\n", n,
                    statusKb("VmHWM:") / 1024);
        filterRows(form, runs, n);
        if (n == datesSize)
            datesRows(form, root, ctgPath, datesPath, runs);
        form.slotInit();
    }
    if (medians.size() == 2)
        std::printf("growth: %d -> %d term folders takes %.1f times as long (medians)\n", sizes[0], sizes[1],
                    medians[1] / medians[0]);

    if (clean) {
        for (int n : sizes)
            QDir(base + QStringLiteral("/t%1").arg(n)).removeRecursively();
    }
    return 0;
}
