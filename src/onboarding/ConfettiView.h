#pragma once
#include "platform/Clock.h"

#include <QColor>
#include <QPointF>
#include <QWidget>
#include <array>

// Thirty small shapes that gather above the centre and, half a second after the view
// is shown, fly off downwards and sideways one after another, spinning, shrinking and
// fading. Decorative: clicks pass through. Driven by `Clock`; every random value is
// drawn when the view is made or when the pieces set off, never while painting, and
// no timer runs once the last piece has finished (6.4 s after showing at most).
class ConfettiView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kPieces = 30;
    static constexpr int kStartDelayMs = 500;
    static constexpr int kStaggerMs = 100;
    static constexpr int kFrameMs = 16;
    enum class Shape { circle, star, heart, diamond };

    struct Piece {
        int index = 0;
        QColor color;
        Shape shape = Shape::circle;
        double size = 16;       // points
        double startX = 0;      // from the centre
        double endX = 0;
        double rotation = 0;    // degrees at the end
        double durationMs = 2000;
    };
    // Where a piece is at a moment, from the centre (y grows downwards).
    struct Pose {
        QPointF offset;
        double opacity = 1;
        double rotation = 0;
        double scale = 1;
    };

    // None: the platform's clock.
    explicit ConfettiView(Clock* clock = nullptr, QWidget* parent = nullptr);
    ~ConfettiView() override;

    bool animateConfetti() const { return animate_; }
    const std::array<Piece, kPieces>& pieces() const { return pieces_; }
    Pose pose(int index) const;
    // A frame timer or the start is still pending.
    bool hasTimer() const;

    static QColor colorOf(int index);
    static Shape shapeOf(int index);

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void flip();
    void frame();
    std::int64_t now() const;

    Clock* clock_;
    std::array<Piece, kPieces> pieces_;
    bool animate_ = false;
    bool started_ = false;
    std::int64_t flipMs_ = 0;
    Clock::TimerId startTimer_ = Clock::kNoTimer;
    Clock::TimerId frameTimer_ = Clock::kNoTimer;
};
