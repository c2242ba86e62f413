// The Name / Group / To tree, the move plan and the item map beside it,
// and the lookups that keep both consistent.
#include "categorizer/FrmDirCategoryBase.h"
#include "ui_FrmDirCategoryBase.h"

#include "engine/pathtext.h"
#include "fsutil/fsutil.h"

#include <QDir>
#include <QHeaderView>
#include <QSignalBlocker>
#include <QTreeWidget>
#include <QTreeWidgetItem>

#include <vector>

// ---- plan and item map ----

void FrmDirCategoryBase::planSet(const QString &dpathFrom, const QString &dpathTo)
{
    auto it = mapFromTo.find(dpathFrom);
    if (it != mapFromTo.end()) {
        if (it.value() == dpathTo)
            return;
        auto h = hashPlannedTo.find(it.value());
        if (h != hashPlannedTo.end() && --h.value() <= 0)
            hashPlannedTo.erase(h);
        it.value() = dpathTo;
    } else {
        mapFromTo.insert(dpathFrom, dpathTo);
    }
    ++hashPlannedTo[dpathTo];
}

void FrmDirCategoryBase::planRemove(const QString &dpathFrom)
{
    auto it = mapFromTo.find(dpathFrom);
    if (it == mapFromTo.end())
        return;
    auto h = hashPlannedTo.find(it.value());
    if (h != hashPlannedTo.end() && --h.value() <= 0)
        hashPlannedTo.erase(h);
    mapFromTo.erase(it);
}

void FrmDirCategoryBase::planClear()
{
    mapFromTo.clear();
    hashPlannedTo.clear();
}

void FrmDirCategoryBase::itemSet(const QString &dpath, QTreeWidgetItem *item)
{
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
    if (parent)
        parent->removeChild(item);
    else
        ui->tree->takeTopLevelItem(ui->tree->indexOfTopLevelItem(item));
    hashItemPath.remove(item);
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
    planRemove(dpathFrom);
    itemRemove(dpathFrom);
    removeTreeItem(item);
}

void FrmDirCategoryBase::renameFolderKeys(const QString &dpathOld, const QString &dpathNew)
{
    if (dpathOld == dpathNew)
        return;
    // dpathOld itself, then the keys below it: those follow dpathOld + "/"
    // in the sorted maps (not dpathOld, since "a b" sorts before "a/b").
    const QString prefix = joinPath(dpathOld, QString());
    QStringList keys;
    auto collect = [&keys, &prefix, &dpathOld](const auto &map) {
        if (map.contains(dpathOld))
            keys << dpathOld;
        for (auto it = map.lowerBound(prefix); it != map.end() && it.key().startsWith(prefix); ++it)
            keys << it.key();
    };
    collect(mapPathItem);
    collect(mapFromTo);
    keys.removeDuplicates();
    for (const QString &key : std::as_const(keys)) {
        const QString newKey = dpathNew + key.mid(dpathOld.size());
        const auto item = mapPathItem.constFind(key);
        if (item != mapPathItem.constEnd()) {
            QTreeWidgetItem *p = item.value();
            itemRemove(key);
            itemSet(newKey, p);
        }
        const auto to = mapFromTo.constFind(key);
        if (to != mapFromTo.constEnd()) {
            const QString dpathTo = to.value();
            planRemove(key);
            planSet(newKey, dpathTo);
        }
    }
}

void FrmDirCategoryBase::clearCategoryTree()
{
    planClear();
    mapPathItem.clear();
    hashItemPath.clear();
    ui->tree->clear();
}

// ---- building ----

