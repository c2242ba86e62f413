#include "engine/plan/plansession.h"

#include "engine/plan/dategroup.h"
#include "engine/dates/indexchecksumcache.h"
#include "engine/changes/journalhistory.h"
#include "engine/pathtext.h"
#include "engine/plan/wildcard.h"
#include "fsutil/folderlisting.h"
#include "fsutil/fsutil.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QFileInfo>

#include <algorithm>

#include <sys/stat.h>

namespace {

// Planned folders handed over at a time.
constexpr int BATCH = 512;
// How often the plan reports its progress.
constexpr qint64 PROGRESS_EVERY_MS = 30;

// The group text of a folder without a group.
const QString GROUP_NONE = QStringLiteral("--");

} // namespace

PlanSession::PlanSession() : index(std::make_unique<PictureIndex>()) {}

PlanSession::~PlanSession()
{
    // Dates read after the last plan (group changes) are kept too.
    dates.setIndex(nullptr);
    index->commit();
}

// ---- targets and rules ----

QStringList PlanSession::addTargets(const QStringList &given)
{
    QStringList notFolders;
    for (const QString &g : given) {
        if (g.isEmpty())
            continue;
        // Kept clean and absolute: ".", "photos/" and "a/../b" must give the
        // same folder paths as the folder itself, since every path of the
        // plan is built from these texts.
        const QString dpath = absoluteCleanPath(g);
        if (!isDirPath(dpath)) {
            notFolders << g;
            continue;
        }
        if (!targets.contains(dpath))
            targets << dpath;
    }
    std::sort(targets.begin(), targets.end());
    return notFolders;
}

QStringList PlanSession::setTargets(const QStringList &given)
{
    targets.clear();
    return addTargets(given);
}

bool PlanSession::loadCategoryFile(const QString &fpath)
{
    // The rules are replaced as a whole, also when the file cannot be read.
    const bool ok = readCategoryFile(fpath, category);
    moveTo = category.dpathMoveTo;
    fpathCategory = fpath;
    categoryStamp = stampOf(fpath);
    ++categoryLoads;
    return ok;
}

void PlanSession::forgetCategoryFile()
{
    category = CategoryFile();
    fpathCategory.clear();
    categoryStamp = FileStamp();
    ++categoryLoads;
}

bool PlanSession::reloadChangedCategoryFile()
{
    if (fpathCategory.isEmpty() || stampOf(fpathCategory) == categoryStamp)
        return false;
    // MoveTo follows the file only when it was the file's: a base the user
    // chose since stays theirs.
    const QString chosen = moveTo != category.dpathMoveTo ? moveTo : QString();
    loadCategoryFile(fpathCategory);
    if (!chosen.isEmpty())
        moveTo = chosen;
    return true;
}

void PlanSession::setUseCategory(bool use)
{
    useCategory = use;
}

void PlanSession::setMoveTo(const QString &dpath)
{
    moveTo = dpath;
}

void PlanSession::setMergeMode(MergeMode mode)
{
    mergeMode = mode;
}

PlanSession::FileStamp PlanSession::stampOf(const QString &fpath)
{
    FileStamp stamp;
    struct stat st;
    if (!fpath.isEmpty() && ::stat(QFile::encodeName(fpath).constData(), &st) == 0) {
        stamp.size = st.st_size;
        stamp.mtimeNs = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    }
    return stamp;
}

PlanSession::Inputs PlanSession::inputsNow() const
{
    Inputs in;
    in.targets = targets;
    in.categoryMode = categoryMode();
    // Without the rules neither their file nor MoveTo decides a To-path.
    if (in.categoryMode) {
        in.fpathCategory = fpathCategory;
        in.categoryLoads = categoryLoads;
        in.moveTo = moveTo;
    }
    in.mergeMode = mergeMode;
    return in;
}

QString PlanSession::outOfDate() const
{
    if (!hasPlan())
        return QString();
    const Inputs now = inputsNow();
    const auto why = [](const char *what) {
        return QCoreApplication::translate("Engine", "The plan is out of date: %1. Categorize plans again.")
            .arg(QCoreApplication::translate("Engine", what));
    };
    if (now.targets != madeFrom.targets)
        return why(QT_TRANSLATE_NOOP("Engine", "the target folders changed"));
    if (now.categoryMode != madeFrom.categoryMode)
        return why(now.categoryMode ? QT_TRANSLATE_NOOP("Engine", "the category file is used now")
                                    : QT_TRANSLATE_NOOP("Engine", "the category file is not used now"));
    if (now.fpathCategory != madeFrom.fpathCategory || now.categoryLoads != madeFrom.categoryLoads
        || (now.categoryMode && stampOf(fpathCategory) != categoryStamp))
        return why(QT_TRANSLATE_NOOP("Engine", "the category file changed"));
    if (now.moveTo != madeFrom.moveTo)
        return why(QT_TRANSLATE_NOOP("Engine", "MoveTo changed"));
    if (now.mergeMode != madeFrom.mergeMode)
        return why(QT_TRANSLATE_NOOP("Engine", "the merge mode changed"));
    return QString();
}

QString PlanSession::moveBase() const
{
    if (hasPlan() && outOfDate().isEmpty())
        return toBase;
    QString base;
    for (const QString &target : targets)
        base = base.isEmpty() ? target : commonBase(base, target);
    if (categoryMode() && !moveTo.isEmpty())
        return moveTo;
    return base.isEmpty() ? moveTo : base;
}

PlanSession::GroupFolders PlanSession::makeGroupFolders()
{
    GroupFolders out;
    // A base that is there is taken as it is: what cannot be made in it
    // is said group by group.
    out.baseReady = !moveTo.isEmpty() && QFileInfo::exists(moveTo);
    if (!out.baseReady && !moveTo.isEmpty())
        out.baseReady = makeFolders({moveTo}, nullptr, &out.error);
    if (!out.baseReady)
        return out;
    // Each group folder is made exactly where the plan puts folders
    // (base/group/name). Groups with date fields are made when a move
    // needs them.
    QStringList dpathGroups;
    QStringList groups;
    for (const QString &group : std::as_const(category.uniqGroups)) {
        if (groupHasDateFields(group))
            continue;
        groups << group;
        dpathGroups << joinPath(moveTo, group);
    }
    QStringList failedPaths;
    QStringList reasons;
    makeFolders(dpathGroups, &failedPaths, &out.error, journalDir(), &reasons);
    for (int i = 0; i < groups.size(); ++i) {
        const qsizetype at = failedPaths.indexOf(dpathGroups.at(i));
        if (at < 0)
            continue;
        out.failedGroups << groups.at(i);
        out.failedReasons << reasons.value(at);
    }
    return out;
}

