/*
 * Paints one action as a table row and turns clicks and hovering into callbacks, tooltips and a
 * background fade. The parts are drawn shapes rather than child widgets, so painting, clicks and
 * tooltips call the same geometry methods and a shape moves together with its hit area. Switch and
 * permission states are asked from the service at each use, so a repaint is enough to show a
 * change. A hover change records a start colour and time, a repeating timer requests repaints, and
 * the colour itself is computed while painting.
 */
#include "actions/ActionZebraRow.h"

#include "actions/ActionPainting.h"
#include "model/DesignTokens.h"
#include "platform/Log.h"

#include <QEnterEvent>
#include <QFontMetricsF>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QToolTip>

using namespace ActionPainting;

namespace {
constexpr qreal kInset = 12;
constexpr qreal kSpacing = 8;
constexpr qreal kSwitchColumn = 50;
constexpr qreal kTriggerColumn = 140;
constexpr qreal kDetailsSize = 14;
QFont titleFont() { return uiFont(13, QFont::Medium); }
QFont descriptionFont() { return uiFont(11); }
QFont badgeFont() { return uiFont(10, QFont::Medium); }
QFont triggerFont() { return uiFont(9, QFont::Normal, true); }
qreal badgeHeight() { return QFontMetricsF(badgeFont()).height() + 8; }
}  // namespace

ActionZebraRow::ActionZebraRow(Action action, bool isEvenRow, bool isGlobalEnabled, ActionService& service,
                               Clock* clock, QWidget* parent)
    : QWidget(parent), action_(std::move(action)), isEvenRow_(isEvenRow), isGlobalEnabled_(isGlobalEnabled),
      service_(service), clock_(clock) {
    setAttribute(Qt::WA_Hover);
    setMouseTracking(true);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Gives the fade a valid start colour; each hover change replaces it.
    fadeFrom_ = fadeTarget();
}

bool ActionZebraRow::switchIsOn() const { return service_.isActionEnabled(action_.id); }

QColor ActionZebraRow::restingColor(bool hovered, bool isEvenRow) {
    if (hovered) return withAlpha(systemBlue(), 0.15);
    if (isEvenRow) return QColor(0, 0, 0, 0);
    return withAlpha(systemGray(), 0.08);
}

// Without a clock or a running timer the final colour applies at once. Otherwise the colour
// depends on elapsed time alone, so late or skipped ticks do not lengthen the fade.
QColor ActionZebraRow::backgroundColor() const {
    if (fadeTimer_ == Clock::kNoTimer || !clock_) return fadeTarget();
    const qreal t = qreal(clock_->monotonicMs() - fadeStart_) / qreal(kHoverFadeMs);
    // A paint can come after the fade's end but before the tick that stops it. Past 1 the easing
    // curve turns back, so the target is returned directly.
    if (t >= 1) return fadeTarget();
    // For example, t = 0.25 gives 0.0625 * 2.5, about 0.16, and t = 0.5 gives exactly 0.5.
    const qreal eased = t * t * (3 - 2 * t);  // ease in, ease out
    return blend(fadeFrom_, fadeTarget(), eased);
}

void ActionZebraRow::setHovered(bool hovered) {
    if (hovered == isHovered_) return;
    // Must be read before isHovered_ flips. It captures the colour showing now, so a pointer that
    // leaves halfway through a fade starts the way back from the blended colour without a jump.
    fadeFrom_ = backgroundColor();
    isHovered_ = hovered;
    if (clock_) {
        // The old timer goes first; once its id is overwritten, nothing here could stop it.
        clock_->cancel(fadeTimer_);
        fadeStart_ = clock_->monotonicMs();
        fadeTimer_ = clock_->repeating(16, this, [this] { stepFade(); });
    }
    update();
}

// Ends the fade once its time is up. Clearing the id is what makes backgroundColor() settle on the
// target, and the closing update() paints that last state.
void ActionZebraRow::stepFade() {
    if (!clock_ || clock_->monotonicMs() - fadeStart_ >= kHoverFadeMs) {
        if (clock_) clock_->cancel(fadeTimer_);
        fadeTimer_ = Clock::kNoTimer;
    }
    update();
}

