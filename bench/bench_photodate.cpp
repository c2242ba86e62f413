// Times the photo date of every term folder of a synthetic tree against a
// floor: a plain readdir + stat walk of the same folders (what any look at
// the pictures' file times costs).
//
//   bench_photodate [--root DIR] [--folders 2000] [--runs 7] [--clean]
//
// The tree is made once below DIR (default: the temporary folder) and kept
// for later runs: each term folder holds four small JPEGs with EXIF dates
// (written by exiftool into one template, then copied with other dates)
// and one PNG without EXIF, which falls back to its file time. The runs are
// interleaved (floor, then one thread and a thread pool, each with exiv2
// alone and with the quick EXIF reader in front of it) after one warm-up
// run of each (warm cache); the figures are the minimum and the median.
// Then the plan of the same tree (search and planning, as the command line
// makes it) with a category entry whose group has date fields, by exiv2
// alone and with the quick reader, against the same entry without, run for
// run. Last, the two readers on the template JPEG in memory, and the
// file-name scan against a regular expression that finds the same dates.
#include "engine/exifdate.h"
#include "engine/filenamedate.h"
#include "engine/photodate.h"
#include "engine/planner.h"
#include "engine/plansession.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QThreadPool>

#include <algorithm>
#include <cstdio>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QByteArray TEMPLATE_DATE = "2019:06:14 10:20:30";

bool writeBytes(const QString &fpath, const QByteArray &data)
{
    QFile f(fpath);
    return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
}

