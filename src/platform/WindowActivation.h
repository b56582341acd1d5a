#pragma once
#include <QtGlobal>

// Bringing a window of another application back to the front, as a pager would.
// Main thread; each call costs a round trip to the display server at most.
class WindowActivation {
public:
    virtual ~WindowActivation() = default;
    // The window still exists (it may be unmapped or minimised).
    virtual bool windowExists(quint32 window) = 0;
    // Asks the window manager to raise and focus it; the change comes later, when the
    // window manager has handled the request. False when the window is gone or no
    // request could be sent.
    virtual bool activateWindow(quint32 window) = 0;
};
