#pragma once
#include <functional>
#include <memory>

class Clock;
class Defaults;
class SecretStore;
class LoginItems;
class NetworkPath;
class AudioInput;
class SystemVolume;
class SoundPlayer;
class SpeechRecognizer;
class LanguageIdentifier;
class Workspace;
class Permissions;
class InputSynthesizer;
class KeyEventSource;
class GlobalHotKeys;
class Pasteboard;
class PrimarySelection;
class Accessibility;
class ScreenCapture;
class TextRecognizer;
class SpeechSynthesizer;
class Updater;
class SingleInstance;
class UrlSchemes;
class ScriptRunner;
class Contacts;
class ScreenGeometry;
class Notifier;
class WindowActivation;
class DesktopWatch;
class PanelColors;
class AudioFilePlayer;

// One instance of each platform facility. The program fills it with the Linux
// implementations; tests fill it with fakes. Pointers are not owned.
struct Platform {
    Clock* clock = nullptr;
    Defaults* defaults = nullptr;
    SecretStore* secrets = nullptr;
    LoginItems* loginItems = nullptr;
    NetworkPath* networkPath = nullptr;
    AudioInput* audioInput = nullptr;
    SystemVolume* systemVolume = nullptr;
    SoundPlayer* soundPlayer = nullptr;
    SpeechRecognizer* speechRecognizer = nullptr;
    Workspace* workspace = nullptr;
    Permissions* permissions = nullptr;
    InputSynthesizer* inputSynthesizer = nullptr;
    KeyEventSource* keyEventSource = nullptr;
    GlobalHotKeys* globalHotKeys = nullptr;
    Pasteboard* pasteboard = nullptr;
    PrimarySelection* primarySelection = nullptr;
    Accessibility* accessibility = nullptr;
    ScreenCapture* screenCapture = nullptr;
    TextRecognizer* textRecognizer = nullptr;
    SpeechSynthesizer* speechSynthesizer = nullptr;
    Updater* updater = nullptr;
    // A second recogniser for on-device streaming, so it never competes with the detector's.
    SpeechRecognizer* streamingRecognizer = nullptr;
    SingleInstance* singleInstance = nullptr;
    UrlSchemes* urlSchemes = nullptr;
    ScriptRunner* scriptRunner = nullptr;
    Contacts* contacts = nullptr;
    ScreenGeometry* screenGeometry = nullptr;
    Notifier* notifier = nullptr;
    WindowActivation* windowActivation = nullptr;
    DesktopWatch* desktopWatch = nullptr;
    PanelColors* panelColors = nullptr;
    AudioFilePlayer* audioFilePlayer = nullptr;
    LanguageIdentifier* languageIdentifier = nullptr;
    // A recogniser of its own for whoever needs one beside the recorder's; unset: none.
    std::function<std::unique_ptr<SpeechRecognizer>()> makeSpeechRecognizer;

    static Platform& shared();
    static void install(const Platform& platform);
    // A clock that asks the installed platform's clock at every call: for process-wide
    // services that outlive the platform they were first made under.
    static Clock& installedClock();
};