// ---- planning ----

void PlanSession::clearPlan()
{
    baseIsOnlyFolder = false;
    unreadable.clear();
    plan.clear();
    entries.clear();
    targetBase.clear();
    targetBaseUp.clear();
    nFound = 0;
}

PlanSession::TakenPlan PlanSession::takePlan()
{
    TakenPlan taken;
    taken.plan = std::move(plan);
    plan = MovePlan();
    taken.entries.swap(entries);
    return taken;
}

void PlanSession::reset()
{
    clearPlan();
    targets.clear();
}

namespace {
// A checksum cache made when first asked.
class LazyChecksumCache : public ChecksumCache
{
public:
    explicit LazyChecksumCache(std::function<std::unique_ptr<ChecksumCache>()> make) : make(std::move(make)) {}
    bool lookup(const FileKey &key, Checksum128 *sum) override { return own().lookup(key, sum); }
    void store(const FileKey &key, const Checksum128 &sum) override { own().store(key, sum); }
    std::unique_ptr<ChecksumCache> take() { return made ? std::move(made) : std::make_unique<MemoryChecksumCache>(); }

private:
    ChecksumCache &own()
    {
        if (!made)
            made = make();
        return *made;
    }
    std::function<std::unique_ptr<ChecksumCache>()> make;
    std::unique_ptr<ChecksumCache> made;
};

// What a plan run is about, read once at its start: the session may be
// changed on its owner while the run goes on, and the run must not see it.
struct PlanInputs {
    QStringList targets;
    bool categoryMode = false;
    CategoryFile category;
    bool needsDates = false;
    QString moveTo;
    bool usesIndex = false;
    bool mayUseIndex = false;
};

// Work going on beside the search and the plan: the photo dates of date
// groups read on helpers, and the folders whose destination is taken
// compared on the other core as the search finds them (and from the end
// back while the plan goes on). The dates go first when they end.
struct SearchHelpers {
    std::unique_ptr<FolderDatePrefetch> dates;
    std::unique_ptr<ComparePrefetch> compare;
    void end()
    {
        dates.reset();
        compare.reset();
    }
};

// The search for the run, its helpers started in helpers.
SearchResult searchWithHelpers(const PlanInputs &in, bool compareTaken, FolderDateCache &dates,
                               const PlanHooks &hooks, const std::function<bool()> &stopped,
                               SearchHelpers &helpers)
{
    SearchControl control;
    control.stop = stopped;
    control.progress = hooks.searching;
    if (in.needsDates) {
        helpers.dates = std::make_unique<FolderDatePrefetch>(dates);
        control.wantPictures = [&in](const QString &dpath) { return folderNeedsDate(in.category, dpath); };
        FolderDatePrefetch *prefetch = helpers.dates.get();
        control.pictures = [prefetch](const QString &dpath, const QByteArray &dir, const QList<QByteArray> &names) {
            prefetch->add(dpath, dir, names);
        };
    }
    if (compareTaken) {
        // The settings as the plan will have them: MoveTo and the targets'
        // base are known before the search.
        PlanSettings early;
        early.category = in.categoryMode ? &in.category : nullptr;
        for (const QString &target : in.targets)
            early.dpathTargetBase = early.dpathTargetBase.isEmpty() ? target : commonBase(early.dpathTargetBase, target);
        early.dpathMoveTo = in.categoryMode && in.moveTo.isEmpty() ? early.dpathTargetBase : in.moveTo;
        helpers.compare = std::make_unique<ComparePrefetch>(early);
        ComparePrefetch *ahead = helpers.compare.get();
        control.found = [ahead](const QString &dpath) { ahead->found(dpath); };
    }
    SearchResult found = searchTermFolders(in.targets, control);
    if (helpers.compare)
        helpers.compare->searched(found.terms);
    return found;
}

// What the session keeps of a planned folder: what only some folders have
// goes into the entry's details, so that most entries stay small.
PlanEntry entryOf(PlannedFolder &f)
{
    PlanEntry e;
    e.group = f.group;
    e.pictures = f.pictures;
    if (f.usesDate() || !f.blocked.isEmpty() || !f.unplanned.isEmpty() || !f.numberedFrom.isEmpty()) {
        PlanEntry::Details &d = e.edit();
        d.dateGroup = f.dateGroup;
        d.date = f.date;
        d.dateSource = f.dateSource;
        d.blocked = f.blocked;
        d.unplanned = f.unplanned;
        d.numberedFrom = f.numberedFrom;
    }
    if (f.match.compared)
        e.editMatch() = f.match;
    // A folder already there is shown in it, and not moved.
    f.ticked = !f.match.alreadyThere();
    e.ticked = f.ticked;
    return e;
}

// Plans each folder found, in order, into plan and entries; the view
// receives them in batches. After a stop the folders not reached are
// shown without a plan.
void planEachFolder(const SearchResult &found, const PlanSettings &settings, const PlanHooks &hooks,
                    const std::function<bool()> &stopped, MovePlan &plan, QMap<QString, PlanEntry> &entries)
{
    Planner planner(settings, plan);
    QList<PlannedFolder> batch;
    batch.reserve(BATCH);
    int nKept = 0;
    QElapsedTimer sinceProgress;
    sinceProgress.start();
    if (hooks.planning)
        hooks.planning(0);
    bool stop = false;
    const auto handOver = [&] {
        if (hooks.planned)
            hooks.planned(std::move(batch));
        batch = QList<PlannedFolder>();
        batch.reserve(BATCH);
    };
    for (qsizetype i = 0; i < found.terms.size(); ++i) {
        const QString &dpath = found.terms.at(i);
        if (settings.prefetch)
            settings.prefetch->reached(int(i));
        if (hooks.planning && sinceProgress.elapsed() >= PROGRESS_EVERY_MS) {
            sinceProgress.restart();
            hooks.planning(nKept);
        }
        stop = stop || stopped();
        PlannedFolder f;
        if (stop) {
            f.dpath = dpath; // not reached: shown without a plan
        } else if (!planner.planFolder(dpath, f)) {
            if (hooks.withUnshown && hooks.planned) {
                f.shown = false;
                f.pictures = found.pictures.at(i);
                batch << std::move(f);
                if (batch.size() >= BATCH)
                    handOver();
            }
            continue;
        }
        f.pictures = found.pictures.at(i);
        entries.insert(dpath, entryOf(f));
        ++nKept;
        if (hooks.planned) {
            batch << std::move(f);
            if (batch.size() >= BATCH)
                handOver();
        }
    }
    if (hooks.planned && !batch.isEmpty())
        handOver();
    if (hooks.planning)
        hooks.planning(nKept);
}
} // namespace

