// The planning rules: where each term folder goes.
//  - With category rules, the first entry whose pattern matches the
//    folder's full path sends it to MoveTo/group/name; a folder no entry
//    matches stays where it is (shown, without a plan).
//  - Without, every folder goes straight into the targets' common base
//    under its own name; the base itself, and folders already directly in
//    it, have nowhere to go (the latter are not even shown).
//  - An entry whose group has date fields ("Camera/{year}/{month}") fills
//    them with the folder's photo date; a folder without any picture date
//    stays unplanned and shows the group as written, with the reason.
//    Dates are read only for folders whose entry needs one.
//  - A To-path that names anything on disk, or that the plan already
//    takes, gets the first free variant "(1)", "(2)", ... But when it is
//    taken by a folder (on disk, or the source of a folder planned there
//    earlier in the run), the two are compared first (see PlanMatch): a
//    folder whose pictures are all there already is planned into it
//    unticked ("already there"), one that only adds files to it merges
//    into it (unless MergeMode::Never), and the rest keep the numbered
//    name. Nothing is compared, or hashed, while no destination is taken.
#ifndef FOLVANE_ENGINE_PLANNER_H
#define FOLVANE_ENGINE_PLANNER_H

#include "engine/plan/categoryfile.h"
#include "engine/compare/foldermatch.h"
#include "engine/dates/photodate.h"
#include "engine/plan/search.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>

#include <QRegularExpression>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>

// The move plan: term folder -> To-path, with a count of every planned
// To-path beside it so that "is this destination taken by the plan" is one
// lookup. Change it only through set/remove/clear.
class MovePlan
{
public:
    QMap<QString, QString> fromTo;

    void set(const QString &dpathFrom, const QString &dpathTo);
    void remove(const QString &dpathFrom);
    void clear();
    bool isPlannedTo(const QString &dpathTo) const { return plannedTo.contains(dpathTo); }
    // The first of candidate, candidate(1), candidate(2), ... that names
    // nothing on disk (a dangling link counts as something) and is not a
    // To-path of the plan already.
    QString freeToPath(const QString &candidate) const;

private:
    QHash<QString, int> plannedTo;
};

// Whether a folder that only adds files to the folder at its destination
// merges into it (Auto) or moves as a numbered folder (Never).
enum class MergeMode { Auto, Never };

// What comparing a folder with the folder at its wanted destination found.
// Only a folder whose wanted destination was taken by a folder is compared.
struct PlanMatch {
    bool compared = false;
    FolderMatch::Verdict verdict = FolderMatch::Conflict;
    // The folder it was compared with, as a To-path: a folder on disk, or
    // the To-path of the folder planned there earlier in the run.
    QString existing;
    // Goes into existing file by file: only the files not there yet move
    // (a merge). Folders already there merge too, which moves nothing new.
    bool merge = false;
    int newFiles = 0;
    int sameFiles = 0;
    // Names existing holds with other bytes, or that could not be read: a
    // merge the user asks for moves these to numbered file names.
    QList<QByteArray> conflicts;
    // Why the comparison could not be made (then verdict is Conflict).
    QString error;
    // Every picture is at existing: the folder is not moved.
    bool alreadyThere() const
    {
        return compared && merge && (verdict == FolderMatch::Same || verdict == FolderMatch::Contained);
    }
};

// "same", "contained", "overlap", "conflict" or "new".
QString verdictName(FolderMatch::Verdict verdict);
// The reason shown for a folder that was compared (empty for one that was
// not): what is at its destination, and what the move does about it.
QString matchText(const PlanMatch &match);

class ComparePrefetch;
class AgainstListings;

// What the plan keeps of comparing a folder with the one at its wanted
// To-path.
struct TakenComparison {
    FolderMatch::Verdict verdict = FolderMatch::Conflict;
    QString error;
    int newFiles = 0;
    int sameFiles = 0;
    QList<QByteArray> conflicts;
    bool stopped = false;
    explicit TakenComparison(const FolderMatch &m = FolderMatch());
    // Only hidden files or sub-folders: nothing to tell.
    bool nothingCompared() const
    {
        return error.isEmpty() && newFiles == 0 && sameFiles == 0 && conflicts.isEmpty();
    }
};

