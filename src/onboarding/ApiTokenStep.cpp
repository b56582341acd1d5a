/*
 * Drives one onboarding step that shows three screens in one widget: sign-in buttons while the
 * token field is empty, a validate button once it holds text, and a preferences form once a token
 * is accepted. Handlers change a few member fields and then call refresh(), which redraws the
 * controls from them. A token is accepted when a validated one is found as the step is shown, when
 * a token notification arrives with account data, or when typed text passes validation. Continue
 * stores the preferences and runs the settings sync; nextStep follows a successful sync, or a
 * failed one the user chooses to pass over.
 */
#include "onboarding/ApiTokenStep.h"

#include "onboarding/ChoiceList.h"

#include "account/APITokenService.h"
#include "account/AlertPresenter.h"
#include "account/UserAccountService.h"
#include "account/UserSettingsService.h"
#include "app/LocalizationService.h"
#include "app/NotificationCenter.h"
#include "catalogs/LanguageService.h"
#include "catalogs/ProfessionService.h"
#include "model/BrowserFallback.h"
#include "model/ContextSettings.h"
#include "model/DesignTokens.h"
#include "onboarding/OnboardingStepStyle.h"
#include "onboarding/OnboardingVideoService.h"
#include "onboarding/ProfilePreferences.h"
#include "onboarding/TokenTextField.h"
#include "platform/Defaults.h"
#include "platform/Log.h"
#include "platform/Platform.h"
#include "platform/Workspace.h"
#include "transcription/ServiceEndpoints.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPointer>
#include <QPushButton>
#include <QStackedLayout>
#include <QVBoxLayout>

using namespace OnboardingStepStyle;

namespace {
const QString kLanguageSelectionChanged = QStringLiteral("LanguageSelectionChanged");
// Written by saveUserPreferences(); loadSystemDefaults() does not read it back but takes the
// region from the locale.
const QString kSelectedRegionKey = QStringLiteral("SelectedRegion");

// A picker: a caption above a button whose menu is built afresh at each opening.
QPushButton* picker(const QString& caption, QVBoxLayout* into, QWidget* parent, const char* name) {
    QLabel* label = text(caption, stepFont(12, QFont::Medium), AppColors::secondaryText(), parent, "pickerCaption");
    label->setAlignment(Qt::AlignLeft);
    into->addWidget(label);
    // Created without text or a click handler: refresh() writes the current choice on it and
    // buildProfile() connects the click.
    auto* button = new QPushButton(parent);
    button->setObjectName(QLatin1String(name));
    button->setFont(stepFont(13));
    button->setMinimumHeight(30);
    button->setStyleSheet(QStringLiteral("QPushButton { text-align: left; padding: 4px 10px; border-radius: 6px; "
                                         "background: rgba(128, 128, 128, 0.12); border: none; }"));
    into->addWidget(button);
    into->addSpacing(10);
    return button;
}
}  // namespace

// build() has to come before the connections and the first refresh(), since refresh() dereferences
// the widgets that build() creates.
ApiTokenStep::ApiTokenStep(Dependencies dependencies, QWidget* parent) : QWidget(parent), d_(std::move(dependencies)) {
    setObjectName(QStringLiteral("apiTokenStep"));
    build();
    NotificationCenter* center = d_.notifications ? d_.notifications : &NotificationCenter::shared();
    // One signal carries notifications of different names, so the name is tested here.
    // syncFinished() and the sync alert post kTokenUpdated too, so tokenUpdated() must cope with
    // being called when the profile screen is already up.
    connect(center, &NotificationCenter::posted, this, [this](const QString& name, const QVariant&) {
        if (name == APITokenService::kTokenUpdated) tokenUpdated();
    });
    connect(&tokens(), &APITokenService::stateChanged, this, &ApiTokenStep::refresh);
    connect(&content(), &OnboardingVideoService::changed, this, &ApiTokenStep::refresh);
    refresh();
}

