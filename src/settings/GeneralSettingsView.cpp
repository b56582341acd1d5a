/*
 * Builds the General settings pane and keeps its controls in step with the stored settings and the
 * services. build() creates the widgets, appear() loads the stored values each time the pane is
 * shown, and seedControls() with the refresh methods copies them into the widgets with signals
 * blocked. A user's move runs the other way, from a widget's signal to the store, a service or
 * GeneralSettingsActions, whose own signals then correct the pane. A change of interface language
 * rebuilds the whole content, so code must reach widgets through the members and not keep older
 * pointers.
 */
#include "settings/GeneralSettingsView.h"

#include "account/AlertPresenter.h"
#include "app/LocalizationService.h"
#include "app/NotificationCenter.h"
#include "app/SymbolIcons.h"
#include "catalogs/LanguageMapper.h"
#include "catalogs/LanguageService.h"
#include "catalogs/ProfessionService.h"
#include "model/DesignTokens.h"
#include "model/DropDown.h"
#include "model/ToggleSwitch.h"
#include "model/WindowParts.h"
#include "onboarding/OnboardingVideoService.h"
#include "platform/Defaults.h"
#include "platform/Log.h"
#include "platform/Platform.h"
#include "settings/GeneralSettingsActions.h"
#include "settings/SettingsMenuButton.h"
#include "settings/SettingsRow.h"
#include "settings/SettingsSection.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QPainter>
#include <QShowEvent>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWidgetAction>

namespace {
// pickLanguageRow() posts this name and onNotification() listens for it, so the pane also hears
// its own changes.
const QString kLanguageSelectionChanged = QStringLiteral("LanguageSelectionChanged");
const QString kPrivacyKey = QStringLiteral("PrivacyModeEnabled");
const QString kDictionaryKey = QStringLiteral("EnableDictionary");
const QString kOfflineKey = QStringLiteral("OfflineModeEnabled");

QString boolText(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }

// A still ring standing for a request under way.
class BusyMark : public QWidget {
public:
    explicit BusyMark(QWidget* parent) : QWidget(parent) { setFixedSize(16, 16); }

protected:
    // The inset of 2.5 leaves an 11 by 11 ring in the 16 by 16 widget, with room for the 2 px pen.
    // QPainter counts angles in sixteenths of a degree, counter-clockwise from three o'clock: 90 *
    // 16 starts the arc at the top and -120 * 16 runs it clockwise to four o'clock.
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF ring = QRectF(rect()).adjusted(2.5, 2.5, -2.5, -2.5);
        p.setPen(QPen(AppColors::separator(), 2));
        p.drawEllipse(ring);
        p.setPen(QPen(AppColors::secondaryText(), 2, Qt::SolidLine, Qt::RoundCap));
        p.drawArc(ring, 90 * 16, -120 * 16);
    }
};

QLabel* plainLabel(const QString& text, const QFont& font, const QColor& color, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    // Catalogue, translation and error texts are shown literally; QLabel would otherwise guess the
    // format and might read angle brackets as markup.
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    AppColors::setTextColor(label, color);
    return label;
}

QToolButton* refreshButton(QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setAutoRaise(true);
    // The arrow is a picture in the palette's secondary text: drawn again under a new palette.
    const auto drawIcon = [button] {
        button->setIcon(SymbolIcons::icon(QStringLiteral("arrow.clockwise"), 14, AppColors::secondaryText()));
    };
    drawIcon();
    WindowParts::whenPaletteChanges(button, drawIcon);
    button->setIconSize(QSize(14, 14));
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(QStringLiteral("QToolButton { border: none; padding: 2px; background: transparent; }"));
    return button;
}

// Adding a child to the layout hands it to `holder`, so rows created without a parent get their
// owner here. The order of the list is the order on screen, from top to bottom.
QWidget* stack(QWidget* parent, int spacing, std::initializer_list<QWidget*> children) {
    auto* holder = new QWidget(parent);
    auto* layout = new QVBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    for (QWidget* child : children) layout->addWidget(child);
    return holder;
}

QWidget* line(QWidget* parent, int spacing, std::initializer_list<QWidget*> children) {
    auto* holder = new QWidget(parent);
    auto* layout = new QHBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    for (QWidget* child : children) layout->addWidget(child, 0, Qt::AlignVCenter);
    // The stretch takes the spare width, so the children stay together at the leading edge instead
    // of spreading out.
    layout->addStretch(1);
    return holder;
}
}  // namespace

