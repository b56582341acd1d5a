/*
 * Builds one table row for a rule and paints its striped background. The constructor lays out the
 * switch, the summary chips and the action buttons, and wires each control to a callback passed in
 * by the owner. The row changes no rule itself: it only reports clicks. Hovering changes a flag,
 * which selects the background colour at the next paint.
 */
#include "dictionary/WordReplacementZebraRow.h"

#include "app/LocalizationService.h"
#include "dictionary/DictionaryPageLogic.h"
#include "dictionary/DictionaryWidgets.h"
#include "model/DesignTokens.h"
#include "model/ToggleSwitch.h"

#include <QHBoxLayout>
#include <QPainter>

using namespace DictionaryWidgets;

namespace {
QString tr_(const char* key) { return LocalizationService::shared().localizedString(QString::fromUtf8(key)); }

// Caps the chip at 170 pixels and shortens its text to 154, holding 16 back from the cap. The
// metrics come from the finished chip's own font, so it must exist before the text is measured.
// The tooltip keeps the full text.
QLabel* elidedChip(const QString& text, const QColor& color, QWidget* parent) {
    QLabel* c = chip(text, color, 11, QFont::Medium, 8, 4, 4, parent);
    c->setMaximumWidth(170);
    const QFontMetrics fm(c->font());
    c->setText(fm.elidedText(text, Qt::ElideRight, 170 - 16));
    c->setToolTip(text);
    return c;
}
}  // namespace

WordReplacementZebraRow::WordReplacementZebraRow(const WordReplacement& replacement, bool isEvenRow,
                                                 std::function<void()> onToggle, std::function<void()> onEdit,
                                                 std::function<void()> onDelete, std::function<void()> onView,
                                                 QWidget* parent)
    : QWidget(parent), replacement_(replacement), isEvenRow_(isEvenRow), onView_(std::move(onView)) {
    setObjectName(QStringLiteral("ruleRow"));
    setAttribute(Qt::WA_Hover);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 12, 16, 12);
    row->setSpacing(12);

    auto* switchBox = new QWidget(this);
    switchBox->setFixedWidth(50);
    auto* sl = new QHBoxLayout(switchBox);
    sl->setContentsMargins(0, 0, 0, 0);
    switch_ = new ToggleSwitch({}, switchBox);
    switch_->setScale(0.8);
    // Set before the signal is connected below, so showing the stored state does not call
    // onToggle.
    switch_->setChecked(replacement.isEnabled);
    // The switch has no label of its own: a screen reader tells the rows apart by their rule.
    QStringList terms = replacement.searchTermsArray();
    // Empty terms would leave stray separators in the spoken name.
    terms.removeAll(QString());
    // Both values go into one arg() call, so a term that itself contains "%2" is not taken for a
    // placeholder.
    switch_->setAccessibleName(
        tr_("Replace %1 with %2").arg(terms.join(QStringLiteral(", ")), replacement.replacement));
    sl->addWidget(switch_, 0, Qt::AlignLeft);
    // The callback gets no state, so the owner must work out the new value itself. Since this
    // listens to toggled, a later setChecked that changes the switch also calls it.
    connect(switch_, &QAbstractButton::toggled, this, [onToggle = std::move(onToggle)](bool) {
        if (onToggle) onToggle();
    });
    row->addWidget(switchBox);

    auto* summary = new QHBoxLayout;
    summary->setSpacing(4);
    const DictionaryPageLogic::RowChips chips = DictionaryPageLogic::rowChips(replacement);
    for (const QString& term : chips.terms) summary->addWidget(elidedChip(term, blue(), this));
    // The count stands for the terms that got no chip, such as "+3" for three of them.
    if (chips.more > 0) summary->addWidget(text(QStringLiteral("+%1").arg(chips.more), 10, QFont::Normal, secondaryText(), this));
    summary->addWidget(symbolLabel(QStringLiteral("arrow.right"), 10, secondaryText(), this));
    summary->addWidget(elidedChip(replacement.replacement, green(), this));
    if (replacement.type) {
        QLabel* type = chip(DictionaryPageLogic::typeDisplayName(*replacement.type), purple(), 9, QFont::DemiBold, 6, 3,
                            4, this);
        type->setObjectName(QStringLiteral("typeChip"));
        summary->addWidget(type);
    }
    summary->addStretch(1);
    row->addLayout(summary, 1);

    auto* actions = new QWidget(this);
    actions->setFixedWidth(60);
    auto* al = new QHBoxLayout(actions);
    al->setContentsMargins(0, 0, 0, 0);
    al->setSpacing(8);
    edit_ = iconButton(QStringLiteral("pencil"), 13, orange(), tr_("Edit rule"), actions);
    delete_ = iconButton(QStringLiteral("trash"), 13, red(), tr_("Delete rule"), actions);
    // An empty callback is allowed and makes the button do nothing.
    connect(edit_, &QPushButton::clicked, this, [onEdit = std::move(onEdit)] { if (onEdit) onEdit(); });
    connect(delete_, &QPushButton::clicked, this, [onDelete = std::move(onDelete)] { if (onDelete) onDelete(); });
    al->addWidget(edit_);
    al->addWidget(delete_);
    row->addWidget(actions);
}

bool WordReplacementZebraRow::isSwitchOn() const { return switch_->isChecked(); }

// Hovering wins over striping. Otherwise even rows are transparent and let the parent show
// through, while odd rows get a faint grey.
QColor WordReplacementZebraRow::backgroundColorForRow() const {
    if (isHovered_) {
        QColor c = blue();
        c.setAlphaF(0.15);
        return c;
    }
    if (isEvenRow_) return Qt::transparent;
    QColor c = grey();
    c.setAlphaF(0.08);
    return c;
}

void WordReplacementZebraRow::setHovered(bool hovered) {
    // Skips the repaint when the state is unchanged.
    if (isHovered_ == hovered) return;
    isHovered_ = hovered;
    update();
}

void WordReplacementZebraRow::mouseDoubleClickEvent(QMouseEvent*) {
    // The details open from a double click on the row; its controls keep their own clicks.
    if (onView_) onView_();
}

void WordReplacementZebraRow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), backgroundColorForRow());
    QColor line = grey();
    line.setAlphaF(0.15);
    // A half-pixel separator along the bottom edge: in a row 40 high it spans 39.5 to 40. It is
    // drawn after the background so that the fill does not cover it.
    p.fillRect(QRectF(0, height() - 0.5, width(), 0.5), line);
}
