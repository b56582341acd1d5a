#pragma once
#include <functional>

// What happens on the desktop outside the program: another window becoming the
// active one, and presses of the pointer's buttons in any application. Handlers are
// called on the main thread. Main thread.
class DesktopWatch {
public:
    virtual ~DesktopWatch() = default;
    // Called after each change of the active window; an empty handler stops.
    virtual void watchActiveWindow(std::function<void()> changed) = 0;
    // Called for each press of the left (1) or right (3) button; an empty handler stops.
    // False when presses cannot be watched on this desktop.
    virtual bool watchClicks(std::function<void(int button)> pressed) = 0;
};
