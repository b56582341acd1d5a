/*
 * Runs the settings pane for the search provider and the AI provider, where choosing a provider,
 * checking its key and picking a model each reveal the next card. Handlers change a few fields
 * (enabled_, provider_, key_, verified_, model_) and call refresh(), which redraws the pane from
 * them. Keys are loaded and checked asynchronously, and answers that no longer fit the current
 * provider or key are dropped. Showing the pane reloads the stored state through loadSettings().
 * Provider and model are stored on saving, while the switch, the search choice and edited keys are
 * stored at once.
 */
#include "settings/AISettingsView.h"

#include "account/UserSettingsService.h"
#include "actions/ActionButtons.h"
#include "app/LocalizationService.h"
#include "catalogs/AIKeyValidationService.h"
#include "catalogs/AIProviderService.h"
#include "model/DesignTokens.h"
#include "model/DropDown.h"
#include "model/ToggleSwitch.h"
#include "platform/Clock.h"
#include "platform/Defaults.h"
#include "platform/Log.h"
#include "platform/Platform.h"
#include "settings/AIKeyText.h"
#include "settings/ProcessingPaneParts.h"
#include "settings/SearchProviderCard.h"
#include "settings/RevealBox.h"

#include <QComboBox>
#include <QPointer>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QShowEvent>
#include <QVBoxLayout>

using PaneParts::label;
using PaneParts::text;
namespace W = Typography::FontWeight;

namespace {
// The names under which the choices are stored; a renamed key leaves earlier choices unread.
// Switching AI providers off removes provider, model and endpoint but leaves the search choice in
// place.
const QString kSearchKey = QStringLiteral("SelectedSearchProvider");
const QString kEnabledKey = QStringLiteral("ai_providers_enabled");
const QString kProviderKey = QStringLiteral("selected_ai_provider");
const QString kModelKey = QStringLiteral("selected_ai_model");
const QString kEndpointKey = QStringLiteral("ai_provider_endpoint");
// How long a save message stays, 3000 ms being 3 seconds.
constexpr int kHideAfterMs = 3000;

QString interfaceText(const char* key) { return LocalizationService::shared().localizedString(QString::fromUtf8(key)); }

// The layout has no parent yet. The caller has to install it with setLayout or addLayout, which
// also takes over its ownership.
QHBoxLayout* row(int spacing = 6) {
    auto* r = new QHBoxLayout();
    r->setContentsMargins(0, 0, 0, 0);
    r->setSpacing(spacing);
    return r;
}

// A card brings its own inset, while any other widget gets zero margins because the cast gives
// null. The layout is installed on the owner by its constructor, so call this once per widget: a
// widget has only one layout.
QVBoxLayout* column(QWidget* owner, int spacing) {
    auto* c = new QVBoxLayout(owner);
    auto* card = qobject_cast<PaneParts::Card*>(owner);
    c->setContentsMargins(card ? card->inset() : QMargins());
    c->setSpacing(spacing);
    return c;
}
}  // namespace

// The order is that of the cards from left to right. The name is more than a caption: it is
// stored, sent to the API and compared with the selection, so renaming an entry unselects it for
// those who had chosen it.
const QList<AISettingsView::SearchProvider>& AISettingsView::searchProviders() {
    static const QList<SearchProvider> list{{QStringLiteral("Google"), QStringLiteral("google")},
                                            {QStringLiteral("ChatGPT"), QStringLiteral("chatgpt")},
                                            {QStringLiteral("Perplexity AI"), QStringLiteral("perplexity")}};
    return list;
}

AISettingsView::AISettingsView(SettingsBinding<QString> selectedSearchProvider, QWidget* parent)
    : AISettingsView(Dependencies{&Defaults::shared(), Platform::shared().clock, &AIProviderService::shared(),
                                  &AIKeyValidationService::shared(), &UserSettingsService::shared(),
                                  std::move(selectedSearchProvider)},
                     parent) {}

// The order here matters: the binding must be usable and build() must have created the widgets
// before the first refresh(), which reads the one and writes to the other.
AISettingsView::AISettingsView(Dependencies dependencies, QWidget* parent) : QWidget(parent), d_(std::move(dependencies)) {
    setObjectName(QStringLiteral("AISettingsView"));
    // Without a binding from outside, the selection lives in a string shared by both lambdas. The
    // rest of the pane can then call get and set without testing for them.
    if (!d_.selectedSearchProvider.get) {
        auto local = std::make_shared<QString>(QStringLiteral("ChatGPT"));
        d_.selectedSearchProvider = {[local] { return *local; }, [local](const QString& v) { *local = v; }};
    }
    build();
    // The provider list can change after the pane is built, so the menu is refilled first. The
    // current choice is found again by its id, not by its position.
    connect(d_.providers, &AIProviderService::availableProvidersChanged, this, [this] {
        refreshProviderMenu();
        refresh();
    });
    connect(d_.providers, &AIProviderService::isLoadingChanged, this, &AISettingsView::refresh);
    connect(d_.providers, &AIProviderService::errorMessageChanged, this, &AISettingsView::refresh);
    refreshProviderMenu();
    refresh();
}

// ---- derived values ----

bool AISettingsView::isCurrentProviderSaved() const {
    const auto stored = d_.defaults->stringValue(kProviderKey);
    return provider_ && stored && *stored == provider_->id;
}

bool AISettingsView::isCurrentModelSaved() const {
    const auto stored = d_.defaults->stringValue(kModelKey);
    return model_ && stored && *stored == model_->id;
}