// This and the accessors below use the injected object when there is one and fall back to the
// shared instance otherwise. Go through them rather than reading d_ directly, or a null dependency
// gets dereferenced.
Defaults& ApiTokenStep::defaults() const { return d_.defaults ? *d_.defaults : Defaults::shared(); }
APITokenService& ApiTokenStep::tokens() const { return d_.tokens ? *d_.tokens : APITokenService::shared(); }
UserAccountService& ApiTokenStep::accounts() const { return d_.accounts ? *d_.accounts : UserAccountService::shared(); }
OnboardingVideoService& ApiTokenStep::content() const {
    return d_.content ? *d_.content : OnboardingVideoService::shared();
}
LanguageService& ApiTokenStep::languages() const { return d_.languages ? *d_.languages : LanguageService::shared(); }
ProfessionService& ApiTokenStep::professions() const {
    return d_.professions ? *d_.professions : ProfessionService::shared();
}
// The system name has the form language_TERRITORY, such as "de_DE"; an injected function is asked
// anew at each call.
QString ApiTokenStep::localeName() const { return d_.localeName ? d_.localeName() : QLocale::system().name(); }

// Builds both pages once; later changes of screen only switch pages and visibility. The sign-in
// and token screens share one page and one field, so typing the first character swaps the controls
// below without disturbing the text or the focus.
void ApiTokenStep::build() {
    pages_ = new QStackedLayout(this);

    entry_ = new QWidget(this);
    entry_->setObjectName(QStringLiteral("entryScreen"));
    auto* entry = new QVBoxLayout(entry_);
    entry->setContentsMargins(40, 20, 40, 20);
    entry->setSpacing(16);
    entry->addStretch(1);
    auto* row = new QHBoxLayout();
    row->addStretch(1);
    field_ = new TokenTextField(entry_, d_.pasteboard);
    field_->setFixedSize(360, 36);
    field_->setFont(stepFont(14));
    field_->setStyleSheet(QStringLiteral("QLineEdit { border: 1px solid rgba(128, 128, 128, 0.35); border-radius: 8px;"
                                         " padding: 0 10px; background: rgba(128, 128, 128, 0.06); }"
                                         "QLineEdit:focus { border: 2px solid %1; }")
                              .arg(accentBlue().name()));
    row->addWidget(field_);
    eye_ = new QPushButton(entry_);
    eye_->setObjectName(QStringLiteral("showTokenButton"));
    eye_->setFlat(true);
    eye_->setFixedHeight(36);
    eye_->setFont(stepFont(12));
    row->addWidget(eye_);
    row->addStretch(1);
    entry->addLayout(row);
    // Both groups sit in the same column, and refresh() shows at most one of them, depending on
    // whether the field has text.
    signInControls_ = buildSignInControls();
    tokenControls_ = buildTokenControls();
    entry->addWidget(signInControls_);
    entry->addWidget(tokenControls_);
    entry->addStretch(1);
    pages_->addWidget(entry_);

    profile_ = buildProfile();
    pages_->addWidget(profile_);

    connect(field_, &TokenTextField::userEdited, this, &ApiTokenStep::userEditedToken);
    // Return does nothing in the field.
    connect(eye_, &QPushButton::clicked, this, &ApiTokenStep::toggleShowApiKey);
}

