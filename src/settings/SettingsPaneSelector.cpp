/*
 * Maps section names to functions that build the matching settings pane. buildPane looks a name up
 * in one static table and runs that entry's builder with the caller's context, which supplies the
 * view state and the settings store. Panes that need values get them from the argument functions,
 * which mix live bindings with values read once at build time. The builders differ in what they
 * demand of the context: some use its pointers directly, while others cope with a null one.
 */
#include "settings/SettingsPaneSelector.h"

#include "actions/ActionsSettingsView.h"
#include "app/AppConfiguration.h"
#include "diagnostics/DebugSettingsView.h"

#include "model/DesignTokens.h"
#include "platform/Defaults.h"
#include "dictionary/DictionarySettingsView.h"
#include "history/HistorySettingsView.h"
#include "notify/NotificationSettingsView.h"
#include "screen/ScreenIntelligenceSettingsView.h"
#include "settings/MyAccountSettingsView.h"
#include "settings/AboutView.h"
#include "settings/HandsFreeSettingsView.h"
#include "settings/AdvancedSettingsView.h"
#include "settings/GeneralSettingsView.h"
#include "settings/KeyboardShortcutsView.h"
#include "settings/MicrophoneSettingsView.h"
#include "settings/AISettingsView.h"
#include "settings/PermissionsSettingsView.h"
#include "settings/PrivacySettingsView.h"
#include "settings/SettingsViewState.h"
#include "settings/TranslationSettingsView.h"
#include "settings/WebhookSettingsView.h"
#include "settings/StylesSettingsView.h"
#include "speech/OfflineSettingsView.h"
#include "speech/SpeechSettingsView.h"


// Needs a non-null state. The pane gets both the token binding and its owner, so it can follow
// later changes; the remaining fields keep their defaults.
AccountPaneArguments accountPaneArguments(const SettingsPaneContext& context) {
    AccountPaneArguments a;
    a.apiToken = context.state->apiTokenBinding();
    a.state = context.state;
    return a;
}

// Needs non-null defaults. The bindings keep a reference to that store and read it when called, so
// it has to outlive the pane. The master switch reads as off when absent, the three steps as on.
HandsFreePaneArguments handsFreePaneArguments(const SettingsPaneContext& context) {
    Defaults& d = *context.defaults;
    HandsFreePaneArguments a;
    a.handsFreeEnabled = boolSetting(d, QStringLiteral("hands_free_enabled"), false);
    a.handsFreeTranscription = boolSetting(d, QStringLiteral("hands_free_transcription"), true);
    a.handsFreeProcessing = boolSetting(d, QStringLiteral("hands_free_processing"), true);
    a.handsFreeTranslation = boolSetting(d, QStringLiteral("hands_free_translation"), true);
    return a;
}

// Needs both state and defaults. Language, threshold, gain and amplification are live bindings
// that write back.
MicrophonePaneArguments microphonePaneArguments(const SettingsPaneContext& context) {
    Defaults& d = *context.defaults;
    MicrophonePaneArguments a;
    a.selectedLanguage = context.state->selectedLanguageBinding();
    a.voiceThreshold = context.state->voiceThresholdBinding();
    a.micInputGain = doubleSetting(d, QStringLiteral("MicInputGain"), 1.0);
    a.micAmplificationEnabled = boolSetting(d, QStringLiteral("MicAmplificationEnabled"), false);
    // These two are plain values read now, so a later change in the store does not reach them
    // through the arguments.
    a.speechDetectionEnabled = d.boolOr(QStringLiteral("SpeechDetectionEnabled"), false);
    a.selectedMicrophone = d.stringOr(QStringLiteral("SelectedMicrophone"), QStringLiteral("Default"));
    return a;
}

