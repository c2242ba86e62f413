/*
 * Lays items out in rows, wrapping at the available width. One routine, arrange, both measures and
 * places: heightForWidth runs it without moving anything and setGeometry runs it on the real
 * rectangle, so the promised height and the used height come from the same arithmetic. The list
 * owns its items until takeAt hands one out.
 */
#include "imagelist/FlowLayout.h"

#include <QWidget>

#include <algorithm>

FlowLayout::FlowLayout(QWidget *parent, int hSpacing, int vSpacing)
    : QLayout(parent), hSpace(hSpacing), vSpace(vSpacing)
{
}

FlowLayout::~FlowLayout()
{
    // takeAt answers null once the list is empty, which ends the loop.
    while (QLayoutItem *item = takeAt(0))
        delete item;
}

void FlowLayout::addItem(QLayoutItem *item)
{
    items.append(item);
}

int FlowLayout::count() const
{
    return int(items.size());
}

QLayoutItem *FlowLayout::itemAt(int index) const
{
    // value() gives null past the end, which Qt relies on when it walks a layout.
    return items.value(index);
}

QLayoutItem *FlowLayout::takeAt(int index)
{
    return index >= 0 && index < items.size() ? items.takeAt(index) : nullptr;
}

Qt::Orientations FlowLayout::expandingDirections() const
{
    return {};
}

bool FlowLayout::hasHeightForWidth() const
{
    return true;
}

int FlowLayout::heightForWidth(int width) const
{
    return arrange(QRect(0, 0, width, 0), false);
}

QSize FlowLayout::minimumSize() const
{
    QSize size;
    for (const QLayoutItem *item : items) {
        if (!item->isEmpty())
            size = size.expandedTo(item->minimumSize());
    }
    const QMargins m = contentsMargins();
    return size + QSize(m.left() + m.right(), m.top() + m.bottom());
}

QSize FlowLayout::sizeHint() const
{
    int w = 0;
    int h = 0;
    int shown = 0;
    for (const QLayoutItem *item : items) {
        if (item->isEmpty())
            continue;
        const QSize s = item->sizeHint();
        w += s.width();
        h = std::max(h, s.height());
        ++shown;
    }
    // Gaps lie only between shown items: three items at a spacing of 12 add 24.
    if (shown > 1)
        w += (shown - 1) * hSpace;
    const QMargins m = contentsMargins();
    return QSize(w + m.left() + m.right(), h + m.top() + m.bottom());
}

void FlowLayout::setGeometry(const QRect &rect)
{
    QLayout::setGeometry(rect);
    arrange(rect, true);
}

int FlowLayout::arrange(const QRect &rect, bool apply) const
{
    const QMargins m = contentsMargins();
    const QRect area = rect.marginsRemoved(m);
    // Items of one row share its height and are centred in it.
    struct Placed { QLayoutItem *item; int x; QSize size; };
    QList<Placed> row;
    int x = area.x();
    int y = area.y();
    int rowHeight = 0;
    // A row is placed only once it is complete, because centring needs its final height: in a row
    // 30 high, an item 20 high sits 5 lower.
    auto flush = [&] {
        if (apply) {
            for (const Placed &p : std::as_const(row))
                p.item->setGeometry(QRect(QPoint(p.x, y + (rowHeight - p.size.height()) / 2), p.size));
        }
        row.clear();
    };
    for (QLayoutItem *item : items) {
        if (item->isEmpty())
            continue;
        QSize s = item->sizeHint().expandedTo(item->minimumSize());
        // A hint of 300 in an area of 200 is cut to 200, but a minimum of 250 would win and stick
        // out.
        s.setWidth(std::min(s.width(), std::max(area.width(), item->minimumSize().width())));
        // Without the row test, an item too wide for the area would leave an empty gap above
        // itself.
        if (!row.isEmpty() && x + s.width() > area.x() + area.width()) {
            flush();
            x = area.x();
            y += rowHeight + vSpace;
            rowHeight = 0;
        }
        row.append({item, x, s});
        x += s.width() + hSpace;
        rowHeight = std::max(rowHeight, s.height());
    }
    flush();
    return y + rowHeight - rect.y() + m.bottom();
}
