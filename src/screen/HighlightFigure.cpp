/*
 * Turns an elapsed time into one frame of a highlight. The spring and easing curves map time to
 * progress, once, reversing and restarting decide how that progress repeats, and lerp makes a
 * scale or an opacity of it for element, which draws about the origin. paint is the entry: a
 * translucent figure is first drawn opaque into an image and then blended as a whole, while
 * paintOpaque moves the origin to the centre and picks the drawing by style. Every value comes
 * from the seconds passed in, so skipped or repeated frames do not disturb the motion.
 */
#include "screen/HighlightFigure.h"

#include <QConicalGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPointF>
#include <algorithm>
#include <cmath>

namespace HighlightMotion {
// Step response of a damped oscillator, from 0 towards 1. Damping below 1 overshoots: with
// response 0.3 and damping 0.6 it peaks near 1.09 after about 0.19 s, so callers cap it where it
// serves as an opacity. The response must not be 0.
double spring(double response, double damping, double seconds) {
    if (seconds <= 0) return 0;
    const double w0 = 2 * M_PI / response;
    // Critical damping also stands in for any higher value; the formula below would divide by a
    // zero wd at exactly 1.
    if (damping >= 1) return 1 - std::exp(-w0 * seconds) * (1 + w0 * seconds);
    const double wd = w0 * std::sqrt(1 - damping * damping);
    return 1 - std::exp(-damping * w0 * seconds) *
                   (std::cos(wd * seconds) + damping * w0 / wd * std::sin(wd * seconds));
}
double easeIn(double t) { return t * t; }
double easeOut(double t) { return 1 - (1 - t) * (1 - t); }
double easeInOut(double t) { return t < 0.5 ? 2 * t * t : 1 - 2 * (1 - t) * (1 - t); }
}  // namespace HighlightMotion

namespace {
using namespace HighlightMotion;

double lerp(double from, double to, double p) { return from + (to - from) * p; }

// Once, from `start`, over `duration`.
double once(double (*curve)(double), double duration, double seconds, double start = 0) {
    const double t = (seconds - start) / duration;
    return t <= 0 ? 0 : t >= 1 ? 1 : curve(t);
}
// Endlessly back and forth.
double reversing(double (*curve)(double), double duration, double seconds, double start) {
    if (seconds <= start) return 0;
    const double p = (seconds - start) / duration;
    // k counts the finished legs, and odd legs run the curve backwards. With duration 1.5 and
    // start 0.1, 1.975 s gives p = 1.25, so k = 1, f = 0.25 and the result is curve(0.75).
    const double k = std::floor(p);
    const double f = p - k;
    return std::fmod(k, 2.0) == 0 ? curve(f) : curve(1 - f);
}
// Endlessly from the start value, jumping back at each repetition.
double restarting(double (*curve)(double), double duration, double seconds, double start) {
    if (seconds <= start) return 0;
    const double p = (seconds - start) / duration;
    // The fraction stays below 1, so the end of the curve is approached but each repetition begins
    // again at curve(0).
    return curve(p - std::floor(p));
}
double linear(double t) { return t; }

QColor faded(QColor c, double fraction) {
    // Multiplies the alpha the colour already has, so a translucent highlight colour keeps its
    // proportions.
    c.setAlphaF(float(std::clamp(c.alphaF() * fraction, 0.0, 1.0)));
    return c;
}

void circle(QPainter& p, double diameter, const QPen& pen, const QBrush& brush = Qt::NoBrush) {
    p.setPen(pen);
    p.setBrush(brush);
    p.drawEllipse(QPointF(0, 0), diameter / 2, diameter / 2);
}

// A scaled, faded element about the figure's centre.
template <typename Draw>
void element(QPainter& p, double scale, double opacity, Draw draw) {
    // Progress 0 often means opacity 0 here, so an element that has not begun or has faded out
    // costs no drawing.
    if (opacity <= 0 || scale <= 0) return;
    p.save();
    // Pen widths scale along with the shape, since draw runs under this transform.
    p.scale(scale, scale);
    p.setOpacity(p.opacity() * std::min(opacity, 1.0));
    draw();
    p.restore();
}
}  // namespace