QWidget* ApiTokenStep::buildSignInControls() {
    auto* box = new QWidget(this);
    box->setObjectName(QStringLiteral("signInControls"));
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    auto* google = new QPushButton(QStringLiteral("Continue with Google"), box);
    google->setObjectName(QStringLiteral("googleButton"));
    google->setFixedSize(400, 44);
    google->setFont(stepFont(14, QFont::Medium));
    // Stored before styleGoogleButton() is called, because that method works on the member and not
    // on the local pointer.
    google_ = google;
    styleGoogleButton();
    connect(google, &QPushButton::clicked, this, &ApiTokenStep::openSignInPage);
    layout->addWidget(google, 0, Qt::AlignHCenter);
    browserError_ = new BrowserFallback(
        LocalizationService::shared().localizedString(
            QStringLiteral("No web browser could be opened. Open this address in a browser to sign in:")),
        LocalizationService::shared().localizedString(QStringLiteral("Copy Address")), box);
    browserError_->setFixedWidth(400);
    layout->addWidget(browserError_, 0, Qt::AlignHCenter);
    // The caption is empty until refresh() fills it from the slide content or its fallback text.
    keyButton_ = filledButton(QString(), accentBlue(), box, "apiKeyButton");
    keyButton_->setFixedSize(400, 40);
    setFill(keyButton_, accentBlue(), false);
    connect(keyButton_, &QPushButton::clicked, this, &ApiTokenStep::openApiKeyPage);
    layout->addWidget(keyButton_, 0, Qt::AlignHCenter);

    video_ = new QWidget(box);
    video_->setObjectName(QStringLiteral("demoVideo"));
    auto* videoLayout = new QVBoxLayout(video_);
    videoLayout->setContentsMargins(0, 8, 0, 0);
    videoTitle_ = text(QString(), stepFont(13, QFont::Medium), AppColors::secondaryText(), video_, "videoTitle");
    videoLayout->addWidget(videoTitle_);
    auto* play = filledButton(QStringLiteral("▶"), errorRed(), video_, "playButton");
    play->setFixedSize(44, 44);
    setFill(play, errorRed(), false);
    // A radius of 22 is half the 44 pixel side, which turns the square button into a circle. The
    // rule is appended so that whatever the sheet already holds stays in force.
    play->setStyleSheet(play->styleSheet() + QStringLiteral("QPushButton { border-radius: 22px; }"));
    connect(play, &QPushButton::clicked, this, [this] {
        // The slide is read at the click and not captured when the button is built, so content
        // that has changed since then is used. A slide without a video address gives an empty URL,
        // which has to get past the web page test before anything is opened.
        const OnboardingSlide slide = content().slideForDisplay(2);
        const QUrl url(slide.videoUrl.value_or(QString()));
        if (ServiceEndpoints::isWebPage(url) && (d_.workspace || Platform::shared().workspace))
            (d_.workspace ? d_.workspace : Platform::shared().workspace)->openURL(url);
    });
    videoLayout->addWidget(play, 0, Qt::AlignHCenter);
    layout->addWidget(video_);
    return box;
}

// Shown while the field has text and no token is accepted. The error label takes its text from
// verificationError_ and is hidden when that is empty.
QWidget* ApiTokenStep::buildTokenControls() {
    auto* box = new QWidget(this);
    box->setObjectName(QStringLiteral("tokenControls"));
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    validate_ = filledButton(QStringLiteral("Validate  ›"), accentBlue(), box, "validateButton");
    validate_->setFixedSize(200, 40);
    connect(validate_, &QPushButton::clicked, this, &ApiTokenStep::validateApiKey);
    layout->addWidget(validate_, 0, Qt::AlignHCenter);
    error_ = text(QString(), stepFont(13), errorRed(), box, "verificationError");
    layout->addWidget(error_);
    return box;
}

// Builds the page shown after a token is accepted. The greeting, the three picker buttons and the
// Continue button start without text and are filled by refresh().
QWidget* ApiTokenStep::buildProfile() {
    auto* page = new QWidget(this);
    page->setObjectName(QStringLiteral("profileScreen"));
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(40, 20, 40, 20);
    layout->setSpacing(0);
    layout->addStretch(1);
    greeting_ = text(QString(), stepFont(24, QFont::Bold), AppColors::primaryText(), page, "greeting");
    layout->addWidget(greeting_);
    layout->addSpacing(8);
    layout->addWidget(text(QStringLiteral("Configure your preferences:"), stepFont(14), AppColors::secondaryText(), page,
                           "configureText"));
    layout->addSpacing(20);

    auto* pickers = new QWidget(page);
    pickers->setFixedWidth(280);
    auto* column = new QVBoxLayout(pickers);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    languageButton_ = picker(QStringLiteral("Language"), column, pickers, "languagePicker");
    regionButton_ = picker(QStringLiteral("Region"), column, pickers, "regionPicker");
    professionButton_ = picker(QStringLiteral("Profession"), column, pickers, "professionPicker");
    layout->addWidget(pickers, 0, Qt::AlignHCenter);
    layout->addSpacing(16);

    // Each list holds what the catalogues hold at the moment it opens: a searchable,
    // scrolling list, since every region at once would fill the screen as a menu.
    connect(languageButton_, &QPushButton::clicked, this, [this] {
        openChoices(languageButton_, languageOptions(), selectedLanguage_,
                    [this](const QString& option) { chooseLanguage(option); });
    });
    connect(regionButton_, &QPushButton::clicked, this, [this] {
        openChoices(regionButton_, regionOptions(), selectedRegion_,
                    [this](const QString& region) { chooseRegion(region); });
    });
    connect(professionButton_, &QPushButton::clicked, this, [this] {
        // The list hands back a label, but a profession is kept by its key. Two lists in the same
        // order translate: with labels {"Cook", "Nurse"} and keys {"c", "n"}, "Nurse" is at index
        // 1 and gives "n". The lambda holds copies, so a catalogue that changes while the list is
        // open cannot shift the indexes. Of two equal labels, the first one's key is taken.
        QStringList labels;
        QStringList keys;
        for (const Profession& p : professions().availableProfessions()) {
            labels << p.label;
            keys << p.key;
        }
        openChoices(professionButton_, labels, professionLabel(), [this, labels, keys](const QString& label) {
            chooseProfession(keys.value(int(labels.indexOf(label))));
        });
    });

    continue_ = filledButton(QString(), accentBlue(), page, "continueButton");
    continue_->setFixedSize(160, 44);
    connect(continue_, &QPushButton::clicked, this, &ApiTokenStep::syncSettingsAndContinue);
    layout->addWidget(continue_, 0, Qt::AlignHCenter);
    layout->addStretch(1);
    return page;
}

