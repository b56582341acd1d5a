#pragma once
#include "speech/CloudVoiceSettingsBlock.h"

#include <QHash>
#include <QWidget>

class QAbstractButton;
class QButtonGroup;
class ToggleSwitch;
class QComboBox;
class QLabel;
class QPushButton;
class QVBoxLayout;
class SpeechSynthesisService;

// The pane of spoken feedback: on or off, after which results, how speech is
// interrupted, the engine with its voice, and a test sentence. Every control
// writes its setting at once; the read-back service reads them when it speaks.
class SpeechSettingsView : public QWidget {
    Q_OBJECT
public:
    static inline const QString kTestSentence = QStringLiteral("This is a test of your speech settings.");
    static inline const QString kPaneDefaultVoice = QStringLiteral("com.apple.speech.synthesis.voice.Alex");
    static constexpr int kTestResetMs = 2000;

    struct Dependencies {
        Defaults* defaults = nullptr;
        SecretStore* secrets = nullptr;
        ElevenLabsService* cloud = nullptr;
        SpeechSynthesisService* speech = nullptr;
        Clock* clock = nullptr;
        Workspace* workspace = nullptr;
    };
    // The process-wide services and settings.
    SpeechSettingsView();
    explicit SpeechSettingsView(Dependencies dependencies, QWidget* parent = nullptr);

    // Boolean settings with their pane defaults, in the pane's order.
    struct Toggle {
        QString key;
        QString label;
        bool paneDefault;
    };
    static const QList<Toggle>& toggles();

    ToggleSwitch* toggle(const QString& key) const { return toggles_.value(key); }
    QWidget* behaviorSection() const { return behavior_; }
    QAbstractButton* engineButton(const QString& rawValue) const;
    QComboBox* voiceMenu() const { return voiceMenu_; }
    // "Loading voices…" in place of the picker until the system voices have arrived.
    QLabel* voicesLoading() const { return voicesLoading_; }
    QPushButton* testButton() const { return testButton_; }
    CloudVoiceSettingsBlock* cloudBlock() const { return cloudBlock_; }
    // How often the system voices were loaded (on showing, on the engine's return, on a language change).
    int voiceLoads() const { return voiceLoads_; }

private:
    void refresh();
    void loadVoices();
    void fillVoices();
    void testVoice();
    QString engine() const;

    Dependencies deps_;
    QHash<QString, ToggleSwitch*> toggles_;
    QWidget* behavior_ = nullptr;
    QButtonGroup* engines_ = nullptr;
    QWidget* systemVoiceRow_ = nullptr;
    QComboBox* voiceMenu_ = nullptr;
    QLabel* voicesLoading_ = nullptr;
    bool awaitingVoices_ = false;
    QPushButton* testButton_ = nullptr;
    CloudVoiceSettingsBlock* cloudBlock_ = nullptr;
    QVBoxLayout* voiceArea_ = nullptr;
    bool testing_ = false;
    bool filling_ = false;
    int voiceLoads_ = 0;
    QString shownEngine_;
};