void HighlightFigure::paint(QPainter& painter, const QPointF& centre, double s) const {
    const double alpha = std::clamp(opacity, 0.0, 1.0);
    if (alpha >= 1.0) {
        paintOpaque(painter, centre, s);
        return;
    }
    // The opacity is the whole figure's: overlapping elements must not add up.
    const QSizeF extent = style == HighlightStyle::boundingBox ? size + QSizeF(16, 16)
                                                               : QSizeF(170 * scale, 170 * scale);
    const double ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    // The layer is sized in device pixels to stay sharp: 170 units at ratio 2 make 340 pixels, and
    // setDevicePixelRatio lets the drawing go on in logical units. The 170 leave room for the
    // widest figure, flash at 100 * 1.5 = 150.
    QImage layer((extent * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
    layer.setDevicePixelRatio(ratio);
    layer.fill(Qt::transparent);
    {
        // The inner scope ends this painter before the layer is drawn from.
        QPainter p(&layer);
        paintOpaque(p, QPointF(extent.width() / 2, extent.height() / 2), s);
    }
    painter.save();
    painter.setOpacity(painter.opacity() * alpha);
    painter.drawImage(QPointF(centre.x() - extent.width() / 2, centre.y() - extent.height() / 2), layer);
    painter.restore();
}

void HighlightFigure::paintOpaque(QPainter& p, const QPointF& centre, double s) const {
    const double L = kLoopDelay;
    const QColor c = color;
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.translate(centre);

    if (style == HighlightStyle::boundingBox) {
        const double appear = spring(0.3, 0.6, s);
        element(p, lerp(1.1, 1.0, appear), std::min(appear, 1.0), [&] {
            // Inset by half the frame's pen, so at rest the 3 wide stroke ends exactly at the
            // size: a width of 150 puts the line at 73.5 and its outer edge at 75. The 7 wide glow
            // reaches 2 units further out.
            const QRectF box(-size.width() / 2 + 1.5, -size.height() / 2 + 1.5, size.width() - 3, size.height() - 3);
            // The soft glow, then the frame.
            p.setPen(QPen(faded(c, 0.25), 7));
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(box, 6, 6);
            p.setPen(QPen(c, 3));
            p.drawRoundedRect(box, 6, 6);
        });
        // The box leaves here, before the scaling and without the centre dot the other styles get.
        p.restore();
        return;
    }
    p.scale(scale, scale);

    const auto ring = [&](double diameter, double fraction, double width) {
        circle(p, diameter, QPen(faded(c, fraction), width));
    };

    switch (style) {
    case HighlightStyle::circuit: {
        const double grow = once(easeOut, 0.6, s);
        element(p, lerp(0.1, 1, grow), grow, [&] { ring(40, 0.8, 2); });
        const double arcIn = once(easeOut, 0.8, s);
        element(p, lerp(0.5, 1, arcIn), 0.8 * arcIn, [&] {
            // Rotating before the pen is set up turns the gradient together with the arc. Dash
            // lengths count in pen widths, so 2.5 and 5 become 5 and 10 units.
            p.rotate(360 * restarting(linear, 4, s, L));
            QConicalGradient gradient(QPointF(0, 0), 0);
            gradient.setColorAt(0, c);
            gradient.setColorAt(0.5, faded(c, 0.5));
            gradient.setColorAt(1, Qt::transparent);
            QPen pen(QBrush(gradient), 2, Qt::CustomDashLine, Qt::RoundCap);
            pen.setDashPattern({2.5, 5});
            p.setPen(pen);
            p.setBrush(Qt::NoBrush);
            // 70 % of the outline, clockwise on screen from angle 0.
            p.drawArc(QRectF(-35, -35, 70, 70), 0, -int(0.7 * 360 * 16));
        });
        // Circuit also gets the breathing outer ring of ripple, so a change to that case shows in
        // both styles.
        [[fallthrough]];
    }
    case HighlightStyle::ripple: {
        const double breath = reversing(easeInOut, 1.5, s, L);
        element(p, lerp(0.9, 1.1, breath), lerp(0.6, 0.3, breath), [&] { ring(120, 0.4, 1); });
        break;
    }
    case HighlightStyle::solid: {
        const double breath = reversing(easeInOut, 1.0, s, L);
        element(p, lerp(0.9, 1.1, breath), 1, [&] { circle(p, 60, Qt::NoPen, faded(c, 0.2)); });
        break;
    }
    case HighlightStyle::sonar:
        // Three rings share a 2 s cycle, started 0.5 s apart. At 1.1 s the first is halfway,
        // easeOut gives 0.75 and the scale is 3.25, while the third still rests at scale 1.
        for (int i = 0; i < 3; ++i) {
            const double spread = restarting(easeOut, 2.0, s, L + i * 0.5);
            element(p, lerp(1, 4, spread), lerp(0.8, 0, spread), [&] { ring(20, 0.5, 2); });
        }
        break;
    case HighlightStyle::crosshair: {
        const double in = spring(0.5, 1.0, s);
        element(p, lerp(0.5, 1, in), in, [&] {
            p.rotate(360 * restarting(linear, 10, s, L));
            ring(50, 1, 1);
            for (int i = 0; i < 4; ++i) {
                p.save();
                p.rotate(i * 90);
                // A tick of 15 centred on the ring's radius of 25, from 17.5 to 32.5 out; the
                // rotation places it at each quarter.
                p.fillRect(QRectF(-1, -25 - 7.5, 2, 15), c);
                p.restore();
            }
        });
        break;
    }
    case HighlightStyle::implode: {
        const double in = restarting(easeIn, 0.8, s, L);
        if (s > L) element(p, lerp(1.2, 0.1, in), lerp(0, 0.8, in), [&] { ring(100, 1, 2); });
        break;
    }
    case HighlightStyle::flash: {
        // Runs a single time: from 0.5 s on the opacity is 0 and just the centre dot remains.
        const double burst = once(easeOut, 0.5, s);
        element(p, lerp(0.1, 1.5, burst), lerp(0.8, 0, burst), [&] { circle(p, 100, Qt::NoPen, c); });
        break;
    }
    case HighlightStyle::pulse: {
        const double inner = restarting(easeInOut, 1.2, s, L);
        // Resting progress would show this ring at opacity 0.8, so it is held back until the loop
        // starts. The outer ring has no such guard and is visible from the first frame.
        if (s > L) element(p, lerp(0.8, 1.3, inner), lerp(0.8, 0, inner), [&] { ring(50, 0.6, 3); });
        const double outer = restarting(easeInOut, 1.2, s, L + 0.2);
        element(p, lerp(0.9, 1.2, outer), lerp(0.5, 0, outer), [&] { ring(70, 0.4, 1); });
        break;
    }
    case HighlightStyle::orbit:
        ring(60, 0.3, 1);
        p.save();
        p.rotate(360 * restarting(linear, 2, s, L));
        // Moving after the rotation carries the small disc around the ring of radius 30; the
        // restore keeps the centre dot out of this transform.
        p.translate(0, -30);
        circle(p, 8, Qt::NoPen, c);
        p.restore();
        break;
    case HighlightStyle::glitch: {
        const double jitter = reversing(easeInOut, 0.1, s, L);
        element(p, 1, lerp(1.0, 0.8, jitter), [&] {
            p.translate(lerp(-2, 2, jitter), lerp(2, -2, jitter));
            p.setPen(QPen(c, 2));
            p.setBrush(Qt::NoBrush);
            p.drawRect(QRectF(-20, -20, 40, 40));
        });
        const double wobble = s > L ? reversing(linear, 0.2, s, L) : 0;
        // The wobble is used as the spring's time, swinging between 0 and 0.2 s, so the spring
        // plays forwards and then backwards.
        element(p, lerp(1.0, 1.1, spring(0.2, 0.1, wobble * 0.2)), 1, [&] {
            p.setPen(QPen(faded(c, 0.5), 1));
            p.setBrush(Qt::NoBrush);
            p.drawRect(QRectF(-22.5, -22.5, 45, 45));
        });
        break;
    }
    case HighlightStyle::focus: {
        const double in = spring(0.4, 0.6, s);
        element(p, lerp(2.0, 1.0, in), std::min(in, 1.0), [&] {
            p.setPen(QPen(c, 2));
            p.setBrush(Qt::NoBrush);
            // Draws one corner as the line a, b, d, shifted by the offset less 5. The first call
            // gives (-25, -15), (-25, -25), (-15, -25), the top left corner of a 50 wide square.
            const auto bracket = [&](QPointF a, QPointF b, QPointF d, QPointF offset) {
                QPainterPath path(a + offset - QPointF(5, 5));
                path.lineTo(b + offset - QPointF(5, 5));
                path.lineTo(d + offset - QPointF(5, 5));
                p.drawPath(path);
            };
            bracket({0, 10}, {0, 0}, {10, 0}, {-20, -20});
            bracket({0, 0}, {10, 0}, {10, 10}, {20, -20});
            bracket({0, 0}, {0, 10}, {10, 10}, {-20, 20});
            bracket({0, 10}, {10, 10}, {10, 0}, {20, 20});
        });
        break;
    }
    // Already drawn above; listed so that the switch names every style without a default.
    case HighlightStyle::boundingBox: break;
    }

    // The centre dot: springs in, then breathes.
    const double dotIn = spring(0.3, 0.6, s);
    const double dotBreath = reversing(easeInOut, 1.0, s, L);
    // The scale may overshoot while the dot springs in, but the opacity may not.
    element(p, dotIn * lerp(1.0, 1.2, dotBreath), std::clamp(dotIn, 0.0, 1.0), [&] {
        circle(p, 14, QPen(faded(c, 0.35), 3));
        circle(p, 8, Qt::NoPen, faded(c, 0.35));
    });
    p.restore();
}
