/*
 * Runs Qt timers under numeric ids. singleShot() and repeating() both go through start(), which
 * enters the timer in timers_. A fired single shot, cancel() and the destruction of the context
 * all end in release(), which takes the entry out, so an id is active as long as it is in the
 * table.
 */
#include "platform/linux/SystemClock.h"

#include <QTimer>

SystemClock::SystemClock(QObject* parent) : QObject(parent) { elapsed_.start(); }

SystemClock::~SystemClock() {
    for (const Entry& entry : std::as_const(timers_)) {
        QObject::disconnect(entry.contextTie);
        delete entry.timer;
    }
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
    // Remembered apart, since a null guard alone cannot tell a destroyed context from one that was
    // not given.
    const bool hasContext = context != nullptr;
    QPointer<QObject> guard(context);
    connect(timer, &QTimer::timeout, this, [this, id, repeat, hasContext, guard, callback = std::move(callback)] {
        if (hasContext && guard.isNull()) {
            cancel(id);
            return;
        }
        // Released before the callback, which therefore already sees its own id as inactive.
        if (!repeat) release(id);
        callback();
    });
    Entry entry;
    entry.timer = timer;
    if (context) entry.contextTie = connect(context, &QObject::destroyed, this, [this, id] { cancel(id); });
    timers_.insert(id, entry);
    timer->start();
    return id;
}

void SystemClock::release(TimerId id) {
    const auto found = timers_.constFind(id);
    // An ended or unknown id is ignored, so cancelling twice does no harm.
    if (found == timers_.cend()) return;
    const Entry entry = *found;
    timers_.erase(found);
    QObject::disconnect(entry.contextTie);
    entry.timer->stop();
    // Deferred, because release() can run inside this timer's own timeout signal.
    entry.timer->deleteLater();
}

void SystemClock::cancel(TimerId id) { release(id); }

bool SystemClock::isActive(TimerId id) const { return timers_.contains(id); }
