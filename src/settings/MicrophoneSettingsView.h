#pragma once
#include "notify/PermissionService.h"
#include "platform/Clock.h"
#include "recording/AudioDeviceManager.h"
#include "settings/SettingsPaneSelector.h"

#include <QList>
#include <QUuid>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class AudioEngineManager;
class AudioFilePlayer;
class AudioLevelMeterView;
class AudioRecorder;
class Defaults;
class LanguageIdentifier;
class LanguageMapper;
class SpeechRecognizer;
class MicCheckView;
class NotificationCenter;
class QComboBox;
class QLabel;
class QPushButton;
class QSlider;
class QStackedWidget;
class SettingsPermissionGate;
class SettingsSpeechTest;
class SettingsViewState;

// The Microphone pane: which input dictation records from, the live level against the
// voice threshold, the threshold itself and its calibration, the Mic Check card and a
// speech test that reports to the log. Behind the microphone permission. Only a pick
// of the user's switches the input: showing the pane, refreshing the list and the
// recorder's own changes only follow what is stored. A refused switch puts the
// previous choice back.
class MicrophoneSettingsView : public QWidget {
    Q_OBJECT
public:
    static inline const QString kDefault = QStringLiteral("Default");
    static inline const QString kSystemAudio = QStringLiteral("SYSTEM_AUDIO");
    static inline const QString kSystemAudioWithMic = QStringLiteral("SYSTEM_AUDIO_WITH_MIC");
    static inline const QString kSelectedMicrophoneKey = QStringLiteral("SelectedMicrophone");
    static inline const QString kInputSourceKey = QStringLiteral("audio_input_source");
    static constexpr std::int64_t kRestartMonitorMs = 500;
    static constexpr std::int64_t kConnectedClearMs = 2000;
    static constexpr std::int64_t kFailedClearMs = 3000;
    static constexpr double kMinimumThreshold = 0.0001;
    static constexpr double kMaximumThreshold = 0.05;

    struct Dependencies {
        Defaults* defaults = nullptr;
        PermissionService* permissions = nullptr;
        std::function<AudioRecorder*()> recorder;  // unset: the running recorder
        AudioEngineManager* engine = nullptr;
        AudioDeviceManager* devices = nullptr;
        NotificationCenter* notifications = nullptr;
        LanguageMapper* languages = nullptr;
        Clock* clock = nullptr;
        AudioFilePlayer* player = nullptr;
        QString micCheckFolder;                          // empty: the card's own choice
        std::function<QString(const QString&)> localize;  // unset: the interface language's table
        SettingsViewState* state = nullptr;              // follows its language changes when set
        LanguageIdentifier* languageIdentifier = nullptr;  // the speech test's; null: the platform's
        QString speechLocale;                              // the speech test's; empty: the system's
        std::function<std::unique_ptr<SpeechRecognizer>()> makeRecognizer;  // unset: the platform's
        // Runs a device listing off the main thread and hands the result back; unset: the thread pool.
        std::function<void(std::function<void()>)> runInBackground;
    };

    MicrophoneSettingsView(MicrophonePaneArguments arguments, Dependencies dependencies, QWidget* parent = nullptr);
    ~MicrophoneSettingsView() override;

    // The threshold in dB of the meter's marker and the hint: one piecewise map for both.
    static float rmsToDecibels(double rms);
    static QString voiceThresholdDescription(double threshold);
    // The speech status line and whether it reads green, orange or secondary.
    enum class StatusTone { green, orange, secondary };
    static std::pair<QString, StatusTone> speechDetectionStatus(bool detected, float level, double threshold);

    void refreshMicrophones();
    void updateCurrentMicrophoneName();
    void startAudioMonitoring();
    void stopAudioMonitoring();
    void calibrateEnvironment();
    // As the picker does for the user: `value` is "Default", a device or a system-audio value.
    void pick(const QString& value);
    void setVoiceThreshold(double threshold);  // as the slider does