// Decides whether the save button shows. Without a model there is nothing to save. Otherwise any
// difference between memory and storage counts: with model A stored and B chosen this is true, and
// after saveModelSelection() it is false again.
bool AISettingsView::needsToSave() const {
    if (!model_) return false;
    if (!isCurrentModelSaved() || !isCurrentProviderSaved()) return true;
    return d_.defaults->boolOr(kEnabledKey, false) != enabled_;
}

// Callers rely on this before they read provider_->id and model_->id: when it is true, both hold a
// value. Weakening the condition would let them read an empty optional.
bool AISettingsView::isAIProvidersFullyEnabled() const { return enabled_ && provider_ && keyVerified() && model_; }

// The first match wins, so a key of blanks only is reported as not set whatever the verification
// flag says.
AISettingsView::KeyStatus AISettingsView::apiKeyStatus() const {
    if (trimmedKey().isEmpty()) return {QStringLiteral("xmark.circle"), AppColors::red(), text("Not Set")};
    if (keyVerified()) return {QStringLiteral("checkmark.circle.fill"), AppColors::green(), text("Verified")};
    return {QStringLiteral("exclamationmark.triangle"), AppColors::orange(), text("Requires Verification")};
}

// Collects up to three items, which is as many as needText() has sentences for. With a provider
// chosen, a key typed but unchecked and no model, the English text is "Need Key Verification &
// Model".
QString AISettingsView::getConfigurationStatus() const {
    QStringList missing;
    if (!provider_) missing << text("Provider");
    if (!keyVerified()) missing << (trimmedKey().isEmpty() ? text("API Key") : text("Key Verification"));
    if (!model_) missing << text("Model");
    return AIKeyText::needText(missing);
}

std::optional<QString> AISettingsView::getMaskedAPIKey() const { return AIKeyText::masked(key_); }

QString AISettingsView::trimmedKey() const { return AIKeyText::trimmed(key_); }

// Compares the exact name, including case, and gives null when no card has it.
SearchProviderCard* AISettingsView::searchCard(const QString& name) const {
    for (SearchProviderCard* card : searchCards_)
        if (card->name() == name) return card;
    return nullptr;
}

QWidget* AISettingsView::keyCard() const { return keyCard_; }
QWidget* AISettingsView::modelCard() const { return modelCard_; }
QWidget* AISettingsView::saveCard() const { return saveCard_; }
QWidget* AISettingsView::providerCard() const { return providerCard_; }

// ---- layout ----

void AISettingsView::build() {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(20, 20, 20, 20);
    outer->setSpacing(30);
    outer->addWidget(buildSearchSection());

    auto* ai = new QWidget(this);
    auto* aiColumn = column(ai, 20);
    auto* header = row(8);
    auto* titles = new QVBoxLayout();
    titles->setSpacing(4);
    aiTitle_ = label(interfaceText("ai_tab_title"), 16, W::semibold, AppColors::primaryText(), ai);
    titles->addWidget(aiTitle_);
    statusRow_ = new QWidget(ai);
    auto* status = row(4);
    status->setContentsMargins(0, 0, 0, 0);
    statusRow_->setLayout(status);
    statusSymbol_ = new PaneParts::SymbolMark(QStringLiteral("checkmark.circle.fill"), 10, AppColors::green(), statusRow_);
    statusText_ = label(QString(), 10, W::regular, AppColors::greenText(), statusRow_);
    statusText_->setObjectName(QStringLiteral("configurationStatus"));
    status->addWidget(statusSymbol_, 0, Qt::AlignVCenter);
    status->addWidget(statusText_, 0, Qt::AlignVCenter);
    status->addStretch(1);
    titles->addWidget(statusRow_);
    header->addLayout(titles);
    header->addStretch(1);
    header->addWidget(label(interfaceText("enable_ai_providers"), 13, W::regular, AppColors::primaryText(), ai), 0,
                      Qt::AlignVCenter);
    switch_ = new ToggleSwitch({}, ai);
    switch_->setObjectName(QStringLiteral("aiProvidersSwitch"));
    switch_->setAccessibleName(interfaceText("enable_ai_providers"));
    header->addWidget(switch_, 0, Qt::AlignVCenter);
    aiColumn->addLayout(header);
    connect(switch_, &ToggleSwitch::userToggled, this, &AISettingsView::setEnabledFromUser);

    // Has to exist before the three build methods for the cards are called below, since they use
    // it as the parent of their cards.
    enabledArea_ = new QWidget(ai);
    auto* area = column(enabledArea_, 20);
    providerCard_ = new PaneParts::Card(enabledArea_);
    auto* pc = column(providerCard_, 8);
    auto* pHead = row(6);
    pHead->addWidget(new PaneParts::SymbolMark(QStringLiteral("cpu"), 14, AppColors::blue(), providerCard_));
    pHead->addWidget(label(text("AI Provider"), 14, W::medium, AppColors::primaryText(), providerCard_));
    pHead->addStretch(1);
    pc->addLayout(pHead);
    providerMenu_ = new DropDown(providerCard_);
    providerMenu_->setObjectName(QStringLiteral("providerMenu"));
    providerMenu_->setMaximumWidth(280);
    providerMenu_->setMinimumWidth(220);
    pc->addWidget(providerMenu_, 0, Qt::AlignLeft);
    // QComboBox sends activated only for a choice by the user, so refilling the menu in code does
    // not end up in providerChosen(). It is also sent when the same entry is picked again, which
    // that method tests for.
    connect(providerMenu_, &QComboBox::activated, this, &AISettingsView::providerChosen);
    area->addWidget(providerCard_);
    // Each card sits in a RevealBox of its own. refresh() shows or hides the boxes, not the cards,
    // which is what lets a card slide in and out.
    keyBox_ = new RevealBox(d_.clock, buildKeyCard(), kSlideMs, enabledArea_);
    modelBox_ = new RevealBox(d_.clock, buildModelCard(), kSlideMs, enabledArea_);
    saveBox_ = new RevealBox(d_.clock, buildSaveCard(), kSlideMs, enabledArea_);
    area->addWidget(keyBox_);
    area->addWidget(modelBox_);
    area->addWidget(saveBox_);
    loadingRow_ = new QWidget(enabledArea_);
    auto* loading = row(6);
    loadingRow_->setLayout(loading);
    loading->addWidget(new SpinnerMark(12, AppColors::secondaryText(), loadingRow_));
    loading->addWidget(label(text("Loading AI providers..."), 12, W::regular, AppColors::secondaryText(), loadingRow_));
    loading->addStretch(1);
    area->addWidget(loadingRow_);
    errorLine_ = label(QString(), 12, W::regular, AppColors::redText(), enabledArea_);
    errorLine_->setWordWrap(true);
    area->addWidget(errorLine_);
    // A further box around the whole area lets the switch move everything together. While it is
    // moving, cardsAnimate() keeps the inner boxes from animating on their own.
    areaBox_ = new RevealBox(d_.clock, enabledArea_, kSlideMs, ai);
    aiColumn->addWidget(areaBox_);
    outer->addWidget(ai);
    outer->addStretch(1);
}