// Null before a list has been opened and again once the last one has been destroyed.
ChoiceList* ApiTokenStep::openChoiceList() const { return choices_.data(); }

void ApiTokenStep::openChoices(QPushButton* anchor, const QStringList& options, const QString& current,
                               std::function<void(const QString&)> choose) {
    // Keeps at most one list alive: the previous one goes before the next is made. Deleting a null
    // pointer does nothing, so the first opening needs no test.
    delete choices_;
    choices_ = new ChoiceList(options, current, this);
    connect(choices_, &ChoiceList::chosen, this, std::move(choose));
    choices_->popUpBelow(anchor);
}

// The screen is worked out from the state at each call and not stored, so it cannot disagree with
// it. The validated mark wins over the field, because a token that came from a browser sign-in
// leaves the field empty. The text is not trimmed here: a single space already leads to the token
// screen, where validateApiKey() rejects it.
ApiTokenStep::Screen ApiTokenStep::screen() const {
    if (isApiKeyValid_) return Screen::profile;
    return field_->text().isEmpty() ? Screen::signIn : Screen::token;
}

QString ApiTokenStep::apiKey() const { return field_->text(); }

// The one place where state becomes visible. It changes no state of its own, so it may be called
// repeatedly, as happens when loadSystemDefaults() refreshes and its caller then does so again. A
// method that changes a field shown here must end by calling it.
void ApiTokenStep::refresh() {
    const Screen now = screen();
    pages_->setCurrentWidget(now == Screen::profile ? profile_ : entry_);
    signInControls_->setVisible(now == Screen::signIn);
    tokenControls_->setVisible(now == Screen::token);
    // The sign-in screen always masks; the eye's choice applies once there is text.
    field_->setShown(now == Screen::token && showApiKey_);
    eye_->setText(showApiKey_ ? QStringLiteral("Hide") : QStringLiteral("Show"));
    eye_->setAccessibleName(showApiKey_ ? QStringLiteral("eye.slash") : QStringLiteral("eye"));

    // The content may change after the step is built; its changed signal leads back here. Until a
    // slide supplies its own titles, the fixed texts stand in.
    const OnboardingSlide slide = content().slideForDisplay(2);
    keyButton_->setText(slide.linkTitle.value_or(QStringLiteral("Get Your API Key")));
    // Both addresses are required, although the play button opens just the video one: a slide with
    // a video but no thumbnail shows no video block.
    const bool hasVideo = !slide.videoThumbnailUrl.value_or(QString()).isEmpty() &&
                          !slide.videoUrl.value_or(QString()).isEmpty();
    video_->setVisible(hasVideo);
    videoTitle_->setText(slide.videoTitle.value_or(QStringLiteral("Watch Demo")));

    // Asks the token service and not pendingValidation_, so a validation started elsewhere also
    // greys out the button here.
    const bool validating = tokens().isValidating();
    validate_->setEnabled(!validating);
    validate_->setText(validating ? QStringLiteral("Validating...") : QStringLiteral("Validate  ›"));
    setFill(validate_, validating ? idleGrey() : accentBlue(), false);
    error_->setText(verificationError_);
    error_->setVisible(!verificationError_.isEmpty());

    greeting_->setText(QStringLiteral("Welcome, ") + userName_ + QStringLiteral("!"));
    // A button reads "&" as a mnemonic mark: doubled, it shows as itself.
    const auto literal = [](QString text) { return text.replace(u'&', QStringLiteral("&&")); };
    languageButton_->setText(literal(languageLabel()));
    regionButton_->setText(literal(selectedRegion_));
    professionButton_->setText(literal(professionLabel()));
    // The disabled button keeps a second click from starting another sync while one is running.
    continue_->setEnabled(!isSyncingSettings_);
    continue_->setText(isSyncingSettings_ ? QStringLiteral("Syncing...") : QStringLiteral("Continue  ›"));
    setFill(continue_, isSyncingSettings_ ? idleGrey() : accentBlue(), false);
}

