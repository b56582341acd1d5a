/*
 * Shows a dialog for adding or editing one dictionary rule and hands the entered values to a
 * callback. The constructor builds the widgets, fills them from the rule being edited, connects
 * the change signals and calls refresh once. From then on each edit goes through refresh, which
 * derives the preview, the save button's state and the labels from the fields and selectedType_.
 * Saving checks the trimmed texts, then either shows a temporary error banner or calls the
 * callback and closes. The dialog does not store the rule itself.
 */
#include "dictionary/WordReplacementEditModal.h"

#include "model/DesignTokens.h"

#include "app/LocalizationService.h"
#include "catalogs/ProfessionService.h"
#include "dictionary/DictionaryPageLogic.h"
#include "dictionary/DictionaryWidgets.h"
#include "model/DropDown.h"
#include "platform/Clock.h"
#include "platform/Platform.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

using namespace DictionaryWidgets;
namespace L = DictionaryPageLogic;

namespace {
// The literal is the lookup key, so rewording one in this code changes which translation is looked
// up, not just the text.
QString tr_(const char* key) { return LocalizationService::shared().localizedString(QString::fromUtf8(key)); }

QLabel* heading(const char* key, QWidget* parent) { return text(tr_(key), 15, QFont::DemiBold, primaryText(), parent); }

// Adding the layout to the form hands over its ownership and fixes its place, so sections appear
// in the order of these calls.
QVBoxLayout* section(QVBoxLayout* form) {
    auto* s = new QVBoxLayout;
    s->setSpacing(6);
    s->setContentsMargins(4, 0, 4, 0);
    form->addLayout(s);
    return s;
}

QLineEdit* field(const char* placeholder, QWidget* parent) {
    auto* f = new QLineEdit(parent);
    f->setPlaceholderText(tr_(placeholder));
    f->setFont(uiFont(14));
    f->setMinimumHeight(28);
    return f;
}

// Two lines per spacing item: the label and its example.
class SpacingDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // The base hint measures the item's own text, the label; the added 120 leaves width for the
    // example, which is not in the model. The height matches paint: 3 + 18 + 16 + 3 = 40.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QSize s = QStyledItemDelegate::sizeHint(option, index);
        return {s.width() + 120, 40};
    }
    // Both lines drawn here (the style's item would draw the name a second time), on the
    // drop-down list's highlight when the row is under the pointer or the keyboard.
    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const bool highlighted = option.state.testFlag(QStyle::State_Selected);
        // The painter is shared with the other rows, so the font, pen and antialiasing set here
        // must not outlast this row.
        p->save();
        if (highlighted) {
            QPainterPath shape;
            shape.addRoundedRect(QRectF(option.rect), DropDown::kRowRadius, DropDown::kRowRadius);
            p->setRenderHint(QPainter::Antialiasing);
            p->fillPath(shape, AppColors::selectionFill());
        }
        // The constructor stores the enum value as an int in this role; a row without that data
        // would read as 0, which is keepSpaces.
        const auto opt = SpacingOption(index.data(Qt::UserRole).toInt());
        const QRect r = option.rect.adjusted(8, 3, -8, -3);
        p->setFont(uiFont(13, QFont::Medium));
        p->setPen(highlighted ? AppColors::selectionText() : primaryText());
        p->drawText(QRect(r.x(), r.y(), r.width(), 18), Qt::AlignVCenter | Qt::AlignLeft, L::spacingLabel(opt));
        p->setFont(uiFont(11));
        p->setPen(highlighted ? AppColors::selectionText() : secondaryText());
        // For a row starting at y = 100, r starts at 103: the label takes 103 to 121, the example
        // 121 to 137, and 3 pixels stay free below.
        p->drawText(QRect(r.x(), r.y() + 18, r.width(), 16), Qt::AlignVCenter | Qt::AlignLeft, L::spacingExample(opt));
        p->restore();
    }
};
}  // namespace

