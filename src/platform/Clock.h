#pragma once
#include <QDateTime>
#include <QObject>
#include <cstdint>
#include <functional>

// Time and timers of the main loop. Logic never reads the system clock or sleeps:
// it asks this interface, so tests can drive time by hand.
class Clock {
public:
    using TimerId = std::uint64_t;
    static constexpr TimerId kNoTimer = 0;

    virtual ~Clock() = default;

    // Milliseconds on a monotonic scale (origin unspecified).
    virtual std::int64_t monotonicMs() const = 0;
    // Wall-clock time.
    virtual QDateTime now() const = 0;

    // Runs `callback` once on the main loop after `delayMs`. When `context` is
    // given the timer dies with it. Returns an id for cancel().
    virtual TimerId singleShot(std::int64_t delayMs, QObject* context, std::function<void()> callback) = 0;
    // Runs `callback` every `intervalMs` until cancelled or `context` is gone.
    virtual TimerId repeating(std::int64_t intervalMs, QObject* context, std::function<void()> callback) = 0;
    // Cancelling an unknown or finished timer is harmless.
    virtual void cancel(TimerId id) = 0;
    virtual bool isActive(TimerId id) const = 0;

    double monotonicSeconds() const { return static_cast<double>(monotonicMs()) / 1000.0; }
};