// The field colour and the palette's text, so the button reads in both palettes.
void ApiTokenStep::styleGoogleButton() {
    // The colour goes into the sheet as fixed text and does not follow the palette by itself,
    // which is why changeEvent() calls this again.
    google_->setStyleSheet(QStringLiteral("QPushButton { background: %1; border-radius: 8px;"
                                          " border: 1px solid rgba(128, 128, 128, 0.35); }")
                               .arg(AppColors::field().name()));
    AppColors::setTextColor(google_, AppColors::primaryText());
}

void ApiTokenStep::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // The pointer test covers a palette change that arrives before build() has made the button.
    if (event->type() == QEvent::PaletteChange && google_) styleGoogleButton();
}

// Runs at each showing, so a token validated elsewhere in the meantime is picked up on return. The
// check comes before the focus because it can move the step to the profile page, where the field
// is not on view.
void ApiTokenStep::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    checkExistingApiKey();
    if (screen() != Screen::profile) field_->setFocus();
}

void ApiTokenStep::userEditedToken(const QString&) {
    // Only the user's own edit takes the validated mark away.
    if (isApiKeyValid_) {
        // Dropping the mark takes the step back to the entry page. A validation still under way is
        // not stopped here; applyValidation() compares its text with the field and discards the
        // result if they differ.
        isApiKeyValid_ = false;
        userName_.clear();
        verificationError_.clear();
    }
    refresh();
}

void ApiTokenStep::toggleShowApiKey() {
    showApiKey_ = !showApiKey_;
    refresh();
}

// A name before an address: the preferences' name, the account's, the one stored
// at sign-in; the e-mail only when there is no name at all.
QString ApiTokenStep::nameFromAccount() const {
    const std::optional<UserAccountResponse>& account = accounts().accountInfo();
    // Trimming serves just to recognise a blank name; the name itself is returned as stored. With
    // "  " in the preferences and "Ada" on the account, the greeting uses "Ada".
    if (account && account->user.preferences && account->user.preferences->name &&
        !account->user.preferences->name->trimmed().isEmpty())
        return *account->user.preferences->name;
    if (account && !account->user.name.trimmed().isEmpty()) return account->user.name;
    // Also reached with no account loaded, since checkExistingApiKey() does not ask for one; the
    // name stored by an earlier validation then serves.
    const QString stored = defaults().stringValue(ContextSettings::kNameKey).value_or(QString());
    if (!stored.trimmed().isEmpty()) return stored;
    if (account && !account->user.email.isEmpty()) return account->user.email;
    return QStringLiteral("User");
}

// Accepts a token that is already validated. Finding none changes nothing: this method never takes
// the mark away.
void ApiTokenStep::checkExistingApiKey() {
    const std::optional<Secret> token = tokens().currentValidatedToken();
    if (!token || token->reveal().isEmpty()) return;
    Log::line(QStringLiteral("🚀 Onboarding: Found existing validated token from Login Window"));
    // Read before the mark is set, to tell a first acceptance from a return to the step.
    const bool wasValid = isApiKeyValid_;
    isApiKeyValid_ = true;
    // Coming back to the step keeps the name it greeted with.
    if (!wasValid || userName_.isEmpty()) userName_ = nameFromAccount();
    // Loading again on a return would overwrite the language, region and profession the user has
    // picked but not yet saved.
    if (!wasValid) loadSystemDefaults();
    refresh();
}

