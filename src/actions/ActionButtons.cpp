/*
 * Paints a few small controls directly with QPainter, leaving symbols and the switch pill to the
 * ActionPainting helpers. Setters store a value and call update(); the later paintEvent reads that
 * value, along with Qt's enabled and down state where the control is a button. A size hint and the
 * offsets in its paintEvent describe the same layout, so the two must change together.
 */
#include "actions/ActionButtons.h"

#include "model/DesignTokens.h"

#include "actions/ActionPainting.h"

#include <QFontMetrics>
#include <QPainter>

#include <cmath>

using namespace ActionPainting;

SymbolButton::SymbolButton(QString symbol, int size, QColor color, QWidget* parent)
    : QAbstractButton(parent), symbol_(std::move(symbol)), size_(size), color_(std::move(color)) {
    setCursor(Qt::PointingHandCursor);
    // sizeHint() needs size_, which the initialiser list has already set. A 16 pixel symbol gives
    // a 20 by 20 button, 2 pixels free on each side.
    setFixedSize(sizeHint());
}

void SymbolButton::setSymbolColor(const QColor& color) {
    color_ = color;
    update();
}

void SymbolButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setOpacity(isEnabled() ? (isDown() ? 0.7 : 1.0) : 0.4);
    drawSymbol(p, symbol_, QRectF(2, 2, size_, size_), AppColors::current(color_));
}

PillButton::PillButton(QString symbol, const QString& text, QColor fill, int iconSize, QWidget* parent)
    : QAbstractButton(parent), symbol_(std::move(symbol)), fill_(std::move(fill)), iconSize_(iconSize) {
    setText(text);
    setFont(uiFont(13, QFont::Medium));
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void PillButton::setBusy(bool busy) {
    busy_ = busy;
    update();
}

QSize PillButton::sizeHint() const {
    const QFontMetrics m(font());
    // A 14 pixel icon beside 60 pixels of text gives 16 + 14 + 6 + 60 + 16 + 2 = 114 wide;
    // paintEvent repeats the 16 and the 6.
    return {16 + iconSize_ + 6 + m.horizontalAdvance(text()) + 16 + 2, 8 + std::max(m.height(), iconSize_) + 8};
}

void PillButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(isEnabled() ? (isDown() ? 0.85 : 1.0) : 0.5);
    p.setPen(Qt::NoPen);
    p.setBrush(fill_.alpha() == 255 ? AppColors::buttonFill(fill_) : fill_);  // white text keeps 4.5:1
    p.drawRoundedRect(rect(), 8, 8);
    const QRectF icon(16, (height() - iconSize_) / 2.0, iconSize_, iconSize_);
    if (busy_) {
        p.setPen(QPen(Qt::white, 1.6, Qt::SolidLine, Qt::RoundCap));
        // Qt counts arcs in sixteenths of a degree, counter-clockwise from three o'clock: this
        // starts at the top and leaves the upper right quarter open.
        p.drawArc(icon.adjusted(1, 1, -1, -1), 90 * 16, 270 * 16);
    } else {
        drawSymbol(p, symbol_, icon, Qt::white);
    }
    // drawSymbol restores the painter to Qt::NoPen, and text drawn without a pen would not show.
    p.setPen(Qt::white);
    p.setFont(font());
    p.drawText(QRectF(icon.right() + 6, 0, width() - icon.right() - 6, height()), Qt::AlignLeft | Qt::AlignVCenter,
               text());
}

SwitchButton::SwitchButton(QWidget* parent) : QAbstractButton(parent) {
    setCursor(Qt::PointingHandCursor);
    setFixedSize(sizeHint());
}

void SwitchButton::setOn(bool on) {
    on_ = on;
    update();
}

QSize SwitchButton::sizeHint() const { return {int(std::ceil(kSwitchWidth)) + 2, int(std::ceil(kSwitchHeight)) + 2}; }

void SwitchButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    drawSwitch(p, QRectF(1, 1, kSwitchWidth, kSwitchHeight), on_, isEnabled());
}

SpinnerMark::SpinnerMark(int size, QColor color, QWidget* parent)
    : QWidget(parent), size_(size), color_(std::move(color)) {
    setFixedSize(size, size);
}

void SpinnerMark::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(withAlpha(AppColors::current(color_), 0.25), 1.6));
    p.drawEllipse(QRectF(1, 1, size_ - 2, size_ - 2));
    p.setPen(QPen(AppColors::current(color_), 1.6, Qt::SolidLine, Qt::RoundCap));
    // The strong arc covers 100 degrees from the top down the left side, over the faint full ring.
    p.drawArc(QRectF(1, 1, size_ - 2, size_ - 2), 90 * 16, 100 * 16);
}
