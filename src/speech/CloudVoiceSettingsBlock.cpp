/*
 * Builds the cloud voice part of the settings and keeps it in step with three sources: stored
 * settings, the voice client and the secret store. Control runs in a loop: a user action writes a
 * setting, the settings object signals a change, and refresh() sets the widgets again from what is
 * stored. The API key takes a separate path, from the field through keyEdited() and writeKey() to
 * the secret store. The flag filling_ marks widget updates made by the code, so that they are not
 * saved as user choices.
 */
#include "speech/CloudVoiceSettingsBlock.h"

#include "app/LocalizationService.h"
#include "model/DropDown.h"
#include "model/WindowParts.h"
#include "platform/Defaults.h"
#include "platform/Log.h"
#include "platform/SecretStore.h"
#include "platform/Workspace.h"
#include "speech/ElevenLabsService.h"
#include "speech/SpeechPaneLook.h"
#include "speech/SpeechSynthesisService.h"

#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QSlider>
#include <QUrl>
#include <QVBoxLayout>
#include <cmath>

namespace {
// One slider step is 0.001 of the stored 0 to 1 value.
constexpr int kSliderSteps = 1000;
const QString kFeedbackKey = SpeechSynthesisService::kFeedbackEnabledKey;

QString tr_(const QString& key) { return LocalizationService::shared().localizedString(key); }

// Turns a stored value into a slider position: 0.75 gives 750, and 1.4 is clamped to 1 and gives
// 1000. Rounding keeps the round trip stable: position 333 is saved as 0.333 and comes back as
// 333, where plain truncation could drop a step if the product fell just below a whole number.
int sliderPosition(double value) {
    return static_cast<int>(std::lround(std::clamp(value, 0.0, 1.0) * kSliderSteps));
}

// Sets both colour roles, because labels normally draw with WindowText and buttons with
// ButtonText. The palette is a copy, so it has to be set back on the widget.
void tint(QWidget* w, const QColor& color) {
    QPalette p = w->palette();
    p.setColor(QPalette::WindowText, color);
    p.setColor(QPalette::ButtonText, color);
    w->setPalette(p);
}
}  // namespace

// Cuts rather than rounds, so 0.759 becomes 75.9 and shows as "75%". refresh() passes an empty
// title and puts the result into a translated pattern instead.
QString CloudVoiceSettingsBlock::percentText(const QString& title, double value) {
    return title + QString::number(static_cast<long long>(std::trunc(value * 100.0))) + QLatin1Char('%');
}