// Lower-cases everything, then raises a letter only at the start or directly after white space:
// "SCREEN-recording access" becomes "Screen-recording Access", and "3D view" becomes "3d View".
QString ActionZebraRow::capitalized(const QString& key) {
    QString out = key.toLower();  // words are separated by white space only
    bool start = true;
    for (QChar& c : out) {
        if (start && c.isLetter()) c = c.toUpper();
        start = c.isSpace();
    }
    return out;
}

QString ActionZebraRow::displayName(const QString& key, const std::optional<PermissionInfo>& info) {
    return info ? info->displayName : capitalized(key);
}

// At a width of 640 the middle column runs from 12 + 50 + 8 = 70 to 640 - 12 - 140 - 8 = 480.
qreal ActionZebraRow::middleLeft() const { return kInset + kSwitchColumn + kSpacing; }
qreal ActionZebraRow::middleRight() const { return width() - kInset - kTriggerColumn - kSpacing; }

// The badges add one line however many there are, since they are laid out side by side without
// wrapping. The heights and gaps summed here are repeated in badges() and paintEvent(), so they
// must change together.
QSize ActionZebraRow::sizeHint() const {
    qreal h = QFontMetricsF(titleFont()).height() + 4 + QFontMetricsF(descriptionFont()).height();
    if (action_.permissionsRequired && !action_.permissionsRequired->isEmpty()) h += 4 + badgeHeight();
    return {640, int(std::ceil(h + 2 * kInset))};
}

// Centres the text block vertically. At the hinted height this gives exactly kInset; with a hint
// of 60 and a real height of 80 it gives (80 - 36) / 2 = 22.
qreal ActionZebraRow::contentTop() const { return (height() - (sizeHint().height() - 2 * kInset)) / 2; }

QRectF ActionZebraRow::switchRect() const {
    return {kInset, (height() - kSwitchHeight) / 2, kSwitchWidth, kSwitchHeight};
}

QRectF ActionZebraRow::detailsButtonRect() const {
    // After the text column, which takes what the middle column leaves.
    const QFontMetricsF title(titleFont());
    qreal textWidth = title.horizontalAdvance(action_.name);
    textWidth = std::max(textWidth, QFontMetricsF(descriptionFont()).horizontalAdvance(action_.description));
    qreal badgesRight = 0;
    for (const Badge& b : badges()) badgesRight = std::max(badgesRight, b.rect.right() - middleLeft());
    textWidth = std::max(textWidth, badgesRight);
    // Caps the text so that the symbol stays inside the middle column. At a width of 640 that is
    // 410 - 8 - 14 = 388, which puts the symbol at 466 at the furthest, ending at 480.
    const qreal maxText = middleRight() - middleLeft() - kSpacing - kDetailsSize;
    const qreal x = middleLeft() + std::min(textWidth, maxText) + kSpacing;
    return {x, (height() - kDetailsSize) / 2, kDetailsSize, kDetailsSize};
}

// The box hugs its text with 6 on each side, anchored at the right inset, and stops growing at the
// column's width. shownTrigger() elides to that width less the same 12, so the two must stay in
// step.
QRectF ActionZebraRow::triggerRect() const {
    const QFontMetricsF m(triggerFont());
    const qreal w = std::min(kTriggerColumn, m.horizontalAdvance(action_.trigger) + 12);
    const qreal h = m.height() + 4;
    return {width() - kInset - w, (height() - h) / 2, w, h};
}

QString ActionZebraRow::shownTrigger() const {
    return QFontMetricsF(triggerFont()).elidedText(action_.trigger, Qt::ElideMiddle, kTriggerColumn - 12);
}

QString ActionZebraRow::shownDescription() const {
    const qreal room = middleRight() - middleLeft() - kSpacing - kDetailsSize;
    return QFontMetricsF(descriptionFont()).elidedText(action_.description, Qt::ElideRight, room);
}

