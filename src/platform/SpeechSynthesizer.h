#pragma once
#include <QList>
#include <QObject>
#include <QString>
#include <functional>

// The desktop's text-to-speech voice. Main thread.
class SpeechSynthesizer {
public:
    struct Voice {
        QString id;        // stable across runs
        QString name;
        QString language;  // BCP 47 ("en-US"); empty when the engine does not know it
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
    // Every voice the engine offers, as far as listed: empty until the list has
    // arrived (and without an engine). Never waits.
    virtual QList<Voice> voices() { return {}; }
    // Whether voices() holds the whole list.
    virtual bool voicesListed() const { return true; }
    // Lists the voices once, away from the main thread; `ready` runs on the main
    // thread when they are there (queued, also when they already are), unless
    // `context` has gone.
    virtual void listVoices(QObject* context, std::function<void()> ready);
    // Runs when an utterance ends by itself (finished or failed), not on stop().
    virtual void setFinishedHandler(std::function<void()> handler) { (void)handler; }
};

inline void SpeechSynthesizer::listVoices(QObject* context, std::function<void()> ready) {
    QMetaObject::invokeMethod(context, std::move(ready), Qt::QueuedConnection);
}
