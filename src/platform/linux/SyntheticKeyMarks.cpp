/*
 * Keeps a time-ordered queue of key events that are expected to come back from the X server.
 * record() appends a note, consume() removes the oldest one with the same keycode and direction,
 * and readThrough() reports how far the reader has come. These three drop lapsed notes from the
 * front, under the one mutex.
 */
#include "platform/linux/SyntheticKeyMarks.h"

#include "platform/Clock.h"

#include <algorithm>

SyntheticKeyMarks::SyntheticKeyMarks(const Clock& clock) : clock_(clock) {}

void SyntheticKeyMarks::dropStale(std::int64_t nowMs) {
    const auto lapsed = [&](const Mark& m) {
        // With the reader at 5000, a note from 3999 has lapsed (1001 > 1000) and one from 4000
        // still stands.
        return nowMs - m.atMs > kAbandonMs || (readThroughMs_ && *readThroughMs_ - m.atMs > kFreshMs);
    };
    while (!marks_.empty() && lapsed(marks_.front())) marks_.pop_front();
}

void SyntheticKeyMarks::readThrough(std::int64_t startedMs) {
    std::lock_guard lock(mutex_);
    if (!readThroughMs_ || startedMs > *readThroughMs_) readThroughMs_ = startedMs;
    dropStale(clock_.monotonicMs());
}

void SyntheticKeyMarks::record(std::uint8_t xKeycode, bool pressed) {
    std::lock_guard lock(mutex_);
    // Read under the lock so the notes stay in time order.
    const std::int64_t now = clock_.monotonicMs();
    dropStale(now);
    marks_.push_back({xKeycode, pressed, now});
}

bool SyntheticKeyMarks::consume(std::uint8_t xKeycode, bool pressed) {
    std::lock_guard lock(mutex_);
    const std::int64_t now = clock_.monotonicMs();
    dropStale(now);
    const auto it = std::find_if(marks_.begin(), marks_.end(),
                                 [&](const Mark& m) { return m.keycode == xKeycode && m.pressed == pressed; });
    if (it == marks_.end()) return false;
    marks_.erase(it);
    return true;
}

std::size_t SyntheticKeyMarks::size() const {
    std::lock_guard lock(mutex_);
    return marks_.size();
}
