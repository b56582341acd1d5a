/*
 * Builds the pane where the user picks an input device, watches the live level, tunes the voice
 * threshold and calibrates it to the room. A stack shows either a permission page or the settings
 * page, and refreshAccess moves between them. User actions write the stored settings and call the
 * recorder; results come back through callbacks, signals and notifications into member fields,
 * which the refresh methods copy into the widgets. Showing the pane starts monitoring and hiding
 * it stops monitoring and cancels pending timers, so delayed work must go through after().
 */
#include "settings/MicrophoneSettingsView.h"

#include "actions/ActionButtons.h"
#include "app/LocalizationService.h"
#include "app/NotificationCenter.h"
#include "app/SymbolIcons.h"
#include "catalogs/LanguageMapper.h"
#include "model/DesignTokens.h"
#include "model/DropDown.h"
#include "model/PushButton.h"
#include "model/WindowParts.h"
#include "notify/PermissionRow.h"
#include "overlay/AudioLevelMeterView.h"
#include "platform/Defaults.h"
#include "platform/Log.h"
#include "platform/Platform.h"
#include "recording/AudioEngineManager.h"
#include "recording/AudioRecorder.h"
#include "settings/MicCheckView.h"
#include "settings/SettingsPermissionGate.h"
#include "settings/SettingsRow.h"
#include "settings/SettingsSection.h"
#include "settings/SettingsSpeechTest.h"
#include "settings/SettingsViewState.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QShowEvent>
#include <QSlider>
#include <QStackedWidget>
#include <QThreadPool>
#include <QVBoxLayout>
#include <cmath>

namespace {
using Type = PermissionService::PermissionType;

// The object name is what text() later searches for, so a label that has to be found again needs
// one; static captions go without.
QLabel* line(const QString& text, const QFont& font, const QColor& color, QWidget* parent, const char* name = nullptr) {
    QLabel* label = WindowParts::textLabel(text, font, color, parent, Qt::AlignLeft | Qt::AlignVCenter);
    if (name) label->setObjectName(QString::fromLatin1(name));
    return label;
}

// A plain QFrame paints no background of its own, so the line shows only because
// autoFillBackground is switched on after the palette's Window colour is set.
QFrame* divider(QWidget* parent) {
    auto* rule = new QFrame(parent);
    rule->setFixedHeight(1);
    QPalette palette = rule->palette();
    palette.setColor(QPalette::Window, AppColors::separator());
    rule->setPalette(palette);
    rule->setAutoFillBackground(true);
    return rule;
}

// Adding a widget to the layout reparents it to the row, so callers may pass widgets made without
// a parent. The trailing stretch takes spare width and keeps the contents to the left.
QWidget* rowOf(std::initializer_list<QWidget*> widgets, int spacing, QWidget* parent) {
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    for (QWidget* w : widgets) layout->addWidget(w);
    layout->addStretch(1);
    return row;
}

// The slider holds whole steps of 0.0001, so 0.0025 becomes 25 and the maximum is scaled the same
// way. Rounding matters because a floating product that lands just below a whole number would lose
// a step if it were cut off.
int sliderStep(double threshold) { return static_cast<int>(std::lround(threshold * 10000)); }

// Anything other than kSystemAudio gets the combined name, so callers check first that the value
// is one of the two system choices. Several callers also use the returned text as a localization
// key.
QString systemAudioName(const QString& value) {
    return value == MicrophoneSettingsView::kSystemAudio ? QStringLiteral("System Audio")
                                                         : QStringLiteral("System Audio + Mic");
}
}  // namespace

// Builds both pages before connecting any signal, since the handlers refresh widgets that must
// exist by then. Dependencies left null fall back to the shared services. Monitoring does not
// start here but in showEvent, so constructing the pane leaves the audio input alone.
MicrophoneSettingsView::MicrophoneSettingsView(MicrophonePaneArguments arguments, Dependencies dependencies,
                                               QWidget* parent)
    : QWidget(parent),
      a_(std::move(arguments)),
      d_(std::move(dependencies)),
      permissions_(d_.permissions ? *d_.permissions : PermissionService::shared()) {
    setObjectName(QStringLiteral("MicrophoneSettingsView"));
    speechDetectionEnabled_ = a_.speechDetectionEnabled;
    // An empty selection is treated as the default device, because the picker has an entry for
    // kDefault but none for an empty id.
    selectedMicrophone_ = a_.selectedMicrophone.isEmpty() ? kDefault : a_.selectedMicrophone;
    voiceThreshold_ = a_.voiceThreshold.get ? a_.voiceThreshold.get() : 0.0001;

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(20);
    stack_ = new QStackedWidget(this);
    column->addWidget(stack_);

    // The gate content gets no parent here; it is handed to the SettingsSection on the gate page
    // further down.
    auto* gateContent = new QWidget();
    auto* gateColumn = new QVBoxLayout(gateContent);
    gateColumn->setContentsMargins(0, 0, 0, 0);
    gate_ = new SettingsPermissionGate(
        permissions_, Type::microphone,
        {QStringLiteral("mic.slash.circle.fill"), AppColors::red(), tr(QStringLiteral("microphone_permission_required_title")),
         tr(QStringLiteral("microphone_permission_description")).replace(QStringLiteral("%@"), QStringLiteral("Wispertail")),
         tr(QStringLiteral("Opens the desktop's settings to grant microphone access")),
         tr(QStringLiteral("check_permission_button")), tr(QStringLiteral("checking_permission")),
         tr(QStringLiteral("check_permission_button"))},
        gateContent);
    gateColumn->addWidget(gate_);
    auto* gatePage = new QWidget(stack_);
    auto* gatePageColumn = new QVBoxLayout(gatePage);
    gatePageColumn->setContentsMargins(0, 0, 0, 0);
    gatePageColumn->addWidget(new SettingsSection(tr(QStringLiteral("Microphone Access Required")), gateContent, gatePage));
    gatePageColumn->addStretch(1);
    // The gate page has to be added first: refreshAccess reaches it as widget(0) because no member
    // keeps a pointer to it.
    stack_->addWidget(gatePage);

    settings_ = new QWidget(stack_);
    auto* sections = new QVBoxLayout(settings_);
    sections->setContentsMargins(0, 0, 0, 0);
    sections->setSpacing(20);
    sections->addWidget(new SettingsSection(tr(QStringLiteral("microphone_device_section")), buildDeviceSection(), settings_));
    sections->addWidget(
        new SettingsSection(tr(QStringLiteral("sound_detection_monitor_section")), buildMonitorSection(), settings_));
    sections->addWidget(
        new SettingsSection(tr(QStringLiteral("voice_detection_section")), buildCalibrationSection(), settings_));
    sections->addStretch(1);
    stack_->addWidget(settings_);

    // Permission changes for other types are ignored, as only microphone access decides which page
    // is shown.
    connect(&permissions_, &PermissionService::statusChanged, this, [this](Type type) {
        if (type == Type::microphone) refreshAccess();
    });
    NotificationCenter& center = d_.notifications ? *d_.notifications : NotificationCenter::shared();
    connect(&center, &NotificationCenter::posted, this, [this](const QString& name) { onNotification(name); });
    // The outcome is only noted when the signal arrives. The last timer in calibrateEnvironment
    // reads it, so the message and the slider change together at the end of the sequence.
    if (AudioRecorder* running = recorder())
        connect(running, &AudioRecorder::calibrationFinished, this,
                [this](bool stored, double threshold) { calibrationOutcome_ = std::make_pair(stored, threshold); });
    SettingsSpeechTest::Dependencies sd;
    sd.defaults = d_.defaults;
    sd.engine = d_.engine;
    sd.clock = d_.clock;
    sd.languages = d_.languageIdentifier;
    sd.makeRecognizer = d_.makeRecognizer;
    sd.locale = d_.speechLocale;
    sd.runInBackground = d_.runInBackground;
    speechTest_ = new SettingsSpeechTest(sd, this);
    // A language change while the pane exists can only switch the speech test off or write a log
    // line; false marks it as not coming from the pane being shown.
    if (d_.state)
        connect(d_.state, &SettingsViewState::selectedLanguageChanged, this, [this] { checkLanguageSupport(false); });
    // Picks the first page directly instead of through refreshAccess, as nothing has to be started
    // before the pane is shown.
    stack_->setCurrentWidget(authorized(Type::microphone) ? settings_ : gatePage);
    fillPicker();
    refreshMonitor();
    refreshThreshold();
    refreshStatusLine();
}

