/*
 * Paints one custom action as a single widget and finds out from the pointer position which of its
 * drawn controls was meant. The switch, buttons and badge are not child widgets: the same rect
 * methods serve painting, clicks and tooltips, so moving one moves all three. The layout runs
 * inward from both edges, and the text gets the room between. The row changes nothing in its
 * action; it reports through onToggle, onEdit and onDelete, the last only after a confirmation.
 */
#include "actions/CustomActionRow.h"

#include "account/AlertPresenter.h"
#include "actions/ActionPainting.h"
#include "actions/ActionTypeText.h"
#include "app/MessageBoxAlertPresenter.h"
#include "model/DesignTokens.h"

#include <QFontMetricsF>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QRegularExpression>
#include <QToolTip>

using namespace ActionPainting;

namespace {
constexpr qreal kLeft = 16;
constexpr qreal kTop = 10;
constexpr qreal kSpacing = 12;
constexpr qreal kButton = 18;
QFont titleFont() { return uiFont(13, QFont::Medium); }
QFont badgeFont() { return uiFont(9, QFont::Bold); }
QFont triggerFont() { return uiFont(11); }
QFont scriptFont() { return uiFont(10, QFont::Normal, true); }
// Two pixels of padding above and below the text; sizeHint() and paintEvent() both rely on this
// height.
qreal badgeHeight() { return QFontMetricsF(badgeFont()).height() + 4; }
}  // namespace

CustomActionRow::CustomActionRow(CustomAction action, bool isEvenRow, QWidget* parent)
    : QWidget(parent), action_(std::move(action)), isEvenRow_(isEvenRow) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

// Any type not listed gets the gray badge, so an unfamiliar stored type still paints.
CustomActionRow::TypeColors CustomActionRow::typeColors(const QString& t) {
    if (t == QLatin1String("applescript")) return {systemPurple(), Qt::white};
    if (t == QLatin1String("shell")) return {systemOrange(), Qt::black};
    if (t == QLatin1String("nsworkspace")) return {systemBlue(), Qt::white};
    return {systemGray(), Qt::white};
}

QColor CustomActionRow::stripeColor(bool isEvenRow) {
    return isEvenRow ? QColor(0, 0, 0, 0) : withAlpha(systemGray(), 0.05);
}

// Adds up the three text lines, two gaps of 4 and the margins, rounding up so that no fraction is
// cut off. The fixed vertical policy makes this the row's height in a layout, while the width of
// 640 is only a preference.
QSize CustomActionRow::sizeHint() const {
    const qreal h = std::max(QFontMetricsF(titleFont()).height(), badgeHeight()) + 4 +
                    QFontMetricsF(triggerFont()).height() + 4 + QFontMetricsF(scriptFont()).height();
    return {640, int(std::ceil(h + 2 * kTop))};
}

QRectF CustomActionRow::switchRect() const {
    return {kLeft, (height() - kSwitchHeight) / 2, kSwitchWidth, kSwitchHeight};
}
// The right-hand controls are chained from this one. In a row 640 wide, delete starts at 606, edit
// at 576, and the type badge ends at 564.
QRectF CustomActionRow::deleteButtonRect() const {
    return {width() - kLeft - kButton, (height() - kButton) / 2, kButton, kButton};
}
QRectF CustomActionRow::editButtonRect() const { return deleteButtonRect().translated(-kButton - kSpacing, 0); }
QRectF CustomActionRow::typeBadgeRect() const {
    const QString text = ActionTypeText::badge(action_.executionType);
    // The extra 12 is 6 pixels on either side of the centred text. A longer badge moves
    // textRight() left and so narrows the text column.
    const qreal w = QFontMetricsF(badgeFont()).horizontalAdvance(text) + 12;
    return {editButtonRect().left() - kSpacing - w, (height() - badgeHeight()) / 2, w, badgeHeight()};
}
qreal CustomActionRow::textRight() const { return typeBadgeRect().left() - kSpacing; }

// Reduces the script to one line that fits the text column. It is trimmed first, so blank lines at
// its start do not become the line shown.
QString CustomActionRow::shownScript() const {
    QString line = ActionTypeText::detailLine(action_.executionType, action_.script.trimmed());
    // Looks for the Unicode line and paragraph separators too, as they can also break a line.
    const qsizetype end = line.indexOf(QRegularExpression(QStringLiteral("[\\r\\n\\x{2028}\\x{2029}]")));
    const bool more = end >= 0;
    if (more) line = line.left(end);
    const qreal room = textRight() - (kLeft + kSwitchWidth + kSpacing);
    const QFontMetricsF m(scriptFont());
    // Marks that further lines follow even when the first one fits: "echo one" with more below it
    // shows as "echo one…".
    if (more && m.horizontalAdvance(line + QChar(0x2026)) <= room) return line + QChar(0x2026);
    return m.elidedText(line, Qt::ElideRight, room);
}

