#include "options/windowgeometry.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <algorithm>
#include <cmath>

int fitLengthToScreen(qint64 stored, int available)
{
    return int(std::clamp<qint64>(stored, 0, std::max(available, 0)));
}

QRect fitWindowToScreen(const QPoint &pos, const QSize &size, const QRect &available)
{
    const int w = fitLengthToScreen(size.width(), available.width());
    const int h = fitLengthToScreen(size.height(), available.height());
    // Computed in 64 bits: stored values come from a file and may be huge.
    auto place = [](qint64 pos, qint64 extent, qint64 lo, qint64 span) {
        const qint64 hi = lo + span - std::max<qint64>(extent, 0);
        return int(std::clamp(pos, lo, std::max(lo, hi)));
    };
    return QRect(place(pos.x(), w, available.x(), available.width()),
                 place(pos.y(), h, available.y(), available.height()), w, h);
}

int fitFontPointSize(int stored, int availableHeight, qreal dotsPerInch)
{
    if (stored <= 0)
        return stored;
    if (availableHeight <= 0 || !(dotsPerInch > 0))
        return stored;
    // An em of this many pixels is this many points at the screen's density.
    const double maxPixels = double(availableHeight) / MIN_TEXT_LINES_ON_SCREEN;
    const int maxPoints = std::max(1, int(std::floor(maxPixels * 72.0 / dotsPerInch)));
    return std::min(stored, maxPoints);
}

QList<int> fitSplitterSizes(const QList<int> &stored, int available)
{
    QList<int> sizes;
    bool anyRoom = false;
    for (int s : stored) {
        sizes << fitLengthToScreen(s, available);
        anyRoom = anyRoom || sizes.last() > 0;
    }
    return anyRoom ? sizes : QList<int>();
}

namespace {

QScreen *screenFor(const QWidget *widget, const QPoint *at)
{
    QScreen *screen = at ? QGuiApplication::screenAt(*at) : nullptr;
    if (!screen && widget)
        screen = widget->screen();
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    return screen;
}

} // namespace

QRect availableScreenArea(const QWidget *widget, const QPoint *at)
{
    QScreen *screen = screenFor(widget, at);
    return screen ? screen->availableGeometry() : QRect();
}

QFont storedFont(const QWidget *widget)
{
    QFont font(getOptString(OPT_FONT_FAMILY));
    int pointSize = getOptInt(OPT_FONT_POINTSIZE);
    if (QScreen *screen = screenFor(widget, nullptr))
        pointSize = fitFontPointSize(pointSize, screen->availableGeometry().height(),
                                     screen->logicalDotsPerInchY());
    if (pointSize > 0)
        font.setPointSize(pointSize);
    // The stored weight is on the 0..99 scale of the settings file.
    QT_WARNING_PUSH
    QT_WARNING_DISABLE_DEPRECATED
    font.setLegacyWeight(std::clamp(getOptInt(OPT_FONT_WEIGHT), 0, 99));
    QT_WARNING_POP
    font.setItalic(getOptBool(OPT_FONT_ITALIC));
    return font;
}

void restoreWindowGeometry(QWidget *window, OptionId idX, OptionId idY, OptionId idW, OptionId idH)
{
    const int x = getOptInt(idX);
    const int y = getOptInt(idY);
    const int w = getOptInt(idW);
    const int h = getOptInt(idH);
    const bool hasPos = x != -1 && y != -1;
    const bool hasSize = w > 0 && h > 0;

    const QPoint at(x, y);
    const QRect available = availableScreenArea(window, hasPos ? &at : nullptr);
    if (available.isNull()) {
        // No screen at all: nothing to fit to, so nothing stored is trusted.
        return;
    }

    // The frame the window system draws around the window counts too, once
    // it is known (the window has been made); the position is the frame's.
    const QRect frame = window->frameGeometry();
    const QRect inner = window->geometry();
    const QMargins margins(std::max(0, inner.left() - frame.left()), std::max(0, inner.top() - frame.top()),
                           std::max(0, frame.right() - inner.right()), std::max(0, frame.bottom() - inner.bottom()));
    const QSize marginSize(margins.left() + margins.right(), margins.top() + margins.bottom());

    // Without a stored size the window keeps its own, cut down to a screen
    // smaller than its form.
    const QSize size = hasSize ? QSize(w, h) : window->size();
    const QRect fitted = fitWindowToScreen(available.topLeft(), size, available.marginsRemoved(margins));
    if (fitted.size() != window->size())
        window->resize(fitted.size());
    if (hasPos) {
        // The window's own minimum size may exceed what was asked for.
        const QRect placed = fitWindowToScreen(at, window->size() + marginSize, available);
        window->move(placed.topLeft());
    }
}
