// Thumbnail speed of the image list's icon job against common tools.
//
// Makes COUNT photo-like JPEGs of 4000 x 3000 in a temporary folder, then
// turns all of them into thumbnails of at most 128 x 128:
//   job      the real ThreadImgListIcon, from start() to the last sig_icon,
//            with an empty thumbnail cache (a first opening)
//   vips     one `vipsthumbnail -s 128` process over all the files
//   convert  ImageMagick, one `convert FILE -thumbnail 128x128 OUT` per file
//   qt-full  a plain full QImage decode plus a fast scale, for reference
// and prints thumbnails per second and the job's ratio to each tool.
//
// Usage: bench_thumbs [--count N] [--runs R] [--dir DIR]
//   --dir keeps the generated files in DIR (made if missing, reused if the
//   files are already there) instead of a temporary folder.
// Tools that are missing are skipped (Debian: libvips-tools, imagemagick).
#include "imagelist/ThreadImgListIcon.h"
#include "options/options.h"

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
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <thread>
#include <vector>

namespace {

constexpr int IMG_W = 4000;
constexpr int IMG_H = 3000;
constexpr int THUMB = 128;

// Smooth shapes plus fine grain, so the files compress like photos
// (a few MB each at quality 90) rather than like flat test cards.
QImage photoLike(int index)
{
    QImage img(IMG_W, IMG_H, QImage::Format_RGB32);
    quint32 seed = 0x9e3779b9u * quint32(index + 1);
    const double fx = 0.002 + 0.0005 * (index % 7), fy = 0.003 + 0.0004 * (index % 5);
    const double phase = index * 0.7;
    for (int y = 0; y < IMG_H; ++y) {
        QRgb *line = reinterpret_cast<QRgb *>(img.scanLine(y));
        for (int x = 0; x < IMG_W; ++x) {
            seed ^= seed << 13;
            seed ^= seed >> 17;
            seed ^= seed << 5;
            const int grain = int(seed & 31) - 16;
            const double s = std::sin(x * fx + phase) * std::cos(y * fy - phase);
            const int r = int(128 + 90 * s) + grain;
            const int g = int(100 + 60 * std::sin((x + y) * 0.001 + phase)) + grain;
            const int b = int(90 + 80 * double(y) / IMG_H) + (grain >> 1);
            line[x] = qRgb(qBound(0, r, 255), qBound(0, g, 255), qBound(0, b, 255));
        }
    }
    return img;
}

QStringList makeFiles(const QString &dpath, int count)
{
    QStringList files;
    for (int i = 0; i < count; ++i)
        files << dpath + QString("/photo%1.jpg").arg(i, 4, 10, QChar('0'));
    std::vector<int> todo;
    for (int i = 0; i < count; ++i) {
        QImageReader r(files[i]);
        if (r.size() != QSize(IMG_W, IMG_H))
            todo.push_back(i);
    }
    if (todo.empty())
        return files;
    std::printf("making %d JPEGs of %dx%d in %s ...\n", int(todo.size()), IMG_W, IMG_H, qPrintable(dpath));
    std::fflush(stdout);
    const unsigned nThreads = std::max(1u, std::thread::hardware_concurrency());
    std::vector<std::thread> workers;
    bool ok = true;
    std::vector<char> okPer(nThreads, 1);
    for (unsigned t = 0; t < nThreads; ++t) {
        workers.emplace_back([&, t] {
            for (size_t k = t; k < todo.size(); k += nThreads)
                if (!photoLike(todo[k]).save(files[todo[k]], "JPG", 90))
                    okPer[t] = 0;
        });
    }
    for (auto &w : workers)
        w.join();
    for (char c : okPer)
        ok = ok && c;
    if (!ok)
        return QStringList();
    return files;
}

struct Result
{
    QString name;
    double perSec = 0;   // best run; 0 when not run
    QString note;
};

double rate(int n, qint64 ms) { return ms > 0 ? n * 1000.0 / ms : 0; }

// The real job, as the image list starts it, measured to the last thumbnail.
double runJob(const QStringList &files, bool *valid)
{
    // Every run a first opening: the job's thumbnail cache (a temporary
    // folder, see main) is emptied.
    QDir(QFile::decodeName(qgetenv("XDG_CACHE_HOME")) + "/thumbnails").removeRecursively();
    ThreadImgListIcon job(files, THUMB, THUMB);
    int got = 0;
    bool allRight = true;
    QEventLoop loop;
    QObject::connect(&job, &ThreadImgListIcon::sig_icon, &loop, [&](const QString &, const QImage &img) {
        if (img.size() != QSize(THUMB, THUMB * IMG_H / IMG_W))
            allRight = false;
        if (++got == files.size())
            loop.quit();
    });
    QObject::connect(&job, &QThread::finished, &loop, &QEventLoop::quit);
    QElapsedTimer t;
    t.start();
    job.start();
    loop.exec();
    const qint64 ms = t.elapsed();
    job.wait();
    *valid = allRight && got == files.size();
    return rate(files.size(), ms);
}

double runQtFull(const QStringList &files, bool *valid)
{
    QElapsedTimer t;
    t.start();
    bool allRight = true;
    for (const QString &f : files) {
        const QImage img = QImage(f).scaled(THUMB, THUMB, Qt::KeepAspectRatio, Qt::FastTransformation);
        allRight = allRight && img.width() == THUMB;
    }
    *valid = allRight;
    return rate(files.size(), t.elapsed());
}

int countFiles(const QString &dpath)
{
    return QDir(dpath).entryList(QDir::Files).size();
}

double runVips(const QString &exe, const QStringList &files, const QString &outDir, bool *valid)
{
    QDir(outDir).removeRecursively();
    QDir().mkpath(outDir);
    QStringList args{"-s", QString::number(THUMB), "-o", outDir + "/%s.jpg"};
    args += files;
    QElapsedTimer t;
    t.start();
    const int rc = QProcess::execute(exe, args);
    const qint64 ms = t.elapsed();
    *valid = rc == 0 && countFiles(outDir) == files.size();
    return rate(files.size(), ms);
}

double runConvert(const QString &exe, const QStringList &files, const QString &outDir, bool *valid)
{
    QDir(outDir).removeRecursively();
    QDir().mkpath(outDir);
    QElapsedTimer t;
    t.start();
    bool allRan = true;
    for (const QString &f : files) {
        const QString out = outDir + "/" + QFileInfo(f).fileName();
        const QString size = QString("%1x%1").arg(THUMB);
        allRan = QProcess::execute(exe, {f, "-thumbnail", size, out}) == 0 && allRan;
    }
    const qint64 ms = t.elapsed();
    *valid = allRan && countFiles(outDir) == files.size();
    return rate(files.size(), ms);
}

// The real ImageMagick, not a wrapper script that may stand in for it.
QString findConvert()
{
    for (const QString &name : {QString("convert-im6.q16"), QString("convert-im7.q16")}) {
        const QString exe = QStandardPaths::findExecutable(name);
        if (!exe.isEmpty())
            return exe;
    }
    const QString exe = QStandardPaths::findExecutable("convert");
    if (!exe.isEmpty() && QFileInfo(exe).canonicalFilePath().contains("im"))
        return exe;
    return QString();
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    // The job's thumbnails go to a cache of this run, not to the user's.
    QTemporaryDir cacheTmp;
    qputenv("XDG_CACHE_HOME", QFile::encodeName(cacheTmp.path()));

    QCommandLineParser parser;
    parser.addHelpOption();
    QCommandLineOption countOpt("count", "Number of JPEGs.", "N", "200");
    QCommandLineOption runsOpt("runs", "Runs per contestant; the best counts.", "R", "1");
    QCommandLineOption dirOpt("dir", "Keep the JPEGs in this folder.", "DIR");
    parser.addOptions({countOpt, runsOpt, dirOpt});
    parser.process(app);
    const int count = qMax(1, parser.value(countOpt).toInt());
    const int runs = qMax(1, parser.value(runsOpt).toInt());

    QTemporaryDir tmp;
    QString dpath = parser.value(dirOpt);
    if (dpath.isEmpty()) {
        if (!tmp.isValid()) {
            std::fprintf(stderr, "no temporary folder\n");
            return 1;
        }
        dpath = tmp.path() + "/jpegs";
    }
    QDir().mkpath(dpath);
    const QStringList files = makeFiles(QDir(dpath).absolutePath(), count);
    if (files.isEmpty()) {
        std::fprintf(stderr, "could not write the JPEGs\n");
        return 1;
    }
    qint64 bytes = 0;
    for (const QString &f : files)
        bytes += QFileInfo(f).size();
    QTemporaryDir outTmp;
    const QString outDir = outTmp.path();

    std::printf("%d JPEGs of %dx%d, %.1f MB on average; thumbnails of at most %d px; best of %d run(s)\n",
                count, IMG_W, IMG_H, bytes / 1e6 / count, THUMB, runs);
    std::printf("THREAD_PRIORITY %d, %d cores\n", getOptInt(THREAD_PRIORITY), std::thread::hardware_concurrency());

    const QString vips = QStandardPaths::findExecutable("vipsthumbnail");
    const QString convert = findConvert();

    auto best = [&](const QString &name, const std::function<double(bool *)> &fn) {
        Result r{name, 0, QString()};
        for (int i = 0; i < runs; ++i) {
            bool valid = false;
            const double v = fn(&valid);
            if (!valid) {
                r.note = "wrong output";
                r.perSec = 0;
                break;
            }
            r.perSec = std::max(r.perSec, v);
        }
        if (r.note.isEmpty())
            std::printf("  %-8s %8.2f thumbnails/s\n", qPrintable(name), r.perSec);
        else
            std::printf("  %-8s %s\n", qPrintable(name), qPrintable(r.note));
        std::fflush(stdout);
        return r;
    };

    const Result job = best("job", [&](bool *ok) { return runJob(files, ok); });
    Result vipsR{"vips", 0, "not installed (apt-get install libvips-tools)"};
    if (!vips.isEmpty())
        vipsR = best("vips", [&](bool *ok) { return runVips(vips, files, outDir + "/vips", ok); });
    else
        std::printf("  %-8s %s\n", "vips", qPrintable(vipsR.note));
    Result convR{"convert", 0, "not installed (apt-get install imagemagick)"};
    if (!convert.isEmpty())
        convR = best("convert", [&](bool *ok) { return runConvert(convert, files, outDir + "/convert", ok); });
    else
        std::printf("  %-8s %s\n", "convert", qPrintable(convR.note));
    const Result qtFull = best("qt-full", [&](bool *ok) { return runQtFull(files, ok); });

    std::printf("ratios (job / other):\n");
    for (const Result *r : std::initializer_list<const Result *>{&vipsR, &convR, &qtFull}) {
        if (job.perSec > 0 && r->perSec > 0)
            std::printf("  job / %-8s %6.2f\n", qPrintable(r->name), job.perSec / r->perSec);
    }
    return job.perSec > 0 ? 0 : 1;
}
