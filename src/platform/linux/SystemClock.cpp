#include "platform/linux/SystemClock.h"

#include <QTimer>

SystemClock::SystemClock(QObject* parent) : QObject(parent) { elapsed_.start(); }

SystemClock::~SystemClock() {
    for (QTimer* timer : std::as_const(timers_)) delete timer;
}

std::int64_t SystemClock::monotonicMs() const { return elapsed_.elapsed(); }

QDateTime SystemClock::now() const { return QDateTime::currentDateTimeUtc(); }

Clock::TimerId SystemClock::singleShot(std::int64_t delayMs, QObject* context, std::function<void()> callback) {
    return start(delayMs, false, context, std::move(callback));
}

Clock::TimerId SystemClock::repeating(std::int64_t intervalMs, QObject* context, std::function<void()> callback) {
    return start(intervalMs, true, context, std::move(callback));
}

Clock::TimerId SystemClock::start(std::int64_t ms, bool repeat, QObject* context, std::function<void()> callback) {
    const TimerId id = nextId_++;
    auto* timer = new QTimer(this);
    timer->setTimerType(Qt::PreciseTimer);
    timer->setSingleShot(!repeat);
    timer->setInterval(static_cast<int>(std::clamp<std::int64_t>(ms, 0, std::numeric_limits<int>::max())));
    const bool hasContext = context != nullptr;
    QPointer<QObject> guard(context);
    connect(timer, &QTimer::timeout, this, [this, id, repeat, hasContext, guard, callback = std::move(callback)] {
        if (hasContext && guard.isNull()) {
            cancel(id);
            return;
        }
        if (!repeat) {
            if (QTimer* t = timers_.take(id)) t->deleteLater();
        }
        callback();
    });
    if (context) {
        connect(context, &QObject::destroyed, this, [this, id] { cancel(id); });
    }
    timers_.insert(id, timer);
    timer->start();
    return id;
}

void SystemClock::cancel(TimerId id) {
    if (QTimer* timer = timers_.take(id)) {
        timer->stop();
        timer->deleteLater();
    }
}

bool SystemClock::isActive(TimerId id) const { return timers_.contains(id); }
