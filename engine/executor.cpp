/*
 * Carries out folder moves one by one and, in a separate call, sweeps empty folders from below a
 * base. Both loops work alike: progress is reported, the stop question is asked, then the step is
 * made. A step that fails goes into a failure list and the run continues; moves already made are
 * not rolled back.
 */
#include "engine/executor.h"

#include "engine/pathtext.h"
#include "fsutil/fsutil.h"

#include <QCoreApplication>
#include <QDir>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

// Empty for 0, so that a failure without an errno does not read as "Success".
QString errnoText(int err)
{
    return err ? QString::fromLocal8Bit(std::strerror(err)) : QString();
}

// An unset stop must be tested first: calling an empty std::function throws.
bool stopped(const RunControl &c)
{
    return c.stop && c.stop();
}

} // namespace

MoveRunResult executeMoves(const QList<MoveJob> &jobs, const RunControl &control,
                           const std::function<void(const MoveJob &)> &onMoved)
{
    MoveRunResult result;
    const int n = int(jobs.size());
    for (int k = 0; k < n; ++k) {
        if (control.progress)
            control.progress(k, n);
        if (stopped(control)) {
            result.stopped = true;
            break;
        }
        const MoveJob &job = jobs.at(k);
        // A copy, because moveDirUnique() changes it to the path really used.
        QString dpathTo = job.dpathTo;
        if (job.dpathFrom.isEmpty() || dpathTo.isEmpty())
            continue;
        // Cleared so that a failure that sets no errno does not show an older call's error.
        errno = 0;
        if (!moveDirUnique(job.dpathFrom, dpathTo)) {
            const int err = errno;
            result.failures.append({job.dpathFrom, errnoText(err)});
            continue;
        }
        const MoveJob done{job.dpathFrom, dpathTo};
        result.moved.append(done);
        if (onMoved)
            onMoved(done);
    }
    // Three jobs report (0,3), (1,3), (2,3) and finally (3,3); a stopped run omits the last.
    if (control.progress && !result.stopped)
        control.progress(n, n);
    return result;
}

QList<MoveFailure> deleteEmptyFolders(const QString &dpathBase, const RunControl &control)
{
    QList<MoveFailure> failures;
    // Cleaned before comparing, so that "/home/.." counts as the root.
    if (control.progress && (dpathBase.isEmpty() || QDir::cleanPath(QDir(dpathBase).absolutePath()) == QDir::rootPath()))
        control.progress(0, 0);
    // Without a run there is no base: an empty path would mean the current
    // folder. The root of the file system is never swept either, since its
    // empty folders are mount points and system places, not leftovers.
    if (dpathBase.isEmpty() || QDir::cleanPath(QDir(dpathBase).absolutePath()) == QDir::rootPath())
        return failures;
    // Linked folders are left alone: their contents lie outside the base.
    QStringList dnameList =
        QDir(dpathBase).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks, QDir::NoSort);
    std::sort(dnameList.begin(), dnameList.end());
    const int n = int(dnameList.size());
    if (n == 0 && control.progress)
        control.progress(0, 0);
    for (int k = 0; k < n; ++k) {
        if (control.progress)
            control.progress(k, n);
        if (stopped(control))
            break;
        const QString dpathSub = joinPath(dpathBase, dnameList.at(k));
        QStringList scratch;
        // Names the direct subfolder, even when the obstacle lies deeper.
        if (!removeEmptyDirs(dpathSub, scratch, true))
            failures.append({dpathSub, QCoreApplication::translate("Engine", "a folder below it could not be removed")});
    }
    return failures;
}
