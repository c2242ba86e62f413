// The filter above the tree: finds folders in a plan of thousands.
#include "categorizer/FrmDirCategoryBase.h"
#include "ui_FrmDirCategoryBase.h"

#include <QElapsedTimer>
#include <QLineEdit>
#include <QScrollBar>
#include <QTimer>
#include <QTreeWidget>

namespace {
// Work done per turn of the event loop: well below what a user notices.
constexpr qint64 SLICE_NS = 12 * 1000 * 1000;

// While rows are being hidden and shown, the view would lay out all its
// rows again after every slice (its layout is started by a timer of its
// own, and by every paint): held back, it lays them out once at the end.
class HoldLayout : public QObject
{
public:
    using QObject::QObject;
    bool eventFilter(QObject *, QEvent *event) override { return event->type() == QEvent::Timer; }
};
} // namespace

void FrmDirCategoryBase::applyFilter(const QString &text)
{
    if (!filterTimer) {
        filterTimer = new QTimer(this);
        filterTimer->setSingleShot(true);
        connect(filterTimer, &QTimer::timeout, this, &FrmDirCategoryBase::filterSlice);
    }
    // Shown as typed: the field and the tree agree once the slices are done.
    if (ui->editFilter->text() != text) {
        const QSignalBlocker blocker(ui->editFilter);
        ui->editFilter->setText(text);
    }
    filter.text = text.trimmed();
    // Branches still closed by the last text stay meant to be open.
    filterStart();
}

void FrmDirCategoryBase::filterRestart()
{
    filterReopenAll(false);
    filterStart();
}

void FrmDirCategoryBase::filterStart()
{
    // Nothing to do when no row is or will be hidden.
    if (!filterTimer || (filter.text.isEmpty() && !filter.anyHidden && !filter.pending))
        return;
    filter.order.clear();
    filter.keep.clear();
    filter.walk.clear();
    filter.rows.clear();
    filter.pos = 0;
    filter.ordered = false;
    filter.walking = false;
    filter.changed = false;
    filter.opening = false;
    filter.pending = true;
    // The rows may be about to go: the view lays out what is there now.
    releaseFilterHold();
    filterTimer->start(0);
}

void FrmDirCategoryBase::filterSlice()
{
    QElapsedTimer slice;
    slice.start();
    QTreeWidget *tree = ui->tree;
    if (filter.opening) {
        filterOpenSlice(slice);
        return;
    }
    const bool all = filter.text.isEmpty();
    const auto matches = [this](const QTreeWidgetItem *item) {
        for (int c : {COL_NAME, COL_GROUP, COL_TO}) {
            if (item->text(c).contains(filter.text, Qt::CaseInsensitive))
                return true;
        }
        return false;
    };

    if (!filter.ordered && !all) {
        // Parents first; read backwards, every row comes before the rows
        // above it.
        filter.order.reserve(mapPathItem.size() * 2);
        for (QTreeWidgetItemIterator it(tree); *it; ++it)
            filter.order << *it;
        filter.pos = filter.order.size();
        filter.ordered = true;
    }
    // Phase 1: a row is kept when it matches or a row below it is kept.
    while (!all && filter.pos > 0) {
        QTreeWidgetItem *item = filter.order.at(--filter.pos);
        const bool kept = filter.keep.contains(item) || matches(item);
        if (kept) {
            filter.keep.insert(item);
            if (item->parent())
                filter.keep.insert(item->parent());
        }
        if ((filter.pos & 255) == 0 && slice.nsecsElapsed() > SLICE_NS) {
            filterTimer->start(0);
            return;
        }
    }
    // Phase 2: hidden rows are set from the top; below a hidden row
    // nothing need change (the view never asks).
    if (!filter.walking) {
        filter.order.clear();
        filter.walk.clear();
        for (int i = tree->topLevelItemCount() - 1; i >= 0; --i)
            filter.walk.append({tree->topLevelItem(i), 0, 0});
        filter.walking = true;
        filter.anyHidden = false;
        if (!filterHold) {
            filterHold = new HoldLayout(this);
            tree->installEventFilter(filterHold);
            tree->setUpdatesEnabled(false);
        }
    }
    // A branch's rows count for the view when it is open, or closed by the
    // filter to be opened again.
    const auto open = [this](QTreeWidgetItem *item) {
        return item->childCount() > 0 && (filter.closed.contains(item) || item->isExpanded());
    };
    // A row done: its rows go to its parent's when it shows in an open one.
    const auto done = [this] {
        const Filter::Step step = filter.walk.takeLast();
        if (step.rows > 0)
            filter.rows.insert(step.item, step.rows);
        if (!filter.walk.isEmpty() && !step.item->isHidden() && filter.walk.last().rows >= 0)
            filter.walk.last().rows += 1 + step.rows;
    };
    int steps = 0;
    while (!filter.walk.isEmpty()) {
        Filter::Step &top = filter.walk.last();
        QTreeWidgetItem *item = top.item;
        if (top.next == 0) {
            // The top rows stay: the base is always there to read.
            const bool show = all || !item->parent() || filter.keep.contains(item);
            if (item->isHidden() == show) {
                item->setHidden(!show);
                filter.changed = true;
            }
            filter.anyHidden = filter.anyHidden || !show;
            if (!show || item->childCount() == 0) {
                done();
                continue;
            }
            // Below a closed branch rows are set but not counted.
            top.rows = open(item) ? 0 : -1;
        }
        if (top.next < item->childCount()) {
            QTreeWidgetItem *child = item->child(top.next++);
            filter.walk.append({child, 0, 0});
        } else {
            top.rows = std::max(top.rows, 0);
            done();
        }
        if ((++steps & 255) == 0 && slice.nsecsElapsed() > SLICE_NS) {
            filterTimer->start(0);
            return;
        }
    }
    filter.keep.clear();
    filterCloseLarge();
    releaseFilterHold();
    if (filter.reopenPos < filter.reopen.size()) {
        // The layout of the tree with its large branches closed, now; they
        // open from the next turn on.
        tree->visualRect(tree->model()->index(0, 0));
        filter.opening = true;
        filter.scrolled = tree->verticalScrollBar()->value();
        filterTimer->start(0);
        return;
    }
    filter.rows.clear();
    filter.pending = false;
}