void ApiTokenStep::tokenUpdated() {
    Log::line(QStringLiteral("🔄 Onboarding: Detected API Token Update (Google Sign In?)"));
    // Our own typed token's validation announces itself too: its result decides.
    if (pendingValidation_) return;
    // Without account data the notification is no proof of a sign-in, so the step stays where it
    // is.
    if (!accounts().accountInfo()) return;
    const bool wasValid = isApiKeyValid_;
    // Read again even if the step was already validated, because the notification may mean a
    // different account.
    userName_ = nameFromAccount();
    isApiKeyValid_ = true;
    Log::line(QStringLiteral("✅ Onboarding: Auto-advancing to configuration step"));
    // As in checkExistingApiKey(), choices already made on the profile page survive a repeated
    // notification.
    if (!wasValid) loadSystemDefaults();
    refresh();
}

// Checks the trimmed length first, so a text that is too short is answered at once and never sent
// to the service.
void ApiTokenStep::validateApiKey() {
    const QString trimmed = field_->text().trimmed();
    if (trimmed.size() < kMinimumTokenLength) {
        isApiKeyValid_ = false;
        verificationError_ = QStringLiteral("Invalid API key format");
        refresh();
        return;
    }
    verificationError_.clear();
    refresh();
    // Set before the request goes out: applyValidation() accepts just the text noted here, and
    // tokenUpdated() relies on it to ignore the notification this validation causes.
    pendingValidation_ = trimmed;
    // The answer can arrive after the step has been destroyed; the guarded pointer is null by then
    // and the callback does nothing. The captured text tells applyValidation() which request is
    // being answered.
    QPointer<ApiTokenStep> self(this);
    tokens().validateAndSyncToken(Secret(trimmed), this, [self, trimmed](const APITokenValidationResult& result) {
        if (self) self->applyValidation(trimmed, result);
    });
}

void ApiTokenStep::applyValidation(const QString& sent, const APITokenValidationResult& result) {
    // A later validation supersedes this one (its caller gets "cancelled").
    if (pendingValidation_ != sent) return;
    // Cleared before the outcome is looked at, so that each way out below leaves tokenUpdated()
    // free to act on later notifications.
    pendingValidation_.reset();
    // The user has typed on since: the outcome is for a text no longer there.
    if (field_->text().trimmed() != sent) {
        refresh();
        return;
    }
    // A success without a reply has no user to greet or store, so it takes the failure branch.
    if (result.kind == APITokenValidationResult::Kind::success && result.reply) {
        isApiKeyValid_ = true;
        verificationError_.clear();
        userName_ = result.reply->user.name;
        // Stored so that nameFromAccount() can still find the name when no account data is loaded.
        defaults().set(ContextSettings::kNameKey, result.reply->user.name);
        defaults().set(ContextSettings::kEmailKey, result.reply->user.email);
        // Called without the wasValid test of the other two ways in: a typed token starts from
        // freshly loaded preferences.
        loadSystemDefaults();
    } else {
        // The field keeps its text, so the token screen stays up with the message and the user can
        // correct the entry.
        isApiKeyValid_ = false;
        verificationError_ = result.message;
        userName_.clear();
    }
    refresh();
}

// Builds the address from the service settings in the defaults and hands it to the workspace. A
// URL that is no web page, or a missing workspace, ends it silently; openSignInPage() reports such
// failures of opening instead.
void ApiTokenStep::openPage(const QString& path) {
    const QUrl url = ServiceEndpoints::apiUrl(defaults(), path);
    if (!ServiceEndpoints::isWebPage(url)) return;
    Workspace* workspace = d_.workspace ? d_.workspace : Platform::shared().workspace;
    if (workspace) workspace->openURL(url);
}