// Each pair is the language code and the text shown. The code travels as item data and is what the
// localization service receives, so it must match that service's spelling exactly for
// seedControls() to find the current entry.
const QList<QPair<QString, QString>>& GeneralSettingsView::interfaceLanguages() {
    static const QList<QPair<QString, QString>> list{
        {QStringLiteral("en"), QStringLiteral("English")},
        {QStringLiteral("hi"), QString::fromUtf8("हिन्दी (Hindi)")},
        {QStringLiteral("es"), QString::fromUtf8("Español (Spanish)")},
        {QStringLiteral("de"), QStringLiteral("Deutsch (German)")},
        {QStringLiteral("fr"), QString::fromUtf8("Français (French)")},
        {QStringLiteral("zh-Hans"), QString::fromUtf8("中文 (Chinese)")},
    };
    return list;
}

namespace {
// Collects the process-wide services for the short constructor. The system language is a function
// and is asked again at each use, while the system locale is read once, when the pane is made. The
// alert presenter is not set here; pickProfession() looks it up when it needs one.
GeneralSettingsView::Dependencies sharedDependencies() {
    GeneralSettingsView::Dependencies d;
    d.defaults = &Defaults::shared();
    d.languages = &LanguageService::shared();
    d.mapper = &LanguageMapper::shared();
    d.professions = &ProfessionService::shared();
    d.localization = &LocalizationService::shared();
    d.videos = &OnboardingVideoService::shared();
    d.notifications = &NotificationCenter::shared();
    d.actions = &GeneralSettingsActions::shared();
    d.recognizer = Platform::shared().speechRecognizer;
    d.systemLanguage = [] { return LanguageService::detectSystemLanguage().name; };
    d.systemLocale = QLocale::system().bcp47Name();
    return d;
}
}  // namespace

GeneralSettingsView::GeneralSettingsView(SettingsBinding<QString> selectedLanguage, QWidget* parent)
    : GeneralSettingsView(std::move(selectedLanguage), sharedDependencies(), parent) {}

// checks_ is built from d_, not from the parameter, which has already been moved from. Members are
// initialised in the order of their declaration, so d_ has to stay declared before checks_.
GeneralSettingsView::GeneralSettingsView(SettingsBinding<QString> selectedLanguage, Dependencies dependencies,
                                         QWidget* parent)
    : QWidget(parent),
      selectedLanguage_(std::move(selectedLanguage)),
      d_(std::move(dependencies)),
      checks_(DictationLanguageChecks::Dependencies{d_.defaults, d_.mapper, d_.recognizer, d_.systemLanguage,
                                                    d_.systemLocale}) {
    setObjectName(QStringLiteral("GeneralSettingsView"));
    outer_ = new QVBoxLayout(this);
    outer_->setContentsMargins(0, 0, 0, 0);
    outer_->setSpacing(0);
    // The widgets must exist before the connections below, because their slots write to them. No
    // stored value is shown yet; that waits for appear().
    build();

    if (d_.localization)
        connect(d_.localization, &LocalizationService::currentLanguageChanged, this, [this] {
            // Texts are translated when a widget is created, so a new language means new widgets.
            // seedControls() then restores switch positions and button texts from the members and
            // the store, as fresh controls start out empty.
            build();
            seedControls();
        });
    if (d_.notifications)
        connect(d_.notifications, &NotificationCenter::posted, this,
                [this](const QString& name, const QVariant&) { onNotification(name); });
    if (d_.languages) {
        connect(d_.languages, &LanguageService::availableLanguagesChanged, this, &GeneralSettingsView::refreshLanguage);
        connect(d_.languages, &LanguageService::isLoadingChanged, this, &GeneralSettingsView::refreshLanguage);
    }
    if (d_.professions)
        connect(d_.professions, &ProfessionService::changed, this, &GeneralSettingsView::refreshProfession);
    if (d_.actions) {
        connect(d_.actions, &GeneralSettingsActions::improveTextStateChanged, this,
                &GeneralSettingsView::refreshImproveText);
        // Takes the switch back after a refused or impossible change. The actions object has no
        // request pending when it sends this, so refreshImproveText() shows the value given here
        // and not the one that was being sent.
        connect(d_.actions, &GeneralSettingsActions::improveTextReverted, this, [this](bool value) {
            improveTextEnabled_ = value;
            refreshImproveText();
        });
        connect(d_.actions, &GeneralSettingsActions::speechDetectionDecided, this, [this](bool value) {
            speechDetectionEnabled_ = value;
            if (speechSwitch_) {
                // Without the blocker, setChecked() would fire `toggled` and hand the decision
                // back to handleSpeechDetectionToggle() as though the user had moved the switch.
                const QSignalBlocker block(speechSwitch_);
                speechSwitch_->setChecked(value);
            }
        });
    }
    // The dictionary setting may be changed outside this pane, so its switch follows the store
    // while the pane is open. The blocker keeps the new position from being written back.
    if (d_.defaults)
        connect(d_.defaults, &Defaults::valueChanged, this, [this](const QString& key) {
            if (key == kDictionaryKey && dictionarySwitch_) {
                const QSignalBlocker block(dictionarySwitch_);
                dictionarySwitch_->setChecked(d_.defaults->boolOr(kDictionaryKey, false));
            }
        });
}