void FrmDirCategoryBase::buildCategoryTree(const QStringList &dpathTermList, bool bCategoryMode,
                                           const QString &dpathToBase)
{
    QTreeWidget *tree = ui->tree;
    const QString rootName = lastPathName(dpathTargetBase);

    // One folder that is the base itself: a single item, root and term at once.
    if (dpathTermList.size() == 1 && dpathTermList.first() == dpathTargetBase) {
        const QString &dpath = dpathTermList.first();
        auto *item = new QTreeWidgetItem(QStringList{rootName, GROUP_NONE,
                                                     relativeText(dpathToBase, mapFromTo.value(dpath))});
        item->setCheckState(COL_NAME, Qt::Checked);
        {
            const QSignalBlocker blocker(tree);
            tree->addTopLevelItem(item);
            item->setExpanded(true);
        }
        itemSet(dpath, item);
        return;
    }

    emit sig_StatusProgressStart(tr("3/3; View..."));
    emit sig_StatusProgressRange(0, int(dpathTermList.size()));
    bProgressStop = false;

    // The items are made while the root is not yet in the widget, so no
    // model signal, no sorting and no layout happens per item; the widget
    // sorts once, when sorting is switched on again below.
    const QSignalBlocker blocker(tree);
    const bool sorting = tree->isSortingEnabled();
    tree->setSortingEnabled(false);

    auto *root = new QTreeWidgetItem(QStringList{rootName});
    root->setCheckState(COL_NAME, Qt::Checked);

    // Middle items of the current path. The list is sorted, so all folders
    // below one middle folder come one after the other: a middle item that
    // has been left is never needed again.
    struct Level {
        QString name;
        QTreeWidgetItem *item;
    };
    std::vector<Level> stack;
    QList<QStringView> pieces;

    for (int k = 0; k < dpathTermList.size(); ++k) {
        emit sig_StatusProgressSetVal(k);
        if (bProgressStop)
            break;
        const QString &dpath = dpathTermList.at(k);
        const QString rel = relativeText(dpathTargetBase, dpath);
        pieces.clear();
        for (QStringView piece : QStringTokenizer(rel, QLatin1Char('/')))
            pieces.append(piece);

        const qsizetype nMiddle = pieces.size() - 1;
        size_t same = 0;
        while (same < stack.size() && qsizetype(same) < nMiddle && stack[same].name == pieces.at(same))
            ++same;
        stack.resize(same, Level{QString(), nullptr});
        QTreeWidgetItem *parent = stack.empty() ? root : stack.back().item;
        for (qsizetype i = qsizetype(same); i < nMiddle; ++i) {
            auto *middle = new QTreeWidgetItem(QStringList{pieces.at(i).toString()});
            middle->setCheckState(COL_NAME, Qt::Checked);
            parent->addChild(middle);
            stack.push_back(Level{pieces.at(i).toString(), middle});
            parent = middle;
        }

        const auto to = mapFromTo.constFind(dpath);
        const QString toRel = to == mapFromTo.constEnd() ? QString() : relativeText(dpathToBase, to.value());
        QString group = GROUP_NONE;
        if (bCategoryMode) {
            // The group is the folder the To-path enters below the base; a
            // To-path right in the base has no group folder.
            const qsizetype slash = toRel.indexOf(QLatin1Char('/'));
            if (slash > 0)
                group = toRel.left(slash);
        }
        // The base itself among other folders (nested targets) shows its name.
        const QString name = rel.isEmpty() ? lastPathName(dpath) : pieces.last().toString();
        auto *item = new QTreeWidgetItem(QStringList{name, group, toRel});
        item->setCheckState(COL_NAME, Qt::Checked);
        parent->addChild(item);
        itemSet(dpath, item);
    }

    tree->addTopLevelItem(root);
    tree->setSortingEnabled(sorting);
    emit sig_StatusProgressEnd(tr("3/3; View End"));

    // Breadth-first, every item that has children. The view keeps a
    // persistent index per expanded item and goes through all of them on
    // every later row removal, so the leaves (which show nothing when
    // expanded) are left out. Asking for a fresh layout first lets each
    // expand only note the index; the view then lays out once.
    tree->setRootIndex(tree->rootIndex());
    const QAbstractItemModel *model = tree->model();
    QList<QModelIndex> queue{model->index(0, 0)};
    for (qsizetype i = 0; i < queue.size(); ++i) {
        const QModelIndex index = queue.at(i);
        const int rows = model->rowCount(index);
        if (rows == 0)
            continue;
        tree->expand(index);
        for (int r = 0; r < rows; ++r)
            queue.append(model->index(r, 0, index));
    }
}
