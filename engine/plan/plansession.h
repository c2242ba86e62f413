// One plan, one place: what a run of Folvane is about (the targets, the
// category file and its mode, MoveTo), the plan made from it (each
// folder's To-path, group, date, tick, and why a folder is not planned),
// and the runs made from that plan. Every rule that makes or changes a
// plan is an operation of this class; the window and the command line are
// views that call them and show the result.
//
// Threads: the session belongs to one thread (its owner: the window's, or
// the command line's only one). plan(), carryOut() and the undo may run on
// a worker while the owner waits for them (BackgroundRun); they change the
// session only inside the hooks' atOwner calls, where the owner runs them.
#ifndef FOLVANE_ENGINE_PLANSESSION_H
#define FOLVANE_ENGINE_PLANSESSION_H

#include "engine/plan/categoryfile.h"
#include "engine/changes/executor.h"
#include "engine/compare/foldermatch.h"
#include "engine/changes/journal.h"
#include "engine/changes/merge.h"
#include "engine/dates/photodate.h"
#include "engine/dates/pictureindex.h"
#include "engine/plan/planner.h"
#include "engine/changes/runreport.h"
#include "engine/plan/search.h"
#include "engine/changes/undo.h"

#include <QDate>
#include <QSharedData>
#include <QHash>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

// What the plan says of one folder beside its To-path (which is in the
// MovePlan). Every folder the last plan found has one, planned or not.
// Kept small, since a plan of a hundred thousand folders holds one each:
// what only some folders have is kept apart, in details.
struct PlanEntry {
    // The group as shown (a date group filled in); empty for none.
    QString group;
    // Pictures directly in the folder.
    int pictures = 0;
    bool ticked = true;

    struct Details : QSharedData {
        // A date group as written, with the folder's date and its source.
        QString dateGroup;
        QDate date;
        PhotoDateSource dateSource = PhotoDateSource::None;
        // Why the folder cannot be planned at all (no tick box).
        QString blocked;
        // Why a folder that matched an entry has no To-path.
        QString unplanned;
        // The To-path wanted when it was taken and a numbered name given.
        QString numberedFrom;
    };
    QSharedDataPointer<Details> details;
    // What is at the wanted destination, when a folder takes it; a folder
    // already there is planned into it, unticked. Apart from details: in a
    // collection of repeated names most folders have this and nothing else.
    struct Compared : QSharedData {
        PlanMatch match;
    };
    QSharedDataPointer<Compared> compared;

    QString dateGroup() const { return details ? details->dateGroup : QString(); }
    QDate date() const { return details ? details->date : QDate(); }
    PhotoDateSource dateSource() const { return details ? details->dateSource : PhotoDateSource::None; }
    QString blocked() const { return details ? details->blocked : QString(); }
    QString unplanned() const { return details ? details->unplanned : QString(); }
    QString numberedFrom() const { return details ? details->numberedFrom : QString(); }
    const PlanMatch &match() const
    {
        static const PlanMatch none;
        return compared ? compared->match : none;
    }
    PlanMatch &editMatch()
    {
        if (!compared)
            compared = new Compared;
        return compared->match;
    }
    // Another destination: what was found at the old one does not hold.
    void dropMatch()
    {
        if (match().alreadyThere())
            ticked = true;
        compared.reset();
    }
    // The details to change (made when there are none yet).
    Details &edit()
    {
        if (!details)
            details = new Details;
        return *details;
    }
};

// The hooks of a plan run (all optional).
struct PlanHooks {
    // Asked between folders: true stops the phase under way; what the
    // plan did not reach is shown without a To-path.
    std::function<bool()> stop;
    // The number of folders read so far by the search.
    std::function<void(int folders)> searching;
    // Runs fn on the session's owner thread and returns once it has run
    // (default: runs it here).
    std::function<void(const std::function<void()> &fn)> atOwner;
    // On the owner: the search is in the session (targetBase, nFound,
    // problems, moveTo); planning starts.
    std::function<void()> searched;
    // The number of folders planned so far.
    std::function<void(int planned)> planning;
    // The planned folders, a batch at a time, in the order of the tree.
    std::function<void(QList<PlannedFolder> &&batch)> planned;
    // Hands over the folders the tree does not show too (shown false).
    bool withUnshown = false;
    // On the owner: the plan is in the session.
    std::function<void()> done;
};

