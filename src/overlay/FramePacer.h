#pragma once
#include "platform/Clock.h"

#include <QObject>
#include <QPointer>
#include <QWidget>

// Repaints one overlay window at most once per frame of the screen, and every frame
// while something in it animates. A hidden window runs no timer.
class FramePacer : public QObject {
    Q_OBJECT
public:
    FramePacer(Clock& clock, QWidget* widget);
    ~FramePacer() override;

    // A repaint soon: now when a frame has passed since the last, else at the next frame.
    void requestPaint();
    // Keep repainting every frame until the Clock reaches `monotonicMs`.
    void animateUntil(std::int64_t monotonicMs);
    // The window went away: no more frames.
    void stop();
    bool hasPendingFrame() const { return timer_ != Clock::kNoTimer; }
    // Repaints asked of the window so far.
    int framesPainted() const { return framesPainted_; }
    std::int64_t frameIntervalMs() const;

private:
    void paintNow();

    Clock& clock_;
    QPointer<QWidget> widget_;
    Clock::TimerId timer_ = Clock::kNoTimer;
    std::int64_t lastPaintMs_ = 0;
    bool painted_ = false;
    int framesPainted_ = 0;
    std::int64_t animateUntilMs_ = 0;
};
