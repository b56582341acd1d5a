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
// the running one stands; the one it interrupts still gets its completion.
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

    void animate(std::optional<QRectF> toFrame, std::optional<double> toAlpha, std::int64_t durationMs,
                 TimingCurve curve, std::function<void()> completion = {});
    bool isAnimating() const { return timer_ != Clock::kNoTimer; }
    // Ends a running animation where it stands (its completion runs).
    void finish();

private:
    void step();
    void apply();
    void completeInterrupted();

    Clock& clock_;
    QPointer<QWidget> window_;
    QRectF frame_;
    double alpha_ = 1;

    std::optional<QRectF> fromFrame_, toFrame_;
    std::optional<double> fromAlpha_, toAlpha_;
    std::int64_t startMs_ = 0;
    std::int64_t durationMs_ = 0;
    TimingCurve curve_ = TimingCurve::linear();
    std::function<void()> completion_;
    Clock::TimerId timer_ = Clock::kNoTimer;
};
