// The thumbnail cache, the worker-thread thumbnails, big photos and HEIC,
// each against a floor or the peer tool in the same run, interleaved.
//
//   cache   the image list's job on COUNT JPEGs of 4000 x 3000: first
//           opening (empty thumbnail cache) against second opening
//   jpeg    first opening against one `vipsthumbnail -s 128` process
//   png     the same on PNG_COUNT PNGs of 4000 x 3000
//   big     a JPEG of about 100 megapixels at 100 % in a VIEW_W x VIEW_H
//           view: the time to the first paint (reduced preview) and to the
//           sharp view, and the peak memory of a process doing only that,
//           against `vipsthumbnail --size VIEW_WxVIEW_H` making the view's
//           size (and, for reference, the plain full decode)
//   heic    HEIC_COUNT HEICs of 4032 x 3024 (as phones make them, with and
//           without the embedded thumbnail) at 128 px: the job against one
//           `heif-thumbnailer -s 128` per file
//
// Usage: bench_formats [--count N] [--png-count N] [--heic-count N]
//                      [--runs R] [--dir DIR] [--only cache,jpeg,png,big,heic]
// Prints per contestant the min and median time, and min and median ratios.
#include "imagelist/BigPicture.h"
#include "imagelist/ThreadImgListIcon.h"

#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTemporaryFile>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

// Builds synthetic pictures once, then times the image list's thumbnail job inside this process
// and the peer tools as child processes, round by round. A measured child goes through runChild,
// which starts this same program with --measure, which in turn starts the real command; time is
// taken in the outer process and peak memory comes back as text on standard error. main handles
// those helper modes before it builds the application object, then runs the chosen parts in a
// fixed order. Failed runs carry -1 seconds, and each part collects its times by contestant name,
// so the strings used to store a time and to print it must match exactly.
extern char **environ;

