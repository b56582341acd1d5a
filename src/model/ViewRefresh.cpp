#include "model/ViewRefresh.h"

#include <QMetaObject>
#include <QWidget>

#include <utility>

ViewRefresh::ViewRefresh(QWidget& view, Clock* clock, std::function<void()> refresh)
    : view_(view), clock_(clock), refresh_(std::move(refresh)) {}

void ViewRefresh::request() {
    if (queued_) return;
    if (clock_ && !view_.isActiveWindow()) {
        if (timer_ == Clock::kNoTimer)
            // The timer dies with the view, so `this` (one of its members) is still there.
            timer_ = clock_->singleShot(kBackgroundDelayMs, &view_, [this] {
                timer_ = Clock::kNoTimer;
                run();
            });
        return;
    }
    if (clock_) clock_->cancel(std::exchange(timer_, Clock::kNoTimer));
    queued_ = true;
    // Posted events of the view go with it, as its timers do.
    QMetaObject::invokeMethod(
        &view_,
        [this] {
            queued_ = false;
            run();
        },
        Qt::QueuedConnection);
}

void ViewRefresh::run() {
    if (refresh_) refresh_();
}
