/*
 * Builds the pane for spoken results and keeps it in step with the stored settings. A click writes
 * its key to the defaults, and refresh reads the keys back into the widgets, whoever changed them.
 * filling_ marks the time the code itself sets widgets, so that their signals are not stored as
 * the user's choices. Voices come by a second path, from loadVoices through fillVoices to refresh,
 * which may have to wait for the speech service. The constructor must create the widgets before
 * its first loadVoices, because refresh uses them without null checks.
 */
#include "speech/SpeechSettingsView.h"

#include "app/LocalizationService.h"
#include "app/NotificationCenter.h"
#include "app/SymbolIcons.h"
#include "model/DropDown.h"
#include "model/PushButton.h"
#include "model/SegmentedControl.h"
#include "model/ToggleSwitch.h"
#include "model/WindowParts.h"
#include "platform/Defaults.h"
#include "platform/Log.h"
#include "platform/Platform.h"
#include "settings/SettingsSection.h"
#include "speech/ElevenLabsService.h"
#include "speech/SpeechEngine.h"
#include "speech/SpeechPaneLook.h"
#include "speech/SpeechSynthesisService.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
// Looked up while the pane is built; a later change of language reloads the voices but leaves
// these labels as they are.
QString tr_(const QString& key) { return LocalizationService::shared().localizedString(key); }

QString engineLabel(SpeechEngine engine) {
    return engine == SpeechEngine::apple ? tr_(QStringLiteral("System Voice")) : QStringLiteral("ElevenLabs");
}
}  // namespace

// The order is part of the layout: the constructor takes entry 0 for Activation, 1 to 3 for when
// to speak and 4 to 5 for interruptions, so an entry inserted in between shifts those ranges. The
// last field is what the switch shows while nothing is stored; showing it does not store it.
const QList<SpeechSettingsView::Toggle>& SpeechSettingsView::toggles() {
    static const QList<Toggle> list = {
        {SpeechSynthesisService::kFeedbackEnabledKey, QStringLiteral("Enable Speech Feedback"), true},
        {QStringLiteral("speakTranscription"), QStringLiteral("After Transcription"), false},
        {QStringLiteral("speakProcessing"), QStringLiteral("After AI Processing"), false},
        {QStringLiteral("speakTranslation"), QStringLiteral("After Translation"), false},
        {QStringLiteral("stopSpeechOnHotkey"), QStringLiteral("Stop speaking when I press keys"), true},
        {QStringLiteral("blockSpeechIfAudioPlaying"), QStringLiteral("Don't speak if audio is playing"), true},
    };
    return list;
}

SpeechSettingsView::SpeechSettingsView()
    : SpeechSettingsView(Dependencies{Platform::shared().defaults, Platform::shared().secrets,
                                      &ElevenLabsService::shared(), &SpeechSynthesisService::shared(),
                                      Platform::shared().clock, Platform::shared().workspace}) {}