// The recorder can outlive the pane, so the level observer has to be removed from it here. This
// runs while the child widgets still exist, because QWidget deletes them only after this body, so
// the refresh inside stopAudioMonitoring still has its labels.
MicrophoneSettingsView::~MicrophoneSettingsView() {
    cancelTimers();
    if (isMonitoring_ || levelObserverID_) stopAudioMonitoring();
}

Defaults& MicrophoneSettingsView::defaults() const { return d_.defaults ? *d_.defaults : Defaults::shared(); }

// Asked for afresh at each use and allowed to be null; callers test the result before they touch
// audio.
AudioRecorder* MicrophoneSettingsView::recorder() const { return d_.recorder ? d_.recorder() : AudioRecorder::shared(); }

Clock& MicrophoneSettingsView::clock() const { return d_.clock ? *d_.clock : *Platform::shared().clock; }

// Hides QObject::tr on purpose of lookup: keys go to the injected function or the localization
// service, not to Qt's translators. Some keys are identifiers and others are the English text
// itself.
QString MicrophoneSettingsView::tr(const QString& key) const {
    return d_.localize ? d_.localize(key) : LocalizationService::shared().localizedString(key);
}

// A permission type with no entry in the status table counts as not granted.
bool MicrophoneSettingsView::authorized(Type type) const {
    const auto entry = permissions_.status().constFind(type);
    return entry != permissions_.status().constEnd() && *entry == PermissionService::PermissionStatus::authorized;
}

// Tells which page is selected in the stack, not whether the pane is visible on screen.
bool MicrophoneSettingsView::isShowingSettings() const { return stack_->currentWidget() == settings_; }

bool MicrophoneSettingsView::isSpeechTestActive() const { return speechTest_ && speechTest_->isActive(); }

// Searches all descendants by object name and gives an empty string when no label has that name,
// so an empty result may mean either a blank label or an unknown name.
QString MicrophoneSettingsView::text(const QString& objectName) const {
    const QLabel* label = findChild<QLabel*>(objectName);
    return label ? label->text() : QString();
}

// MARK: - Building

QWidget* MicrophoneSettingsView::buildDeviceSection() {
    auto* content = new QWidget();
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);
    picker_ = new DropDown();
    picker_->setObjectName(QStringLiteral("microphonePicker"));
    picker_->setFixedWidth(250);
    picker_->setFont(Typography::font(13));
    auto* refresh = new QPushButton();
    refresh->setObjectName(QStringLiteral("refreshMicrophones"));
    refresh->setFlat(true);
    // The same circular arrow as the other panes' refresh buttons, in the palette's secondary text.
    const auto drawRefresh = [refresh] {
        refresh->setIcon(SymbolIcons::icon(QStringLiteral("arrow.clockwise"), 14, AppColors::secondaryText()));
    };
    // The icon is drawn with a fixed colour, so it is drawn once now and again whenever the
    // palette changes; otherwise it would keep the old theme's colour.
    drawRefresh();
    WindowParts::whenPaletteChanges(refresh, drawRefresh);
    refresh->setIconSize(QSize(14, 14));
    refresh->setCursor(Qt::PointingHandCursor);
    refresh->setStyleSheet(QStringLiteral("QPushButton { border: none; padding: 2px; background: transparent; }"));
    refresh->setToolTip(tr(QStringLiteral("refresh_mic_list_help")));
    refresh->setAccessibleName(tr(QStringLiteral("refresh_mic_list_help")));
    column->addWidget(new SettingsRow(tr(QStringLiteral("input_device_label")), rowOf({picker_, refresh}, 12, content), content));

    using_ = line(QString(), Typography::font(12), AppColors::secondaryText(), content, "usingDevice");
    using_->setWordWrap(false);
    // The whole row, mark and text together, is kept in a member so that fillPicker can hide both
    // with one call.
    usingRow_ = rowOf({PermissionLook::symbolView(QStringLiteral("checkmark.circle.fill"), AppColors::green(), 12, content),
                       using_},
                      6, content);
    column->addWidget(usingRow_);
    status_ = line(QString(), Typography::font(12), AppColors::blueText(), content, "connectionStatus");
    status_->setWordWrap(false);
    statusSpinner_ = new SpinnerMark(14, AppColors::blue(), content);
    statusRow_ = rowOf({statusSpinner_, status_}, 6, content);
    column->addWidget(statusRow_);

    // The activated signal comes from a user's choice, not from setCurrentIndex, and filling_ also
    // shuts out anything raised while the list is rebuilt. The device id travels as item data,
    // because the visible name is translated or chosen by the device.
    connect(picker_, &QComboBox::activated, this, [this](int index) {
        if (filling_ || index < 0) return;
        pick(picker_->itemData(index).toString());
    });
    connect(refresh, &QPushButton::clicked, this, &MicrophoneSettingsView::refreshMicrophones);
    return content;
}