void ApiTokenStep::openSignInPage() {
    const QUrl url = ServiceEndpoints::apiUrl(defaults(), QStringLiteral("/auth/google?source=desktop"));
    if (!ServiceEndpoints::isWebPage(url)) return;
    Workspace* workspace = d_.workspace ? d_.workspace : Platform::shared().workspace;
    if (!workspace) {
        // With no workspace there is nothing to wait for, so the address is offered for copying
        // straight away.
        browserError_->showFor(url);
        return;
    }
    // The opener's own verdict decides: it starts, and then fails, when there is no browser.
    workspace->openURLWatched(url, this, [this, url](bool opened) {
        if (opened) {
            // Takes away the notice that an earlier failed attempt may have left.
            browserError_->hide();
            return;
        }
        Log::line(QStringLiteral("❌ Sign-in page not opened: no web browser could be started"));
        browserError_->showFor(url);
    });
}
void ApiTokenStep::openApiKeyPage() { openPage(QStringLiteral("/dashboard")); }

QStringList ApiTokenStep::languageOptions() const {
    return ProfilePreferences::languageOptions(languages().availableLanguages());
}

QStringList ApiTokenStep::regionOptions() const { return ProfilePreferences::regions(localeName()); }

// Turns the selection into the text on the button. An option picked from the list, or the
// automatic one, is shown as it is; a bare name from the defaults is first looked up in the
// catalogue.
QString ApiTokenStep::languageLabel() const {
    const QString chosen = selectedLanguage_.trimmed();
    const QList<Language> catalogue = languages().availableLanguages();
    if (ProfilePreferences::match(selectedLanguage_, catalogue) || selectedLanguage_ == ProfilePreferences::kAutoOption)
        return chosen;
    // Within a language, accents are compared before the language's own name, ignoring case,
    // because loadSystemDefaults() may have put an accent's name in the selection. A stored
    // "german" thus finds "German" and shows that language's option text.
    for (const Language& language : catalogue) {
        for (const LanguageAccent& accent : language.accents.value_or(QList<LanguageAccent>{}))
            if (accent.name.compare(chosen, Qt::CaseInsensitive) == 0)
                return ProfilePreferences::accentOption(accent).trimmed();
        if (language.name.compare(chosen, Qt::CaseInsensitive) == 0)
            return ProfilePreferences::languageOption(language).trimmed();
    }
    // A name the catalogue does not hold is still shown, so the button is not left blank while the
    // catalogue lacks it.
    return ProfilePreferences::capitalised(chosen);
}

QString ApiTokenStep::professionLabel() const {
    for (const Profession& p : professions().availableProfessions())
        if (p.key == selectedProfession_) return p.label;
    // A key missing from the catalogue is shown itself: "general" appears as "general".
    return selectedProfession_;
}

// This and the two methods below change just the member and the button; the store is written when
// Continue calls saveUserPreferences().
void ApiTokenStep::chooseLanguage(const QString& option) {
    selectedLanguage_ = option;
    refresh();
}
void ApiTokenStep::chooseRegion(const QString& region) {
    selectedRegion_ = region;
    refresh();
}
void ApiTokenStep::chooseProfession(const QString& key) {
    selectedProfession_ = key;
    refresh();
}

// Replaces all three selections, so it discards picks not yet saved. Callers that can run with the
// profile page already open test for that first.
void ApiTokenStep::loadSystemDefaults() {
    const Defaults& store = defaults();
    const QString language = store.stringValue(LanguageService::kSelectedLanguageKey)
                                 .value_or(LanguageService::detectSystemLanguage().name);
    const QString accent = store.stringValue(LanguageService::kSelectedAccentKey).value_or(QString());
    // The picker has one value for both, so a stored accent stands for its language: language
    // "English" with accent "British" selects "British".
    selectedLanguage_ = accent.isEmpty() ? language : accent;
    selectedRegion_ = ProfilePreferences::systemRegion(localeName());
    selectedProfession_ =
        store.stringValue(ProfessionService::kSelectedProfessionKey).value_or(QStringLiteral("general"));
    Log::line(QStringLiteral("🌐 Onboarding: Loaded system defaults - Language: ") + selectedLanguage_ +
              QStringLiteral(", Region: ") + selectedRegion_ + QStringLiteral(", Profession: ") + selectedProfession_);
    refresh();
}