SpeechSettingsView::SpeechSettingsView(Dependencies dependencies, QWidget* parent)
    : QWidget(parent), deps_(std::move(dependencies)) {
    using namespace SpeechPaneLook;
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(20);

    auto makeToggle = [this](const Toggle& t, QWidget* parent) {
        auto* box = new ToggleSwitch(tr_(t.label), parent);
        box->setFont(body());
        // refresh finds the switch by this key and uses it unchecked, so each entry of toggles()
        // must be built through here.
        toggles_.insert(t.key, box);
        connect(box, &QAbstractButton::toggled, this, [this, key = t.key](bool on) {
            // refresh calls setChecked, which emits toggled on a change; without this test, merely
            // showing a default would write it to the settings.
            if (!filling_) deps_.defaults->set(key, on);
        });
        return box;
    };
    const QList<Toggle>& all = toggles();

    // Activation.
    auto* activation = new QWidget;
    auto* activationColumn = new QVBoxLayout(activation);
    activationColumn->setContentsMargins(0, 0, 0, 0);
    activationColumn->setSpacing(4);
    activationColumn->addWidget(makeToggle(all[0], activation));
    activationColumn->addWidget(text(tr_(QStringLiteral("Turn on to allow %1 to speak results.")).arg(QStringLiteral("Wispertail")), caption(),
                                     AppColors::secondaryText(), true, activation));
    column->addWidget(new SettingsSection(tr_(QStringLiteral("Activation")), activation, this));

    // Behavior & Mood.
    behavior_ = new QWidget;
    auto* behaviorColumn = new QVBoxLayout(behavior_);
    behaviorColumn->setContentsMargins(0, 0, 0, 0);
    behaviorColumn->setSpacing(16);
    auto group = [&](const QString& heading, int from, int to) {
        auto* g = new QVBoxLayout;
        g->setSpacing(8);
        g->addWidget(text(heading, subheadline(), AppColors::primaryText(), false, behavior_));
        auto* boxes = new QVBoxLayout;
        boxes->setSpacing(6);
        // Both ends are included: 1, 3 builds the three switches at 1, 2 and 3.
        for (int i = from; i <= to; ++i) boxes->addWidget(makeToggle(all[i], behavior_));
        g->addLayout(boxes);
        behaviorColumn->addLayout(g);
    };
    group(tr_(QStringLiteral("When should I speak?")), 1, 3);
    group(tr_(QStringLiteral("Safety & Interruptions")), 4, 5);
    column->addWidget(new SettingsSection(tr_(QStringLiteral("Behavior & Mood")), behavior_, this));

    // Voice Identity.
    auto* identity = new QWidget;
    auto* identityColumn = new QVBoxLayout(identity);
    identityColumn->setContentsMargins(0, 0, 0, 0);
    identityColumn->setSpacing(12);
    auto* engineRow = new QHBoxLayout;
    engineRow->setSpacing(0);
    engineRow->addWidget(text(tr_(QStringLiteral("Engine")), body(), AppColors::primaryText(), false, identity));
    engineRow->addSpacing(12);
    engines_ = new QButtonGroup(this);
    engines_->setExclusive(false);  // a stored engine that is neither shows no segment
    auto* engineControl = new WindowParts::SegmentedControl(identity);
    for (SpeechEngine e : SpeechEngines::allCases()) {
        QPushButton* segment = engineControl->addSegment(engineLabel(e));
        // The label may be translated, so the button carries the value to store and compare.
        segment->setProperty("rawValue", SpeechEngines::rawValue(e));
        engines_->addButton(segment);
    }
    engineRow->addWidget(engineControl);
    engineRow->addStretch(1);
    // buttonClicked comes from clicks, not from setChecked, so refresh does not lead back here.
    // The refresh at the end checks the segments again from the stored engine, so a click on the
    // current one cannot leave it unchecked.
    connect(engines_, &QButtonGroup::buttonClicked, this, [this](QAbstractButton* button) {
        const QString raw = button->property("rawValue").toString();
        deps_.defaults->set(SpeechSynthesisService::kEngineKey, raw);
        Log::line(QStringLiteral("⚙️ Speech Engine Changed to: ") + raw);
        refresh();
    });
    identityColumn->addLayout(engineRow);

    auto* voiceAreaHolder = new QWidget(identity);
    // Holds the system voice row for good; refresh adds the cloud block below it and removes it
    // again as the engine changes.
    voiceArea_ = new QVBoxLayout(voiceAreaHolder);
    voiceArea_->setContentsMargins(0, 0, 0, 0);
    systemVoiceRow_ = new QWidget(voiceAreaHolder);
    auto* voiceRow = new QHBoxLayout(systemVoiceRow_);
    voiceRow->setContentsMargins(0, 0, 0, 0);
    voiceRow->addWidget(text(tr_(QStringLiteral("Voice")), body(), AppColors::primaryText(), false, systemVoiceRow_));
    voiceMenu_ = new DropDown(systemVoiceRow_);
    voiceMenu_->setMinimumWidth(260);
    voiceRow->addWidget(voiceMenu_);
    voicesLoading_ = text(tr_(QStringLiteral("Loading voices\u2026")), body(), AppColors::secondaryText(), false, systemVoiceRow_);
    voicesLoading_->hide();
    voiceRow->addWidget(voicesLoading_);
    voiceRow->addStretch(1);
    // activated is emitted for the user's choice, not for setCurrentIndex, so the fallback voice
    // that refresh may select is not stored. The chosen id goes both to the settings and straight
    // to the speech service.
    connect(voiceMenu_, &QComboBox::activated, this, [this](int index) {
        if (filling_ || index < 0) return;
        const QString id = voiceMenu_->itemData(index).toString();
        deps_.defaults->set(SpeechSynthesisService::kVoiceKey, id);
        deps_.speech->setVoice(id);
    });
    voiceArea_->addWidget(systemVoiceRow_);
    identityColumn->addWidget(voiceAreaHolder);

    auto* testRow = new QHBoxLayout;
    testRow->setContentsMargins(0, 8, 0, 0);
    testRow->addStretch(1);
    testButton_ = new PushButton(tr_(QStringLiteral("Test Voice")), identity);
    connect(testButton_, &QPushButton::clicked, this, &SpeechSettingsView::testVoice);
    // The symbol is drawn in the text colour: drawn again when the desktop's palette changes.
    WindowParts::whenPaletteChanges(testButton_, [this] {
        testButton_->setIcon(SymbolIcons::icon(testing_ ? QStringLiteral("waveform") : QStringLiteral("play.fill"), 14,
                                               AppColors::primaryText()));
    });
    testRow->addWidget(testButton_);
    testRow->addStretch(1);
    identityColumn->addLayout(testRow);
    column->addWidget(new SettingsSection(tr_(QStringLiteral("Voice Identity")), identity, this));
    column->addStretch(1);

    // The key is not looked at: any stored change refreshes the whole pane, including changes made
    // elsewhere.
    connect(deps_.defaults, &Defaults::valueChanged, this, [this](const QString&) { refresh(); });
    connect(&NotificationCenter::shared(), &NotificationCenter::posted, this, [this](const QString& name) {
        if (name != QLatin1String("LanguageSelectionChanged")) return;
        Log::line(QStringLiteral("🌐 Speech Settings: Language changed - reloading voices"));
        loadVoices();
    });

    Log::line(QStringLiteral("⚙️ SpeechSettingsView appeared. Engine: ") + engine());
    // With voices ready this already refreshes through fillVoices. While they are loading it does
    // not, so the refresh below is what first fills the other controls.
    loadVoices();
    refresh();
}

