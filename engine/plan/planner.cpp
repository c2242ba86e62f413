#include "engine/plan/planner.h"

#include "engine/plan/dategroup.h"
#include "engine/pathtext.h"
#include "fsutil/folderlisting.h"
#include "fsutil/fsutil.h"

#include <QCoreApplication>
#include <QFile>

#include <algorithm>

#include <cerrno>
#include <climits>

#include <sys/stat.h>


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

QString verdictName(FolderMatch::Verdict verdict)
{
    switch (verdict) {
    case FolderMatch::Same: return QStringLiteral("same");
    case FolderMatch::Contained: return QStringLiteral("contained");
    case FolderMatch::Overlap: return QStringLiteral("overlap");
    case FolderMatch::Conflict: return QStringLiteral("conflict");
    case FolderMatch::New: return QStringLiteral("new");
    }
    return QString();
}

QString matchText(const PlanMatch &match)
{
    if (!match.compared)
        return QString();
    if (!match.error.isEmpty())
        return QCoreApplication::translate("Engine", "Not compared with %1: %2").arg(match.existing, match.error);
    const bool already = match.verdict == FolderMatch::Same || match.verdict == FolderMatch::Contained;
    if (already && match.merge) {
        return match.verdict == FolderMatch::Same
                   ? QCoreApplication::translate("Engine", "Already there: every picture is in %1").arg(match.existing)
                   : QCoreApplication::translate("Engine", "Already there: every picture is in %1, which holds more")
                         .arg(match.existing);
    }
    QString what;
    switch (match.verdict) {
    case FolderMatch::Same:
    case FolderMatch::Contained:
        what = QCoreApplication::translate("Engine", "Every picture is in %1 already").arg(match.existing);
        break;
    case FolderMatch::Overlap:
        what = QCoreApplication::translate("Engine", "%1 holds some of these files already (%n)", "", match.sameFiles)
                   .arg(match.existing);
        break;
    case FolderMatch::Conflict:
        what = QCoreApplication::translate("Engine", "%1 holds other content under names of these files (%n)", "",
                                           int(match.conflicts.size()))
                   .arg(match.existing);
        break;
    case FolderMatch::New:
        what = QCoreApplication::translate("Engine", "%1 holds none of these files").arg(match.existing);
        break;
    }
    if (!match.merge)
        return QCoreApplication::translate("Engine", "%1; moves as a numbered folder").arg(what);
    if (match.conflicts.isEmpty())
        return QCoreApplication::translate("Engine", "%1; merges: only the files not there go (%n)", "", match.newFiles)
            .arg(what);
    return QCoreApplication::translate("Engine", "%1; merges: those get numbered file names, nothing is overwritten")
        .arg(what);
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

TakenComparison::TakenComparison(const FolderMatch &m)
    : verdict(m.verdict), error(m.error), newFiles(int(m.newFiles.size())), sameFiles(int(m.sameFiles.size())),
      stopped(m.stopped)
{
    for (const FileConflict &c : m.conflicts)
        conflicts << c.name;
}

// The folders compared against, each listed once: many folders of a run
// want the same place ("2010", "DCIM", "01"), and the one there is the
// same for all of them. Bounded, so a run of a hundred thousand different
// places keeps only the last few.
class AgainstListings
{
public:
    const std::vector<StatEntry> *get(const QByteArray &path)
    {
        const auto it = listed.constFind(path);
        if (it != listed.cend())
            return &it.value();
        if (listed.size() >= KEPT)
            listed.clear();
        std::vector<StatEntry> entries;
        if (!listFolderEntries(path, true, entries))
            return nullptr; // the comparison lists it and says why it could not
        return &listed.insert(path, std::move(entries)).value();
    }

private:
    static constexpr qsizetype KEPT = 1024;
    QHash<QByteArray, std::vector<StatEntry>> listed;
};

Planner::Planner(const PlanSettings &s, MovePlan &p)
    : settings(s), plan(p), listings(std::make_unique<AgainstListings>())
{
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

QString Planner::choose(const QString &dpath, const QString &candidate, QString &numberedFrom)
{
    int n = 0;
    auto it = wanted.find(candidate);
    if (it == wanted.end())
        it = wanted.insert(candidate, Wanted());
    Wanted &w = it.value();
    const QString dpathTo = firstFreeName(
        candidate, [this](const QString &p) { return plan.isPlannedTo(p) || taken(p); }, w.next, &n);
    w.next = n + 1;
    if (n == 0)
        w.first = dpath;
    else
        numberedFrom = it.key(); // one copy of the text for all the folders that want it
    return dpathTo;
}

QString Planner::place(const QString &dpath, const QString &candidate, PlanMatch &match, QString &numberedFrom)
{
    // The usual case costs what it always did: a lookup or two, nothing read.
    auto known = wanted.find(candidate);
    if (known == wanted.end()) {
        if (!plan.isPlannedTo(candidate) && !taken(candidate)) {
            wanted.insert(candidate, Wanted{1, dpath});
            return candidate;
        }
    }
    if (!settings.compareTaken)
        return choose(dpath, candidate, numberedFrom);
    // Taken: by a folder on disk (a link or a file is no folder to merge
    // into), else by a folder planned there earlier, whose source is what
    // will be there.
    QString against;
    struct stat st;
    const QByteArray candidateBytes = QFile::encodeName(candidate);
    if (::lstat(candidateBytes.constData(), &st) == 0) {
        if (S_ISDIR(st.st_mode))
            against = candidate;
    } else if (known != wanted.end()) {
        against = known->first;
    }
    // A folder already at its own place moves beside itself, as it always did.
    if (against.isEmpty() || against == dpath)
        return choose(dpath, candidate, numberedFrom);

    TakenComparison m;
    if (!settings.prefetch || !settings.prefetch->take(dpath, against, m))
        m = compare(dpath, against);
    // Stopped: the plan ends here anyway; the folder is shown as it was.
    if (m.stopped || m.nothingCompared())
        return choose(dpath, candidate, numberedFrom);
    match.compared = true;
    match.verdict = m.verdict;
    // One copy of the text for all the folders that want it.
    match.existing = known != wanted.end() ? known.key() : candidate;
    match.error = m.error;
    match.newFiles = m.newFiles;
    match.sameFiles = m.sameFiles;
    match.conflicts = m.conflicts;
    switch (m.verdict) {
    case FolderMatch::Same:
    case FolderMatch::Contained:
        match.merge = true;
        break;
    case FolderMatch::Overlap:
        match.merge = settings.mergeMode == MergeMode::Auto;
        break;
    case FolderMatch::Conflict:
    case FolderMatch::New:
        break;
    }
    return match.merge ? match.existing : choose(dpath, candidate, numberedFrom);
}

TakenComparison Planner::compare(const QString &dpath, const QString &against)
{
    MatchOptions options;
    options.hashing.stop = settings.stop;
    const QByteArray dst = QFile::encodeName(against);
    options.dstEntries = listings->get(dst);
    return TakenComparison(compareFolders(QFile::encodeName(dpath), dst, settings.checksums, options));
}

QString wantedPath(const PlanSettings &settings, const QList<QRegularExpression> &regExps, const QString &dpath)
{
    if (settings.unnamable.contains(dpath))
        return QString();
    if (settings.categoryMode()) {
        for (int i = 0; i < regExps.size(); ++i) {
            if (!regExps.at(i).match(dpath).hasMatch())
                continue;
            const QString &group = settings.category->groups.at(i);
            if (groupHasDateFields(group))
                return QString();
            return joinPath(joinPath(settings.dpathMoveTo, group), lastPathName(dpath));
        }
        return QString();
    }
    const QString &base = settings.dpathTargetBase;
    if (dpath == base || parentPath(dpath) == base)
        return QString();
    return joinPath(base, lastPathName(dpath));
}

ComparePrefetch::ComparePrefetch(const PlanSettings &s) : settings(s), listings(std::make_unique<AgainstListings>())
{
    if (settings.categoryMode()) {
        // A pattern is matched here and on the plan's thread at once: each
        // side has its own.
        for (const QRegularExpression &re : settings.category->regExps)
            regExps << QRegularExpression(re.pattern(), re.patternOptions());
    }
    settings.stop = nullptr;
    settings.checksums = nullptr;
    settings.dates = nullptr;
    settings.prefetch = nullptr;
    if (settings.compareTaken)
        thread = std::thread([this] { work(); });
}

ComparePrefetch::~ComparePrefetch()
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        quit.store(true);
    }
    changed.notify_all();
    if (thread.joinable())
        thread.join();
}

