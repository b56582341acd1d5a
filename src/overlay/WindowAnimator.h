#pragma once
#include "overlay/Tween.h"
#include "platform/Clock.h"

#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QWidget>
#include <functional>
#include <optional>

// Moves and fades one overlay window. Frames are in the overlays' coordinates
// (bottom-left origin, y up) and reach the window system through ScreenGeometry.
// With a compositing manager the window glides there frame by frame; without one
// it cannot be translucent, so every animation jumps to its end at once and its
// completion runs before animate() returns. A new animation takes over from where
// the running one stands the values it moves; what it leaves alone jumps to the
// interrupted animation's end, and that one's completion runs (told it was
// interrupted). At most one step timer runs, and none once nothing moves.
class WindowAnimator : public QObject {
    Q_OBJECT
public:
    WindowAnimator(Clock& clock, QWidget* window);
    ~WindowAnimator() override;

    QRectF frame() const { return frame_; }
    double alpha() const { return alpha_; }
    // At once, without animation (a running animation of that value stops there).
    void setFrame(const QRectF& frame);
    void setAlpha(double alpha);

    // `finished` is false when another animation cut this one short.
    using Completion = std::function<void(bool finished)>;
    void animate(std::optional<QRectF> toFrame, std::optional<double> toAlpha, std::int64_t durationMs,
                 TimingCurve curve, Completion completion = {});
    bool isAnimating() const { return timer_ != Clock::kNoTimer; }
    // Ends a running animation at its end values (its completion runs as finished).
    void finish();

private:
    void step();
    void apply();
    // Stops the running animation; the values not taken over go to its end. Returns its completion.
    Completion stop(bool frameTakenOver, bool alphaTakenOver);
    void interrupt(bool frameTakenOver, bool alphaTakenOver);

    Clock& clock_;
    QPointer<QWidget> window_;
    QRectF frame_;
    double alpha_ = 1;

    std::optional<QRectF> fromFrame_, toFrame_;
    std::optional<double> fromAlpha_, toAlpha_;
    std::int64_t startMs_ = 0;
    std::int64_t durationMs_ = 0;
    TimingCurve curve_ = TimingCurve::linear();
    Completion completion_;
    Clock::TimerId timer_ = Clock::kNoTimer;
};