void CustomActionRow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), stripeColor(isEvenRow_));
    drawSwitch(p, switchRect(), action_.enabled, true);

    const qreal left = kLeft + kSwitchWidth + kSpacing;
    const qreal room = textRight() - left;
    const QFontMetricsF title(titleFont());
    const qreal firstLine = std::max(title.height(), badgeHeight());
    // Centres the text block if the row is taller than its hint. At exactly the hinted height this
    // gives the top margin of 10.
    qreal y = (height() - (sizeHint().height() - 2 * kTop)) / 2;

    const QString custom = QStringLiteral("CUSTOM");
    const qreal customWidth = QFontMetricsF(badgeFont()).horizontalAdvance(custom) + 12;
    // Room for the gap and the "CUSTOM" badge is set aside before eliding, so a long title cannot
    // push the badge into the type badge. The lower bound of 0 covers a row too narrow for both.
    const QString shownTitle = title.elidedText(action_.title, Qt::ElideRight, std::max<qreal>(0, room - 6 - customWidth));
    p.setFont(titleFont());
    p.setPen(AppColors::primaryText());
    const qreal titleWidth = title.horizontalAdvance(shownTitle);
    p.drawText(QRectF(left, y, titleWidth + 1, firstLine), Qt::AlignLeft | Qt::AlignVCenter, shownTitle);
    // Placed after the title as shown, not as stored, so the badge follows directly behind a short
    // or an elided title.
    const QRectF customRect(left + titleWidth + 6, y + (firstLine - badgeHeight()) / 2, customWidth, badgeHeight());
    p.setPen(Qt::NoPen);
    p.setBrush(systemYellow());
    p.drawRoundedRect(customRect, 4, 4);
    p.setFont(badgeFont());
    p.setPen(Qt::black);
    p.drawText(customRect, Qt::AlignCenter, custom);
    y += firstLine + 4;

    const QFontMetricsF trig(triggerFont());
    p.setFont(triggerFont());
    p.setPen(AppColors::secondaryText());
    p.drawText(QRectF(left, y, room, trig.height()), Qt::AlignLeft | Qt::AlignVCenter,
               trig.elidedText(shownTrigger(), Qt::ElideRight, room));
    y += trig.height() + 4;
    p.setFont(scriptFont());
    p.setPen(AppColors::secondaryText());
    p.drawText(QRectF(left, y, room, QFontMetricsF(scriptFont()).height()), Qt::AlignLeft | Qt::AlignVCenter,
               shownScript());

    const TypeColors colors = typeColors(action_.executionType);
    p.setPen(Qt::NoPen);
    p.setBrush(colors.background);
    p.drawRoundedRect(typeBadgeRect(), 4, 4);
    p.setFont(badgeFont());
    p.setPen(colors.text);
    p.drawText(typeBadgeRect(), Qt::AlignCenter, ActionTypeText::badge(action_.executionType));

    drawSymbol(p, QStringLiteral("pencil.circle.fill"), editButtonRect(), systemBlue());
    drawSymbol(p, QStringLiteral("trash.circle.fill"), deleteButtonRect(), systemRed());
}

// Asks first and deletes nothing itself. The presenter set on the row comes before the shared one.
void CustomActionRow::requestDelete() {
    // A second click while the question is open is ignored.
    if (showDeleteConfirmation_) return;
    AlertRequest question;
    question.title = QStringLiteral("Delete Action?");
    question.text = QStringLiteral("Are you sure you want to delete '") + action_.title +
                    QStringLiteral("'? This cannot be undone.");
    question.style = AlertRequest::Style::warning;
    question.buttons = {QStringLiteral("Delete"), QStringLiteral("Cancel")};
    question.destructiveButton = kDeleteButton;
    question.cancelButton = kCancelButton;
    question.window = window();
    AlertPresenter* presenter = alerts ? alerts : AlertPresenter::shared();
    if (!presenter) {
        // Before the program has installed its presenter: ask with message boxes all the same.
        static MessageBoxAlertPresenter fallback;
        presenter = &fallback;
    }
    // Set before presenting, because a presenter that answers at once would clear the flag first
    // and leave it stuck at true.
    showDeleteConfirmation_ = true;
    QPointer<CustomActionRow> self(this);
    // onDelete is copied into the callback, so a confirmed deletion still goes through if the row
    // was destroyed while the question was open. The flag is cleared before the call, which may
    // itself remove the row.
    presenter->present(question, [self, confirmed = onDelete](int button) {
        if (self) self->showDeleteConfirmation_ = false;
        if (button == kDeleteButton && confirmed) confirmed();
    });
}

void CustomActionRow::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    const QPointF at = event->position();
    // The areas that react are a little larger than what is drawn. The buttons grow by 2 pixels on
    // each side, which leaves 8 of the 12 between them, so they cannot overlap.
    if (switchRect().adjusted(-2, -4, 2, 4).contains(at)) {
        // The row does not flip action_.enabled here; the switch is drawn from that value, so it
        // changes only when the action does.
        if (onToggle) onToggle();
    } else if (editButtonRect().adjusted(-2, -2, 2, 2).contains(at)) {
        if (onEdit) onEdit();
    } else if (deleteButtonRect().adjusted(-2, -2, 2, 2).contains(at)) {
        requestDelete();
    }
}

// The buttons are only painted and have no tooltips of their own, so the text is chosen by
// position, using the same enlarged areas as the clicks.
bool CustomActionRow::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        QString tip;
        if (editButtonRect().adjusted(-2, -2, 2, 2).contains(help->pos())) tip = QStringLiteral("Edit custom action");
        if (deleteButtonRect().adjusted(-2, -2, 2, 2).contains(help->pos())) tip = QStringLiteral("Delete custom action");
        // Hides a tip left over from a button when the pointer is elsewhere in the row. Returning
        // true marks the event as handled in either case.
        if (tip.isEmpty()) QToolTip::hideText();
        else QToolTip::showText(help->globalPos(), tip, this);
        return true;
    }
    return QWidget::event(event);
}