GeneralSettingsView::~GeneralSettingsView() = default;

// Without a localization service the key itself is shown. Some keys are readable English, such as
// "Privacy Mode", others are identifiers.
QString GeneralSettingsView::localized(const QString& key) const {
    return d_.localization ? d_.localization->localizedString(key) : key;
}

// Creates the content column from nothing and replaces an earlier one. It sets no values, so after
// a rebuild seedControls() has to follow. The refresh methods and the signal slots rely on the
// widget members assigned here.
void GeneralSettingsView::build() {
    if (content_) {
        // The old column may hold the very picker whose signal led to this rebuild, so it must not
        // be deleted on the spot; deleteLater() waits until control is back in the event loop.
        // Hiding it takes it out of the layout's space meanwhile.
        content_->hide();
        content_->deleteLater();
    }
    content_ = new QWidget(this);
    auto* column = new QVBoxLayout(content_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(20);

    // 1. Interface language.
    interfacePicker_ = new DropDown(content_);
    interfacePicker_->setObjectName(QStringLiteral("interfaceLanguagePicker"));
    interfacePicker_->setFixedWidth(200);
    for (const auto& [code, text] : interfaceLanguages()) interfacePicker_->addItem(text, code);
    // `activated` reports choices of the user only, not an index set by code. The call may lead to
    // build() replacing this picker while the handler is still running, so nothing may use the
    // picker after it.
    connect(interfacePicker_, &QComboBox::activated, this, [this](int index) {
        if (d_.localization) d_.localization->setCurrentLanguage(interfacePicker_->itemData(index).toString());
    });
    column->addWidget(new SettingsSection(
        localized(QStringLiteral("app_interface_language_section")),
        new SettingsRow(localized(QStringLiteral("app_language_label")), interfacePicker_), content_));

    // 2. Dictation language.
    languageButton_ = new SettingsMenuButton(content_);
    languageButton_->setObjectName(QStringLiteral("dictationLanguageButton"));
    // The menu comes from a provider and not from a menu made once, so each one built reflects the
    // catalogue and the selection of that moment. The profession and specialty buttons work alike.
    languageButton_->menuProvider = [this] { return buildLanguageMenu(); };
    languageRefresh_ = refreshButton(content_);
    languageRefresh_->setObjectName(QStringLiteral("languageRefresh"));
    languageRefresh_->setToolTip(localized(QStringLiteral("refresh_language_list")));
    connect(languageRefresh_, &QToolButton::clicked, this, [this] {
        if (d_.languages) d_.languages->fetchLanguages();
    });
    column->addWidget(new SettingsSection(
        localized(QStringLiteral("dictation_language_section")),
        new SettingsRow(localized(QStringLiteral("dictation_language_label")), line(content_, 8, {languageButton_, languageRefresh_})),
        content_));

    // 3. Profession and specialty.
    professionButton_ = new SettingsMenuButton(content_);
    professionButton_->setObjectName(QStringLiteral("professionButton"));
    professionButton_->menuProvider = [this] { return buildProfessionMenu(); };
    professionRefresh_ = refreshButton(content_);
    professionRefresh_->setObjectName(QStringLiteral("professionRefresh"));
    professionRefresh_->setToolTip(localized(QStringLiteral("refresh_profession_list")));
    connect(professionRefresh_, &QToolButton::clicked, this, [this] {
        if (d_.professions) d_.professions->fetchProfessions();
    });
    specialtyButton_ = new SettingsMenuButton(content_);
    specialtyButton_->setObjectName(QStringLiteral("specialtyButton"));
    specialtyButton_->menuProvider = [this] { return buildSpecialtyMenu(); };
    // The row is kept as a member because refreshProfession() hides label and button together when
    // the profession has no specialties.
    specialtyRow_ = new SettingsRow(localized(QStringLiteral("specialty_label")), specialtyButton_);
    column->addWidget(new SettingsSection(
        localized(QStringLiteral("profession_section")),
        stack(content_, 12,
              {new SettingsRow(localized(QStringLiteral("profession_label")), line(content_, 8, {professionButton_, professionRefresh_})),
               specialtyRow_}),
        content_));

    // 4. Text processing.
    improveSwitch_ = new ToggleSwitch(localized(QStringLiteral("improve_text_toggle")), content_);
    improveSwitch_->setObjectName(QStringLiteral("improveTextSwitch"));
    spinner_ = new BusyMark(content_);
    spinner_->setObjectName(QStringLiteral("improveTextSpinner"));
    connect(improveSwitch_, &QAbstractButton::toggled, this, [this](bool on) {
        // The member has to be set before the call. Without a token the actions object sends
        // improveTextReverted() during the call, which puts the old value back; an assignment
        // afterwards would undo that. `!on` is the former position, as the switch has just two.
        improveTextEnabled_ = on;
        Log::line(QStringLiteral("🔧 TOGGLE CHANGED: improveTextEnabled = ") + boolText(on));
        if (d_.actions) d_.actions->syncImproveTextSetting(on, !on);
        refreshImproveText();
    });
    auto* improveLine = new QWidget(content_);
    auto* improveLayout = new QHBoxLayout(improveLine);
    improveLayout->setContentsMargins(0, 0, 0, 0);
    improveLayout->setSpacing(8);
    improveLayout->addWidget(improveSwitch_, 1);
    improveLayout->addWidget(spinner_, 0, Qt::AlignVCenter);
    errorLine_ = new QWidget(content_);
    errorLine_->setObjectName(QStringLiteral("improveTextError"));
    auto* errorLayout = new QHBoxLayout(errorLine_);
    errorLayout->setContentsMargins(0, 4, 0, 0);
    errorLayout->setSpacing(6);
    auto* errorSymbol = new QLabel(errorLine_);
    errorSymbol->setPixmap(SymbolIcons::icon(QStringLiteral("exclamationmark.triangle.fill"), 11, AppColors::red()).pixmap(11, 11));
    errorLayout->addWidget(errorSymbol);
    errorText_ = plainLabel(QString(), Typography::font(11), AppColors::redText(), errorLine_);
    errorText_->setObjectName(QStringLiteral("improveTextErrorText"));
    errorLayout->addWidget(errorText_);
    errorLayout->addStretch(1);
    column->addWidget(new SettingsSection(localized(QStringLiteral("text_processing_section")),
                                          stack(content_, 16, {improveLine, errorLine_}),
                                          content_));

    // 5. Privacy.
    privacySwitch_ = new ToggleSwitch(localized(QStringLiteral("Privacy Mode")), content_);
    privacySwitch_->setObjectName(QStringLiteral("privacySwitch"));
    privacySwitch_->setToolTip(localized(QStringLiteral("Enable privacy mode to prevent storing recordings or sensitive data")));
    connect(privacySwitch_, &QAbstractButton::toggled, this, [this](bool on) {
        // Privacy mode is local: the switch writes the store directly, with no request and no
        // answer to wait for.
        privacyModeEnabled_ = on;
        d_.defaults->set(kPrivacyKey, on);
    });
    column->addWidget(new SettingsSection(localized(QStringLiteral("Privacy")), privacySwitch_, content_));

    // 6. Speech detection.
    speechSwitch_ = new ToggleSwitch(localized(QStringLiteral("Enable Speech Detection")), content_);
    speechSwitch_->setObjectName(QStringLiteral("speechDetectionSwitch"));
    connect(speechSwitch_, &QAbstractButton::toggled, this, [this](bool on) {
        // Set before the call for the same reason as with improve-text: a denied permission is
        // answered by speechDetectionDecided(false) while the call is still running, and that
        // answer must be the last to write.
        speechDetectionEnabled_ = on;
        if (d_.actions) d_.actions->handleSpeechDetectionToggle(on);
    });
    QLabel* caption = plainLabel(localized(QStringLiteral("This improves accuracy by speech recognition")), Typography::font(11),
                                 AppColors::secondaryText(), content_);
    speechSection_ = new SettingsSection(localized(QStringLiteral("Speech Detection")), stack(content_, 8, {speechSwitch_, caption}),
                                         content_);
    speechSection_->setObjectName(QStringLiteral("speechDetectionSection"));
    column->addWidget(speechSection_);

    // 7. Dictionary.
    dictionarySwitch_ = new ToggleSwitch(localized(QStringLiteral("Enable Dictionary")), content_);
    dictionarySwitch_->setObjectName(QStringLiteral("dictionarySwitch"));
    dictionarySwitch_->setToolTip(
        localized(QStringLiteral("Enable the custom dictionary to improve transcription accuracy for specific words.")));
    connect(dictionarySwitch_, &QAbstractButton::toggled, this, [this](bool on) { d_.defaults->set(kDictionaryKey, on); });
    column->addWidget(new SettingsSection(localized(QStringLiteral("Dictionary")), dictionarySwitch_, content_));

    outer_->addWidget(content_);
    content_->show();
}

void GeneralSettingsView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Spontaneous show events come from the window system, for instance when a minimised window is
    // restored. Only a show made by the program reloads the settings.
    if (!event->spontaneous()) appear();
}

