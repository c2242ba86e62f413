/*
 * Works out where each term folder should go and records it in a plan that maps sources to
 * destinations and counts how many sources share each destination. The planner builds a wanted
 * path from a category group or the targets' base, then keeps it, merges into what is there, or
 * takes a numbered name. A second thread walks the same folders from the other end and takes
 * checksums that such comparisons may need. Both sides derive the wanted path by the same rules,
 * which have to be kept in step.
 */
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

#include <sys/stat.h>


// Keeps plannedTo in step with fromTo: it counts the sources per destination, because folders that
// merge share one. All changes have to go through set, remove and clear, or freed destinations
// would stay taken.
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
        // Nothing changes, and going on would count this source twice.
        if (it.value() == dpathTo)
            return;
        // The old destination loses one source and is forgotten only at zero: if two folders go to
        // "/p/a" and one is planned elsewhere, "/p/a" stays planned with a count of 1.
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
    // The count is released before the entry is erased, since the destination is read through the
    // iterator. An unknown folder has already returned above.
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

// A destination the folder itself holds in the plan counts as taken too, so a caller that plans a
// folder again removes it first; otherwise the folder would be numbered against itself.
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

// Gives the text for what place() found out. The checks run from the strongest statement to the
// weakest: no comparison gives no text, and an error hides the verdict.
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
        // The number is the count of equal files. With 3 equal and 2 new files and a merge, the
        // whole text says "(3)" here and "(2)" in the merge part added below.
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
    // Without a merge the destination is a name beside the existing folder, whatever the verdict
    // was.
    if (!match.merge)
        return QCoreApplication::translate("Engine", "%1; moves as a numbered folder").arg(what);
    if (match.conflicts.isEmpty())
        return QCoreApplication::translate("Engine", "%1; merges: only the files not there go (%n)", "", match.newFiles)
            .arg(what);
    return QCoreApplication::translate("Engine", "%1; merges: those get numbered file names, nothing is overwritten")
        .arg(what);
}

// Uses the same match and group lookup as planFolder, so that the pictures read during the search
// are those of the folders whose date the plan will ask for.
bool folderNeedsDate(const CategoryFile &category, const QString &dpath)
{
    const int idx = category.match(dpath);
    return idx >= 0 && groupHasDateFields(category.groups.at(idx));
}

// One group with date fields is enough; the session uses this to decide whether a run needs the
// index and the date reading at all.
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

// Uses the caller's cache when there is one, so that dates read ahead are found. Otherwise a cache
// is made at the first request and kept by this planner.
FolderDateCache &Planner::dates()
{
    if (settings.dates)
        return *settings.dates;
    if (!ownDates)
        ownDates = std::make_unique<FolderDateCache>();
    return *ownDates;
}

// Finds a free name for the candidate and remembers how far the numbers have been used. n stays 0
// when the candidate itself is free.
QString Planner::choose(const QString &dpath, const QString &candidate, QString &numberedFrom)
{
    int n = 0;
    Wanted &w = wanted[candidate];
    const QString dpathTo = firstFreeName(
        candidate, [this](const QString &p) { return plan.isPlannedTo(p) || taken(p); }, w.next, &n);
    // The next folder wanting this name starts after the number just given: after 4 it tries 5, so
    // many folders with one name do not probe all the earlier numbers again.
    w.next = n + 1;
    if (n == 0)
        w.first = dpath;
    else
        numberedFrom = candidate;
    return dpathTo;
}

