#pragma once
#include <QList>
#include <QRect>
#include <QRectF>
#include <QWindow>
#include <optional>

// The main screen as the overlays place their windows on it. The overlays work out
// their frames with the origin at the main screen's bottom-left corner and y growing
// upwards; the window system wants the top-left corner and y growing downwards. This
// is the one place where one becomes the other. Main thread.
class ScreenGeometry {
public:
    virtual ~ScreenGeometry() = default;

    // The primary screen (it stands for the main screen) in window-system coordinates:
    // top-left origin, y downwards, logical pixels. None without a screen.
    virtual std::optional<QRect> primaryScreen() const = 0;
    // The part of it that windows may use (without panels and docks), same coordinates.
    virtual std::optional<QRect> primaryScreenAvailable() const = 0;
    // A compositing manager runs: translucent windows blend with what lies below,
    // window opacity works. Without one a window shows every pixel it covers.
    virtual bool isCompositing() const = 0;
    // Frames per second of the primary screen (60 when it cannot be told).
    virtual double refreshRate() const = 0;
    // Asks the window manager to leave a shown window out of the task bar and the
    // desktop pager (a window that bypasses the window manager is left out anyway).
    virtual void keepOutOfTaskbarAndPager(WId window) = 0;
    // Asks the window manager to treat a window as a desktop notification: the
    // notification window type, shown on every desktop (the one switched to later
    // included). Made for a window that has not been shown yet.
    virtual void presentAsNotification(WId window) = 0;
    // Asks the window manager to show a window on every desktop, the one switched to
    // later included. Before the first show it is what the window manager reads when it
    // takes the window on; for a window it manages already, a request.
    virtual void showOnEveryDesktop(WId window) { (void)window; }
    // The frames of the desktop's panels and docks (a tray panel, a task bar) in
    // window-system coordinates, whether or not they reserve their space: a panel
    // that reserves none still covers what lies under it. None without a desktop.
    virtual QList<QRect> panels() const { return {}; }

    // `area` without the panels that reach into it: a wide panel takes the band of
    // the area above or below its far edge (by the half it lies in), a tall one
    // the band left or right. Panels outside the area change nothing; a panel that
    // would leave nothing is ignored.
    static QRect withoutPanels(const QRect& area, const QList<QRect>& panels);

    // The main screen's frame in the overlays' coordinates: (0, 0, width, height).
    std::optional<QRectF> mainScreenFrame() const;
    // The usable part of the main screen in the overlays' coordinates.
    std::optional<QRectF> mainScreenVisibleFrame() const;
    // Where a frame in the overlays' coordinates lies for the window system; half
    // pixels are rounded away from zero. Without a screen the frame keeps its size at
    // the top-left corner of an empty screen.
    QRect toWindowSystem(const QRectF& frame) const;
    // The reverse, for a window's current geometry.
    QRectF fromWindowSystem(const QRect& geometry) const;
};
