/*
 * Draws a selectable tile with a logo and a name label, and eases between its unselected and
 * selected looks. setSelected aims a tween and, when it may animate, starts a timer; each tick
 * goes through step to applySelection, which recolours the label and asks for a repaint.
 * paintEvent reads the same tween through selection, so label, fill and outline move together. A
 * click is reported as a signal and does not change the selection here.
 */
#include "settings/SearchProviderCard.h"

#include "app/ResourceBundle.h"
#include "app/SymbolIcons.h"
#include "model/DesignTokens.h"
#include "platform/Log.h"
#include "settings/ProcessingPaneParts.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace {
// Blends channel by channel, alpha included: alphas 0.08 and 0.10 at t = 0.5 give 0.09.
QColor mix(const QColor& a, const QColor& b, double t) {
    auto lerp = [t](float x, float y) { return x + (y - x) * static_cast<float>(t); };
    return QColor::fromRgbF(lerp(a.redF(), b.redF()), lerp(a.greenF(), b.greenF()), lerp(a.blueF(), b.blueF()),
                            lerp(a.alphaF(), b.alphaF()));
}
}  // namespace

SearchProviderCard::SearchProviderCard(const QString& name, const QString& logoName, Clock* clock, QWidget* parent)
    : QWidget(parent), clock_(clock), name_(name), logo_(loadLogoImage(logoName)) {
    setObjectName(QStringLiteral("searchProvider:") + name);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    // Reserves the area where paintEvent draws the tile; no child widget sits there.
    column->addSpacing(kTile);
    nameLabel_ = PaneParts::label(name, 12, Typography::FontWeight::medium, AppColors::primaryText(), this);
    nameLabel_->setAlignment(Qt::AlignHCenter);
    nameLabel_->setWordWrap(true);
    column->addWidget(nameLabel_);
    setCursor(Qt::PointingHandCursor);
    setMinimumWidth(kTile);
    setAccessibleName(name);
}

// A failed load is logged and returns a null image, which hasLogo and paintEvent test for.
QImage SearchProviderCard::loadLogoImage(const QString& logoName) {
    const QString path = ResourceBundle::moduleBundle() + QStringLiteral("/Assets/searchlogos/") + logoName +
                         QStringLiteral(".png");
    QImage image(path);
    if (image.isNull()) {
        Log::line(QStringLiteral("❌ Failed to load logo: ") + logoName);
        return {};
    }
    Log::line(QStringLiteral("✅ Loaded logo from Bundle.moduleBundle (Assets/searchlogos): ") + logoName);
    return image;
}

// Without a clock the tween is only ever jumped, so reading it at time 0 gives its end value.
double SearchProviderCard::selection() const { return selection_.valueAt(clock_ ? clock_->monotonicMs() : 0); }

void SearchProviderCard::setSelected(bool selected, bool animated) {
    // Repeating the current state must not restart an ease that is already heading there.
    if (selected == selected_ && selection_.to == (selected ? 1.0 : 0.0)) return;
    selected_ = selected;
    // A change at once also stops a running ease, whose timer would otherwise keep ticking.
    if (!animated || !clock_ || !isVisible()) {
        selection_.jump(selected ? 1 : 0);
        if (timer_ != Clock::kNoTimer) clock_->cancel(timer_);
        timer_ = Clock::kNoTimer;
    } else {
        // From where it stands, so a quick second change does not jump.
        selection_.retarget(selected ? 1 : 0, clock_->monotonicMs(), kSelectionMs, TimingCurve::easeInEaseOut());
        if (timer_ == Clock::kNoTimer) timer_ = clock_->repeating(16, this, [this] { step(); });
    }
    applySelection();
}

// The last tick cancels the timer but still applies the selection, so the end colours are drawn.
void SearchProviderCard::step() {
    if (!selection_.isRunningAt(clock_->monotonicMs())) {
        clock_->cancel(timer_);
        timer_ = Clock::kNoTimer;
    }
    applySelection();
}

void SearchProviderCard::applySelection() {
    const double s = selection();
    // The ends are the tokens themselves, so they follow palette changes.
    const QColor name = s <= 0.0 ? AppColors::primaryText()
                        : s >= 1.0 ? AppColors::blueText()
                                   : mix(AppColors::primaryText(), AppColors::blueText(), s);
    AppColors::setTextColor(nameLabel_, name);
    update();
}

void SearchProviderCard::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // Centres the tile across the card: at a width of 100 it starts at x = 10.
    const QRectF tile((width() - kTile) / 2.0, 0, kTile, kTile);
    const double s = selection();
    QColor on = AppColors::blue();
    on.setAlphaF(0.10);
    QColor off = AppColors::secondaryText();
    off.setAlphaF(0.08);
    // The fill changes in both hue and strength, from 8 % of the secondary text colour to 10 % of
    // the blue.
    const QColor fill = mix(off, on, s);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    // Inset by 1 so that the outline below, 2 wide and centred on this same path, covers 0 to 2
    // and is not cut off at the card's edge.
    p.drawRoundedRect(tile.adjusted(1, 1, -1, -1), 16, 16);
    if (!logo_.isNull()) {
        // Fits the logo into 48 by 48 without distortion: a 200 by 100 image becomes 48 by 24,
        // placed 16 from the tile's left and 28 from its top.
        QSizeF size = QSizeF(logo_.size()).scaled(48, 48, Qt::KeepAspectRatio);
        p.drawImage(QRectF(tile.center().x() - size.width() / 2, tile.center().y() - size.height() / 2, size.width(),
                           size.height()),
                    logo_);
    } else {
        const QRectF glyph(tile.center().x() - 16, tile.center().y() - 16, 32, 32);
        p.drawImage(glyph, SymbolIcons::image(QStringLiteral("magnifyingglass"), 32, AppColors::secondaryText(),
                                              devicePixelRatioF()));
    }
    // The outline fades in through its alpha and is skipped when nothing is selected.
    if (s > 0.0) {
        QColor outline = AppColors::blue();
        outline.setAlphaF(s);
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(outline, 2));
        p.drawRoundedRect(tile.adjusted(1, 1, -1, -1), 16, 16);
    }
}

// A release outside the card emits nothing, so sliding off before letting go cancels the click.
void SearchProviderCard::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) emit clicked();
}