// Rebuilt on every call with the current permission states. A clickable badge carries the extra
// word "Grant", so a change of state can also change its width and shift the badges after it.
QList<ActionZebraRow::Badge> ActionZebraRow::badges() const {
    QList<Badge> out;
    if (!action_.permissionsRequired) return out;
    const QFontMetricsF m(badgeFont());
    const qreal top = contentTop() + QFontMetricsF(titleFont()).height() + 4 + QFontMetricsF(descriptionFont()).height() + 4;
    qreal x = middleLeft();
    for (const QString& key : *action_.permissionsRequired) {
        Badge b;
        b.key = key;
        b.status = service_.getPermissionStatus(key);
        const QString name = displayName(key, service_.getPermissionInfo(key));
        b.text = b.clickable() ? QStringLiteral("Grant ") + name : name;
        // Left padding, symbol, gap, text and right padding. Text 50 wide gives a badge of 79, and
        // the next one starts 85 further on. paintEvent() places the symbol and text by the same
        // 8, 9 and 4.
        const qreal w = 8 + 9 + 4 + m.horizontalAdvance(b.text) + 8;
        b.rect = QRectF(x, top, w, badgeHeight());
        x += w + 6;
        out << b;
    }
    return out;
}

void ActionZebraRow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), backgroundColor());
    // The hairline along the bottom edge.
    p.setPen(QPen(withAlpha(systemGray(), 0.15), 0.5));
    // A pen 0.5 wide centred 0.25 above the edge covers just the last half unit of the row.
    p.drawLine(QPointF(0, height() - 0.25), QPointF(width(), height() - 0.25));

    drawSwitch(p, switchRect(), switchIsOn(), isGlobalEnabled_);

    const qreal left = middleLeft();
    qreal y = contentTop();
    const QFontMetricsF title(titleFont());
    p.setFont(titleFont());
    p.setPen(AppColors::primaryText());
    // The same room that detailsButtonRect() allows for text, so an elided name ends before the
    // symbol.
    const qreal room = middleRight() - left - kSpacing - kDetailsSize;
    p.drawText(QRectF(left, y, room, title.height()), Qt::AlignLeft | Qt::AlignVCenter,
               title.elidedText(action_.name, Qt::ElideRight, room));
    y += title.height() + 4;
    const QFontMetricsF desc(descriptionFont());
    p.setFont(descriptionFont());
    p.setPen(AppColors::secondaryText());
    p.drawText(QRectF(left, y, room, desc.height()), Qt::AlignLeft | Qt::AlignVCenter, shownDescription());

    p.setFont(badgeFont());
    for (const Badge& b : badges()) {
        const qreal radius = std::min<qreal>(12, b.rect.height() / 2);
        QColor text = Qt::white;
        QString icon;
        if (b.status == ActionService::PermissionStatus::granted) {
            p.setBrush(withAlpha(systemGreen(), 0.10));
            p.setPen(QPen(withAlpha(systemGreen(), 0.30), 1));
            // An outline is centred on its path, so the rectangle shrinks by half the pen's width
            // to keep the stroke inside the badge.
            p.drawRoundedRect(b.rect.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
            text = AppColors::greenText();
            icon = QStringLiteral("checkmark.circle.fill");
        } else {
            // Red is for an explicit denial; every other state that is not granted gets orange.
            const QColor base = b.status == ActionService::PermissionStatus::denied ? systemRed() : systemOrange();
            QLinearGradient g(b.rect.topLeft(), b.rect.topRight());
            g.setColorAt(0, withAlpha(base, 0.8));
            g.setColorAt(1, withAlpha(base, 0.7));
            p.setBrush(g);
            p.setPen(Qt::NoPen);
            p.drawRoundedRect(b.rect, radius, radius);
            icon = b.status == ActionService::PermissionStatus::denied ? QStringLiteral("xmark.circle.fill")
                                                                       : QStringLiteral("exclamationmark.triangle.fill");
        }
        const QRectF iconRect(b.rect.left() + 8, b.rect.center().y() - 4.5, 9, 9);
        // On the coloured buttons the symbol is white with the badge's colour inside.
        drawSymbol(p, icon, iconRect, b.clickable() ? QColor(Qt::white) : systemGreen());
        p.setPen(text);
        p.drawText(QRectF(iconRect.right() + 4, b.rect.top(), b.rect.right() - iconRect.right() - 4, b.rect.height()),
                   Qt::AlignLeft | Qt::AlignVCenter, b.text);
    }

    drawSymbol(p, QStringLiteral("info.circle"), detailsButtonRect(), systemBlue());

    const QRectF t = triggerRect();
    p.setPen(Qt::NoPen);
    p.setBrush(withAlpha(systemBlue(), 0.10));
    p.drawRoundedRect(t, 4, 4);
    p.setFont(triggerFont());
    p.setPen(AppColors::blueText());
    p.drawText(t, Qt::AlignCenter, shownTrigger());
}

