/*
 * Paints a check box and its label on a QAbstractButton, which supplies the clicks and the checked
 * state; sizeHint() and paintEvent() share the same constants so that the drawing fits.
 */
#include "notify/CheckboxToggle.h"

#include "notify/PermissionRow.h"

#include <QPainter>

CheckboxToggle::CheckboxToggle(const QString& label, QWidget* parent) : QAbstractButton(parent) {
    setCheckable(true);
    setText(label);
    setFont(PermissionLook::font(13));
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize CheckboxToggle::sizeHint() const {
    const QFontMetrics metrics(font());
    // The extra 2 leave a pixel on each side: a label 50 wide gives 14 + 8 + 50 + 2 = 74.
    return {kSymbol + kSpacing + metrics.horizontalAdvance(text()) + 2, std::max(kSymbol, metrics.height()) + 2};
}

void CheckboxToggle::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box(1, (height() - kSymbol) / 2.0, kSymbol, kSymbol);
    if (isChecked()) {
        p.setPen(Qt::NoPen);
        p.setBrush(PermissionLook::blue());
        p.drawRoundedRect(box, 3, 3);
        p.setPen(QPen(Qt::white, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        // At height 18 the box starts at (1, 2), and the tick runs (4.2, 9), (7, 12.5), (12, 5.5).
        p.drawPolyline(QPolygonF{QPointF(box.left() + 3.2, box.center().y()), QPointF(box.left() + 6, box.bottom() - 3.5),
                                 QPointF(box.right() - 3, box.top() + 3.5)});
    } else {
        p.setPen(QPen(PermissionLook::secondaryText(), 1.2));
        p.setBrush(Qt::NoBrush);
        // Inset by half the pen width, so the stroke stays inside the box.
        p.drawRoundedRect(box.adjusted(0.6, 0.6, -0.6, -0.6), 3, 3);
    }
    p.setPen(PermissionLook::primaryText());
    p.setFont(font());
    p.drawText(QRectF(kSymbol + kSpacing + 1, 0, width() - kSymbol - kSpacing - 1, height()),
               Qt::AlignLeft | Qt::AlignVCenter, text());
}