// Creates every widget before connecting the sources and calling refresh(), because refresh() uses
// nearly all the member pointers without checking them. The defaults, secrets and cloud pointers
// are used here and must be set, and clock is needed once a fetch succeeds; workspace may be null.
// The block does not delete any of them.
CloudVoiceSettingsBlock::CloudVoiceSettingsBlock(Dependencies dependencies, QWidget* parent)
    : QWidget(parent), deps_(std::move(dependencies)) {
    using namespace SpeechPaneLook;
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    // 1. The key.
    auto* keyPart = new QWidget(this);
    auto* keyColumn = new QVBoxLayout(keyPart);
    keyColumn->setContentsMargins(0, 4, 0, 4);
    keyColumn->setSpacing(8);
    auto* header = new QHBoxLayout;
    header->setSpacing(6);
    header->addWidget(symbol(QStringLiteral("key.fill"), QStringLiteral("🔑"), orange(), 14, keyPart));
    header->addWidget(text(tr_(QStringLiteral("ElevenLabs API Key")), subheadline(), AppColors::primaryText(), false, keyPart));
    header->addStretch(1);
    keyCheck_ = symbol(QStringLiteral("checkmark.circle.fill"), QStringLiteral("✓"), green(), 12, keyPart);
    header->addWidget(keyCheck_);
    keyColumn->addLayout(header);

    keyRow_ = new QWidget(keyPart);
    keyRow_->setObjectName(QStringLiteral("keyRow"));
    auto* fieldRow = new QHBoxLayout(keyRow_);
    fieldRow->setContentsMargins(10, 10, 10, 10);
    fieldRow->setSpacing(8);
    QLabel* lock = symbol(QStringLiteral("lock.shield"), QStringLiteral("🔒"), AppColors::secondaryText(), 14, keyRow_);
    lock->setFixedWidth(20);
    fieldRow->addWidget(lock);
    keyField_ = new QLineEdit(keyRow_);
    keyField_->setEchoMode(QLineEdit::Password);
    keyField_->setPlaceholderText(tr_(QStringLiteral("Enter your ElevenLabs API key")));
    keyField_->setFrame(false);
    keyField_->setFont(body());
    fieldRow->addWidget(keyField_, 1);
    keyColumn->addWidget(keyRow_);

    auto* linkRow = new QHBoxLayout;
    linkRow->setSpacing(4);
    linkRow->addWidget(text(tr_(QStringLiteral("Get your API key from")), caption(), AppColors::secondaryText(), false, keyPart));
    auto* link = new QPushButton(QStringLiteral("elevenlabs.io"), keyPart);
    link->setObjectName(QStringLiteral("keyPageLink"));
    link->setFlat(true);
    link->setFont(caption());
    link->setCursor(Qt::PointingHandCursor);
    tint(link, blue());
    connect(link, &QPushButton::clicked, this, [this] {
        const QUrl page(kKeyPage);
        // Without a workspace a click on the link does nothing.
        if (page.isValid() && deps_.workspace) deps_.workspace->openURL(page);
    });
    linkRow->addWidget(link);
    linkRow->addStretch(1);
    keyColumn->addLayout(linkRow);
    column->addWidget(keyPart);

    // 2. The error box.
    const QColor red10(red().red(), red().green(), red().blue(), 26);
    errorBox_ = new WindowParts::Card(red10, WindowParts::kCardRadius, this);
    errorBox_->setObjectName(QStringLiteral("errorBox"));
    auto* errorColumn = new QVBoxLayout(errorBox_);
    errorColumn->setContentsMargins(8, 8, 8, 8);
    errorColumn->setSpacing(8);
    auto* errorHeader = new QHBoxLayout;
    errorHeader->addWidget(symbol(QStringLiteral("exclamationmark.octagon.fill"), QStringLiteral("⛔"), red(), 14, errorBox_),
                           0, Qt::AlignTop);
    errorHeader->addWidget(text(tr_(QStringLiteral("API Error")), headline(), red(), false, errorBox_), 0, Qt::AlignTop);
    errorHeader->addStretch(1);
    clearButton_ = new QPushButton(tr_(QStringLiteral("Clear")), errorBox_);
    clearButton_->setFont(caption());
    // Only removes the stored error. The box itself is hidden by refresh(), which runs when the
    // settings report the change.
    connect(clearButton_, &QPushButton::clicked, this,
            [this] { deps_.defaults->remove(ElevenLabsService::kLastErrorKey); });
    errorHeader->addWidget(clearButton_, 0, Qt::AlignTop);
    errorColumn->addLayout(errorHeader);
    errorText_ = text({}, caption(), AppColors::primaryText(), true, errorBox_);
    errorColumn->addWidget(errorText_);
    column->addWidget(errorBox_);

    // 3. The fetch row.
    auto* fetchRow = new QHBoxLayout;
    fetchButton_ = new QPushButton(tr_(QStringLiteral("Fetch Voices")), this);
    connect(fetchButton_, &QPushButton::clicked, this, &CloudVoiceSettingsBlock::fetch);
    fetchRow->addWidget(fetchButton_);
    fetching_ = new QWidget(this);
    auto* fetchingLine = new QHBoxLayout(fetching_);
    fetchingLine->setContentsMargins(0, 0, 0, 0);
    auto* spinner = new QProgressBar(fetching_);
    // An equal minimum and maximum of 0 puts a QProgressBar into its busy state, with no
    // percentage to report.
    spinner->setRange(0, 0);
    spinner->setFixedSize(16, 16);
    spinner->setTextVisible(false);
    fetchingLine->addWidget(spinner);
    fetchingLine->addWidget(text(tr_(QStringLiteral("Fetching voices...")), caption(), AppColors::secondaryText(), false, fetching_));
    fetchRow->addWidget(fetching_);
    success_ = text({}, caption(), green(), false, this);
    success_->setObjectName(QStringLiteral("fetchSuccess"));
    // Hidden until a fetch succeeds. refresh() leaves this label alone, so a settings change does
    // not cut the message short.
    success_->hide();
    fetchRow->addWidget(success_);
    fetchRow->addStretch(1);
    column->addLayout(fetchRow);

    // 4. and 5. Voice and model.
    auto menuRow = [this, column](const QString& label, QComboBox*& menu) {
        auto* row = new QHBoxLayout;
        row->addWidget(SpeechPaneLook::text(label, SpeechPaneLook::body(), AppColors::primaryText(), false, this));
        menu = new DropDown(this);
        menu->setMinimumWidth(220);
        row->addWidget(menu);
        row->addStretch(1);
        column->addLayout(row);
    };
    menuRow(tr_(QStringLiteral("Voice")), voiceMenu_);
    menuRow(tr_(QStringLiteral("Model")), modelMenu_);
    // The visible text is the name and the item data is the id. The handlers below save the id,
    // and refresh() looks it up again with findData(). The model list is filled once here, while
    // the voice list is rebuilt whenever the client reports a change.
    for (const ElevenLabsModel& model : ElevenLabsModel::offered()) modelMenu_->addItem(model.name, model.model_id);
    // QComboBox sends activated only for a choice made by the user, so setCurrentIndex() in
    // refresh() does not end up here.
    connect(voiceMenu_, &QComboBox::activated, this, [this](int index) {
        if (!filling_ && index >= 0)
            deps_.defaults->set(SpeechSynthesisService::kCloudVoiceKey, voiceMenu_->itemData(index).toString());
    });
    connect(modelMenu_, &QComboBox::activated, this, [this](int index) {
        if (!filling_ && index >= 0)
            deps_.defaults->set(SpeechSynthesisService::kCloudModelKey, modelMenu_->itemData(index).toString());
    });

    // 6. Voice settings.
    voiceSettings_ = new QGroupBox(tr_(QStringLiteral("Voice Settings")), this);
    auto* settingsColumn = new QVBoxLayout(voiceSettings_);
    settingsColumn->setContentsMargins(4, 4, 4, 4);
    auto slider = [this, settingsColumn](QLabel*& label, QSlider*& control, const QString& tooltip) {
        label = SpeechPaneLook::text({}, SpeechPaneLook::body(), AppColors::primaryText(), false, voiceSettings_);
        settingsColumn->addWidget(label);
        control = new QSlider(Qt::Horizontal, voiceSettings_);
        control->setRange(0, kSliderSteps);
        control->setToolTip(tooltip);
        settingsColumn->addWidget(control);
    };
    slider(stabilityLabel_, stability_,
           tr_(QStringLiteral("Lower stability = more emotion/randomness (noises). Higher = more consistent.")));
    slider(similarityLabel_, similarity_,
           tr_(QStringLiteral("Higher values force the voice to verify closest match, but can introduce artifacts.")));
    // Unlike activated, valueChanged also fires when refresh() calls setValue(), so the filling_
    // check is essential here. Without it, merely showing a stored 0.7504 would move the slider to
    // 750 and overwrite the setting with 0.75.
    connect(stability_, &QSlider::valueChanged, this, [this](int v) {
        if (!filling_) deps_.defaults->set(ElevenLabsService::kStabilityKey, double(v) / kSliderSteps);
    });
    connect(similarity_, &QSlider::valueChanged, this, [this](int v) {
        if (!filling_) deps_.defaults->set(ElevenLabsService::kSimilarityKey, double(v) / kSliderSteps);
    });
    column->addWidget(voiceSettings_);

    // 7. The last exchange.
    responseBox_ = new QGroupBox(tr_(QStringLiteral("Last API Response")), this);
    auto* responseColumn = new QVBoxLayout(responseBox_);
    auto* scroll = new QScrollArea(responseBox_);
    scroll->setFixedHeight(60);
    scroll->setWidgetResizable(true);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setFrameShape(QFrame::NoFrame);
    responseText_ = text({}, caption(), AppColors::secondaryText(), true, scroll);
    responseText_->setContentsMargins(4, 4, 4, 4);
    responseText_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    scroll->setWidget(responseText_);
    responseColumn->addWidget(scroll);
    column->addWidget(responseBox_);

    // textEdited fires for typing but not for setText(), so the key loaded from the secret store
    // below is not written straight back to it.
    connect(keyField_, &QLineEdit::textEdited, this, &CloudVoiceSettingsBlock::keyEdited);
    // Any changed setting leads to a full refresh, whichever key it was. This also covers changes
    // made outside this block.
    connect(deps_.defaults, &Defaults::valueChanged, this, [this](const QString&) { refresh(); });
    // The order matters: refreshVoices() empties the menu and loses the selection, and refresh()
    // then selects the stored voice in the new list.
    connect(deps_.cloud, &ElevenLabsService::changed, this, [this] {
        refreshVoices();
        refresh();
    });

    // The key is read once, when the block is built.
    QPointer<CloudVoiceSettingsBlock> self(this);
    // The answer may arrive after the block is gone, hence the guarded pointer.
    deps_.secrets->read(ElevenLabsService::kKeyAccount, this, [self](SecretStore::ReadResult key) {
        if (!self) return;
        self->keyLoaded_ = true;
        // Fills the field only while it is empty, so a key typed before the read finishes is kept.
        // A failed read or a missing key leaves the field as it is.
        if (key.ok() && key.secret && self->keyField_->text().isEmpty()) self->keyField_->setText(key.secret->reveal());
        self->refresh();
    });
    refreshVoices();
    refresh();
}