// Loads the stored settings into the members, runs the language checks and then fills the
// controls. It needs d_.defaults. The order counts: the offline flag is read before the check that
// may clear it, and speech support is known before seedControls() decides whether that section is
// visible.
void GeneralSettingsView::appear() {
    const Defaults& defaults = *d_.defaults;
    const QString language = checks_.languageName();
    const QString accent = defaults.stringOr(LanguageService::kSelectedAccentKey);
    // The binding receives the name to show, which is the accent when one is stored and the base
    // language otherwise.
    if (selectedLanguage_.set) selectedLanguage_.set(accent.isEmpty() ? language : accent);
    selectedProfession_ = defaults.stringOr(ProfessionService::kSelectedProfessionKey, QStringLiteral("general"));
    // Read as an optional, so that no stored specialty stays distinct from any text; the "none"
    // row of the menu depends on it.
    selectedSpecialty_ = defaults.stringValue(ProfessionService::kSelectedSpecialtyKey);
    improveTextEnabled_ = defaults.boolOr(GeneralSettingsActions::kImproveTextKey, false);
    offlineModeEnabled_ = defaults.boolOr(kOfflineKey, false);
    runOfflineCheck();
    privacyModeEnabled_ = defaults.boolOr(kPrivacyKey, false);
    speechDetectionEnabled_ = defaults.boolOr(GeneralSettingsActions::kSpeechDetectionKey, false);
    speechSupported_ = checks_.isSpeechRecognitionSupported();
    seedControls();
    if (d_.videos) d_.videos->fetchOnboardingVideos();
}