QWidget* AISettingsView::buildSearchSection() {
    auto* section = new QWidget(this);
    auto* c = column(section, 16);
    c->addWidget(label(interfaceText("search_providers_title"), 14, W::semibold, AppColors::primaryText(), section));
    auto* cards = row(20);
    cards->addStretch(1);
    for (const SearchProvider& entry : searchProviders()) {
        auto* card = new SearchProviderCard(entry.name, entry.logo, d_.clock, section);
        card->setFixedWidth(110);
        // Copied into the lambda, so each card reports its own name when clicked.
        const QString name = entry.name;
        connect(card, &SearchProviderCard::clicked, this, [this, name] { chooseSearchProvider(name); });
        searchCards_ << card;
        cards->addWidget(card, 0, Qt::AlignVCenter);
    }
    cards->addStretch(1);
    c->addLayout(cards);
    return section;
}

// The card has two faces: the status row with the masked key and the change button once the key is
// verified, and the entry form until then. refresh() switches between them.
QWidget* AISettingsView::buildKeyCard() {
    keyCard_ = new PaneParts::Card(enabledArea_);
    keyCard_->setObjectName(QStringLiteral("apiKeyCard"));
    auto* c = column(keyCard_, 16);
    auto* status = row(6);
    status->addWidget(new PaneParts::SymbolMark(QStringLiteral("key"), 14, AppColors::green(), keyCard_));
    status->addWidget(label(text("API Key Status:"), 13, W::medium, AppColors::primaryText(), keyCard_));
    keyBadge_ = new PaneParts::Badge(QString(), AppColors::red(), 0.1, keyCard_, 11);
    keyBadge_->setObjectName(QStringLiteral("apiKeyBadge"));
    status->addWidget(keyBadge_);
    maskedKey_ = label(QString(), 12, W::regular, AppColors::secondaryText(), keyCard_);
    maskedKey_->setObjectName(QStringLiteral("maskedKey"));
    status->addWidget(maskedKey_);
    status->addStretch(1);
    changeKey_ = new PaneParts::FlatButton(QString(), text("Change Key"), AppColors::blue(), 13, keyCard_);
    // Drops the verification in memory only. The key stays in the field and in storage, and so
    // does the stored time of its last check, so a later load of the same unchanged key finds it
    // verified again.
    connect(changeKey_, &PaneParts::FlatButton::clicked, this, [this] {
        verified_ = false;
        verificationMessage_.clear();
        lastVerified_.reset();
        refresh();
    });
    status->addWidget(changeKey_);
    c->addLayout(status);

    entryForm_ = new QWidget(keyCard_);
    auto* form = column(entryForm_, 10);
    entryHeading_ = label(QString(), 13, W::medium, AppColors::primaryText(), entryForm_);
    form->addWidget(entryHeading_);
    auto* fieldRow = row(8);
    auto* fieldBox = new QWidget(entryForm_);
    fieldBox->setMaximumWidth(350);
    auto* fieldLine = row(4);
    fieldBox->setLayout(fieldLine);
    keyField_ = new QLineEdit(fieldBox);
    keyField_->setObjectName(QStringLiteral("apiKeyField"));
    keyField_->setPlaceholderText(text("Enter your API key..."));
    keyField_->setEchoMode(QLineEdit::Password);
    keyField_->setFont(Typography::font(13));
    fieldLine->addWidget(keyField_, 1);
    auto* eye = new SymbolButton(QStringLiteral("eye"), 14, AppColors::secondaryText(), fieldBox);
    auto* eyeSlash = new SymbolButton(QStringLiteral("eye.slash"), 14, AppColors::secondaryText(), fieldBox);
    eye->setToolTip(text("Show API key"));
    eyeSlash->setToolTip(text("Hide API key"));
    eyeSlash->hide();
    eyeButton_ = eye;
    // Two buttons take turns in the same place. Both run this one lambda, which flips the flag and
    // then sets the echo mode and both visibilities from it, so they cannot drift apart.
    auto flip = [this, eye, eyeSlash] {
        showKey_ = !showKey_;
        keyField_->setEchoMode(showKey_ ? QLineEdit::Normal : QLineEdit::Password);
        eye->setVisible(!showKey_);
        eyeSlash->setVisible(showKey_);
    };
    connect(eye, &QAbstractButton::clicked, this, flip);
    connect(eyeSlash, &QAbstractButton::clicked, this, flip);
    fieldLine->addWidget(eye);
    fieldLine->addWidget(eyeSlash);
    fieldRow->addWidget(fieldBox, 1);
    auto* verify = new PillButton(QStringLiteral("checkmark.circle"), text("Verify"), AppColors::blue(), 13, entryForm_);
    verify->setObjectName(QStringLiteral("verifyButton"));
    verify->setToolTip(text("Verify your API key"));
    verifyButton_ = verify;
    connect(verify, &QAbstractButton::clicked, this, &AISettingsView::verifyAPIKey);
    fieldRow->addWidget(verify);
    fieldRow->addStretch(0);
    form->addLayout(fieldRow);
    connect(keyField_, &QLineEdit::textChanged, this, &AISettingsView::keyEdited);

    messageRow_ = new QWidget(entryForm_);
    auto* message = row(6);
    messageRow_->setLayout(message);
    messageSymbol_ = new PaneParts::SymbolMark(QStringLiteral("exclamationmark.triangle.fill"), 12, AppColors::red(),
                                               messageRow_);
    messageText_ = label(QString(), 12, W::regular, AppColors::redText(), messageRow_);
    messageText_->setObjectName(QStringLiteral("verificationMessage"));
    messageText_->setWordWrap(true);
    message->addWidget(messageSymbol_, 0, Qt::AlignTop);
    message->addWidget(messageText_, 1);
    form->addWidget(messageRow_);
    lastVerifiedRow_ = new QWidget(entryForm_);
    auto* last = row(6);
    lastVerifiedRow_->setLayout(last);
    last->addWidget(new PaneParts::SymbolMark(QStringLiteral("clock"), 12, AppColors::secondaryText(), lastVerifiedRow_));
    lastVerifiedText_ = label(QString(), 12, W::regular, AppColors::secondaryText(), lastVerifiedRow_);
    last->addWidget(lastVerifiedText_, 1);
    form->addWidget(lastVerifiedRow_);
    c->addWidget(entryForm_);

    keyCaption_ = label(QString(), 12, W::regular, AppColors::secondaryText(), keyCard_);
    keyCaption_->setObjectName(QStringLiteral("keyCaption"));
    keyCaption_->setWordWrap(true);
    c->addWidget(keyCaption_);
    return keyCard_;
}