void PlanSession::makePlan(const PlanHooks &hooks)
{
    const auto atOwner = [&hooks](const std::function<void()> &fn) {
        if (hooks.atOwner)
            hooks.atOwner(fn);
        else
            fn();
    };
    const auto stopped = [&hooks] { return hooks.stop && hooks.stop(); };

    // What the run is about is read once, at its start.
    PlanInputs in;
    in.targets = targets;
    in.categoryMode = categoryMode();
    in.category = category;
    in.needsDates = in.categoryMode && hasDateGroups(in.category);
    atOwner([&] {
        in.moveTo = moveTo;
        clearForRun();
        in.usesIndex = useIndex && in.needsDates;
        in.mayUseIndex = useIndex;
    });
    QString note = openRunIndex(in.usesIndex, in.mayUseIndex);
    // The checksums of the folders compared: from the index, opened when
    // the plan first compares two folders (most plans never do).
    LazyChecksumCache runChecksums([&] { return runChecksumCache(in.mayUseIndex, in.usesIndex, note); });

    SearchHelpers helpers;
    const SearchResult found = searchWithHelpers(in, compareTaken, dates, hooks, stopped, helpers);
    PlanSettings settings;
    atOwner([&] {
        settings = takeSearch(found, in.categoryMode ? &in.category : nullptr, &runChecksums, stopped);
        if (hooks.searched)
            hooks.searched();
    });

    MovePlan workPlan;
    QMap<QString, PlanEntry> workEntries;
    settings.prefetch = helpers.compare.get();
    planEachFolder(found, settings, hooks, stopped, workPlan, workEntries);
    helpers.end();
    // What the run read, in one transaction.
    if (in.usesIndex) {
        const PictureIndex::Status s = index->commit();
        if (!s.message.isEmpty())
            note = note.isEmpty() ? s.message : note + QLatin1Char(' ') + s.message;
    }

    atOwner([&] {
        takeResult(std::move(workPlan), std::move(workEntries), runChecksums.take(), note);
        if (hooks.done)
            hooks.done();
    });
}

void PlanSession::clearForRun()
{
    clearPlan();
    // Pictures may have changed since the last plan.
    dates.clear();
    dates.setIndex(nullptr);
    indexNote.clear();
}

QString PlanSession::openRunIndex(bool usesIndex, bool mayUseIndex)
{
    // Opened here on the worker: opening may wait for another process's
    // write.
    QString note;
    if (usesIndex) {
        note = openIndex();
        if (index->isOpen())
            dates.setIndex(index.get());
    } else if (!mayUseIndex) {
        index->close();
    }
    return note;
}

std::unique_ptr<ChecksumCache> PlanSession::runChecksumCache(bool mayUseIndex, bool &usesIndex, QString &note)
{
    if (mayUseIndex && !index->isOpen()) {
        const QString said = openIndex();
        if (!said.isEmpty())
            note = note.isEmpty() ? said : note + QLatin1Char(' ') + said;
    }
    if (mayUseIndex && index->isOpen()) {
        usesIndex = true;
        return std::make_unique<IndexChecksumCache>(*index);
    }
    return std::make_unique<MemoryChecksumCache>();
}

PlanSettings PlanSession::takeSearch(const SearchResult &found, const CategoryFile *rules, ChecksumCache *checksumCache,
                                     const std::function<bool()> &stop)
{
    targetBase = found.base;
    targetBaseUp = targetBase.isEmpty() ? QString() : joinPath(targetBase, QStringLiteral(".."));
    nFound = int(found.terms.size());
    baseIsOnlyFolder = found.terms.size() == 1 && found.terms.first() == targetBase;
    unreadable = found.unreadable;
    // Planning against an empty MoveTo would send every folder to the top
    // of the file system: the targets' base takes its place, as it does
    // after the plan.
    if (rules && moveTo.isEmpty() && !targetBase.isEmpty())
        moveTo = targetBase;
    planCategoryMode = rules != nullptr;
    PlanSettings settings;
    settings.category = rules;
    settings.dpathMoveTo = moveTo;
    settings.dpathTargetBase = targetBase;
    settings.unnamable = QSet<QString>(found.unnamable.cbegin(), found.unnamable.cend());
    settings.dates = &dates;
    settings.checksums = checksumCache;
    settings.mergeMode = mergeMode;
    settings.compareTaken = compareTaken;
    settings.stop = stop;
    toBase = settings.toBase();
    return settings;
}

void PlanSession::takeResult(MovePlan &&newPlan, QMap<QString, PlanEntry> &&newEntries,
                             std::unique_ptr<ChecksumCache> runChecksums, const QString &note)
{
    indexNote = note;
    // The merges of a run made from the plan use its checksums again.
    checksums = std::move(runChecksums);
    plan = std::move(newPlan);
    entries = std::move(newEntries);
    // Without a MoveTo the targets' base takes its place. One that names
    // nothing on disk stays: the plan is below it, and the move makes it,
    // so MoveTo shows where the folders go.
    if (moveTo.isEmpty())
        moveTo = targetBase;
    madeFrom = inputsNow();
}