    // State, for tests.
    QString selectedMicrophone() const { return selectedMicrophone_; }
    QString currentMicrophoneName() const { return currentMicrophoneName_; }
    const std::vector<AudioDeviceManager::AudioDevice>& availableMicrophones() const { return availableMicrophones_; }
    bool isSwitchingMicrophone() const { return isSwitching_; }
    QString microphoneConnectionStatus() const { return connectionStatus_; }
    bool isMonitoringAudio() const { return isMonitoring_; }
    float audioLevel() const { return audioLevel_; }
    bool isSpeechDetected() const { return isSpeechDetected_; }
    bool isCalibrating() const { return isCalibrating_; }
    QString calibrationMessage() const { return calibrationMessage_; }
    double voiceThreshold() const { return voiceThreshold_; }
    bool speechDetectionEnabled() const { return speechDetectionEnabled_; }
    bool isShowingSettings() const;
    bool isSpeechTestActive() const;
    int pendingRefreshes() const { return pendingRefreshes_; }
    QComboBox* picker() const { return picker_; }
    QSlider* thresholdSlider() const { return slider_; }
    QPushButton* monitorButton() const { return monitorButton_; }
    QPushButton* calibrateButton() const { return calibrateButton_; }
    MicCheckView* micCheck() const { return micCheck_; }
    SettingsPermissionGate* gate() const { return gate_; }
    QString text(const QString& objectName) const;  // a label's text by its object name

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    Defaults& defaults() const;
    AudioRecorder* recorder() const;
    Clock& clock() const;
    QString tr(const QString& key) const;
    bool authorized(PermissionService::PermissionType type) const;
    QWidget* buildDeviceSection();
    QWidget* buildMonitorSection();
    QWidget* buildCalibrationSection();
    void refreshAccess();
    void checkLanguageSupport(bool onAppear);
    void applyDeviceList(const std::optional<std::vector<AudioDeviceManager::AudioDevice>>& listed);
    void followStoredSelection();
    void fillPicker();
    void beginSwitch(const QString& value);
    void switchCompleted(bool ok, const QString& previousStored, const QString& previousSource, bool hadStored,
                         bool hadSource, const QString& previousSelection, bool wasMonitoring);
    void setLevel(float level);
    void refreshMonitor();
    void refreshThreshold();
    void refreshStatusLine();
    void after(std::int64_t ms, std::function<void()> work);
    void cancelTimers();
    void onNotification(const QString& name);

    MicrophonePaneArguments a_;
    Dependencies d_;
    PermissionService& permissions_;
    bool shown_ = false;
    QList<Clock::TimerId> timers_;

    bool speechDetectionEnabled_ = false;
    QString selectedMicrophone_;
    std::vector<AudioDeviceManager::AudioDevice> availableMicrophones_;
    QString currentMicrophoneName_;
    bool isSwitching_ = false;
    QString connectionStatus_;
    int switchGeneration_ = 0;
    int pendingRefreshes_ = 0;
    bool isMonitoring_ = false;
    std::optional<QUuid> levelObserverID_;
    float audioLevel_ = -80.0f;
    bool isSpeechDetected_ = false;
    bool isCalibrating_ = false;
    QString calibrationMessage_;
    std::optional<std::pair<bool, double>> calibrationOutcome_;
    double voiceThreshold_ = 0.0001;
    bool filling_ = false;

    QStackedWidget* stack_ = nullptr;
    SettingsPermissionGate* gate_ = nullptr;
    QWidget* settings_ = nullptr;
    QComboBox* picker_ = nullptr;
    QWidget* usingRow_ = nullptr;
    QLabel* using_ = nullptr;
    QWidget* statusRow_ = nullptr;
    QWidget* statusSpinner_ = nullptr;
    QLabel* status_ = nullptr;
    AudioLevelMeterView* meter_ = nullptr;
    QLabel* thresholdHint_ = nullptr;
    QLabel* levelText_ = nullptr;
    QLabel* formatText_ = nullptr;
    QPushButton* monitorButton_ = nullptr;
    QLabel* monitorStatus_ = nullptr;
    QLabel* speechStatus_ = nullptr;
    QLabel* amplification_ = nullptr;
    MicCheckView* micCheck_ = nullptr;
    QSlider* slider_ = nullptr;
    QLabel* thresholdValue_ = nullptr;
    QLabel* description_ = nullptr;
    QPushButton* calibrateButton_ = nullptr;
    QLabel* calibration_ = nullptr;
    SettingsSpeechTest* speechTest_ = nullptr;
};