QAbstractButton* SpeechSettingsView::engineButton(const QString& rawValue) const {
    for (QAbstractButton* b : engines_->buttons())
        if (b->property("rawValue").toString() == rawValue) return b;
    return nullptr;
}

// Returns the raw string, which need not name a known engine. refresh therefore tests for each
// engine separately, and an unknown value shows neither the voice row nor the cloud block.
QString SpeechSettingsView::engine() const {
    return deps_.defaults->stringOr(SpeechSynthesisService::kEngineKey, SpeechEngines::rawValue(SpeechEngine::apple));
}

void SpeechSettingsView::loadVoices() {
    ++voiceLoads_;
    if (!deps_.speech->voicesReady()) {
        voiceMenu_->hide();
        voicesLoading_->show();
        // One callback serves all requests made while waiting: if the language changes twice
        // during loading, the later calls return here and the single callback fills the menu once.
        if (std::exchange(awaitingVoices_, true)) return;
        deps_.speech->loadVoices(this, [this] {
            // Cleared first, so that a load needed after this one can register its own callback.
            awaitingVoices_ = false;
            fillVoices();
        });
        return;
    }
    fillVoices();
}

void SpeechSettingsView::fillVoices() {
    voicesLoading_->hide();
    voiceMenu_->show();
    filling_ = true;
    voiceMenu_->clear();
    for (const auto& v : deps_.speech->getAvailableVoices(true)) voiceMenu_->addItem(v.name, v.id);
    filling_ = false;
    // Clearing the menu dropped the selection; refresh finds the stored voice again in the new
    // list.
    refresh();
}

