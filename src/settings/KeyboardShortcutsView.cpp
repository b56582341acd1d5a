/*
 * Builds and runs the pane in which the user sets the hold delay, picks a key for each of five
 * modes and opens the delay and hotkey windows. Until accessibility is granted a stack shows a
 * permission page instead of the settings. A picked key travels through pickerChanged: the
 * selection changes, the writer stores it, the running monitor is told, and then pickers, hints
 * and summary are redrawn from the selections. The delay takes a similar path from the slider
 * through applyDelay. The `filling_` flag marks changes made by the code itself, so that loading
 * stored values is not taken for user input and written back.
 */
#include "settings/KeyboardShortcutsView.h"

#include "app/AppDelegate.h"
#include "app/LocalizationService.h"
#include "app/WindowPlacement.h"
#include "model/DesignTokens.h"
#include "model/DropDown.h"
#include "model/HotkeyConfiguration.h"
#include "model/PushButton.h"
#include "model/WindowParts.h"
#include "notify/PermissionRow.h"
#include "platform/Defaults.h"
#include "platform/Log.h"
#include "recording/KeyboardMonitor.h"
#include "settings/DelaySettingsDialog.h"
#include "settings/HotkeySelectionWindow.h"
#include "settings/SettingsPermissionGate.h"
#include "settings/SettingsRow.h"
#include "settings/SettingsSection.h"

#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QShowEvent>
#include <QSlider>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace {
// These names identify a card in lookups such as select, picker and hints, and they prefix the
// picker's object name, so changing one changes what callers and widget lookups must use.
const QString kTranscription = QStringLiteral("transcription");
const QString kProcessing = QStringLiteral("processing");
const QString kAction = QStringLiteral("action");
const QString kTranslation = QStringLiteral("translation");
const QString kScreenIntelligence = QStringLiteral("screen_intelligence");

QString tr_(const QString& key) { return LocalizationService::shared().localizedString(key); }

QLabel* text(const QString& content, const QFont& font, const QColor& color, QWidget* parent) {
    QLabel* label = WindowParts::textLabel(content, font, color, parent, Qt::AlignLeft | Qt::AlignVCenter);
    return label;
}

// The bullet is part of the label's text, so refreshHints, which replaces the whole text, has to
// add it again.
QLabel* hint(const QString& content, QWidget* parent) {
    return text(QStringLiteral("• ") + content, Typography::font(11), AppColors::secondaryText(), parent);
}

QFrame* divider(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setObjectName(QStringLiteral("divider"));
    line->setFixedHeight(1);
    QPalette palette = line->palette();
    palette.setColor(QPalette::Window, AppColors::separator());
    line->setPalette(palette);
    // A plain widget does not paint its palette's Window colour by itself; without this the line
    // would stay invisible.
    line->setAutoFillBackground(true);
    return line;
}

// The picker's text of an option, named as this keyboard names its keys.
QString optionText(HotkeyOption option, const KeyNames& names) {
    // Only an option without a key falls back to its translated display name; the others take the
    // keyboard's own name.
    const std::optional<KeyUsed> key = option.keyUsed();
    return key ? names.name(*key) : tr_(option.displayName());
}

// The key as the hints and the caps name it, the picker's name: "Right Alt"; a dash would
// read as a name gone missing, so a mode without a key says so in words.
QString hintKey(HotkeyOption option, const KeyNames& names) {
    const std::optional<KeyUsed> key = option.keyUsed();
    return key ? names.name(*key) : tr_(QStringLiteral("Not assigned"));
}

// One decimal matches the slider's steps of a tenth. asprintf ignores the locale, so the separator
// is a point in every language.
QString delayValueText(double seconds) {
    return tr_(QStringLiteral("%1 seconds")).arg(QString::asprintf("%.1f", seconds));
}

// The slider works in whole tenths of a second. The value is clamped first and then rounded to the
// nearest step: with 0.72 inside the limits, 7.2 becomes step 7, and 0.75 gives 7.5, which lround
// takes away from zero to 8.
int sliderStep(double seconds) {
    const double clamped = std::clamp(seconds, KeyboardShortcutsView::kMinimumDelay, KeyboardShortcutsView::kMaximumDelay);
    return static_cast<int>(std::lround(clamped * 10));
}
}  // namespace

// MARK: - ShortcutRow

ShortcutRow::ShortcutRow(QStringList keys, const QString& description, QWidget* parent)
    : QWidget(parent), keys_(std::move(keys)) {
    // The layout has to be installed before setCapsColumn runs, because that method reaches it
    // through layout(). The width comes from `keys_`, already filled by the initialiser list.
    auto* line = new QHBoxLayout(this);
    line->setSpacing(12);
    setCapsColumn(capsWidth());
    description_ = text(description, Typography::font(12), AppColors::primaryText(), this);
    description_->setWordWrap(false);
    line->addWidget(description_, 1);
    setMinimumHeight(22);
}

QString ShortcutRow::description() const { return description_->text(); }

