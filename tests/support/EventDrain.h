#pragma once
#include <functional>

namespace testing_support {
// Delivers the main thread's posted events, and what they post in turn, until a
// round delivers nothing but its own marker. Use it before asserting that
// something did NOT happen, instead of waiting a fixed real time: work queued to
// the main thread has then run, however loaded the machine is. Work on other
// threads is not covered; wait for its completion signal instead.
// Returns false if the queue never went idle (a timer re-arming at zero delay).
bool drainPostedEvents(int maxRounds = 1000);

// A scoped guard that runs its action on every path out of a test function
// (a failed QVERIFY returns early): join threads, restore globals.
class ScopeExit {
public:
    explicit ScopeExit(std::function<void()> action) : action_(std::move(action)) {}
    ~ScopeExit() {
        if (action_) action_();
    }
    ScopeExit(const ScopeExit&) = delete;
    ScopeExit& operator=(const ScopeExit&) = delete;

private:
    std::function<void()> action_;
};
}  // namespace testing_support
