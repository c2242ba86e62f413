#ifndef FOLVANE_WINDOWGEOMETRY_H
#define FOLVANE_WINDOWGEOMETRY_H

// Every size read from the settings file is bounded here, by the screen that
// is to show it, before a widget gets it: a damaged or hand-edited file (a
// width of 2147483647, a font of two billion points) would otherwise ask for
// windows millions of pixels wide. Any int is a valid stored value.

#include "options/options.h"

#include <QFont>
#include <QList>
#include <QRect>

class QWidget;

// A stored length (a width, a height, a splitter pane) for a screen side of
// `available` pixels: within 0 .. available.
int fitLengthToScreen(qint64 stored, int available);

// A stored window rectangle made to fit the available screen area: the size
// is cut down to the area, and the window is moved inside it, so its title
// bar can always be reached.
QRect fitWindowToScreen(const QPoint &pos, const QSize &size, const QRect &available);

// At the largest font a stored setting may ask for, this many lines of text
// still fit in the available screen height.
constexpr int MIN_TEXT_LINES_ON_SCREEN = 30;

// A stored font point size for a screen whose available height is
// availableHeight pixels at dotsPerInch: at most the size whose em is
// availableHeight / MIN_TEXT_LINES_ON_SCREEN pixels (never below 1). A
// stored size not above 0 means that none is stored, and stays as it is.
int fitFontPointSize(int stored, int availableHeight, qreal dotsPerInch);

// Stored splitter pane sizes for a splitter that can be at most `available`
// pixels long: each pane within 0 .. available. Empty when no pane would get
// any room (nothing worth applying).
QList<int> fitSplitterSizes(const QList<int> &stored, int available);

// The available area of the screen that shows `widget`, or of the screen
// at `at` when one is given and a screen holds it, or of the primary
// screen. Null when there is no screen at all.
QRect availableScreenArea(const QWidget *widget, const QPoint *at = nullptr);

// The font the settings file names (OPT_FONT_FAMILY, OPT_FONT_POINTSIZE,
// OPT_FONT_WEIGHT, OPT_FONT_ITALIC), its size bounded to the screen of
// `widget` as fitFontPointSize does and its weight to the 0..99 scale.
QFont storedFont(const QWidget *widget);

// Restores a window's position and size from four options of the store
// (a position of -1 or a size not above 0 means that none is stored),
// kept within the available area of the screen the window was on, or the
// primary screen when no screen holds it any more. Without a stored size,
// a window larger than that area is cut down to it.
void restoreWindowGeometry(QWidget *window, OptionId idX, OptionId idY, OptionId idW, OptionId idH);

#endif
