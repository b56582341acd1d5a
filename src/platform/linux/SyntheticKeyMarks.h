#pragma once
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>

class Clock;

// The program's own mark on the key events it posts. X events carry no user field
// and every XTest client shares one source device, so the synthesizer notes each
// event it is about to post and the key source claims the matching raw event.
// A note is good for one event. It lapses once the reader has read through a
// moment kFreshMs after the note (its event would have been there by then), not
// by the clock alone: a reader held up on a busy main thread still finds the
// notes of the events waiting for it. Without a reader a note lapses after
// kAbandonMs. Thread-safe: posts come from workers, claims from the main thread.
class SyntheticKeyMarks {
public:
    static constexpr std::int64_t kFreshMs = 1000;
    static constexpr std::int64_t kAbandonMs = 60000;

    explicit SyntheticKeyMarks(const Clock& clock);
    SyntheticKeyMarks(const SyntheticKeyMarks&) = delete;
    SyntheticKeyMarks& operator=(const SyntheticKeyMarks&) = delete;

    // Before posting a press or release of the X keycode.
    void record(std::uint8_t xKeycode, bool pressed);
    // For each raw event seen: true when it matches a note still good, which is used up.
    bool consume(std::uint8_t xKeycode, bool pressed);
    // The reader has read every event that reached it before `startedMs` (the
    // start of a read that ended with nothing left to read).
    void readThrough(std::int64_t startedMs);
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
    std::optional<std::int64_t> readThroughMs_;
};
