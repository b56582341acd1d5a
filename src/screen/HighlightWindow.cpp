#include "screen/HighlightWindow.h"

#include <QPainter>
#include <QPainterPath>

HighlightWindow::HighlightWindow(const QRectF& target, const QColor& color, HighlightStyle style)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                           Qt::WindowTransparentForInput | Qt::WindowDoesNotAcceptFocus |
                           Qt::BypassWindowManagerHint),
      target_(target), color_(color), style_(style) {
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFocusPolicy(Qt::NoFocus);
    setGeometry(frameFor(target, style));
}

QRect HighlightWindow::frameFor(const QRectF& target, HighlightStyle style) {
    if (style == HighlightStyle::boundingBox)
        return target.toAlignedRect().adjusted(-kFrameMargin, -kFrameMargin, kFrameMargin, kFrameMargin);
    const QPoint centre = target.center().toPoint();
    return QRect(centre.x() - kMarkSize / 2, centre.y() - kMarkSize / 2, kMarkSize, kMarkSize);
}

void HighlightWindow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(rect(), Qt::transparent);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    if (style_ == HighlightStyle::boundingBox)
        paintFrame(painter);
    else
        paintMark(painter);
}

void HighlightWindow::paintFrame(QPainter& painter) {
    QColor fill = color_;
    fill.setAlpha(40);
    const QRectF box = QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5);
    painter.setPen(QPen(color_, 3));
    painter.setBrush(fill);
    painter.drawRoundedRect(box, 4, 4);
}

// Each style draws its own still mark around the centre of the window.
void HighlightWindow::paintMark(QPainter& painter) {
    const QPointF c = QRectF(rect()).center();
    const double r = kMarkSize / 2.0 - 3;
    QColor soft = color_;
    soft.setAlpha(90);
    painter.setPen(QPen(color_, 3, Qt::SolidLine, Qt::RoundCap));
    painter.setBrush(Qt::NoBrush);
    auto ring = [&](double radius) { painter.drawEllipse(c, radius, radius); };
    auto dot = [&](double radius) {
        painter.save();
        painter.setPen(Qt::NoPen);
        painter.setBrush(color_);
        painter.drawEllipse(c, radius, radius);
        painter.restore();
    };
    switch (style_) {
    case HighlightStyle::solid: dot(r * 0.5); break;
    case HighlightStyle::ripple: ring(r * 0.35); ring(r * 0.65); ring(r * 0.95); break;
    case HighlightStyle::sonar:
        ring(r * 0.95);
        painter.setPen(QPen(soft, 2));
        ring(r * 0.6);
        dot(r * 0.15);
        break;
    case HighlightStyle::pulse:
        painter.setBrush(soft);
        ring(r * 0.8);
        dot(r * 0.3);
        break;
    case HighlightStyle::crosshair:
        painter.drawLine(QPointF(c.x() - r, c.y()), QPointF(c.x() + r, c.y()));
        painter.drawLine(QPointF(c.x(), c.y() - r), QPointF(c.x(), c.y() + r));
        ring(r * 0.45);
        break;
    case HighlightStyle::implode:
        ring(r * 0.9);
        for (int i = 0; i < 8; ++i) {
            const QLineF tick = QLineF::fromPolar(r * 0.9, i * 45.0).translated(c);
            painter.drawLine(tick.p2(), QLineF(c, tick.p2()).pointAt(0.55));
        }
        break;
    case HighlightStyle::flash:
        painter.setPen(Qt::NoPen);
        painter.setBrush(soft);
        ring(r);
        dot(r * 0.4);
        break;
    case HighlightStyle::orbit: {
        ring(r * 0.75);
        const QPointF satellite = QLineF::fromPolar(r * 0.75, 45).translated(c).p2();
        painter.setBrush(color_);
        painter.drawEllipse(satellite, 4, 4);
        dot(r * 0.2);
        break;
    }
    case HighlightStyle::glitch:
        painter.fillRect(QRectF(c.x() - r * 0.6, c.y() - r * 0.3, r * 1.2, r * 0.25), color_);
        painter.fillRect(QRectF(c.x() - r * 0.4, c.y() + r * 0.05, r * 1.2, r * 0.25), soft);
        break;
    case HighlightStyle::focus: {
        const double a = r * 0.8, len = r * 0.35;
        for (int sx : {-1, 1})
            for (int sy : {-1, 1}) {
                const QPointF corner(c.x() + sx * a, c.y() + sy * a);
                painter.drawLine(corner, corner - QPointF(sx * len, 0));
                painter.drawLine(corner, corner - QPointF(0, sy * len));
            }
        break;
    }
    case HighlightStyle::circuit: {
        const QRectF chip(c.x() - r * 0.35, c.y() - r * 0.35, r * 0.7, r * 0.7);
        painter.drawRect(chip);
        for (double f : {0.25, 0.5, 0.75}) {
            const double x = chip.left() + chip.width() * f, y = chip.top() + chip.height() * f;
            painter.drawLine(QPointF(x, chip.top()), QPointF(x, c.y() - r * 0.9));
            painter.drawLine(QPointF(x, chip.bottom()), QPointF(x, c.y() + r * 0.9));
            painter.drawLine(QPointF(chip.left(), y), QPointF(c.x() - r * 0.9, y));
            painter.drawLine(QPointF(chip.right(), y), QPointF(c.x() + r * 0.9, y));
        }
        break;
    }
    case HighlightStyle::boundingBox: break;
    }
}
