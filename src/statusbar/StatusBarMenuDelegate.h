#pragma once

class KeyboardMonitor;

// What the status item's menu asks of the application (held weakly by the
// status-item manager; the application delegate implements it).
class StatusBarMenuDelegate {
public:
    virtual ~StatusBarMenuDelegate() = default;
    // Seconds, a whole number of minutes times 60.
    virtual void startHandsFreeMode(double duration) = 0;
    virtual void showHelpAndSupport() = 0;
    virtual void quitApplication() = 0;
    // The running keyboard monitor; none before start-up has made it.
    virtual KeyboardMonitor* keyboardMonitor() const = 0;
};
