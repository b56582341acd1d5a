/*
 * Flips rectangles between window-system and overlay coordinates about the primary screen's bottom
 * edge, and trims panels off an area. Both conversions ask primaryScreen() anew at each call, so
 * no screen size is cached. withoutPanels() needs no screen.
 */
#include "platform/ScreenGeometry.h"

#include <cmath>

std::optional<QRectF> ScreenGeometry::mainScreenFrame() const {
    const std::optional<QRect> screen = primaryScreen();
    if (!screen) return std::nullopt;
    return QRectF(0, 0, screen->width(), screen->height());
}

std::optional<QRectF> ScreenGeometry::mainScreenVisibleFrame() const {
    // Checked although unused below: fromWindowSystem() would otherwise fall back to an empty
    // screen.
    const std::optional<QRect> screen = primaryScreen();
    const std::optional<QRect> available = primaryScreenAvailable();
    if (!screen || !available) return std::nullopt;
    return fromWindowSystem(*available);
}

QRect ScreenGeometry::toWindowSystem(const QRectF& frame) const {
    const QRect screen = primaryScreen().value_or(QRect());
    const double x = screen.x() + frame.x();
    // On a 1080-high screen at y 0, a frame with y 100 and height 50 gets top 1080 - 150 = 930.
    const double y = screen.y() + screen.height() - (frame.y() + frame.height());
    return QRect(static_cast<int>(std::lround(x)), static_cast<int>(std::lround(y)),
                 static_cast<int>(std::lround(frame.width())), static_cast<int>(std::lround(frame.height())));
}

QRectF ScreenGeometry::fromWindowSystem(const QRect& geometry) const {
    const QRect screen = primaryScreen().value_or(QRect());
    return QRectF(geometry.x() - screen.x(), screen.y() + screen.height() - (geometry.y() + geometry.height()),
                  geometry.width(), geometry.height());
}

QRect ScreenGeometry::withoutPanels(const QRect& area, const QList<QRect>& panels) {
    QRect result = area;
    for (const QRect& panel : panels) {
        // Tested against what earlier panels left, not the original area.
        if (!panel.intersects(result)) continue;
        QRect cut = result;
        if (panel.width() >= panel.height()) {
            // QRect's bottom() is the last row inside: a 30-high panel at y 0 has bottom 29, so
            // the area starts at 30.
            if (panel.center().y() < result.center().y()) cut.setTop(panel.bottom() + 1);
            else cut.setBottom(panel.top() - 1);
        } else {
            if (panel.center().x() < result.center().x()) cut.setLeft(panel.right() + 1);
            else cut.setRight(panel.left() - 1);
        }
        if (cut.isValid() && !cut.isEmpty()) result = cut;
    }
    return result;
}
