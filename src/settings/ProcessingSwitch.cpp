/*
 * A self-painted on/off switch for mouse and keyboard. Both kinds of input end in click(), which
 * flips the state, schedules a repaint and emits toggled(); setChecked() changes the state without
 * the signal.
 */
#include "settings/ProcessingSwitch.h"

#include "model/DesignTokens.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

ProcessingSwitch::ProcessingSwitch(QWidget* parent) : QWidget(parent), tint_(AppColors::blue()) {
    setFixedSize(sizeHint());
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
}

// Emits nothing, so an owner can show a stored value without its own toggled() handler running.
void ProcessingSwitch::setChecked(bool checked) {
    if (checked_ == checked) return;
    checked_ = checked;
    update();
}

void ProcessingSwitch::setTint(const QColor& tint) {
    tint_ = tint;
    update();
}

// The state is flipped before the signal, so a handler that reads the switch sees the new value. A
// disabled switch neither flips nor emits.
void ProcessingSwitch::click() {
    if (!isEnabled()) return;
    checked_ = !checked_;
    update();
    emit toggled(checked_);
}

void ProcessingSwitch::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(isEnabled() ? 1.0 : 0.5);
    QColor off = AppColors::secondaryText();
    off.setAlphaF(0.35);
    p.setPen(Qt::NoPen);
    p.setBrush(checked_ ? tint_ : off);
    const QRectF track = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.drawRoundedRect(track, track.height() / 2.0, track.height() / 2.0);
    p.setBrush(Qt::white);
    // The knob leaves 2 units free on each side. In a 40 by 22 widget the track runs from 0.5 to
    // 39.5 and is 21 high, so the knob is 17 wide and starts at 2.5 when off and 20.5 when on.
    const double d = track.height() - 4;
    p.drawEllipse(QRectF(checked_ ? track.right() - d - 2 : track.left() + 2, track.top() + 2, d, d));
    if (hasFocus()) {
        // The white knob brush must go first, or the ring would be filled and cover the switch.
        p.setBrush(Qt::NoBrush);
        QColor ring = AppColors::blue();
        ring.setAlphaF(0.5);
        p.setPen(QPen(ring, 1.5));
        p.drawRoundedRect(track, track.height() / 2.0, track.height() / 2.0);
    }
}

void ProcessingSwitch::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) click();
}

void ProcessingSwitch::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Space) {
        click();
        return;
    }
    QWidget::keyPressEvent(event);
}