QWidget* MicrophoneSettingsView::buildMonitorSection() {
    auto* content = new QWidget();
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    auto* meterColumn = new QWidget();
    auto* meterLayout = new QVBoxLayout(meterColumn);
    meterLayout->setContentsMargins(0, 0, 0, 0);
    meterLayout->setSpacing(6);
    // The meter's scale runs from -80 to 0 dB; stopAudioMonitoring puts the level back to -80, the
    // bottom of that scale.
    meter_ = new AudioLevelMeterView(audioLevel_, voiceThreshold_, 20, -80, 0, meterColumn);
    meter_->setObjectName(QStringLiteral("levelMeter"));
    meterLayout->addWidget(meter_);
    thresholdHint_ = line(QString(), Typography::font(11), AppColors::secondaryText(), meterColumn, "thresholdHint");
    thresholdHint_->setWordWrap(false);
    meterLayout->addWidget(thresholdHint_);
    auto* levelColumn = new QWidget(meterColumn);
    auto* levelLayout = new QVBoxLayout(levelColumn);
    levelLayout->setContentsMargins(0, 0, 0, 0);
    levelLayout->setSpacing(2);
    levelText_ = line(QString(), Typography::monospaced(11), AppColors::secondaryText(), levelColumn, "levelText");
    levelText_->setWordWrap(false);
    levelLayout->addWidget(levelText_);
    formatText_ = line(QString(), Typography::font(10), AppColors::secondaryText(), levelColumn, "inputFormat");
    formatText_->setWordWrap(false);
    levelLayout->addWidget(formatText_);
    monitorButton_ = new QPushButton(meterColumn);
    monitorButton_->setObjectName(QStringLiteral("monitorButton"));
    monitorButton_->setFont(Typography::font(12));
    auto* levelRow = new QHBoxLayout();
    levelRow->addWidget(levelColumn);
    levelRow->addStretch(1);
    levelRow->addWidget(monitorButton_);
    meterLayout->addLayout(levelRow);
    column->addWidget(new SettingsRow(tr(QStringLiteral("audio_level_label")), meterColumn, content));

    monitorStatus_ = line(QString(), Typography::font(12), AppColors::greenText(), content, "monitorStatus");
    column->addWidget(monitorStatus_);
    speechStatus_ = line(QString(), Typography::font(12), AppColors::secondaryText(), content, "speechStatus");
    column->addWidget(speechStatus_);
    amplification_ = line(QString(), Typography::font(12), AppColors::blueText(), content, "amplification");
    column->addWidget(amplification_);
    column->addWidget(divider(content));
    // The check card gets the same injected engine, player and clock as the pane, so replacing
    // them for the pane replaces them for the card too. Later changes of the device name reach it
    // through updateCurrentMicrophoneName.
    MicCheckView::Dependencies md;
    md.engine = d_.engine;
    md.player = d_.player;
    md.clock = d_.clock;
    md.folder = d_.micCheckFolder;
    micCheck_ = new MicCheckView(currentMicrophoneName_, md, content);
    column->addWidget(micCheck_);

    // One button does both jobs and decides by isMonitoring_ at the moment of the click;
    // refreshMonitor keeps its caption and colour in step with that flag.
    connect(monitorButton_, &QPushButton::clicked, this,
            [this] { isMonitoring_ ? stopAudioMonitoring() : startAudioMonitoring(); });
    return content;
}

QWidget* MicrophoneSettingsView::buildCalibrationSection() {
    auto* content = new QWidget();
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);

    auto* sliderColumn = new QWidget();
    auto* sliderLayout = new QVBoxLayout(sliderColumn);
    sliderLayout->setContentsMargins(0, 0, 0, 0);
    sliderLayout->setSpacing(6);
    slider_ = new QSlider(Qt::Horizontal);
    slider_->setObjectName(QStringLiteral("sensitivitySlider"));
    slider_->setRange(sliderStep(kMinimumThreshold), sliderStep(kMaximumThreshold));
    // 200 wide where the window has room, narrower before the figure beside it is cut.
    slider_->setMinimumWidth(100);
    slider_->setMaximumWidth(200);
    // The labels in this row are made without a parent because rowOf places them in the row, which
    // then owns them.
    thresholdValue_ = line(QString(), Typography::monospaced(11), AppColors::primaryText(), nullptr, "thresholdValue");
    thresholdValue_->setWordWrap(false);
    QLabel* low = line(tr(QStringLiteral("sensitivity_low")), Typography::font(12), AppColors::secondaryText(), nullptr);
    QLabel* high = line(tr(QStringLiteral("sensitivity_high")), Typography::font(12), AppColors::secondaryText(), nullptr);
    low->setWordWrap(false);
    high->setWordWrap(false);
    QWidget* sliderRow = rowOf({low, slider_, high, thresholdValue_}, 8, sliderColumn);
    // The cast holds because rowOf always installs a QHBoxLayout. The stretch factor lets the
    // slider grow from 100 towards its maximum of 200 while the labels keep their natural width.
    static_cast<QHBoxLayout*>(sliderRow->layout())->setStretchFactor(slider_, 1);
    sliderLayout->addWidget(sliderRow);
    description_ = line(QString(), Typography::font(12), AppColors::secondaryText(), sliderColumn, "thresholdDescription");
    sliderLayout->addWidget(description_);
    column->addWidget(new SettingsRow(tr(QStringLiteral("voice_sensitivity_label")), sliderColumn, content));
    column->addWidget(divider(content));

    auto* calibrationColumn = new QWidget();
    auto* calibrationLayout = new QVBoxLayout(calibrationColumn);
    calibrationLayout->setContentsMargins(0, 0, 0, 0);
    calibrationLayout->setSpacing(6);
    calibrateButton_ = new PushButton(tr(QStringLiteral("calibrate_button")));
    calibrateButton_->setObjectName(QStringLiteral("calibrateButton"));
    calibrateButton_->setFont(Typography::font(13));
    calibrationLayout->addWidget(rowOf({calibrateButton_}, 0, calibrationColumn));
    calibration_ = line(QString(), Typography::font(12), AppColors::greenText(), calibrationColumn, "calibrationMessage");
    calibrationLayout->addWidget(calibration_);
    calibrationLayout->addWidget(
        line(tr(QStringLiteral("calibration_help_text")), Typography::font(12), AppColors::secondaryText(), calibrationColumn));
    column->addWidget(new SettingsRow(tr(QStringLiteral("environment_calibration_label")), calibrationColumn, content));

    // valueChanged also fires when code moves the slider, so filling_ has to stop refreshThreshold
    // from writing a value back. Without it a stored 0.00234 would be shown as step 23 and then
    // saved as 0.0023, and the setting would be marked as customized by the user.
    connect(slider_, &QSlider::valueChanged, this, [this](int step) {
        if (filling_) return;
        setVoiceThreshold(step / 10000.0);
    });
    connect(calibrateButton_, &QPushButton::clicked, this, &MicrophoneSettingsView::calibrateEnvironment);
    return content;
}

