// The Mode Styles and App Styles tabs of the Styles pane.
#include "model/DropDown.h"
#include "model/ToggleSwitch.h"
#include "settings/StylesSettingsView.h"

#include "actions/ActionButtons.h"
#include "catalogs/StyleManager.h"
#include "model/DesignTokens.h"
#include "notify/CheckboxToggle.h"
#include "settings/AppSelectionView.h"
#include "settings/ProcessingPaneParts.h"
#include "settings/StylePickerMenu.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

using PaneParts::label;
using PaneParts::text;
namespace W = Typography::FontWeight;

// ---- mode defaults ----

ModeStylesView::ModeStylesView(StyleManager* styles, QWidget* parent) : QWidget(parent), styles_(styles) {
    // Creates the controls without their states. The refresh() at the end sets switches, menus and
    // captions from the StyleManager, the same path that runs after a change, so the widgets hold
    // no settings of their own.
    setObjectName(QStringLiteral("ModeStylesView"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(20);
    auto* switchRow = new QHBoxLayout();
    switchRow->setSpacing(10);
    quick_ = new ToggleSwitch({}, this);
    // The visible caption is a separate label, so the switch itself has to be given a name for
    // screen readers.
    quick_->setAccessibleName(text("Enable Quick Style"));
    switchRow->addWidget(label(text("Enable Quick Style"), 13, W::regular, AppColors::primaryText(), this));
    switchRow->addWidget(quick_);
    switchRow->addStretch(1);
    column->addLayout(switchRow);

    // Holds the three mode rows in one widget, so refresh() can hide or show them together with
    // the main switch.
    block_ = new QWidget(this);
    auto* block = new QVBoxLayout(block_);
    block->setContentsMargins(20, 0, 0, 5);
    block->setSpacing(10);
    // Takes the member pointers by reference and fills them in, so they are set before the
    // connections below use them. The returned row has no owner until addLayout() takes it.
    auto modeRow = [&](const char* title, CheckboxToggle*& box, QComboBox*& picker) {
        auto* row = new QHBoxLayout();
        box = new CheckboxToggle(text(title), block_);
        box->setFont(Typography::font(13));
        row->addWidget(box);
        picker = new DropDown(block_);
        picker->setMaximumWidth(200);
        picker->setMinimumWidth(180);
        row->addWidget(picker);
        row->addStretch(1);
        return row;
    };
    auto* transcription = new QVBoxLayout();
    transcription->setSpacing(5);
    transcription->addLayout(modeRow("Transcription Mode", transcription_, transcriptionPicker_));
    note_ = label(text("Note: Styles are only applied to transcription when 'Smart Correction' or 'Apply Style' is enabled."),
                  10, W::regular, AppColors::secondaryText(), block_);
    note_->setWordWrap(true);
    note_->setContentsMargins(24, 0, 0, 0);
    transcription->addWidget(note_);
    block->addLayout(transcription);
    block->addLayout(modeRow("Processing Mode", processing_, processingPicker_));
    block->addLayout(modeRow("Translation Mode", translation_, translationPicker_));
    column->addWidget(block_);
    caption_ = label(QString(), 11, W::regular, AppColors::secondaryText(), this);
    caption_->setWordWrap(true);
    column->addWidget(caption_);
    column->addStretch(1);

    // One save covers both settings: the main switch is set first, then the processing switch if
    // it has no stored value. The refresh then reveals the rows in their new state.
    connect(quick_, &ToggleSwitch::userToggled, this, [this](bool on) {
        styles_->setQuickStyleEnabled(on);
        // Never stored, the processing switch is on once quick styles are.
        if (on && !styles_->hasStoredProcessingQuickStyle()) styles_->setProcessingQuickStyleEnabled(true);
        styles_->saveSettings();
        refresh();
    });
    // Captured by value in the three connections below, because this local is gone by the time a
    // box is toggled.
    const auto stored = [this] {
        styles_->saveSettings();
        refresh();
    };
    connect(transcription_, &QAbstractButton::toggled, this, [this, stored](bool on) {
        styles_->setTranscriptionQuickStyleEnabled(on);
        stored();
    });
    connect(processing_, &QAbstractButton::toggled, this, [this, stored](bool on) {
        styles_->setProcessingQuickStyleEnabled(on);
        stored();
    });
    connect(translation_, &QAbstractButton::toggled, this, [this, stored](bool on) {
        styles_->setTranslationQuickStyleEnabled(on);
        stored();
    });
    // QComboBox emits activated only for a user's choice, so refilling the menus in refresh() does
    // not write a default style back.
    connect(transcriptionPicker_, &QComboBox::activated, this, [this](int index) {
        // Passed on even when it holds no style, because this menu is filled with a "None" entry.
        // The other two pickers have none and ignore an index that yields no style.
        styles_->setTranscriptionDefaultStyleId(StylePickerMenu::styleAt(transcriptionPicker_, index));
    });
    connect(processingPicker_, &QComboBox::activated, this, [this](int index) {
        if (auto id = StylePickerMenu::styleAt(processingPicker_, index)) styles_->setProcessingDefaultStyleId(*id);
    });
    connect(translationPicker_, &QComboBox::activated, this, [this](int index) {
        if (auto id = StylePickerMenu::styleAt(translationPicker_, index)) styles_->setTranslationDefaultStyleId(*id);
    });
    // Keeps the menus in step when the style library changes elsewhere.
    connect(styles_, &StyleManager::stylesChanged, this, &ModeStylesView::refresh);
    refresh();
}

void ModeStylesView::refresh() {
    const bool on = styles_->isQuickStyleEnabled();
    quick_->setChecked(on);
    block_->setVisible(on);
    auto show = [](CheckboxToggle* box, QComboBox* picker, bool checked) {
        // setChecked() emits toggled on a change, and the handlers would then save the settings
        // and call refresh() again from inside refresh(). The blocker lasts until the lambda
        // returns.
        const QSignalBlocker block(box);
        box->setChecked(checked);
        // The menu is shown only for a checked mode; hiding it leaves the mode's default style
        // untouched.
        picker->setVisible(checked);
    };
    show(transcription_, transcriptionPicker_, styles_->isTranscriptionQuickStyleEnabled());
    show(processing_, processingPicker_, styles_->isProcessingQuickStyleEnabled());
    show(translation_, translationPicker_, styles_->isTranslationQuickStyleEnabled());
    note_->setVisible(styles_->isTranscriptionQuickStyleEnabled());
    // Grouped once and used for all three menus, so they offer the same library.
    const auto groups = styles_->groupedStyles();
    StylePickerMenu::fill(transcriptionPicker_, groups, styles_->transcriptionDefaultStyleId(), text("None"));
    StylePickerMenu::fill(processingPicker_, groups, styles_->processingDefaultStyleId());
    StylePickerMenu::fill(translationPicker_, groups, styles_->translationDefaultStyleId());
    // Nothing opens the style popup after a recording, so the off state applies no style.
    caption_->setText(on ? text("When enabled for a mode, the default style is applied immediately upon releasing the key.")
                         : text("When disabled, no style is applied unless an application rule matches."));
}

// ---- per-application rules ----

namespace {
// One rule: application name over its bundle ID, a style menu and a delete button. The row changes
// nothing itself; rebuild() fills the menu and connects both controls, which is why they are
// public.
class RuleRow : public PaneParts::Card {
public:
    RuleRow(const AppTranslationRule& rule, QWidget* parent) : PaneParts::Card(parent, 8, 8, 6) {
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(8, 8, 8, 8);
        row->addWidget(new PaneParts::SymbolMark(QStringLiteral("app"), 24, AppColors::secondaryText(), this));
        auto* texts = new QVBoxLayout();
        texts->setSpacing(2);
        texts->addWidget(label(rule.appName, 13, W::medium, AppColors::primaryText(), this));
        texts->addWidget(label(rule.bundleID, 11, W::regular, AppColors::secondaryText(), this));
        row->addLayout(texts, 1);
        menu = new DropDown(this);
        menu->setFixedWidth(150);
        row->addWidget(menu);
        trash = new SymbolButton(QStringLiteral("trash"), 14, AppColors::red(), this);
        trash->setToolTip(text("Delete Rule"));
        row->addWidget(trash);
    }
    QComboBox* menu = nullptr;
    SymbolButton* trash = nullptr;
};
}  // namespace

AppStylesView::AppStylesView(StyleManager* styles, Workspace* workspace, QWidget* parent)
    : QWidget(parent), styles_(styles), workspace_(workspace) {
    setObjectName(QStringLiteral("AppStylesView"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 10);
    column->setSpacing(12);
    column->addWidget(label(text("Per-Application Styles"), 14, W::semibold, AppColors::primaryText(), this));
    list_ = new QVBoxLayout();
    list_->setSpacing(12);
    column->addLayout(list_);
    add_ = new QPushButton(text("Add Application"), this);
    add_->setFont(Typography::font(13));
    connect(add_, &QPushButton::clicked, this, &AppStylesView::openPicker);
    column->addWidget(add_, 0, Qt::AlignLeft);
    column->addStretch(1);
    // Changes are not patched into the rows: a signal about the rules or the styles rebuilds the
    // whole list, so menus also follow changes in the library.
    connect(styles_, &StyleManager::appRulesChanged, this, &AppStylesView::rebuild);
    connect(styles_, &StyleManager::stylesChanged, this, &AppStylesView::rebuild);
    rebuild();
}

// The row must be an index into the current rules, since value() yields null outside the list and
// the result is dereferenced. The cast holds because rebuild() puts only RuleRow objects into
// rows_. The returned menu lives until the next rebuild.
QComboBox* AppStylesView::styleMenu(int row) const { return static_cast<RuleRow*>(rows_.value(row))->menu; }

QAbstractButton* AppStylesView::deleteButton(int row) const { return static_cast<RuleRow*>(rows_.value(row))->trash; }

void AppStylesView::rebuild() {
    // Deleted at once, not later, which also takes the rows out of the layout and ends their
    // connections. This must therefore not run inside a signal of one of the rows.
    qDeleteAll(rows_);
    rows_.clear();
    const auto groups = styles_->groupedStyles();
    for (const AppTranslationRule& rule : styles_->appRules()) {
        auto* row = new RuleRow(rule, this);
        StylePickerMenu::fill(row->menu, groups, rule.styleID);
        // Copied out of the rule, because the handlers run long after this loop and its reference
        // are gone.
        const QString name = rule.appName;
        const QString bundle = rule.bundleID;
        const QUuid id = rule.id;
        QComboBox* menu = row->menu;
        // Queued: the row goes away with the rebuild the change starts.
        connect(menu, &QComboBox::activated, this, [this, menu, name, bundle](int index) {
            // The style is read now, while the menu still exists; the queued call carries only
            // values. It is dropped if this view is destroyed first.
            if (auto style = StylePickerMenu::styleAt(menu, index))
                QMetaObject::invokeMethod(this, [this, name, bundle, style] { styles_->addAppRule(name, bundle, *style); },
                                          Qt::QueuedConnection);
        });
        connect(row->trash, &QAbstractButton::clicked, this, [this, id] {
            // Queued for the same reason as above: removing the rule at once could delete the
            // button in the middle of its own click.
            QMetaObject::invokeMethod(this, [this, id] { styles_->removeAppRule(id); }, Qt::QueuedConnection);
        });
        list_->addWidget(row);
        // A child created under a parent that is already visible starts hidden, so rows from a
        // later rebuild need this.
        row->show();
        // Kept in the order of appRules(), so an index into rows_ is also the index of the rule.
        rows_ << row;
    }
}

void AppStylesView::addApplication(const QString& name, const QString& bundleID) {
    const QList<Style>& library = styles_->styles();
    // With an empty library this random id stays, so the rule is still added but matches no style;
    // otherwise the first style replaces it.
    QUuid style = QUuid::createUuid();
    if (!library.isEmpty()) style = library.first().id;
    // The first name containing "Professional" wins over the first style: from "Casual",
    // "Professional Email", "Professional" it takes "Professional Email". Case counts, so
    // "professional" does not match and "Casual" would remain.
    for (const Style& s : library)
        if (s.name.contains(QStringLiteral("Professional"), Qt::CaseSensitive)) {
            style = s.id;
            break;
        }
    styles_->addAppRule(name, bundleID, style);
}

void AppStylesView::openPicker() {
    // A second click while a picker is still held does nothing, so two cannot be open together.
    if (picker_) return;
    // The picker reports its choice through this callback; the list then follows from the rule
    // signal, not from here.
    picker_ = new AppSelectionView(
        workspace_, [this](const QString& name, const QString& bundleID) { addApplication(name, bundleID); }, this);
    picker_->setAttribute(Qt::WA_DeleteOnClose);
    picker_->setWindowModality(Qt::WindowModal);
    picker_->show();
}