QWidget* AISettingsView::buildModelCard() {
    modelCard_ = new PaneParts::Card(enabledArea_);
    modelCard_->setObjectName(QStringLiteral("modelCard"));
    auto* c = column(modelCard_, 8);
    auto* head = row(6);
    head->addWidget(new PaneParts::SymbolMark(QStringLiteral("gearshape.2"), 14, AppColors::orange(), modelCard_));
    head->addWidget(label(text("Model"), 14, W::medium, AppColors::primaryText(), modelCard_));
    head->addStretch(1);
    c->addLayout(head);
    modelMenu_ = new DropDown(modelCard_);
    modelMenu_->setObjectName(QStringLiteral("modelMenu"));
    modelMenu_->setMaximumWidth(350);
    modelMenu_->setMinimumWidth(240);
    c->addWidget(modelMenu_, 0, Qt::AlignLeft);
    // Entry 0 is the prompt, so menu index 3 means models[2], and picking the prompt clears the
    // model. The choice stays in memory until it is saved. A save message still showing is taken
    // away, as it spoke of the earlier choice.
    connect(modelMenu_, &QComboBox::activated, this, [this](int index) {
        model_.reset();
        if (provider_ && index >= 1 && index <= provider_->models.size()) model_ = provider_->models[index - 1];
        showSaveMessage_ = false;
        refresh();
    });
    return modelCard_;
}

QWidget* AISettingsView::buildSaveCard() {
    saveCard_ = new PaneParts::Card(enabledArea_);
    saveCard_->setObjectName(QStringLiteral("saveCard"));
    auto* c = column(saveCard_, 12);
    auto* status = row(6);
    // Symbol, text and fill are only starting values; refresh() sets them for the message, unsaved
    // and saved states.
    saveSymbol_ = new PaneParts::SymbolMark(QStringLiteral("info.circle"), 13, AppColors::blue(), saveCard_);
    saveText_ = label(QString(), 12, W::regular, AppColors::secondaryText(), saveCard_);
    saveText_->setObjectName(QStringLiteral("saveStatus"));
    saveText_->setWordWrap(true);
    status->addWidget(saveSymbol_, 0, Qt::AlignVCenter);
    status->addWidget(saveText_, 1);
    c->addLayout(status);
    auto* buttons = row(0);
    auto* save = new PillButton(QStringLiteral("square.and.arrow.down"), text("Save Model"), AppColors::blue(), 13, saveCard_);
    save->setObjectName(QStringLiteral("saveModelButton"));
    save->setToolTip(text("Save selected model"));
    saveButton_ = save;
    connect(save, &QAbstractButton::clicked, this, &AISettingsView::saveModelSelection);
    buttons->addWidget(save);
    buttons->addStretch(1);
    c->addLayout(buttons);
    return saveCard_;
}

