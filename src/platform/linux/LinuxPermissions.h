#pragma once
#include "platform/Permissions.h"

class AudioInput;

// What this desktop can tell: a sound server with a default source, the packaged
// speech model, and an X11 display with the input extensions the key monitor
// and synthetic input need. Thread-safe; each probe asks afresh.
class LinuxPermissions final : public Permissions {
public:
    explicit LinuxPermissions(AudioInput& audio, QString speechModelDir = defaultSpeechModelDir());
    static QString defaultSpeechModelDir();

    bool microphoneAvailable() override;
    bool speechRecognitionAvailable(const QString& locale) override;
    bool accessibilityAvailable() override;

private:
    AudioInput& audio_;
    QString speechModelDir_;
};