// MARK: - Showing and hiding

void MicrophoneSettingsView::showEvent(QShowEvent* event) {
    // Runs its start-up once per showing. Spontaneous events come from the window system, for
    // example when a minimized window is restored, and must not start everything again; shown_
    // catches repeats.
    QWidget::showEvent(event);
    if (event->spontaneous() || shown_) return;
    shown_ = true;
    // Comes before the speech test is considered, because it may clear speechDetectionEnabled_,
    // which is tested at the end of this method.
    checkLanguageSupport(true);
    // May already start monitoring if access was granted since the page was last chosen. The calls
    // below then repeat some of the work, and startAudioMonitoring returns early when an observer
    // is already registered.
    refreshAccess();
    if (!authorized(Type::microphone)) return;
    // The selection is read back before the device list is refreshed, since applyDeviceList checks
    // selectedMicrophone_ against the new list and stores the default if it finds no match.
    followStoredSelection();
    refreshMicrophones();
    updateCurrentMicrophoneName();
    startAudioMonitoring();
    // The test needs speech recognition access as well as the microphone. It starts half a second
    // later, and the callback looks again whether it is active because it may have been started in
    // the meantime.
    if (authorized(Type::speechRecognition) && speechDetectionEnabled_)
        after(500, [this] {
            if (speechTest_ && !speechTest_->isActive()) speechTest_->start();
        });
}

void MicrophoneSettingsView::hideEvent(QHideEvent* event) {
    // Mirrors showEvent: spontaneous hides, such as minimizing, leave monitoring running, and only
    // the first real hide after a showing does the work.
    QWidget::hideEvent(event);
    if (event->spontaneous() || !shown_) return;
    shown_ = false;
    // Delayed starts die with the showing that scheduled them.
    cancelTimers();
    stopAudioMonitoring();
    if (isSpeechTestActive()) speechTest_->stop();
    // The timers that would have cleared the status text were just cancelled, so the text is
    // cleared by hand; otherwise an old result would still be there at the next showing.
    isSwitching_ = false;
    connectionStatus_.clear();
    refreshStatusLine();
}

void MicrophoneSettingsView::refreshAccess() {
    // Both the new permission and the page shown so far are read before the page changes, because
    // only the step from gate to settings should start the sections.
    const bool granted = authorized(Type::microphone);
    const bool wasShowing = isShowingSettings();
    stack_->setCurrentWidget(granted ? settings_ : stack_->widget(0));
    // Granted while shown: the sections start what they show.
    if (granted && !wasShowing && shown_) {
        refreshMicrophones();
        updateCurrentMicrophoneName();
        startAudioMonitoring();
    }
}

void MicrophoneSettingsView::checkLanguageSupport(bool onAppear) {
    LanguageMapper& languages = d_.languages ? *d_.languages : LanguageMapper::shared();
    const QString language = a_.selectedLanguage.get ? a_.selectedLanguage.get() : QString();
    // Support is judged by the mapper's current language; the language from the arguments appears
    // only in the log lines. A supported language never switches the test back on here, it is only
    // logged.
    const bool supported = languages.getSupportedAppleLocale(languages.getCurrentLanguage()).has_value();
    if (supported) {
        if (onAppear)
            Log::line(QStringLiteral("ℹ️ Speech detection supported for ") + language + QStringLiteral(" - user preference: ") +
                      (speechDetectionEnabled_ ? QStringLiteral("enabled") : QStringLiteral("disabled")));
        else
            Log::line(QStringLiteral("ℹ️ Speech detection now available for ") + language +
                      QStringLiteral(" - user can enable if desired"));
        return;
    }
    // When the language changes and the test is already off, there is nothing to turn off and
    // nothing to log. On showing, the log line is written even if the flag was off.
    if (!onAppear && !speechDetectionEnabled_) return;
    // Only this pane's test is off: dictation's own speech detection keeps the user's setting.
    speechDetectionEnabled_ = false;
    Log::line(QStringLiteral("❌ Speech detection disabled - not supported for language: ") + language);
}

// MARK: - Devices

void MicrophoneSettingsView::followStoredSelection() {
    // The input source outranks the stored device: with source "system" the choice is system audio
    // whatever device id is stored. For other sources the stored id decides, and a missing id
    // means the default.
    const QString source = defaults().stringOr(kInputSourceKey, QStringLiteral("mic"));
    selectedMicrophone_ = source == QLatin1String("system") ? kSystemAudio
                                                            : defaults().stringOr(kSelectedMicrophoneKey, kDefault);
    fillPicker();
}

