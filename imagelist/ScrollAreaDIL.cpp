/*
 * Turns presses, drags and wheel turns into scroll bar moves or into zoom and page signals, as
 * clickKind and wheelKind choose. In move mode a press stores the pointer position and both bar
 * values, and later moves scroll relative to that stored start, so the press has to come first.
 */
#include "imagelist/ScrollAreaDIL.h"

#include <QMouseEvent>
#include <QScrollBar>
#include <QWheelEvent>

ScrollAreaDIL::ScrollAreaDIL(QWidget *parent)
    : QScrollArea(parent)
{
}

void ScrollAreaDIL::mousePressEvent(QMouseEvent *event)
{
    const Qt::MouseButton button = event->button();
    const bool left = button == Qt::LeftButton;
    const bool right = button == Qt::RightButton;
    switch (clickKind) {
    case 0: {
        const QPoint pos = event->position().toPoint();
        pressX = pos.x();
        pressY = pos.y();
        hScrollAtPress = horizontalScrollBar()->value();
        vScrollAtPress = verticalScrollBar()->value();
        break;
    }
    case 1:
        // clickReverse swaps the roles of left and right; other buttons emit nothing.
        if ((left && !clickReverse) || (right && clickReverse))
            emit sig_zoomIn();
        else if (left || right)
            emit sig_zoomOut();
        break;
    case 2:
        if ((left && !clickReverse) || (right && clickReverse))
            emit sig_nextPage();
        else if (left || right)
            emit sig_prevPage();
        break;
    default:
        break;
    }
}

void ScrollAreaDIL::mouseMoveEvent(QMouseEvent *event)
{
    if (clickKind != 0)
        return;
    const QPoint pos = event->position().toPoint();
    // Measured from the press, not from the previous move, so rounding and clamping never add up.
    // Pressed at x 200 and now at 170, dx is 30 and the bar goes 30 beyond its value at the press.
    int dx = pressX - pos.x();
    int dy = pressY - pos.y();
    if (clickReverse) {
        dx = -dx;
        dy = -dy;
    }
    horizontalScrollBar()->setValue(hScrollAtPress + dx);
    verticalScrollBar()->setValue(vScrollAtPress + dy);
}

void ScrollAreaDIL::wheelEvent(QWheelEvent *event)
{
    // A tilt-only event carries its turn in x, as the old single delta did.
    const QPoint angle = event->angleDelta();
    event->accept();
    // The start and end of a touchpad or momentum scroll come without any
    // turn; taken as a delta of 0 they would zoom out or page back.
    if (angle.isNull())
        return;
    const int delta = angle.y() != 0 ? angle.y() : angle.x();
    // A delta of 120 gives 15 steps, so at rate 1 amount is -15: the view scrolls up, or zooms out
    // or pages back.
    const int steps = wheelReverse ? delta / 8 : -(delta / 8);
    const int amount = int(wheelRate * float(steps));
    switch (wheelKind) {
    case 0:
        verticalScrollBar()->setValue(verticalScrollBar()->value() + amount);
        break;
    case 1:
        if (amount > 0)
            emit sig_zoomIn();
        else
            emit sig_zoomOut();
        break;
    case 2:
        if (amount > 0)
            emit sig_nextPage();
        else
            emit sig_prevPage();
        break;
    default:
        break;
    }
}