// Copies the state into the controls without triggering their handlers. Unblocked, seeding a
// switch that is stored as on would count as a user's move and could write settings or ask for the
// speech permission again.
void GeneralSettingsView::seedControls() {
    {
        const QSignalBlocker block(interfacePicker_);
        const QString code = d_.localization ? d_.localization->currentLanguage() : QStringLiteral("en");
        // A code that is not in the list leaves the index at -1, which shows the picker without a
        // selection instead of a wrong language.
        int index = -1;
        for (int i = 0; i < interfacePicker_->count(); ++i)
            if (interfacePicker_->itemData(i).toString() == code) index = i;
        interfacePicker_->setCurrentIndex(index);
    }
    for (const auto& [widget, value] : {std::pair{privacySwitch_, privacyModeEnabled_},
                                        std::pair{speechSwitch_, speechDetectionEnabled_},
                                        std::pair{dictionarySwitch_, d_.defaults->boolOr(kDictionaryKey, false)}}) {
        const QSignalBlocker block(widget);
        widget->setChecked(value);
    }
    refreshLanguage();
    refreshProfession();
    refreshImproveText();
    refreshSpeechSection();
}

// The flag is passed by reference: when the current language rules offline mode out, the check
// clears both offlineModeEnabled_ and the stored value.
void GeneralSettingsView::runOfflineCheck() { checks_.checkOfflineModeSupport(offlineModeEnabled_); }

// Only visibility changes; the stored speech-detection setting is kept for a language that
// supports it.
void GeneralSettingsView::refreshSpeechSection() { speechSection_->setVisible(speechSupported_); }

void GeneralSettingsView::refreshImproveText() {
    const bool syncing = d_.actions && d_.actions->isSyncingImproveText();
    // During a request the value being sent is shown, not the member. With false stored and true
    // on its way, a pane opened in between has loaded false but shows the switch on, disabled and
    // with the busy mark.
    const bool shown = syncing ? d_.actions->pendingImproveText().value_or(improveTextEnabled_) : improveTextEnabled_;
    {
        const QSignalBlocker block(improveSwitch_);
        improveSwitch_->setChecked(shown);
    }
    improveSwitch_->setEnabled(!syncing);
    spinner_->setVisible(syncing);
    const std::optional<QString> error = d_.actions ? d_.actions->syncError() : std::nullopt;
    errorText_->setText(error.value_or(QString()));
    errorLine_->setVisible(error.has_value());
}

// ---- Dictation language ----

