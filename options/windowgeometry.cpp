#include "options/windowgeometry.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <algorithm>

QRect fitWindowToScreen(const QPoint &pos, const QSize &size, const QRect &available)
{
    const int w = std::clamp(size.width(), 0, available.width());
    const int h = std::clamp(size.height(), 0, available.height());
    // Computed in 64 bits: stored values come from a file and may be huge.
    auto place = [](qint64 pos, qint64 extent, qint64 lo, qint64 span) {
        const qint64 hi = lo + span - std::max<qint64>(extent, 0);
        return int(std::clamp(pos, lo, std::max(lo, hi)));
    };
    return QRect(place(pos.x(), w, available.x(), available.width()),
                 place(pos.y(), h, available.y(), available.height()), w, h);
}

void restoreWindowGeometry(QWidget *window, OptionId idX, OptionId idY, OptionId idW, OptionId idH)
{
    const int x = getOptInt(idX);
    const int y = getOptInt(idY);
    const int w = getOptInt(idW);
    const int h = getOptInt(idH);
    const bool hasPos = x != -1 && y != -1;
    const bool hasSize = w > 0 && h > 0;
    if (!hasPos && !hasSize)
        return;

    QScreen *screen = hasPos ? QGuiApplication::screenAt(QPoint(x, y)) : nullptr;
    if (!screen)
        screen = window->screen();
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen) {
        // No screen at all: nothing to fit to, so nothing stored is trusted.
        return;
    }
    const QRect available = screen->availableGeometry();

    if (hasSize) {
        const QRect fitted = fitWindowToScreen(available.topLeft(), QSize(w, h), available);
        window->resize(fitted.size());
    }
    if (hasPos) {
        // The window's own minimum size may exceed what was asked for.
        const QRect fitted = fitWindowToScreen(QPoint(x, y), window->size(), available);
        window->move(fitted.topLeft());
    }
}