namespace {
// Shared by capsWidth and paintEvent so that the measured width and the painted width come from
// the same font.
QFont capFont() { return Typography::font(11, QFont::Medium); }
constexpr int kCapPadding = 12;
constexpr int kCapGap = 4;
constexpr int kCapsMinimum = 120;
}  // namespace

// Adds up the advances paintEvent makes, so the two must change together. With key texts 30 and 40
// wide and a plus 7 wide, the sum is (30+12+4) + (7+4) + (40+12+4) = 113, which the minimum lifts
// to 120. The trailing gap is counted too.
int ShortcutRow::capsWidth() const {
    const QFontMetrics caps(capFont());
    const QFontMetrics plus(Typography::font(10));
    int x = 0;
    for (const QString& key : keys_)
        x += (key == QStringLiteral("+") ? plus.horizontalAdvance(key) : caps.horizontalAdvance(key) + kCapPadding) +
             kCapGap;
    return std::max(x, kCapsMinimum);
}

// Also called after construction: refreshSummary passes the widest row's width to the rows so that
// their descriptions line up.
void ShortcutRow::setCapsColumn(int width) {
    // The caps' column is painted; the description starts past it.
    layout()->setContentsMargins(width + 12, 0, 0, 0);
}

void ShortcutRow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QFontMetrics metrics(capFont());
    double x = 0;
    for (const QString& key : keys_) {
        // A plus is a joiner, not a key: it is drawn as bare text in the smaller font, and the
        // loop moves on before any cap is painted.
        if (key == QStringLiteral("+")) {
            p.setFont(Typography::font(10));
            p.setPen(AppColors::secondaryText());
            const double w = QFontMetrics(p.font()).horizontalAdvance(key);
            p.drawText(QRectF(x, 0, w, height()), Qt::AlignCenter, key);
            x += w + kCapGap;
            continue;
        }
        const double w = metrics.horizontalAdvance(key) + kCapPadding;
        const double h = metrics.height() + 6;
        // The half-pixel shift puts the vertical edges of the one-pixel outline on pixel centres
        // at normal scale, which keeps them sharp under antialiasing.
        const QRectF cap(x + 0.5, (height() - h) / 2.0, w, h);
        QPainterPath shape;
        shape.addRoundedRect(cap, 4, 4);
        p.fillPath(shape, palette().color(QPalette::Button));
        QColor outline(Qt::gray);
        outline.setAlphaF(0.3);
        p.setPen(QPen(outline, 1));
        p.drawPath(shape);
        // Set for each cap, since a plus drawn before it leaves the painter with the smaller font.
        p.setFont(capFont());
        p.setPen(palette().color(QPalette::ButtonText));
        p.drawText(cap, Qt::AlignCenter, key);
        x += w + kCapGap;
    }
}

// MARK: - The pane

KeyboardShortcutsView::KeyboardShortcutsView(QWidget* parent) : KeyboardShortcutsView(Dependencies(), parent) {}

