#include "engine/planner.h"

#include "engine/dategroup.h"
#include "engine/pathtext.h"
#include "fsutil/folderlisting.h"
#include "fsutil/fsutil.h"

#include <QCoreApplication>
#include <QFile>

#include <algorithm>

#include <cerrno>
#include <climits>


void MovePlan::set(const QString &dpathFrom, const QString &dpathTo)
{
    // A run plans its folders nearly in key order: one that goes after the
    // last key is put there without a search down the map.
    if (fromTo.isEmpty() || fromTo.lastKey() < dpathFrom) {
        fromTo.insert(fromTo.cend(), dpathFrom, dpathTo);
        ++plannedTo[dpathTo];
        return;
    }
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
    return firstFreeName(candidate, [this](const QString &dpath) { return isPlannedTo(dpath) || pathTaken(dpath); });
}

QString unnamableReason()
{
    return QCoreApplication::translate("Engine", "Not movable: the folder name is not valid text");
}

QString noDateReason()
{
    return QCoreApplication::translate("Engine", "Not planned: no picture in the folder gives a date");
}

bool folderNeedsDate(const CategoryFile &category, const QString &dpath)
{
    const int idx = category.match(dpath);
    return idx >= 0 && groupHasDateFields(category.groups.at(idx));
}

bool hasDateGroups(const CategoryFile &category)
{
    for (const QString &group : category.uniqGroups) {
        if (groupHasDateFields(group))
            return true;
    }
    return false;
}

Planner::Planner(const PlanSettings &s, MovePlan &p) : settings(s), plan(p) {}

Planner::~Planner() = default;

FolderDateCache &Planner::dates()
{
    if (settings.dates)
        return *settings.dates;
    if (!ownDates)
        ownDates = std::make_unique<FolderDateCache>();
    return *ownDates;
}

QString Planner::choose(const QString &candidate, QString &numberedFrom)
{
    int n = 0;
    const QString dpath = firstFreeName(
        candidate, [this](const QString &p) { return plan.isPlannedTo(p) || taken(p); },
        nextNumber.value(candidate, 0), &n);
    nextNumber.insert(candidate, n + 1);
    if (n > 0)
        numberedFrom = candidate;
    return dpath;
}

bool Planner::taken(const QString &dpath)
{
    // Below this many probes of one parent, lstat costs less than listing
    // a folder that may be large.
    constexpr int LIST_AFTER = 32;
    const qsizetype slash = dpath.lastIndexOf(QLatin1Char('/'));
    if (slash <= 0)
        return pathTaken(dpath);
    ParentNames &parent = parents[dpath.left(slash)];
    if (!parent.listed && ++parent.probes > LIST_AFTER) {
        FolderListing listing(QFile::encodeName(dpath.left(slash)));
        while (const FolderEntry *e = listing.next())
            parent.names.insert(QFile::decodeName(QByteArray::fromRawData(e->name, qsizetype(e->size))));
        if (listing.isOpen() && !listing.error()) {
            parent.listed = true;
        } else if (listing.error() == ENOENT || listing.error() == ENOTDIR) {
            // Nothing can be below a parent that is not a folder.
            parent.listed = true;
        } else {
            // A folder that may be searched but not listed: lstat it is.
            parent.probes = INT_MIN;
        }
    }
    if (parent.listed)
        return parent.names.contains(dpath.mid(slash + 1));
    return pathTaken(dpath);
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
        out.dpathTo = choose(joinPath(joinPath(settings.dpathMoveTo, out.group), lastPathName(dpath)), out.numberedFrom);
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
        out.dpathTo = choose(joinPath(base, lastPathName(dpath)), out.numberedFrom);
    }
    plan.set(dpath, out.dpathTo);
    return true;
}