void ApiTokenStep::saveUserPreferences() {
    Defaults& store = defaults();
    // Written before the language: its own push must already carry them.
    store.set(kSelectedRegionKey, selectedRegion_);
    store.set(ProfessionService::kSelectedProfessionKey, selectedProfession_);
    // Automatic is recognised by its prefix. The stored language and accent are removed first,
    // then the detected language is set with no accent.
    if (selectedLanguage_.startsWith(QLatin1String("Auto"))) {
        store.remove(LanguageService::kSelectedLanguageKey);
        store.remove(LanguageService::kSelectedAccentKey);
        languages().setSelectedLanguage(LanguageService::detectSystemLanguage().name, std::nullopt);
    } else if (const auto choice = ProfilePreferences::match(selectedLanguage_, languages().availableLanguages())) {
        languages().setSelectedLanguage(choice->language, choice->accent);
    }
    (d_.notifications ? d_.notifications : &NotificationCenter::shared())->post(kLanguageSelectionChanged);
}

void ApiTokenStep::syncSettingsAndContinue() {
    // The flag goes up and is drawn before the work starts, so the button is already disabled.
    // Saving precedes the sync, because the sync sends what the store holds.
    isSyncingSettings_ = true;
    refresh();
    saveUserPreferences();
    runSync();
}

void ApiTokenStep::runSync() {
    QPointer<ApiTokenStep> self(this);
    SyncDone done = [self](bool ok, std::optional<QString> message) {
        // May come from any thread: the state is touched on this one only.
        if (!self) return;
        // Queued even when the sync answers at once, so syncFinished() runs from the event loop
        // and never inside runSync(). The inner test catches a step destroyed while the call was
        // waiting.
        QMetaObject::invokeMethod(
            self, [self, ok, message] { if (self) self->syncFinished(ok, message); }, Qt::QueuedConnection);
    };
    if (d_.syncSettings)
        d_.syncSettings(std::move(done));
    else
        UserSettingsService::shared().syncFromUserDefaults(std::move(done));
}

void ApiTokenStep::syncFinished(bool ok, const std::optional<QString>& message) {
    // Cleared for both outcomes, so Continue is usable again behind the alert.
    isSyncingSettings_ = false;
    refresh();
    NotificationCenter* center = d_.notifications ? d_.notifications : &NotificationCenter::shared();
    if (ok) {
        // Both notifications go out before nextStep, while this step is still the current one. The
        // step hears the first itself, but its validated mark keeps tokenUpdated() from reloading
        // the preferences.
        center->post(APITokenService::kTokenUpdated);
        center->post(kLanguageSelectionChanged);
        emit nextStep(OnboardingStep::permissions);
        return;
    }
    showSyncError(message.value_or(QStringLiteral("Failed to sync settings")));
}

void ApiTokenStep::showSyncError(const QString& message) {
    AlertRequest alert;
    alert.title = QStringLiteral("Sync Failed");
    alert.text = QStringLiteral("Failed to sync your preferences: ") + message +
                 QStringLiteral("\n\nYou can continue and sync later from Settings.");
    alert.style = AlertRequest::Style::warning;
    // The order matters: the answer is an index into this list, 0 for Retry and 1 for Continue
    // Anyway.
    alert.buttons = {QStringLiteral("Retry"), QStringLiteral("Continue Anyway")};
    alert.window = window();
    QPointer<ApiTokenStep> self(this);
    auto answered = [self](int button) {
        if (!self) return;
        // Just 0 retries; another number moves on to the next step.
        if (button == 0) {
            self->isSyncingSettings_ = true;
            self->refresh();
            // Saved again because the pickers may have changed since the failed attempt.
            self->saveUserPreferences();
            self->runSync();
            return;
        }
        (self->d_.notifications ? self->d_.notifications : &NotificationCenter::shared())
            ->post(APITokenService::kTokenUpdated);
        emit self->nextStep(OnboardingStep::permissions);
    };
    AlertPresenter* presenter = d_.alerts ? d_.alerts : AlertPresenter::shared();
    if (!presenter) {
        Log::line(QStringLiteral("⚠️ Sync Failed: no alert can be shown; continuing"));
        // Answers as if Continue Anyway had been pressed, so a failed sync does not hold the user
        // on this step when no question can be asked.
        answered(1);
        return;
    }
    presenter->present(alert, answered);
}
