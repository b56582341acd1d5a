/*
 * Supplies the colours, fonts, symbols and labels that the action widgets share. drawSymbol() is
 * the centre: it draws a set of named symbols as vector shapes, placed by fractions of the target
 * rectangle so that they scale with it, and hands other names to SymbolIcons. symbolPixmap() runs
 * the same drawing into an image for places that need a pixmap instead of a painter. The switch
 * and the text colours are passed on to ToggleSwitch and AppColors, so their look is decided
 * there.
 */
#include "actions/ActionPainting.h"

#include "model/AccentText.h"

#include "model/DesignTokens.h"

#include "app/SymbolIcons.h"
#include "model/ToggleSwitch.h"

#include <QLabel>
#include <QFontDatabase>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace ActionPainting {

// Blue to gray come from AppColors and follow changes made there; purple and yellow are fixed
// values held here.
QColor systemBlue() { return AppColors::blue(); }
QColor systemGreen() { return AppColors::green(); }
QColor systemRed() { return AppColors::red(); }
QColor systemOrange() { return AppColors::orange(); }
QColor systemGray() { return AppColors::selectionGrey(); }
QColor systemPurple() { return QColor(175, 82, 222); }
QColor systemYellow() { return QColor(255, 204, 0); }

// Replaces the alpha rather than scaling it: a colour already at 0.5 given 0.25 ends at 0.25.
QColor withAlpha(QColor color, qreal alpha) {
    color.setAlphaF(float(alpha));
    return color;
}

// Mixes each channel in a straight line, alpha included: black to white at 0.25 gives 0.25 in red,
// green and blue. The clamp makes a t below 0 return the first colour and one above 1 the second,
// and keeps alpha in the range QColor accepts.
QColor blend(const QColor& from, const QColor& to, qreal t) {
    t = std::clamp(t, 0.0, 1.0);
    auto mix = [t](float a, float b) { return a + (b - a) * float(t); };
    return QColor::fromRgbF(mix(from.redF(), to.redF()), mix(from.greenF(), to.greenF()),
                            mix(from.blueF(), to.blueF()), mix(from.alphaF(), to.alphaF()));
}

QFont uiFont(qreal size, QFont::Weight weight, bool monospaced) {
    return monospaced ? Typography::monospaced(size, weight) : Typography::font(size, weight);
}

