#pragma once
#include <QString>

// One probe's answer: whether the desktop lets the program do it, and why not.
struct PermissionProbe {
    bool available = false;
    QString reason;          // in the user's words; empty when available
    bool canEnable = false;  // not available, but only a switch the program may turn is off
};

// The desktop's own settings tools the program may start for the user.
enum class SettingsTool { sound, accessibility };

// What the desktop lets the program do, as far as it can tell: no question is
// ever put to the user. Every probe blocks (it may ask the sound server, the
// session bus or the display, each bounded to about a second), so callers run
// them off the main thread; they may run concurrently.
class Permissions {
public:
    virtual ~Permissions() = default;
    virtual PermissionProbe probeMicrophone() = 0;                             // a default input source
    virtual PermissionProbe probeSpeechRecognition(const QString& locale) = 0; // an on-device model for e.g. "en-US"
    virtual PermissionProbe probeAccessibility() = 0;                          // accessibility bus on, XInput2 and XTest
    virtual PermissionProbe probeScreenCapture() = 0;                          // a capture of the screen gives an image
    // Turns assistive technologies on at the accessibility bus; true once the bus took it. Blocks.
    virtual bool enableAccessibilityBus() = 0;
    // Starts the desktop's settings tool by a fixed name, without a shell; false when
    // none is installed or it did not start. Quick: a path lookup and a fork.
    virtual bool openSettingsTool(SettingsTool tool) = 0;

    bool microphoneAvailable() { return probeMicrophone().available; }
    bool speechRecognitionAvailable(const QString& locale) { return probeSpeechRecognition(locale).available; }
    bool accessibilityAvailable() { return probeAccessibility().available; }
};
