#pragma once
#include "platform/DesktopWatch.h"

#include <cstdint>

class QSocketNotifier;
struct xcb_connection_t;

// The root window's _NET_ACTIVE_WINDOW changes, and XInput2 raw presses of buttons 1
// and 3 of every pointer (raw events arrive whatever other clients grab), on an X
// connection of its own read on the main loop. Without a display nothing is watched.
class X11DesktopWatch final : public DesktopWatch {
public:
    X11DesktopWatch() = default;
    ~X11DesktopWatch() override;
    X11DesktopWatch(const X11DesktopWatch&) = delete;
    X11DesktopWatch& operator=(const X11DesktopWatch&) = delete;

    void watchActiveWindow(std::function<void()> changed) override;
    bool watchClicks(std::function<void(int button)> pressed) override;

private:
    bool ensureConnection();
    void disconnect();
    void drain();
    bool selectButtons(bool on);

    xcb_connection_t* connection_ = nullptr;
    std::uint32_t root_ = 0;
    std::uint32_t activeWindowAtom_ = 0;
    std::uint8_t inputOpcode_ = 0;
    bool xinput_ = false;
    QSocketNotifier* notifier_ = nullptr;
    std::function<void()> activeChanged_;
    std::function<void(int)> pressed_;
};