QString PlanSession::openIndex()
{
    QStringList said;
    if (index->isOpen()) {
        const PictureIndex::Status s = index->commit();
        if (!s.message.isEmpty())
            said << s.message;
    }
    // Opened afresh: files changed since the last opening count as
    // settled only from now on.
    const PictureIndex::Status s = index->open(indexPath.isEmpty() ? PictureIndex::defaultPath() : indexPath);
    if (!s.message.isEmpty())
        said << s.message;
    return said.join(QLatin1Char(' '));
}

std::unique_ptr<ChecksumCache> PlanSession::makeChecksumCache()
{
    if (useIndex && !index->isOpen()) {
        const QString note = openIndex();
        if (!note.isEmpty())
            indexNote = indexNote.isEmpty() ? note : indexNote + QLatin1Char(' ') + note;
    }
    if (useIndex && index->isOpen())
        return std::make_unique<IndexChecksumCache>(*index);
    return std::make_unique<MemoryChecksumCache>();
}

void PlanSession::commitIndex()
{
    const PictureIndex::Status s = index->commit();
    if (!s.message.isEmpty())
        indexNote = indexNote.isEmpty() ? s.message : indexNote + QLatin1Char(' ') + s.message;
}

// ---- reading the plan ----

bool PlanSession::targetUnreadable() const
{
    for (const SearchResult::Unreadable &u : unreadable) {
        if (targets.contains(u.dpath))
            return true;
    }
    return false;
}

PlannedFolder PlanSession::plannedFolder(const QString &dpath) const
{
    PlannedFolder f;
    f.dpath = dpath;
    f.dpathTo = toOf(dpath);
    if (const PlanEntry *e = entry(dpath)) {
        f.group = e->group;
        f.pictures = e->pictures;
        f.dateGroup = e->dateGroup();
        f.date = e->date();
        f.dateSource = e->dateSource();
        f.blocked = e->blocked();
        f.unplanned = e->unplanned();
        f.numberedFrom = e->numberedFrom();
        f.match = e->match();
        f.ticked = e->ticked;
    }
    return f;
}

QStringList PlanSession::foldersInOrder() const
{
    QStringList out = entries.keys();
    std::sort(out.begin(), out.end(), folderOrderLess);
    return out;
}

const PlanEntry *PlanSession::entry(const QString &dpath) const
{
    const auto it = entries.constFind(dpath);
    return it == entries.constEnd() ? nullptr : &it.value();
}

QString PlanSession::toDisplayText(const QString &dpathTo) const
{
    return dpathTo.isEmpty() ? QString() : relativeText(toBase, dpathTo);
}

QString PlanSession::groupText(const QString &dpath) const
{
    const PlanEntry *e = entry(dpath);
    return !e || e->group.isEmpty() ? GROUP_NONE : e->group;
}

namespace {
// Counts texts by their storage first: the folders of a plan share the
// storage of their group's text, and mostly of the To-path they wanted,
// and a pointer is hashed in a moment where a long path is not. Equal
// texts in other storage are added up once at the end.
class TextCount
{
public:
    void add(const QString &text)
    {
        auto &n = byStorage[text.constData()];
        if (n.second++ == 0)
            n.first = text;
    }
    QHash<QString, int> byText() const
    {
        QHash<QString, int> out;
        for (auto it = byStorage.cbegin(); it != byStorage.cend(); ++it)
            out[it.value().first] += it.value().second;
        return out;
    }

private:
    QHash<const QChar *, QPair<QString, int>> byStorage;
};

void countMatch(PlanSummary &counts, const PlanMatch &m)
{
    if (!m.compared)
        return;
    ++counts.compared;
    if (m.alreadyThere())
        ++counts.alreadyThere;
    else if (m.merge)
        ++counts.merging;
}
} // namespace

PlanSummary PlanSession::summary() const
{
    PlanSummary s;
    s.found = nFound;
    s.shown = int(entries.size());
    TextCount groupCount, wantedCount, movedCount;
    // Both maps go in the same key order: one walk through each, not a
    // search down the plan for each of a hundred thousand folders.
    auto planned = plan.fromTo.cbegin();
    const auto plannedEnd = plan.fromTo.cend();
    for (auto it = entries.cbegin(); it != entries.cend(); ++it) {
        const PlanEntry &e = it.value();
        const PlanEntry::Details *d = e.details.constData();
        s.pictures += e.pictures;
        countMatch(s, e.match());
        while (planned != plannedEnd && planned.key() < it.key())
            ++planned;
        const bool hasTo = planned != plannedEnd && planned.key() == it.key() && !planned.value().isEmpty();
        if (d && !d->blocked.isEmpty()) {
            ++s.blocked;
            continue;
        }
        if (!hasTo) {
            if (d && !d->unplanned.isEmpty())
                ++s.noDate;
            else
                ++s.noGroup;
            continue;
        }
        ++s.planned;
        groupCount.add(e.group);
        // All but the first of the folders wanting one To-path are numbered.
        if (d && !d->numberedFrom.isEmpty()) {
            ++s.numbered;
            wantedCount.add(d->numberedFrom);
        }
        if (e.ticked) {
            ++s.ticked;
            movedCount.add(e.group);
        }
    }
    const QHash<QString, int> perGroup = groupCount.byText();
    const QHash<QString, int> perWanted = wantedCount.byText();
    const QHash<QString, int> groupsMoved = movedCount.byText();
    s.groupsMovedInto = int(groupsMoved.size());
    for (auto it = perGroup.cbegin(); it != perGroup.cend(); ++it)
        s.groups.append({it.key(), it.value()});
    std::sort(s.groups.begin(), s.groups.end(), [](const auto &a, const auto &b) {
        return a.second != b.second ? a.second > b.second : a.first < b.first;
    });
    constexpr int CROWD = 10;
    for (auto it = perWanted.cbegin(); it != perWanted.cend(); ++it) {
        // The numbered ones and the one of the plan that has the name (a
        // folder on disk may have it: that is no folder of the plan).
        const int folders = it.value() + (plan.isPlannedTo(it.key()) ? 1 : 0);
        if (folders < CROWD)
            continue;
        const QString rel = toDisplayText(parentPath(it.key()));
        s.crowds.append({rel, lastPathName(it.key()), folders});
    }
    std::sort(s.crowds.begin(), s.crowds.end(), [](const PlanSummary::Crowd &a, const PlanSummary::Crowd &b) {
        return a.folders != b.folders ? a.folders > b.folders : a.name < b.name;
    });
    return s;
}