// `permissions_` is initialised from `d_`, and members are initialised in the order of their
// declaration, so `d_` has to stay declared ahead of it.
KeyboardShortcutsView::KeyboardShortcutsView(Dependencies dependencies, QWidget* parent)
    : QWidget(parent),
      d_(std::move(dependencies)),
      permissions_(d_.permissions ? *d_.permissions : PermissionService::shared()) {
    setObjectName(QStringLiteral("KeyboardShortcutsView"));
    // Must be read before buildSettings runs, because buildCard decides from it whether the screen
    // intelligence picker is enabled and whether the notice appears.
    isScreenIntelligenceEnabled_ = defaults().boolOr(kScreenIntelligenceAllowedKey, false);
    // Each card carries a pointer to its selection member and one to its save method, so
    // pickerChanged and the refresh methods treat the modes alike. The order has to match the
    // `texts` table in buildSettings, which is joined to it by index.
    cards_ = {
        {kTranscription, tr_(QStringLiteral("Transcription Mode")), &KeyboardShortcutsView::transcriptionKey_,
         &KeyboardShortcutsView::saveTranscriptionKey, QStringLiteral("🎯 Transcription key updated to: ")},
        {kProcessing, tr_(QStringLiteral("Processing Mode")), &KeyboardShortcutsView::processingKey_,
         &KeyboardShortcutsView::saveProcessingKey, QStringLiteral("🎯 Processing key updated to: ")},
        {kAction, tr_(QStringLiteral("Action Mode")), &KeyboardShortcutsView::actionKey_,
         &KeyboardShortcutsView::saveActionKey, QStringLiteral("🎯 Action key updated to: ")},
        {kTranslation, tr_(QStringLiteral("Translation Mode")), &KeyboardShortcutsView::translationKey_,
         &KeyboardShortcutsView::saveTranslationKey, QStringLiteral("🎯 Translation key updated to: ")},
        {kScreenIntelligence, tr_(QStringLiteral("Screen Intelligence")), &KeyboardShortcutsView::screenIntelligenceKey_,
         &KeyboardShortcutsView::saveScreenIntelligenceKey, QStringLiteral("🎯 Screen Intelligence key updated to: ")},
    };

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(20);
    stack_ = new QStackedWidget(this);
    auto* gateContent = new QWidget();
    auto* gateColumn = new QVBoxLayout(gateContent);
    gateColumn->setContentsMargins(0, 0, 0, 0);
    gate_ = new SettingsPermissionGate(
        permissions_, PermissionService::PermissionType::accessibility,
        {QStringLiteral("keyboard.slash"), PermissionLook::orange(), tr_(QStringLiteral("Accessibility Permission Required")),
         tr_(QStringLiteral("Wispertail needs accessibility permission to capture global keyboard shortcuts. This allows "
                            "you to use the trigger keys from any app.")),
         tr_(QStringLiteral("Opens the desktop's settings to grant accessibility access")),
         tr_(QStringLiteral("Check Permission")), QString(), tr_(QStringLiteral("Check if permission has been granted"))},
        gateContent);
    gateColumn->addWidget(gate_);
    auto* gatePage = new QWidget(stack_);
    auto* gatePageColumn = new QVBoxLayout(gatePage);
    gatePageColumn->setContentsMargins(0, 0, 0, 0);
    gatePageColumn->addWidget(new SettingsSection(tr_(QStringLiteral("Accessibility Access Required")), gateContent, gatePage));
    gatePageColumn->addStretch(1);
    // The permission page must be added first: refreshAccess fetches it as widget 0 of the stack.
    stack_->addWidget(gatePage);
    // Creates the slider and labels that refreshAccess may fill through loadDelay, so it comes
    // before the connection and the first refresh below.
    settings_ = buildSettings();
    stack_->addWidget(settings_);
    column->addWidget(stack_);

    // With `this` as the context object, Qt drops the connection when the pane is destroyed, so
    // the lambda cannot run on a dead pane. Changes of other permissions are ignored.
    connect(&permissions_, &PermissionService::statusChanged, this, [this](PermissionService::PermissionType type) {
        if (type == PermissionService::PermissionType::accessibility) refreshAccess();
    });
    // Chooses the first page without waiting for a status change. The pickers are still empty
    // here; showEvent fills them.
    refreshAccess();
}

KeyboardShortcutsView::~KeyboardShortcutsView() = default;

Defaults& KeyboardShortcutsView::defaults() const { return d_.defaults ? *d_.defaults : Defaults::shared(); }

KeyNames KeyboardShortcutsView::names() const { return d_.keyNames ? d_.keyNames() : KeyNames::current(); }

// A supplied function has the last word: if it returns null, the application delegate is not
// asked. The monitor is fetched anew for each use and not kept, so callers must check for null
// each time.
KeyboardMonitor* KeyboardShortcutsView::monitor() const {
    if (d_.keyboardMonitor) return d_.keyboardMonitor();
    AppDelegate* app = AppDelegate::shared();
    return app ? app->keyboardMonitor() : nullptr;
}

QWidget* KeyboardShortcutsView::buildSettings() {
    auto* page = new QWidget(stack_);
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(20);
    column->addWidget(buildDelaySection());
    // The English texts double as lookup keys for the translation, so rewording one here also
    // changes the key that is looked up. `%1` marks where refreshHints puts the key's name; the
    // action mode's second hint has none because it holds whatever the key is.
    const struct {
        const char* description;
        const char* first;
        const char* second;
    } texts[] = {
        {"Converts speech directly to text without AI processing.", "Hold %1: Start recording, release to transcribe",
         "Double-tap %1: Hands-free transcription mode"},
        {"Uses AI to understand context and process speech intelligently.",
         "Hold %1: Start recording, release to process with AI", "Double-tap %1: Hands-free processing mode"},
        {"Performs AI-powered actions on selected text based on voice commands.",
         "Hold %1: Record action command for selected text", "Select text first for better AI understanding"},
        {"Converts speech to text and translates it to English.", "Hold %1: Record and translate to English",
         "Double-tap %1: Hands-free translation mode"},
        {"Controls the cursor and interacts with the screen using voice commands.",
         "Hold %1: Record command to move cursor or interact", "Double-tap %1: Hands-free screen intelligence mode"},
    };
    // The bound comes from `cards_`, while `texts` has a fixed five rows, so a new mode needs an
    // entry in both at the same position.
    for (int i = 0; i < cards_.size(); ++i) {
        column->addWidget(divider(page));
        column->addWidget(buildCard(cards_[i], tr_(QString::fromUtf8(texts[i].description)),
                                    tr_(QString::fromUtf8(texts[i].first)), tr_(QString::fromUtf8(texts[i].second))));
    }
    column->addWidget(divider(page));
    column->addWidget(buildSummary());
    column->addStretch(1);
    return page;
}

