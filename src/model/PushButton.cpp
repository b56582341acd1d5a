/*
 * Paints a push button entirely by itself and measures itself to match. Mouse, enabled and focus
 * state are read at each paint through faceColor, textColor and keyboardFocus_, so a state change
 * needs only a repaint. sizeHint and paintEvent use the same padding, gap and font metrics and
 * must be changed together, or the text will be cut or sit off centre.
 */
#include "model/PushButton.h"

#include "model/DesignTokens.h"

#include <QEvent>
#include <QFocusEvent>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>

PushButton::PushButton(const QString& text, Kind kind, QWidget* parent) : QPushButton(text, parent), kind_(kind) {
    setFont(Typography::font(13, Typography::FontWeight::medium));
    setCursor(Qt::PointingHandCursor);
    // Makes Qt repaint on enter and leave, which the underMouse shade in faceColor depends on.
    setAttribute(Qt::WA_Hover);
}

void PushButton::setKind(Kind kind) {
    if (kind == kind_) return;
    kind_ = kind;
    // A repaint is enough: the kind changes colours and the outline, not anything sizeHint
    // measures.
    update();
}

QColor PushButton::faceColor() const {
    QColor face = kind_ == Kind::primary ? AppColors::buttonFill(AppColors::blue()) : AppColors::field();
    if (!isEnabled()) {
        if (kind_ == Kind::primary) face.setAlphaF(0.35f);
        return face;
    }
    // Pressed is tested before hovered because a button held down normally has the mouse over it
    // as well. Factors above 100 darken: 125 divides the colour's HSV value by 1.25, so 250
    // becomes 200.
    if (isDown()) return face.darker(kind_ == Kind::primary ? 125 : 112);
    if (underMouse()) return face.darker(kind_ == Kind::primary ? 112 : 105);
    return face;
}

QColor PushButton::textColor() const {
    if (!isEnabled()) return kind_ == Kind::primary ? AppColors::onAccent() : AppColors::disabledText();
    return kind_ == Kind::primary ? AppColors::onAccent() : AppColors::primaryText();
}

QSize PushButton::sizeHint() const {
    const QFontMetrics metrics(font());
    int width = metrics.horizontalAdvance(text());
    // The gap counts only between an icon and a text. A 16 px icon with 40 px of text gives 16 + 6
    // + 40 + 28 of padding = 90.
    if (!icon().isNull()) width += iconSize().width() + (text().isEmpty() ? 0 : kIconGap);
    const int height = std::max(metrics.height(), icon().isNull() ? 0 : iconSize().height()) + 2 * kPadY;
    return {width + 2 * kPadX, std::max(height, 28)};
}

// Keeps layouts from shrinking the button below its full text; the eliding in paintEvent is for
// widths forced on it.
QSize PushButton::minimumSizeHint() const { return sizeHint(); }

void PushButton::focusInEvent(QFocusEvent* event) {
    const Qt::FocusReason reason = event->reason();
    // Focus that comes back with window activation is not in this list, so the ring stays away
    // then, even if Tab had placed the focus before.
    keyboardFocus_ = reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason || reason == Qt::ShortcutFocusReason;
    QPushButton::focusInEvent(event);
}

void PushButton::focusOutEvent(QFocusEvent* event) {
    keyboardFocus_ = false;
    QPushButton::focusOutEvent(event);
}

void PushButton::changeEvent(QEvent* event) {
    // The size hint is measured from the font, so the layout has to ask for it again.
    if (event->type() == QEvent::FontChange) updateGeometry();
    QPushButton::changeEvent(event);
}

void PushButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset puts the 1 px outline on whole pixels and keeps it inside the widget.
    const QRectF face = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.addRoundedRect(face, kRadius, kRadius);
    p.fillPath(shape, faceColor());
    if (kind_ == Kind::secondary) {
        p.setPen(QPen(AppColors::separator(), 1.0));
        p.drawPath(shape);
    }
    // Icon and text centred together.
    const QFontMetrics metrics(font());
    const bool hasIcon = !icon().isNull();
    const int textWidth = metrics.horizontalAdvance(text());
    const int iconWidth = hasIcon ? iconSize().width() : 0;
    const int gap = hasIcon && !text().isEmpty() ? kIconGap : 0;
    const int available = width() - 2 * kPadX;
    // Capped at the padded width so that x does not fall left of the padding on a narrow button.
    // At width 80 with a 16 px icon and 50 px of text, 72 is cut to 52, x is 14, and the text
    // starts at 36 with 30 px of room, so it is elided.
    const int shown = std::min(iconWidth + gap + textWidth, std::max(0, available));
    int x = (width() - shown) / 2;
    if (hasIcon) {
        const QIcon::Mode mode = isEnabled() ? QIcon::Normal : QIcon::Disabled;
        icon().paint(&p, QRect(x, (height() - iconSize().height()) / 2, iconWidth, iconSize().height()),
                     Qt::AlignCenter, mode);
        x += iconWidth + gap;
    }
    p.setFont(font());
    p.setPen(textColor());
    const int room = std::max(0, width() - kPadX - x);
    p.drawText(QRect(x, 0, room, height()), Qt::AlignLeft | Qt::AlignVCenter,
               metrics.elidedText(text(), Qt::ElideRight, room));
    if (hasFocus() && keyboardFocus_) {
        QColor ring = AppColors::blue();
        ring.setAlphaF(0.6f);
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(ring, 1.5));
        // One pixel further in with a radius one smaller, so the ring's corners run parallel to
        // the face's.
        p.drawRoundedRect(face.adjusted(1, 1, -1, -1), kRadius - 1, kRadius - 1);
    }
}
