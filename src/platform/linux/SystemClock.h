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
    // A live timer, and its tie to the context's destruction (cut when the timer ends,
    // so finished timers leave no connection on long-lived contexts).
    struct Entry {
        QTimer* timer = nullptr;
        QMetaObject::Connection contextTie;
    };

    TimerId start(std::int64_t ms, bool repeat, QObject* context, std::function<void()> callback);
    void release(TimerId id);

    QElapsedTimer elapsed_;
    TimerId nextId_ = 1;
    QHash<TimerId, Entry> timers_;
};