QWidget* KeyboardShortcutsView::buildDelaySection() {
    auto* content = new QWidget();
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    auto* sliderLine = new QWidget();
    auto* line = new QHBoxLayout(sliderLine);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(8);
    delaySlider_ = new QSlider(Qt::Horizontal, sliderLine);
    delaySlider_->setObjectName(QStringLiteral("holdDuration"));
    delaySlider_->setRange(sliderStep(kMinimumDelay), sliderStep(kMaximumDelay));
    delaySlider_->setFixedWidth(200);
    // Set before valueChanged is connected further down, so building the pane stores no delay.
    delaySlider_->setValue(sliderStep(longPressDelay_));
    line->addWidget(delaySlider_);
    delayValue_ = text(delayValueText(longPressDelay_), Typography::font(12), AppColors::secondaryText(), sliderLine);
    delayValue_->setObjectName(QStringLiteral("holdDurationValue"));
    delayValue_->setWordWrap(false);
    line->addWidget(delayValue_);
    line->addStretch(1);
    column->addWidget(new SettingsRow(tr_(QStringLiteral("Hold Duration")), sliderLine, content));
    column->addWidget(text(tr_(QStringLiteral("How long to press and hold any assigned key before recording starts.")),
                           Typography::font(12), AppColors::secondaryText(), content));

    auto* buttons = new QHBoxLayout();
    buttons->setSpacing(12);
    auto* delayButton = new PushButton(tr_(QStringLiteral("Long-Press Delay…")), content);
    delayButton->setObjectName(QStringLiteral("longPressDelayButton"));
    delayButton->setFont(Typography::font(13));
    delayButton_ = delayButton;
    buttons->addWidget(delayButton);
    auto* hotkeyButton = new PushButton(tr_(QStringLiteral("Record Hotkey…")), content);
    hotkeyButton->setObjectName(QStringLiteral("recordHotkeyButton"));
    hotkeyButton->setFont(Typography::font(13));
    hotkeyButton_ = hotkeyButton;
    buttons->addWidget(hotkeyButton);
    hotkeyName_ = text(QString(), Typography::font(12), AppColors::secondaryText(), content);
    hotkeyName_->setObjectName(QStringLiteral("recordingHotkey"));
    hotkeyName_->setWordWrap(false);
    buttons->addWidget(hotkeyName_);
    buttons->addStretch(1);
    column->addLayout(buttons);
    // Needs `hotkeyName_`, created just above; later calls come when the hotkey window reports a
    // new record.
    refreshHotkey();

    // The step is turned back into seconds, so step 7 becomes 0.7. While `filling_` is set the
    // move comes from loadDelay and must not be saved.
    connect(delaySlider_, &QSlider::valueChanged, this, [this](int step) {
        if (filling_) return;
        applyDelay(step / 10.0);
    });
    connect(delayButton, &QPushButton::clicked, this, &KeyboardShortcutsView::openDelayDialog);
    connect(hotkeyButton, &QPushButton::clicked, this, &KeyboardShortcutsView::openHotkeyWindow);
    return new SettingsSection(tr_(QStringLiteral("Press & Hold Delay")), content);
}

// Creates a card's widgets and keeps pointers to them in `card`, but leaves the picker without
// items and the hints without text. Those depend on the keys of all modes and are filled by
// refreshPickers.
QWidget* KeyboardShortcutsView::buildCard(Card& card, const QString& description, const QString& firstHint,
                                          const QString& secondHint) {
    auto* content = new QWidget();
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    // The notice explains the disabled picker below and follows the same condition, so the two
    // appear together.
    if (card.mode == kScreenIntelligence && !isScreenIntelligenceEnabled_) {
        auto* notice = new QHBoxLayout();
        notice->setSpacing(6);
        notice->addWidget(PermissionLook::symbolView(QStringLiteral("info.circle"), PermissionLook::orange(), 13, content));
        QLabel* words = text(
            tr_(QStringLiteral("Please enable Screen Intelligence in Settings → Screen Intelligence to select a key.")),
            Typography::font(12), AppColors::secondaryText(), content);
        words->setObjectName(QStringLiteral("screenIntelligenceNotice"));
        notice->addWidget(words, 1);
        column->addLayout(notice);
    }
    auto* picker = new DropDown();
    picker->setObjectName(card.mode + QStringLiteral("Picker"));
    picker->setFixedWidth(300);
    picker->setFont(Typography::font(13));
    picker->setEnabled(card.mode != kScreenIntelligence || isScreenIntelligenceEnabled_);
    card.picker = picker;
    column->addWidget(new SettingsRow(tr_(QStringLiteral("Assigned Key")), picker, content));
    column->addWidget(text(description, Typography::font(12), AppColors::secondaryText(), content));
    card.firstHint = hint(QString(), content);
    // The label's own text loses its placeholder once a key name is filled in. Keeping the
    // translated pattern as a property lets refreshHints rebuild the line for each new key.
    card.firstHint->setProperty("pattern", firstHint);
    card.secondHint = hint(QString(), content);
    card.secondHint->setProperty("pattern", secondHint);
    column->addWidget(card.firstHint);
    column->addWidget(card.secondHint);
    // The connection captures the mode's name and looks the card up when it fires, so it holds no
    // reference to an element of `cards_`.
    const QString mode = card.mode;
    // QComboBox emits activated only for a choice made by the user, not when code sets the index.
    // It also fires when the current item is chosen again, which pickerChanged filters out.
    connect(picker, &QComboBox::activated, this, [this, mode](int index) {
        for (Card& c : cards_)
            if (c.mode == mode) pickerChanged(c, index);
    });
    return new SettingsSection(card.title, content);
}