// Rebuilds the list with signals blocked, so that emptying and refilling it is not announced as a
// series of selections. If the chosen id is not in the list, the prompt at index 0 is shown.
void AISettingsView::refreshProviderMenu() {
    const QSignalBlocker block(providerMenu_);
    providerMenu_->clear();
    providerMenu_->addItem(text("Select a provider..."));
    int current = 0;
    const QList<AIProvider>& list = d_.providers->availableProviders();
    for (int i = 0; i < list.size(); ++i) {
        providerMenu_->addItem(list[i].displayName, list[i].id);
        if (provider_ && list[i].id == provider_->id) current = i + 1;
    }
    providerMenu_->setCurrentIndex(current);
}

// refresh() does not touch the menus, so code that changes provider_ or model_ other than through
// this menu has to call this too. Entries are shifted by one for the prompt: models[0] becomes
// entry 1.
void AISettingsView::refreshModelMenu() {
    const QSignalBlocker block(modelMenu_);
    modelMenu_->clear();
    modelMenu_->addItem(text("Select a model..."));
    int current = 0;
    if (provider_) {
        for (int i = 0; i < provider_->models.size(); ++i) {
            const AIModel& m = provider_->models[i];
            modelMenu_->addItem(m.displayName, m.id);
            if (model_ && *model_ == m) current = i + 1;
        }
    }
    modelMenu_->setCurrentIndex(current);
}

// Derives everything visible from the fields and can follow any change. The one field it writes
// itself is shownSaveMessage_, which remembers whether the save message was on screen after the
// last call.
void AISettingsView::refresh() {
    for (SearchProviderCard* card : searchCards_)
        card->setSelected(card->name() == d_.selectedSearchProvider.get(), animates());
    switch_->setChecked(enabled_);
    switch_->setTint(AppColors::blue());
    statusRow_->setVisible(enabled_);
    if (isAIProvidersFullyEnabled()) {
        statusSymbol_->set(QStringLiteral("checkmark.circle.fill"), AppColors::green());
        statusText_->setText(text("Fully Configured"));
        AppColors::setTextColor(statusText_, AppColors::greenText());
    } else {
        statusSymbol_->set(QStringLiteral("exclamationmark.circle.fill"), AppColors::orange());
        statusText_->setText(getConfigurationStatus());
        AppColors::setTextColor(statusText_, AppColors::orangeText());
    }
    areaBox_->setShown(enabled_, animates());
    providerCard_->setVisible(!d_.providers->availableProviders().isEmpty());
    const bool cards = cardsAnimate();
    // The cards depend on each other in a chain: the key needs a provider, the model needs a
    // verified key, and saving needs a model and a verified key. Losing the verification therefore
    // hides the model and save cards together.
    keyBox_->setShown(provider_.has_value(), cards);
    modelBox_->setShown(provider_ && keyVerified(), cards);
    saveBox_->setShown(model_ && keyVerified(), cards);
    loadingRow_->setVisible(d_.providers->isLoading());
    errorLine_->setVisible(d_.providers->errorMessage().has_value());
    errorLine_->setText(text("Error: ") + d_.providers->errorMessage().value_or(QString()));

    // The key card.
    const KeyStatus status = apiKeyStatus();
    keyBadge_->set(status.symbol, status.text, status.color);
    const bool verified = keyVerified();
    const std::optional<QString> masked = getMaskedAPIKey();
    maskedKey_->setVisible(verified && masked);
    maskedKey_->setText(QStringLiteral("(") + masked.value_or(QString()) + QStringLiteral(")"));
    changeKey_->setVisible(verified);
    entryForm_->setVisible(!verified);
    const bool hasKey = !trimmedKey().isEmpty();
    entryHeading_->setText(hasKey ? text("Verify Your API Key") : text("Enter Your API Key"));
    verifyButton_->setVisible(hasKey);
    verifyButton_->setEnabled(!verifying_);
    // The cast holds because buildKeyCard() stores a PillButton in verifyButton_. Putting another
    // kind of button there would break it without a compiler error.
    static_cast<PillButton*>(verifyButton_)->setBusy(verifying_);
    messageRow_->setVisible(!verificationMessage_.isEmpty() && !verifying_);
    messageText_->setText(verificationMessage_);
    messageSymbol_->set(verified_ ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("exclamationmark.triangle.fill"),
                        verified_ ? AppColors::green() : AppColors::red());
    AppColors::setTextColor(messageText_, verified_ ? AppColors::greenText() : AppColors::redText());
    lastVerifiedRow_->setVisible(lastVerified_ && verificationMessage_.isEmpty());
    lastVerifiedText_->setText(text("Last verified: ") + lastVerified_.value_or(QString()));
    if (verified) {
        keyCaption_->setText(text("API key verified - select your model below"));
        AppColors::setTextColor(keyCaption_, AppColors::greenText());
    } else {
        keyCaption_->setText(hasKey ? text("Please verify your API key to continue")
                                    : text("Enter and verify your API key to get started"));
        AppColors::setTextColor(keyCaption_, AppColors::secondaryText());
    }

    // The save card; the saved message fades in and out (its look is taken before it changes).
    if (showSaveMessage_ != shownSaveMessage_) {
        // Runs only when the message appears or goes, so other refreshes in between do not start
        // the fade again.
        if (cards) saveBox_->crossFade(kSaveFadeMs);
        shownSaveMessage_ = showSaveMessage_;
    }
    // Also true without a model, since needsToSave() is false then. Green stands for nothing left
    // to do, blue for a choice still to be saved.
    const bool settled = showSaveMessage_ || !needsToSave();
    QColor tint = settled ? AppColors::green() : AppColors::blue();
    tint.setAlphaF(0.05);
    saveCard_->setFill(tint);
    // The message goes first, then an unsaved model, then a saved one. With neither message nor
    // model no branch applies and the old text stays, which suits a card that is just sliding
    // away.
    if (showSaveMessage_) {
        saveSymbol_->set(QStringLiteral("checkmark.circle.fill"), AppColors::green());
        saveText_->setText(saveMessage_);
        AppColors::setTextColor(saveText_, AppColors::greenText());
    } else if (model_ && needsToSave()) {
        saveSymbol_->set(QStringLiteral("info.circle"), AppColors::blue());
        saveText_->setText(text("Model: ") + model_->displayName + text(" - Click save to apply"));
        AppColors::setTextColor(saveText_, AppColors::secondaryText());
    } else if (model_) {
        saveSymbol_->set(QStringLiteral("checkmark.circle.fill"), AppColors::green());
        saveText_->setText(text("Model: ") + model_->displayName + text(" - Already saved"));
        AppColors::setTextColor(saveText_, AppColors::greenText());
    }
    // Independent of the message above: right after a save nothing differs from storage any more
    // and the button goes.
    saveButton_->setVisible(needsToSave());
}

