// The filter above the tree: finds folders in a plan of thousands.
#include "categorizer/FrmDirCategoryBase.h"
#include "ui_FrmDirCategoryBase.h"

#include <QElapsedTimer>
#include <QLineEdit>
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
    filterRestart();
}

void FrmDirCategoryBase::filterRestart()
{
    // Nothing to do when no row is or will be hidden.
    if (!filterTimer || (filter.text.isEmpty() && !filter.anyHidden && !filter.pending))
        return;
    filter.order.clear();
    filter.keep.clear();
    filter.walk.clear();
    filter.pos = 0;
    filter.ordered = false;
    filter.walking = false;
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
        for (int i = 0; i < tree->topLevelItemCount(); ++i)
            filter.walk.append({tree->topLevelItem(i), 0});
        filter.walking = true;
        filter.anyHidden = false;
        if (!filterHold) {
            filterHold = new HoldLayout(this);
            tree->installEventFilter(filterHold);
            tree->setUpdatesEnabled(false);
        }
    }
    int steps = 0;
    while (!filter.walk.isEmpty()) {
        QPair<QTreeWidgetItem *, int> &top = filter.walk.last();
        QTreeWidgetItem *item = top.first;
        if (top.second == 0) {
            // The top rows stay: the base is always there to read.
            const bool show = all || !item->parent() || filter.keep.contains(item);
            if (item->isHidden() == show)
                item->setHidden(!show);
            filter.anyHidden = filter.anyHidden || !show;
            if (!show || item->childCount() == 0) {
                filter.walk.removeLast();
                continue;
            }
        }
        if (top.second < item->childCount()) {
            QTreeWidgetItem *child = item->child(top.second++);
            filter.walk.append({child, 0});
        } else {
            filter.walk.removeLast();
        }
        if ((++steps & 255) == 0 && slice.nsecsElapsed() > SLICE_NS) {
            filterTimer->start(0);
            return;
        }
    }
    filter.keep.clear();
    filter.pending = false;
    releaseFilterHold();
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
