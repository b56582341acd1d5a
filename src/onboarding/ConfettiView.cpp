/*
 * Plays a one-time burst of shapes whose positions follow from the clock alone. The first showing
 * arms the start timer, flip() draws the targets and starts the frame timer, and frame() asks for
 * repaints until the slowest piece is done. The timers move nothing themselves: pose() derives
 * each position from the time since flipMs_, and paintEvent() draws it. A late frame therefore
 * skips ahead instead of slowing the flight.
 */
#include "onboarding/ConfettiView.h"

#include "platform/Platform.h"

#include <QPainter>
#include <QPainterPath>
#include <QRandomGenerator>
#include <QtMath>
#include <algorithm>

namespace {
double uniform(double low, double high) { return low + QRandomGenerator::global()->generateDouble() * (high - low); }

// The ease-in curve (0.42, 0, 1, 1) solved for its progress at time t.
double easeIn(double t) {
    // A piece whose turn has not come has a negative t and stays at its start; one that is past
    // its end stays there.
    t = std::clamp(t, 0.0, 1.0);
    double lo = 0, hi = 1;
    for (int i = 0; i < 30; ++i) {
        const double s = (lo + hi) / 2;
        const double x = 3 * (1 - s) * (1 - s) * s * 0.42 + 3 * (1 - s) * s * s * 1.0 + s * s * s;
        (x < t ? lo : hi) = s;
    }
    const double s = (lo + hi) / 2;
    return 3 * (1 - s) * s * s * 1.0 + s * s * s;
}

QPainterPath shapePath(ConfettiView::Shape shape, double size) {
    const double r = size / 2;
    QPainterPath path;
    switch (shape) {
    case ConfettiView::Shape::circle: path.addEllipse(QPointF(0, 0), r, r); break;
    case ConfettiView::Shape::diamond:
        path.moveTo(0, -r);
        path.lineTo(r * 0.75, 0);
        path.lineTo(0, r);
        path.lineTo(-r * 0.75, 0);
        path.closeSubpath();
        break;
    case ConfettiView::Shape::star:
        // Ten corners 36 degrees apart, alternately on the outer and the inner radius, beginning
        // at the top because y grows downwards.
        for (int i = 0; i < 10; ++i) {
            const double a = -M_PI / 2 + i * M_PI / 5;
            const double d = i % 2 ? r * 0.45 : r;
            const QPointF p(d * std::cos(a), d * std::sin(a));
            i ? path.lineTo(p) : path.moveTo(p);
        }
        path.closeSubpath();
        break;
    case ConfettiView::Shape::heart:
        path.moveTo(0, r * 0.9);
        path.cubicTo(-r * 1.2, 0, -r * 0.9, -r * 1.0, 0, -r * 0.35);
        path.cubicTo(r * 0.9, -r * 1.0, r * 1.2, 0, 0, r * 0.9);
        break;
    }
    return path;
}
}  // namespace

QColor ConfettiView::colorOf(int index) {
    // red, blue, green, yellow, orange, purple, pink, cyan, mint
    static const QColor palette[] = {QColor(255, 59, 48),  QColor(0, 122, 255),  QColor(52, 199, 89),
                                     QColor(255, 204, 0),  QColor(255, 149, 0),  QColor(175, 82, 222),
                                     QColor(255, 45, 85),  QColor(50, 173, 230), QColor(0, 199, 190)};
    return palette[index % 9];
}

// Nine colours and four shapes repeat as a pair only after 36 pieces, so no two of the thirty look
// alike in both. The index must not be negative, here or in colorOf().
ConfettiView::Shape ConfettiView::shapeOf(int index) { return static_cast<Shape>(index % 4); }

ConfettiView::ConfettiView(Clock* clock, QWidget* parent)
    : QWidget(parent), clock_(clock ? clock : Platform::shared().clock) {
    setObjectName(QStringLiteral("confetti"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    for (int i = 0; i < kPieces; ++i) {
        Piece& piece = pieces_[size_t(i)];
        piece.index = i;
        piece.color = colorOf(i);
        piece.shape = shapeOf(i);
        piece.size = uniform(12, 20);
        piece.startX = uniform(-50, 50);
    }
}

// Both timers' callbacks capture this view, so they are cancelled before it goes.
ConfettiView::~ConfettiView() {
    if (!clock_) return;
    clock_->cancel(startTimer_);
    clock_->cancel(frameTimer_);
}

std::int64_t ConfettiView::now() const { return clock_ ? clock_->monotonicMs() : flipMs_; }

bool ConfettiView::hasTimer() const {
    return clock_ && (clock_->isActive(startTimer_) || clock_->isActive(frameTimer_));
}

void ConfettiView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Hiding and showing the view again does not replay the burst. Without a clock nothing starts
    // and the pieces rest at their first pose.
    if (started_ || !clock_) return;
    started_ = true;
    startTimer_ = clock_->singleShot(kStartDelayMs, this, [this] { flip(); });
}

void ConfettiView::flip() {
    startTimer_ = Clock::kNoTimer;
    for (Piece& piece : pieces_) {
        piece.endX = uniform(-200, 200);
        piece.rotation = uniform(360, 720);
        piece.durationMs = uniform(1500, 3000);
    }
    animate_ = true;
    // Taken before the frame timer starts, since frame() and pose() both measure from it.
    flipMs_ = now();
    frameTimer_ = clock_->repeating(kFrameMs, this, [this] { frame(); });
    update();
}

void ConfettiView::frame() {
    // Asked for before the end check, so the last tick still repaints and clears the pieces that
    // have just faded out.
    update();
    // The last piece sets off 2.9 s after the first and flies for at most 3 s.
    double end = 0;
    // The piece that starts last need not end last: number 20 flying 3000 ms ends at 5000, number
    // 29 flying 2000 ms at 4900.
    for (const Piece& piece : pieces_) end = std::max(end, piece.index * kStaggerMs + piece.durationMs);
    if (double(now() - flipMs_) >= end) {
        clock_->cancel(frameTimer_);
        frameTimer_ = Clock::kNoTimer;
    }
}

// Piece 10 with a flight of 2000 ms, seen 2000 ms after the flip, has flown for 1000 ms. Its t is
// about 0.315, so it is 152 points below the centre, at opacity 0.68 and scale 0.72.
ConfettiView::Pose ConfettiView::pose(int index) const {
    const Piece& piece = pieces_[size_t(std::clamp(index, 0, kPieces - 1))];
    Pose pose;
    pose.offset = QPointF(piece.startX, -100);
    if (!animate_) return pose;
    const double elapsed = double(now() - flipMs_) - piece.index * kStaggerMs;
    const double t = easeIn(elapsed / piece.durationMs);
    pose.offset = QPointF(piece.startX + (piece.endX - piece.startX) * t, -100 + 800 * t);
    pose.opacity = 1 - t;
    pose.rotation = piece.rotation * t;
    pose.scale = 1 - 0.9 * t;
    return pose;
}

void ConfettiView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    const QPointF centre = QRectF(rect()).center();
    for (const Piece& piece : pieces_) {
        const Pose pose = this->pose(piece.index);
        if (pose.opacity <= 0) continue;
        p.save();
        p.setOpacity(pose.opacity);
        // The shapes are built around the origin, so moving first and then turning and scaling
        // makes each spin about its own middle.
        p.translate(centre + pose.offset);
        p.rotate(pose.rotation);
        p.scale(pose.scale, pose.scale);
        p.fillPath(shapePath(piece.shape, piece.size), piece.color);
        p.restore();
    }
}
