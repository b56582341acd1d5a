#pragma once
#include "platform/WindowActivation.h"

#include <mutex>

struct xcb_connection_t;

// _NET_ACTIVE_WINDOW requests sent with the pager's source indication, which window
// managers honour without their focus-stealing checks. Keeps an X connection of its
// own, opened on first use and again after the server went away.
class X11WindowActivation final : public WindowActivation {
public:
    X11WindowActivation() = default;
    ~X11WindowActivation() override;
    X11WindowActivation(const X11WindowActivation&) = delete;
    X11WindowActivation& operator=(const X11WindowActivation&) = delete;

    bool windowExists(quint32 window) override;
    bool activateWindow(quint32 window) override;

private:
    // With mutex_ held.
    bool ensureConnection();
    void disconnect();
    bool exists(quint32 window);

    std::mutex mutex_;
    xcb_connection_t* connection_ = nullptr;
    quint32 root_ = 0;
    quint32 activeWindowAtom_ = 0;
};
