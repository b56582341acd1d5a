#pragma once
#include <QString>

// The desktop's text-to-speech voice. Main thread.
class SpeechSynthesizer {
public:
    virtual ~SpeechSynthesizer() = default;
    virtual void speak(const QString& text) = 0;
    virtual void stop() = 0;
    virtual bool isSpeaking() const = 0;
};