QList<RuleAboveCollection> PlanSession::rulesAboveCollection() const
{
    QList<RuleAboveCollection> out;
    // Where the collection lives: the base, or above it when the base is
    // itself the one folder found (its own name is what it is).
    const QString above = baseIsOnlyFolder ? parentPath(targetBase) : targetBase;
    if (!planCategoryMode || above.isEmpty())
        return out;
    for (int i = 0; i < category.regExps.size(); ++i) {
        // A pattern of wildcards only ("", "*") is meant to match every
        // folder.
        const QString pattern = category.patterns.value(i);
        if (!pattern.contains(QRegularExpression(QStringLiteral("[^*?]"))))
            continue;
        // Only what the entries see of the base: every folder's path
        // starts with it.
        const QRegularExpressionMatch m = category.regExps.at(i).match(above);
        if (!m.hasMatch())
            continue;
        // The part of the base the pattern took: the leftmost, shortest
        // piece its own wildcard matches whole.
        QString matched = above;
        const QRegularExpression own = wildcardToRegularExpression(pattern);
        bool found = false;
        for (qsizetype from = 0; from < above.size() && !found; ++from) {
            for (qsizetype to = from + 1; to <= above.size() && !found; ++to) {
                if (own.match(QStringView(above).mid(from, to - from)).hasMatch()) {
                    matched = above.mid(from, to - from);
                    found = true;
                }
            }
        }
        out.append({category.lines.value(i), category.patterns.value(i), matched});
    }
    return out;
}

QStringList PlanSession::emptyFoldersBelow(const QString &dpathBase)
{
    QStringList out;
    if (dpathBase.isEmpty() || absoluteCleanPath(dpathBase) == QLatin1String("/"))
        return out;
    // The clean-up's own rule, asked what it would remove and told to
    // remove nothing.
    // Names stay bytes until they are shown.
    const QByteArray base = QFile::encodeName(dpathBase);
    FolderListing listing(base);
    QList<QByteArray> subs;
    while (const FolderEntry *e = listing.next()) {
        if (!e->isHidden() && listing.typeOf(*e) == DT_DIR)
            subs << joinPath(base, QByteArray(e->name, qsizetype(e->size)));
    }
    std::sort(subs.begin(), subs.end());
    for (const QByteArray &sub : std::as_const(subs)) {
        removeEmptyDirs(
            sub, true,
            [&out](const QList<QByteArray> &dirs) {
                for (const QByteArray &d : dirs)
                    out << QFile::decodeName(d);
                return false;
            },
            {});
    }
    return out;
}

QString PlanSession::numberedReason(const QString &dpath) const
{
    const PlanEntry *e = entry(dpath);
    const QString wanted = e ? e->numberedFrom() : QString();
    if (wanted.isEmpty())
        return QString();
    const QString shown = toDisplayText(wanted);
    if (pathTaken(wanted))
        return QCoreApplication::translate("Engine", "Numbered: %1 is already there on disk").arg(shown);
    for (auto it = plan.fromTo.cbegin(); it != plan.fromTo.cend(); ++it) {
        if (it.value() == wanted)
            return QCoreApplication::translate("Engine", "Numbered: %1 is where %2 goes").arg(shown, it.key());
    }
    return QCoreApplication::translate("Engine", "Numbered: %1 was taken when the plan was made").arg(shown);
}

// ---- correcting the plan ----

QString PlanSession::setTo(const QString &dpath, const QString &wanted)
{
    int n = 0;
    const QString dpathTo = firstFreeName(
        wanted, [this](const QString &p) { return plan.isPlannedTo(p) || pathTaken(p); }, 0, &n);
    plan.set(dpath, dpathTo);
    // A numbered name says which name it could not have.
    auto it = entries.find(dpath);
    if (it != entries.end() && (n > 0 || it->details))
        it->edit().numberedFrom = n > 0 ? wanted : QString();
    return dpathTo;
}

bool PlanSession::groupsNeedDates() const
{
    return hasDateGroups(category);
}

bool PlanSession::readDates(const QStringList &dpaths, const std::function<bool()> &stop,
                            const std::function<void(int)> &progress)
{
    for (int i = 0; i < dpaths.size(); ++i) {
        if (stop && stop())
            return false;
        dates.date(dpaths.at(i));
        if (progress && (i & 63) == 63)
            progress(i);
    }
    return true;
}

PlanSession::GroupOffer PlanSession::groupOffer(const QStringList &dpaths)
{
    GroupOffer offer;
    if (dpaths.isEmpty())
        return offer;
    const QString &first = dpaths.first();
    offer.current = groupText(first);
    const PlanEntry *e = entry(first);
    const QString firstWritten = e ? e->dateGroup() : QString();
    for (const QString &g : std::as_const(category.uniqGroups)) {
        QString shown = g;
        if (dpaths.size() == 1 && groupHasDateFields(g)) {
            const FolderDate fd = dates.date(first);
            const QString filled = fillDateGroup(g, fd.date);
            if (filled.isEmpty())
                continue;
            // A group filled from file times is marked as the date is.
            shown = photoDateText(filled, fd.source);
        }
        // The first folder's own date group is preselected as it is offered.
        if (!firstWritten.isEmpty() && g == firstWritten)
            offer.current = shown;
        if (offer.choices.contains(shown))
            continue;
        offer.choices << shown;
        offer.written << g;
    }
    return offer;
}

void PlanSession::changeGroup(const QStringList &dpaths, const QString &groupWritten)
{
    for (const QString &dpath : dpaths) {
        auto it = entries.find(dpath);
        if (it == entries.end())
            continue;
        PlanEntry &e = it.value();
        plan.remove(dpath);
        if (e.details) {
            PlanEntry::Details &d = e.edit();
            d.unplanned.clear();
            d.dateGroup.clear();
            d.numberedFrom.clear();
        }
        e.dropMatch();
        if (groupWritten.isEmpty()) {
            e.group.clear();
            continue;
        }
        if (groupHasDateFields(groupWritten)) {
            const FolderDate fd = dates.date(dpath);
            PlanEntry::Details &d = e.edit();
            d.dateGroup = groupWritten;
            d.date = fd.date;
            d.dateSource = fd.source;
            const QString filled = fillDateGroup(groupWritten, fd.date);
            if (filled.isEmpty()) {
                // No picture date: the group shows as written, with the reason.
                e.group = groupWritten;
                d.unplanned = noDateReason();
                continue;
            }
            e.group = filled;
        } else {
            e.group = groupWritten;
        }
        setTo(dpath, joinPath(joinPath(moveTo, e.group), lastPathName(dpath)));
    }
}