// Counts as on when nothing has been stored yet.
bool CloudVoiceSettingsBlock::feedbackOn() const { return deps_.defaults->boolOr(kFeedbackKey, true); }

// Rebuilds the voice menu from the client's list, but does not restore the selection, so a call to
// refresh() has to follow. It must not be called from inside refresh(): filling_ is a plain flag,
// and clearing it here would end the caller's protection early.
void CloudVoiceSettingsBlock::refreshVoices() {
    filling_ = true;
    voiceMenu_->clear();
    const QList<ElevenLabsVoice>& voices = deps_.cloud->voices();
    // With no fetched voices the menu still offers the default one, whose id matches the fallback
    // in refresh(), so a new user sees it selected. The voice name is inserted after translation
    // and stays out of the translated text.
    if (voices.isEmpty())
        voiceMenu_->addItem(tr_(QStringLiteral("Default (%1)")).arg(QStringLiteral("Rachel")),
                            SpeechSynthesisService::kDefaultCloudVoice);
    for (const ElevenLabsVoice& v : voices) voiceMenu_->addItem(v.name, v.voice_id);
    filling_ = false;
}

// Sets the widgets from the stored settings, the client's state and the text in the key field. It
// can be called at any time after construction and writes no settings, because filling_ is held
// from the first line to the last; an early return added in between would leave the handlers
// switched off.
void CloudVoiceSettingsBlock::refresh() {
    filling_ = true;
    const bool on = feedbackOn();
    // Judged by the field, not by the secret store, so the check mark and the fetch button react
    // to typing before the write has finished.
    const bool hasKey = !keyField_->text().isEmpty();
    keyCheck_->setVisible(hasKey);
    // The field look, under whatever palette comes later; orange while the key is missing.
    const QColor border = hasKey ? WindowParts::fieldBorder()
                                 : QColor(SpeechPaneLook::orange().red(), SpeechPaneLook::orange().green(),
                                          SpeechPaneLook::orange().blue(), 128);
    WindowParts::styleFieldFrame(keyRow_, border);
    keyField_->setEnabled(on);

    const QString error = deps_.defaults->stringOr(ElevenLabsService::kLastErrorKey);
    errorBox_->setVisible(!error.isEmpty());
    errorText_->setText(error);

    const bool loading = deps_.cloud->isLoadingVoices();
    // The button and the busy row swap places, so no second fetch can be started from here while
    // one is loading.
    fetchButton_->setVisible(!loading);
    fetching_->setVisible(loading);
    fetchButton_->setEnabled(hasKey && on);

    const QString voice = deps_.defaults->stringOr(SpeechSynthesisService::kCloudVoiceKey,
                                                   SpeechSynthesisService::kDefaultCloudVoice);
    // An id that is not in the menu gives index -1, which shows no selection and leaves the stored
    // id unchanged.
    voiceMenu_->setCurrentIndex(voiceMenu_->findData(voice));
    voiceMenu_->setEnabled(on);
    const QString model = deps_.defaults->stringOr(SpeechSynthesisService::kCloudModelKey,
                                                   SpeechSynthesisService::kDefaultCloudModel);
    modelMenu_->setCurrentIndex(modelMenu_->findData(model));
    modelMenu_->setEnabled(on);

    const double stability = deps_.defaults->doubleOr(ElevenLabsService::kStabilityKey, 0.5);
    const double similarity = deps_.defaults->doubleOr(ElevenLabsService::kSimilarityKey, 0.75);
    stabilityLabel_->setText(tr_(QStringLiteral("Stability: %1")).arg(percentText({}, stability)));
    similarityLabel_->setText(tr_(QStringLiteral("Similarity: %1")).arg(percentText({}, similarity)));
    // The labels above use the stored value, while the slider gets the clamped and rounded
    // position, so the two can differ for a value outside 0 to 1.
    stability_->setValue(sliderPosition(stability));
    similarity_->setValue(sliderPosition(similarity));
    voiceSettings_->setEnabled(on);

    // An absent response hides the box, but a stored empty one shows it empty. The error box above
    // treats both cases alike and stays hidden.
    const std::optional<QString> response = deps_.defaults->stringValue(ElevenLabsService::kLastResponseKey);
    responseBox_->setVisible(response.has_value());
    responseText_->setText(response.value_or(QString()));
    filling_ = false;
}

