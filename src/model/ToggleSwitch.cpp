/*
 * Draws a pill-shaped switch over QAbstractButton's checked state and reports the user's clicks
 * apart from changes made in code. Setters that affect the geometry end in refit(), which picks
 * the size policy and asks for a new layout and paint. sizeHint(), pillRect() and paintEvent()
 * each work from the same label side, spacing and scale, so a change to one has to be carried into
 * the others. A click runs through nextCheckState(), which may leave the value alone, and then
 * through the clicked handler.
 */
#include "model/ToggleSwitch.h"

#include "model/DesignTokens.h"

#include <QFocusEvent>
#include <QPainter>

#include <cmath>

ToggleSwitch::ToggleSwitch(const QString& label, QWidget* parent) : QAbstractButton(parent), tint_(AppColors::blue()) {
    setCheckable(true);
    setText(label);
    if (!label.isEmpty()) setAccessibleName(label);
    setFont(Typography::Style::settingsValue());
    AppColors::setTextColor(this, AppColors::primaryText());
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    // clicked comes from the user's click, Space and click(), never from setChecked.
    connect(this, &QAbstractButton::clicked, this, [this](bool checked) {
        // With `asks`, nextCheckState() has left the value as it was, so the wanted value is the
        // opposite: clicking an off switch emits true while it stays off until the owner calls
        // setChecked.
        emit userToggled(action_ == ClickAction::asks ? !isChecked() : checked);
    });
    refit();
}

void ToggleSwitch::setTint(const QColor& tint) {
    tint_ = tint;
    update();
}

void ToggleSwitch::setLabelSide(LabelSide side) {
    side_ = side;
    refit();
}

void ToggleSwitch::setLabelVisible(bool visible) {
    labelVisible_ = visible;
    refit();
}

void ToggleSwitch::setScale(qreal scale) {
    // Zero, negative and NaN scales fall back to the regular size, so the pill can't vanish.
    scale_ = scale > 0 ? scale : 1.0;
    refit();
}

void ToggleSwitch::refit() {
    // A leading label needs the widget to grow, since pillRect() puts the pill at the right edge
    // of whatever width it gets.
    if (!isLabelVisible())
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    else if (side_ == LabelSide::leading)
        setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::Fixed);
    else
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    updateGeometry();
    update();
}

void ToggleSwitch::nextCheckState() {
    // The base class calls this before it emits clicked. Skipping the flip also keeps `toggled`
    // quiet.
    if (action_ == ClickAction::flips) QAbstractButton::nextCheckState();
}

QSize ToggleSwitch::pillSize() const {
    // Rounded per side: at scale 0.7 the pill is 27 by 15 (from 26.6 and 15.4).
    return {static_cast<int>(std::lround(kPillWidth * scale_)), static_cast<int>(std::lround(kPillHeight * scale_))};
}

QSize ToggleSwitch::sizeHint() const {
    const QSize pill = pillSize();
    if (!isLabelVisible()) return {pill.width() + 2, pill.height() + 2};
    const QFontMetrics metrics(font());
    const int spacing = side_ == LabelSide::leading ? kLeadingSpacing : kTrailingSpacing;
    return {metrics.horizontalAdvance(text()) + spacing + pill.width() + 2,
            std::max(pill.height() + 2, metrics.height() + 4)};
}

QRect ToggleSwitch::pillRect() const {
    const QSize pill = pillSize();
    // One pixel stays free beside the pill, matching the 2 added in sizeHint(): unlabelled at
    // scale 1 the widget is 40 wide and x is 40 - 38 - 1 = 1.
    const int x = isLabelVisible() && side_ == LabelSide::trailing ? 1 : width() - pill.width() - 1;
    return {x, (height() - pill.height()) / 2, pill.width(), pill.height()};
}

void ToggleSwitch::focusInEvent(QFocusEvent* event) {
    const Qt::FocusReason reason = event->reason();
    // Focus from a mouse click or from the window becoming active leaves the ring off.
    keyboardFocus_ = reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason || reason == Qt::ShortcutFocusReason;
    QAbstractButton::focusInEvent(event);
}

void ToggleSwitch::focusOutEvent(QFocusEvent* event) {
    keyboardFocus_ = false;
    QAbstractButton::focusOutEvent(event);
}

void ToggleSwitch::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool enabled = isEnabled();
    const QRectF pill(pillRect());
    if (isLabelVisible()) {
        p.setFont(font());
        p.setPen(enabled ? palette().color(QPalette::Active, QPalette::ButtonText) : AppColors::disabledText());
        // QRectF::right() is left plus width, without QRect's off-by-one, so the spacing is exact
        // on both sides.
        const QRectF label = side_ == LabelSide::leading
                                 ? QRectF(0, 0, pill.left() - kLeadingSpacing, height())
                                 : QRectF(pill.right() + kTrailingSpacing, 0, width() - pill.right() - kTrailingSpacing, height());
        p.drawText(label, Qt::AlignLeft | Qt::AlignVCenter,
                   fontMetrics().elidedText(text(), Qt::ElideRight, static_cast<int>(label.width())));
    }
    paintPill(p, pill, isChecked(), enabled, tint_);
    const qreal radius = pill.height() / 2.0;
    if (hasFocus() && keyboardFocus_) {
        QColor ring = AppColors::blue();
        ring.setAlphaF(0.6f);
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(ring, 1.5));
        p.drawRoundedRect(pill.adjusted(-0.5, -0.5, 0.5, 0.5), radius + 0.5, radius + 0.5);
    }
}

void ToggleSwitch::paintPill(QPainter& p, const QRectF& pill, bool on, bool enabled, const QColor& tint) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    QColor track = on ? tint : (enabled ? AppColors::secondaryText() : AppColors::disabledText());
    // The off alpha replaces the colour's own, and the disabled factor multiplies it: off and
    // disabled gives 0.4 * 0.45 = 0.18.
    if (!on) track.setAlphaF(0.4f);
    if (!enabled) track.setAlphaF(track.alphaF() * 0.45f);
    const qreal radius = pill.height() / 2.0;
    p.setPen(Qt::NoPen);
    p.setBrush(track);
    p.drawRoundedRect(pill, radius, radius);
    // The inset scales with the pill. At height 22 it is 2 and the knob 18 across, so in a 38-wide
    // pill the knob starts at 2 when off and at 18 when on.
    const qreal inset = 2 * pill.height() / kPillHeight;
    const qreal d = pill.height() - 2 * inset;
    const QRectF knob(on ? pill.right() - d - inset : pill.left() + inset, pill.top() + inset, d, d);
    p.setBrush(QColor(0, 0, 0, enabled ? 40 : 16));
    // Drawn before the knob, which covers all but a thin shadow at the bottom.
    p.drawEllipse(knob.translated(0, 0.6));
    QColor knobFill = AppColors::onAccent();
    if (!enabled) knobFill.setAlphaF(0.8f);
    p.setBrush(knobFill);
    p.drawEllipse(knob);
    p.restore();
}
