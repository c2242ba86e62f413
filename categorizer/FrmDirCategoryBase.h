#ifndef FOLVANE_FRMDIRCATEGORYBASE_H
#define FOLVANE_FRMDIRCATEGORYBASE_H

#include "categorizer/FrmResultIF.h"
#include "engine/plan/categoryfile.h"
#include "engine/changes/journal.h"
#include "engine/dates/photodate.h"
#include "engine/plan/planner.h"
#include "engine/plan/plansession.h"

#include <QHash>
#include <QIcon>
#include <QList>
#include <QMap>
#include <QMutex>
#include <QRegularExpression>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <thread>

class QAction;
class QActionGroup;
class QCloseEvent;
class QContextMenuEvent;
class QDragEnterEvent;
class QDragMoveEvent;
class QDropEvent;
class QElapsedTimer;
class QFileSystemWatcher;
class QMenu;
class QTreeWidgetItem;
class BackgroundRun;

namespace Ui {
class FrmDirCategoryBase;
}

// The main window: settings box, the Name / Group / To tree, and every
// command that searches, plans, edits and moves folders. It is a view of
// one plan session (engine/plansession.h), which holds the plan and every
// rule that makes or changes it; the members below that name the plan's
// data are references into the session. The class is split over several
// source files, one per concern.
class FrmDirCategoryBase : public FrmResultIF
{
    Q_OBJECT

public:
    explicit FrmDirCategoryBase(QWidget *parent = nullptr);
    ~FrmDirCategoryBase() override;

    void setIniFile(bool bUseIni, const QString &fpath);
    void initFromOption();

    // The plan session this window shows; declared before the references
    // into it.
    PlanSession session;

    // --- window (FrmDirCategoryBase.cpp) ---
    bool bUseIni = false;
    QString fpathIni;
    bool bProgressStop = false;

    // --- category file (FrmDirCategory_ctgfile.cpp) ---
    bool loadCategoryFile(const QString &fpath);
    // The rules as read, and their parts: views of the session's, which
    // changes them only through its operations.
    const CategoryFile &category = session.categoryRules();
    const QString &fpathCategory = session.categoryPath();
    const QString &dpathMoveTo = session.moveToBase();
    const QList<QRegularExpression> &ctgRegExpList = session.categoryRules().regExps;
    const QStringList &ctgGroupList = session.categoryRules().groups;
    const QStringList &ctgGroupUniqList = session.categoryRules().uniqGroups;
    // Follows the category file on disk, to mark the plan when it changes.
    void watchCategoryFile();
    QFileSystemWatcher *categoryWatch = nullptr;

    // --- search and categorization (FrmDirCategory_search.cpp) ---
    void categorize();
    const QStringList &dpathTargetList = session.targetList();
    const QString &dpathTargetBase = session.targetsBase();
    const QString &dpathTargetBaseUp = session.targetsBaseUp();
    const int &nTargetDir = session.foundCount();
    // Photo dates of the folders, read by the run (and by Change Group)
    // on worker threads; emptied at the start of every run.
    FolderDateCache &folderDates = session.dateCache();
    // Progress of a long run: between progressBegin() and progressEnd() the
    // four progress signals drive one application-modal QProgressDialog
    // that appears once the run has lasted about half a second; its Cancel
    // calls slotProgressStop. Calls nest; only the outermost pair creates
    // and removes the dialog. Loops that emit no progress values for a
    // while call progressPulse() now and then to keep it responsive.
    void progressBegin();
    void progressEnd();
    void progressPulse(bool bProcessEvents = true);
    // The dialog of a run that cannot be stopped half way has no Cancel.
    void progressWithoutCancel();
    bool progressShown() const;
    // Runs work on a worker while this thread keeps the window answering
    // and runs what the work hands back; returns when the work is done.
    void runInBackground(const std::function<void(BackgroundRun &)> &work);
    class ProgressRun;
    ProgressRun *progressRun = nullptr;