// Reads the device list in the background because asking the audio server may take time. It may be
// called while an earlier refresh is still running; pendingRefreshes_ counts the answers still to
// come.
void MicrophoneSettingsView::refreshMicrophones() {
    AudioDeviceManager* devices = d_.devices ? d_.devices : &AudioDeviceManager::shared();
    // The cached list at once; the server's answer when it comes.
    if (availableMicrophones_.empty()) {
        availableMicrophones_ = devices->cachedInputDevices();
        fillPicker();
    }
    ++pendingRefreshes_;
    QPointer<MicrophoneSettingsView> self(this);
    // The work touches only the device manager off the main thread. Its result is queued to the
    // application object rather than to the pane, so it can be delivered even if the pane is gone,
    // and the QPointer is tested there before any member is used.
    auto work = [self, devices] {
        std::optional<std::vector<AudioDeviceManager::AudioDevice>> listed = devices->tryInputDevices();
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, listed = std::move(listed)] {
                if (!self) return;
                --self->pendingRefreshes_;
                self->applyDeviceList(listed);
            },
            Qt::QueuedConnection);
    };
    if (d_.runInBackground)
        d_.runInBackground(work);
    else
        QThreadPool::globalInstance()->start(work);
}

void MicrophoneSettingsView::applyDeviceList(const std::optional<std::vector<AudioDeviceManager::AudioDevice>>& listed) {
    if (!listed) {
        // A list that could not be read is no empty list: what the pane shows stays.
        Log::line(QStringLiteral("⚠️ Microphone list could not be read - keeping the current list"));
        return;
    }
    // The new list replaces the old one whole, so unplugged devices disappear. An empty list that
    // was read successfully is accepted here, unlike a failed read.
    availableMicrophones_ = *listed;
    const QString s = selectedMicrophone_;
    // The default and the two system choices are not in the device list, so they are accepted
    // without a match. Any other id must be present: if a stored USB microphone has been
    // unplugged, the selection falls back to the default and that is saved too.
    bool valid = s == kDefault || s == kSystemAudio || s == kSystemAudioWithMic;
    for (const auto& device : availableMicrophones_) valid = valid || device.id == s;
    if (!valid || s.isEmpty()) {
        Log::line(QStringLiteral("⚠️ Current mic selection '") + s + QStringLiteral("' invalid/missing. Falling back to Default."));
        selectedMicrophone_ = kDefault;
        defaults().set(kSelectedMicrophoneKey, kDefault);
    }
    fillPicker();
    updateCurrentMicrophoneName();
}

void MicrophoneSettingsView::fillPicker() {
    // Set for the whole rebuild, since clearing and filling the combo box changes its current
    // index and the picker's handler must not take that for a choice.
    filling_ = true;
    picker_->clear();
    picker_->addItem(tr(QStringLiteral("default_device_option")), kDefault);
    // System audio is listed only while it is the current choice, so that the picker can show it;
    // the user cannot pick it here from an ordinary microphone.
    if (selectedMicrophone_ == kSystemAudio || selectedMicrophone_ == kSystemAudioWithMic)
        picker_->addItem(systemAudioName(selectedMicrophone_), selectedMicrophone_);
    if (!availableMicrophones_.empty()) {
        picker_->insertSeparator(picker_->count());
        for (const auto& device : availableMicrophones_) picker_->addItem(device.name, device.id);
    }
    // findData gives -1 when the selected id has no entry, for instance before the device list has
    // arrived, and the picker then shows no selection.
    picker_->setCurrentIndex(picker_->findData(selectedMicrophone_));
    picker_->setEnabled(!isSwitching_);
    filling_ = false;
    // The confirmation line needs a real device from the list. System audio has none, so the row
    // stays hidden for it, as it does for the default.
    const AudioDeviceManager::AudioDevice* inUse = nullptr;
    for (const auto& device : availableMicrophones_)
        if (device.id == selectedMicrophone_) inUse = &device;
    usingRow_->setVisible(inUse && selectedMicrophone_ != kDefault);
    using_->setText(inUse ? tr(QStringLiteral("using_device_prefix")) + inUse->name : QString());
}

void MicrophoneSettingsView::updateCurrentMicrophoneName() {
    // Works from the stored settings and not from selectedMicrophone_, so callers must write the
    // defaults first. The source is looked at before the device id, in the same order of
    // precedence as followStoredSelection.
    const QString source = defaults().stringOr(kInputSourceKey, QStringLiteral("mic"));
    QString name;
    if (source == QLatin1String("system")) {
        name = tr(systemAudioName(kSystemAudio));
    } else if (source == QLatin1String("system_mic")) {
        name = tr(systemAudioName(kSystemAudioWithMic));
    } else {
        const QString stored = defaults().stringOr(kSelectedMicrophoneKey, kDefault);
        if (stored == kDefault) {
            name = tr(QStringLiteral("default_device_option"));
        } else if (stored == kSystemAudio || stored == kSystemAudioWithMic) {
            name = tr(systemAudioName(stored));
        } else {
            // Stays in place only if no listed device has the stored id; otherwise the loop
            // replaces it with the device's name.
            name = tr(QStringLiteral("Unknown Device"));
            for (const auto& device : availableMicrophones_)
                if (device.id == stored) name = device.name;
        }
    }
    currentMicrophoneName_ = name;
    micCheck_->setSelectedMicrophoneName(name);
    refreshMonitor();
}

void MicrophoneSettingsView::pick(const QString& value) {
    // Choosing the device that is already stored only refreshes the display, so the recorder is
    // not reconnected and no notification goes out. If nothing was ever stored, even choosing the
    // default goes through a full switch.
    const std::optional<QString> stored = defaults().stringValue(kSelectedMicrophoneKey);
    if (stored && *stored == value) {
        selectedMicrophone_ = value;
        updateCurrentMicrophoneName();
        fillPicker();
        return;
    }
    beginSwitch(value);
}

