#include "app/WindowPlacement.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <algorithm>

QPoint WindowPlacement::centred(QSize frame, const std::optional<QRect>& over, const QRect& area) {
    const QRect around = over ? *over : area;
    // Halves taken from the sizes, not QRect::center(), which is half a pixel up and left.
    int x = around.x() + (around.width() - frame.width()) / 2;
    int y = around.y() + (around.height() - frame.height()) / 2;
    // Right and bottom edges first, so a frame larger than the area keeps its top-left on it.
    x = std::max(std::min(x, area.x() + area.width() - frame.width()), area.x());
    y = std::max(std::min(y, area.y() + area.height() - frame.height()), area.y());
    return {x, y};
}

void WindowPlacement::centre(QWidget* window, QWidget* over) {
    if (!window) return;
    const bool overShown = over && over->isVisible() && !over->isMinimized();
    const QRect overFrame = overShown ? over->frameGeometry() : QRect();
    QScreen* screen = overShown ? QGuiApplication::screenAt(overFrame.center()) : nullptr;
    if (!screen && overShown) screen = over->screen();
    if (!screen) screen = QGuiApplication::screenAt(QCursor::pos());
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (!screen) return;
    // A window never shown has no frame yet: it gets the one the window it belongs to has (the
    // same window manager draws both), so the two frames share their centre.
    QSize decoration = window->frameGeometry().size() - window->size();
    if (decoration.isEmpty() && overShown) decoration = overFrame.size() - over->size();
    const QSize frame = window->size() + decoration.expandedTo(QSize(0, 0));
    window->move(centred(frame, overShown ? std::optional<QRect>(overFrame) : std::nullopt, screen->availableGeometry()));
}