// Returns the destination but does not enter it in the plan; planFolder does that afterwards.
// Fills match only when a comparison gave something to tell, and numberedFrom only when a number
// was needed.
QString Planner::place(const QString &dpath, const QString &candidate, PlanMatch &match, QString &numberedFrom)
{
    // The usual case costs what it always did: a lookup or two, nothing read.
    auto known = wanted.find(candidate);
    if (known == wanted.end()) {
        if (!plan.isPlannedTo(candidate) && !taken(candidate)) {
            // The number search for the next folder of this name starts at 1, and this folder
            // becomes the one it is compared with.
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
    // lstat does not follow links, so a link to a folder is not taken for a folder here.
    if (::lstat(candidateBytes.constData(), &st) == 0) {
        if (S_ISDIR(st.st_mode))
            against = candidate;
    } else if (known != wanted.end()) {
        // Nothing is on disk at the candidate yet, so the comparison reads the folder that is
        // planned to go there. If that name was never given out by this planner, there is nothing
        // to compare and the folder is numbered.
        against = known->first;
    }
    // A folder already at its own place moves beside itself, as it always did.
    if (against.isEmpty() || against == dpath)
        return choose(dpath, candidate, numberedFrom);

    MatchOptions options;
    options.hashing.stop = settings.stop;
    // The checksums of the plan, and those taken ahead of it, which become
    // the plan's as they are used.
    struct Sums : ChecksumCache {
        ChecksumCache *own = nullptr;
        ChecksumCache *ahead = nullptr;
        bool lookup(const FileKey &key, Checksum128 *sum) override
        {
            if (own && own->lookup(key, sum))
                return true;
            if (!ahead || !ahead->lookup(key, sum))
                return false;
            // Copied over, so that the plan's cache keeps a sum it used even when the other cache
            // is gone.
            if (own)
                own->store(key, *sum);
            return true;
        }
        void store(const FileKey &key, const Checksum128 &sum) override
        {
            // New sums go to the plan's cache only; the one filled ahead is read here but not
            // written.
            if (own)
                own->store(key, sum);
        }
    } sums;
    sums.own = settings.checksums;
    sums.ahead = settings.ahead;
    const FolderMatch m = compareFolders(QFile::encodeName(dpath), QFile::encodeName(against),
                                         sums.own || sums.ahead ? &sums : nullptr, options);
    // Stopped: the plan ends here anyway; the folder is shown as it was.
    if (m.stopped)
        return choose(dpath, candidate, numberedFrom);
    // Nothing compared (only hidden files or sub-folders): nothing to tell.
    if (m.error.isEmpty() && m.newFiles.isEmpty() && m.sameFiles.isEmpty() && m.conflicts.isEmpty())
        return choose(dpath, candidate, numberedFrom);
    match.compared = true;
    match.verdict = m.verdict;
    // Names the destination even when the comparison read the source of a folder planned there,
    // because that is where the pictures will be.
    match.existing = candidate;
    match.error = m.error;
    match.newFiles = int(m.newFiles.size());
    match.sameFiles = int(m.sameFiles.size());
    for (const FileConflict &c : m.conflicts)
        match.conflicts << c.name;
    // A folder that brings nothing new merges in every mode, one that shares some files only in
    // the Auto mode. With conflicting or wholly different content it keeps a place of its own.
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
    // A merge returns the candidate although it is taken, so several sources can end up with the
    // same destination.
    return match.merge ? candidate : choose(dpath, candidate, numberedFrom);
}

// The destination planFolder would ask for, before any numbering, or empty when there is none or
// it cannot be told without reading pictures. It runs on the prefetch thread, hence the separate
// regExps, whose positions must match those of the category's groups.
QString wantedPath(const PlanSettings &settings, const QList<QRegularExpression> &regExps, const QString &dpath)
{
    if (settings.unnamable.contains(dpath))
        return QString();
    if (settings.categoryMode()) {
        // The first pattern that matches decides, so the order of the list matters.
        for (int i = 0; i < regExps.size(); ++i) {
            if (!regExps.at(i).match(dpath).hasMatch())
                continue;
            const QString &group = settings.category->groups.at(i);
            // The filled group depends on the pictures' dates, which are not read here.
            if (groupHasDateFields(group))
                return QString();
            // With "/pics" as the base, the group "Trips" and the folder "/in/rome" this gives
            // "/pics/Trips/rome".
            return joinPath(joinPath(settings.dpathMoveTo, group), lastPathName(dpath));
        }
        return QString();
    }
    const QString &base = settings.dpathTargetBase;
    if (dpath == base || parentFolder(dpath) == base)
        return QString();
    return joinPath(base, lastPathName(dpath));
}

ComparePrefetch::ComparePrefetch(const PlanSettings &s, const QStringList &t) : settings(s), terms(t)
{
    if (settings.categoryMode()) {
        // A pattern is matched here and on the plan's thread at once: each
        // side has its own.
        for (const QRegularExpression &re : settings.category->regExps)
            regExps << QRegularExpression(re.pattern(), re.patternOptions());
    }
    // These belong to the plan's thread, so the copy held here lets go of them. The category is
    // still read through its pointer and must outlive this object.
    settings.stop = nullptr;
    settings.checksums = nullptr;
    settings.dates = nullptr;
    // Started last, when everything work() reads has been set.
    thread = std::thread([this] { work(); });
}

// The flag is set before the join, or the join would wait until all remaining folders were hashed.
// The thread uses members of this object and so has to end before they are destroyed.
ComparePrefetch::~ComparePrefetch()
{
    quit.store(true);
    thread.join();
}

// Fills ahead with sums for files that a comparison is likely to need. It only saves time: a
// folder skipped here is compared by the plan all the same.
void ComparePrefetch::work()
{
    MatchOptions options; // for the size below which files are compared byte by byte
    if (!settings.compareTaken)
        return;
    // Goes from the last folder towards the plan, so the two do not work on the same folders until
    // they meet.
    for (int i = int(terms.size()) - 1; i >= 0; --i) {
        // Ends when the plan is one folder away: for i = 10, as soon as planAt is 9.
        if (quit.load() || planAt.load(std::memory_order_relaxed) >= i - 1)
            return;
        const QString &dpath = terms.at(i);
        const QString wanted = wantedPath(settings, regExps, dpath);
        if (wanted.isEmpty() || wanted == dpath)
            continue;
        // Only a destination that is already on disk is read ahead; a folder that is merely
        // planned there is left to the plan.
        if (!isFolder(wanted))
            continue;
        const QByteArray dst = QFile::encodeName(wanted);
        const QByteArray src = QFile::encodeName(dpath);
        std::vector<StatEntry> srcEntries, dstEntries;
        if (!listFolderEntries(src, false, srcEntries) || !listFolderEntries(dst, false, dstEntries))
            continue;
        // Holds pointers into dstEntries, which must not change while this is in use.
        QHash<QByteArray, const StatEntry *> there;
        for (const StatEntry &e : dstEntries)
            there.insert(e.name, &e);
        QList<QByteArray> paths;
        QList<FileKey> keys;
        // Queues a file once per version: a file met under two names, or one hashed for an earlier
        // folder, has the same key and is skipped. paths and keys grow together and share their
        // index.
        const auto add = [&](const QByteArray &path, const StatEntry &e) {
            const FileKey key{e.dev, e.ino, e.size, e.mtimeNs};
            Checksum128 known;
            if (keys.contains(key) || ahead.lookup(key, &known))
                return;
            paths << path;
            keys << key;
        };
        for (const StatEntry &s : srcEntries) {
            const StatEntry *d = there.value(s.name);
            // Only pairs whose contents are in doubt are hashed. Different sizes already tell
            // files apart, small files are compared directly, and one device and inode number
            // means the same file.
            if (!d || s.kind != StatEntry::File || d->kind != StatEntry::File || s.statError || d->statError
                || s.size != d->size || s.size < options.byteCompareBelow || (s.dev == d->dev && s.ino == d->ino))
                continue;
            add(src + '/' + s.name, s);
            add(dst + '/' + s.name, *d);
        }
        if (paths.isEmpty())
            continue;
        HashControl control;
        control.threads = 1;
        // The same test as at the head of the loop, so that long hashing also gives way when the
        // plan comes near.
        control.stop = [this, i] { return quit.load() || planAt.load(std::memory_order_relaxed) >= i - 1; };
        const HashRun run = hashFiles(paths, control);
        // Results are matched to keys by index. A file changed after the listing comes back with
        // another size or time, so its key differs and its sum is dropped.
        for (int k = 0; k < run.results.size(); ++k) {
            // Only a checksum of the version listed counts.
            if (run.results.at(k).ok && run.results.at(k).key == keys.at(k))
                ahead.store(keys.at(k), run.results.at(k).sum);
        }
    }
}

bool ComparePrefetch::isFolder(const QString &path)
{
    // As Planner::taken: most wanted paths share a few parents (the base,
    // the group folders), and an lstat for each would cost this core more
    // than the plan spends on the folder.
    constexpr int LIST_AFTER = 8;
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    // The pointer is null for a path directly below the root or without a slash; such a path gets
    // an lstat each time.
    Parent *parent = slash > 0 ? &parents[path.left(slash)] : nullptr;
    // The first 8 questions about a parent use lstat and the 9th lists it. After the INT_MIN
    // below, the count stays negative and the listing is not tried again.
    if (parent && !parent->listed && ++parent->probes > LIST_AFTER) {
        FolderListing listing(QFile::encodeName(path.left(slash)));
        while (const FolderEntry *e = listing.next()) {
            if (listing.typeOf(*e) == DT_DIR)
                parent->folders.insert(QFile::decodeName(QByteArray::fromRawData(e->name, qsizetype(e->size))));
        }
        // A listing broken off by an error is not used, since a name missing from it would prove
        // nothing.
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

// Tells whether anything at all bears this name, files and links included, since each of them
// blocks a destination. The disk alone is asked; callers check the plan separately.
bool Planner::taken(const QString &dpath)
{
    // Below this many probes of one parent, lstat costs less than listing
    // a folder that may be large.
    constexpr int LIST_AFTER = 32;
    const qsizetype slash = dpath.lastIndexOf(QLatin1Char('/'));
    if (slash <= 0)
        return pathTaken(dpath);
    // Answers are shared per parent: "/pics/Trips/rome" is split at index 11 into the parent
    // "/pics/Trips" and the name "rome".
    ParentNames &parent = parents[dpath.left(slash)];
    // The 33rd question lists the parent once, and later ones are answered from that listing.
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

// Returns false only for a folder that already lies directly in the base. True with an empty
// dpathTo means the folder is shown without a move, with blocked or unplanned giving the reason
// where there is one.
bool Planner::planFolder(const QString &dpath, PlannedFolder &out)
{
    out = PlannedFolder();
    out.dpath = dpath;
    const QString &base = settings.dpathTargetBase;
    if (settings.categoryMode()) {
        const int idx = settings.category->match(dpath);
        // No pattern matches: the folder is shown without a group. This comes before the check of
        // the name, so such a folder is not reported as blocked.
        if (idx < 0)
            return true;
        if (settings.unnamable.contains(dpath)) {
            out.blocked = unnamableReason();
            return true;
        }
        out.group = settings.category->groups.at(idx);
        if (groupHasDateFields(out.group)) {
            const FolderDate fd = dates().date(dpath);
            // The group as written is kept here, because out.group is replaced by the filled text
            // below. If no date is found, out.group stays as written.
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
    } else if (parentFolder(dpath) == base) {
        // Already directly in the base: nothing to move, nothing to show.
        return false;
    } else if (settings.unnamable.contains(dpath)) {
        out.blocked = unnamableReason();
        return true;
    } else {
        out.dpathTo = place(dpath, joinPath(base, lastPathName(dpath)), out.match, out.numberedFrom);
    }
    // Entered only after place() has chosen, or the folder would find its own destination taken.
    // From here on, later folders see this destination as planned.
    plan.set(dpath, out.dpathTo);
    return true;
}