// The plan in numbers, for a person to read before trusting it.
struct PlanSummary {
    int found = 0;       // folders the search found
    int shown = 0;       // of them in the plan's view
    int planned = 0;     // with a To-path
    int ticked = 0;      // planned and ticked: they move
    int numbered = 0;    // planned under a numbered name, (n)
    int noGroup = 0;     // matched no entry (or were given none)
    int noDate = 0;      // of a date group, without a picture date
    int blocked = 0;     // cannot be moved at all
    int pictures = 0;    // in the folders shown
    // Folders per group (as shown; empty for straight into the base),
    // the largest first.
    QList<QPair<QString, int>> groups;
    // Groups that the ticked folders go into.
    int groupsMovedInto = 0;
    // A To-path wanted by many folders: all but the first get numbers.
    struct Crowd {
        QString group;  // as shown
        QString name;   // the folder name they share
        int folders = 0;
    };
    QList<Crowd> crowds; // ten or more folders each, the largest first
    // Folders compared with the one at their destination.
    int compared = 0;
    int alreadyThere = 0; // not moved: every picture is at the destination
    int merging = 0;      // only the files not there go
};

// An entry whose pattern matches in the folder the targets are in: it
// matches every folder there for where the collection lives, not for
// what a folder is.
struct RuleAboveCollection {
    int line = 0;
    QString pattern;
    QString matched; // the part of the base it matched
};

// A move run made from the ticked folders of the plan. Its journal stays
// open while the clean-up of the folders it left empty is asked for, so
// that one Undo takes back both.
struct MoveRun {
    QList<MoveJob> jobs;
    // The folders that merge into the folder at their destination; they
    // are carried out after the jobs (a folder may merge into one a job
    // brings there).
    QList<MergeJob> merges;
    // Each job's then each merge's place among the folders of the plan
    // (ticked or not), and their number: the progress counts them all.
    QList<int> planIndex;
    int planned = 0;
    // Planned folders left out because they were not ticked.
    int unticked = 0;
    // Folders already there (not ticked): they stay where they are.
    int alreadyThere = 0;
    // The checksums of the plan's comparisons (the session's), for the
    // comparisons the merges make again.
    ChecksumCache *checksums = nullptr;
    // The merges made (also those whose destination was missing, which
    // moved whole and are in result.moved too).
    QList<MergedFolder> merged;
    // Files a merge left in their source although the plan would have
    // moved them: they changed since the plan.
    QList<MoveFailure> kept;
    // Missing folders below these are made when a move needs them.
    QStringList mayCreate;
    // Where the clean-up looks for folders left empty.
    QString cleanUpBase;
    // The folders of the plan's view, planned or not: the report counts
    // those that stayed from them.
    int folders = 0;
    // The Trash step is part of the run: after the moves, the duplicates
    // left in the folders merged and in those already there go to the
    // Trash, in the run's journal.
    bool trash = false;
    QList<DuplicateFolder> thereAlready;
    TrashRunResult trashed;
    std::unique_ptr<Journal> journal;
    MoveRunResult result;
    // What the run did, filled when its journal is closed (finishMove).
    RunReport report;
    // Everything planned has moved: the plan is done with, and the
    // clean-up may follow.
    bool complete() const
    {
        return unticked == 0 && result.error.isEmpty() && result.failures.isEmpty() && !result.stopped;
    }
    // Folders that went where the plan said: moved whole, or merged into
    // the folder there (their new files went).
    int movedFolders() const
    {
        int n = int(result.moved.size());
        for (const MergedFolder &m : merged)
            n += m.whole ? 0 : 1;
        return n;
    }
};

// The steps of a move run, for its progress.
enum class MoveStep { Moving, Trash, CleanUp };