void MicrophoneSettingsView::beginSwitch(const QString& value) {
    Defaults& d = defaults();
    // The old values are read before anything is written. They are kept as optionals because a key
    // that was never set has to be removed again after a failure, not stored as empty text.
    const std::optional<QString> previousStored = d.stringValue(kSelectedMicrophoneKey);
    const std::optional<QString> previousSource = d.stringValue(kInputSourceKey);
    const QString previousSelection = selectedMicrophone_;
    // Both keys are written together: an ordinary device gives source "mic" plus its id, while
    // kSystemAudio gives source "system" and is also stored as the device value. Leaving the
    // source unchanged would make followStoredSelection return to system audio after a microphone
    // was picked.
    d.set(kInputSourceKey, value == kSystemAudio           ? QStringLiteral("system")
                           : value == kSystemAudioWithMic ? QStringLiteral("system_mic")
                                                          : QStringLiteral("mic"));
    d.set(kSelectedMicrophoneKey, value);
    selectedMicrophone_ = value;
    updateCurrentMicrophoneName();
    NotificationCenter& center = d_.notifications ? *d_.notifications : NotificationCenter::shared();
    // Posted after both keys are stored, so a listener that reads them, as this pane's own handler
    // does, finds the new choice.
    center.post(QStringLiteral("AudioInputChanged"));
    isSwitching_ = true;
    connectionStatus_ = QStringLiteral("Connecting...");
    fillPicker();
    refreshStatusLine();

    // Monitoring is stopped before the recorder changes device. The earlier state travels with the
    // completion callback, which restarts monitoring only if it was running.
    const bool wasMonitoring = isMonitoring_;
    if (wasMonitoring) stopAudioMonitoring();
    AudioRecorder* running = recorder();
    if (!running) return;
    // Each switch takes a new number and its callbacks carry it. If switch 4 reports after switch
    // 5 has begun, the numbers differ and the late report is dropped instead of overwriting the
    // newer status.
    const int generation = ++switchGeneration_;
    QPointer<MicrophoneSettingsView> self(this);
    running->updateSelectedMicrophoneAsync(
        [self, generation](const QString& progress) {
            if (!self || generation != self->switchGeneration_) return;
            self->connectionStatus_ = progress;
            self->refreshStatusLine();
        },
        [self, generation, previousStored, previousSource, previousSelection, wasMonitoring](
            bool ok, const std::optional<QString>&) {
            if (!self || generation != self->switchGeneration_) return;
            // Plain strings cannot tell a missing key from an empty one, so the two has_value
            // flags go along with them.
            self->switchCompleted(ok, previousStored.value_or(QString()), previousSource.value_or(QString()),
                                  previousStored.has_value(), previousSource.has_value(), previousSelection,
                                  wasMonitoring);
        });
}

void MicrophoneSettingsView::switchCompleted(bool ok, const QString& previousStored, const QString& previousSource,
                                             bool hadStored, bool hadSource, const QString& previousSelection,
                                             bool wasMonitoring) {
    // Cleared first, because fillPicker at the end uses it to enable the picker again and
    // refreshStatusLine uses it to hide the spinner.
    isSwitching_ = false;
    if (ok) {
        connectionStatus_ = tr(QStringLiteral("✅ Connected"));
        after(kConnectedClearMs, [this] {
            connectionStatus_.clear();
            refreshStatusLine();
        });
    } else {
        connectionStatus_ = tr(QStringLiteral("❌ Failed to connect"));
        // The refused device is not what records: the previous choice comes back.
        Defaults& d = defaults();
        // A key that had no value before the switch is removed instead of set, so the settings end
        // up exactly as they were and later reads get their usual fallback.
        if (hadStored)
            d.set(kSelectedMicrophoneKey, previousStored);
        else
            d.remove(kSelectedMicrophoneKey);
        if (hadSource)
            d.set(kInputSourceKey, previousSource);
        else
            d.remove(kInputSourceKey);
        // Follows the restoring of the keys, since updateCurrentMicrophoneName takes the name from
        // the stored values and would otherwise still show the refused device.
        selectedMicrophone_ = previousSelection;
        updateCurrentMicrophoneName();
        after(kFailedClearMs, [this] {
            connectionStatus_.clear();
            refreshStatusLine();
        });
    }
    // The restart waits a moment after the switch and goes through after(), so hiding the pane in
    // between cancels it.
    if (wasMonitoring)
        after(kRestartMonitorMs, [this] { startAudioMonitoring(); });
    fillPicker();
    refreshStatusLine();
}

void MicrophoneSettingsView::refreshStatusLine() {
    // The row outlasts the switch itself: the spinner goes as soon as the switch ends, while the
    // result stays until its timer clears the text.
    statusRow_->setVisible(isSwitching_ || !connectionStatus_.isEmpty());
    statusSpinner_->setVisible(isSwitching_);
    status_->setText(connectionStatus_);
    // The colour is chosen by the mark at the start of the message, so translations of the result
    // texts must keep the leading ✅ or ❌; without one the text is coloured as progress.
    AppColors::setTextColor(status_, connectionStatus_.startsWith(QStringLiteral("✅"))   ? AppColors::greenText()
                                     : connectionStatus_.startsWith(QStringLiteral("❌")) ? AppColors::redText()
                                                                                         : AppColors::blueText());
}

void MicrophoneSettingsView::onNotification(const QString& name) {
    // The centre sends every notification here by name, and unknown names fall through. A change
    // of input made elsewhere only updates the display, because the settings it reports are
    // already stored.
    if (name == QLatin1String("AudioInputChanged")) {
        if (isSwitching_) return;  // our own switch, under way
        followStoredSelection();
        updateCurrentMicrophoneName();
    } else if (name == QLatin1String("AudioDeviceListChanged")) {
        // A hidden pane can skip this, since showEvent reads the device list again when access is
        // granted.
        if (shown_) refreshMicrophones();
    } else if (name == QLatin1String("StopSpeechDetector")) {
        if (isSpeechTestActive()) {
            speechTest_->stop();
            Log::line(QStringLiteral("🔧 Stopped speech detector via window close notification"));
        }
        stopAudioMonitoring();
        Log::line(QStringLiteral("🔧 Stopped audio monitoring via window close notification"));
    }
}

// MARK: - Level monitor

float MicrophoneSettingsView::rmsToDecibels(double rms) { return AudioLevelMeterView::thresholdDecibels(rms); }