namespace {

constexpr int THUMB = 128;
constexpr int VIEW_W = 1200;
constexpr int VIEW_H = 800;

// Depends on nothing but its arguments, so worker threads can call it at once and the same index
// gives the same picture again. Smooth waves stand for the subject and per-pixel noise for grain,
// which keeps the files from compressing to almost nothing.
QImage photoLike(int w, int h, int index)
{
    QImage img(w, h, QImage::Format_RGB32);
    // The xorshift steps below would stay at 0 forever if they began there. The multiplier is odd,
    // so distinct indexes give distinct 32-bit seeds and no index from 0 up gives 0.
    quint32 seed = 0x9e3779b9u * quint32(index + 1);
    // The wave lengths repeat only after 35 indexes (7 times 5), and the phase differs even then.
    // For index 0, fx * 4000 is 8 radians, a little more than one wave across the picture.
    const double fx = 0.002 + 0.0005 * (index % 7), fy = 0.003 + 0.0004 * (index % 5);
    const double phase = index * 0.7;
    for (int y = 0; y < h; ++y) {
        QRgb *line = reinterpret_cast<QRgb *>(img.scanLine(y));
        const double cy = std::cos(y * fy - phase);
        for (int x = 0; x < w; ++x) {
            seed ^= seed << 13;
            seed ^= seed >> 17;
            seed ^= seed << 5;
            // The low five bits give 0 to 31, so grain runs from -16 to 15. Red then stays within
            // 22 to 233, for example 128 + 90 + 15 = 233 at the top.
            const int grain = int(seed & 31) - 16;
            const double s = std::sin(x * fx + phase) * cy;
            const int r = int(128 + 90 * s) + grain;
            const int g = int(100 + 60 * std::sin((x + y) * 0.001 + phase)) + grain;
            // Blue follows the height alone, from 90 at the top towards 170 at the bottom, with
            // half the grain (-8 to 7).
            const int b = int(90 + 80 * double(y) / h) + (grain >> 1);
            line[x] = qRgb(qBound(0, r, 255), qBound(0, g, 255), qBound(0, b, 255));
        }
    }
    return img;
}

// Makes what is missing, on all cores; returns the paths.
QStringList makeFiles(const QString &dpath, const QString &pattern, int count, int w, int h,
                      const std::function<bool(const QImage &, const QString &)> &save)
{
    QStringList files;
    std::vector<int> todo;
    for (int i = 0; i < count; ++i) {
        // The index is padded to four digits, so "photo%1.jpg" with 7 gives photo0007.jpg. A file
        // counts as present by its name alone: one kept from an earlier run is used again without
        // a look at its size or content.
        files << dpath + "/" + pattern.arg(i, 4, 10, QChar('0'));
        if (!QFileInfo::exists(files.last()))
            todo.push_back(i);
    }
    if (todo.empty())
        return files;
    std::printf("making %d x %s (%dx%d) ...\n", int(todo.size()), qPrintable(pattern), w, h);
    std::fflush(stdout);
    const unsigned n = std::max(1u, std::thread::hardware_concurrency());
    std::vector<std::thread> workers;
    // One flag per thread, and char rather than bool on purpose: vector<bool> packs its flags into
    // shared words, so two threads writing their own flags would race.
    std::vector<char> ok(n, 1);
    for (unsigned t = 0; t < n; ++t) {
        workers.emplace_back([&, t] {
            for (size_t k = t; k < todo.size(); k += n)
                if (!save(photoLike(w, h, todo[k]), files[todo[k]]))
                    ok[t] = 0;
        });
    }
    // The flags may be read only after every join.
    for (auto &w : workers)
        w.join();
    // A single failed save makes the whole result an empty list. As the counts from main are at
    // least 1, an empty list cannot be mistaken for success.
    for (char c : ok)
        if (!c)
            return QStringList();
    return files;
}

// The real job as the image list runs it, to the last thumbnail; -1 when a
// thumbnail is missing.
double jobSeconds(const QStringList &files)
{
    ThreadImgListIcon job(files, THUMB, THUMB);
    int got = 0;
    bool allRight = true;
    QEventLoop loop;
    // With loop as the context object, the lambda runs in this thread, inside loop.exec(),
    // although the job emits from elsewhere. That is why got and allRight need no lock.
    QObject::connect(&job, &ThreadImgListIcon::sig_icon, &loop, [&](const QString &, const QImage &img) {
        // The longer side must be exactly THUMB: a 4000 x 3000 picture has to arrive as 128 x 96.
        if (img.isNull() || qMax(img.width(), img.height()) != THUMB)
            allRight = false;
        if (++got == files.size())
            loop.quit();
    });
    // Ends the wait even when fewer thumbnails arrive than files were given; otherwise the loop
    // would never quit. The count in the return line then turns the run into -1.
    QObject::connect(&job, &QThread::finished, &loop, &QEventLoop::quit);
    QElapsedTimer t;
    t.start();
    job.start();
    loop.exec();
    const double s = t.nsecsElapsed() / 1e9;
    // Outside the measured time, but needed before job goes out of scope, since a QThread must not
    // be destroyed while it runs.
    job.wait();
    return allRight && got == files.size() ? s : -1;
}

// The initial -1 is the mark of a failed run and stays unless the child exits with 0. out is
// filled only when the caller asked for the output.
struct ChildRun {
    double seconds = -1;
    long maxRssKb = 0;
    QByteArray out;
};

// Runs a program, waits for it and reads its own peak memory (wait4), so
// that each figure belongs to one process only.
ChildRun runChild(const QString &exe, const QStringList &args, bool captureOut = false)
{
    ChildRun r;
    QTemporaryFile outFile, errFile;
    // Opening creates the files and gives them names. The child then opens the same files by name,
    // so what it writes can be read here through handles still at position 0.
    outFile.open();
    errFile.open();
    std::vector<QByteArray> store;
    // The command becomes "self --measure exe args...". posix_spawn does not search PATH, so self
    // and exe are both given as full paths. The strings in store must outlive the spawn, because
    // argv only points into them.
    store.push_back(QFile::encodeName(QCoreApplication::applicationFilePath()));
    store.push_back("--measure");
    store.push_back(QFile::encodeName(exe));
    for (const QString &a : args)
        store.push_back(QFile::encodeName(a));
    std::vector<char *> argv;
    for (auto &s : store)
        argv.push_back(s.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    const QByteArray outPath = QFile::encodeName(outFile.fileName());
    posix_spawn_file_actions_addopen(&fa, 1, captureOut ? outPath.constData() : "/dev/null",
                                     O_WRONLY | O_TRUNC, 0600);
    const QByteArray errPath = QFile::encodeName(errFile.fileName());
    posix_spawn_file_actions_addopen(&fa, 2, errPath.constData(), O_WRONLY | O_TRUNC, 0600);
    // The span covers the --measure helper too, so each contestant measured this way carries the
    // same small extra start-up.
    QElapsedTimer t;
    t.start();
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ) != 0) {
        posix_spawn_file_actions_destroy(&fa);
        return r;
    }
    int status = 0;
    struct rusage ru;
    wait4(pid, &status, 0, &ru);
    const double s = t.nsecsElapsed() / 1e9;
    posix_spawn_file_actions_destroy(&fa);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
        r.seconds = s;
        // The measured program shares this standard error and may have written to it first. The
        // helper prints after that program has ended, so its figures are on the last line: "MAXRSS
        // 51200 SECONDS 0.4100" splits at the spaces and field 1 gives 51200.
        const QList<QByteArray> f = errFile.readAll().trimmed().split('\n').last().split(' ');
        r.maxRssKb = f.value(1).toLong();
        if (captureOut)
            r.out = outFile.readAll();
    }
    return r;
}

