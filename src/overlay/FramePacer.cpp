/*
 * Limits a widget's repaints to the screen's frame rate. Requests either paint at once or share a
 * single timer, and paintNow keeps setting that timer while an animation deadline lies ahead.
 * Finding the widget hidden ends the chain and clears the deadline.
 */
#include "overlay/FramePacer.h"

#include "overlay/OverlayWindows.h"
#include "platform/ScreenGeometry.h"

#include <algorithm>
#include <cmath>

FramePacer::FramePacer(Clock& clock, QWidget* widget) : QObject(widget), clock_(clock), widget_(widget) {}

FramePacer::~FramePacer() { stop(); }

std::int64_t FramePacer::frameIntervalMs() const {
    const ScreenGeometry* screen = OverlayWindows::screen();
    const double rate = screen ? screen->refreshRate() : 60.0;
    // Rounded up so that repaints never outrun the screen: 60 Hz gives 17 ms. A rate below 1
    // counts as 1, which avoids dividing by zero.
    return std::max<std::int64_t>(1, static_cast<std::int64_t>(std::ceil(1000.0 / std::max(rate, 1.0))));
}

void FramePacer::requestPaint() {
    if (!widget_ || !widget_->isVisible() || timer_ != Clock::kNoTimer) return;
    const std::int64_t now = clock_.monotonicMs();
    const std::int64_t interval = frameIntervalMs();
    if (!painted_ || now - lastPaintMs_ >= interval) {
        paintNow();
        return;
    }
    // Waits only for the rest of the frame: 5 ms after a repaint, with a 17 ms interval, that is
    // 12 ms.
    timer_ = clock_.singleShot(interval - (now - lastPaintMs_), this, [this] {
        timer_ = Clock::kNoTimer;
        paintNow();
    });
}

void FramePacer::animateUntil(std::int64_t monotonicMs) {
    // A shorter request never cuts off a longer animation.
    animateUntilMs_ = std::max(animateUntilMs_, monotonicMs);
    requestPaint();
}

void FramePacer::stop() {
    clock_.cancel(timer_);
    timer_ = Clock::kNoTimer;
    animateUntilMs_ = 0;
}

void FramePacer::paintNow() {
    if (!widget_ || !widget_->isVisible()) {
        stop();
        return;
    }
    widget_->update();
    ++framesPainted_;
    lastPaintMs_ = clock_.monotonicMs();
    painted_ = true;
    if (lastPaintMs_ < animateUntilMs_) {
        timer_ = clock_.singleShot(frameIntervalMs(), this, [this] {
            timer_ = Clock::kNoTimer;
            paintNow();
        });
    }
}