void ComparePrefetch::found(const QString &dpath)
{
    // Handed over a few at a time: one lock per folder would cost the
    // search more than the helper saves on small trees.
    constexpr int HAND_OVER = 64;
    if (!noting.load(std::memory_order_relaxed))
        return;
    pending << dpath;
    if (pending.size() < HAND_OVER)
        return;
    {
        std::lock_guard<std::mutex> lock(mutex);
        queue << pending;
    }
    pending.clear();
    changed.notify_all();
}

void ComparePrefetch::searched(const QStringList &sorted)
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        queue << pending;
        terms = sorted;
        searchOver = true;
    }
    pending.clear();
    changed.notify_all();
}

bool ComparePrefetch::take(const QString &dpath, const QString &against, TakenComparison &out)
{
    // A folder the helper has not claimed is the plan's: the helper stops
    // where the plan is (at worst it compares this one in vain).
    std::unique_lock<std::mutex> lock(mutex);
    const auto it = results.find(dpath);
    if (it == results.end())
        return false;
    // The helper may add others meanwhile: the element stays, iterators
    // may not.
    Result &slot = it->second;
    changed.wait(lock, [&] { return slot.done; });
    const Result r = std::move(slot);
    results.erase(dpath);
    lock.unlock();
    if (!r.usable || r.against != against)
        return false;
    out = *r.match;
    return true;
}