// Takes a copy because it sorts, which leaves the caller's times in round order, as printRatio
// needs. An even count averages the middle two: 1, 2, 3, 10 gives 2.5. No values give 0.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n == 0 ? 0 : (n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2);
}

double minOf(const std::vector<double> &v) { return v.empty() ? 0 : *std::min_element(v.begin(), v.end()); }

// Times per contestant, in the order the rounds ran them.
using Table = std::map<QString, std::vector<double>>;

// The order list decides the sequence, as the map itself sorts by name. Names without times are
// skipped, so a caller can list contestants that did not run.
void printTable(const char *title, const Table &t, const QStringList &order)
{
    std::printf("%s\n", title);
    for (const QString &k : order) {
        auto it = t.find(k);
        if (it == t.end() || it->second.empty())
            continue;
        std::printf("  %-34s min %8.3f s   median %8.3f s   (%zu runs)\n", qPrintable(k),
                    minOf(it->second), median(it->second), it->second.size());
    }
}

// Divides slow by fast, so a figure above 1 means that fast won. Prints nothing when either side
// has no times, for example when the peer tool is not installed.
void printRatio(const char *label, const Table &t, const QString &slow, const QString &fast)
{
    auto a = t.find(slow), b = t.find(fast);
    if (a == t.end() || b == t.end() || a->second.empty() || b->second.empty())
        return;
    // Per round, so that a noisy moment hits both sides of a ratio.
    std::vector<double> r;
    // Entry i of both sides must come from the same round. Times of 12 and 15 against 6 and 5 give
    // 2 and 3, printed as min 2.00 and median 2.50.
    for (size_t i = 0; i < std::min(a->second.size(), b->second.size()); ++i)
        r.push_back(a->second[i] / b->second[i]);
    std::printf("  %-50s min %6.2f   median %6.2f\n", label, minOf(r), median(r));
}

// Catches the -1 that jobSeconds and vipsRun give for missing or wrong thumbnails.
bool runsOk(const std::vector<double> &v) { return std::all_of(v.begin(), v.end(), [](double x) { return x > 0; }); }

// --big-child MODE FILE: one process doing only what the view does for the
// first paint, so that its peak memory is that of the view alone.
int bigChild(const QString &mode, const QString &fpath)
{
    QElapsedTimer t;
    t.start();
    if (mode == "full") {
        // In megabytes. A picture of 12000 x 8400 at 4 bytes a pixel needs about 385 MB, more than
        // the 256 MB that Qt 6 allows by default, and read() would return a null image.
        QImageReader::setAllocationLimit(2048);
        QImageReader r(fpath);
        r.setAutoTransform(true);
        const QImage img = r.read();
        std::printf("full %.3f\n", t.nsecsElapsed() / 1e9);
        return img.isNull() ? 1 : 0;
    }
    // The geometry is worked out once, and both the preview and the sharp region are decoded from
    // it. A failure here gives exit code 2, which runChild reports as a failed run.
    BigPictureGeometry g;
    if (!bigPictureGeometry(fpath, ZoomType::R100, 0, QSize(VIEW_W, VIEW_H), &g))
        return 2;
    const QImage preview = decodeBigPreview(g);
    const double first = t.nsecsElapsed() / 1e9;
    QRect got;
    const QImage detail = decodeBigRegion(g, QRect(0, 0, VIEW_W, VIEW_H), &got);
    // Counted from the same start as first, so it includes the preview: it is the whole wait until
    // the view is sharp.
    const double sharp = t.nsecsElapsed() / 1e9;
    // main splits this line at the spaces and takes fields 1 and 3 as the two times, so their
    // places must not change.
    std::printf("first %.3f sharp %.3f preview %dx%d detail %dx%d\n", first, sharp, preview.width(),
                preview.height(), detail.width(), detail.height());
    // A null image must lead to a nonzero exit, or the times of a failed decode would enter the
    // table.
    return preview.isNull() || detail.isNull() ? 1 : 0;
}