void MicrophoneSettingsView::startAudioMonitoring() {
    AudioRecorder* running = recorder();
    if (!running) {
        Log::line(QStringLiteral("❌ AudioRecorder not available for monitoring"));
        return;
    }
    // The observer id is the mark of a running monitor. Without this test a second call would
    // register another observer and lose the first id, which could then no longer be removed.
    if (levelObserverID_) return;
    isMonitoring_ = true;
    updateCurrentMicrophoneName();
    QPointer<MicrophoneSettingsView> self(this);
    // The callback does not touch the pane directly but queues the level to the application's
    // thread. Levels still in the queue when monitoring stops are dropped by the isMonitoring_
    // test, so they cannot undo the reset to -80.
    levelObserverID_ = running->addAudioLevelObserver([self](float level) {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, level] {
                if (self && self->isMonitoring_) self->setLevel(level);
            },
            Qt::QueuedConnection);
    });
    running->startMonitoring(AudioRecorder::kSettingsSource);
    refreshMonitor();
}

void MicrophoneSettingsView::stopAudioMonitoring() {
    AudioRecorder* running = recorder();
    if (!running) return;
    // The flag goes down before the observer is removed, so levels already queued are ignored.
    // Calling this while nothing is monitored is allowed: the id is tested before it is used.
    isMonitoring_ = false;
    if (levelObserverID_) running->removeAudioLevelObserver(*levelObserverID_);
    levelObserverID_.reset();
    running->stopMonitoring(AudioRecorder::kSettingsSource);
    audioLevel_ = -80.0f;
    refreshMonitor();
}

void MicrophoneSettingsView::setLevel(float level) {
    audioLevel_ = level;
    // The level is in decibels and the threshold is an RMS value, so the threshold is converted
    // first. A level exactly at the threshold does not count as speech.
    isSpeechDetected_ = rmsToDecibels(voiceThreshold_) < level;
    refreshMonitor();
}

std::pair<QString, MicrophoneSettingsView::StatusTone> MicrophoneSettingsView::speechDetectionStatus(bool detected,
                                                                                                     float level,
                                                                                                     double threshold) {
    // Grades the level by its distance from the threshold in decibels. With the threshold at -50,
    // a detected level of -44 is 6 above and reads as good, -37 is 13 above and reads as
    // excellent, and -47 is low. Undetected, -53 is 3 below and counts as near, while -60 is
    // silence. The texts are keys that the caller translates.
    const float thresholdLevel = rmsToDecibels(threshold);
    if (detected) {
        const float above = level - thresholdLevel;
        if (above > 12) return {QStringLiteral("🟢 Excellent Volume (Clear)"), StatusTone::green};
        if (above > 5) return {QStringLiteral("🟢 Good Volume"), StatusTone::green};
        return {QStringLiteral("🟡 Low Volume (Whisper?)"), StatusTone::orange};
    }
    if (thresholdLevel - level < 5) return {QStringLiteral("🔸 Noise Detected (Near Threshold)"), StatusTone::secondary};
    return {QStringLiteral("🔇 Silence / Below Threshold"), StatusTone::secondary};
}

void MicrophoneSettingsView::refreshMonitor() {
    // Copies the current state into all the monitor's widgets. It runs for each level received as
    // well as after changes of state, so it only reads fields and settings and starts nothing.
    if (!meter_) return;
    meter_->setAudioLevel(audioLevel_);
    meter_->setVoiceThreshold(voiceThreshold_);
    thresholdHint_->setText(tr(QStringLiteral("speech_detected_threshold_hint")) + QStringLiteral(" (") +
                            QString::number(static_cast<int>(std::trunc(rmsToDecibels(voiceThreshold_)))) +
                            QStringLiteral("dB)"));
    // Truncation goes towards zero, so -45.7 is shown as -45 dB. Infinite or undefined levels get
    // a dash, because converting them to int has no defined result.
    levelText_->setText(std::isfinite(audioLevel_) ? QString::number(static_cast<int>(std::trunc(audioLevel_))) +
                                                         QStringLiteral(" dB")
                                                   : QStringLiteral("— dB"));
    formatText_->setVisible(isMonitoring_);
    AudioEngineManager& engine = d_.engine ? *d_.engine : AudioEngineManager::shared();
    // The engine is asked for its format only when there is a recorder; without one, or without a
    // current format, the label reads as inactive.
    const std::optional<AudioFormat> format = recorder() ? engine.currentInputFormat() : std::nullopt;
    formatText_->setText(format ? QString::asprintf("%.0fHz • %d ch", format->sampleRate, format->channelCount)
                                : tr(QStringLiteral("Inactive")));
    monitorButton_->setText(isMonitoring_ ? tr(QStringLiteral("stop_monitoring_button"))
                                          : tr(QStringLiteral("start_monitoring_button")));
    monitorButton_->setStyleSheet(
        QStringLiteral("QPushButton { background: %1; color: white; border-radius: 4px; padding: 3px 10px; }")
            .arg(AppColors::buttonFill(isMonitoring_ ? AppColors::red() : AppColors::green()).name()));
    monitorStatus_->setText(isMonitoring_ ? tr(QStringLiteral("live_monitoring_prefix")) + currentMicrophoneName_
                                          : tr(QStringLiteral("monitoring_stopped_hint")));
    AppColors::setTextColor(monitorStatus_, isMonitoring_ ? AppColors::greenText() : AppColors::secondaryText());
    const auto [status, tone] = speechDetectionStatus(isSpeechDetected_, audioLevel_, voiceThreshold_);
    speechStatus_->setText(tr(status));
    AppColors::setTextColor(speechStatus_, tone == StatusTone::green    ? AppColors::greenText()
                                           : tone == StatusTone::orange ? AppColors::orangeText()
                                                                        : AppColors::secondaryText());
    speechStatus_->setVisible(isMonitoring_);
    // Both getters may be unset; amplification then counts as off and the gain as 1.0. When it is
    // on, a gain of 1.5 is shown as "1.5x", while 1.0 gets the fixed text and the quieter colour.
    const bool amplified = a_.micAmplificationEnabled.get && a_.micAmplificationEnabled.get();
    const double gain = a_.micInputGain.get ? a_.micInputGain.get() : 1.0;
    amplification_->setVisible(isMonitoring_ && amplified);
    amplification_->setText(tr(QStringLiteral("amplification_status_prefix")) +
                            (gain > 1.0 ? QString::asprintf("%.1fx", gain) : tr(QStringLiteral("Enabled (1.0x)"))));
    AppColors::setTextColor(amplification_, gain > 1.0 ? AppColors::blueText() : AppColors::secondaryText());
}