// Parks the newest text in unwrittenKey_, replacing an edit that is still waiting. An empty string
// is a real edit here, meaning that the key is to be removed; only nullopt means that nothing is
// waiting.
void CloudVoiceSettingsBlock::keyEdited(const QString& key) {
    unwrittenKey_ = key;
    writeKey();
    refresh();
}

// Starts a write if none is running and an edit is waiting, and calls itself again from the
// completion. If "a", "ab" and "abc" are typed while the write of "a" is running, "abc" replaces
// "ab" in the slot and is written next; "ab" is skipped.
void CloudVoiceSettingsBlock::writeKey() {
    if (writing_ || !unwrittenKey_) return;
    // Empties the slot before the write starts, so whatever the completion finds there is a newer
    // edit.
    const QString key = *std::exchange(unwrittenKey_, std::nullopt);
    // Has to be set before the store is called: if the completion ran at once, setting it
    // afterwards would leave it true and block all later writes.
    writing_ = true;
    QPointer<CloudVoiceSettingsBlock> self(this);
    auto written = [self](SecretStore::WriteResult result) {
        if (!self) return;
        self->writing_ = false;
        // A failed write is logged and not repeated, since the slot is already empty. The next
        // edit is still written.
        if (!result.ok()) Log::line(QStringLiteral("❌ Speech Settings: The cloud voice key could not be stored: ") + result.message);
        self->writeKey();
    };
    // Not bound to this block: an edit made just before the pane closes still lands.
    if (key.isEmpty())
        deps_.secrets->remove(ElevenLabsService::kKeyAccount, nullptr, written);
    else
        deps_.secrets->write(ElevenLabsService::kKeyAccount, Secret(key), nullptr, written);
}

// Asks the client for the voices and shows a success message for kSuccessMs, which is three
// seconds. The menu is not filled here; that happens through the client's changed signal. After an
// error the message is left out.
void CloudVoiceSettingsBlock::fetch() {
    QPointer<CloudVoiceSettingsBlock> self(this);
    deps_.cloud->fetchVoices([self] {
        if (!self || self->deps_.cloud->lastError()) return;
        self->success_->setText(LocalizationService::shared().localizedCount(
            QStringLiteral("Fetched %1 voices"), self->deps_.cloud->voices().size(), QStringLiteral("Fetched %1 voice"),
            QStringLiteral("Fetched %1 voices")));
        self->success_->setVisible(true);
        // The block may be destroyed while the timer runs, so the pointer is checked again when it
        // fires.
        self->deps_.clock->singleShot(kSuccessMs, self, [self] {
            if (self) self->success_->setVisible(false);
        });
    });
    // Runs right after the request is handed over, so the busy row appears at once if the client
    // already reports that it is loading.
    refresh();
}
