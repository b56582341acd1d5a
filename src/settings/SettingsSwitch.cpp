/*
 * Draws a checkable button as a label and a pill with a knob. Clicking and toggling come from
 * QAbstractButton; the code here only sets up, measures and paints. sizeHint() reserves the room
 * that pillRect() and paintEvent() then divide, using the same constants, so a change to one must
 * be carried to the others.
 */
#include "settings/SettingsSwitch.h"

#include "model/DesignTokens.h"

#include <QPainter>

SettingsSwitch::SettingsSwitch(const QString& label, QWidget* parent) : QAbstractButton(parent), tint_(AppColors::blue()) {
    setCheckable(true);
    setText(label);
    setAccessibleName(label);
    setFont(Typography::Style::settingsValue());
    AppColors::setTextColor(this, AppColors::primaryText());
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::Fixed);
    setLabelVisible(!label.isEmpty());
}

void SettingsSwitch::setTint(const QColor& tint) {
    tint_ = tint;
    update();
}

void SettingsSwitch::setLabelVisible(bool visible) {
    labelVisible_ = visible;
    if (!visible) setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    updateGeometry();
    update();
}

QSize SettingsSwitch::sizeHint() const {
    const QFontMetrics metrics(font());
    // The 2 extra pixels leave one free on either side of the pill: 40 by 24 in all.
    if (!labelVisible_) return {kPillWidth + 2, kPillHeight + 2};
    return {metrics.horizontalAdvance(text()) + kSpacing + kPillWidth + 2, std::max(kPillHeight + 2, metrics.height() + 4)};
}

QRect SettingsSwitch::pillRect() const {
    return QRect(width() - kPillWidth - 1, (height() - kPillHeight) / 2, kPillWidth, kPillHeight);
}

void SettingsSwitch::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool enabled = isEnabled();
    if (labelVisible_) {
        p.setFont(font());
        p.setPen(palette().color(enabled ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText));
        p.drawText(QRect(0, 0, pillRect().left() - kSpacing, height()), Qt::AlignLeft | Qt::AlignVCenter, text());
    }
    const QRectF pill(pillRect());
    QColor track = isChecked() ? tint_ : AppColors::separator();
    // Keeps a faint separator colour visible as the off track; disabling then dims the result, so
    // 90 becomes about 40.
    if (!isChecked() && track.alpha() < 90) track.setAlpha(90);
    if (!enabled) track.setAlphaF(track.alphaF() * 0.45f);
    p.setPen(Qt::NoPen);
    p.setBrush(track);
    p.drawRoundedRect(pill, pill.height() / 2.0, pill.height() / 2.0);
    // For a 22-pixel pill the knob is 18 across and 2 from the edge: its left is 2 when off and 18
    // when on, counted from the pill's left.
    const double d = pill.height() - 4;
    const QRectF knob(isChecked() ? pill.right() - d - 2 : pill.left() + 2, pill.top() + 2, d, d);
    p.setBrush(QColor(0, 0, 0, 40));
    p.drawEllipse(knob.translated(0, 0.6));
    p.setBrush(enabled ? QColor(Qt::white) : QColor(245, 245, 245));
    p.drawEllipse(knob);
}