void ActionZebraRow::enterEvent(QEnterEvent* event) {
    setHovered(true);
    QWidget::enterEvent(event);
}

void ActionZebraRow::leaveEvent(QEvent* event) {
    setHovered(false);
    QWidget::leaveEvent(event);
}

// Looks the permission up again by key. A key the service does not know is logged and goes no
// further, so the callback always receives real information.
void ActionZebraRow::clickBadge(const QString& key) {
    const std::optional<PermissionInfo> info = service_.getPermissionInfo(key);
    if (!info) {
        Log::line(QStringLiteral("❌ No permission info found for: ") + key);
        return;
    }
    Log::line(QStringLiteral("🔘 Permission button clicked for: ") + key);
    if (onPermissionRequest) onPermissionRequest(key, *info, action_);
}

// The flag keeps a second click from presenting the details again while they are open. It is
// cleared by the callback handed to the presenter, which therefore has to be called on closing.
void ActionZebraRow::clickDetails() {
    if (showingActionDetails_) return;
    showingActionDetails_ = true;
    // The row may be destroyed before the callback runs; the guarded pointer is then null and the
    // callback does nothing.
    QPointer<ActionZebraRow> self(this);
    if (presentDetails)
        presentDetails(action_, [self] {
            if (self) self->showingActionDetails_ = false;
        });
}

// The areas are tried in the order switch, details, badges, and the first hit ends the search. The
// switch and details areas reach a little beyond what is drawn, to make small targets easier to
// hit.
void ActionZebraRow::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    const QPointF at = event->position();
    if (switchRect().adjusted(-2, -4, 2, 4).contains(at)) {
        // The switch reports the flip only; what it shows comes from the service.
        if (isGlobalEnabled_ && onToggle) onToggle();
        update();
        return;
    }
    if (detailsButtonRect().adjusted(-3, -3, 3, 3).contains(at)) {
        clickDetails();
        return;
    }
    for (const Badge& b : badges())
        if (b.clickable() && b.rect.contains(at)) {
            clickBadge(b.key);
            return;
        }
}

// One widget covers several targets, so the tooltip is chosen by position. The details margin
// matches the one used for clicks. Where nothing applies, a tooltip still showing is hidden, and
// returning true keeps the base class from handling the event as well.
bool ActionZebraRow::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const QPointF at = help->pos();
        QString tip;
        if (detailsButtonRect().adjusted(-3, -3, 3, 3).contains(at)) tip = QStringLiteral("View action details");
        for (const Badge& b : badges())
            if (b.clickable() && b.rect.contains(at))
                tip = QStringLiteral("Click to grant ") + displayName(b.key, service_.getPermissionInfo(b.key)) +
                      QStringLiteral(" permission");
        if (tip.isEmpty()) QToolTip::hideText();
        else QToolTip::showText(help->globalPos(), tip, this);
        return true;
    }
    return QWidget::event(event);
}