// What a move run asks of the view that runs it (all optional).
struct MoveHooks {
    // Asked between folders: true stops the run after the folder under
    // way; what it did stays done, and the journal says it was stopped.
    std::function<bool()> stop;
    // Before item k of n of a step (Moving: the jobs, then the merges;
    // Trash: the folders looked at; CleanUp: the folders it deletes).
    std::function<void(MoveStep step, int k, int n)> progress;
    // A folder of the plan has moved (or merged).
    std::function<void(const MoveJob &)> moved;
    // Asked when everything planned has moved: whether the folders left
    // empty below the base (given, deepest first) are deleted, in the same
    // run. Unset: they are not.
    std::function<bool(const QStringList &empty)> cleanUp;
};

class PlanSession
{
public:
    PlanSession();
    ~PlanSession();
    PlanSession(const PlanSession &) = delete;
    PlanSession &operator=(const PlanSession &) = delete;

    // ---- what the plan is about ----
    // Read here; changed only through the operations below, so that the
    // session always knows whether its plan still fits them.
    // The target folders: clean absolute paths, sorted, each once.
    const QStringList &targetList() const { return targets; }
    // The category rules and their file, and whether the user chose to
    // plan with them.
    const CategoryFile &categoryRules() const { return category; }
    const QString &categoryPath() const { return fpathCategory; }
    bool categoryChosen() const { return useCategory; }
    // Where category groups are made.
    const QString &moveToBase() const { return moveTo; }
    MergeMode mergeSetting() const { return mergeMode; }
    bool comparing() const { return compareTaken; }

    // Planning with the category rules: chosen, and some rule loaded.
    bool categoryMode() const { return useCategory && !category.isEmpty(); }

    // ---- what the last plan found ----
    const QString &targetsBase() const { return targetBase; }
    const QString &targetsBaseUp() const { return targetBaseUp; } // base + "/..", empty with it
    const int &foundCount() const { return nFound; }              // term folders the search found
    const MovePlan &movePlan() const { return plan; }
    const QMap<QString, PlanEntry> &planEntries() const { return entries; }
    // Whether there is a plan to show (a search found something).
    bool hasPlan() const { return !entries.isEmpty(); }
    // The base the To column is shown relative to, fixed by the plan.
    const QString &toDisplayBase() const { return toBase; }
    // The only folder found is the base itself (shown as one item).
    bool onlyFolderIsBase() const { return baseIsOnlyFolder; }
    // Folders the search could not read, with the reason.
    const QList<SearchResult::Unreadable> &unreadableFolders() const { return unreadable; }
    // Whether one of the targets itself could not be read.
    bool targetUnreadable() const;
    bool plannedByCategory() const { return planCategoryMode; }
    // Folders whose date a plan or a group change read; cleared by every
    // plan and every rename. A cache: reading it changes no plan.
    FolderDateCache &dateCache() { return dates; }
    // The checksums of the files the plan compared, made anew by every
    // plan; the merges of a run made from it use them again.
    ChecksumCache *planChecksums() const { return checksums.get(); }

    // ---- whether the plan still fits what it was made from ----
    // Empty while the plan fits its inputs (or there is no plan); else
    // why it does not, in words for the user: the targets, the category
    // file (another one, or the file changed on disk), whether it is used,
    // MoveTo or the merge mode changed since the plan was made. A plan
    // that does not fit is never moved.
    QString outOfDate() const;
    // The base the moves of the plan use: the plan's own while it fits,
    // else the one the next plan would use (MoveTo in category mode, the
    // targets' common folder otherwise).
    QString moveBase() const;

    // ---- the picture index ----
    // Whether the picture index (pictureindex.h) is used: the dates and
    // checksums of pictures unchanged since an earlier run are taken from
    // it instead of being read again. On unless switched off (--no-index).
    // A plan that needs picture dates opens it afresh at its start (the
    // facts read since the last plan written first) and writes what it
    // read in one transaction at its end; the index stays open after the
    // plan for the group changes and checks that follow it.
    bool indexUsed() const { return useIndex; }
    void setUseIndex(bool use) { useIndex = use; }
    // Where the index is; empty: PictureIndex::defaultPath().
    void setIndexPath(const QString &fpath) { indexPath = fpath; }
    // What the last plan has to say about the index, once: why it was not
    // used or its facts not written, or that a damaged one was set aside.
    // Empty when all went well or the plan needed no index.
    const QString &indexMessage() const { return indexNote; }
    // The checksums of a duplicate check: backed by the index when it is
    // in use (opened here if no plan opened it; indexNote says why when it
    // cannot be), in memory for the run otherwise. Valid while the session
    // lives; what it learns is written by commitIndex().
    std::unique_ptr<ChecksumCache> makeChecksumCache();
    // Writes the facts learned since the index was opened or last written
    // (makePlan does at its end); a failure is added to indexNote.
    void commitIndex();

