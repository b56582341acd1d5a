/*
 * Paints five vertically centred bars, reading colour and heights from the view's fields and
 * positions from its current size at each paint, so a resize leaves no stale layout behind.
 */
#include "overlay/WaveAnimationView.h"

#include "platform/Log.h"

#include <QPainter>

WaveAnimationView::WaveAnimationView(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TranslucentBackground);
    Log::line(QStringLiteral("🌊 WaveAnimationView initialized"));
}

QColor WaveAnimationView::fillColor() const {
    if (!isAnimating_) return idleGray;
    return isIntentMode_ ? intentPurple : normalGreen;
}

QRectF WaveAnimationView::barRect(int index) const {
    // The four gaps come off first: a width of 62 gives (62 - 12) / 5 = 10 per bar, and bar 2
    // starts at 26.
    const qreal barWidth = (width() - 4 * kGap) / 5;
    const qreal h = waveHeights_.at(static_cast<std::size_t>(index)) * height();
    return QRectF(index * (barWidth + kGap), (height() - h) / 2, barWidth, h);
}

void WaveAnimationView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fillColor());
    for (int i = 0; i < 5; ++i) painter.drawRoundedRect(barRect(i), kCornerRadius, kCornerRadius);
}
