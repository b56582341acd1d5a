#include "model/DropDown.h"

#include "model/DesignTokens.h"

#include <QAbstractItemView>
#include <QPainter>
#include <QPainterPath>

DropDown::DropDown(QWidget* parent) : QComboBox(parent) {
    setFont(Typography::Style::settingsValue());
    AppColors::setTextColor(this, AppColors::primaryText());
    setCursor(Qt::PointingHandCursor);
    setSizeAdjustPolicy(QComboBox::AdjustToContentsOnFirstShow);
}

QSize DropDown::sizeHint() const {
    const QFontMetrics metrics(font());
    int widest = 0;
    for (int i = 0; i < count(); ++i) widest = std::max(widest, metrics.horizontalAdvance(itemText(i)));
    const int iconRoom = iconSize().width() + 6;
    bool icons = false;
    for (int i = 0; i < count() && !icons; ++i) icons = !itemIcon(i).isNull();
    return {kPadX + widest + (icons ? iconRoom : 0) + 8 + kChevron + kPadX,
            std::max(metrics.height(), kChevron) + 2 * kPadY};
}

QSize DropDown::minimumSizeHint() const {
    const QFontMetrics metrics(font());
    return {kPadX + metrics.horizontalAdvance(QStringLiteral("Mmm")) + 8 + kChevron + kPadX,
            std::max(metrics.height(), kChevron) + 2 * kPadY};
}

void DropDown::showPopup() {
    open_ = true;
    update();
    QComboBox::showPopup();
}

void DropDown::hidePopup() {
    QComboBox::hidePopup();
    open_ = false;
    update();
}

void DropDown::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paintFace(p, *this, rect(), currentText(), currentIndex() >= 0 ? itemIcon(currentIndex()) : QIcon(), open_);
}

void DropDown::paintFace(QPainter& p, const QWidget& widget, const QRect& rect, const QString& text, const QIcon& icon,
                         bool down) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const bool enabled = widget.isEnabled();
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect).adjusted(0.5, 0.5, -0.5, -0.5), kRadius, kRadius);
    QColor fill = AppColors::field();
    if (down) fill = fill.lightness() > 128 ? fill.darker(108) : fill.lighter(130);
    p.fillPath(shape, fill);
    p.setPen(AppColors::separator());
    p.drawPath(shape);

    const QColor ink = enabled ? widget.palette().color(QPalette::Active, QPalette::ButtonText) : AppColors::disabledText();
    int x = rect.left() + kPadX;
    const int right = rect.right() - kPadX - kChevron - 6;
    if (!icon.isNull()) {
        const int side = std::min(16, rect.height() - 2 * kPadY + 4);
        icon.paint(&p, QRect(x, rect.center().y() - side / 2, side, side), Qt::AlignCenter,
                   enabled ? QIcon::Normal : QIcon::Disabled);
        x += side + 6;
    }
    p.setFont(widget.font());
    p.setPen(ink);
    const QRect textRect(x, rect.top(), std::max(0, right - x), rect.height());
    p.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter,
               widget.fontMetrics().elidedText(text, Qt::ElideRight, textRect.width()));

    // The chevron: two strokes in the secondary colour.
    const QRectF c(rect.right() - kPadX - kChevron + 1, rect.center().y() - kChevron / 2.0 + 0.5, kChevron, kChevron);
    p.setPen(QPen(enabled ? AppColors::secondaryText() : AppColors::disabledText(), 1.5, Qt::SolidLine, Qt::RoundCap,
                  Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPolyline(QPolygonF{QPointF(c.left() + 1, c.top() + c.height() * 0.35), QPointF(c.center().x(), c.top() + c.height() * 0.7),
                             QPointF(c.right() - 1, c.top() + c.height() * 0.35)});
    p.restore();
}