    // ---- targets and rules ----
    // Adds the folders among given (cleaned, absolute) that are not targets
    // yet and keeps the list sorted; answers those that are no folder.
    QStringList addTargets(const QStringList &given);
    // The targets are given anew (an empty list: none).
    QStringList setTargets(const QStringList &given);
    // Replaces the rules by the file's (also when it cannot be read: then
    // none), takes its base as MoveTo and remembers the file.
    bool loadCategoryFile(const QString &fpath);
    // Forgets the category file and its rules (MoveTo stays).
    void forgetCategoryFile();
    // Reads the category file again when it changed on disk since it was
    // read; true when it did.
    bool reloadChangedCategoryFile();
    void setUseCategory(bool use);
    void setMoveTo(const QString &dpath);
    void setMergeMode(MergeMode mode);
    // Whether folders whose destination is taken are compared (for
    // measuring the plan without the comparisons).
    void setCompareTaken(bool compare) { compareTaken = compare; }

    // The group folders a category file asks for, made through the
    // journal: the MoveTo base, then one folder per group without date
    // fields. baseReady is false when the base could not be made.
    struct GroupFolders {
        bool baseReady = false;
        QStringList failedGroups;
        QStringList failedReasons; // one per failed group
        QString error;             // the journal could not be written
    };
    GroupFolders makeGroupFolders();

    // ---- planning ----
    // Searches the targets and plans every folder found (category mode is
    // decided once, at the start). Replaces the last plan.
    void makePlan(const PlanHooks &hooks = {});
    // Takes the plan and its entries out, for the caller to free where it
    // costs no one a wait; the session has none after.
    struct TakenPlan {
        MovePlan plan;
        QMap<QString, PlanEntry> entries;
    };
    TakenPlan takePlan();
    // Forgets the plan (the targets stay); reset() drops the targets too.
    void clearPlan();
    void reset();

    // ---- reading the plan ----
    QString toOf(const QString &dpath) const { return plan.fromTo.value(dpath); }
    const PlanEntry *entry(const QString &dpath) const;
    // A folder of the plan as the tree shows it.
    PlannedFolder plannedFolder(const QString &dpath) const;
    // The folders of the plan in the order of the tree.
    QStringList foldersInOrder() const;
    // A To-path as the To column shows it: relative to the plan's toBase.
    QString toDisplayText(const QString &dpathTo) const;
    // The group as the Group column shows it ("--" for none).
    QString groupText(const QString &dpath) const;

    // The plan in numbers (kept up to date by the plan and the edits).
    PlanSummary summary() const;
    // Entries that match in the targets' base (category mode only).
    QList<RuleAboveCollection> rulesAboveCollection() const;
    // The folders a clean-up below dpathBase would remove now, deepest
    // first (nothing is removed).
    static QStringList emptyFoldersBelow(const QString &dpathBase);
    // The tooltip of a numbered To-path: which name it could not have,
    // and what took it.
    QString numberedReason(const QString &dpath) const;

