// The Name / Group / To tree, the move plan and the item map beside it,
// and the lookups that keep both consistent.
#include "categorizer/FrmDirCategoryBase.h"
#include "ui_FrmDirCategoryBase.h"

#include "engine/pathtext.h"
#include "engine/plan/planner.h"
#include "fsutil/fsutil.h"

#include <QCoreApplication>
#include <QDir>
#include <QHeaderView>
#include <QStyle>
#include <QRegularExpression>
#include <QSignalBlocker>
#include <QTreeWidget>
#include <QTreeWidgetItem>

#include <functional>
#include <vector>

// ---- plan and item map ----

void FrmDirCategoryBase::itemSet(const QString &dpath, QTreeWidgetItem *item)
{
    // The tree is built in nearly key order (see MovePlan::set).
    if (mapPathItem.isEmpty() || mapPathItem.lastKey() < dpath) {
        mapPathItem.insert(mapPathItem.cend(), dpath, item);
        if (item)
            hashItemPath.insert(item, dpath);
        return;
    }
    auto it = mapPathItem.find(dpath);
    if (it != mapPathItem.end()) {
        hashItemPath.remove(it.value());
        it.value() = item;
    } else {
        mapPathItem.insert(dpath, item);
    }
    if (item)
        hashItemPath.insert(item, dpath);
}

void FrmDirCategoryBase::itemRemove(const QString &dpath)
{
    auto it = mapPathItem.find(dpath);
    if (it == mapPathItem.end())
        return;
    hashItemPath.remove(it.value());
    mapPathItem.erase(it);
}

QString FrmDirCategoryBase::itemPath(QTreeWidgetItem *item) const
{
    if (!item)
        return QString();
    const auto it = hashItemPath.constFind(item);
    if (it != hashItemPath.constEnd())
        return it.value();
    QStringList names;
    for (QTreeWidgetItem *p = item; p; p = p->parent())
        names.prepend(p->text(COL_NAME));
    return absoluteCleanPath(dpathTargetBaseUp + QLatin1Char('/') + names.join(QLatin1Char('/')));
}

void FrmDirCategoryBase::removeTreeItem(QTreeWidgetItem *item)
{
    if (!item)
        return;
    QTreeWidgetItem *parent = item->parent();
    // The branches above count its pictures no more.
    const int pictures = item->data(COL_PICTURES, Qt::DisplayRole).toInt();
    for (QTreeWidgetItem *up = parent; up && pictures; up = up->parent())
        up->setData(COL_PICTURES, Qt::DisplayRole, up->data(COL_PICTURES, Qt::DisplayRole).toInt() - pictures);
    if (parent)
        parent->removeChild(item);
    else
        ui->tree->takeTopLevelItem(ui->tree->indexOfTopLevelItem(item));
    hashItemPath.remove(item);
    if (filter.pending)
        filterRestart();
    delete item;
    while (parent && parent->childCount() == 0 && parent->parent()) {
        QTreeWidgetItem *up = parent->parent();
        up->removeChild(parent);
        hashItemPath.remove(parent);
        delete parent;
        parent = up;
    }
}

void FrmDirCategoryBase::removeMovedFolder(const QString &dpathFrom)
{
    QTreeWidgetItem *item = mapPathItem.value(dpathFrom, nullptr);
    session.moved(dpathFrom);
    itemRemove(dpathFrom);
    removeTreeItem(item);
}

void FrmDirCategoryBase::rekeyItems(const QString &dpathOld, const QString &dpathNew)
{
    if (dpathOld == dpathNew)
        return;
    const QStringList keys = keysAtOrBelow(mapPathItem, dpathOld);
    for (const QString &key : keys) {
        QTreeWidgetItem *item = mapPathItem.value(key);
        itemRemove(key);
        itemSet(dpathNew + key.mid(dpathOld.size()), item);
    }
}

void FrmDirCategoryBase::clearCategoryTree()
{
    Garbage *garbage = takeTreeItems();
    // The old plan goes with the items.
    PlanSession::TakenPlan taken = session.takePlan();
    garbage->plan = std::move(taken.plan);
    garbage->entries.swap(taken.entries);
    dispose(garbage);
}