// --measure EXE ARGS...: runs EXE from this small, fresh process and prints
// its peak memory. Linux hands the spawning process's own peak down to a
// child made by vfork, so the big benchmark process cannot spawn the
// measured ones itself.
int measure(int argc, char **argv)
{
    pid_t pid = 0;
    QElapsedTimer t;
    t.start();
    // argv + 2 is the finished argument list of the measured program, with its own path first and
    // the closing null that main received.
    if (posix_spawn(&pid, argv[2], nullptr, nullptr, argv + 2, environ) != 0)
        return 127;
    int status = 0;
    struct rusage ru;
    wait4(pid, &status, 0, &ru);
    std::fprintf(stderr, "MAXRSS %ld SECONDS %.4f\n", ru.ru_maxrss, t.nsecsElapsed() / 1e9);
    // Passes the program's exit code on, so that runChild sees its failure as if it had started it
    // directly. An end by signal becomes 1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

} // namespace

int main(int argc, char **argv)
{
    // Without a setting from the user, the benchmark runs with no display. Children inherit the
    // choice.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Has to come before QGuiApplication: the helper must stay small for its memory figure to mean
    // anything, and its arguments are not options the parser knows.
    if (argc >= 3 && QByteArray(argv[1]) == "--measure")
        return measure(argc, argv);
    if (argc == 4 && QByteArray(argv[1]) == "--big-child")
        return bigChild(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
    QGuiApplication app(argc, argv);

    QCommandLineParser parser;
    parser.addHelpOption();
    QCommandLineOption countOpt("count", "JPEGs for cache and jpeg.", "N", "200");
    QCommandLineOption pngOpt("png-count", "PNGs for png.", "N", "40");
    QCommandLineOption heicOpt("heic-count", "HEICs for heic.", "N", "8");
    QCommandLineOption runsOpt("runs", "Interleaved rounds.", "R", "3");
    QCommandLineOption dirOpt("dir", "Keep the generated files in this folder.", "DIR");
    QCommandLineOption onlyOpt("only", "Comma-separated parts to run.", "LIST", "cache,jpeg,png,big,heic");
    parser.addOptions({countOpt, pngOpt, heicOpt, runsOpt, dirOpt, onlyOpt});
    parser.process(app);
    // Text that is not a number reads as 0 and is raised to 1, like zero and negative values here
    // and below.
    const int count = qMax(1, parser.value(countOpt).toInt());
    const int pngCount = qMax(1, parser.value(pngOpt).toInt());
    const int heicCount = qMax(1, parser.value(heicOpt).toInt());
    const int runs = qMax(1, parser.value(runsOpt).toInt());
    const QStringList only = parser.value(onlyOpt).split(',');

    // Without --dir the generated files live here and vanish at the end, so each such run makes
    // them anew.
    QTemporaryDir tmp;
    QString dpath = parser.value(dirOpt);
    if (dpath.isEmpty())
        dpath = tmp.path() + "/files";
    dpath = QDir(dpath).absolutePath();
    QDir().mkpath(dpath);
    // The job's thumbnail cache lives here, emptied for every first opening.
    QTemporaryDir cacheTmp;
    // Must be set before the first job, so that the job neither reads nor fills the user's own
    // thumbnails.
    qputenv("XDG_CACHE_HOME", QFile::encodeName(cacheTmp.path()));
    const QString cacheRoot = cacheTmp.path() + "/thumbnails";
    auto emptyCache = [&] { QDir(cacheRoot).removeRecursively(); };
    QTemporaryDir outTmp;
    const QString vips = QStandardPaths::findExecutable("vipsthumbnail");
    const QString heifThumb = QStandardPaths::findExecutable("heif-thumbnailer");
    const QString heifEnc = QStandardPaths::findExecutable("heif-enc");
    std::printf("%d cores, %d interleaved rounds\n", std::thread::hardware_concurrency(), runs);

    auto vipsRun = [&](const QStringList &files) {
        const QString out = outTmp.path() + "/vips";
        // Starts from an empty folder, so that the count below sees only this run's output. Both
        // steps lie outside the measured time, which starts in runChild.
        QDir(out).removeRecursively();
        QDir().mkpath(out);
        // vipsthumbnail puts the source's base name in place of %s, which gives one output per
        // input as long as the base names differ.
        const ChildRun r = runChild(vips, QStringList{"-s", QString::number(THUMB), "-o", out + "/%s.jpg"} + files);
        // A good exit code alone is not enough: fewer outputs than inputs also makes the run -1.
        return r.seconds > 0 && QDir(out).entryList(QDir::Files).size() == files.size() ? r.seconds : -1;
    };

    // The two parts share one block because both need the first opening; it is timed once a round
    // and serves both ratios.
    if (only.contains("cache") || only.contains("jpeg")) {
        const QStringList jpegs = makeFiles(dpath, "photo%1.jpg", count, 4000, 3000,
                                            [](const QImage &i, const QString &f) { return i.save(f, "JPG", 90); });
        Table t;
        for (int r = 0; r < runs; ++r) {
            // Without this, the first opening of the second round would find the thumbnails of the
            // round before.
            emptyCache();
            t["job, first opening"].push_back(jobSeconds(jpegs));
            // Must follow the first opening directly, with no emptying between them, as it
            // measures the cache that opening has just filled.
            if (only.contains("cache"))
                t["job, second opening"].push_back(jobSeconds(jpegs));
            if (only.contains("jpeg") && !vips.isEmpty())
                t["vipsthumbnail, one process"].push_back(vipsRun(jpegs));
        }
        std::printf("\n%d JPEGs of 4000x3000 at %d px\n", count, THUMB);
        printTable("times:", t, {"job, first opening", "job, second opening", "vipsthumbnail, one process"});
        std::printf("ratios:\n");
        printRatio("first / second opening (>= 20 wanted)", t, "job, first opening", "job, second opening");
        printRatio("vipsthumbnail / first opening (>= 1.4 wanted)", t, "vipsthumbnail, one process", "job, first opening");
        for (auto &kv : t)
            if (!runsOk(kv.second))
                std::printf("  WRONG OUTPUT in %s\n", qPrintable(kv.first));
    }

    if (only.contains("png")) {
        const QStringList pngs = makeFiles(dpath, "picture%1.png", pngCount, 4000, 3000,
                                           [](const QImage &i, const QString &f) { return i.save(f, "PNG"); });
        Table t;
        for (int r = 0; r < runs; ++r) {
            emptyCache();
            t["job, first opening"].push_back(jobSeconds(pngs));
            if (!vips.isEmpty())
                t["vipsthumbnail, one process"].push_back(vipsRun(pngs));
        }
        std::printf("\n%d PNGs of 4000x3000 at %d px\n", pngCount, THUMB);
        printTable("times:", t, {"job, first opening", "vipsthumbnail, one process"});
        std::printf("ratios:\n");
        printRatio("vipsthumbnail / first opening (>= 1.4 wanted)", t, "vipsthumbnail, one process", "job, first opening");
    }

    if (only.contains("big")) {
        const QString big = dpath + "/big100mp.jpg";
        if (!QFileInfo::exists(big)) {
            std::printf("making a JPEG of 12000x8400 ...\n");
            std::fflush(stdout);
            QImageReader::setAllocationLimit(2048);
            if (!photoLike(12000, 8400, 3).save(big, "JPG", 90)) {
                std::fprintf(stderr, "could not write %s\n", qPrintable(big));
                return 1;
            }
        }
        const QString self = QCoreApplication::applicationFilePath();
        Table t, mem, sharp;
        for (int r = 0; r < runs; ++r) {
            // Output is captured because the two inner times come back as text; the whole process
            // time and the peak memory come from runChild itself.
            const ChildRun v = runChild(self, {"--big-child", "view", big}, true);
            // A failed round adds nothing here, so the run count in the table can be lower than
            // the number of rounds.
            if (v.seconds > 0) {
                // "first 0.120 sharp 0.400 preview ..." gives 0.120 at index 1 and 0.400 at index
                // 3.
                const QList<QByteArray> f = v.out.split(' ');
                t["view, first paint (in process)"].push_back(f.value(1).toDouble());
                t["view, sharp (in process)"].push_back(f.value(3).toDouble());
                t["view process, whole"].push_back(v.seconds);
                // ru_maxrss is in KiB on Linux, so 1024 gives MB.
                mem["view process"].push_back(v.maxRssKb / 1024.0);
            }
            if (!vips.isEmpty()) {
                const QString out = outTmp.path() + "/bigview.jpg";
                // The tool fits the picture inside the box and keeps its shape: 12000 x 8400 in
                // 1200 x 800 becomes about 1143 x 800.
                const ChildRun vr = runChild(vips, {big, "--size", QString("%1x%2").arg(VIEW_W).arg(VIEW_H), "-o", out});
                t["vipsthumbnail process, view size"].push_back(vr.seconds);
                mem["vipsthumbnail process"].push_back(vr.maxRssKb / 1024.0);
            }
            const ChildRun fr = runChild(self, {"--big-child", "full", big});
            t["full decode process (old way)"].push_back(fr.seconds);
            mem["full decode process (old way)"].push_back(fr.maxRssKb / 1024.0);
        }
        std::printf("\nJPEG of 12000x8400 at 100%% in a %dx%d view\n", VIEW_W, VIEW_H);
        printTable("times:", t, {"view, first paint (in process)", "view, sharp (in process)", "view process, whole",
                                 "vipsthumbnail process, view size", "full decode process (old way)"});
        std::printf("peak memory (MB):\n");
        for (auto &kv : mem)
            std::printf("  %-34s min %7.1f   median %7.1f\n", qPrintable(kv.first), minOf(kv.second), median(kv.second));
        std::printf("ratios:\n");
        printRatio("view process / vipsthumbnail (<= 1.2 wanted)", t, "view process, whole", "vipsthumbnail process, view size");
        printRatio("first paint in process / vipsthumbnail process", t, "view, first paint (in process)", "vipsthumbnail process, view size");
    }

    if (only.contains("heic")) {
        // Returns from main, which loses nothing only because this is the last part; a part added
        // after it would be skipped when a tool is missing.
        if (heifEnc.isEmpty() || heifThumb.isEmpty()) {
            std::printf("\nheic: heif-enc or heif-thumbnailer missing (libheif-examples, heif-thumbnailer)\n");
            return 0;
        }
        QStringList withThumb, without;
        const QString heicDir = dpath + "/heic";
        QDir().mkpath(heicDir);
        const QStringList srcs = makeFiles(heicDir, "src%1.png", heicCount, 4032, 3024,
                                           [](const QImage &i, const QString &f) { return i.save(f, "PNG", 100); });
        for (int i = 0; i < heicCount; ++i) {
            const QString a = heicDir + QString("/thumbed%1.heic").arg(i);
            const QString b = heicDir + QString("/plain%1.heic").arg(i);
            if (!QFileInfo::exists(a)) {
                std::printf("encoding HEIC %d of %d ...\n", i + 1, heicCount);
                std::fflush(stdout);
                // The first file embeds a thumbnail of up to 320 pixels, larger than THUMB, so
                // that a reader can scale it down instead of decoding the full picture. The second
                // has the same source and quality but no thumbnail.
                QProcess::execute(heifEnc, {"-q", "60", "-t", "320", srcs[i], "-o", a});
                QProcess::execute(heifEnc, {"-q", "60", srcs[i], "-o", b});
            }
            withThumb << a;
            without << b;
        }
        // One process per file, with the times added up, so the tool's start-up counts once for
        // each picture. The first failure makes the whole round -1. The single output name is
        // reused, as only the time matters.
        auto heifRun = [&](const QStringList &files) {
            double total = 0;
            for (const QString &f : files) {
                const ChildRun r = runChild(heifThumb, {"-s", QString::number(THUMB), f, outTmp.path() + "/h.png"});
                if (r.seconds < 0)
                    return -1.0;
                total += r.seconds;
            }
            return total;
        };
        Table t;
        for (int r = 0; r < runs; ++r) {
            // One emptying per round is enough: the two sets are different files, so each is
            // opened for the first time.
            emptyCache();
            t["job, with embedded thumbnail"].push_back(jobSeconds(withThumb));
            t["heif-thumbnailer, with embedded thumbnail"].push_back(heifRun(withThumb));
            t["job, no embedded thumbnail"].push_back(jobSeconds(without));
            t["heif-thumbnailer, no embedded thumbnail"].push_back(heifRun(without));
        }
        std::printf("\n%d HEICs of 4032x3024 at %d px\n", heicCount, THUMB);
        printTable("times:", t, {"job, with embedded thumbnail", "heif-thumbnailer, with embedded thumbnail",
                                 "job, no embedded thumbnail", "heif-thumbnailer, no embedded thumbnail"});
        std::printf("ratios:\n");
        printRatio("heif-thumbnailer / job, with thumbnail (>= 1 wanted)", t,
                   "heif-thumbnailer, with embedded thumbnail", "job, with embedded thumbnail");
        printRatio("heif-thumbnailer / job, without (>= 1 wanted)", t,
                   "heif-thumbnailer, no embedded thumbnail", "job, no embedded thumbnail");
    }
    return 0;
}
