#include "engine/planner.h"

#include "engine/dategroup.h"
#include "engine/pathtext.h"
#include "fsutil/fsutil.h"

#include <QCoreApplication>
#include <QFile>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include <sys/stat.h>

bool pathTaken(const QString &path)
{
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

void MovePlan::set(const QString &dpathFrom, const QString &dpathTo)
{
    auto it = fromTo.find(dpathFrom);
    if (it != fromTo.end()) {
        if (it.value() == dpathTo)
            return;
        auto h = plannedTo.find(it.value());
        if (h != plannedTo.end() && --h.value() <= 0)
            plannedTo.erase(h);
        it.value() = dpathTo;
    } else {
        fromTo.insert(dpathFrom, dpathTo);
    }
    ++plannedTo[dpathTo];
}

void MovePlan::remove(const QString &dpathFrom)
{
    auto it = fromTo.find(dpathFrom);
    if (it == fromTo.end())
        return;
    auto h = plannedTo.find(it.value());
    if (h != plannedTo.end() && --h.value() <= 0)
        plannedTo.erase(h);
    fromTo.erase(it);
}

void MovePlan::clear()
{
    fromTo.clear();
    plannedTo.clear();
}

QString MovePlan::freeToPath(const QString &candidate) const
{
    for (int n = 0;; ++n) {
        const QString dpath = n == 0 ? candidate : numberedName(candidate, n);
        if (!isPlannedTo(dpath) && !pathTaken(dpath))
            return dpath;
    }
}

QString unnamableReason()
{
    return QCoreApplication::translate("Engine", "Not movable: the folder name is not valid text");
}

QString noDateReason()
{
    return QCoreApplication::translate("Engine", "Not planned: no picture in the folder gives a date");
}

// Helper threads that read folder dates into the cache ahead of the
// planner, which walks the same list in the same order: each takes the
// next folder not yet taken. A folder the planner reaches first it reads
// itself; one a helper is reading it waits for (the cache sees to both).
class DatePrefetch
{
public:
    DatePrefetch(FolderDateCache &cache, QStringList dpaths) : cache(cache), dpaths(std::move(dpaths))
    {
        // The planner's thread reads too; one helper per core keeps the
        // disk and the cores busy without crowding a shared machine.
        const int nThreads = std::clamp(QThread::idealThreadCount(), 1, 4);
        for (int i = 0; i < nThreads && i < this->dpaths.size(); ++i)
            threads.emplace_back([this] { work(); });
    }
    ~DatePrefetch()
    {
        stop = true;
        for (std::thread &t : threads)
            t.join();
    }

private:
    void work()
    {
        for (;;) {
            const int i = next.fetch_add(1);
            if (stop || i >= dpaths.size())
                return;
            cache.date(dpaths.at(i));
        }
    }
    FolderDateCache &cache;
    const QStringList dpaths;
    std::atomic<int> next{0};
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
};

Planner::Planner(const PlanSettings &s, MovePlan &p) : settings(s), plan(p)
{
    if (settings.categoryMode()) {
        for (const QString &group : settings.category->uniqGroups)
            anyDateGroup = anyDateGroup || groupHasDateFields(group);
    }
}

Planner::~Planner() = default;

FolderDateCache &Planner::dates()
{
    if (settings.dates)
        return *settings.dates;
    if (!ownDates)
        ownDates = std::make_unique<FolderDateCache>();
    return *ownDates;
}

void Planner::prefetchDates(const QStringList &dpaths)
{
    if (!anyDateGroup)
        return;
    QStringList need;
    for (const QString &dpath : dpaths) {
        const int idx = settings.category->match(dpath);
        if (idx >= 0 && groupHasDateFields(settings.category->groups.at(idx)) && !settings.unnamable.contains(dpath))
            need << dpath;
    }
    prefetch.reset();
    prefetch = std::make_unique<DatePrefetch>(dates(), need);
}

QString Planner::choose(const QString &candidate)
{
    int n = nextNumber.value(candidate, 0);
    QString dpath;
    for (;; ++n) {
        dpath = n == 0 ? candidate : numberedName(candidate, n);
        if (!plan.isPlannedTo(dpath) && !pathTaken(dpath))
            break;
    }
    nextNumber.insert(candidate, n + 1);
    return dpath;
}

bool Planner::planFolder(const QString &dpath, PlannedFolder &out)
{
    out = PlannedFolder();
    out.dpath = dpath;
    const QString &base = settings.dpathTargetBase;
    if (settings.categoryMode()) {
        const int idx = settings.category->match(dpath);
        if (idx < 0)
            return true;
        if (settings.unnamable.contains(dpath)) {
            out.blocked = unnamableReason();
            return true;
        }
        out.group = settings.category->groups.at(idx);
        if (groupHasDateFields(out.group)) {
            const FolderDate fd = dates().date(dpath);
            out.dateGroup = out.group;
            out.date = fd.date;
            out.dateSource = fd.source;
            const QString filled = fillDateGroup(out.group, fd.date);
            if (filled.isEmpty()) {
                out.unplanned = noDateReason();
                return true;
            }
            out.group = filled;
        }
        out.dpathTo = choose(joinPath(joinPath(settings.dpathMoveTo, out.group), lastPathName(dpath)));
    } else if (dpath == base) {
        // The base itself: a plan into itself could never be carried out.
        return true;
    } else if (parentFolder(dpath) == base) {
        // Already directly in the base: nothing to move, nothing to show.
        return false;
    } else if (settings.unnamable.contains(dpath)) {
        out.blocked = unnamableReason();
        return true;
    } else {
        out.dpathTo = choose(joinPath(base, lastPathName(dpath)));
    }
    plan.set(dpath, out.dpathTo);
    return true;
}

PlanResult planTargets(const QStringList &targets, const CategoryFile *category,
                       const std::function<void(int)> &progress)
{
    PlanResult r;
    QStringList clean;
    for (const QString &t : targets) {
        const QString dpath = absoluteCleanPath(t);
        if (!t.isEmpty() && isDirPath(dpath) && !clean.contains(dpath))
            clean << dpath;
    }
    std::sort(clean.begin(), clean.end());
    SearchControl control;
    control.progress = progress;
    r.search = searchTermFolders(clean, control);
    r.settings.category = category;
    r.settings.dpathTargetBase = r.search.base;
    r.settings.dpathMoveTo = category ? category->dpathMoveTo : QString();
    if (r.settings.dpathMoveTo.isEmpty())
        r.settings.dpathMoveTo = r.search.base;
    r.settings.unnamable = QSet<QString>(r.search.unnamable.cbegin(), r.search.unnamable.cend());
    Planner planner(r.settings, r.plan);
    planner.prefetchDates(r.search.terms);
    PlannedFolder f;
    for (const QString &dpath : std::as_const(r.search.terms)) {
        if (planner.planFolder(dpath, f))
            r.folders << f;
    }
    return r;
}