void FrmDirCategoryBase::clearCategoryTreeItems()
{
    dispose(takeTreeItems());
}

FrmDirCategoryBase::Garbage *FrmDirCategoryBase::takeTreeItems()
{
    // A tree of a hundred thousand items takes a good part of a second to
    // free. Taken out of the widget the items belong to nothing shared any
    // more, so they (and the old maps) are freed on a thread of their own
    // while the window goes on.
    QTreeWidget *tree = ui->tree;
    filterReopenAll(true);
    filterRestart();
    auto *garbage = new Garbage;
    while (tree->topLevelItemCount() > 0)
        garbage->items << tree->takeTopLevelItem(tree->topLevelItemCount() - 1);
    garbage->pathItems.swap(mapPathItem);
    garbage->itemPaths.swap(hashItemPath);
    return garbage;
}

void FrmDirCategoryBase::dispose(Garbage *garbage)
{
    if (disposer.joinable())
        disposer.join();
    disposer = std::thread([garbage] {
        qDeleteAll(garbage->items);
        delete garbage;
    });
}

// ---- building ----

namespace {

// A tree item that knows its place among its siblings by name: the folders
// arrive in name order, so the order they were made in is the order the
// Name column sorts them in, and sorting a tree of a hundred thousand items
// compares two numbers instead of two texts. Once any name changes (a
// rename) the texts are compared again.
class FolderItem : public QTreeWidgetItem
{
public:
    enum { Type = QTreeWidgetItem::UserType + 1 };
    FolderItem(const QStringList &texts, int rank, const bool *ranksValid)
        : QTreeWidgetItem(texts, Type), rank(rank), ranksValid(ranksValid)
    {
    }
    // A numbered To-path says what took its name when asked (a hover):
    // finding that out costs a look through the plan. A comparison's
    // verdict names only the To-path, so it follows on a line of its own.
    const FrmDirCategoryBase *numberedBy = nullptr;
    QVariant data(int column, int role) const override
    {
        if (numberedBy && column == FrmDirCategoryBase::COL_TO && role == Qt::ToolTipRole) {
            const QString own = QTreeWidgetItem::data(column, role).toString();
            const QString reason =
                numberedBy->session.numberedReason(numberedBy->hashItemPath.value(const_cast<FolderItem *>(this)));
            return reason.isEmpty() ? own : own.isEmpty() ? reason : reason + QLatin1Char('\n') + own;
        }
        return QTreeWidgetItem::data(column, role);
    }
    bool operator<(const QTreeWidgetItem &other) const override
    {
        const QTreeWidget *view = treeWidget();
        const int column = view ? view->sortColumn() : 0;
        if (*ranksValid && other.type() == Type && column == 0) {
            const auto &o = static_cast<const FolderItem &>(other);
            if (o.ranksValid == ranksValid)
                return rank < o.rank;
        }
        // Dates from file times sort among the others.
        if (column == FrmDirCategoryBase::COL_DATE)
            return dateKey(text(column)) < dateKey(other.text(column));
        return QTreeWidgetItem::operator<(other);
    }
    void setData(int column, int role, const QVariant &value) override
    {
        if (column == 0 && (role == Qt::DisplayRole || role == Qt::EditRole) && value != data(column, role))
            *const_cast<bool *>(ranksValid) = false;
        QTreeWidgetItem::setData(column, role, value);
    }

private:
    static QStringView dateKey(const QString &text)
    {
        const qsizetype digit = text.indexOf(QRegularExpression(QStringLiteral("[0-9]")));
        return digit < 0 ? QStringView(text) : QStringView(text).mid(digit);
    }
    int rank;
    const bool *ranksValid;
};

} // namespace