    // ---- correcting the plan ----
    // The groups offered for the folders: for one folder with its own date
    // filled in (a date group it has no date for is left out; one filled
    // from file times is marked as photoDateText() marks such a date), for
    // several as written. choices is what is shown, written the group each
    // stands for.
    struct GroupOffer {
        QStringList choices;
        QStringList written;
        QString current; // the first folder's group as offered
    };
    // Whether changing the folders' group needs their photo dates first.
    bool groupsNeedDates() const;
    // Reads the folders' dates into dates (a worker may do this); false
    // when stopped before all were read.
    bool readDates(const QStringList &dpaths, const std::function<bool()> &stop = {},
                   const std::function<void(int)> &progress = {});
    GroupOffer groupOffer(const QStringList &dpaths);
    // Gives each folder the group (as written; empty: no group, and no
    // plan). A date group is filled with each folder's date; a folder
    // without one shows the group as written and the reason, unplanned.
    void changeGroup(const QStringList &dpaths, const QString &groupWritten);
    // Sends the folder to the text typed for it: an absolute path, or one
    // relative to the To column's base. Answers the To-path chosen (the
    // first free variant), or an empty text when the text cannot be used.
    QString editTo(const QString &dpath, const QString &text);
    // Ticks or unticks a folder of the plan.
    void setTicked(const QString &dpath, bool ticked);
    int tickedCount() const;
    // Whether the folder was compared with the folder at its destination,
    // so that it can merge into it or move as a numbered folder.
    bool canMerge(const QString &dpath) const;
    // Why the folder cannot merge into the folder at its destination (it
    // was not compared, or that folder holds none of its files); empty
    // when it can.
    QString whyNoMerge(const QString &dpath) const;
    // Sends a compared folder into the folder at its destination (merge) or
    // to the first free numbered name beside it. A folder already there
    // that merges again is unticked; one sent to a numbered name is ticked.
    // False when the folder was not compared, or cannot merge (whyNoMerge).
    bool setMerge(const QString &dpath, bool merge);
    // The reason shown beside a compared folder (empty for others).
    QString matchText(const QString &dpath) const;
    // Renames a folder on disk (journalled) to the first free variant of
    // dpathNew, which gets the name used, and follows it in the plan.
    // A term folder keeps going where it was going under its new name; a
    // middle folder's folders below follow it. changed gets the folders
    // whose To-path changed (see followRename). False with the reason when
    // nothing changed.
    bool renameFolder(const QString &dpathOld, QString &dpathNew, QString *reason, QStringList *changed = nullptr);
    // Every folder at or below dpathOld is known as the same folder below
    // dpathNew (entries and plan keys; the To-paths stay).
    void rekey(const QString &dpathOld, const QString &dpathNew);
    // After a folder was renamed on disk: keys, destinations, targets,
    // base, MoveTo and the category file at or below dpathOld follow it to
    // dpathNew. Answers the folders whose To-path changed.
    QStringList followRename(const QString &dpathOld, const QString &dpathNew);

    // ---- the move ----
    // Takes the ticked folders of the plan and opens the run's journal.
    // Null with the reason when the journal cannot be written (nothing
    // changed then). The plan as it was is kept with the run, so that
    // undoing the run gives it back.
    std::unique_ptr<MoveRun> startMove(QString *error);
    // What a move run made now would do, for the question before it.
    MovePreview movePreview(bool trash) const;
    // The whole run (may run on a worker): the moves and merges, the Trash
    // step when run.trash, the clean-up when the run is complete and
    // hooks.cleanUp agrees, then the journal closed and run.report filled.
    // One journal run: one undo takes all of it back.
    static void runMove(MoveRun &run, const MoveHooks &hooks = {});
    // Moves the run's folders (may run on a worker); onMoved after each.
    static void carryOut(MoveRun &run, const RunControl &control = {},
                         const std::function<void(const MoveJob &)> &onMoved = {});
    // A folder of the run has moved: it leaves the plan.
    void moved(const QString &dpathFrom);
    // After carryOut: a complete run ends the plan (the targets stay).
    void endMove(MoveRun &run);
    // Removes the folders left empty below the run's clean-up base, in the
    // run's journal (may run on a worker).
    static QList<MoveFailure> cleanUp(MoveRun &run, const RunControl &control = {});
    // Ends the run's journal (as stopped when it was) and fills its
    // report from the journal's record.
    static void finishMove(MoveRun &run);

    // ---- duplicates left behind ----
    // The folders whose files may be at their destination already: those
    // merged by the last run, and the plan's folders already there.
    QList<DuplicateFolder> duplicateFolders() const;
    // Sends the duplicates in those folders to the Trash, as a run of its
    // own (may run on a worker; see trashDuplicates in engine/merge.h).
    static TrashRunResult trashDuplicates(const QList<DuplicateFolder> &folders, ChecksumCache *cache,
                                          const RunControl &control = {});
    // After the trash step: the merges of the last run are done with.
    void duplicatesTrashed();
    // Whether the last run left folders whose files may be at their
    // destination (the Trash step is offered after a run, not before one).
    bool hasDuplicatesLeft() const { return !lastMerged.isEmpty(); }