void ComparePrefetch::work()
{
    // While the search goes on: the folders as it finds them, in the order
    // of the walk (which is the plan's, but for several targets). Once it
    // is over, the folders not reached yet are only noted: the plan starts
    // on them from the first while the helper goes from the last. Where
    // hardly a place is wanted twice (the usual tree), noting them costs
    // more than the comparisons it finds save: after the first thousand
    // the helper waits for the end of the search.
    constexpr int TRIAL = 1000;
    int noted = 0;
    int repeats = 0;
    for (bool over = false; !over;) {
        QStringList batch;
        {
            std::unique_lock<std::mutex> lock(mutex);
            changed.wait(lock, [&] { return quit.load() || searchOver.load() || !queue.isEmpty(); });
            if (quit.load())
                return;
            batch.swap(queue);
            over = searchOver.load() && batch.isEmpty();
        }
        for (const QString &dpath : std::as_const(batch)) {
            if (quit.load())
                return;
            if (!noting.load())
                break;
            const QString place = wantedPath(settings, regExps, dpath);
            if (place.isEmpty() || place == dpath)
                continue;
            // The first folder wanting a place is left for later: it is
            // compared only with a folder on disk.
            if (!firstWanting.try_emplace(place, dpath).second) {
                ++repeats;
                if (!searchOver.load())
                    compareAhead(dpath, place, isFolder(place));
            }
            if (++noted == TRIAL && repeats < TRIAL / 20)
                noting.store(false);
        }
    }
    // Then from the last folder back, until the plan is there.
    QStringList sorted;
    {
        std::lock_guard<std::mutex> lock(mutex);
        sorted = terms;
    }
    for (qsizetype i = sorted.size() - 1; i >= 0; --i) {
        if (quit.load() || planAt.load() >= i)
            return;
        const QString &dpath = sorted.at(i);
        const QString place = wantedPath(settings, regExps, dpath);
        if (place.isEmpty() || place == dpath)
            continue;
        compareAhead(dpath, place, isFolder(place));
    }
}

void ComparePrefetch::compareAhead(const QString &dpath, const QString &place, bool onDisk)
{
    // What the plan will compare it with: a folder there on disk, else the
    // first folder of the run that wants the place.
    const auto first = firstWanting.find(place);
    QString against;
    if (onDisk) {
        against = first != firstWanting.end() ? first->first : place;
    } else {
        if (first == firstWanting.end() || first->second == dpath)
            return;
        against = first->second;
    }
    Result *r = nullptr;
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (results.count(dpath))
            return;
        r = &results[dpath];
    }
    MatchOptions options;
    options.hashing.threads = 1;
    // Never hashed here: asked before the first file is read, this leaves
    // a comparison that needs checksums to the plan.
    options.hashing.stop = [] { return true; };
    const QByteArray dst = QFile::encodeName(against);
    options.dstEntries = listings->get(dst);
    auto match = std::make_unique<TakenComparison>(compareFolders(QFile::encodeName(dpath), dst, nullptr, options));
    {
        // r stays put: only the plan takes results out, and not this one
        // before it is done.
        std::lock_guard<std::mutex> lock(mutex);
        r->against = against;
        r->usable = !match->stopped;
        r->match = std::move(match);
        r->done = true;
    }
    changed.notify_all();
}

bool ComparePrefetch::isFolder(const QString &path)
{
    // As Planner::taken: most wanted paths share a few parents (the base,
    // the group folders), and an lstat for each would cost this core more
    // than the plan spends on the folder.
    constexpr int LIST_AFTER = 8;
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    Parent *parent = nullptr;
    if (slash > 0) {
        if (!lastParent || QStringView(path).left(slash) != lastParentPath) {
            lastParentPath = path.left(slash);
            lastParent = &parents[lastParentPath]; // stays put: the map's values do not move
        }
        parent = lastParent;
    }
    if (parent && !parent->listed && ++parent->probes > LIST_AFTER) {
        FolderListing listing(QFile::encodeName(path.left(slash)));
        while (const FolderEntry *e = listing.next()) {
            if (listing.typeOf(*e) == DT_DIR)
                parent->folders.insert(QFile::decodeName(QByteArray::fromRawData(e->name, qsizetype(e->size))));
        }
        if (listing.isOpen() && !listing.error())
            parent->listed = true;
        else if (listing.error() == ENOENT || listing.error() == ENOTDIR)
            parent->listed = true; // nothing below it
        else
            parent->probes = INT_MIN; // searchable but not listable: lstat it is
    }
    if (parent && parent->listed)
        return parent->folders.contains(path.mid(slash + 1));
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISDIR(st.st_mode);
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
        out.dpathTo = place(dpath, joinPath(joinPath(settings.dpathMoveTo, out.group), lastPathName(dpath)), out.match, out.numberedFrom);
    } else if (dpath == base) {
        // The base itself: a plan into itself could never be carried out.
        return true;
    } else if (parentPath(dpath) == base) {
        // Already directly in the base: nothing to move, nothing to show.
        return false;
    } else if (settings.unnamable.contains(dpath)) {
        out.blocked = unnamableReason();
        return true;
    } else {
        out.dpathTo = place(dpath, joinPath(base, lastPathName(dpath)), out.match, out.numberedFrom);
    }
    plan.set(dpath, out.dpathTo);
    return true;
}