void SpeechSettingsView::refresh() {
    filling_ = true;
    for (const Toggle& t : toggles()) {
        ToggleSwitch* box = toggles_.value(t.key);
        box->setChecked(deps_.defaults->boolOr(t.key, t.paneDefault));
    }
    // The same default as the activation switch has in toggles(), so that switch and the controls
    // it governs agree while nothing is stored.
    const bool on = deps_.defaults->boolOr(SpeechSynthesisService::kFeedbackEnabledKey, true);
    behavior_->setEnabled(on);

    const QString current = engine();
    for (QAbstractButton* b : engines_->buttons()) {
        b->setChecked(b->property("rawValue").toString() == current);
        b->setEnabled(on);
    }
    const bool system = current == SpeechEngines::rawValue(SpeechEngine::apple);
    const bool cloud = current == SpeechEngines::rawValue(SpeechEngine::elevenlabs);
    systemVoiceRow_->setVisible(system);
    voiceMenu_->setEnabled(on);
    // A stored voice that is not installed shows the one the read-back speaks with; nothing is written.
    int selected = voiceMenu_->findData(deps_.defaults->stringOr(SpeechSynthesisService::kVoiceKey, kPaneDefaultVoice));
    // findData gives -1 for an id not in the list. If the stored voice is missing and the chosen
    // one is at index 2, 2 is shown; if that is missing too, or the menu is still empty, -1 leaves
    // it without a selection.
    if (selected < 0 && voiceMenu_->count() > 0) selected = voiceMenu_->findData(deps_.speech->chosenVoiceId());
    voiceMenu_->setCurrentIndex(selected);
    // The block exists only while the cloud engine is selected, and is built once per selection,
    // not at each refresh.
    if (cloud && !cloudBlock_) {
        cloudBlock_ = new CloudVoiceSettingsBlock(
            CloudVoiceSettingsBlock::Dependencies{deps_.defaults, deps_.secrets, deps_.cloud, deps_.clock, deps_.workspace});
        voiceArea_->addWidget(cloudBlock_);
    } else if (!cloud && cloudBlock_) {
        // The pointer is null before the destructor runs. The delete is immediate, so a change of
        // engine must not come from inside the block itself.
        delete std::exchange(cloudBlock_, nullptr);
    }
    // The system voices come back with their picker.
    const bool systemReturned = system && !shownEngine_.isEmpty() && shownEngine_ != current;
    // Stored before loadVoices below, which can call refresh again through fillVoices. Going from
    // "elevenlabs" to "apple", the outer call sees a return and loads; the inner one finds "apple"
    // already shown and stops. At the first refresh it is empty, so the constructor's own load is
    // not repeated.
    shownEngine_ = current;
    testButton_->setEnabled(on && !testing_);
    testButton_->setIcon(SymbolIcons::icon(testing_ ? QStringLiteral("waveform") : QStringLiteral("play.fill"), 14,
                                           AppColors::primaryText()));
    // Lowered before the reload, as fillVoices and the inner refresh raise and lower the same flag
    // themselves.
    filling_ = false;
    if (systemReturned) loadVoices();
}

void SpeechSettingsView::testVoice() {
    // Kept in a field so that a refresh during the test, say from a settings change, leaves the
    // button disabled and its waveform in place. As the button stays disabled until the reset,
    // further clicks cannot start overlapping timers.
    testing_ = true;
    refresh();
    deps_.speech->speak(kTestSentence);
    QPointer<SpeechSettingsView> self(this);
    // The button returns after a fixed delay, not when the speech ends. The guarded pointer covers
    // a pane closed in the meantime.
    deps_.clock->singleShot(kTestResetMs, this, [self] {
        if (!self) return;
        self->testing_ = false;
        self->refresh();
    });
}
