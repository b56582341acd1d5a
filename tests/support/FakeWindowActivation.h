#pragma once
#include "platform/WindowActivation.h"

#include <QList>
#include <QSet>
#include <functional>

// Scripted windows: the test says which exist; every activation is recorded and
// may run a reaction (the window manager bringing the window to the front).
class FakeWindowActivation final : public WindowActivation {
public:
    bool windowExists(quint32 window) override { return windows.contains(window); }
    bool activateWindow(quint32 window) override {
        activated << window;
        if (!windows.contains(window)) return false;
        if (onActivate) onActivate(window);
        return true;
    }

    QSet<quint32> windows;
    QList<quint32> activated;
    std::function<void(quint32 window)> onActivate;
};
