#include "platform/ScreenGeometry.h"

#include <cmath>

std::optional<QRectF> ScreenGeometry::mainScreenFrame() const {
    const std::optional<QRect> screen = primaryScreen();
    if (!screen) return std::nullopt;
    return QRectF(0, 0, screen->width(), screen->height());
}

std::optional<QRectF> ScreenGeometry::mainScreenVisibleFrame() const {
    const std::optional<QRect> screen = primaryScreen();
    const std::optional<QRect> available = primaryScreenAvailable();
    if (!screen || !available) return std::nullopt;
    return fromWindowSystem(*available);
}

QRect ScreenGeometry::toWindowSystem(const QRectF& frame) const {
    const QRect screen = primaryScreen().value_or(QRect());
    const double x = screen.x() + frame.x();
    const double y = screen.y() + screen.height() - (frame.y() + frame.height());
    return QRect(static_cast<int>(std::lround(x)), static_cast<int>(std::lround(y)),
                 static_cast<int>(std::lround(frame.width())), static_cast<int>(std::lround(frame.height())));
}

QRectF ScreenGeometry::fromWindowSystem(const QRect& geometry) const {
    const QRect screen = primaryScreen().value_or(QRect());
    return QRectF(geometry.x() - screen.x(), screen.y() + screen.height() - (geometry.y() + geometry.height()),
                  geometry.width(), geometry.height());
}
