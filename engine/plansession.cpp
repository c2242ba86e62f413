#include "engine/plansession.h"

#include "engine/dategroup.h"
#include "engine/indexchecksumcache.h"
#include "engine/journalhistory.h"
#include "engine/pathtext.h"
#include "fsutil/fsutil.h"

#include <QElapsedTimer>
#include <QFileInfo>

#include <algorithm>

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

bool PlanSession::loadCategoryFile(const QString &fpath)
{
    // The rules are replaced as a whole, also when the file cannot be read.
    const bool ok = readCategoryFile(fpath, category);
    moveTo = category.dpathMoveTo;
    return ok;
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

void PlanSession::reset()
{
    clearPlan();
    targets.clear();
}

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
    const QStringList runTargets = targets;
    const bool runCategoryMode = categoryMode();
    const CategoryFile runCategory = category;
    const bool needsDates = runCategoryMode && hasDateGroups(runCategory);
    bool runUsesIndex = false;
    atOwner([&] {
        clearPlan();
        // Pictures may have changed since the last plan.
        dates.clear();
        dates.setIndex(nullptr);
        indexNote.clear();
        runUsesIndex = useIndex && needsDates;
    });
    // The index, opened here on the worker: opening may wait for another
    // process's write.
    QString note;
    if (runUsesIndex) {
        note = openIndex();
        if (index->isOpen())
            dates.setIndex(index.get());
    } else if (!useIndex) {
        index->close();
    }

    // The search; the photo dates of date groups are read on helpers
    // meanwhile.
    SearchControl control;
    control.stop = stopped;
    control.progress = hooks.searching;
    std::unique_ptr<FolderDatePrefetch> prefetch;
    if (needsDates) {
        prefetch = std::make_unique<FolderDatePrefetch>(dates);
        control.wantPictures = [&runCategory](const QString &dpath) { return folderNeedsDate(runCategory, dpath); };
        control.pictures = [&prefetch](const QString &dpath, const QByteArray &dir, const QList<QByteArray> &names) {
            prefetch->add(dpath, dir, names);
        };
    }
    SearchResult found = searchTermFolders(runTargets, control);

    PlanSettings settings;
    atOwner([&] {
        targetBase = found.base;
        targetBaseUp = targetBase.isEmpty() ? QString() : joinPath(targetBase, QStringLiteral(".."));
        nFound = int(found.terms.size());
        baseIsOnlyFolder = found.terms.size() == 1 && found.terms.first() == targetBase;
        unreadable = found.unreadable;
        // Planning against an empty MoveTo would send every folder to the
        // top of the file system: the targets' base takes its place, as it
        // does after the plan.
        if (runCategoryMode && moveTo.isEmpty() && !targetBase.isEmpty())
            moveTo = targetBase;
        planCategoryMode = runCategoryMode;
        settings.category = runCategoryMode ? &runCategory : nullptr;
        settings.dpathMoveTo = moveTo;
        settings.dpathTargetBase = targetBase;
        settings.unnamable = QSet<QString>(found.unnamable.cbegin(), found.unnamable.cend());
        settings.dates = &dates;
        toBase = settings.toBase();
        if (hooks.searched)
            hooks.searched();
    });

    // Each folder planned in order; the view receives them in batches.
    MovePlan workPlan;
    QMap<QString, PlanEntry> workEntries;
    {
        Planner planner(settings, workPlan);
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
        for (const QString &dpath : std::as_const(found.terms)) {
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
                    batch << std::move(f);
                    if (batch.size() >= BATCH)
                        handOver();
                }
                continue;
            }
            PlanEntry e;
            e.group = f.group;
            e.dateGroup = f.dateGroup;
            e.date = f.date;
            e.dateSource = f.dateSource;
            e.blocked = f.blocked;
            e.unplanned = f.unplanned;
            workEntries.insert(dpath, e);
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
    prefetch.reset();
    // What the run read, in one transaction.
    if (runUsesIndex) {
        const PictureIndex::Status s = index->commit();
        if (!s.message.isEmpty())
            note = note.isEmpty() ? s.message : note + QLatin1Char(' ') + s.message;
    }

    atOwner([&] {
        indexNote = note;
        plan = std::move(workPlan);
        entries = std::move(workEntries);
        // A MoveTo that names nothing on disk gives way to the targets'
        // base (the plan stays below the base it was made for).
        if (moveTo.isEmpty() || !pathTaken(moveTo))
            moveTo = targetBase;
        if (hooks.done)
            hooks.done();
    });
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
        f.dateGroup = e->dateGroup;
        f.date = e->date;
        f.dateSource = e->dateSource;
        f.blocked = e->blocked;
        f.unplanned = e->unplanned;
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

// ---- correcting the plan ----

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
    for (const QString &g : std::as_const(category.uniqGroups)) {
        QString shown = g;
        if (dpaths.size() == 1 && groupHasDateFields(g)) {
            shown = fillDateGroup(g, dates.date(first).date);
            if (shown.isEmpty())
                continue;
        }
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
        e.unplanned.clear();
        e.dateGroup.clear();
        if (groupWritten.isEmpty()) {
            e.group.clear();
            continue;
        }
        if (groupHasDateFields(groupWritten)) {
            const FolderDate fd = dates.date(dpath);
            e.dateGroup = groupWritten;
            e.date = fd.date;
            e.dateSource = fd.source;
            const QString filled = fillDateGroup(groupWritten, fd.date);
            if (filled.isEmpty()) {
                // No picture date: the group shows as written, with the reason.
                e.group = groupWritten;
                e.unplanned = noDateReason();
                continue;
            }
            e.group = filled;
        } else {
            e.group = groupWritten;
        }
        plan.set(dpath, plan.freeToPath(joinPath(joinPath(moveTo, e.group), lastPathName(dpath))));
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
    const QString dpathTo = plan.freeToPath(wanted);
    plan.set(dpath, dpathTo);
    // A reason given before (no picture date) no longer holds.
    entries[dpath].unplanned.clear();
    return dpathTo;
}

void PlanSession::setTicked(const QString &dpath, bool ticked)
{
    auto it = entries.find(dpath);
    if (it != entries.end())
        it.value().ticked = ticked;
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
    if (planned) {
        const QString toDir = parentPath(isAtOrBelow(toOld, dpathOld) ? dpathNew + toOld.mid(dpathOld.size()) : toOld);
        const QString wantedTo = joinPath(toDir.isEmpty() ? QStringLiteral("/") : toDir, lastPathName(dpathNew));
        plan.set(dpathNew, firstFreeName(wantedTo, [this](const QString &p) {
                     return pathTaken(p) || plan.isPlannedTo(p) || plan.fromTo.contains(p);
                 }));
    }
    runRenames.insert(runId, {dpathOld, dpathNew, toOld});
    return true;
}

QStringList PlanSession::followRename(const QString &dpathOld, const QString &dpathNew)
{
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
    return changed;
}

void PlanSession::rekey(const QString &dpathOld, const QString &dpathNew)
{
    if (dpathOld == dpathNew)
        return;
    // dpathOld itself, then the keys below it, which follow dpathOld + "/"
    // in the sorted maps (not dpathOld, since "a b" sorts before "a/b").
    const QString prefix = joinPath(dpathOld, QString());
    QStringList keys;
    const auto collect = [&](const auto &map) {
        if (map.contains(dpathOld))
            keys << dpathOld;
        for (auto it = map.lowerBound(prefix); it != map.end() && it.key().startsWith(prefix); ++it)
            keys << it.key();
    };
    collect(entries);
    collect(plan.fromTo);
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
    int k = 0;
    for (auto it = plan.fromTo.cbegin(); it != plan.fromTo.cend(); ++it, ++k) {
        // A folder the plan shows nothing of is not moved either.
        const PlanEntry *e = entry(it.key());
        if (it.value().isEmpty() || !e || !e->ticked) {
            ++run->unticked;
            continue;
        }
        run->jobs.append({it.key(), it.value()});
        run->planIndex.append(k);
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
    return run;
}

void PlanSession::carryOut(MoveRun &run, const RunControl &control, const std::function<void(const MoveJob &)> &onMoved)
{
    run.result = executeMoves(*run.journal, run.jobs, run.mayCreate, control, onMoved);
}

void PlanSession::moved(const QString &dpathFrom)
{
    plan.remove(dpathFrom);
    entries.remove(dpathFrom);
}

void PlanSession::endMove(MoveRun &run)
{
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
    if (run.journal)
        run.journal->finish();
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
            plan.set(r.dpathOld, plan.freeToPath(r.toBefore));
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
    dates.clear();
    return true;
}