    // --- category tree (FrmDirCategory_tree.cpp) ---
    enum { COL_NAME = 0, COL_GROUP = 1, COL_TO = 2, COL_PICTURES = 3, COL_DATE = 4, COL_COUNT = 5 };
    // Rows the view lays out, or new items the widget takes in, between two
    // turns of the event loop: a few milliseconds' worth.
    static constexpr int ROWS_PER_TURN = 4000;
    // The move plan; mapFromTo is its folder -> To-path map.
    const MovePlan &plan = session.movePlan();
    const QMap<QString, QString> &mapFromTo = session.movePlan().fromTo;
    QMap<QString, QTreeWidgetItem *> mapPathItem;
    // Group text of a folder without a group.
    static inline const QString GROUP_NONE = QStringLiteral("--");
    // Change mapPathItem only through these, so that the reverse hash
    // (hashItemPath: term item -> its folder path) follows.
    void itemSet(const QString &dpath, QTreeWidgetItem *item);
    void itemRemove(const QString &dpath);
    QHash<QTreeWidgetItem *, QString> hashItemPath;
    // The folder path of any item: a term item's key in mapPathItem, a
    // root or middle item's path rebuilt from dpathTargetBaseUp and the
    // Name texts from the root down.
    QString itemPath(QTreeWidgetItem *item) const;
    // Takes the item out of the tree and deletes it, then every parent
    // that this left without children, up to (never including) the root.
    void removeTreeItem(QTreeWidgetItem *item);
    // After a move: the folder leaves the plan, mapPathItem and the tree.
    void removeMovedFolder(const QString &dpathFrom);
    // Empties both maps, their hashes and the widget.
    void clearCategoryTree();
    // Empties the item map and the widget only (the plan stays).
    void clearCategoryTreeItems();
    // Builds the tree from the session's plan as it stands (after an undo
    // gave back the plan of before a run).
    void showSessionPlan();
    // The MoveTo field shows the base the moves will use.
    void showMoveTo();
    // The MoveTo field, and the mark of a plan that is out of date.
    void showPlanState();
    // One box naming the folders the last run could not read.
    void reportUnreadable();
    // One box naming the entries that match in the targets' base.
    void reportRulesAboveCollection();
    // A folder typed into the TargetDir field becomes the target; false
    // (with a box) when the text names no folder.
    bool takeTypedTarget();
    // What clearCategoryTree took away, freed on the disposer thread.
    struct Garbage {
        QList<QTreeWidgetItem *> items;
        MovePlan plan;
        QMap<QString, PlanEntry> entries;
        QMap<QString, QTreeWidgetItem *> pathItems;
        QHash<QTreeWidgetItem *, QString> itemPaths;
    };
    std::thread disposer;
    Garbage *takeTreeItems();
    void dispose(Garbage *garbage);
    // Builds the tree from planned folders handed over in sorted order:
    // begin, add each, end (which shows it).
    void treeBuildBegin(bool bSingle, const QString &dpathToBase);
    void treeBuildAdd(const PlannedFolder &folder);
    void treeBuildEnd();
    struct TreeBuild;
    TreeBuild *treeBuild = nullptr;
    // Whether the tree's items still sort by the order they were made in.
    bool bNameRanksValid = false;

    // --- moving (FrmDirCategory_move.cpp) ---
    // The steps of slotExeMove. A plan that is out of date is never moved:
    // true when it is (the user was asked whether to plan again).
    bool replanIfOutOfDate();
    // The question before the move; false when it was not answered Ok.
    // trash: the Trash step was chosen in it.
    bool askMoveQuestion(bool &trash);
    // Runs the move off the form's thread, with its progress; asked: the
    // clean-up question was put, cleaning: and answered Ok.
    void carryOutMove(MoveRun &run, bool &asked, bool &cleaning);
    // What a run that ended with the clean-up question did, and what a run
    // that did not did.
    void showCleanUpReport(MoveRun &run, bool cleaning);
    void showMoveReport(MoveRun &run);
    // On the form's thread, in the middle of a complete move run: shows
    // what the moves left for the user to know, ends the plan, and asks
    // whether the folders left empty go too (in the same run).
    bool askCleanUp(MoveRun &run, const QStringList &empty);
    // A move or an undo is under way: closing the window asks first.
    bool runUnderWay = false;
    // The user chose to close the window once the run has stopped.
    bool closeAfterRun = false;
    // Closes the window now if the user asked for it during the run.
    void closeIfAsked();
    // --- undo (FrmDirCategory_undo.cpp) ---
    QAction *actUndo = nullptr;
    // Enables Undo, or disables it with a tip saying why.
    void updateUndoAction();
    // Takes back a run on a worker, the progress dialog up meanwhile.
    UndoResult runUndo(const QString &runId);
    // Merge into the folder at the destination / move as a numbered
    // folder (for the folder at the current cell), and the trash step for
    // the duplicates merges left behind.
    QAction *actMergeInto = nullptr;
    QAction *actMoveNumbered = nullptr;
    QAction *actTrashDuplicates = nullptr;
    // Enables them for the current folder and the session's state.
    void updateMergeActions();

