#pragma once
#include "platform/Secret.h"
#include "settings/SettingsBinding.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

class Defaults;
class QWidget;
class SettingsViewState;

// What the settings content hands a pane when it builds it.
struct SettingsPaneContext {
    SettingsViewState* state = nullptr;
    Defaults* defaults = nullptr;
};

// The arguments of the panes that take more than nothing; each is assembled at
// the moment the pane is built.
struct AccountPaneArguments {
    SettingsBinding<Secret> apiToken;
    // The owner of the bound token: its later changes reach the pane (the content loads the token only
    // once it is shown, after the pane is built).
    SettingsViewState* state = nullptr;
    bool showToken = false;
    QString verificationMessage;
    bool isError = false;
};
struct HandsFreePaneArguments {
    SettingsBinding<bool> handsFreeEnabled;        // "hands_free_enabled", absent: false
    SettingsBinding<bool> handsFreeTranscription;  // "hands_free_transcription", absent: true
    SettingsBinding<bool> handsFreeProcessing;     // "hands_free_processing", absent: true
    SettingsBinding<bool> handsFreeTranslation;    // "hands_free_translation", absent: true
    bool showInfoModal = false;
};
struct MicrophonePaneArguments {
    SettingsBinding<QString> selectedLanguage;
    SettingsBinding<double> voiceThreshold;
    SettingsBinding<double> micInputGain;             // "MicInputGain", absent: 1.0
    SettingsBinding<bool> micAmplificationEnabled;    // "MicAmplificationEnabled", absent: false
    bool speechDetectionEnabled = false;              // "SpeechDetectionEnabled" as it is now
    QString selectedMicrophone;                       // "SelectedMicrophone", else "Default"
    float audioLevel = -80.0f;
};

AccountPaneArguments accountPaneArguments(const SettingsPaneContext& context);
HandsFreePaneArguments handsFreePaneArguments(const SettingsPaneContext& context);
MicrophonePaneArguments microphonePaneArguments(const SettingsPaneContext& context);

// The panes by section name, in the order they are tried. Names are compared
// exactly; a name that is not here shows nothing under its title. Every build
// makes a new pane: nothing of an earlier one is kept.
class SettingsPaneSelector {
public:
    using Builder = std::function<QWidget*(const SettingsPaneContext&)>;
    struct Entry {
        QString name;
        QString pane;  // the class that shows it
        Builder build;
    };

    static const QList<Entry>& entries();
    static const Entry* entryFor(const QString& name);
    // A new pane for the name; nullptr when no entry has it.
    static QWidget* buildPane(const QString& name, const SettingsPaneContext& context);
    // The names of the entries, in the table's order.
    static QStringList paneNames();
};