QString PlanSession::editTo(const QString &dpath, const QString &text)
{
    if (text.isEmpty() || text.contains(QChar(0)) || !entries.contains(dpath))
        return QString();
    // A relative text is read the way the To column shows it: against the
    // base of the To-paths, never against the program's working folder.
    const QString wanted = text.startsWith(QLatin1Char('/')) ? absoluteCleanPath(text)
                                                              : absoluteCleanPath(joinPath(toBase, text));
    plan.remove(dpath);
    // A reason given before (no picture date), and what was found at the
    // old destination, no longer hold.
    PlanEntry &e = entries[dpath];
    if (e.details)
        e.edit().unplanned.clear();
    e.dropMatch();
    return setTo(dpath, wanted);
}

void PlanSession::setTicked(const QString &dpath, bool ticked)
{
    auto it = entries.find(dpath);
    if (it != entries.end())
        it.value().ticked = ticked;
}

bool PlanSession::canMerge(const QString &dpath) const
{
    const PlanEntry *e = entry(dpath);
    return e && e->match().compared && e->match().error.isEmpty() && e->blocked().isEmpty()
        && plan.fromTo.contains(dpath);
}

QString PlanSession::whyNoMerge(const QString &dpath) const
{
    if (!canMerge(dpath))
        return QCoreApplication::translate("Engine", "The folder was not compared with a folder at its destination.");
    const PlanMatch &m = entry(dpath)->match();
    // Merging puts the folder's files into the folder there: only worth it
    // where that folder holds some of them already.
    if (m.merge || m.sameFiles > 0 || m.verdict == FolderMatch::Same || m.verdict == FolderMatch::Contained
        || m.verdict == FolderMatch::Overlap)
        return QString();
    return QCoreApplication::translate("Engine",
                                       "The folder at the destination holds none of this folder's files: merging "
                                       "would mix other pictures in.");
}

bool PlanSession::setMerge(const QString &dpath, bool merge)
{
    if (!canMerge(dpath) || (merge && !whyNoMerge(dpath).isEmpty()))
        return false;
    PlanEntry &e = entries[dpath];
    if (e.match().merge == merge)
        return true;
    PlanMatch &m = e.editMatch();
    const bool already = m.verdict == FolderMatch::Same || m.verdict == FolderMatch::Contained;
    plan.remove(dpath);
    m.merge = merge;
    if (merge) {
        plan.set(dpath, m.existing);
        e.edit().numberedFrom.clear();
    } else {
        setTo(dpath, m.existing);
    }
    // Merging a folder that is there already moves nothing: it is left
    // unticked; asked to go to a folder of its own, it goes.
    if (already)
        e.ticked = !merge;
    return true;
}

QString PlanSession::matchText(const QString &dpath) const
{
    const PlanEntry *e = entry(dpath);
    return e ? ::matchText(e->match()) : QString();
}

int PlanSession::tickedCount() const
{
    int n = 0;
    for (auto it = plan.fromTo.cbegin(); it != plan.fromTo.cend(); ++it) {
        const PlanEntry *e = entry(it.key());
        n += e && e->ticked ? 1 : 0;
    }
    return n;
}

bool PlanSession::renameFolder(const QString &dpathOld, QString &dpathNew, QString *reason, QStringList *changed)
{
    QString wanted = dpathNew;
    QString runId;
    if (!::renameFolder(dpathOld, wanted, reason, journalDir(), &runId))
        return false;
    dpathNew = wanted;
    // A term folder keeps going where it was going, under its new name; a
    // folder without a plan stays without one.
    const bool planned = plan.fromTo.contains(dpathOld);
    const QString toOld = plan.fromTo.value(dpathOld);
    plan.remove(dpathOld);
    const QStringList followed = followRename(dpathOld, dpathNew);
    if (changed)
        *changed = followed;
    const PlanEntry *renamed = entry(dpathNew);
    if (planned && renamed && renamed->match().merge && !isAtOrBelow(toOld, dpathOld)) {
        // It still joins the same folder, whatever its own name.
        plan.set(dpathNew, toOld);
    } else if (planned) {
        if (renamed && renamed->match().compared) {
            entries[dpathNew].dropMatch();
        }
        const QString toDir = parentPath(isAtOrBelow(toOld, dpathOld) ? dpathNew + toOld.mid(dpathOld.size()) : toOld);
        setTo(dpathNew, joinPath(toDir.isEmpty() ? QStringLiteral("/") : toDir, lastPathName(dpathNew)));
    }
    runRenames.insert(runId, {dpathOld, dpathNew, toOld});
    return true;
}

QStringList PlanSession::followRename(const QString &dpathOld, const QString &dpathNew)
{
    // A plan that fitted its inputs still does: they follow the rename too.
    const bool fitted = outOfDate().isEmpty();
    QStringList changed;
    if (dpathOld == dpathNew)
        return changed;
    const auto follow = [&](const QString &path) {
        return isAtOrBelow(path, dpathOld) ? dpathNew + path.mid(dpathOld.size()) : path;
    };
    // Dates are kept by path: another folder may now bear the old name.
    dates.clear();

    rekey(dpathOld, dpathNew);

    // Destinations inside the renamed folder (a MoveTo folder below the
    // targets, or the base itself) follow it, or the move would make the
    // old folder again.
    QStringList moving;
    for (auto it = plan.fromTo.cbegin(); it != plan.fromTo.cend(); ++it) {
        if (isAtOrBelow(it.value(), dpathOld))
            moving << it.key();
    }
    for (const QString &key : std::as_const(moving))
        plan.set(key, follow(plan.fromTo.value(key)));
    changed = moving;
    // So does the folder a merge joins.
    for (auto it = entries.begin(); it != entries.end(); ++it) {
        if (it.value().match().compared && isAtOrBelow(it.value().match().existing, dpathOld))
            it.value().editMatch().existing = follow(it.value().match().existing);
    }

    // The run's own folders name current places too.
    for (QString &target : targets)
        target = follow(target);
    std::sort(targets.begin(), targets.end());
    if (isAtOrBelow(targetBase, dpathOld)) {
        targetBase = follow(targetBase);
        targetBaseUp = joinPath(targetBase, QStringLiteral(".."));
    }
    moveTo = follow(moveTo);
    toBase = follow(toBase);
    // So does the category file in use, or it would be forgotten.
    fpathCategory = follow(fpathCategory);
    if (fitted)
        madeFrom = inputsNow();
    return changed;
}

