#include "notify/StatusMessageCapsule.h"

#include "model/DesignTokens.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextLayout>
#include <algorithm>
#include <cmath>

namespace {
// Fractions of a pixel from rounding never break a line that was measured to fit.
constexpr qreal kSlack = 0.5;

QString forLayout(QString text) {
    text.replace(QLatin1Char('\n'), QChar::LineSeparator);
    return text;
}

// The text broken into lines no wider than `width`: at word boundaries where it can,
// inside a word only when one word alone is wider.
QStringList wrapped(const QString& text, qreal width) {
    const QFontMetricsF metrics(StatusMessageCapsule::textFont());
    if (!text.contains(QLatin1Char('\n')) && metrics.horizontalAdvance(text) <= width + kSlack) return {text};
    const QString laidOut = forLayout(text);
    QTextLayout layout(laidOut, StatusMessageCapsule::textFont());
    QTextOption option(Qt::AlignHCenter);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    QStringList lines;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(std::max<qreal>(width + kSlack, 1));
        QString part = laidOut.mid(line.textStart(), line.textLength());
        while (!part.isEmpty() && (part.back().isSpace() || part.back() == QChar::LineSeparator)) part.chop(1);
        lines << part;
    }
    layout.endLayout();
    if (lines.isEmpty()) lines << QString();
    return lines;
}

qreal blockHeight(int lines) {
    const QFontMetricsF metrics(StatusMessageCapsule::textFont());
    return metrics.height() + std::max(0, lines - 1) * metrics.lineSpacing();
}
}  // namespace

StatusMessageCapsule::StatusMessageCapsule(const QString& text, bool isError, QWidget* parent)
    : QWidget(parent), text_(text), isError_(isError) {
    setAttribute(Qt::WA_TranslucentBackground);
    setFont(textFont());
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

QFont StatusMessageCapsule::textFont() {
    return Typography::font(kTextPixelSize);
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
    qreal widest = 0;
    for (const QString& line : text_.split(QLatin1Char('\n'))) widest = std::max(widest, metrics.horizontalAdvance(line));
    return QSize(static_cast<int>(std::ceil(widest)) + 2 * kHorizontalPadding,
                 static_cast<int>(std::ceil(blockHeight(int(text_.count(QLatin1Char('\n'))) + 1))) +
                     2 * kVerticalPadding);
}

QSize StatusMessageCapsule::minimumSizeHint() const {
    return QSize(2 * kHorizontalPadding, static_cast<int>(std::ceil(blockHeight(1))) + 2 * kVerticalPadding);
}

int StatusMessageCapsule::heightForWidth(int width) const {
    const qreal room = std::max(0, width - 2 * kHorizontalPadding);
    return static_cast<int>(std::ceil(blockHeight(int(wrapped(text_, room).size())))) + 2 * kVerticalPadding;
}

QSize StatusMessageCapsule::sizeForWidth(int maxWidth) const {
    const int room = std::max(2 * kHorizontalPadding, std::min(sizeHint().width(), maxWidth)) - 2 * kHorizontalPadding;
    // As narrow as its widest wrapped line: the lines break the same way there,
    // since none of them is wider.
    const QFontMetricsF metrics(textFont());
    qreal widest = 0;
    for (const QString& line : wrapped(text_, room)) widest = std::max(widest, metrics.horizontalAdvance(line));
    const int width = std::min(room, static_cast<int>(std::ceil(widest))) + 2 * kHorizontalPadding;
    return QSize(width, heightForWidth(width));
}

QRectF StatusMessageCapsule::textRect() const {
    return QRectF(rect()).adjusted(kHorizontalPadding, kVerticalPadding, -kHorizontalPadding, -kVerticalPadding);
}

QStringList StatusMessageCapsule::shownLines() const {
    const QRectF room = textRect();
    QStringList lines = wrapped(text_, room.width());
    const QFontMetricsF metrics(textFont());
    // At least one line, even in a capsule lower than its padding asks for.
    int fits = 1;
    while (fits < lines.size() && blockHeight(fits + 1) <= room.height() + kSlack) ++fits;
    if (lines.size() > fits) {
        QStringList rest = lines.mid(fits - 1);
        lines = lines.mid(0, fits - 1);
        lines << metrics.elidedText(rest.join(QLatin1Char(' ')), Qt::ElideRight, room.width() + kSlack);
    } else if (lines.size() == 1 && metrics.horizontalAdvance(lines.front()) > room.width() + kSlack) {
        lines.front() = metrics.elidedText(lines.front(), Qt::ElideRight, room.width() + kSlack);
    }
    return lines;
}

QString StatusMessageCapsule::shownText() const { return shownLines().join(QLatin1Char('\n')); }

void StatusMessageCapsule::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fillColor());
    painter.drawRoundedRect(QRectF(rect()), kCornerRadius, kCornerRadius);
    // The outline over the fill's rim, inside the capsule; a message that is no error
    // strokes nothing visible.
    const qreal inset = kOutlineWidth / 2;
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(outlineColor(isError_), kOutlineWidth));
    painter.drawRoundedRect(QRectF(rect()).adjusted(inset, inset, -inset, -inset), kCornerRadius - inset,
                            kCornerRadius - inset);

    const QStringList lines = shownLines();
    const QFontMetricsF metrics(textFont());
    // The block is centred on the whole capsule: a capsule too low for its padding
    // still shows the text whole.
    const qreal top = (height() - blockHeight(int(lines.size()))) / 2;
    painter.setFont(textFont());
    painter.setPen(textColor());
    for (int i = 0; i < lines.size(); ++i) {
        const QRectF row(kHorizontalPadding, top + i * metrics.lineSpacing(), width() - 2 * kHorizontalPadding,
                         metrics.height());
        painter.drawText(row, Qt::AlignHCenter | Qt::AlignTop | Qt::TextSingleLine, lines[i]);
    }
}