// ---- loading ----

void AISettingsView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!event->spontaneous()) loadSettings();
}

// Needs a clock to run on, no Quiet in force and a pane that is on screen. Callers pass the answer
// to the reveal boxes.
bool AISettingsView::animates() const { return d_.clock && quiet_ == 0 && isVisible(); }

// Inside an area that is itself moving the cards just follow its picture.
bool AISettingsView::cardsAnimate() const { return animates() && areaBox_->isSettledShown(); }

// Brings the fields in line with storage. Quiet covers the whole method, so the restored cards are
// simply there instead of sliding in one after another. A missing enabled flag counts as off.
void AISettingsView::loadSettings() {
    const Quiet quiet(quiet_);
    d_.selectedSearchProvider.set(d_.defaults->stringOr(kSearchKey, QStringLiteral("ChatGPT")));
    const bool on = d_.defaults->boolOr(kEnabledKey, false);
    if (!on) {
        provider_.reset();
        model_.reset();
        showKeyText(QString());
        verified_ = false;
        lastVerified_.reset();
        Log::line(QStringLiteral("🚫 AI Providers disabled - cleared selections"));
        // Returns at once when the pane was already off, which is why the menu and the pane are
        // refreshed again below.
        applyEnabled(false, true);
        refreshProviderMenu();
        refresh();
        return;
    }
    const std::optional<QString> stored = d_.defaults->stringValue(kProviderKey);
    const std::optional<AIProvider> found = stored ? d_.providers->getProvider(*stored) : std::nullopt;
    if (found) {
        provider_ = found;
        const std::optional<QString> storedModel = d_.defaults->stringValue(kModelKey);
        bool restored = false;
        if (storedModel) {
            // Searched only among the restored provider's own models, so a stored id that this
            // provider does not offer is not taken over.
            for (const AIModel& m : found->models)
                if (m.id == *storedModel) {
                    model_ = m;
                    restored = true;
                    Log::line(QStringLiteral("🎯 Restored model selection: ") + m.displayName);
                    break;
                }
        }
        if (!restored) Log::line(QStringLiteral("⚠️ Could not restore model selection - model not found"));
        Log::line(QStringLiteral("🤖 Restored provider selection: ") + found->displayName);
    } else {
        Log::line(QStringLiteral("⚠️ Could not restore provider selection - provider not found"));
    }
    refreshProviderMenu();
    refreshModelMenu();
    // Read before applyEnabled() changes it. Only a change from off to on is reported to the API;
    // showing a pane that was already on sends nothing.
    const bool wasOn = enabled_;
    applyEnabled(true, true);
    // The switch-on report waits for the stored key, so it tells the restored state.
    loadAPIKeyForCurrentProvider(!wasOn);
}

void AISettingsView::setEnabledFromUser(bool on) { applyEnabled(on, false); }

// Both the user's switch and loading come through here. Being called with the present state does
// nothing, so a repeated call cannot clear choices or send a second report. fromLoad only holds
// back the report on switching on, because loading sends its own once the key is there.
void AISettingsView::applyEnabled(bool on, bool fromLoad) {
    if (enabled_ == on) return;
    enabled_ = on;
    if (on) {
        // Stored at once, unlike provider and model, which wait for the save button.
        d_.defaults->set(kEnabledKey, true);
        Log::line(QStringLiteral(
            "🔧 AI Providers toggle enabled - user needs to configure provider, verify key, and select model"));
        if (!fromLoad) report(Report::currentState);
    } else {
        // The area leaves looking as it did.
        areaBox_->setShown(false, animates());
        provider_.reset();
        model_.reset();
        // Makes the ticket of a key load still under way outdated. Without this its answer could
        // fill the field again after the switch went off.
        ++keyLoad_;
        showKeyText(QString());
        storedKey_.clear();
        verificationMessage_.clear();
        verified_ = false;
        lastVerified_.reset();
        // The stored choice goes too, so switching on again starts without a provider. The saved
        // API key is not deleted here and is loaded again when its provider is chosen.
        d_.defaults->remove(kProviderKey);
        d_.defaults->remove(kModelKey);
        d_.defaults->remove(kEndpointKey);
        syncAIProvidersDisabled();
        refreshProviderMenu();
        refreshModelMenu();
    }
    refresh();
}

// Tells the API that AI is off, with the stored search choice and no provider, model or key. The
// callback captures nothing and only logs, so it may arrive after the pane has been closed.
void AISettingsView::syncAIProvidersDisabled() {
    d_.defaults->set(kEnabledKey, false);
    const std::optional<QString> search = d_.defaults->stringValue(kSearchKey);
    d_.settings->syncAISettings(search, false, std::nullopt, std::nullopt, std::nullopt,
                                [](bool ok, std::optional<QString> message) {
                                    if (ok)
                                        Log::line(QStringLiteral("✅ AI providers disabled and synced to API"));
                                    else
                                        Log::line(QStringLiteral("❌ Failed to sync AI providers disabled state: ") +
                                                  message.value_or(QStringLiteral("Unknown error")));
                                });
}