QByteArray readBytes(const QString &fpath)
{
    QFile f(fpath);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A 160 x 120 JPEG with the EXIF a camera writes most often, and a PNG.
bool makeTemplates(const QString &dir, QByteArray *jpeg, QByteArray *png)
{
    QImage image(160, 120, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, qRgb(x, y, (x * y) & 0xff));
    const QString fjpeg = dir + "/template.jpg", fpng = dir + "/template.png";
    if (!image.save(fjpeg, nullptr, 85) || !image.save(fpng))
        return false;
    const QString date = QString::fromLatin1(TEMPLATE_DATE);
    const int rc = QProcess::execute("exiftool", {"-q", "-q", "-overwrite_original",
                                                  "-DateTimeOriginal=" + date, "-CreateDate=" + date,
                                                  "-ModifyDate=" + date, "-Make=Folvane", "-Model=Bench 1",
                                                  "-ExposureTime=1/125", "-FNumber=5.6", "-ISO=200",
                                                  "-Orientation#=1", fjpeg});
    if (rc != 0) {
        std::fprintf(stderr, "exiftool failed or is missing (package libimage-exiftool-perl)\n");
        return false;
    }
    *jpeg = readBytes(fjpeg);
    *png = readBytes(fpng);
    return jpeg->count(TEMPLATE_DATE) >= 3 && !png->isEmpty();
}

QStringList termFolders(const QString &root, int nFolders)
{
    QStringList dirs;
    for (int i = 0; i < nFolders; ++i)
        dirs << QStringLiteral("%1/A%2/T%3").arg(root).arg(i / 100, 3, 10, QLatin1Char('0')).arg(i, 6, 10, QLatin1Char('0'));
    return dirs;
}

bool generate(const QString &root, const QStringList &dirs)
{
    if (!QDir().mkpath(root))
        return false;
    QByteArray jpeg, png;
    if (!makeTemplates(root, &jpeg, &png))
        return false;
    for (int i = 0; i < dirs.size(); ++i) {
        if (!QDir().mkpath(dirs.at(i)))
            return false;
        for (int k = 0; k < 4; ++k) {
            const QByteArray date = QStringLiteral("%1:%2:%3 10:%4:00")
                                        .arg(2000 + i % 25)
                                        .arg(1 + i % 12, 2, 10, QLatin1Char('0'))
                                        .arg(1 + (i + k) % 28, 2, 10, QLatin1Char('0'))
                                        .arg(k, 2, 10, QLatin1Char('0'))
                                        .toLatin1();
            QByteArray data = jpeg;
            data.replace(TEMPLATE_DATE, date);
            if (!writeBytes(QStringLiteral("%1/IMG_%2.JPG").arg(dirs.at(i)).arg(k + 1, 4, 10, QLatin1Char('0')), data))
                return false;
        }
        if (!writeBytes(dirs.at(i) + "/screenshot.png", png))
            return false;
    }
    return writeBytes(root + "/complete", QByteArray::number(dirs.size()));
}

// The floor: list each folder and stat each visible entry.
qint64 walkFloor(const QList<QByteArray> &dirs)
{
    qint64 bytes = 0;
    for (const QByteArray &dir : dirs) {
        DIR *d = ::opendir(dir.constData());
        if (!d)
            continue;
        while (const dirent *e = ::readdir(d)) {
            if (e->d_name[0] == '.')
                continue;
            struct stat st;
            if (::fstatat(::dirfd(d), e->d_name, &st, 0) == 0 && S_ISREG(st.st_mode))
                bytes += st.st_size;
        }
        ::closedir(d);
    }
    return bytes;
}

int datesOneThread(const QStringList &dirs)
{
    FolderDateCache cache;
    int exif = 0;
    for (const QString &dir : dirs)
        exif += cache.date(dir).source == PhotoDateSource::Exif;
    return exif;
}

int datesPool(const QStringList &dirs, int threads)
{
    FolderDateCache cache;
    QThreadPool pool;
    pool.setMaxThreadCount(threads);
    QAtomicInt exif = 0;
    for (const QString &dir : dirs)
        pool.start([&cache, &exif, dir] {
            if (cache.date(dir).source == PhotoDateSource::Exif)
                exif.fetchAndAddRelaxed(1);
        });
    pool.waitForDone();
    return exif.loadRelaxed();
}

qint64 bytesReadSoFar()
{
    QFile io("/proc/self/io");
    if (!io.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : io.readAll().split('\n'))
        if (line.startsWith("rchar:"))
            return line.mid(6).trimmed().toLongLong();
    return -1;
}

double median(QList<double> v)
{
    std::sort(v.begin(), v.end());
    return v.at(v.size() / 2);
}

double minimum(const QList<double> &v) { return *std::min_element(v.begin(), v.end()); }

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QString base = QDir::tempPath();
    int nFolders = 2000, runs = 7;
    bool clean = false;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        if (args.at(i) == "--root" && i + 1 < args.size())
            base = args.at(++i);
        else if (args.at(i) == "--folders" && i + 1 < args.size())
            nFolders = args.at(++i).toInt();
        else if (args.at(i) == "--runs" && i + 1 < args.size())
            runs = std::max(1, args.at(++i).toInt());
        else if (args.at(i) == "--clean")
            clean = true;
    }
    const QString root = QStringLiteral("%1/folvane-bench-photodate-%2").arg(base).arg(nFolders);
    const QStringList dirs = termFolders(root, nFolders);
    if (readBytes(root + "/complete") != QByteArray::number(nFolders)) {
        std::printf("making %d term folders of 5 pictures below %s ...\n", nFolders, qPrintable(root));
        QDir(root).removeRecursively();
        if (!generate(root, dirs)) {
            std::fprintf(stderr, "could not make the tree\n");
            return 1;
        }
    }
    QList<QByteArray> nativeDirs;
    for (const QString &dir : dirs)
        nativeDirs << QFile::encodeName(dir);
    const int threads = std::max(2, QThread::idealThreadCount());

    // Warm-up, and what one run reads.
    const qint64 treeBytes = walkFloor(nativeDirs);
    qint64 readBytesPerRun[2];
    int exifFolders[2];
    for (int quick = 0; quick < 2; ++quick) {
        setQuickExifReader(quick);
        const qint64 before = bytesReadSoFar();
        exifFolders[quick] = datesOneThread(dirs);
        readBytesPerRun[quick] = bytesReadSoFar() - before;
        datesPool(dirs, threads);
    }

    // [0]: exiv2 alone, [1]: the quick reader first.
    QList<double> floorT, oneT[2], poolT[2], oneRatio, poolRatio;
    QElapsedTimer t;
    for (int r = 0; r < runs; ++r) {
        t.start();
        walkFloor(nativeDirs);
        floorT << t.nsecsElapsed() / 1e9;
        for (int quick = 0; quick < 2; ++quick) {
            setQuickExifReader(quick);
            t.start();
            datesOneThread(dirs);
            oneT[quick] << t.nsecsElapsed() / 1e9;
            t.start();
            datesPool(dirs, threads);
            poolT[quick] << t.nsecsElapsed() / 1e9;
        }
        oneRatio << oneT[0].last() / oneT[1].last();
        poolRatio << poolT[0].last() / poolT[1].last();
    }
    setQuickExifReader(true);

    const int nFiles = nFolders * 5;
    std::printf("%d term folders, %d pictures (%.1f MB), folders dated by EXIF: %d (exiv2), %d (quick), %d runs\n",
                nFolders, nFiles, treeBytes / 1e6, exifFolders[0], exifFolders[1], runs);
    std::printf("bytes read per picture: %.0f (exiv2), %.0f (quick); pictures average %.0f bytes\n",
                double(readBytesPerRun[0]) / nFiles, double(readBytesPerRun[1]) / nFiles, double(treeBytes) / nFiles);
    std::printf("%-34s %10s %10s %12s %12s\n", "", "min", "median", "min/floor", "median/floor");
    auto row = [&](const QByteArray &name, const QList<double> &v) {
        std::printf("%-34s %9.3fs %9.3fs %12.1f %12.1f\n", name.constData(), minimum(v), median(v),
                    minimum(v) / minimum(floorT), median(v) / median(floorT));
    };
    const QByteArray pool = QByteArray::number(threads) + " threads";
    row("floor: readdir + stat", floorT);
    row("folder dates, 1 thread, exiv2", oneT[0]);
    row("folder dates, 1 thread, quick", oneT[1]);
    row("folder dates, " + pool + ", exiv2", poolT[0]);
    row("folder dates, " + pool + ", quick", poolT[1]);
    std::printf("exiv2 / quick (per run): 1 thread min %.2f median %.2f; %s min %.2f median %.2f\n",
                minimum(oneRatio), median(oneRatio), pool.constData(), minimum(poolRatio), median(poolRatio));
    std::printf("per picture, 1 thread: %.1f us (exiv2), %.1f us (quick), floor %.1f us\n",
                minimum(oneT[0]) / nFiles * 1e6, minimum(oneT[1]) / nFiles * 1e6, minimum(floorT) / nFiles * 1e6);

    // The plan with and without date fields, interleaved.
    QStringList targets;
    for (const QString &dir : dirs) {
        const QString top = dir.section('/', 0, -2);
        if (targets.isEmpty() || targets.last() != top)
            targets << top;
    }
    const QString ctgPlain = root + "/plain.ctg", ctgDates = root + "/dates.ctg";
    const QByteArray moveTo = QFile::encodeName(base + "/folvane-bench-photodate-sorted");
    writeBytes(ctgPlain, moveTo + "\nT0, Photos\n");
    writeBytes(ctgDates, moveTo + "\nT0, Photos/{year}/{year}-{month}\n");
    const auto planWith = [&targets](const QString &ctg) {
        PlanSession session;
        session.loadCategoryFile(ctg);
        session.addTargets(targets);
        session.makePlan();
        return int(session.plan.fromTo.size());
    };
    QList<double> planPlainT, planDatesT[2], planRatios[2];
    int planned[3] = {0, 0, 0};
    for (int r = -1; r < runs; ++r) {
        t.start();
        planned[0] = planWith(ctgPlain);
        const double p = t.nsecsElapsed() / 1e9;
        double d[2];
        for (int quick = 0; quick < 2; ++quick) {
            setQuickExifReader(quick);
            t.start();
            planned[1 + quick] = planWith(ctgDates);
            d[quick] = t.nsecsElapsed() / 1e9;
        }
        setQuickExifReader(true);
        if (r < 0)
            continue; // warm-up
        planPlainT << p;
        for (int quick = 0; quick < 2; ++quick) {
            planDatesT[quick] << d[quick];
            planRatios[quick] << d[quick] / p;
        }
    }
    std::printf("\nplan of the %d folders (%d, %d and %d planned), interleaved:\n", nFolders, planned[0], planned[1],
                planned[2]);
    std::printf("%-34s %10s %10s %12s %12s\n", "", "min", "median", "min ratio", "median ratio");
    std::printf("%-34s %9.3fs %9.3fs\n", "group without date fields", minimum(planPlainT), median(planPlainT));
    std::printf("%-34s %9.3fs %9.3fs %12.2f %12.2f\n", "group with date fields, exiv2", minimum(planDatesT[0]),
                median(planDatesT[0]), minimum(planRatios[0]), median(planRatios[0]));
    std::printf("%-34s %9.3fs %9.3fs %12.2f %12.2f\n", "group with date fields, quick", minimum(planDatesT[1]),
                median(planDatesT[1]), minimum(planRatios[1]), median(planRatios[1]));
    std::printf("(ratios: to the plan without date fields, run for run)\n");

    // The readers alone on the template JPEG in memory.
    const QByteArray jpeg = readBytes(root + "/template.jpg");
    const int reps = 20000;
    QList<double> exiv2T, quickT;
    int agree = 0;
    for (int r = 0; r < runs; ++r) {
        t.start();
        for (int i = 0; i < reps; ++i)
            agree += exiv2ExifDate(jpeg).isValid();
        exiv2T << t.nsecsElapsed() / 1e3 / reps;
        t.start();
        for (int i = 0; i < reps; ++i)
            agree += quickExifDate(jpeg).answer == QuickExifDate::Date;
        quickT << t.nsecsElapsed() / 1e3 / reps;
    }
    std::printf("\none JPEG in memory (%lld bytes, %d dates read): exiv2 %.2f us (median %.2f), quick %.2f us "
                "(median %.2f)\n",
                qint64(jpeg.size()), agree, minimum(exiv2T), median(exiv2T), minimum(quickT), median(quickT));

    // The file-name scan against a regular expression for the same forms
    // (what a picture without EXIF costs on top of its file time).
    const QList<QByteArray> names{"IMG_20230812_101500.jpg", "PXL_20230812_101500123.MP.jpg",
                                  "IMG-20230812-WA0001.jpg", "Screenshot 2023-08-12 at 10.15.00.png",
                                  "WhatsApp Image 2023-08-12 at 10.15.00 (1).jpeg", "DSC_0001.JPG",
                                  "holiday at the lake.jpg", "P1010123.JPG", "signal-2023-08-12-101500.jpg",
                                  "IMG_1234567890123.jpg"};
    const QRegularExpression re(QStringLiteral(
        "(?<!\\d)(\\d{4})(?:([-_.])(\\d{2})\\2(\\d{2})|(\\d{2})(\\d{2}))(?!\\d)"
        "(?:(?: [^ \\d]{1,5} |[ _.T-])(?:(\\d{2})(\\d{2})(\\d{2})(?:\\d{3})?|(\\d{1,2})([-_.:])(\\d{2})\\11(\\d{2}))(?!\\d))?"));
    QStringList nameTexts;
    for (const QByteArray &n : names)
        nameTexts << QString::fromUtf8(n);
    const int nameReps = 20000;
    QList<double> scanT, reT;
    int found = 0;
    for (int r = 0; r < runs; ++r) {
        t.start();
        for (int i = 0; i < nameReps; ++i)
            for (const QByteArray &n : names)
                found += dateFromFileName(n).isValid();
        scanT << t.nsecsElapsed() / double(nameReps) / names.size();
        t.start();
        for (int i = 0; i < nameReps; ++i)
            for (const QString &n : nameTexts)
                found += re.match(n).hasMatch();
        reT << t.nsecsElapsed() / double(nameReps) / names.size();
    }
    std::printf("file-name dates (%d found): hand scan %.0f ns a name (median %.0f), regular expression match "
                "alone %.0f ns (median %.0f)\n",
                found, minimum(scanT), median(scanT), minimum(reT), median(reT));

    if (clean)
        QDir(root).removeRecursively();
    return 0;
}
