#pragma once
#include "platform/ScreenGeometry.h"

#include <xcb/xcb.h>

// The primary screen through Qt; whether a compositing manager runs from the owner
// of the screen's _NET_WM_CM_S<n> selection (asked on a connection of its own).
class QtScreenGeometry final : public ScreenGeometry {
public:
    QtScreenGeometry();
    ~QtScreenGeometry() override;
    QtScreenGeometry(const QtScreenGeometry&) = delete;
    QtScreenGeometry& operator=(const QtScreenGeometry&) = delete;

    std::optional<QRect> primaryScreen() const override;
    std::optional<QRect> primaryScreenAvailable() const override;
    bool isCompositing() const override;
    double refreshRate() const override;
    void keepOutOfTaskbarAndPager(WId window) override;
    void presentAsNotification(WId window) override;
    void showOnEveryDesktop(WId window) override;
    // The mapped windows of the dock type among the window manager's clients and the
    // root's children.
    QList<QRect> panels() const override;

private:
    xcb_connection_t* connection_ = nullptr;
    xcb_window_t root_ = XCB_WINDOW_NONE;
    xcb_atom_t compositorSelection_ = XCB_ATOM_NONE;
    xcb_atom_t wmState_ = XCB_ATOM_NONE;
    xcb_atom_t skipTaskbar_ = XCB_ATOM_NONE;
    xcb_atom_t skipPager_ = XCB_ATOM_NONE;
    xcb_atom_t wmDesktop_ = XCB_ATOM_NONE;
    xcb_atom_t wmWindowType_ = XCB_ATOM_NONE;
    xcb_atom_t notificationType_ = XCB_ATOM_NONE;
    xcb_atom_t utilityType_ = XCB_ATOM_NONE;
    xcb_atom_t dockType_ = XCB_ATOM_NONE;
    xcb_atom_t clientList_ = XCB_ATOM_NONE;
};