struct PlanSettings {
    // Category rules in use (null or empty: plan into the base).
    const CategoryFile *category = nullptr;
    // Where category groups are made; empty means the targets' base.
    QString dpathMoveTo;
    QString dpathTargetBase;
    // Folders that cannot be moved (see SearchResult::unnamable).
    QSet<QString> unnamable;
    // Where the folders' photo dates are kept (null: the planner keeps its
    // own). Read on the planner's thread and its helpers only.
    FolderDateCache *dates = nullptr;
    // Checksums of the files compared (null: none kept between folders).
    ChecksumCache *checksums = nullptr;
    MergeMode mergeMode = MergeMode::Auto;
    // Whether a folder whose destination is taken by a folder is compared
    // with it at all (off: it gets the numbered name at once, as before the
    // comparisons; for measuring what they cost).
    bool compareTaken = true;
    // Asked while files are compared: true stops the comparison.
    std::function<bool()> stop;
    // Comparisons made ahead of the plan (may be null).
    ComparePrefetch *prefetch = nullptr;

    bool categoryMode() const { return category && !category->isEmpty(); }
    // The folder the To column is shown relative to.
    QString toBase() const { return categoryMode() ? dpathMoveTo : dpathTargetBase; }
};

// One folder as the plan shows it.
struct PlannedFolder {
    QString dpath;
    // The group chosen for it; empty for none.
    QString group;
    // The To-path, empty when the folder is not planned.
    QString dpathTo;
    // Why a folder cannot be planned at all (empty: it can).
    QString blocked;
    // When the entry's group has date fields: the group as written (group
    // then holds it filled in), and the folder's date and where it came
    // from. Empty / invalid / None otherwise.
    QString dateGroup;
    QDate date;
    PhotoDateSource dateSource = PhotoDateSource::None;
    // Why a folder that matched an entry still has no To-path (a date
    // group and no picture date); it can be given another group.
    QString unplanned;
    // The To-path wanted when it was taken (a numbered name was given).
    QString numberedFrom;
    // Pictures directly in the folder.
    int pictures = 0;
    // False for a folder the tree does not show (one already directly in
    // the base, without category rules).
    bool shown = true;
    // Set when its wanted destination was taken by a folder.
    PlanMatch match;
    // Whether it is to be moved: a folder already there is not.
    bool ticked = true;
    bool usesDate() const { return !dateGroup.isEmpty(); }
};

// Whether the folder's entry (the first that matches) has a date group,
// so that planning it needs the folder's photo date.
bool folderNeedsDate(const CategoryFile &category, const QString &dpath);
// Whether any entry has a date group.
bool hasDateGroups(const CategoryFile &category);

// Plans folders one by one in sorted order; the same folders and settings
// always give the same plan. A folder of a date group has its date read
// here unless settings.dates holds it already (see FolderDatePrefetch).
class Planner
{
public:
    Planner(const PlanSettings &settings, MovePlan &plan);
    ~Planner();
    // False when the folder is not part of the plan's view at all.
    bool planFolder(const QString &dpath, PlannedFolder &out);

private:
    // The first free variant of candidate; numberedFrom gets candidate
    // when that was taken.
    QString choose(const QString &dpath, const QString &candidate, QString &numberedFrom);
    // The To-path of dpath, wanted at candidate: compared with the folder
    // there when one takes it.
    QString place(const QString &dpath, const QString &candidate, PlanMatch &match, QString &numberedFrom);
    bool taken(const QString &dpath);
    // Compares dpath with against, the folder taking its wanted To-path.
    TakenComparison compare(const QString &dpath, const QString &against);
    FolderDateCache &dates();
    const PlanSettings &settings;
    MovePlan &plan;
    std::unique_ptr<FolderDateCache> ownDates;
    std::unique_ptr<AgainstListings> listings; // of the folders compared against
    // Per candidate: the first number not yet tried (within a run the plan
    // only grows, so a number once taken stays taken; many folders share a
    // name such as "2010"), and the folder that got the candidate itself,
    // which a later folder wanting it is compared with.
    struct Wanted {
        int next = 0;
        QString first;
    };
    QHash<QString, Wanted> wanted;
    // Most candidates of a run share a few parent folders (the base, the
    // group folders): a parent asked about often is listed once and its
    // names looked up, instead of one lstat per candidate.
    struct ParentNames {
        int probes = 0;
        bool listed = false;
        QSet<QString> names;
    };
    QHash<QString, ParentNames> parents;
};

