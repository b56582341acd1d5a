#pragma once
#include <QList>
#include <QString>
#include <functional>

// The desktop's text-to-speech voice. Main thread.
class SpeechSynthesizer {
public:
    struct Voice {
        QString id;        // "<bcp47>/<name>", stable across runs
        QString name;
        QString language;  // BCP 47 ("en-US")
    };

    virtual ~SpeechSynthesizer() = default;
    virtual void speak(const QString& text) = 0;
    // Speaks with the voice of that id; an empty or unknown id leaves the engine's default.
    virtual void speakWith(const QString& text, const QString& voiceId) {
        (void)voiceId;
        speak(text);
    }
    // Stops at once, not at a word boundary.
    virtual void stop() = 0;
    virtual bool isSpeaking() const = 0;
    // Every voice the engine offers; empty without an engine.
    virtual QList<Voice> voices() { return {}; }
    // Runs when an utterance ends by itself (finished or failed), not on stop().
    virtual void setFinishedHandler(std::function<void()> handler) { (void)handler; }
};
