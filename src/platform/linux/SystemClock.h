#pragma once
#include "platform/Clock.h"

#include <QElapsedTimer>
#include <QHash>
#include <QPointer>

class QTimer;

// Real clock: QElapsedTimer for monotonic time, QTimer on the main loop for timers.
class SystemClock final : public QObject, public Clock {
    Q_OBJECT
public:
    explicit SystemClock(QObject* parent = nullptr);
    ~SystemClock() override;

    std::int64_t monotonicMs() const override;
    QDateTime now() const override;
    TimerId singleShot(std::int64_t delayMs, QObject* context, std::function<void()> callback) override;
    TimerId repeating(std::int64_t intervalMs, QObject* context, std::function<void()> callback) override;
    void cancel(TimerId id) override;
    bool isActive(TimerId id) const override;

private:
    TimerId start(std::int64_t ms, bool repeat, QObject* context, std::function<void()> callback);

    QElapsedTimer elapsed_;
    TimerId nextId_ = 1;
    QHash<TimerId, QTimer*> timers_;
};