QList<LanguageOption> GeneralSettingsView::allLanguageOptions() const {
    return DictationLanguageOptions::all(d_.languages ? d_.languages->availableLanguages() : QList<Language>{});
}

QList<LanguageOption> GeneralSettingsView::filteredLanguageOptions() const {
    return DictationLanguageOptions::filtered(allLanguageOptions(), searchText_);
}

// Finds the text in falling order of precision: the row of the stored accent, the bare accent name
// when the catalogue lacks it, the row of the selected language, the service's own lookup, and at
// last the placeholder. A stored accent decides before the binding is even read.
QString GeneralSettingsView::languageButtonText() const {
    const QList<LanguageOption> rows = allLanguageOptions();
    const QString accent = d_.defaults->stringOr(LanguageService::kSelectedAccentKey);
    if (!accent.isEmpty()) {
        for (const LanguageOption& row : rows)
            if (row.isAccent && row.name == accent) return row.displayName;
        return accent;
    }
    const QString selected = selectedLanguage_.get ? selectedLanguage_.get() : QString();
    for (const LanguageOption& row : rows)
        if (!row.isAccent && row.name == selected) return row.displayName;
    if (d_.languages)
        if (const std::optional<Language> language = d_.languages->getLanguage(selected)) return language->displayName();
    return localized(QStringLiteral("select_language_placeholder"));
}

// A stored accent takes the tick from plain language rows. With language "english" and accent
// "Indian English" only the accent row is ticked; once the accent is empty the "english" row is,
// whatever its letter case.
bool GeneralSettingsView::isChosen(const LanguageOption& row) const {
    const QString accent = d_.defaults->stringOr(LanguageService::kSelectedAccentKey);
    if (row.isAccent) return !accent.isEmpty() && accent == row.name;
    const QString selected = selectedLanguage_.get ? selectedLanguage_.get() : QString();
    return accent.isEmpty() && selected.toLower() == row.name.toLower();
}

void GeneralSettingsView::refreshLanguage() {
    if (!languageButton_) return;
    // An accent row's indent belongs to the list, not to the button.
    languageButton_->setText(languageButtonText().trimmed());
    // The button is off while a load is running, so a second fetch cannot be started from here.
    languageRefresh_->setEnabled(!(d_.languages && d_.languages->isLoading()));
}

// Serves both typing, through the field's textChanged, and code that sets the search. The field is
// written only when its text differs, since setText() would move the cursor while the user types,
// and the blocker stops the write from calling this method again.
void GeneralSettingsView::setSearchText(const QString& text) {
    searchText_ = text;
    if (searchField_ && searchField_->text() != text) {
        const QSignalBlocker block(searchField_);
        searchField_->setText(text);
    }
    if (languageMenu_) fillLanguageRows(languageMenu_);
}

QMenu* GeneralSettingsView::buildLanguageMenu() {
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("dictationLanguageMenu"));
    auto* field = new QLineEdit(menu);
    field->setObjectName(QStringLiteral("languageSearchField"));
    field->setPlaceholderText(localized(QStringLiteral("search_languages_placeholder")));
    field->setClearButtonEnabled(true);
    // The earlier search text goes in before textChanged is connected, so filling the field does
    // not start a refill. The rows are added once, at the end.
    field->setText(searchText_);
    field->setMinimumWidth(260);
    auto* holder = new QWidget(menu);
    auto* holderLayout = new QHBoxLayout(holder);
    holderLayout->setContentsMargins(8, 6, 8, 6);
    holderLayout->addWidget(field);
    auto* action = new QWidgetAction(menu);
    action->setDefaultWidget(holder);
    // fillLanguageRows() counts on exactly two actions standing before the rows, the search field
    // and the separator. Adding another one here means changing its start index.
    menu->addAction(action);
    menu->addSeparator();
    connect(field, &QLineEdit::textChanged, this, &GeneralSettingsView::setSearchText);
    // aboutToShow is sent before the menu is visible. The queued connection puts the focus request
    // off until the event loop runs again, when the field can take the keyboard.
    connect(menu, &QMenu::aboutToShow, field, [field] { field->setFocus(Qt::PopupFocusReason); }, Qt::QueuedConnection);
    languageMenu_ = menu;
    searchField_ = field;
    fillLanguageRows(menu);
    return menu;
}