QWidget* KeyboardShortcutsView::buildSummary() {
    auto* content = new QWidget();
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    // Holds nothing but the assignment rows, so refreshSummary can empty and refill it without
    // touching the divider and tips below.
    summary_ = new QWidget(content);
    auto* rows = new QVBoxLayout(summary_);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(12);
    column->addWidget(summary_);
    column->addSpacing(4);
    column->addWidget(divider(content));
    column->addSpacing(4);
    column->addWidget(text(tr_(QStringLiteral("Tips")), Typography::font(12, QFont::DemiBold), AppColors::secondaryText(), content));
    column->addWidget(hint(tr_(QStringLiteral("Each key can only be assigned to one mode")), content));
    column->addWidget(hint(tr_(QStringLiteral("Hands-free mode continues recording until you press the key again")), content));
    column->addWidget(hint(tr_(QStringLiteral("Keys work globally across all applications")), content));
    return new SettingsSection(tr_(QStringLiteral("Current Key Assignments")), content);
}

// MARK: - Showing

void KeyboardShortcutsView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A spontaneous show comes from the window system, for example when a minimised window is
    // restored. Only a show from within the program reloads the stored keys and the access state.
    if (event->spontaneous()) return;
    loadCurrentKeyAssignments();
    refreshAccess();
}

bool KeyboardShortcutsView::isShowingSettings() const { return stack_->currentWidget() == settings_; }

void KeyboardShortcutsView::refreshAccess() {
    // A permission with no entry in the status map counts as not granted, so the pane then shows
    // the permission page.
    const auto entry = permissions_.status().constFind(PermissionService::PermissionType::accessibility);
    const bool granted =
        entry != permissions_.status().constEnd() && *entry == PermissionService::PermissionStatus::authorized;
    stack_->setCurrentWidget(granted ? settings_ : stack_->widget(0));
    // The delay is read each time the settings come on screen.
    if (granted) loadDelay();
}

// Brings the stored delay into the field, the slider and the label. A missing, infinite or NaN
// value gives the default.
void KeyboardShortcutsView::loadDelay() {
    const std::optional<double> stored = defaults().doubleValue(kDelayKey);
    // Shown as stored; the slider stops at its ends. Loading writes nothing.
    longPressDelay_ = stored && std::isfinite(*stored) ? *stored : kDefaultDelay;
    // Moving the slider emits valueChanged, which would otherwise save the rounded step. With 0.72
    // stored and inside the limits, the slider goes to 7 and, without the flag, applyDelay would
    // overwrite the setting with 0.7.
    filling_ = true;
    delaySlider_->setValue(sliderStep(longPressDelay_));
    filling_ = false;
    delayValue_->setText(delayValueText(longPressDelay_));
}

// Goes through the slider, so the value is clamped, rounded to a tenth and then saved by
// applyDelay. If the slider already stands on that step, Qt emits no signal and nothing is stored.
void KeyboardShortcutsView::setLongPressDelay(double seconds) { delaySlider_->setValue(sliderStep(seconds)); }

QString KeyboardShortcutsView::delayText() const { return delayValue_->text(); }

void KeyboardShortcutsView::applyDelay(double seconds) {
    // Exact comparison is enough to catch a repeated step, since the same step divided by 10.0
    // gives the same double.
    if (seconds == longPressDelay_) return;
    longPressDelay_ = seconds;
    delayValue_->setText(delayValueText(seconds));
    defaults().set(kDelayKey, seconds);
    Log::line(QStringLiteral("🎯 Long press delay updated to: ") + QString::asprintf("%.1f", seconds) + QStringLiteral("s"));
    // The setting is already stored at this point, so without a running monitor only the immediate
    // effect is lost, not the user's choice.
    if (KeyboardMonitor* running = monitor()) {
        Log::line(QStringLiteral("🔄 Updating long press delay: ") + QString::number(seconds));
        running->longPressDelay = seconds;
        Log::line(QStringLiteral("✅ KeyboardMonitor updated with new delay immediately"));
    } else {
        Log::line(QStringLiteral("⚠️ Could not access KeyboardMonitor - changes will apply after restart"));
    }
}

// MARK: - Mode keys

