#ifndef FOLVANE_WINDOWGEOMETRY_H
#define FOLVANE_WINDOWGEOMETRY_H

#include "options/options.h"

#include <QRect>

class QWidget;

// A stored window rectangle made to fit the available screen area: the size
// is cut down to the area, and the window is moved inside it, so its title
// bar can always be reached. Any int is a valid stored value.
QRect fitWindowToScreen(const QPoint &pos, const QSize &size, const QRect &available);

// Restores a window's position and size from four options of the store
// (a position of -1 or a size not above 0 means that none is stored),
// kept within the available area of the screen the window was on, or the
// primary screen when no screen holds it any more.
void restoreWindowGeometry(QWidget *window, OptionId idX, OptionId idY, OptionId idW, OptionId idH);

#endif