void GeneralSettingsView::fillLanguageRows(QMenu* menu) {
    // Keep the search field and the divider; the rows follow the search.
    const QList<QAction*> actions = menu->actions();
    // Removal works on a copy of the action list, so indexes stay valid while the menu shrinks.
    // deleteLater() is needed because picking a row clears the search and so arrives here from
    // inside that row's own `triggered` signal; deleting at once would destroy the action and the
    // captured row still in use.
    for (qsizetype i = 2; i < actions.size(); ++i) {
        menu->removeAction(actions[i]);
        actions[i]->deleteLater();
    }
    const QList<LanguageOption> rows = filteredLanguageOptions();
    if (rows.isEmpty()) {
        QAction* none = menu->addAction(localized(QStringLiteral("no_languages_found")));
        none->setObjectName(QStringLiteral("no_languages_found"));
        none->setEnabled(false);
        return;
    }
    for (const LanguageOption& row : rows) {
        QAction* item = menu->addAction(row.displayName);
        item->setCheckable(true);
        item->setChecked(isChosen(row));
        connect(item, &QAction::triggered, this, [this, row] { pickLanguageRow(row); });
    }
}

// Applies the choice, then clears the search, announces the change and repeats the checks that
// depend on the language. The service is told first because the checks read the stored language,
// not the row.
void GeneralSettingsView::pickLanguageRow(const LanguageOption& row) {
    if (row.isAccent) {
        const QMap<QString, QString> data = row.accentData.value_or(QMap<QString, QString>{});
        const QString language = data.value(QStringLiteral("language"));
        const QString accent = data.value(QStringLiteral("accent"));
        // An accent is applied only when both of its parts are present, which all() sees to. The
        // binding gets the base language here; onNotification() replaces it with the accent's
        // name.
        if (data.contains(QStringLiteral("language")) && data.contains(QStringLiteral("accent"))) {
            if (d_.languages) d_.languages->setSelectedLanguage(language, accent);
            if (selectedLanguage_.set) selectedLanguage_.set(language);
        }
    } else {
        if (d_.languages) d_.languages->setSelectedLanguage(row.name, std::nullopt);
        if (selectedLanguage_.set) selectedLanguage_.set(row.name);
    }
    setSearchText(QString());
    if (d_.notifications) d_.notifications->post(kLanguageSelectionChanged);
    Log::line(QStringLiteral("🌐 Settings: Language changed to ") + row.name + QStringLiteral(", notifying menu"));
    runOfflineCheck();
    speechSupported_ = checks_.isSpeechRecognitionSupported();
    refreshSpeechSection();
    refreshLanguage();
}

// Brings the pane in line after a language change made here or elsewhere. A hidden pane ignores
// it, because appear() reads the same settings when it is shown again.
void GeneralSettingsView::onNotification(const QString& name) {
    if (name != kLanguageSelectionChanged || !isVisible()) return;
    const QString language = checks_.languageName();
    const QString accent = d_.defaults->stringOr(LanguageService::kSelectedAccentKey);
    QString shown;
    if (!accent.isEmpty()) {
        shown = accent;
        Log::line(QStringLiteral("🌐 Settings: Updated to accent: ") + accent + QStringLiteral(" (base: ") + language +
                  QStringLiteral(")"));
    } else {
        shown = language;
        Log::line(QStringLiteral("🌐 Settings: Updated to base language: ") + language);
    }
    const QString current = selectedLanguage_.get ? selectedLanguage_.get() : QString();
    // The checks run again only when the name shown changes. After picking "Indian English" the
    // binding still says "english", so it is updated here; after a plain language pick the two
    // agree and this block is skipped.
    if (current != shown) {
        if (selectedLanguage_.set) selectedLanguage_.set(shown);
        Log::line(QStringLiteral("🌐 Settings: UI updated to show: ") + shown);
        runOfflineCheck();
        speechSupported_ = checks_.isSpeechRecognitionSupported();
        refreshSpeechSection();
    }
    refreshLanguage();
}

// ---- Profession and specialty ----

QString GeneralSettingsView::professionButtonText() const {
    if (d_.professions)
        if (const std::optional<Profession> found = d_.professions->getProfession(selectedProfession_)) return found->label;
    return localized(QStringLiteral("general_default_profession"));
}

// The key is looked up within the current profession only. One that this profession does not have,
// or a catalogue without the profession, gives the "none" text.
QString GeneralSettingsView::specialtyButtonText() const {
    if (d_.professions && selectedSpecialty_)
        if (const std::optional<Profession> profession = d_.professions->getProfession(selectedProfession_))
            if (const std::optional<Specialty> found = ProfessionService::getSpecialty(*selectedSpecialty_, *profession))
                return found->label;
    return localized(QStringLiteral("general_none_specialty"));
}