// The To-path a folder asks for before any is taken (empty: none without
// reading its pictures, or none at all); safe on any thread, as it touches
// nothing shared but settings.
QString wantedPath(const PlanSettings &settings, const QList<QRegularExpression> &regExps, const QString &dpath);

// Compares, on a helper thread, the folders whose wanted To-path is taken
// by a folder (on disk, or the first folder of the run that wants it),
// while the search is still going on, as the search finds them (unless
// the first thousand show hardly a place wanted twice); once the search is
// over, from the last folder back while the plan goes from the first. A
// folder belongs to whichever side claims it first, so none is compared
// twice; the plan waits for one the helper has begun. The helper
// reads no file's content for a checksum (the plan's checksums come from
// the picture index): a folder that needs one is left to the plan.
class ComparePrefetch
{
public:
    // settings as the plan will have them: MoveTo and the targets' base are
    // known before the search.
    explicit ComparePrefetch(const PlanSettings &settings);
    ~ComparePrefetch();
    ComparePrefetch(const ComparePrefetch &) = delete;
    ComparePrefetch &operator=(const ComparePrefetch &) = delete;
    // The search found the term folder dpath (on the search's thread, in
    // the order of the walk).
    void found(const QString &dpath);
    // The search is over; terms are the folders in the plan's order.
    void searched(const QStringList &terms);
    // The plan has reached the folder at index of terms.
    void reached(int index) { planAt.store(index); }
    // For the folder the plan has reached (dpath): true with its comparison
    // with against in out when the helper made it; false when the plan is
    // to compare it itself.
    bool take(const QString &dpath, const QString &against, TakenComparison &out);

private:
    void work();
    // Compares dpath, wanting place, when something takes place (onDisk:
    // a folder is there).
    void compareAhead(const QString &dpath, const QString &place, bool onDisk);
    // Whether a folder is at path (not a link); a parent asked about often
    // is listed once instead.
    bool isFolder(const QString &path);
    PlanSettings settings;
    QList<QRegularExpression> regExps; // the helper's own copies
    QStringList pending;               // found, not yet handed to the helper (search's thread)
    // The helper's own:
    std::unordered_map<QString, QString> firstWanting; // place -> the first folder wanting it
    std::unique_ptr<AgainstListings> listings;
    struct Parent {
        int probes = 0;
        bool listed = false;
        QSet<QString> folders;
    };
    std::unordered_map<QString, Parent> parents;
    QString lastParentPath; // most places share their parent with the last
    Parent *lastParent = nullptr;
    // Shared, under mutex:
    struct Result {
        bool done = false;   // else being compared
        bool usable = false; // else left to the plan
        QString against;     // shares its text with firstWanting's
        // Kept short: until the plan takes them, a run holds tens of
        // thousands.
        std::unique_ptr<TakenComparison> match;
    };
    std::mutex mutex;
    std::condition_variable changed;
    QStringList queue;      // found folders for the helper
    std::atomic<bool> searchOver{false};
    // Whether the helper still takes the folders as they are found.
    std::atomic<bool> noting{true};
    QStringList terms;      // in the plan's order, once the search is over
    // The folders the helper claimed, until the plan takes them.
    std::unordered_map<QString, Result> results;
    std::atomic<int> planAt{-1};
    std::atomic<bool> quit{false};
    std::thread thread;
};

// The text shown for a folder whose name is not valid text.
QString unnamableReason();
// The text shown for a folder of a date group whose pictures give no date.
QString noDateReason();

#endif
