/*
 * Drives a window's frame and opacity from a repeating clock timer. animate() first settles any
 * running animation, then either jumps to the targets or records start and end values and starts
 * the timer; each step() interpolates by elapsed time and passes the result to apply(), the one
 * place that touches the window. Every ending goes through stop(), which clears the state before
 * the caller runs the completion, so a completion can start the next animation.
 */
#include "overlay/WindowAnimator.h"

#include "overlay/OverlayWindows.h"
#include "platform/ScreenGeometry.h"

#include <algorithm>
#include <cmath>
#include <utility>

WindowAnimator::WindowAnimator(Clock& clock, QWidget* window) : QObject(window), clock_(clock), window_(window) {}

WindowAnimator::~WindowAnimator() {
    // A completion still pending is dropped here, not called.
    clock_.cancel(timer_);
    timer_ = Clock::kNoTimer;
}

void WindowAnimator::apply() {
    if (!window_) return;
    if (const ScreenGeometry* screen = OverlayWindows::screen()) {
        const QRect geometry = screen->toWindowSystem(frame_);
        // Small steps can round to the same whole-pixel rectangle; those make no geometry request.
        if (window_->geometry() != geometry) window_->setGeometry(geometry);
        // Opacity needs a compositing manager; without one the window is either up or not.
        if (screen->isCompositing()) window_->setWindowOpacity(alpha_);
    }
}

// Only the frame's end points are dropped: a fade in progress keeps its timer, and the completion
// still runs when the time is up.
void WindowAnimator::setFrame(const QRectF& frame) {
    frame_ = frame;
    fromFrame_.reset();
    toFrame_.reset();
    apply();
}

void WindowAnimator::setAlpha(double alpha) {
    alpha_ = alpha;
    fromAlpha_.reset();
    toAlpha_.reset();
    apply();
}

WindowAnimator::Completion WindowAnimator::stop(bool frameTakenOver, bool alphaTakenOver) {
    clock_.cancel(timer_);
    timer_ = Clock::kNoTimer;
    bool moved = false;
    // A value taken over stays where the last step left it, to become the next start; one not
    // taken over lands on its target.
    if (toFrame_ && !frameTakenOver) {
        frame_ = *toFrame_;
        moved = true;
    }
    if (toAlpha_ && !alphaTakenOver) {
        alpha_ = *toAlpha_;
        moved = true;
    }
    fromFrame_.reset();
    toFrame_.reset();
    fromAlpha_.reset();
    toAlpha_.reset();
    if (moved) apply();
    // Emptying the member as it is handed out ensures a completion runs at most once.
    return std::exchange(completion_, nullptr);
}

void WindowAnimator::interrupt(bool frameTakenOver, bool alphaTakenOver) {
    // A completion may start an animation of its own; the new one cuts that short in turn.
    for (int guard = 0; (isAnimating() || completion_) && guard < 8; ++guard)
        if (Completion done = stop(frameTakenOver, alphaTakenOver)) done(false);
    // Completions that keep starting animations: the last one stops without its own.
    if (isAnimating() || completion_) stop(frameTakenOver, alphaTakenOver);
}

void WindowAnimator::animate(std::optional<QRectF> toFrame, std::optional<double> toAlpha, std::int64_t durationMs,
                             TimingCurve curve, Completion completion) {
    // Must come before the start values are read below. If a fade to 1 is cut short by a move,
    // alpha_ jumps to 1 and the frame glides from where it stands.
    if (isAnimating() || completion_) interrupt(toFrame.has_value(), toAlpha.has_value());
    const ScreenGeometry* screen = OverlayWindows::screen();
    const bool glide = durationMs > 0 && screen && screen->isCompositing();
    if (!glide) {
        if (toFrame) frame_ = *toFrame;
        if (toAlpha) alpha_ = *toAlpha;
        apply();
        if (completion) completion(true);
        return;
    }
    fromFrame_ = toFrame ? std::optional<QRectF>(frame_) : std::nullopt;
    toFrame_ = toFrame;
    fromAlpha_ = toAlpha ? std::optional<double>(alpha_) : std::nullopt;
    toAlpha_ = toAlpha;
    startMs_ = clock_.monotonicMs();
    durationMs_ = durationMs;
    curve_ = curve;
    completion_ = std::move(completion);
    // The floor of 1 avoids dividing by zero when no rate is known. At 60 Hz the interval is 16.7
    // ms, rounded up to 17.
    const double rate = std::max(1.0, screen->refreshRate());
    // One step per frame of the screen, never faster.
    timer_ = clock_.repeating(std::max<std::int64_t>(1, static_cast<std::int64_t>(std::ceil(1000.0 / rate))), this,
                              [this] { step(); });
}

void WindowAnimator::step() {
    // Progress follows the clock, not the number of steps, so a late timer skips ahead instead of
    // lengthening the animation. animate() starts the timer only for a positive duration, so the
    // division is sound.
    const double t = std::clamp(static_cast<double>(clock_.monotonicMs() - startMs_) / durationMs_, 0.0, 1.0);
    const double p = curve_.at(t);
    if (fromFrame_ && toFrame_) {
        const QRectF& a = *fromFrame_;
        const QRectF& b = *toFrame_;
        frame_ = QRectF(a.x() + (b.x() - a.x()) * p, a.y() + (b.y() - a.y()) * p,
                        a.width() + (b.width() - a.width()) * p, a.height() + (b.height() - a.height()) * p);
    }
    if (fromAlpha_ && toAlpha_) alpha_ = *fromAlpha_ + (*toAlpha_ - *fromAlpha_) * p;
    apply();
    // The curve is solved approximately and may end a hair short of 1; finish() sets the exact
    // targets.
    if (t >= 1.0) finish();
}

void WindowAnimator::finish() {
    // An animation the completion starts runs on.
    if (Completion done = stop(false, false)) done(true);
}