void KeyboardShortcutsView::loadCurrentKeyAssignments() {
    // The selections are replaced as a set before the pickers are refilled, because the items
    // offered by one picker depend on the keys held by the others.
    const Defaults& d = defaults();
    transcriptionKey_ = getCurrentTranscriptionKey(d);
    processingKey_ = getCurrentProcessingKey(d);
    // The reader leaves an absent action key to its caller; this pane shows it as none.
    actionKey_ = getCurrentActionKey(d).value_or(HotkeyOption::Kind::none);
    translationKey_ = getCurrentTranslationKey(d);
    screenIntelligenceKey_ = getCurrentScreenIntelligenceKey(d);
    Log::line(QStringLiteral("🔄 Loaded key assignments: Transcription=") + transcriptionKey_.displayName() +
              QStringLiteral(", Processing=") + processingKey_.displayName() + QStringLiteral(", Action=") +
              actionKey_.displayName() + QStringLiteral(", Translation=") + translationKey_.displayName() +
              QStringLiteral(", ScreenIntelligence=") + screenIntelligenceKey_.displayName());
    refreshPickers();
}

// Replaces the selections and redraws the pane, but stores nothing and does not notify the
// monitor.
void KeyboardShortcutsView::setSelectionsForTesting(HotkeyOption transcription, HotkeyOption processing,
                                                     HotkeyOption action, HotkeyOption translation,
                                                     HotkeyOption screenIntelligence) {
    transcriptionKey_ = transcription;
    processingKey_ = processing;
    actionKey_ = action;
    translationKey_ = translation;
    screenIntelligenceKey_ = screenIntelligence;
    refreshPickers();
}

// Lists what a mode's picker may offer: the options no other mode holds, in the order of allCases.
// If transcription holds function, the processing picker leaves function out while the
// transcription picker keeps it, because a mode's own card is skipped when collecting. None can be
// shared by several modes and stays in each list.
QList<HotkeyOption> KeyboardShortcutsView::getAvailableKeys(const QString& mode) const {
    QList<HotkeyOption> held;
    for (const Card& card : cards_)
        if (card.mode != mode && this->*card.selection != HotkeyOption::Kind::none) held << this->*card.selection;
    QList<HotkeyOption> available;
    for (HotkeyOption option : HotkeyOption::allCases())
        if (option == HotkeyOption::Kind::none || !held.contains(option)) available << option;
    return available;
}

QStringList KeyboardShortcutsView::displayKeys(HotkeyOption key, bool doubleTap, const KeyNames& names) {
    // The caps carry the picker's names: "Ctrl" or "Alt" alone would not tell left from right.
    const QString cap = hintKey(key, names);
    // A double tap is shown as the same cap twice. Without a key there is a single cap with the
    // "Not assigned" text, since doubling that would make no sense.
    return doubleTap && key != HotkeyOption::Kind::none ? QStringList{cap, cap} : QStringList{cap};
}

namespace {
// The raw value is what HotkeyOption::fromRawValue reads back at the next load; the display name
// goes to the log only.
void store(Defaults& defaults, const QString& key, HotkeyOption option, const QString& logPrefix) {
    defaults.set(key, option.rawValue());
    defaults.synchronize();
    Log::line(logPrefix + option.displayName());
}
}  // namespace

// The five save methods share one signature so that a card can hold a pointer to its own. They
// store only; the selection and the monitor are pickerChanged's part.
void KeyboardShortcutsView::saveTranscriptionKey(HotkeyOption key) {
    store(defaults(), kTranscriptionModeKey, key, QStringLiteral("💾 Saved transcription key: "));
}
void KeyboardShortcutsView::saveProcessingKey(HotkeyOption key) {
    store(defaults(), kProcessingModeKey, key, QStringLiteral("💾 Saved processing key: "));
}
void KeyboardShortcutsView::saveActionKey(HotkeyOption key) {
    store(defaults(), kActionModeKey, key, QStringLiteral("💾 Saved action key: "));
}
void KeyboardShortcutsView::saveTranslationKey(HotkeyOption key) {
    store(defaults(), kTranslationModeKey, key, QStringLiteral("💾 Saved translation key: "));
}
void KeyboardShortcutsView::saveScreenIntelligenceKey(HotkeyOption key) {
    store(defaults(), kScreenIntelligenceModeKey, key, QStringLiteral("💾 Saved screen intelligence key: "));
}

// The call passes no keys along, so pickerChanged runs the card's writer first and the new
// assignment is in storage by then.
void KeyboardShortcutsView::updateKeyboardMonitor() {
    if (KeyboardMonitor* running = monitor()) {
        running->updateKeyAssignments();
        Log::line(QStringLiteral("✅ KeyboardMonitor updated with new key assignments"));
    } else {
        Log::line(QStringLiteral("⚠️ Could not access KeyboardMonitor - changes will apply after restart"));
    }
}

void KeyboardShortcutsView::select(const QString& mode, HotkeyOption option) {
    for (Card& card : cards_) {
        if (card.mode != mode) continue;
        // An option held by another mode is not among the picker's items, so findData returns -1
        // and the request is dropped without a change. The same happens while the pickers are
        // still empty.
        const int index = card.picker->findData(static_cast<int>(option.kind()));
        if (index >= 0) pickerChanged(card, index);
    }
}

