/*
 * Keeps time as a plain counter and fires timers from a map when a test advances it. Both
 * scheduling calls go through one helper that stores an absolute due time, and advancing steps the
 * counter from one due time to the next, running callbacks synchronously on the caller's stack.
 */
#include "support/ManualClock.h"

#include <algorithm>

ManualClock::ManualClock(QDateTime start) : wallStartMs_(start.toMSecsSinceEpoch()) {}

Clock::TimerId ManualClock::add(std::int64_t delayMs, std::int64_t interval, QObject* context,
                                std::function<void()> callback) {
    const TimerId id = nextId_++;
    timers_[id] = Timer{nowMs_ + std::max<std::int64_t>(0, delayMs), interval, context != nullptr, context,
                        std::move(callback)};
    return id;
}

Clock::TimerId ManualClock::singleShot(std::int64_t delayMs, QObject* context, std::function<void()> callback) {
    return add(delayMs, 0, context, std::move(callback));
}

Clock::TimerId ManualClock::repeating(std::int64_t intervalMs, QObject* context, std::function<void()> callback) {
    // An interval of 0 marks a single shot, so a repeat of 0 ms is raised to 1 to keep it
    // repeating.
    return add(intervalMs, std::max<std::int64_t>(1, intervalMs), context, std::move(callback));
}

void ManualClock::cancel(TimerId id) { timers_.erase(id); }

bool ManualClock::isActive(TimerId id) const { return timers_.count(id) != 0; }

void ManualClock::advance(std::int64_t ms) {
    const std::int64_t target = nowMs_ + std::max<std::int64_t>(0, ms);
    // The search restarts after each callback, which may have added or cancelled timers. With a
    // 300 ms repeat, advance(1000) from 0 fires at 300, 600 and 900, then leaves the time at 1000.
    for (;;) {
        // Earliest due timer; ids grow with scheduling, so ties go to the older timer.
        auto next = timers_.end();
        for (auto it = timers_.begin(); it != timers_.end(); ++it) {
            if (it->second.due > target) continue;
            if (next == timers_.end() || it->second.due < next->second.due) next = it;
        }
        if (next == timers_.end()) break;
        nowMs_ = next->second.due;
        const TimerId id = next->first;
        // A timer whose context object has been destroyed is dropped without running.
        if (next->second.hasContext && next->second.context.isNull()) {
            timers_.erase(next);
            continue;
        }
        // Copied, and the timer rescheduled or erased first, so the callback can cancel its own
        // timer.
        std::function<void()> callback = next->second.callback;
        if (next->second.interval > 0) {
            next->second.due += next->second.interval;
        } else {
            timers_.erase(next);
        }
        callback();
        (void)id;
    }
    nowMs_ = target;
}