namespace {
// A stroke lies half on each side of its path, so the outline is pulled in by a full pen width to
// stay inside the rectangle. At 24 pixels the pen is 2; from 12 pixels down it stays at 1.
void circle(QPainter& p, const QRectF& r, const QColor& c, bool filled) {
    const qreal pen = std::max<qreal>(1.0, r.width() / 12.0);
    if (filled) {
        p.setPen(Qt::NoPen);
        p.setBrush(c);
        p.drawEllipse(r.adjusted(0.5, 0.5, -0.5, -0.5));
    } else {
        p.setPen(QPen(c, pen));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(r.adjusted(pen, pen, -pen, -pen));
    }
}
// A larger share means a thinner line: 24 pixels wide with share 8 gives 3. The floor of 1.2 keeps
// small symbols visible, as at 16 pixels with share 14, where the division gives only 1.14.
QPen stroke(const QColor& c, const QRectF& r, qreal share = 9.0) {
    return QPen(c, std::max<qreal>(1.2, r.width() / share), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}
// Turns fractions into a point, with 0, 0 the top left corner and 1, 1 the bottom right.
QPointF at(const QRectF& r, qreal x, qreal y) { return {r.left() + r.width() * x, r.top() + r.height() * y}; }
}  // namespace

// Pen, brush and render hint are changed freely between save() and restore(), so the caller's
// painter comes back as it was. A branch that returned early would skip the restore.
void drawSymbol(QPainter& p, const QString& name, const QRectF& r, const QColor& color) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const QColor inner = Qt::white;
    if (name == QLatin1String("info.circle")) {
        circle(p, r, color, false);
        p.setPen(stroke(color, r, 10));
        p.drawLine(at(r, 0.5, 0.45), at(r, 0.5, 0.72));
        p.setBrush(color);
        p.setPen(Qt::NoPen);
        p.drawEllipse(at(r, 0.5, 0.3), r.width() * 0.06, r.width() * 0.06);
    } else if (name == QLatin1String("checkmark.circle.fill")) {
        circle(p, r, color, true);
        p.setPen(stroke(inner, r, 8));
        p.drawPolyline(QList<QPointF>{at(r, 0.3, 0.52), at(r, 0.45, 0.66), at(r, 0.7, 0.36)});
    } else if (name == QLatin1String("checkmark.circle")) {
        circle(p, r, color, false);
        p.setPen(stroke(color, r, 10));
        p.drawPolyline(QList<QPointF>{at(r, 0.3, 0.52), at(r, 0.45, 0.66), at(r, 0.7, 0.36)});
    } else if (name == QLatin1String("xmark.circle.fill")) {
        circle(p, r, color, true);
        // The mark is normally white and would vanish on a white disc, so there it turns red. The
        // comparison matches only fully opaque white.
        p.setPen(stroke(color == QColor(Qt::white) ? systemRed() : inner, r, 8));
        p.drawLine(at(r, 0.34, 0.34), at(r, 0.66, 0.66));
        p.drawLine(at(r, 0.66, 0.34), at(r, 0.34, 0.66));
    } else if (name == QLatin1String("exclamationmark.triangle.fill")) {
        QPainterPath tri;
        tri.moveTo(at(r, 0.5, 0.06));
        tri.lineTo(at(r, 0.97, 0.92));
        tri.lineTo(at(r, 0.03, 0.92));
        tri.closeSubpath();
        p.setPen(QPen(color, 1.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(color);
        p.drawPath(tri);
        const QColor mark = color == QColor(Qt::white) ? systemOrange() : inner;
        p.setPen(stroke(mark, r, 9));
        p.drawLine(at(r, 0.5, 0.36), at(r, 0.5, 0.62));
        p.setPen(Qt::NoPen);
        p.setBrush(mark);
        p.drawEllipse(at(r, 0.5, 0.77), r.width() * 0.055, r.width() * 0.055);
    } else if (name == QLatin1String("pencil.circle.fill")) {
        circle(p, r, color, true);
        p.setPen(stroke(inner, r, 7));
        p.drawLine(at(r, 0.33, 0.67), at(r, 0.66, 0.34));
        p.setPen(stroke(inner, r, 14));
        p.drawLine(at(r, 0.27, 0.73), at(r, 0.31, 0.69));
    } else if (name == QLatin1String("trash.circle.fill")) {
        circle(p, r, color, true);
        p.setPen(stroke(inner, r, 12));
        p.setBrush(Qt::NoBrush);
        p.drawLine(at(r, 0.3, 0.34), at(r, 0.7, 0.34));
        p.drawLine(at(r, 0.43, 0.27), at(r, 0.57, 0.27));
        p.drawPolyline(QList<QPointF>{at(r, 0.36, 0.36), at(r, 0.39, 0.72), at(r, 0.61, 0.72), at(r, 0.64, 0.36)});
    } else if (name == QLatin1String("plus.circle.fill")) {
        circle(p, r, color, true);
        p.setPen(stroke(color == QColor(Qt::white) ? systemGreen() : inner, r, 7));
        p.drawLine(at(r, 0.5, 0.3), at(r, 0.5, 0.7));
        p.drawLine(at(r, 0.3, 0.5), at(r, 0.7, 0.5));
    } else if (name == QLatin1String("star.fill")) {
        QPainterPath star;
        // Ten points 36 degrees apart, starting at the top, alternate between outer and inner
        // radius: 12 and 5.04 at 24 pixels. The lower tips reach less far from the centre than the
        // top one, so the centre is moved down by 0.04 of the height to even out the gaps.
        for (int i = 0; i < 10; ++i) {
            const qreal radius = (i % 2 == 0 ? 0.5 : 0.21) * r.width();
            const qreal angle = -M_PI / 2 + i * M_PI / 5;
            const QPointF pt(r.center().x() + radius * std::cos(angle), r.center().y() + 0.04 * r.height() + radius * std::sin(angle));
            i == 0 ? star.moveTo(pt) : star.lineTo(pt);
        }
        star.closeSubpath();
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawPath(star);
    } else if (name == QLatin1String("magnifyingglass")) {
        p.setPen(stroke(color, r, 8));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QRectF(at(r, 0.12, 0.12), at(r, 0.68, 0.68)));
        p.drawLine(at(r, 0.64, 0.64), at(r, 0.9, 0.9));
    } else if (name == QLatin1String("arrow.clockwise")) {
        p.setPen(stroke(color, r, 8));
        p.setBrush(Qt::NoBrush);
        const QRectF ring = r.adjusted(r.width() * 0.16, r.height() * 0.16, -r.width() * 0.16, -r.height() * 0.16);
        // Runs counter-clockwise from 100 to 390 degrees, leaving a gap of 70 degrees at the upper
        // right. The arrowhead below sits at the top end of the arc and points right into that
        // gap.
        p.drawArc(ring, 100 * 16, 290 * 16);
        QPainterPath head;
        head.moveTo(at(r, 0.5, 0.02));
        head.lineTo(at(r, 0.72, 0.16));
        head.lineTo(at(r, 0.5, 0.32));
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawPath(head);
    } else if (name == QLatin1String("bolt")) {
        QPainterPath bolt;
        bolt.moveTo(at(r, 0.58, 0.04));
        bolt.lineTo(at(r, 0.22, 0.56));
        bolt.lineTo(at(r, 0.48, 0.56));
        bolt.lineTo(at(r, 0.4, 0.96));
        bolt.lineTo(at(r, 0.78, 0.42));
        bolt.lineTo(at(r, 0.52, 0.42));
        bolt.closeSubpath();
        p.setPen(stroke(color, r, 16));
        p.setBrush(Qt::NoBrush);
        p.drawPath(bolt);
    } else if (name == QLatin1String("play.fill")) {
        QPainterPath tri;
        tri.moveTo(at(r, 0.25, 0.15));
        tri.lineTo(at(r, 0.85, 0.5));
        tri.lineTo(at(r, 0.25, 0.85));
        tri.closeSubpath();
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawPath(tri);
    } else if (name == QLatin1String("gear") && SymbolIcons::exists(QStringLiteral("gearshape"))) {
        // The symbol is requested at the device's pixel ratio so that it stays sharp on dense
        // screens; a painter without a device counts as 1.0.
        const qreal ratio = p.device() ? p.device()->devicePixelRatioF() : 1.0;
        p.drawImage(r, SymbolIcons::image(QStringLiteral("gearshape"), int(std::ceil(r.width())), color, ratio));
    } else {
        // The bundled drawing, the theme's icon or the generic symbol.
        const qreal ratio = p.device() ? p.device()->devicePixelRatioF() : 1.0;
        p.drawImage(r, SymbolIcons::image(name, int(std::ceil(r.width())), color, ratio));
    }
    p.restore();
}

// The pixmap has twice the pixels and a ratio of 2, so size 16 gives 32 by 32 pixels that still
// lay out as 16. The ratio must be set before the painter opens, since the drawing uses logical
// units, and the fill is needed because a new pixmap starts with undefined content.
QPixmap symbolPixmap(const QString& name, int size, const QColor& color) {
    QPixmap pixmap(size * 2, size * 2);
    pixmap.setDevicePixelRatio(2.0);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    drawSymbol(p, name, QRectF(0, 0, size, size), color);
    return pixmap;
}

void drawSwitch(QPainter& p, const QRectF& r, bool on, bool enabled) {
    ToggleSwitch::paintPill(p, r, on, enabled, systemBlue());
}

QLabel* plainLabel(const QString& text, const QFont& font, const QColor& color, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    // Without this QLabel guesses the format and could render text that looks like markup.
    l->setTextFormat(Qt::PlainText);
    l->setFont(font);
    AppColors::setTextColor(l, AppColors::asTextColor(color));
    return l;
}

}  // namespace ActionPainting
