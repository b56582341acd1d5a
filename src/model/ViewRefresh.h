#pragma once
#include "platform/Clock.h"

#include <functional>

class QWidget;

// Brings a shown view up to date once per burst of changes. While the view's window
// is the active one (the user works in it) the refresh runs at the next turn of the
// event loop; while the user works in another program, a moment later: a dictation
// changes the history and the timing records just as its text is pasted, and the
// paste waits for the main thread to hand over the clipboard.
class ViewRefresh {
public:
    static constexpr std::int64_t kBackgroundDelayMs = 250;

    // `refresh` runs on the main loop; it checks for itself whether the view still shows.
    // Without a clock every refresh comes at the next turn.
    ViewRefresh(QWidget& view, Clock* clock, std::function<void()> refresh);
    ViewRefresh(const ViewRefresh&) = delete;
    ViewRefresh& operator=(const ViewRefresh&) = delete;

    // Asks for a refresh; a request that has not run yet takes this one in, and one
    // waiting for the background delay runs at once when the window is active now.
    void request();
    bool pending() const { return queued_ || timer_ != Clock::kNoTimer; }

private:
    void run();

    QWidget& view_;
    Clock* clock_;
    std::function<void()> refresh_;
    Clock::TimerId timer_ = Clock::kNoTimer;
    bool queued_ = false;  // posted to the event loop
};