    // --- editing flows (FrmDirCategory_edit.cpp) ---
    // What a double click on a term item's Name cell opens (0: nothing).
    enum DlgKind { DLG_KIND_NON = 0, DLG_DIR_EDIT = 1, DLG_IMAGE_LIST = 2 };
    int dcActMode = DLG_DIR_EDIT;
    // Constructor: the folder edit dialog reports to the editing slots.
    void connectDlgDirEdit();
    // Reset: the mode from FRM_DIRCATE_DC_ACT_MODE, its action checked.
    void restoreDblCkActMode();
    // The folder path of a term item whose folder is still on disk, else
    // empty (root, middle items and items of vanished folders).
    QString termPath(QTreeWidgetItem *item) const;
    // A To-path as the To column shows it: relative to the To-paths' base.
    QString toDisplayText(const QString &dpathTo) const;
    // Sets a text without running the check handler.
    void setItemText(QTreeWidgetItem *item, int column, const QString &text);
    void setItemToolTip(QTreeWidgetItem *item, int column, const QString &text);
    // The items and fields follow a rename the session has followed;
    // changed are the folders whose To-path changed.
    void showFollowedRename(const QString &dpathOld, const QString &dpathNew, const QString &fpathCategoryOld,
                            const QStringList &changed);
    // A term item's texts from the session.
    void showFolder(const QString &dpath);
    // A To-path that got "(n)" because its name was taken is marked; its
    // tooltip says what took the name.
    void showNumbered(QTreeWidgetItem *item, const QString &dpath);
    void markNumbered(QTreeWidgetItem *item, bool numbered);
    QIcon numberedIcon;
    // The Date cell of a folder: its date, a date from file times marked
    // as such.
    void showDate(QTreeWidgetItem *item, const QDate &date, PhotoDateSource source);
    // The item map follows a rename (the plan is the session's).
    void rekeyItems(const QString &dpathOld, const QString &dpathNew);
    // Prev / Next of the folder edit dialog.
    void walkToFolder(bool bNext);
    bool bTreeChanging = false;
    bool bTreeExpanding = false;
    bool bTreeCollapsing = false;

    // --- commands (FrmDirCategory_commands.cpp) ---
    void buildPopupMenu();
    using FrmResultIF::slotAddTarget; // the list form stays callable beside the dialog form
    QMutex mutexInit;
    QMenu *menuPopup = nullptr;
    QAction *actPreView = nullptr;
    QAction *actEditName = nullptr;
    QAction *actChangeGroup = nullptr;
    QAction *actEditTo = nullptr;
    QMenu *menuDblCkActMode = nullptr;
    QActionGroup *grpDblCkActMode = nullptr;
    QAction *actDlgDirEdit = nullptr;
    QAction *actDlgImageList = nullptr;
    QAction *actCategorize = nullptr;
    QAction *actLoadCategoryFile = nullptr;
    QAction *actEditCategoryFile = nullptr;
    QAction *actSetTarget = nullptr;
    QAction *actAddTarget = nullptr;
    QAction *actChangeToBase = nullptr;
    QAction *actTreeSort = nullptr;
    QAction *actInit = nullptr;
    QAction *actDelEmpDir = nullptr;
    QAction *actExeMove = nullptr;
    QAction *actUntick = nullptr;
    QAction *actNewCategoryFile = nullptr;
    // Opens the category file in the desktop's editor, or says why not.
    void openCategoryFile();
    // The commented example a new category file starts with.
    static QString exampleCategoryText(const QString &dpathBase);
    QMenu *menuLanguage = nullptr;
    QActionGroup *grpLanguage = nullptr;
    // The plan in numbers beside the status text (or, after a move, what
    // the move did, until the next run).
    void showSummary();
    QString moveResultText;

