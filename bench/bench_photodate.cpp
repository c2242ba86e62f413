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
// run, all without the picture index. Then the plan through the picture
// index (an index of its own beside the tree): the first plan, which fills
// an empty index, and the second, which finds every picture in it, against
// the plan without the index and the plan without date fields; the second
// plan with TZ unset and set (a local time built per picture would look at
// /etc/localtime each time when it is unset); and the index's size per
// picture. Last, the two readers on the template JPEG in memory, and the
// file-name scan against a regular expression that finds the same dates.
#include "engine/dates/exifdate.h"
#include "engine/dates/filenamedate.h"
#include "engine/dates/photodate.h"
#include "engine/dates/pictureindex.h"
#include "engine/plan/planner.h"
#include "engine/plan/plansession.h"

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
#include <ctime>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Stands in the template as plain text, so generate() can swap it for another date by a byte
// replace. Any replacement must also be 19 characters long: a shorter or longer one would shift
// what follows and break the offsets inside the EXIF block.
const QByteArray TEMPLATE_DATE = "2019:06:14 10:20:30";

// False if the file can't be opened or takes fewer bytes than given. WriteOnly truncates, so an
// existing file is replaced.
bool writeBytes(const QString &fpath, const QByteArray &data)
{
    QFile f(fpath);
    return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
}

// A file that can't be opened gives the same empty array as an empty file. main() relies on this:
// a missing marker file simply compares unequal to the folder count.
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
    // execute() returns a negative number when the program can't be started, so the one test below
    // covers both a missing exiftool and one that fails. Without -overwrite_original exiftool
    // would leave a backup copy beside the template; the # in -Orientation#= passes the raw number
    // instead of a description.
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
    // The three date tags were set to the same text, so it must be found at least three times.
    // Fewer means that it isn't stored as plain text, and the replace in generate() would leave
    // folders with the template's date.
    return jpeg->count(TEMPLATE_DATE) >= 3 && !png->isEmpty();
}

// Spreads the folders over parents of 100 each: folder 1234 is A012/T001234. The list is in parent
// order, which main() needs when it collects the parents as targets.
QStringList termFolders(const QString &root, int nFolders)
{
    QStringList dirs;
    for (int i = 0; i < nFolders; ++i)
        dirs << QStringLiteral("%1/A%2/T%3").arg(root).arg(i / 100, 3, 10, QLatin1Char('0')).arg(i, 6, 10, QLatin1Char('0'));
    return dirs;
}

// Makes the whole tree and stops at the first failure. The template files stay in the root, where
// the in-memory test at the end of main() reads the JPEG again.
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
            // Always 19 characters, like TEMPLATE_DATE, and a real date, since the day stays
            // within 1 to 28. Folder 30, picture k = 2: year 2000 + 5, month 1 + 6, day 1 + 32 %
            // 28 = 5, so "2005:07:05 10:02:00".
            const QByteArray date = QStringLiteral("%1:%2:%3 10:%4:00")
                                        .arg(2000 + i % 25)
                                        .arg(1 + i % 12, 2, 10, QLatin1Char('0'))
                                        .arg(1 + (i + k) % 28, 2, 10, QLatin1Char('0'))
                                        .arg(k, 2, 10, QLatin1Char('0'))
                                        .toLatin1();
            QByteArray data = jpeg;
            // Replaces each occurrence, so the original, creation and modification dates of one
            // picture agree.
            data.replace(TEMPLATE_DATE, date);
            if (!writeBytes(QStringLiteral("%1/IMG_%2.JPG").arg(dirs.at(i)).arg(k + 1, 4, 10, QLatin1Char('0')), data))
                return false;
        }
        if (!writeBytes(dirs.at(i) + "/screenshot.png", png))
            return false;
    }
    // Written last, so the marker exists only if everything before it succeeded. A run that was
    // cut short leaves no marker, and the next one starts the tree anew.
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
            // Skips "." and ".." along with hidden files.
            if (e->d_name[0] == '.')
                continue;
            struct stat st;
            // Looks the name up relative to the open folder, so no full path is built per picture.
            // With flags 0 a symbolic link is followed and its target counted.
            if (::fstatat(::dirfd(d), e->d_name, &st, 0) == 0 && S_ISREG(st.st_mode))
                bytes += st.st_size;
        }
        ::closedir(d);
    }
    return bytes;
}

