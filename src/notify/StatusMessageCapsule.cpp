#include "notify/StatusMessageCapsule.h"

#include <QFontMetricsF>
#include <QPainter>
#include <cmath>

StatusMessageCapsule::StatusMessageCapsule(const QString& text, bool isError, QWidget* parent)
    : QWidget(parent), text_(text), isError_(isError) {
    setAttribute(Qt::WA_TranslucentBackground);
    setFont(textFont());
}

QFont StatusMessageCapsule::textFont() {
    QFont font;
    font.setPixelSize(kTextPixelSize);
    font.setWeight(QFont::Normal);
    return font;
}

void StatusMessageCapsule::setText(const QString& text) {
    if (text == text_) return;
    text_ = text;
    updateGeometry();
    update();
}

void StatusMessageCapsule::setError(bool isError) {
    if (isError == isError_) return;
    isError_ = isError;
    update();
}

QSize StatusMessageCapsule::sizeHint() const {
    const QFontMetricsF metrics(textFont());
    return QSize(static_cast<int>(std::ceil(metrics.horizontalAdvance(text_))) + 2 * kHorizontalPadding,
                 static_cast<int>(std::ceil(metrics.height())) + 2 * kVerticalPadding);
}

QSize StatusMessageCapsule::minimumSizeHint() const {
    const QFontMetricsF metrics(textFont());
    return QSize(2 * kHorizontalPadding, static_cast<int>(std::ceil(metrics.height())) + 2 * kVerticalPadding);
}

QRectF StatusMessageCapsule::textRect() const {
    return QRectF(rect()).adjusted(kHorizontalPadding, kVerticalPadding, -kHorizontalPadding, -kVerticalPadding);
}

QString StatusMessageCapsule::shownText() const {
    const QFontMetricsF metrics(textFont());
    return metrics.elidedText(text_, Qt::ElideRight, textRect().width() + 0.5);
}

void StatusMessageCapsule::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(isError_ ? QPen(QColor::fromRgbF(1, 0, 0, 0.8F), 1) : QPen(Qt::NoPen));
    painter.setBrush(QColor::fromRgbF(0, 0, 0, 0.73F));
    painter.drawRoundedRect(box, kCornerRadius, kCornerRadius);
    painter.setFont(textFont());
    painter.setPen(QColor::fromRgbF(1, 1, 1, 0.9F));
    // Centred on the whole capsule: a row too low for the padding still shows the text whole.
    painter.drawText(QRectF(rect()).adjusted(kHorizontalPadding, 0, -kHorizontalPadding, 0), Qt::AlignCenter,
                     shownText());
}
