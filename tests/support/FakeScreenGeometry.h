#pragma once
#include "platform/ScreenGeometry.h"

#include <QList>

// A scripted main screen: 1440 by 900 at the origin, nothing reserved, no
// compositing manager, 60 frames a second, until a test says otherwise.
class FakeScreenGeometry final : public ScreenGeometry {
public:
    std::optional<QRect> primaryScreen() const override { return screen; }
    std::optional<QRect> primaryScreenAvailable() const override { return available ? available : screen; }
    bool isCompositing() const override { return compositing; }
    double refreshRate() const override { return rate; }
    void keepOutOfTaskbarAndPager(WId window) override { keptOffTaskbar << window; }
    void presentAsNotification(WId window) override { notificationWindows << window; }
    void showOnEveryDesktop(WId window) override { everyDesktopWindows << window; }
    QList<QRect> panels() const override { return panelFrames; }

    std::optional<QRect> screen = QRect(0, 0, 1440, 900);
    std::optional<QRect> available;  // none: the whole screen
    QList<QRect> panelFrames;
    bool compositing = false;
    double rate = 60;
    QList<WId> keptOffTaskbar;
    QList<WId> notificationWindows;
    QList<WId> everyDesktopWindows;
};
