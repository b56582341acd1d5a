/*
 * Paints a few small pane controls by hand and supplies the fonts, accent colour and plain labels
 * that go with them. The switch, the ring and the divider look up their colours on every paint.
 * SymbolLabel instead keeps a finished pixmap, so whatever affects its look has to pass through
 * render() again. The helpers in ProcessingPaneLook hold no state of their own.
 */
#include "settings/TranslationSwitch.h"

#include "app/LocalizationService.h"
#include "app/SymbolIcons.h"
#include "model/AccentText.h"
#include "model/DesignTokens.h"

#include <QEvent>
#include <QPainter>

namespace {
constexpr int kPillWidth = 36;
constexpr int kPillHeight = 20;
constexpr int kLabelGap = 8;
}  // namespace

// QAbstractButton does the toggling, by mouse and by keyboard, and this class adds the look. The
// label is kept as the button's text, which both sizeHint and paintEvent read. Without a label no
// accessible name is set, and the caller has to give one.
TranslationSwitch::TranslationSwitch(const QString& label, QWidget* parent)
    : QAbstractButton(parent), tint_(ProcessingPaneLook::accent()) {
    setText(label);
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFont(ProcessingPaneLook::body());
    setFocusPolicy(Qt::StrongFocus);
    if (!label.isEmpty()) setAccessibleName(label);
}

void TranslationSwitch::setTint(const QColor& tint) {
    tint_ = tint;
    update();
}

QSize TranslationSwitch::sizeHint() const {
    // A label 50 pixels wide gives 36 + 8 + 50 + 2 = 96 in all. The height is at least 22, which
    // leaves the focus ring one pixel above and below the 20-pixel pill.
    const int textWidth = text().isEmpty() ? 0 : kLabelGap + fontMetrics().horizontalAdvance(text()) + 2;
    return {kPillWidth + textWidth, std::max(kPillHeight + 2, fontMetrics().height())};
}

void TranslationSwitch::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF pill(0.5, (height() - kPillHeight) / 2.0, kPillWidth - 1, kPillHeight);
    QColor off = AppColors::secondaryText();
    off.setAlphaF(0.4f);
    // The opacity multiplies with the colour's own alpha: a disabled switch that is off paints its
    // pill at 0.4 × 0.45 = 0.18.
    if (!isEnabled()) p.setOpacity(0.45);
    p.setPen(Qt::NoPen);
    p.setBrush(isChecked() ? tint_ : off);
    p.drawRoundedRect(pill, kPillHeight / 2.0, kPillHeight / 2.0);
    p.setBrush(Qt::white);
    const double knob = kPillHeight - 4;
    // The knob is 16 across with a 2-pixel rim. The pill runs from 0.5 to 35.5, so the knob's left
    // edge sits at 2.5 when off and at 35.5 - 16 - 2 = 17.5 when on.
    p.drawEllipse(QRectF(isChecked() ? pill.right() - knob - 2 : pill.left() + 2, pill.top() + 2, knob, knob));
    if (hasFocus()) {
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(AppColors::blue(), 1.5));
        p.drawRoundedRect(pill.adjusted(-1, -1, 1, 1), kPillHeight / 2.0 + 1, kPillHeight / 2.0 + 1);
    }
    if (!text().isEmpty()) {
        // Full opacity comes back first because the disabled text colour already shows the state;
        // otherwise the label would be faded twice.
        p.setOpacity(1.0);
        p.setPen(isEnabled() ? AppColors::primaryText() : AppColors::disabledText());
        p.drawText(QRectF(kPillWidth + kLabelGap, 0, width() - kPillWidth - kLabelGap, height()),
                   Qt::AlignVCenter | Qt::AlignLeft, text());
    }
}

BusyRing::BusyRing(int size, QWidget* parent) : QWidget(parent), size_(size) {
    setFixedSize(size, size);
    setAccessibleName(ProcessingPaneLook::localized(QStringLiteral("In progress")));
}

void BusyRing::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The stroke grows with the ring but never falls below 1.5: size 16 gives 2, while size 11
    // would give 1.375 and is raised.
    const double w = std::max(1.5, size_ / 8.0);
    const QRectF r = QRectF(rect()).adjusted(w, w, -w, -w);
    QColor track = AppColors::secondaryText();
    track.setAlphaF(0.3f);
    p.setPen(QPen(track, w));
    p.drawEllipse(r);
    p.setPen(QPen(AppColors::secondaryText(), w, Qt::SolidLine, Qt::RoundCap));
    // Qt counts angles in sixteenths of a degree, with zero at three o'clock. The arc starts at
    // the top and, being negative, runs 110 degrees clockwise. No timer moves it, so the ring is a
    // still picture.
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

// The colour is baked into the pixmap, so a new palette or a change of enabled state needs a new
// rendering; a plain repaint would show the old one.
void SymbolLabel::changeEvent(QEvent* event) {
    QLabel::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::EnabledChange) render();
}

void SymbolLabel::render() {
    // The colour is resolved on each rendering and color_ itself stays as given, so enabling the
    // label again brings its own colour back.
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
    // Plain text stops QLabel from guessing at rich text, so a value that contains markup is shown
    // letter for letter.
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    AppColors::setTextColor(label, AppColors::asTextColor(color));
    label->setWordWrap(wrap);
    return label;
}

// The text itself is the lookup key. The answer is a plain string, so a label keeps the wording it
// was built with.
QString localized(const QString& text) { return LocalizationService::shared().localizedString(text); }
}  // namespace ProcessingPaneLook
