#pragma once
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>

class Clock;

// The program's own mark on the key events it posts. X events carry no user field
// and every XTest client shares one source device, so the synthesizer notes each
// event it is about to post and the key source claims the matching raw event.
// A note is good for one event and only while fresh. Thread-safe: posts come from
// workers, claims from the main thread.
class SyntheticKeyMarks {
public:
    static constexpr std::int64_t kFreshMs = 1000;

    explicit SyntheticKeyMarks(const Clock& clock);
    SyntheticKeyMarks(const SyntheticKeyMarks&) = delete;
    SyntheticKeyMarks& operator=(const SyntheticKeyMarks&) = delete;

    // Before posting a press or release of the X keycode.
    void record(std::uint8_t xKeycode, bool pressed);
    // For each raw event seen: true when it matches a fresh note, which is used up.
    bool consume(std::uint8_t xKeycode, bool pressed);
    // Notes still held (stale ones are dropped as they are met).
    std::size_t size() const;

    const Clock& clock() const { return clock_; }

private:
    struct Mark {
        std::uint8_t keycode;
        bool pressed;
        std::int64_t atMs;
    };
    void dropStale(std::int64_t nowMs);  // mutex_ held

    const Clock& clock_;
    mutable std::mutex mutex_;
    std::deque<Mark> marks_;  // in recording order
};