void PlanSession::rekey(const QString &dpathOld, const QString &dpathNew)
{
    if (dpathOld == dpathNew)
        return;
    QStringList keys = keysAtOrBelow(entries, dpathOld) + keysAtOrBelow(plan.fromTo, dpathOld);
    keys.removeDuplicates();
    for (const QString &key : std::as_const(keys)) {
        const QString newKey = dpathNew + key.mid(dpathOld.size());
        const auto e = entries.constFind(key);
        if (e != entries.constEnd()) {
            const PlanEntry entryOld = e.value();
            entries.erase(e);
            entries.insert(newKey, entryOld);
        }
        const auto to = plan.fromTo.constFind(key);
        if (to != plan.fromTo.constEnd()) {
            const QString dpathTo = to.value();
            plan.remove(key);
            plan.set(newKey, dpathTo);
        }
    }
}

// ---- the move ----

std::unique_ptr<MoveRun> PlanSession::startMove(QString *error)
{
    auto run = std::make_unique<MoveRun>();
    run->planned = int(plan.fromTo.size());
    run->checksums = checksums.get();
    QList<int> mergeIndex;
    int k = 0;
    for (auto it = plan.fromTo.cbegin(); it != plan.fromTo.cend(); ++it, ++k) {
        // A folder the plan shows nothing of is not moved either.
        const PlanEntry *e = entry(it.key());
        if (it.value().isEmpty() || !e || !e->ticked) {
            if (e && e->match().alreadyThere() && !it.value().isEmpty())
                ++run->alreadyThere;
            else
                ++run->unticked;
            continue;
        }
        // A merge, also of a folder already there that the user ticked: it
        // moves only what is not there, so the folder never goes whole.
        if (e->match().merge) {
            run->merges.append({it.key(), it.value(), e->match().conflicts});
            mergeIndex.append(k);
            continue;
        }
        run->jobs.append({it.key(), it.value()});
        run->planIndex.append(k);
    }
    run->planIndex << mergeIndex;
    run->folders = int(entries.size());
    for (auto it = plan.fromTo.cbegin(); it != plan.fromTo.cend(); ++it) {
        const PlanEntry *e = entry(it.key());
        if (e && !e->ticked && !it.value().isEmpty() && e->match().alreadyThere())
            run->thereAlready.append({it.key(), e->match().existing});
    }
    // A category file's base that did not exist when the plan was made was
    // replaced by the targets' base, but the plan still points below it:
    // the move makes it, as it makes any group folder.
    run->mayCreate << (planCategoryMode ? moveTo : targetBase);
    if (planCategoryMode && !category.dpathMoveTo.isEmpty())
        run->mayCreate << category.dpathMoveTo;
    run->cleanUpBase = targetBase;

    // Every move is written to the change journal before it is made; a
    // journal that cannot be written stops the run before the first one.
    run->journal = std::make_unique<Journal>();
    if (!run->journal->begin(Journal::MoveRun)) {
        if (error)
            *error = run->journal->errorString();
        return nullptr;
    }
    // A few runs back is as far as anyone undoes from one window; older
    // ones are planned afresh after their undo.
    constexpr int KEEP_RUNS = 4;
    runOrder << run->journal->runId();
    while (runOrder.size() > KEEP_RUNS)
        runSnapshots.remove(runOrder.takeFirst());
    Snapshot &s = runSnapshots[run->journal->runId()];
    s.targets = targets;
    s.targetBase = targetBase;
    s.targetBaseUp = targetBaseUp;
    s.moveTo = moveTo;
    s.toBase = toBase;
    s.planCategoryMode = planCategoryMode;
    s.nFound = nFound;
    s.baseIsOnlyFolder = baseIsOnlyFolder;
    s.plan = plan;
    s.entries = entries;
    s.madeFrom = madeFrom;
    return run;
}

MovePreview PlanSession::movePreview(bool trash) const
{
    MovePreview p;
    p.trash = trash;
    for (auto it = plan.fromTo.cbegin(); it != plan.fromTo.cend(); ++it) {
        // As startMove takes them.
        const PlanEntry *e = entry(it.key());
        if (it.value().isEmpty() || !e)
            continue;
        if (!e->ticked) {
            if (e->match().alreadyThere()) {
                ++p.alreadyThere;
                p.trashFiles += e->match().sameFiles;
            }
            continue;
        }
        if (e->match().merge) {
            ++p.merging;
            p.trashFiles += e->match().sameFiles;
        } else {
            ++p.moving;
        }
    }
    p.stay = std::max(0, int(entries.size()) - p.moving - p.merging - p.alreadyThere);
    return p;
}

void PlanSession::runMove(MoveRun &run, const MoveHooks &hooks)
{
    const auto control = [&hooks](MoveStep step) {
        RunControl c;
        c.stop = hooks.stop;
        if (hooks.progress)
            c.progress = [&hooks, step](int k, int n) { hooks.progress(step, k, n); };
        return c;
    };
    carryOut(run, control(MoveStep::Moving), hooks.moved);
    if (run.trash && run.result.error.isEmpty() && !run.result.stopped) {
        // The duplicates go before the clean-up, which then takes the
        // folders they leave empty too.
        QList<DuplicateFolder> folders;
        for (const MergedFolder &m : std::as_const(run.merged)) {
            if (!m.whole)
                folders.append({m.dpathFrom, m.dpathInto});
        }
        folders << run.thereAlready;
        if (!folders.isEmpty()) {
            run.trashed = ::trashDuplicates(*run.journal, folders, run.checksums, control(MoveStep::Trash));
            run.report.trashStep = true;
            run.result.stopped = run.trashed.stopped;
            if (!run.trashed.error.isEmpty())
                run.result.error = run.trashed.error;
        }
    }
    if (run.complete() && hooks.cleanUp && hooks.stop && hooks.stop()) {
        // Stopped after the last folder: the clean-up is what was left out.
        run.result.stopped = true;
    } else if (run.complete() && hooks.cleanUp) {
        const QStringList empty = emptyFoldersBelow(run.cleanUpBase);
        if (hooks.cleanUp(empty)) {
            run.report.notDeleted =
                deleteEmptyFolders(*run.journal, run.cleanUpBase, control(MoveStep::CleanUp), int(empty.size()));
            run.report.cleanedUp = true;
        }
    }
    finishMove(run);
}