void KeyboardShortcutsView::pickerChanged(Card& card, int index) {
    if (filling_ || index < 0) return;
    // The item's data is the option's kind stored as an int by refreshPickers. The index alone
    // says nothing about the option, because each picker leaves out different keys.
    const HotkeyOption option(static_cast<HotkeyOption::Kind>(card.picker->itemData(index).toInt()));
    if (option == this->*card.selection) return;
    // The selection has to change before refreshPickers, which works out from it which keys are
    // free.
    this->*card.selection = option;
    Log::line(card.logPrefix + option.displayName());
    (this->*card.writer)(option);
    updateKeyboardMonitor();
    // One change affects the other pickers too: the key given up becomes available to them and the
    // one taken disappears.
    refreshPickers();
}

QComboBox* KeyboardShortcutsView::picker(const QString& mode) const {
    for (const Card& card : cards_)
        if (card.mode == mode) return card.picker;
    // A mode name that matches no card gives null, which the caller has to check.
    return nullptr;
}

// Returns the lines shown for a mode, leaving out one hidden by refreshHints. It tests isHidden,
// not visibility on screen, so the result is also right while the pane itself is not shown.
QStringList KeyboardShortcutsView::hints(const QString& mode) const {
    for (const Card& card : cards_)
        if (card.mode == mode) {
            QStringList shown;
            for (const QLabel* line : {card.firstHint, card.secondHint})
                if (!line->isHidden()) shown << line->text();
            return shown;
        }
    return {};
}

void KeyboardShortcutsView::refreshPickers() {
    // Refilling a picker is no change of the user's.
    filling_ = true;
    // Fetched once so that the items of all pickers are named from the same keymap.
    const KeyNames keyNames = names();
    for (Card& card : cards_) {
        card.picker->clear();
        for (HotkeyOption option : getAvailableKeys(card.mode))
            card.picker->addItem(optionText(option, keyNames), static_cast<int>(option.kind()));
        // Looked up by data because the position of an option differs between pickers. If two
        // modes were stored with the same key, neither list contains it; findData then gives -1
        // and the picker shows no choice, while the selection stays as loaded.
        card.picker->setCurrentIndex(card.picker->findData(static_cast<int>((this->*card.selection).kind())));
    }
    filling_ = false;
    refreshHints();
    refreshSummary();
}

// Rewrites both lines of each card from their stored patterns. An unbound transcription mode shows
// one line telling the user to choose a key, while an unbound action mode also keeps its second
// line, which names no key.
void KeyboardShortcutsView::refreshHints() {
    const KeyNames keyNames = names();
    for (Card& card : cards_) {
        const QString key = hintKey(this->*card.selection, keyNames);
        const bool unbound = this->*card.selection == HotkeyOption::Kind::none;
        for (QLabel* line : {card.firstHint, card.secondHint}) {
            // A copy, so the replacement below leaves the property's placeholder in place for the
            // next refresh.
            QString pattern = line->property("pattern").toString();
            const bool namesKey = pattern.contains(QStringLiteral("%1"));
            // Without a key, "Hold …" and "Double-tap …" have nothing to hold: one line says what to do.
            if (unbound && namesKey && line == card.secondHint) {
                line->hide();
                continue;
            }
            // Brings back a second line that was hidden while the mode had no key.
            line->setVisible(true);
            // With Right Alt bound, "Hold %1: Record and translate to English" becomes "• Hold
            // Right Alt: Record and translate to English".
            line->setText(QStringLiteral("• ") + (unbound && namesKey ? tr_(QStringLiteral("Not assigned: choose a key above"))
                                                                     : pattern.replace(QStringLiteral("%1"), key)));
        }
    }
}

// Restricted to direct children of `summary_`, where the rows are created, and read from the
// widget tree so that no separate list has to be kept in step.
QList<ShortcutRow*> KeyboardShortcutsView::summaryRows() const {
    return summary_->findChildren<ShortcutRow*>(QString(), Qt::FindDirectChildrenOnly);
}