// MARK: - Sensitivity

QString MicrophoneSettingsView::voiceThresholdDescription(double threshold) {
    // The bands are tested in rising order and each upper bound is exclusive, so 0.003 is already
    // normal sensitivity and 0.015 is low. The English text doubles as the localization key.
    if (threshold < 0.001) return QStringLiteral("Ultra sensitive - picks up whispers and background noise");
    if (threshold < 0.003) return QStringLiteral("Very sensitive - picks up quiet speech");
    if (threshold < 0.008) return QStringLiteral("Normal sensitivity - balanced detection");
    if (threshold < 0.015) return QStringLiteral("Moderate sensitivity - reduces false triggers");
    return QStringLiteral("Low sensitivity - requires clear, loud speech");
}

void MicrophoneSettingsView::setVoiceThreshold(double threshold) {
    // Ends the round trip when the new value equals the current one, so nothing is stored and the
    // user is not marked as having changed the sensitivity.
    if (threshold == voiceThreshold_) return;
    voiceThreshold_ = threshold;
    if (a_.voiceThreshold.set) a_.voiceThreshold.set(threshold);
    // The value is narrowed to float before it is stored, so the saved number carries float
    // precision: 0.01 is kept as roughly 0.0099999998. The setter above receives the full double.
    defaults().set(QStringLiteral("VADThreshold"), static_cast<double>(static_cast<float>(threshold)));
    defaults().set(QStringLiteral("UserHasCustomizedSensitivity"), true);
    // Speech is judged again against the last level received, so the status text follows the
    // slider without waiting for the next buffer.
    isSpeechDetected_ = rmsToDecibels(voiceThreshold_) < audioLevel_;
    refreshThreshold();
    refreshMonitor();
}

void MicrophoneSettingsView::refreshThreshold() {
    // setValue emits valueChanged at once, inside this call, so the flag needs to cover only this
    // one line.
    filling_ = true;
    slider_->setValue(sliderStep(voiceThreshold_));
    filling_ = false;
    // Shows the exact field to four decimals rather than the slider's step, as the two can differ
    // when a calibrated value lies between steps.
    thresholdValue_->setText(QString::asprintf("%.4f", voiceThreshold_));
    description_->setText(tr(voiceThresholdDescription(voiceThreshold_)));
    calibrateButton_->setEnabled(!isCalibrating_);
    calibration_->setVisible(!calibrationMessage_.isEmpty());
    calibration_->setText(calibrationMessage_);
    AppColors::setTextColor(calibration_, isCalibrating_                                         ? AppColors::orangeText()
                                          : calibrationMessage_.startsWith(QStringLiteral("❌")) ? AppColors::redText()
                                                                                                 : AppColors::greenText());
}

void MicrophoneSettingsView::calibrateEnvironment() {
    AudioRecorder* running = recorder();
    if (!running) {
        Log::line(QStringLiteral("❌ AudioRecorder not available for calibration"));
        return;
    }
    // The timers below belong to a single run; a second start would mix two sets of messages and
    // discard the first run's outcome.
    if (isCalibrating_) return;
    isCalibrating_ = true;
    // Clears the result of an earlier run, which the last timer would otherwise mistake for this
    // one's.
    calibrationOutcome_.reset();
    calibrationMessage_ = tr(QStringLiteral("Initializing calibration..."));
    refreshThreshold();
    running->startEnvironmentCalibration();
    // The three timers all count from the click, at 0.5, 2 and 3 seconds. The first two only
    // change the message; they do not follow the recorder's real progress.
    after(500, [this] {
        calibrationMessage_ = tr(QStringLiteral("🎤 Listening to room noise... (Please stay silent)"));
        refreshThreshold();
    });
    after(2000, [this] {
        calibrationMessage_ = tr(QStringLiteral("📊 Analyzing noise levels..."));
        refreshThreshold();
    });
    after(3000, [this] {
        isCalibrating_ = false;
        // Success needs both an outcome and its stored flag. With no outcome by now, or one that
        // stored nothing, the threshold stays as it was and the other message is shown.
        if (calibrationOutcome_ && calibrationOutcome_->first) {
            // The recorder stored it: the slider follows without writing it again.
            voiceThreshold_ = calibrationOutcome_->second;
            // Tells the owner of the setting about the new value. The defaults are left alone, and
            // so is the mark for customized sensitivity that setVoiceThreshold would set.
            if (a_.voiceThreshold.set) a_.voiceThreshold.set(voiceThreshold_);
            calibrationMessage_ = tr(QStringLiteral("✅ Calibration complete - Threshold set to ")) +
                                  QString::asprintf("%.4f", voiceThreshold_);
        } else {
            calibrationMessage_ = tr(QStringLiteral("❌ Calibration stopped by a recording - threshold unchanged"));
        }
        isSpeechDetected_ = rmsToDecibels(voiceThreshold_) < audioLevel_;
        refreshThreshold();
        refreshMonitor();
        // Started from within the last timer, so the result stays for three seconds and disappears
        // about six seconds after the click.
        after(3000, [this] {
            calibrationMessage_.clear();
            refreshThreshold();
        });
    });
}

// MARK: - Timers

void MicrophoneSettingsView::after(std::int64_t ms, std::function<void()> work) {
    // Owned by the pane: cancelled when it hides, dropped with it.
    timers_ << clock().singleShot(ms, this, std::move(work));
}

void MicrophoneSettingsView::cancelTimers() {
    // Ids stay in the list after their timers have fired, so each is checked for being active
    // before it is cancelled. Clearing the list afterwards keeps it from growing from one showing
    // to the next.
    for (Clock::TimerId id : timers_)
        if (id != Clock::kNoTimer && clock().isActive(id)) clock().cancel(id);
    timers_.clear();
}