// Menu index 2 means list[1], and the prompt at 0 means no provider. Picking the provider that is
// already chosen returns early and so keeps its model and verification.
void AISettingsView::providerChosen(int index) {
    const QList<AIProvider>& list = d_.providers->availableProviders();
    std::optional<AIProvider> chosen;
    if (index >= 1 && index <= list.size()) chosen = list[index - 1];
    if (chosen == provider_) return;
    // Cards that go leave looking as they did.
    const bool cards = cardsAnimate();
    modelBox_->setShown(false, cards);
    saveBox_->setShown(false, cards);
    if (!chosen) keyBox_->setShown(false, cards);
    provider_ = chosen;
    // Models belong to a provider, so the old one is cleared before the model menu is rebuilt.
    // Nothing is stored at this point; the saved provider stays in force until the save button is
    // used.
    model_.reset();
    verificationMessage_.clear();
    verified_ = false;
    refreshModelMenu();
    loadAPIKeyForCurrentProvider(false);
}

// Fetches the key of the chosen provider and then decides whether it counts as verified. Each call
// takes a new ticket: if the load for one provider holds 5 and another provider is picked, the
// counter moves to 6 and the first answer is dropped. thenSync sends the state to the API, but
// only after the key has arrived.
void AISettingsView::loadAPIKeyForCurrentProvider(bool thenSync) {
    const quint64 ticket = ++keyLoad_;
    if (!provider_) {
        showKeyText(QString());
        storedKey_.clear();
        verified_ = false;
        lastVerified_.reset();
        refresh();
        if (thenSync) report(Report::currentState);
        return;
    }
    // Until the keychain answers the pane shows no key.
    showKeyText(QString());
    storedKey_.clear();
    verified_ = false;
    updateLastVerifiedString();
    refresh();
    const QString id = provider_->id;
    // Noted now because the Quiet of loadSettings() has ended by the time an answer arrives later.
    // The callback sets up its own from this flag.
    const bool quiet = quiet_ > 0;
    d_.keys->loadAPIKey(id, this, [this, ticket, id, thenSync, quiet](Secret key) {
        // A changed ticket means a newer load, a typed key or the switch going off. The provider
        // is compared as well, so a key cannot land under a different provider.
        if (ticket != keyLoad_ || !provider_ || provider_->id != id) return;
        // A key restored on appearance shows without moving the cards.
        std::optional<Quiet> hush;
        if (quiet) hush.emplace(quiet_);
        // storedKey_ keeps the key exactly as stored, while the field shows it trimmed.
        storedKey_ = key.reveal();
        showKeyText(AIKeyText::trimmed(key.reveal()));
        updateLastVerifiedString();
        // No check is made with the provider here: a key that is not blank and has a stored time
        // of a successful check counts as verified.
        if (!trimmedKey().isEmpty() && lastVerified_) {
            verified_ = true;
            Log::line(QStringLiteral("🔑 Restored verified API key for: ") + id);
        } else {
            verified_ = false;
            Log::line(QStringLiteral("🔑 Loaded unverified API key for: ") + id);
        }
        refresh();
        if (thenSync) report(Report::currentState);
    });
}

// Reads the time from the key service, so after a successful check it has to be saved there before
// this is called.
void AISettingsView::updateLastVerifiedString() {
    lastVerified_ = provider_ ? d_.keys->getLastVerifiedString(provider_->id) : std::nullopt;
}

// Sets the field without running keyEdited(). With signals on, clearing the field while the stored
// key is "abc" would look like the user deleting it: the empty text would be saved as the
// provider's key and the time of its last check forgotten.
void AISettingsView::showKeyText(const QString& text) {
    key_ = text;
    const QSignalBlocker block(keyField_);
    keyField_->setText(text);
}

// Runs on each change of the field, so the key is saved while it is being typed. Any edit ends the
// verification, but storage is touched only if the trimmed key differs: adding a blank after "abc"
// saves nothing and keeps the stored time.
void AISettingsView::keyEdited(const QString& typed) {
    key_ = typed;
    ++keyLoad_;  // a load still under way must not replace what the user typed
    verificationMessage_.clear();
    verified_ = false;
    // Keys are stored per provider, so without one the text stays in the field only.
    if (provider_) {
        const QString key = trimmedKey();
        if (key != storedKey_) {
            d_.keys->saveAPIKey(Secret(key), provider_->id);
            // The stored time was for the key that was checked, not for this one.
            d_.keys->forgetLastVerified(provider_->id);
            storedKey_ = key;
            lastVerified_.reset();
        }
    }
    refresh();
}

// ---- actions ----

void AISettingsView::chooseSearchProvider(const QString& name) {
    d_.selectedSearchProvider.set(name);
    d_.defaults->set(kSearchKey, name);
    const bool full = isAIProvidersFullyEnabled();
    d_.settings->syncAISettings(name, full, full ? std::optional(provider_->id) : std::nullopt,
                                full ? std::optional(model_->id) : std::nullopt, std::nullopt,
                                [name](bool ok, std::optional<QString> message) {
                                    if (ok)
                                        Log::line(QStringLiteral("✅ Search provider synced to API: ") + name);
                                    else
                                        Log::line(QStringLiteral("❌ Search provider sync failed: ") +
                                                  message.value_or(QStringLiteral("Unknown error")));
                                });
    Log::line(QStringLiteral("🔍 Search provider changed to: ") + name);
    refresh();
}