void KeyboardShortcutsView::refreshSummary() {
    // Deleted at once and not with deleteLater: the old rows must be gone before summaryRows is
    // called below, or their widths would still count. Destroying a widget also takes it out of
    // the layout.
    for (ShortcutRow* row : summaryRows()) delete row;
    auto* rows = static_cast<QVBoxLayout*>(summary_->layout());
    const KeyNames keyNames = names();
    auto add = [&](HotkeyOption key, bool doubleTap, const QString& description) {
        rows->addWidget(new ShortcutRow(displayKeys(key, doubleTap, keyNames), description, summary_));
    };
    // Transcription, processing and action keep their rows even without a key and then show "Not
    // assigned"; translation and screen intelligence are left out when unbound.
    add(transcriptionKey_, false, tr_(QStringLiteral("Transcription Mode")));
    add(transcriptionKey_, true, tr_(QStringLiteral("Hands-free Transcription")));
    add(processingKey_, false, tr_(QStringLiteral("Processing Mode (AI)")));
    add(processingKey_, true, tr_(QStringLiteral("Hands-free Processing")));
    add(actionKey_, false, tr_(QStringLiteral("Action Mode")));
    if (translationKey_ != HotkeyOption::Kind::none) {
        add(translationKey_, false, tr_(QStringLiteral("Translation Mode")));
        add(translationKey_, true, tr_(QStringLiteral("Hands-free Translation")));
    }
    if (screenIntelligenceKey_ != HotkeyOption::Kind::none) {
        add(screenIntelligenceKey_, false, tr_(QStringLiteral("Screen Intelligence Mode")));
        add(screenIntelligenceKey_, true, tr_(QStringLiteral("Hands-free Screen Intelligence")));
    }
    // The correction window's shortcut, as the keyboard monitor watches for it (W with Shift and
    // Super), its modifiers in the order every recorded hotkey names them.
    constexpr std::uint16_t kKeyW = 13;
    // The shortcut's name is split at its spaces, each piece becoming one entry of the row's keys;
    // a piece that is just a plus is painted without a cap.
    rows->addWidget(new ShortcutRow(HotkeyConfiguration::getDisplayName(kKeyW, HotkeyConfiguration::kShift |
                                                                               HotkeyConfiguration::kCommand,
                                                                        keyNames)
                                        .split(QLatin1Char(' ')),
                                    tr_(QStringLiteral("Smart Correction")), summary_));
    // Two passes are needed, since the widest row is known only after measuring them all. With
    // widths 120, 120 and 187, each description starts at 187 + 12 = 199.
    int column = 0;
    for (ShortcutRow* row : summaryRows()) column = std::max(column, row->capsWidth());
    for (ShortcutRow* row : summaryRows()) row->setCapsColumn(column);
}

// MARK: - The two windows

QString KeyboardShortcutsView::recordingHotkeyText() const { return hotkeyName_->text(); }

// Reads the hotkey back from the settings, so the label shows what was stored, not what a caller
// passed.
void KeyboardShortcutsView::refreshHotkey() {
    hotkeyName_->setText(
        tr_(QStringLiteral("Hotkey: %1")).arg(names().name(HotkeyConfiguration::fromUserDefaults(defaults()))));
}

void KeyboardShortcutsView::openDelayDialog() {
    // A supplied function replaces the dialog altogether, including the updates done in the
    // callback below.
    if (d_.showDelaySettings) {
        d_.showDelaySettings();
        return;
    }
    // The callback may run after the pane has been destroyed. QPointer turns null in that case,
    // where a captured `this` would dangle.
    QPointer<KeyboardShortcutsView> self(this);
    openDialog_ = DelaySettingsDialog::open(window(), defaults(), [self](double seconds) {
        if (!self) return;
        if (KeyboardMonitor* running = self->monitor()) {
            running->longPressDelay = seconds;
            Log::line(QStringLiteral("🔄 Updating long press delay: ") + QString::number(seconds));
        }
        // loadDelay takes the value from the settings and does not write it back. On the
        // permission page it is skipped, because refreshAccess loads the delay once access is
        // granted.
        if (self->isShowingSettings()) self->loadDelay();
    });
}

void KeyboardShortcutsView::openHotkeyWindow() {
    if (d_.showHotkeySettings) {
        d_.showHotkeySettings();
        return;
    }
    // Hands over the pane's own settings, monitor and key names so that both windows work on the
    // same ones. The fields left unset, such as the alerts and the shortcut pausing, take the
    // window's defaults.
    HotkeySelectionWindow::Dependencies wd;
    wd.defaults = &defaults();
    wd.keyboardMonitor = d_.keyboardMonitor;
    wd.keyNames = d_.keyNames;
    auto* capture = new HotkeySelectionWindow(wd);
    // The window has no parent to delete it, so closing it has to free it. Each press of the
    // button creates a new one.
    capture->setAttribute(Qt::WA_DeleteOnClose);
    QPointer<KeyboardShortcutsView> self(this);
    // Called after the window has stored the record, so refreshHotkey finds the new hotkey in the
    // settings. Only the monitor needs it passed directly, and that step is skipped when none is
    // running.
    capture->onHotkeySelected = [self](const HotkeyConfiguration& hotkey) {
        if (!self) return;
        if (KeyboardMonitor* running = self->monitor()) running->updateHotkey(hotkey);
        Log::line(QStringLiteral("🔑 Hotkey updated to: ") + hotkey.displayName);
        self->refreshHotkey();
    };
    // Over the settings window whose button opened it.
    WindowPlacement::centre(capture, window());
    // Showing alone may not give the window focus, and it captures keys only while it is the
    // active one, so it is also raised and activated.
    capture->show();
    capture->raise();
    capture->activateWindow();
}