// The tree under construction: built from the planned folders in sorted
// order while its root is not yet in the widget, so no model signal, no
// sorting and no layout happens per item.
struct FrmDirCategoryBase::TreeBuild {
    QTreeWidgetItem *root = nullptr;
    bool single = false;
    QString dpathToBase;
    // Middle items of the current path. The list is sorted, so all folders
    // below one middle folder come one after the other: a middle item that
    // has been left is never needed again.
    struct Level {
        QString name;
        QTreeWidgetItem *item;
        int pictures; // below it so far
        // Its rows' ticks so far (a partly ticked row counts as both), and
        // whether an unticked folder is below it: then, once all its rows
        // are there, it shows what they hold. Set here, while nothing is
        // in the widget; there each change would be a model signal, and
        // ninety thousand folders already there froze the window.
        int ticked = 0;
        int unticked = 0;
        bool untickedBelow = false;
        void count(Qt::CheckState state, bool untickedRow)
        {
            ticked += state != Qt::Unchecked;
            unticked += state != Qt::Checked;
            untickedBelow = untickedBelow || untickedRow;
        }
        // Its rows are all there: the tick it shows.
        Qt::CheckState settle()
        {
            if (untickedBelow) {
                const Qt::CheckState state = ticked && unticked ? Qt::PartiallyChecked
                                             : ticked            ? Qt::Checked
                                                                 : Qt::Unchecked;
                if (item->checkState(FrmDirCategoryBase::COL_NAME) != state)
                    item->setCheckState(FrmDirCategoryBase::COL_NAME, state);
            }
            return item->checkState(FrmDirCategoryBase::COL_NAME);
        }
    };
    std::vector<Level> stack;
    Level top{QString(), nullptr, 0}; // the root
    QList<QStringView> pieces;
    // The rows of the stack from index on are all there.
    void leave(size_t from)
    {
        for (size_t i = stack.size(); i-- > from;) {
            Level &level = stack[i];
            level.item->setData(FrmDirCategoryBase::COL_PICTURES, Qt::DisplayRole, level.pictures);
            (i ? stack[i - 1] : top).count(level.settle(), level.untickedBelow);
        }
        stack.resize(from, Level{QString(), nullptr, 0});
    }
    int count = 0;
    int nextRank = 0;
};

void FrmDirCategoryBase::treeBuildBegin(bool bSingle, const QString &dpathToBase)
{
    delete treeBuild;
    treeBuild = new TreeBuild;
    treeBuild->single = bSingle;
    treeBuild->dpathToBase = dpathToBase;
    bNameRanksValid = true;
    // One folder that is the base itself is a single item, root and term
    // at once; otherwise the root stands for the base.
    if (!bSingle) {
        treeBuild->root = new FolderItem(QStringList{lastPathName(dpathTargetBase)}, treeBuild->nextRank++,
                                         &bNameRanksValid);
        treeBuild->root->setCheckState(COL_NAME, Qt::Checked);
        treeBuild->top.item = treeBuild->root;
    }
}

void FrmDirCategoryBase::treeBuildAdd(const PlannedFolder &folder)
{
    TreeBuild *b = treeBuild;
    if (!b)
        return;
    const QString &dpath = folder.dpath;
    const QString toRel = folder.dpathTo.isEmpty() ? QString() : relativeText(b->dpathToBase, folder.dpathTo);
    const QString group = folder.group.isEmpty() ? GROUP_NONE : folder.group;
    QTreeWidgetItem *item = nullptr;
    if (b->single) {
        item = new FolderItem(QStringList{lastPathName(dpathTargetBase), GROUP_NONE, toRel}, b->nextRank++,
                              &bNameRanksValid);
        b->root = item;
    } else {
        const QString rel = relativeText(dpathTargetBase, dpath);
        b->pieces.clear();
        for (QStringView piece : QStringTokenizer(rel, QLatin1Char('/')))
            b->pieces.append(piece);

        const qsizetype nMiddle = b->pieces.size() - 1;
        size_t same = 0;
        while (same < b->stack.size() && qsizetype(same) < nMiddle && b->stack[same].name == b->pieces.at(same))
            ++same;
        // A branch that is left has all its rows.
        b->leave(same);
        QTreeWidgetItem *parent = b->stack.empty() ? b->root : b->stack.back().item;
        for (qsizetype i = qsizetype(same); i < nMiddle; ++i) {
            auto *middle = new FolderItem(QStringList{b->pieces.at(i).toString()}, b->nextRank++, &bNameRanksValid);
            middle->setCheckState(COL_NAME, Qt::Checked);
            parent->addChild(middle);
            b->stack.push_back(TreeBuild::Level{b->pieces.at(i).toString(), middle, 0});
            parent = middle;
        }
        // The base itself among other folders (nested targets) shows its
        // name, which does not sort where the folder came.
        const QString name = rel.isEmpty() ? lastPathName(dpath) : b->pieces.last().toString();
        if (rel.isEmpty())
            bNameRanksValid = false;
        const QString toText = !folder.blocked.isEmpty() ? folder.blocked : !folder.unplanned.isEmpty() ? folder.unplanned : toRel;
        item = new FolderItem(QStringList{name, group, toText}, b->nextRank++, &bNameRanksValid);
        parent->addChild(item);
    }
    item->setData(COL_PICTURES, Qt::DisplayRole, folder.pictures);
    if (!folder.numberedFrom.isEmpty())
        markNumbered(item, true);
    for (TreeBuild::Level &level : b->stack)
        level.pictures += folder.pictures;
    b->top.pictures += folder.pictures;
    if (folder.date.isValid())
        showDate(item, folder.date, folder.dateSource);
    if (!folder.unplanned.isEmpty())
        item->setToolTip(COL_TO, folder.unplanned);
    else if (folder.match.compared)
        item->setToolTip(COL_TO, matchText(folder.match));
    if (folder.blocked.isEmpty()) {
        item->setCheckState(COL_NAME, folder.ticked ? Qt::Checked : Qt::Unchecked);
    } else {
        // Nothing can be done with it: it shows why, and has no check box.
        item->setToolTip(COL_TO, folder.blocked);
        item->setFlags(item->flags() & ~Qt::ItemIsUserCheckable);
    }
    if (!b->single)
        (b->stack.empty() ? b->top : b->stack.back())
            .count(item->checkState(COL_NAME), folder.blocked.isEmpty() && !folder.ticked);
    itemSet(dpath, item);
    ++b->count;
}