void AISettingsView::verifyAPIKey() {
    if (!provider_ || trimmedKey().isEmpty()) return;
    verifying_ = true;
    verificationMessage_.clear();
    refresh();
    // Copies of what is being checked. The user can go on typing or pick another provider
    // meanwhile, and the answer is compared with these.
    const AIProvider provider = *provider_;
    const QString sent = trimmedKey();
    d_.keys->validateAPIKey(Secret(sent), provider, this,
                            [this, provider, sent](AIKeyValidationService::ValidationResult result) {
                                // Reset before the comparison below, so the verify button becomes
                                // usable again even when the outcome is dropped.
                                verifying_ = false;
                                // The outcome is for that provider and that key only.
                                if (!provider_ || provider_->id != provider.id || trimmedKey() != sent) {
                                    refresh();
                                    return;
                                }
                                using Kind = AIKeyValidationService::ValidationResult::Kind;
                                if (result.kind == Kind::valid) {
                                    verified_ = true;
                                    verificationMessage_ = text("✅ API key verified successfully!");
                                    // Saved first, because the next call reads the time back from
                                    // the service.
                                    d_.keys->saveLastVerified(provider.id);
                                    updateLastVerifiedString();
                                    Log::line(QStringLiteral("🔑 API key verified for ") + provider.displayName);
                                    refresh();
                                    // Reports the new state; it is complete only if a model is
                                    // chosen already.
                                    report(Report::currentState);
                                    return;
                                }
                                verified_ = false;
                                // Any outcome other than valid or invalid is shown as a network
                                // error. The service's own message is added in that case only, as
                                // the sum belongs to the last branch.
                                verificationMessage_ = result.kind == Kind::invalid
                                                           ? text("❌ Invalid API key. Please check your key.")
                                                           : text("⚠️ Network error: ") + result.message;
                                refresh();
                            });
}

// The one place where provider, endpoint and model are written to storage. The message says that
// syncing is under way until the answer to report() at the end replaces it.
void AISettingsView::saveModelSelection() {
    d_.defaults->set(kEnabledKey, enabled_);
    Log::line(QStringLiteral("🔧 AI Providers enabled state saved: ") +
              (enabled_ ? QStringLiteral("true") : QStringLiteral("false")));
    if (provider_) {
        d_.defaults->set(kProviderKey, provider_->id);
        d_.defaults->set(kEndpointKey, provider_->endpoint);
        Log::line(QStringLiteral("🤖 AI Provider saved: ") + provider_->displayName);
    }
    if (model_) {
        d_.defaults->set(kModelKey, model_->id);
        saveMessage_ = text("Model saved successfully - syncing to cloud...");
        Log::line(QStringLiteral("🎯 AI Model saved: ") + model_->displayName);
    }
    // Set before refresh(), which sees the difference from shownSaveMessage_ and fades the message
    // in.
    showSaveMessage_ = true;
    hideSaveMessageLater();
    Log::line(QStringLiteral("💾 Model settings saved successfully!"));
    refresh();
    report(Report::saved);
}

void AISettingsView::hideSaveMessageLater() {
    // Bound to the pane: a closed pane drops it.
    d_.clock->singleShot(kHideAfterMs, this, [this] {
        // Only the flag is cleared and the text is kept; refresh() then describes the chosen model
        // again.
        showSaveMessage_ = false;
        refresh();
    });
}

// Sends the search choice from storage together with the AI state from the fields. The kind of
// report decides what the answer does: currentState is only logged, while saved also changes the
// text on the save card.
void AISettingsView::report(Report which) {
    const bool full = isAIProvidersFullyEnabled();
    const QString key = trimmedKey();
    const std::optional<QString> search = d_.defaults->stringValue(kSearchKey);
    // The callback is not tied to the pane and can run after it is closed. Hence the weak pointer,
    // tested before each use; the logging works without the pane.
    QPointer<AISettingsView> self(this);
    auto done = [self, which](bool ok, std::optional<QString> message) {
        if (which == Report::currentState) {
            if (ok)
                Log::line(self && self->isAIProvidersFullyEnabled()
                              ? QStringLiteral("✅ AI providers fully configured and synced to API")
                              : QStringLiteral("✅ AI providers state synced to API (not fully configured yet)"));
            else
                Log::line(QStringLiteral("❌ Failed to sync AI providers state: ") +
                          message.value_or(QStringLiteral("Unknown error")));
            return;
        }
        if (ok) Log::line(QStringLiteral("✅ AI settings synced successfully to API"));
        else if (message) Log::line(QStringLiteral("❌ AI settings sync failed: ") + *message);
        if (!self) return;  // the outcome belonged to a pane that is closed
        if (ok)
            self->saveMessage_ = self->isAIProvidersFullyEnabled() ? text("AI Providers fully configured and synced ✓")
                                                                   : text("Settings saved - complete configuration to enable ✓");
        else
            self->saveMessage_ = text("Settings saved locally (sync failed)");
        self->hideSaveMessageLater();
        self->refresh();
    };
    // Ids and key leave the pane only when the configuration is complete. An unfinished one is
    // sent as not enabled with these fields empty, even if the switch is on.
    d_.settings->syncAISettings(search, full, full ? std::optional(provider_->id) : std::nullopt,
                                full ? std::optional(model_->id) : std::nullopt,
                                full && !key.isEmpty() ? std::optional(key) : std::nullopt, std::move(done));
}