// The table is built on the first call and lives until the program ends, so references and entry
// pointers stay valid. Filling it creates no pane, since it stores just the builders.
const QList<SettingsPaneSelector::Entry>& SettingsPaneSelector::entries() {
    static const QList<Entry> table = {
        {QStringLiteral("Account"), QStringLiteral("MyAccountSettingsView"),
         [](const SettingsPaneContext& context) { return new MyAccountSettingsView(accountPaneArguments(context)); }},
        {QStringLiteral("General"), QStringLiteral("GeneralSettingsView"),
         [](const SettingsPaneContext& context) -> QWidget* {
             // With no state the pane gets a binding whose get and set are empty functions, which
             // must be tested before they are called.
             if (!context.state) return new GeneralSettingsView(SettingsBinding<QString>{});
             return new GeneralSettingsView(context.state->selectedLanguageBinding());
         }},
        {QStringLiteral("Dictionary"), QStringLiteral("DictionarySettingsView"),
         [](const SettingsPaneContext&) { return new DictionarySettingsView(); }},
        {QStringLiteral("Styles"), QStringLiteral("StylesSettingsView"),
         [](const SettingsPaneContext&) { return new StylesSettingsView(); }},
        {QStringLiteral("Speech"), QStringLiteral("SpeechSettingsView"),
         [](const SettingsPaneContext&) { return new SpeechSettingsView(); }},
        {QStringLiteral("Translation"), QStringLiteral("TranslationSettingsView"),
         [](const SettingsPaneContext&) { return new TranslationSettingsView(); }},
        {QStringLiteral("Screen Intelligence"), QStringLiteral("ScreenIntelligenceSettingsView"),
         [](const SettingsPaneContext&) { return new ScreenIntelligenceSettingsView(); }},
        {QStringLiteral("Offline Transcription"), QStringLiteral("OfflineSettingsView"),
         [](const SettingsPaneContext&) { return new OfflineSettingsView(); }},
        {QStringLiteral("Actions"), QStringLiteral("ActionsSettingsView"),
         [](const SettingsPaneContext&) { return new ActionsSettingsView(); }},
        {QStringLiteral("Hands-Free"), QStringLiteral("HandsFreeSettingsView"),
         [](const SettingsPaneContext& context) {
             // The context is const, so a copy takes the shared store when none was given.
             // Arguments and pane then work on the same store, and the argument function's need
             // for a non-null one is met.
             SettingsPaneContext c = context;
             if (!c.defaults) c.defaults = &Defaults::shared();
             return new HandsFreeSettingsView(handsFreePaneArguments(c), c.defaults);
         }},
        {QStringLiteral("History"), QStringLiteral("HistorySettingsView"),
         [](const SettingsPaneContext&) { return new HistorySettingsView(); }},
        {QStringLiteral("Microphone"), QStringLiteral("MicrophoneSettingsView"),
         [](const SettingsPaneContext& context) -> QWidget* {
             // The pane also receives the store and state themselves, the same ones its argument
             // bindings refer to.
             MicrophoneSettingsView::Dependencies d;
             d.defaults = context.defaults;
             d.state = context.state;
             return new MicrophoneSettingsView(microphonePaneArguments(context), d);
         }},
        {QStringLiteral("Notifications"), QStringLiteral("NotificationSettingsView"),
         [](const SettingsPaneContext&) { return new NotificationSettingsView(); }},
        {QStringLiteral("AI"), QStringLiteral("AISettingsView"),
         [](const SettingsPaneContext& context) {
             // Needs a non-null state, as the binding is taken from it directly.
             return new AISettingsView(context.state->selectedSearchProviderBinding());
         }},
        {QStringLiteral("Privacy"), QStringLiteral("PrivacySettingsView"),
         [](const SettingsPaneContext&) { return new PrivacySettingsView(); }},
        {QStringLiteral("Keyboard Shortcuts"), QStringLiteral("KeyboardShortcutsView"),
         [](const SettingsPaneContext& context) {
             // The store is handed on as it came, null included; no shared one is substituted
             // here.
             KeyboardShortcutsView::Dependencies d;
             d.defaults = context.defaults;
             return new KeyboardShortcutsView(d);
         }},
        {QStringLiteral("System"), QStringLiteral("AdvancedSettingsView"),
         [](const SettingsPaneContext&) { return new AdvancedSettingsView(); }},
        {QStringLiteral("Miscellaneous"), QStringLiteral("PermissionsSettingsView"),
         [](const SettingsPaneContext&) { return new PermissionsSettingsView(PermissionService::shared()); }},
        {QStringLiteral("Webhook"), QStringLiteral("WebhookSettingsView"),
         [](const SettingsPaneContext&) { return new WebhookSettingsView(); }},
        {QStringLiteral("About"), QStringLiteral("AboutView"), [](const SettingsPaneContext&) { return new AboutView(); }},
        {QStringLiteral("Debug"), QStringLiteral("DebugSettingsView"),
         [](const SettingsPaneContext& context) -> QWidget* {
             // Asked for with the gate closed (a stored tab, a direct request): General instead.
             if (!context.defaults || !AppConfiguration::Features::Debug::showDebugOptions(*context.defaults))
                 return SettingsPaneSelector::buildPane(QStringLiteral("General"), context);
             // Reached only with a store at hand and the debug options on. A null store counts as
             // a closed gate, and the call back into buildPane ends there because the General
             // builder does not call it again.
             return new DebugSettingsView();
         }},
    };
    return table;
}

// Tries the entries in order and takes the first exact match, so "general" does not find
// "General". The pointer refers into the static table and must not be deleted.
const SettingsPaneSelector::Entry* SettingsPaneSelector::entryFor(const QString& name) {
    for (const Entry& entry : entries())
        if (entry.name == name) return &entry;
    return nullptr;
}

// Lists the table as it stands, without asking the debug gate: "Debug" is included even when
// building it would give the General pane.
QStringList SettingsPaneSelector::paneNames() {
    QStringList names;
    for (const Entry& entry : entries()) names << entry.name;
    return names;
}

// Calling this twice with one name gives two separate panes. No parent is passed to them here, so
// the caller has to take the result over, and has to expect nullptr for an unknown name.
QWidget* SettingsPaneSelector::buildPane(const QString& name, const SettingsPaneContext& context) {
    const Entry* entry = entryFor(name);
    return entry ? entry->build(context) : nullptr;
}
