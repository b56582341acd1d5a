#pragma once
#include "platform/Clock.h"

#include <QPointer>
#include <atomic>
#include <map>

// Virtual time for tests: nothing happens until advance() moves time forward;
// due timers then fire in time order (ties in scheduling order), including
// timers that other timers schedule while time advances. Reading the time is
// safe from any thread while the test thread advances it.
class ManualClock final : public Clock {
public:
    explicit ManualClock(QDateTime start = QDateTime(QDate(2026, 1, 1), QTime(9, 0), Qt::UTC));

    std::int64_t monotonicMs() const override { return nowMs_; }
    QDateTime now() const override { return QDateTime::fromMSecsSinceEpoch(wallStartMs_ + nowMs_, Qt::UTC); }
    TimerId singleShot(std::int64_t delayMs, QObject* context, std::function<void()> callback) override;
    TimerId repeating(std::int64_t intervalMs, QObject* context, std::function<void()> callback) override;
    void cancel(TimerId id) override;
    bool isActive(TimerId id) const override;

    void advance(std::int64_t ms);
    void advanceSeconds(double seconds) { advance(static_cast<std::int64_t>(seconds * 1000.0 + 0.5)); }
    // Moves the wall clock without moving monotonic time (a clock change).
    void setWallClock(const QDateTime& wall) { wallStartMs_ = wall.toMSecsSinceEpoch() - nowMs_; }
    int pendingTimers() const { return static_cast<int>(timers_.size()); }

private:
    struct Timer {
        std::int64_t due;
        std::int64_t interval;  // 0: single shot
        bool hasContext;
        QPointer<QObject> context;
        std::function<void()> callback;
    };
    TimerId add(std::int64_t delayMs, std::int64_t interval, QObject* context, std::function<void()> callback);

    std::atomic<std::int64_t> nowMs_ = 0;
    std::atomic<std::int64_t> wallStartMs_ = 0;
    TimerId nextId_ = 1;
    std::map<TimerId, Timer> timers_;
};
