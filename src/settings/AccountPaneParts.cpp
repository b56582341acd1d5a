/*
 * Small widgets and helpers for building panes: a drawn symbol, a one-line label that shortens its
 * text to the width it gets, and a rounded box with fill and outline. Setters store colours as
 * given and ask for a repaint; painting passes them through AppColors at that moment.
 */
#include "settings/AccountPaneParts.h"

#include "app/SymbolIcons.h"
#include "model/DesignTokens.h"

#include <QEvent>
#include <QLayout>
#include <QPainter>
#include <QPainterPath>

namespace AccountPaneParts {

// The frame is never narrower than the drawing: size 12 with frameWidth 20 gives a 20 by 12 widget
// with the symbol centred, while frameWidth 8 is raised to 12.
Symbol::Symbol(const QString& name, int size, const QColor& color, QWidget* parent, int frameWidth)
    : QWidget(parent), name_(name), size_(size), color_(color), frameWidth_(std::max(frameWidth, size)) {
    setFixedSize(sizeHint());
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void Symbol::setSymbol(const QString& name, const QColor& color) {
    if (name == name_ && color == color_) return;
    name_ = name;
    color_ = color;
    update();
}

QSize Symbol::sizeHint() const { return {frameWidth_, size_}; }

void Symbol::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QImage image = SymbolIcons::image(name_, size_, AppColors::current(color_), devicePixelRatioF());
    p.drawImage(QRectF((width() - size_) / 2.0, (height() - size_) / 2.0, size_, size_), image);
}

ServiceText::ServiceText(QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
    // Ignored lets the layout make the label narrower than its text; otherwise a long text would
    // push the row wider instead of being elided.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

void ServiceText::setFullText(const QString& text) {
    full_ = text;
    // The tooltip reads markup too: the text goes in escaped, inside a rich-text wrapper.
    setToolTip(text.isEmpty() ? QString() : QStringLiteral("<qt>") + text.toHtmlEscaped() + QStringLiteral("</qt>"));
    elide();
    updateGeometry();
}

QSize ServiceText::minimumSizeHint() const { return {0, fontMetrics().height()}; }

// Measured from the full text, not the shown one, so the preferred width does not shrink once the
// text has been elided.
QSize ServiceText::sizeHint() const {
    return {fontMetrics().horizontalAdvance(full_) + 2, fontMetrics().height()};
}

void ServiceText::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    elide();
}

void ServiceText::changeEvent(QEvent* event) {
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange) elide();
}

void ServiceText::elide() {
    // Line breaks from outside would make the label taller than its row.
    QString flat = full_;
    flat.replace(QLatin1Char('\n'), QLatin1Char(' '));
    const QString shown = fontMetrics().elidedText(flat, Qt::ElideRight, std::max(0, contentsRect().width()));
    // Setting the text only on a real change spares a needless layout pass, as this also runs on
    // every resize.
    if (shown != text()) setText(shown);
}

TintedBox::TintedBox(QLayout* content, QWidget* parent) : QWidget(parent) { setLayout(content); }

void TintedBox::setLook(const QColor& fill, const QColor& outline, double outlineWidth, double radius) {
    fill_ = fill;
    outline_ = outline;
    outlineWidth_ = outlineWidth;
    radius_ = radius;
    controlFill_ = false;
    update();
}

void TintedBox::setControlLook(const QColor& outline, double outlineWidth, double radius) {
    setLook(Qt::transparent, outline, outlineWidth, radius);
    // Must follow setLook, which clears the flag.
    controlFill_ = true;
}

void TintedBox::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // A pen is centred on its path, so half its width is pulled in: a 2-pixel outline insets the
    // rectangle by 1 and is not clipped at the widget's edge.
    const double inset = outlineWidth_ / 2.0;
    const QRectF r = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
    p.setBrush(controlFill_ ? controlBackground() : AppColors::current(fill_));
    if (outlineWidth_ > 0 && outline_.alpha() > 0)
        p.setPen(QPen(AppColors::current(outline_), outlineWidth_));
    else
        p.setPen(Qt::NoPen);
    p.drawRoundedRect(r, radius_, radius_);
}

QLabel* text(const QString& value, const QFont& font, const QColor& color, QWidget* parent, bool wrap) {
    auto* l = new QLabel(value, parent);
    l->setTextFormat(Qt::PlainText);
    l->setFont(font);
    l->setWordWrap(wrap);
    AppColors::setTextColor(l, color);
    return l;
}

QColor withAlpha(QColor color, double alpha) {
    color.setAlphaF(float(alpha));
    return color;
}

QColor controlBackground() { return AppColors::field(); }
}  // namespace AccountPaneParts
