/*
 * Lays out a waving hand, a title, a short message and a dismiss button on a card, and paints that
 * card with a pointer on its top or bottom edge. The side is chosen at construction and used
 * twice: the layout margins keep the pointer's strip free of content, and shape() puts the pointer
 * there. A change to one must be made in the other too. The button only calls onDismiss when it is
 * set; the view does not close itself.
 */
#include "statusbar/SpeechBubbleView.h"

#include "statusbar/CalloutStyle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
constexpr qreal kCardRadius = 12;
}

SpeechBubbleView::SpeechBubbleView(const QString& message, bool pointerUp, QWidget* parent)
    : QWidget(parent), message_(message), pointerUp_(pointerUp) {
    using namespace callout_style;
    setObjectName(QStringLiteral("speechBubble"));
    setFixedSize(kWidth, kHeight);

    auto* layout = new QVBoxLayout(this);
    // The side with the pointer gets its height on top of the normal margin: pointing up gives 20
    // above and 10 below, pointing down the reverse.
    const int top = 10 + (pointerUp_ ? kPointerHeight : 0);
    const int bottom = 10 + (pointerUp_ ? 0 : kPointerHeight);
    layout->setContentsMargins(14, top, 14, bottom);
    layout->setSpacing(6);

    auto* row = new QHBoxLayout;
    row->setSpacing(10);
    QLabel* wave = label(this, QStringLiteral("👋"), 28, QFont::Normal, false, "bubbleWave");
    row->addWidget(wave, 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(label(this, text("Welcome!"), 14, QFont::Bold, false, "bubbleTitle"));
    QLabel* body = label(this, message_, 13, QFont::Normal, true, "bubbleMessage");
    body->setWordWrap(true);
    // At most two lines.
    body->setMaximumHeight(body->fontMetrics().lineSpacing() * 2 + 2);
    texts->addWidget(body);
    row->addLayout(texts, 1);
    layout->addLayout(row);
    layout->addStretch(1);

    QPushButton* dismiss = accentButton(this, text("Got it!"), 12, 5, 3, "bubbleDismiss");
    connect(dismiss, &QPushButton::clicked, this, [this] {
        if (onDismiss) onDismiss();
    });
    layout->addWidget(dismiss, 0, Qt::AlignHCenter);
}

QPainterPath SpeechBubbleView::shape() const {
    const qreal w = width(), h = height();
    // At 300 x 120 and pointing up, the card covers y 10 to 120 and the pointer has its apex at
    // (150, 0) and its base from x 140 to 160.
    const QRectF card = pointerUp_ ? QRectF(0, kPointerHeight, w, h - kPointerHeight) : QRectF(0, 0, w, h - kPointerHeight);
    QPainterPath path;
    path.addRoundedRect(card, kCardRadius, kCardRadius);
    // The pointer: apex toward the icon, centred.
    QPainterPath pointer;
    const qreal left = (w - kPointerWidth) / 2, right = left + kPointerWidth;
    if (pointerUp_) {
        pointer.moveTo(w / 2, 0);
        // The base reaches one unit into the card. The overlap lets united() merge both into a
        // single outline, with no line drawn between pointer and card.
        pointer.lineTo(right, kPointerHeight + 1);
        pointer.lineTo(left, kPointerHeight + 1);
    } else {
        pointer.moveTo(w / 2, h);
        pointer.lineTo(right, h - kPointerHeight - 1);
        pointer.lineTo(left, h - kPointerHeight - 1);
    }
    pointer.closeSubpath();
    return path.united(pointer);
}

void SpeechBubbleView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor border = palette().color(QPalette::WindowText);
    border.setAlphaF(0.15f);
    p.setPen(QPen(border, 1));
    p.setBrush(palette().color(QPalette::Window));
    // Half a pixel in, so the outline stays inside the window's mask.
    QTransform inset;
    inset.translate(0.5, 0.5);
    // The scale applies to a point before the shift does. At a width of 300, x = 300 becomes 299
    // and then 299.5, while x = 0 becomes 0.5.
    inset.scale((width() - 1.0) / width(), (height() - 1.0) / height());
    p.drawPath(inset.map(shape()));
}