    // ---- the filter above the tree ----
    // Shows only the rows whose name, group or To holds text (ignoring
    // case), with the rows above them; an empty text shows every row. The
    // plan and the ticks stay as they are. Applied in slices on the event
    // loop: typing never waits for a tree of a hundred thousand rows.
    void applyFilter(const QString &text);
    // True while a filter is still being applied.
    bool filterPending() const { return filter.pending; }
    struct Filter {
        QString text;
        bool pending = false;
        // Phase 1, children before parents: the rows to keep.
        QList<QTreeWidgetItem *> order;
        qsizetype pos = 0;
        bool ordered = false;
        QSet<const QTreeWidgetItem *> keep;
        // Phase 2, parents first: hidden or shown, the rows below a hidden
        // one left alone; and how many rows the view will lay out below
        // each open branch.
        struct Step {
            QTreeWidgetItem *item;
            int next;
            int rows;
        };
        QList<Step> walk;
        bool walking = false;
        bool anyHidden = false;
        bool changed = false;
        QHash<const QTreeWidgetItem *, int> rows;
        // Phase 3, when many rows show at once: the large open branches were
        // closed for the view's one layout and open again in the order the
        // tree reads, a few thousand rows per turn.
        QList<QTreeWidgetItem *> reopen;
        qsizetype reopenPos = 0;
        QSet<QTreeWidgetItem *> closed;
        bool opening = false;
        int scrolled = 0;
    };
    Filter filter;
    QTimer *filterTimer = nullptr;
    void filterStart();
    void filterSlice();
    void filterOpenSlice(const QElapsedTimer &slice);
    QObject *filterHold = nullptr;
    void releaseFilterHold();
    void filterCloseLarge();
    // Opens the branches the filter closed, all at once (the rows may be
    // about to go) or, with forget, only forgets them (they are going).
    void filterReopenAll(bool forget);
    // The tree's rows changed: a filter in use starts over (and forgets the
    // rows it held).
    void filterRestart();

    Ui::FrmDirCategoryBase *ui;

signals:
    void sig_StatusDataInfo(QString mess);
    void sig_StatusProgressStart(QString mess);
    void sig_StatusProgressRange(int min, int max);
    void sig_StatusProgressSetVal(int val);
    void sig_StatusProgressEnd(QString mess);
    void sig_StatusMessage(QString mess);

public slots:
    bool slotIsEdit() override;
    void slotViewResizeRC(bool bforce = false) override;
    void updateAlwaysDataInfo() override;
    void slotTreeSort(bool bval);

    // --- category file slots ---
    void slotLoadCategoryFile();

    // --- search slots ---
    void slotAddTarget(QStringList fdpathList) override;
    void slotReCategorize();
    void on_btnCategorize_clicked(bool checked);

    // --- move slots ---
    void slotExeMove(bool bConfirm = true);
    void slotDelEmpDir();
    // Takes back the last run that is not undone yet, after asking.
    void slotUndo();
    // Runs cut short (the program was killed): offers to take back the
    // part that was done.
    void slotCheckInterruptedRuns();

    // --- editing slots ---
    void slotPreView();
    void slotEditName();
    void slotChangeGroup();
    void slotEditTo();
    void slotGroupDblCkActMode(QAction *act);
    void slotDlgDirEditRename(QString dpathFrom, QString dpathTo);
    void slotDlgDirEditReturnPrev();
    void slotDlgDirEditReturnNext();
    void slotDlgDirEditReturnClose();
    void renameMidDir(QTreeWidgetItem *item, QString dnameNew);
    void on_tree_itemDoubleClicked(QTreeWidgetItem *item, int column);
    void on_tree_itemChanged(QTreeWidgetItem *item, int column);
    void on_tree_itemCollapsed(QTreeWidgetItem *item);
    void on_tree_itemExpanded(QTreeWidgetItem *item);

    // --- command slots ---
    void slotInit() override;
    void slotProgressStop(bool bstop = true);
    void slotSetTarget();
    void slotAddTarget();
    void slotChangeToBase();
    void slotEditCategoryFile();
    // Writes a commented example where the user chooses, loads it and
    // opens it.
    void slotNewCategoryFile();
    // Unticks the folder at the current cell (the Delete key).
    void slotUntickCurrent();
    // The folder at the current cell merges into the folder at its
    // destination (true) or moves as a numbered folder (false).
    void slotMergeCurrent(bool merge);
    // Sends the duplicates that merges left behind to the Trash, after asking.
    void slotTrashDuplicates();
    // Stores the chosen language for the next start and says so.
    void slotLanguage(QAction *act);
    // Says which of the folders given at start-up were no folders.
    void reportNotFolders(const QStringList &paths);

private slots:
    void on_grpSetBox_clicked(bool checked);
    void on_chkCategoryFile_clicked(bool checked);

    // --- private slots of the other units ---
    void on_btnCategoryFPath_clicked(bool checked);
    void on_btnTargetDPathFrom_clicked(bool checked);
    void on_btnTargetDPathTo_clicked(bool checked);
    void on_btnMoveDir_clicked(bool checked);

protected:
    void closeEvent(QCloseEvent *event) override;

    // --- event handlers of the other units ---
    void contextMenuEvent(QContextMenuEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    // Clears the run state (targets, base, plan, items) without touching
    // the category data or the MoveTo base.
    void clearRunState();
};

#endif