void PlanSession::carryOut(MoveRun &run, const RunControl &control, const std::function<void(const MoveJob &)> &onMoved)
{
    // The folders first, then the merges: one may merge into a folder a
    // job brings. The progress counts both.
    const int nJobs = int(run.jobs.size());
    const int nAll = nJobs + int(run.merges.size());
    RunControl jobsControl = control;
    if (control.progress)
        jobsControl.progress = [&](int k, int) { control.progress(k, nAll); };
    run.result = executeMoves(*run.journal, run.jobs, run.mayCreate, jobsControl, onMoved);
    if (run.merges.isEmpty() || !run.result.error.isEmpty() || run.result.stopped)
        return;
    RunControl mergesControl = control;
    if (control.progress)
        mergesControl.progress = [&](int k, int) { control.progress(nJobs + k, nAll); };
    MergeRunResult merged = executeMerges(*run.journal, run.merges, run.mayCreate, run.checksums, mergesControl,
                                          [&](const MergeJob &job) {
                                              if (onMoved)
                                                  onMoved(MoveJob{job.dpathFrom, job.dpathInto});
                                          });
    run.merged = merged.merged;
    run.kept = merged.kept;
    run.result.moved << merged.movedWhole;
    run.result.failures << merged.failures;
    run.result.stopped = merged.stopped;
    if (!merged.error.isEmpty())
        run.result.error = merged.error;
}

void PlanSession::moved(const QString &dpathFrom)
{
    plan.remove(dpathFrom);
    entries.remove(dpathFrom);
}

void PlanSession::endMove(MoveRun &run)
{
    // What the trash step may look at: the folders merged, and those left
    // because they are there already.
    lastMerged.clear();
    for (const MergedFolder &m : std::as_const(run.merged)) {
        if (!m.whole)
            lastMerged.append({m.dpathFrom, m.dpathInto});
    }
    for (auto it = entries.cbegin(); it != entries.cend(); ++it) {
        if (it.value().match().alreadyThere() && !it.value().ticked)
            lastMerged.append({it.key(), it.value().match().existing});
    }
    // The Trash step of the run has dealt with them.
    if (run.report.trashStep)
        lastMerged.clear();
    // The checksums the merges took are kept for later runs too.
    if (index->isOpen())
        commitIndex();
    if (!run.complete())
        return;
    plan.clear();
    entries.clear();
}

QList<MoveFailure> PlanSession::cleanUp(MoveRun &run, const RunControl &control)
{
    return deleteEmptyFolders(*run.journal, run.cleanUpBase, control);
}

void PlanSession::finishMove(MoveRun &run)
{
    if (!run.journal)
        return;
    if (run.journal->isOpen())
        run.journal->finish(run.result.stopped);
    // The counts of what was done are the journal's, as the history and
    // the undo will count them.
    RunReport &r = run.report;
    r.take(run.journal->tally());
    r.runId = run.journal->runId();
    r.error = run.result.error;
    r.stopped = run.result.stopped;
    r.alreadyThere = run.alreadyThere;
    r.failures = run.result.failures;
    r.failures << run.trashed.failures;
    r.kept = run.kept;
    r.kept << run.trashed.kept;
    r.stayed = std::max(0, run.folders - r.moved - r.merged - r.alreadyThere - int(run.result.failures.size()));
}

// ---- duplicates left behind ----

QList<DuplicateFolder> PlanSession::duplicateFolders() const
{
    QList<DuplicateFolder> out = lastMerged;
    for (auto it = entries.cbegin(); it != entries.cend(); ++it) {
        const PlanEntry &e = it.value();
        const DuplicateFolder d{it.key(), e.match().existing};
        if (e.match().alreadyThere() && !out.contains(d))
            out.append(d);
    }
    return out;
}

TrashRunResult PlanSession::trashDuplicates(const QList<DuplicateFolder> &folders, ChecksumCache *cache,
                                            const RunControl &control)
{
    return ::trashDuplicates(folders, cache, control, journalDir());
}

void PlanSession::duplicatesTrashed()
{
    lastMerged.clear();
}

// ---- taking runs back ----

UndoResult PlanSession::undo(const QString &runId, const RunControl &control)
{
    return undoRun(runId, journalDir(), control);
}

bool PlanSession::restoreAfterUndo(const UndoResult &result)
{
    if (!result.started || result.partly)
        return false;
    const auto rename = runRenames.constFind(result.runId);
    if (rename != runRenames.constEnd()) {
        // The folder has its old name again: the plan follows it back, and
        // it goes where it went before.
        const Rename r = rename.value();
        runRenames.erase(rename);
        followRename(r.dpathNew, r.dpathOld);
        if (plan.fromTo.contains(r.dpathOld) && !r.toBefore.isEmpty()) {
            plan.remove(r.dpathOld);
            setTo(r.dpathOld, r.toBefore);
        }
        return true;
    }
    const auto it = runSnapshots.constFind(result.runId);
    if (it == runSnapshots.constEnd())
        return false;
    const Snapshot s = it.value();
    runSnapshots.erase(it);
    targets = s.targets;
    targetBase = s.targetBase;
    targetBaseUp = s.targetBaseUp;
    moveTo = s.moveTo;
    toBase = s.toBase;
    planCategoryMode = s.planCategoryMode;
    nFound = s.nFound;
    baseIsOnlyFolder = s.baseIsOnlyFolder;
    plan = s.plan;
    entries = s.entries;
    madeFrom = s.madeFrom;
    dates.clear();
    return true;
}
