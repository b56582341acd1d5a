#pragma once
#include "platform/Permissions.h"

#include <optional>

class AudioInput;

// What this desktop can tell: a sound server with a default source, the packaged
// speech model, the accessibility bus with assistive technologies on, and an X11
// display with the input extensions and a readable screen. Thread-safe; each
// probe asks afresh; bus calls give up after `kBusTimeoutMs`, turning the
// accessibility bus on after `kEnableTimeoutMs` (its launcher answers only once
// the setting is on disk, seconds on a busy disk).
class LinuxPermissions final : public Permissions {
public:
    static constexpr int kBusTimeoutMs = 1000;
    static constexpr int kEnableTimeoutMs = 10000;

    explicit LinuxPermissions(AudioInput& audio, QString speechModelDir = defaultSpeechModelDir());
    static QString defaultSpeechModelDir();

    PermissionProbe probeMicrophone() override;
    PermissionProbe probeSpeechRecognition(const QString& locale) override;
    PermissionProbe probeAccessibility() override;
    PermissionProbe probeScreenCapture() override;
    bool enableAccessibilityBus() override;
    bool openSettingsTool(SettingsTool tool) override;

    // Pieces exposed for tests: the display's input extensions, and the bus's switch
    // (none when the bus does not answer).
    static bool displayHasInputExtensions();
    static std::optional<bool> accessibilityBusEnabled();

private:
    AudioInput& audio_;
    QString speechModelDir_;
};