namespace {

// Rows below each item that has children, for the steps of
// FrmDirCategoryBase::treeBuildEnd that go a few thousand rows per turn.
using RowCounts = QHash<const QTreeWidgetItem *, int>;

int countRows(const QTreeWidgetItem *item, RowCounts &rows)
{
    int n = item->childCount();
    for (int r = 0; r < item->childCount(); ++r) {
        if (item->child(r)->childCount() > 0)
            n += countRows(item->child(r), rows);
    }
    rows.insert(item, n);
    return n;
}

// Puts kids under parent in the widget a few thousand rows per turn: the
// widget visits every item of what is added (half a microsecond each), so
// the whole tree in one call held the window for 40 to 90 ms. A subtree
// too large for one turn goes in without its rows, which follow the same
// way. added counts the rows since the last turn.
void attachInTurns(QTreeWidgetItem *parent, const QList<QTreeWidgetItem *> &kids, const RowCounts &rows, int &added,
                   const std::function<void()> &turn)
{
    QList<QTreeWidgetItem *> chunk;
    const auto flush = [&] {
        if (!chunk.isEmpty())
            parent->addChildren(chunk);
        chunk.clear();
    };
    for (QTreeWidgetItem *kid : kids) {
        const int size = 1 + rows.value(kid);
        if (size > FrmDirCategoryBase::ROWS_PER_TURN) {
            flush();
            const QList<QTreeWidgetItem *> grand = kid->takeChildren();
            parent->addChild(kid);
            ++added;
            attachInTurns(kid, grand, rows, added, turn);
            continue;
        }
        chunk << kid;
        added += size;
        if (added >= FrmDirCategoryBase::ROWS_PER_TURN) {
            flush();
            turn();
            added = 0;
        }
    }
    flush();
}

// Expands every item that has children (not the leaves: the view keeps a
// persistent index per expanded item and goes through all of them on
// every later row removal). The view lays out its rows one by one, about a
// microsecond each, so a tree of a hundred thousand rows laid out in one
// call would keep the window from answering for a tenth of a second. So
// the tree is opened in the order it reads, a few thousand rows per turn:
// inside each subtree small enough to go in one piece, the items are first
// only marked expanded (while hidden, which costs the view no layout), and
// one expand then lays out the whole subtree.
void expandInTurns(QTreeWidget *tree, const QTreeWidgetItem *root, const RowCounts &rows,
                   const std::function<void()> &turn)
{
    tree->visualRect(tree->model()->index(0, 0)); // the layout of the closed root, now
    const QAbstractItemModel *model = tree->model();
    const auto inOnePiece = [&rows](const QTreeWidgetItem *item) {
        return rows.value(item) <= FrmDirCategoryBase::ROWS_PER_TURN;
    };
    const std::function<void(const QTreeWidgetItem *, const QModelIndex &)> markInside =
        [&](const QTreeWidgetItem *item, const QModelIndex &index) {
            for (int r = 0; r < item->childCount(); ++r) {
                const QTreeWidgetItem *child = item->child(r);
                if (child->childCount() == 0)
                    continue;
                const QModelIndex childIndex = model->index(r, 0, index);
                if (inOnePiece(item))
                    tree->expand(childIndex);
                markInside(child, childIndex);
            }
        };
    markInside(root, model->index(0, 0));
    int laidOut = 0;
    const std::function<void(const QTreeWidgetItem *, const QModelIndex &)> open =
        [&](const QTreeWidgetItem *item, const QModelIndex &index) {
            tree->expand(index);
            laidOut += inOnePiece(item) ? rows.value(item) : item->childCount();
            if (inOnePiece(item))
                return;
            for (int r = 0; r < item->childCount(); ++r) {
                const QTreeWidgetItem *child = item->child(r);
                if (child->childCount() == 0)
                    continue;
                if (laidOut >= FrmDirCategoryBase::ROWS_PER_TURN) {
                    turn();
                    laidOut = 0;
                }
                open(child, model->index(r, 0, index));
            }
        };
    open(root, model->index(0, 0));
}

} // namespace