WordReplacementEditModal::WordReplacementEditModal(std::optional<WordReplacement> replacement, OnSave onSave,
                                                   QWidget* parent, Clock* clock, TypesSource types)
    : QDialog(parent), replacement_(std::move(replacement)), onSave_(std::move(onSave)),
      clock_(clock ? clock : Platform::shared().clock) {
    setObjectName(QStringLiteral("wordReplacementEditModal"));
    makeSheet(this, kWidth, kHeight);
    // Read from the member, because the parameter has already been moved from; the same goes for
    // onSave.
    const bool editing = replacement_.has_value();
    setWindowTitle(editing ? tr_("Edit Rule") : tr_("Add New Rule"));

    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(28, 24, 28, 20);
    v->setSpacing(12);

    auto* header = new QHBoxLayout;
    header->addWidget(text(editing ? tr_("Edit Rule") : tr_("Add New Rule"), 22, QFont::Bold, primaryText(), this));
    header->addStretch(1);
    auto* close = new WindowParts::CloseButton(this, 18);
    close->setToolTip(tr_("Close"));
    // Closing here and the Cancel button both go through reject, so the edits are dropped and
    // onSave_ is not called.
    connect(close, &QAbstractButton::clicked, this, &QDialog::reject);
    header->addWidget(close);
    v->addLayout(header);

    // With every section, the preview and the error banner the form is taller than
    // the sheet: then it scrolls rather than squeezing its lines.
    auto* formScroll = new QScrollArea(this);
    formScroll->setObjectName(QStringLiteral("formScroll"));
    formScroll->setFrameShape(QFrame::NoFrame);
    // Lets the scroll area stretch formBox to the viewport's width; otherwise the form would keep
    // its own preferred size.
    formScroll->setWidgetResizable(true);
    formScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    formScroll->viewport()->setAutoFillBackground(false);
    auto* formBox = new QWidget(formScroll);
    formBox->setAutoFillBackground(false);
    auto* form = new QVBoxLayout(formBox);
    form->setContentsMargins(0, 0, 0, 0);
    form->setSpacing(12);
    formScroll->setWidget(formBox);
    // The form takes all spare height and is the only part that scrolls; the header, error banner
    // and buttons stay outside it and remain in view.
    v->addWidget(formScroll, 1);

    // The widgets below are created with the dialog as parent, but the layouts move them into
    // formBox, which is what makes them scroll with the form.
    QVBoxLayout* terms = section(form);
    auto* termsHead = new QHBoxLayout;
    termsHead->addWidget(heading("Search Terms", this));
    termsHead->addStretch(1);
    termsHead->addWidget(text(tr_("Use | to separate multiple"), 12, QFont::Normal, secondaryText(), this));
    terms->addLayout(termsHead);
    searchField_ = field("e.g., Helo|Helloo|heloo", this);
    searchField_->setObjectName(QStringLiteral("searchTermsField"));
    terms->addWidget(searchField_);
    auto* info = new QHBoxLayout;
    info->setContentsMargins(0, 4, 0, 0);
    info->addWidget(symbolLabel(QStringLiteral("info.circle"), 12, blue(), this));
    info->addWidget(text(tr_("Each term will be replaced with the text below"), 12, QFont::Normal, secondaryText(), this));
    info->addStretch(1);
    terms->addLayout(info);

    QVBoxLayout* repl = section(form);
    repl->addWidget(heading("Replacement Text", this));
    replacementField_ = field("e.g., Hello", this);
    replacementField_->setObjectName(QStringLiteral("replacementField"));
    repl->addWidget(replacementField_);
    // Heading and chips sit in one container, so refresh can show or hide the whole preview at
    // once and a hidden one takes no room.
    preview_ = new QWidget(this);
    auto* pv = new QVBoxLayout(preview_);
    pv->setContentsMargins(4, 8, 4, 0);
    pv->setSpacing(6);
    pv->addWidget(text(tr_("Preview:"), 12, QFont::Medium, secondaryText(), preview_));
    previewChips_ = new QWidget(preview_);
    // Constructing the layout with the widget installs it there. refresh casts it back to
    // QHBoxLayout without a check, so the type must stay the same.
    new QHBoxLayout(previewChips_);
    previewChips_->layout()->setContentsMargins(0, 0, 0, 0);
    previewChips_->layout()->setSpacing(8);
    pv->addWidget(previewChips_);
    repl->addWidget(preview_);

    QVBoxLayout* spacing = section(form);
    spacing->addWidget(heading("Spacing Control", this));
    spacing_ = new DropDown(this);
    spacing_->setObjectName(QStringLiteral("spacingPicker"));
    spacing_->setFont(uiFont(13));
    spacing_->setToolTip(tr_("Spacing Option"));
    spacing_->setItemDelegate(new SpacingDelegate(spacing_));
    // Rows follow allCases, which the selection by indexOf further down depends on. Each row
    // carries its enum value as an int, read back by refresh, saveRule and the delegate.
    for (SpacingOption o : SpacingOptions::allCases()) spacing_->addItem(L::spacingLabel(o), int(o));
    for (int i = 0; i < spacing_->count(); ++i) spacing_->setItemData(i, spacing_->itemData(i), Qt::UserRole);
    spacing->addWidget(spacing_);
    spacingExample_ = text(QString(), 11, QFont::Normal, secondaryText(), this);
    spacingExample_->setContentsMargins(0, 4, 0, 0);
    spacing->addWidget(spacingExample_);

    // A widget of its own rather than a bare layout, so that refresh can hide the whole section
    // when no types are offered.
    typeSection_ = new QWidget(this);
    auto* ts = new QVBoxLayout(typeSection_);
    ts->setContentsMargins(4, 0, 4, 0);
    ts->setSpacing(6);
    ts->addWidget(heading("Term Type", typeSection_));
    typeButton_ = new QPushButton(typeSection_);
    typeButton_->setObjectName(QStringLiteral("typeMenuButton"));
    typeButton_->setMaximumWidth(200);
    typeButton_->setMinimumWidth(200);
    typeButton_->setStyleSheet(QStringLiteral("QPushButton { border: 1px solid rgba(142,142,147,0.3); border-radius: 6px;"
                                              " padding: 8px; text-align: left; background: transparent; }"
                                              "QPushButton::menu-indicator { image: none; width: 0; }"));
    // The button has no text of its own: a label and a chevron are laid out inside it, which is
    // why the style sheet above removes the built-in menu indicator.
    auto* tb = new QHBoxLayout(typeButton_);
    tb->setContentsMargins(8, 0, 8, 0);
    typeLabel_ = text(QString(), 13, QFont::Normal, primaryText(), typeButton_);
    typeLabel_->setObjectName(QStringLiteral("typeMenuLabel"));
    tb->addWidget(typeLabel_);
    tb->addStretch(1);
    tb->addWidget(symbolLabel(QStringLiteral("chevron.up.chevron.down"), 10, secondaryText(), typeButton_));
    typeButton_->setFixedHeight(32);
    typeMenu_ = new QMenu(typeButton_);
    DropDown::dressMenu(typeMenu_);
    typeButton_->setMenu(typeMenu_);
    ts->addWidget(typeButton_);
    ts->addWidget(text(tr_("This rule will be categorized under specific profession type"), 11, QFont::Normal,
                       secondaryText(), typeSection_));
    form->addWidget(typeSection_);
    // Absorbs leftover height, so the sections keep their natural size at the top instead of
    // spreading out.
    form->addStretch(1);

    errorBanner_ = new QWidget(this);
    errorBanner_->setObjectName(QStringLiteral("errorBanner"));
    errorBanner_->setAttribute(Qt::WA_StyledBackground);
    // The selector names the banner, so the tinted, rounded background is not repeated on the icon
    // and label inside it.
    errorBanner_->setStyleSheet(QStringLiteral("#errorBanner { background: rgba(229,57,53,0.1); border-radius: 8px; }"));
    auto* eb = new QHBoxLayout(errorBanner_);
    eb->setContentsMargins(16, 8, 16, 8);
    eb->addWidget(symbolLabel(QStringLiteral("exclamationmark.triangle"), 14, red(), errorBanner_));
    errorLabel_ = text(QString(), 13, QFont::Normal, red(), errorBanner_);
    eb->addWidget(errorLabel_, 1);
    // While hidden the banner takes no space in the layout; showError brings it up above the
    // buttons.
    errorBanner_->hide();
    v->addWidget(errorBanner_);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(16);
    buttons->setContentsMargins(0, 0, 0, 8);
    buttons->addStretch(1);
    QPushButton* cancel = secondaryButton(tr_("Cancel"), this);
    cancel->setMinimumWidth(80);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    save_ = primaryButton(editing ? tr_("Update Rule") : tr_("Add Rule"), this);
    save_->setObjectName(QStringLiteral("saveButton"));
    save_->setMinimumWidth(100);
    connect(save_, &QPushButton::clicked, this, &WordReplacementEditModal::saveRule);
    buttons->addWidget(cancel);
    buttons->addWidget(save_);
    buttons->addStretch(1);
    v->addLayout(buttons);

    // What is shown when the editor opens: the profession's types, then the rule.
    const std::optional<QStringList> offered =
        types ? types() : ProfessionService::shared().getSelectedProfession().types;
    // No value and an empty list have the same effect: availableTypes_ stays empty and refresh
    // hides the type section.
    if (offered) availableTypes_ = *offered;
    if (replacement_) {
        searchField_->setText(replacement_->searchTerms);
        replacementField_->setText(replacement_->replacement);
        spacing_->setCurrentIndex(int(SpacingOptions::allCases().indexOf(replacement_->spacingOption)));
        // The rule's type is kept even when it is not among the offered ones or the section is
        // hidden; only selectType changes it, so saving untouched passes it on as it was.
        selectedType_ = replacement_->type;
    }
    typeMenu_->addAction(tr_("General (All Types)"), this, [this] { selectType(std::nullopt); });
    // The type is captured by value because the action fires long after the loop variable is gone.
    for (const QString& t : availableTypes_) typeMenu_->addAction(L::typeDisplayName(t), this, [this, t] { selectType(t); });

    // Connected only after the fields are filled, so loading a rule does not run refresh on a
    // half-filled form. The direct call below then sets the initial state, which a new rule needs
    // too, as nothing has changed yet.
    connect(searchField_, &QLineEdit::textChanged, this, &WordReplacementEditModal::refresh);
    connect(replacementField_, &QLineEdit::textChanged, this, &WordReplacementEditModal::refresh);
    connect(spacing_, &QComboBox::currentIndexChanged, this, &WordReplacementEditModal::refresh);
    refresh();
}

