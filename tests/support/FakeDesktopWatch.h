#pragma once
#include "platform/DesktopWatch.h"

// Records who watches; a test reports activations and clicks by hand.
class FakeDesktopWatch final : public DesktopWatch {
public:
    void watchActiveWindow(std::function<void()> changed) override { activeChanged = std::move(changed); }
    bool watchClicks(std::function<void(int button)> pressed) override {
        clicks = std::move(pressed);
        return canWatchClicks;
    }
    // Copies: a handler may stop the watch while it runs.
    void activate() {
        if (const auto handler = activeChanged) handler();
    }
    void click(int button) {
        if (const auto handler = clicks) handler(button);
    }
    std::function<void()> activeChanged;
    std::function<void(int)> clicks;
    bool canWatchClicks = true;
};