void FrmDirCategoryBase::treeBuildEnd()
{
    TreeBuild *b = treeBuild;
    treeBuild = nullptr;
    if (!b)
        return;
    // The new rows are filtered as the old ones were.
    filterRestart();
    QTreeWidget *tree = ui->tree;
    if (!b->single && b->root) {
        b->leave(0);
        b->top.settle();
        b->root->setData(COL_PICTURES, Qt::DisplayRole, b->top.pictures);
    }
    if (b->single) {
        if (b->root) {
            const QSignalBlocker blocker(tree);
            tree->addTopLevelItem(b->root);
            b->root->setExpanded(true);
        }
        delete b;
        return;
    }

    emit sig_StatusProgressStart(tr("3/3; View..."));
    emit sig_StatusProgressRange(0, b->count);
    emit sig_StatusProgressSetVal(0);

    // Each step below costs tens of milliseconds on a tree of a hundred
    // thousand folders; the event loop turns between them so that the
    // window keeps answering (input waits until the run is over).
    const std::function<void()> turn = [] { QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents); };
    RowCounts rows;
    countRows(b->root, rows);
    const QSignalBlocker blocker(tree);
    const bool sorting = tree->isSortingEnabled();
    tree->setSortingEnabled(false);
    const QList<QTreeWidgetItem *> top = b->root->takeChildren();
    tree->addTopLevelItem(b->root);
    int added = 0;
    attachInTurns(b->root, top, rows, added, turn);
    turn();
    // Sorted while nothing is expanded yet: no expanded row to keep track of.
    tree->setSortingEnabled(sorting);
    turn();
    emit sig_StatusProgressEnd(tr("3/3; View End"));

    expandInTurns(tree, b->root, rows, turn);
    delete b;
}

void FrmDirCategoryBase::showNumbered(QTreeWidgetItem *item, const QString &dpath)
{
    const PlanEntry *e = session.entry(dpath);
    markNumbered(item, e && !e->numberedFrom().isEmpty());
}

void FrmDirCategoryBase::markNumbered(QTreeWidgetItem *item, bool numbered)
{
    if (item->type() != FolderItem::Type)
        return;
    auto *folder = static_cast<FolderItem *>(item);
    if ((folder->numberedBy != nullptr) == numbered)
        return;
    const QSignalBlocker blocker(ui->tree);
    folder->numberedBy = numbered ? this : nullptr;
    if (numberedIcon.isNull())
        numberedIcon = style()->standardIcon(QStyle::SP_MessageBoxInformation);
    item->setIcon(COL_TO, numbered ? numberedIcon : QIcon());
}