// Picking a menu entry changes no field that is connected to refresh, so it is called here.
// nullopt stands for the general entry.
void WordReplacementEditModal::selectType(const std::optional<QString>& type) {
    selectedType_ = type;
    refresh();
}

void WordReplacementEditModal::refresh() {
    const QString terms = searchField_->text();
    const QString repl = replacementField_->text();
    // Tests the text as typed, without trimming. Text that only trimming empties therefore enables
    // the button, and saveRule then turns it down with a message.
    save_->setEnabled(!terms.isEmpty() && !repl.isEmpty());

    const bool showPreview = !terms.isEmpty() && !repl.isEmpty();
    preview_->setVisible(showPreview);
    auto* chips = static_cast<QHBoxLayout*>(previewChips_->layout());
    // takeAt hands over the layout item but not its widget, so both are deleted; the trailing
    // stretch has no widget, and deleting null does nothing. Immediate deletion matters, because
    // previewChips() searches by name and would otherwise still find old chips.
    while (QLayoutItem* item = chips->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    if (showPreview) {
        const L::Preview p = L::preview(terms);
        for (const QString& c : p.chips) {
            QLabel* chipLabel = chip(c, red(), 11, QFont::Medium, 8, 4, 4, previewChips_);
            chipLabel->setObjectName(QStringLiteral("previewChip"));
            chips->addWidget(chipLabel);
        }
        if (p.more > 0) {
            // The localized text carries a %lld placeholder, which QString::arg does not
            // recognise, so it is replaced as plain text: with 3 left over, "+%lld more" becomes
            // "+3 more".
            QLabel* count = text(tr_("+%lld more").replace(QStringLiteral("%lld"), QString::number(p.more)), 11,
                                 QFont::Normal, secondaryText(), previewChips_);
            count->setObjectName(QStringLiteral("previewCount"));
            chips->addWidget(count);
        }
        chips->addWidget(symbolLabel(QStringLiteral("arrow.right"), 12, secondaryText(), previewChips_));
        QLabel* to = chip(repl, green(), 11, QFont::Medium, 8, 4, 4, previewChips_);
        to->setObjectName(QStringLiteral("previewReplacement"));
        chips->addWidget(to);
        chips->addStretch(1);
    }

    spacingExample_->setText(L::spacingExample(SpacingOption(spacing_->currentData().toInt())));
    // Depends only on the offered types, not on the rule, so a rule with a type does not bring the
    // section up by itself.
    typeSection_->setVisible(!availableTypes_.isEmpty());
    // The label sits in a style-sheeted button; its own sheet leaves the colour to its palette.
    typeLabel_->setText(selectedType_ ? L::typeDisplayName(*selectedType_) : tr_("General (All Types)"));
    typeLabel_->setStyleSheet(QStringLiteral("QLabel { background: transparent; border: none; padding: 0; }"));
    AppColors::setTextColor(typeLabel_, selectedType_ ? AppColors::purpleText() : primaryText());
}

// Finds the chips by object name, in the order refresh created them. The replacement chip has
// another name and is left out, as is the count.
QStringList WordReplacementEditModal::previewChips() const {
    QStringList out;
    for (QLabel* l : previewChips_->findChildren<QLabel*>(QStringLiteral("previewChip"))) out << l->text();
    return out;
}

// The count label exists only when refresh had terms left over, so its absence gives an empty
// string.
QString WordReplacementEditModal::previewCountText() const {
    QLabel* l = previewChips_->findChild<QLabel*>(QStringLiteral("previewCount"));
    return l ? l->text() : QString();
}

// isHidden reflects the last setVisible call on the preview itself; isVisible would also be false
// whenever the dialog is not on screen.
bool WordReplacementEditModal::isPreviewShown() const { return !preview_->isHidden(); }

// Search terms are checked first, so with both fields blank the message is about them. A failed
// check leaves the dialog open with its contents unchanged.
void WordReplacementEditModal::saveRule() {
    const QString terms = L::trimSpacesAndTabs(searchField_->text());
    if (terms.isEmpty()) return showError(QStringLiteral("Search terms cannot be empty"));
    const QString repl = L::trimSpacesAndTabs(replacementField_->text());
    if (repl.isEmpty()) return showError(QStringLiteral("Replacement text cannot be empty"));
    // The callback gets the trimmed texts and runs before accept, so it finishes while the dialog
    // is still open. Without a callback the dialog simply closes.
    if (onSave_) onSave_(terms, repl, SpacingOption(spacing_->currentData().toInt()), selectedType_);
    accept();
}

void WordReplacementEditModal::showError(const QString& message) {
    errorMessage_ = message;
    showingError_ = true;
    errorLabel_->setText(message);
    errorBanner_->show();
    // Timing goes through clock_, so a caller that passes its own clock controls when the banner
    // disappears. Only the flag and the banner are reset; errorMessage_ keeps the last text.
    clock_->singleShot(3000, this, [this] {
        showingError_ = false;
        errorBanner_->hide();
    });
}