// Runs on each change the profession service reports as well as after a pick, so the button texts
// catch up once the catalogue arrives. The specialty row needs a known profession with a list that
// is not empty.
void GeneralSettingsView::refreshProfession() {
    if (!professionButton_) return;
    professionButton_->setText(professionButtonText());
    professionRefresh_->setEnabled(!(d_.professions && d_.professions->isLoading()));
    std::optional<Profession> profession =
        d_.professions ? d_.professions->getProfession(selectedProfession_) : std::nullopt;
    specialtyRow_->setVisible(profession && profession->specialties && !profession->specialties->isEmpty());
    specialtyButton_->setText(specialtyButtonText());
}

QMenu* GeneralSettingsView::buildProfessionMenu() {
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("professionMenu"));
    const QList<Profession> professions = d_.professions ? d_.professions->availableProfessions() : QList<Profession>{};
    // With no professions to offer, the menu holds one disabled line instead of opening empty.
    if (professions.isEmpty()) {
        QAction* loading = menu->addAction(localized(QStringLiteral("loading_professions")));
        loading->setEnabled(false);
        return menu;
    }
    for (const Profession& profession : professions) {
        QAction* item = menu->addAction(profession.label);
        item->setCheckable(true);
        item->setChecked(profession.key == selectedProfession_);
        connect(item, &QAction::triggered, this, [this, key = profession.key] { pickProfession(key); });
    }
    return menu;
}

// Only asks; the change itself waits in pendingProfessionKey_ for confirmProfessionChange().
// Picking the current profession again asks nothing, and without an alert presenter the profession
// stays as it is.
void GeneralSettingsView::pickProfession(const QString& key) {
    if (key == selectedProfession_) return;
    pendingProfessionKey_ = key;
    AlertPresenter* alerts = d_.alerts ? d_.alerts : AlertPresenter::shared();
    if (!alerts) return;
    AlertRequest alert;
    alert.title = localized(QStringLiteral("change_profession_title"));
    alert.text = localized(QStringLiteral("change_profession_message"));
    alert.style = AlertRequest::Style::informational;
    alert.buttons = {localized(QStringLiteral("change_button")), localized(QStringLiteral("Cancel"))};
    alert.cancelButton = 1;
    alert.window = window();
    // The pane may be closed while the question is open, hence the guarded pointer. Button 0 is
    // the change button; any other answer leaves selectedProfession_ untouched.
    QPointer<GeneralSettingsView> self(this);
    alerts->present(alert, [self](int button) {
        if (!self) return;
        if (button == 0) self->confirmProfessionChange();
    });
}

void GeneralSettingsView::confirmProfessionChange() {
    if (!pendingProfessionKey_) return;
    // The pending key is copied out before it is reset, and the service learns the new profession
    // before the push starts. The specialty is dropped because it belonged to the former
    // profession.
    selectedProfession_ = *pendingProfessionKey_;
    if (d_.professions) d_.professions->setSelectedProfession(selectedProfession_);
    selectedSpecialty_.reset();
    pendingProfessionKey_.reset();
    if (d_.actions) d_.actions->syncUserSettingsToAPI();
    refreshProfession();
}

QMenu* GeneralSettingsView::buildSpecialtyMenu() {
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("specialtyMenu"));
    QAction* none = menu->addAction(localized(QStringLiteral("general_none_specialty")));
    none->setCheckable(true);
    // Exactly the absence of a key ticks this row. An empty optional equals no specialty's key, so
    // none of the rows below is ticked at the same time.
    none->setChecked(!selectedSpecialty_);
    connect(none, &QAction::triggered, this, [this] { pickSpecialty(std::nullopt); });
    menu->addSeparator();
    const std::optional<Profession> profession =
        d_.professions ? d_.professions->getProfession(selectedProfession_) : std::nullopt;
    if (profession && profession->specialties)
        for (const Specialty& specialty : *profession->specialties) {
            QAction* item = menu->addAction(specialty.label);
            item->setCheckable(true);
            item->setChecked(selectedSpecialty_ == specialty.key);
            connect(item, &QAction::triggered, this, [this, key = specialty.key] { pickSpecialty(key); });
        }
    return menu;
}

// Takes effect without a question, unlike a change of profession. No specialty is stored by
// removing the key, so the next appear() reads none and not an empty text. The store is written
// before the push, which sends the stored preferences.
void GeneralSettingsView::pickSpecialty(const std::optional<QString>& key) {
    selectedSpecialty_ = key;
    if (key)
        d_.defaults->set(ProfessionService::kSelectedSpecialtyKey, *key);
    else
        d_.defaults->remove(ProfessionService::kSelectedSpecialtyKey);
    if (d_.actions) d_.actions->syncUserSettingsToAPI();
    refreshProfession();
}