void FrmDirCategoryBase::filterCloseLarge()
{
    // The view lays out every row it shows in one call, about a microsecond
    // each: showing a hundred thousand rows again would hold the window for
    // a tenth of a second. With no row shown or hidden anew there is nothing
    // to lay out (and what was closed goes on opening).
    if (!filter.changed)
        return;
    const auto large = [this](const QTreeWidgetItem *item) { return filter.rows.value(item) > ROWS_PER_TURN; };
    // The order the tree reads: each large branch, and each open branch
    // right below it, opens on its own; a branch small enough opens with
    // all it holds in one piece.
    QList<QTreeWidgetItem *> list;
    const std::function<void(QTreeWidgetItem *)> visit = [&](QTreeWidgetItem *item) {
        list << item;
        if (!large(item))
            return;
        for (int r = 0; r < item->childCount(); ++r) {
            if (filter.rows.contains(item->child(r)))
                visit(item->child(r));
        }
    };
    QTreeWidget *tree = ui->tree;
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        if (large(tree->topLevelItem(i)))
            visit(tree->topLevelItem(i));
    }
    // While the layout waits for the rows shown and hidden, opening and
    // closing only mark a branch: no row is laid out here.
    const QSignalBlocker blocker(tree);
    const QSet<QTreeWidgetItem *> closing(list.cbegin(), list.cend());
    for (QTreeWidgetItem *item : std::as_const(filter.closed)) {
        if (!closing.contains(item))
            item->setExpanded(true);
    }
    for (QTreeWidgetItem *item : std::as_const(list)) {
        if (item->isExpanded())
            item->setExpanded(false);
    }
    filter.closed = closing;
    filter.reopen = list;
    filter.reopenPos = 0;
}

void FrmDirCategoryBase::filterOpenSlice(const QElapsedTimer &slice)
{
    QTreeWidget *tree = ui->tree;
    const QSignalBlocker blocker(tree);
    int laidOut = 0;
    while (filter.reopenPos < filter.reopen.size()) {
        QTreeWidgetItem *item = filter.reopen.at(filter.reopenPos++);
        // Opened or closed by the user meanwhile: theirs.
        if (!filter.closed.remove(item))
            continue;
        item->setExpanded(true);
        const int rows = filter.rows.value(item);
        laidOut += rows > ROWS_PER_TURN ? item->childCount() : rows;
        if (laidOut >= ROWS_PER_TURN || slice.nsecsElapsed() > SLICE_NS) {
            filterTimer->start(0);
            return;
        }
    }
    filterReopenAll(true);
    filter.opening = false;
    filter.pending = false;
    // The tree started again from its top while it opened: the row the user
    // was on comes back into sight, unless they have scrolled since.
    QTreeWidgetItem *current = tree->currentItem();
    if (current && !current->isHidden() && tree->verticalScrollBar()->value() == filter.scrolled)
        tree->scrollToItem(current);
}

void FrmDirCategoryBase::filterReopenAll(bool forget)
{
    if (!forget && !filter.closed.isEmpty()) {
        const QSignalBlocker blocker(ui->tree);
        for (QTreeWidgetItem *item : std::as_const(filter.closed))
            item->setExpanded(true);
    }
    filter.closed.clear();
    filter.reopen.clear();
    filter.reopenPos = 0;
    filter.opening = false;
}

void FrmDirCategoryBase::releaseFilterHold()
{
    if (!filterHold)
        return;
    ui->tree->removeEventFilter(filterHold);
    delete filterHold;
    filterHold = nullptr;
    ui->tree->setUpdatesEnabled(true);
}