    // ---- taking runs back ----
    // Takes back a run (may run on a worker).
    static UndoResult undo(const QString &runId, const RunControl &control = {});
    // After undo(): when the run was made from this session and every
    // folder went back, the plan is as it was just before the run (ticks,
    // groups and edited To-paths included) and the answer is true. Else
    // the caller plans afresh.
    bool restoreAfterUndo(const UndoResult &result);

private:
    // What the plan is about (see the readers above).
    QStringList targets;
    CategoryFile category;
    QString fpathCategory;
    bool useCategory = true;
    QString moveTo;
    MergeMode mergeMode = MergeMode::Auto;
    bool compareTaken = true;
    // The category file as it was when read: changed on disk, it is read
    // again before the next plan.
    struct FileStamp {
        qint64 size = -1;
        qint64 mtimeNs = -1;
        bool operator==(const FileStamp &o) const { return size == o.size && mtimeNs == o.mtimeNs; }
        bool operator!=(const FileStamp &o) const { return !(*this == o); }
    };
    FileStamp categoryStamp;
    static FileStamp stampOf(const QString &fpath);
    // Every (re)load of the category file counts: new rules need a new plan.
    int categoryLoads = 0;

    // What the last plan found.
    QString targetBase;
    QString targetBaseUp;
    int nFound = 0;
    MovePlan plan;
    QMap<QString, PlanEntry> entries;
    QString toBase;
    bool baseIsOnlyFolder = false;
    QList<SearchResult::Unreadable> unreadable;
    bool planCategoryMode = false;
    FolderDateCache dates;
    std::unique_ptr<ChecksumCache> checksums;

    // What the last plan was made from.
    struct Inputs {
        QStringList targets;
        QString fpathCategory;
        int categoryLoads = 0;
        bool categoryMode = false;
        QString moveTo;
        MergeMode mergeMode = MergeMode::Auto;
    };
    Inputs inputsNow() const;
    Inputs madeFrom;

    bool useIndex = true;
    QString indexPath;
    QString indexNote;

    // Plans the folder to the first free variant of wanted, and notes a
    // numbered one.
    QString setTo(const QString &dpath, const QString &wanted);
    // Opens the index afresh; answers what is to be said about it.
    QString openIndex();
    // The parts of makePlan. On the owner: the session is cleared for the
    // run, takes in the search (answering the planner's settings), and
    // takes the result. On the worker: the index opened for a run that
    // reads picture dates, and the checksums of the folders compared, from
    // the index when it can be used (then usesIndex is set).
    void clearForRun();
    PlanSettings takeSearch(const SearchResult &found, const CategoryFile *rules, ChecksumCache *checksumCache,
                            const std::function<bool()> &stop);
    void takeResult(MovePlan &&newPlan, QMap<QString, PlanEntry> &&newEntries,
                    std::unique_ptr<ChecksumCache> runChecksums, const QString &note);
    QString openRunIndex(bool usesIndex, bool mayUseIndex);
    std::unique_ptr<ChecksumCache> runChecksumCache(bool mayUseIndex, bool &usesIndex, QString &note);
    std::unique_ptr<PictureIndex> index;

    struct Snapshot {
        QStringList targets;
        QString targetBase, targetBaseUp, moveTo, toBase;
        bool planCategoryMode = false;
        bool baseIsOnlyFolder = false;
        int nFound = 0;
        MovePlan plan;
        QMap<QString, PlanEntry> entries;
        Inputs madeFrom;
    };
    // The plans as they were before the runs made from this session.
    QHash<QString, Snapshot> runSnapshots;
    QStringList runOrder; // their run ids, oldest first
    // Renames made from this session, by run id.
    struct Rename {
        QString dpathOld, dpathNew;
        QString toBefore; // the renamed folder's To-path before
    };
    QHash<QString, Rename> runRenames;
    // The folders merged, or left already there, by the last run.
    QList<DuplicateFolder> lastMerged;
};

#endif
