/*
 * Paints the small widgets the settings panes share and supplies their fonts, accent colour and
 * label helper. Each widget reads AppColors while it paints or renders, so colours are looked up
 * again on a redraw. SymbolLabel caches a pixmap instead, which is why its setters and its palette
 * or enabled changes all lead to render().
 */
#include "settings/TranslationPaneParts.h"

#include "app/LocalizationService.h"
#include "app/SymbolIcons.h"
#include "model/AccentText.h"
#include "model/DesignTokens.h"

#include <QEvent>
#include <QPainter>

BusyRing::BusyRing(int size, QWidget* parent) : QWidget(parent), size_(size) {
    setFixedSize(size, size);
    setAccessibleName(ProcessingPaneLook::localized(QStringLiteral("In progress")));
}

void BusyRing::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The stroke is an eighth of the size but at least 1.5: size 16 gives 2, size 11 gives 1.5
    // instead of 1.375.
    const double w = std::max(1.5, size_ / 8.0);
    const QRectF r = QRectF(rect()).adjusted(w, w, -w, -w);
    QColor track = AppColors::secondaryText();
    track.setAlphaF(0.3f);
    p.setPen(QPen(track, w));
    p.drawEllipse(r);
    p.setPen(QPen(AppColors::secondaryText(), w, Qt::SolidLine, Qt::RoundCap));
    // Qt counts angles in sixteenths of a degree from three o'clock, so this starts at twelve and
    // runs 110 degrees clockwise.
    p.drawArc(r, 90 * 16, -110 * 16);
}

SymbolLabel::SymbolLabel(const QString& name, int size, const QColor& color, QWidget* parent)
    : QLabel(parent), name_(name), size_(size), color_(color) {
    setFixedSize(size, size);
    setAlignment(Qt::AlignCenter);
    render();
}

void SymbolLabel::setSymbol(const QString& name) {
    name_ = name;
    render();
}

void SymbolLabel::setColor(const QColor& color) {
    color_ = color;
    render();
}

void SymbolLabel::changeEvent(QEvent* event) {
    QLabel::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::EnabledChange) render();
}

void SymbolLabel::render() {
    // color_ stays as given and is resolved afresh here; the disabled colour overrides it.
    QColor c = AppColors::current(color_);
    if (!isEnabled()) c = AppColors::disabledText();
    setPixmap(SymbolIcons::icon(name_, size_, c).pixmap(size_, size_));
}

PaneDivider::PaneDivider(QWidget* parent) : QWidget(parent) {
    setFixedHeight(1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void PaneDivider::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), AppColors::separator());
}

namespace ProcessingPaneLook {
QFont caption() { return Typography::font(11); }
QFont smallCaption() { return Typography::font(10); }
QFont headline() { return Typography::font(13, Typography::FontWeight::semibold); }
QFont subheadline() { return Typography::font(12); }
QFont body() { return Typography::Style::settingsValue(); }
QColor accent() { return colorFromHex(QStringLiteral("4472E0")); }

QLabel* text(const QString& value, const QFont& font, const QColor& color, QWidget* parent, bool wrap) {
    auto* label = new QLabel(value, parent);
    // Plain text keeps markup in a value from being interpreted.
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    AppColors::setTextColor(label, AppColors::asTextColor(color));
    label->setWordWrap(wrap);
    return label;
}

QString localized(const QString& text) { return LocalizationService::shared().localizedString(text); }
}  // namespace ProcessingPaneLook