// The cache is local to the call: each run starts with an empty one and has to date the folders
// again. Returns how many folders got their date from EXIF, which main() prints for both readers
// as a check.
int datesOneThread(const QStringList &dirs)
{
    FolderDateCache cache;
    int exif = 0;
    for (const QString &dir : dirs)
        exif += cache.date(dir).source == PhotoDateSource::Exif;
    return exif;
}

// The same work as datesOneThread(), one pool task per folder, with all tasks sharing one cache.
// The pool is made inside the call, so starting its threads is part of the measured time.
int datesPool(const QStringList &dirs, int threads)
{
    FolderDateCache cache;
    QThreadPool pool;
    pool.setMaxThreadCount(threads);
    QAtomicInt exif = 0;
    // The folder name is captured by value, but cache and counter by reference, so this function
    // must not return before waitForDone().
    for (const QString &dir : dirs)
        pool.start([&cache, &exif, dir] {
            if (cache.date(dir).source == PhotoDateSource::Exif)
                exif.fetchAndAddRelaxed(1);
        });
    pool.waitForDone();
    return exif.loadRelaxed();
}

// rchar counts the bytes that the process has received from read calls, whether they came from the
// disk or from the page cache, so it is meaningful on a warm cache too. The count covers all
// threads; callers take the difference of two readings. Returns -1 if the count can't be read.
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

// Takes a copy because it sorts. Seven values give index 3, the true middle; six also give index
// 3, the upper of the two middle ones. The list must not be empty, which main() ensures by making
// at least one run.
double median(QList<double> v)
{
    std::sort(v.begin(), v.end());
    return v.at(v.size() / 2);
}

double minimum(const QList<double> &v) { return *std::min_element(v.begin(), v.end()); }

// Size in bytes, or -1 if the file can't be examined.
qint64 fileSize(const QString &path)
{
    struct stat st;
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? qint64(st.st_size) : -1;
}

// SQLite may keep a write-ahead log and a shared-memory file beside the database; they have to go
// with it for the next plan to start from nothing. Files that don't exist are passed over.
void removeIndex(const QString &path)
{
    for (const char *suffix : {"", "-wal", "-shm"})
        QFile::remove(path + QLatin1String(suffix));
}

// The index keeps only pictures left unchanged for its settle time before
// a run: a tree made just now waits for it.
void waitUntilSettled(const QString &lastWritten)
{
    struct stat st;
    if (::stat(QFile::encodeName(lastWritten).constData(), &st) != 0)
        return;
    for (;;) {
        struct timespec now;
        ::clock_gettime(CLOCK_REALTIME, &now);
        // Seconds until the file's last status change is 3.2 seconds old. Changed at 10.5 and now
        // 12.0: -2 + 0.5 + 3.2 = 1.7 seconds to wait. The loop computes it afresh after each
        // sleep, as a sleep may end early.
        const double left = double(st.st_ctim.tv_sec - now.tv_sec) + (st.st_ctim.tv_nsec - now.tv_nsec) / 1e9 + 3.2;
        if (left <= 0)
            return;
        ::usleep(useconds_t(left * 1e6));
    }
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QString base = QDir::tempPath();
    int nFolders = 2000, runs = 7;
    bool clean = false;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        // An option that takes a value counts only if another argument follows; unknown arguments
        // are ignored. The run count is raised to at least 1, also for text that isn't a number,
        // because minimum() and median() need a value.
        if (args.at(i) == "--root" && i + 1 < args.size())
            base = args.at(++i);
        else if (args.at(i) == "--folders" && i + 1 < args.size())
            nFolders = args.at(++i).toInt();
        else if (args.at(i) == "--runs" && i + 1 < args.size())
            runs = std::max(1, args.at(++i).toInt());
        else if (args.at(i) == "--clean")
            clean = true;
    }
    // The folder count is part of the name, so trees of different sizes can be kept side by side.
    const QString root = QStringLiteral("%1/folvane-bench-photodate-%2").arg(base).arg(nFolders);
    const QStringList dirs = termFolders(root, nFolders);
    // The marker must hold exactly this folder count; otherwise whatever is there is removed, so
    // that no leftovers mix with the new tree.
    if (readBytes(root + "/complete") != QByteArray::number(nFolders)) {
        std::printf("making %d term folders of 5 pictures below %s ...\n", nFolders, qPrintable(root));
        QDir(root).removeRecursively();
        if (!generate(root, dirs)) {
            std::fprintf(stderr, "could not make the tree\n");
            return 1;
        }
    }
    // Encoded once beforehand, so the floor isn't charged for converting names.
    QList<QByteArray> nativeDirs;
    for (const QString &dir : dirs)
        nativeDirs << QFile::encodeName(dir);
    const int threads = std::max(2, QThread::idealThreadCount());

    // Only plans, for running under a profiler: "plain" plans without date fields and index,
    // "noindex" with date fields but no index, "first" deletes the index before each round, and
    // any other value uses the index as it stands. It reads the two category files that an
    // ordinary run writes into the tree further down, so such a run must come first.
    if (qEnvironmentVariableIsSet("PROFILE_SECOND")) {
        QStringList targets;
        for (const QString &dir : dirs) {
            const QString top = dir.section('/', 0, -2);
            if (targets.isEmpty() || targets.last() != top)
                targets << top;
        }
        const QString ctgDates = root + "/dates.ctg";
        const bool plain = qEnvironmentVariable("PROFILE_SECOND") == "plain";
        QElapsedTimer t;
        for (int r = 0; r < runs; ++r) {
            if (qEnvironmentVariable("PROFILE_SECOND") == "first")
                for (const char *suffix : {"", "-wal", "-shm"})
                    QFile::remove(base + "/folvane-bench-photodate-index/pictures.sqlite" + suffix);
            t.start();
            PlanSession session;
            session.setUseIndex(!plain && qEnvironmentVariable("PROFILE_SECOND") != "noindex");
            session.setIndexPath(base + "/folvane-bench-photodate-index/pictures.sqlite");
            session.loadCategoryFile(plain ? root + "/plain.ctg" : ctgDates);
            session.addTargets(targets);
            session.makePlan();
            std::printf("%.3f %s\n", t.nsecsElapsed() / 1e9, qPrintable(session.indexMessage()));
        }
        return 0;
    }
    // Warm-up, and what one run reads.
    const qint64 treeBytes = walkFloor(nativeDirs);
    qint64 readBytesPerRun[2];
    int exifFolders[2];
    for (int quick = 0; quick < 2; ++quick) {
        // The setting lasts until the next call, so each measurement sets it before it starts.
        setQuickExifReader(quick);
        const qint64 before = bytesReadSoFar();
        exifFolders[quick] = datesOneThread(dirs);
        // Taken before the pool run, so the difference covers the single-threaded pass only.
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
        // Divides two times of the same round, so a machine that slows down for a while affects
        // both. Above 1 means that the quick reader was faster.
        oneRatio << oneT[0].last() / oneT[1].last();
        poolRatio << poolT[0].last() / poolT[1].last();
    }
    // The loop ends with the quick reader on; this states it for the plans that follow.
    setQuickExifReader(true);

    // Four JPEGs and one PNG per folder.
    const int nFiles = nFolders * 5;
    std::printf("%d term folders, %d pictures (%.1f MB), folders dated by EXIF: %d (exiv2), %d (quick), %d runs\n",
                nFolders, nFiles, treeBytes / 1e6, exifFolders[0], exifFolders[1], runs);
    std::printf("bytes read per picture: %.0f (exiv2), %.0f (quick); pictures average %.0f bytes\n",
                double(readBytesPerRun[0]) / nFiles, double(readBytesPerRun[1]) / nFiles, double(treeBytes) / nFiles);
    std::printf("%-34s %10s %10s %12s %12s\n", "", "min", "median", "min/floor", "median/floor");
    // The last two columns divide minimum by minimum and median by median, not run by run, so the
    // floor's own row shows 1.0.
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
    // Planning gets the parent folders as targets. Comparing with the last one is enough to avoid
    // duplicates because the list is ordered by parent: 2000 folders give 20 targets.
    for (const QString &dir : dirs) {
        const QString top = dir.section('/', 0, -2);
        if (targets.isEmpty() || targets.last() != top)
            targets << top;
    }
    const QString ctgPlain = root + "/plain.ctg", ctgDates = root + "/dates.ctg";
    const QByteArray moveTo = QFile::encodeName(base + "/folvane-bench-photodate-sorted");
    // The two category files differ only in the group, so the difference between their plans is
    // the cost of the date fields.
    writeBytes(ctgPlain, moveTo + "\nT0, Photos\n");
    writeBytes(ctgDates, moveTo + "\nT0, Photos/{year}/{year}-{month}\n");
    // A new session per call, so nothing held in an earlier one helps. It is destroyed before the
    // caller reads the timer, so its cleanup is included in the time.
    const auto planWith = [&targets](const QString &ctg) {
        PlanSession session;
        session.setUseIndex(false);
        session.loadCategoryFile(ctg);
        session.addTargets(targets);
        session.makePlan();
        return int(session.movePlan().fromTo.size());
    };
    QList<double> planPlainT, planDatesT[2], planRatios[2];
    int planned[3] = {0, 0, 0};
    // Round -1 is the warm-up: it does the same work, but its times are dropped, which leaves
    // exactly `runs` values per list.
    for (int r = -1; r < runs; ++r) {
        t.start();
        planned[0] = planWith(ctgPlain);
        const double p = t.nsecsElapsed() / 1e9;
        double d[2];
        for (int quick = 0; quick < 2; ++quick) {
            setQuickExifReader(quick);
            t.start();
            // Slot 0 is the plan without date fields, 1 exiv2 and 2 the quick reader; the printed
            // counts should agree if the plans are comparable.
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

    // Through the picture index, interleaved with the plans without it.
    waitUntilSettled(root + "/complete");
    const QString indexPath = base + "/folvane-bench-photodate-index/pictures.sqlite";
    QString note;
    // Like planWith(), but with a choice of index. The note keeps the last message that wasn't
    // empty, so a later quiet plan doesn't hide it.
    const auto planIndexed = [&](const QString &ctg, bool useIndex) {
        PlanSession session;
        session.setUseIndex(useIndex);
        session.setIndexPath(indexPath);
        session.loadCategoryFile(ctg);
        session.addTargets(targets);
        session.makePlan();
        if (!session.indexMessage().isEmpty())
            note = session.indexMessage();
        return int(session.movePlan().fromTo.size());
    };
    const QByteArray tzBefore = qgetenv("TZ");
    // When TZ had no value before, "set" names the system's own zone file, so that both cases mean
    // the same local time. tzset() makes the C library take up the change.
    const auto setTz = [&](bool set) {
        if (set)
            qputenv("TZ", tzBefore.isEmpty() ? QByteArray(":/etc/localtime") : tzBefore);
        else
            qunsetenv("TZ");
        ::tzset();
    };
    // These index the times, the planned counts and kindNames below, so the order of the names
    // must follow this one. STATS makes no plan, and its count stays 0.
    enum { PLAIN, STATS, NO_INDEX, FIRST, SECOND, SECOND_TZ, N_KINDS };
    QList<double> kindT[N_KINDS], secondPlain, secondFloor, firstNoIndex, firstPlain, tzRatio;
    int kindPlanned[N_KINDS] = {};
    qint64 indexBytes = 0;
    for (int r = -1; r < runs; ++r) {
        double d[N_KINDS];
        setTz(false);
        t.start();
        kindPlanned[PLAIN] = planIndexed(ctgPlain, true);
        d[PLAIN] = t.nsecsElapsed() / 1e9;
        t.start();
        walkFloor(nativeDirs);
        d[STATS] = t.nsecsElapsed() / 1e9;
        t.start();
        kindPlanned[NO_INDEX] = planIndexed(ctgDates, false);
        d[NO_INDEX] = t.nsecsElapsed() / 1e9;
        // From here the order matters: the first plan has to find no index, and the two after it
        // have to find the one it filled. The plans before this point can't affect it, as whatever
        // they left is deleted.
        removeIndex(indexPath);
        t.start();
        kindPlanned[FIRST] = planIndexed(ctgDates, true);
        d[FIRST] = t.nsecsElapsed() / 1e9;
        // Read between two timed parts, so it costs neither of them. Counts the database file
        // alone, without its side files.
        indexBytes = fileSize(indexPath);
        t.start();
        kindPlanned[SECOND] = planIndexed(ctgDates, true);
        d[SECOND] = t.nsecsElapsed() / 1e9;
        setTz(true);
        t.start();
        kindPlanned[SECOND_TZ] = planIndexed(ctgDates, true);
        d[SECOND_TZ] = t.nsecsElapsed() / 1e9;
        if (r < 0)
            continue;
        for (int k = 0; k < N_KINDS; ++k)
            kindT[k] << d[k];
        secondPlain << d[SECOND] / d[PLAIN];
        // Compares with a plan that also looks at each picture's file time. Second plan 0.30 s,
        // plain plan 0.20 s, floor 0.05 s: 0.30 / 0.25 = 1.2.
        secondFloor << d[SECOND] / (d[PLAIN] + d[STATS]);
        firstNoIndex << d[FIRST] / d[NO_INDEX];
        firstPlain << d[FIRST] / d[PLAIN];
        tzRatio << d[SECOND] / d[SECOND_TZ];
    }
    // A null array means that TZ wasn't set at all, unlike a TZ set to an empty text, so the two
    // are restored differently.
    if (tzBefore.isNull())
        qunsetenv("TZ");
    else
        qputenv("TZ", tzBefore);
    ::tzset();
    std::printf("\nplan through the picture index (%s), interleaved; planned: %d %d %d %d %d\n",
                qPrintable(indexPath), kindPlanned[PLAIN], kindPlanned[NO_INDEX], kindPlanned[FIRST],
                kindPlanned[SECOND], kindPlanned[SECOND_TZ]);
    if (!note.isEmpty())
        std::printf("the index said: %s\n", qPrintable(note));
    std::printf("%-44s %10s %10s\n", "", "min", "median");
    const char *kindNames[N_KINDS] = {"group without date fields", "floor: readdir + stat of the pictures",
                                      "date fields, no index (today's plan)",
                                  "date fields, first plan (empty index)", "date fields, second plan (TZ unset)",
                                  "date fields, second plan (TZ set)"};
    for (int k = 0; k < N_KINDS; ++k)
        std::printf("%-44s %9.3fs %9.3fs\n", kindNames[k], minimum(kindT[k]), median(kindT[k]));
    std::printf("ratios, run for run:                           min     median\n");
    std::printf("  second plan / plan without date fields     %6.2f %10.2f\n", minimum(secondPlain), median(secondPlain));
    std::printf("  second plan / (that plan + the floor)      %6.2f %10.2f\n", minimum(secondFloor), median(secondFloor));
    std::printf("  first plan / plan without the index        %6.2f %10.2f\n", minimum(firstNoIndex), median(firstNoIndex));
    std::printf("  first plan / plan without date fields      %6.2f %10.2f\n", minimum(firstPlain), median(firstPlain));
    std::printf("  second plan, TZ unset / TZ set             %6.2f %10.2f\n", minimum(tzRatio), median(tzRatio));
    std::printf("index file: %lld bytes, %.1f bytes per picture (%d pictures)\n", indexBytes,
                double(indexBytes) / nFiles, nFiles);
    // Leaves no filled index behind for a later run.
    removeIndex(indexPath);

    // The readers alone on the template JPEG in memory.
    const QByteArray jpeg = readBytes(root + "/template.jpg");
    const int reps = 20000;
    QList<double> exiv2T, quickT;
    // Sums the successes of both readers. If each reads the date every time, seven runs give 2 x
    // 20000 x 7 = 280000.
    int agree = 0;
    for (int r = 0; r < runs; ++r) {
        t.start();
        for (int i = 0; i < reps; ++i)
            agree += exiv2ExifDate(jpeg).isValid();
        // Nanoseconds to microseconds per read: 100 ms for 20000 reads is 5 us.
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
    // The year may not follow a digit; then come month and day, either with the same separator
    // twice (\2) or as eight digits together, and a time if there is one. In "Screenshot
    // 2023-08-12 at 10.15.00.png" the separator is "-", " at " leads to the time, and \11 requires
    // the second "." there. The 13-digit name fails because a digit follows the eighth.
    const QRegularExpression re(QStringLiteral(
        "(?<!\\d)(\\d{4})(?:([-_.])(\\d{2})\\2(\\d{2})|(\\d{2})(\\d{2}))(?!\\d)"
        "(?:(?: [^ \\d]{1,5} |[ _.T-])(?:(\\d{2})(\\d{2})(\\d{2})(?:\\d{3})?|(\\d{1,2})([-_.:])(\\d{2})\\11(\\d{2}))(?!\\d))?"));
    // Converted beforehand, so the expression isn't charged for decoding UTF-8.
    QStringList nameTexts;
    for (const QByteArray &n : names)
        nameTexts << QString::fromUtf8(n);
    const int nameReps = 20000;
    QList<double> scanT, reT;
    // Hits of both methods together. The expression matches six of the ten names, so it adds 6 x
    // 20000 = 120000 per run.
    int found = 0;
    for (int r = 0; r < runs; ++r) {
        t.start();
        for (int i = 0; i < nameReps; ++i)
            for (const QByteArray &n : names)
                found += dateFromFileName(n).isValid();
        // Nanoseconds per name: the time is divided by the repetitions and then by the ten names.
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
