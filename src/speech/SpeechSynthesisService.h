#pragma once
#include <QObject>
#include <QString>
#include <functional>

class Defaults;
class SpeechSynthesizer;

// Spoken read-back of results. Main thread.
class SpeechSynthesisService : public QObject {
    Q_OBJECT
public:
    static inline const QString kFeedbackEnabledKey = QStringLiteral("speechFeedbackEnabled");
    static inline const QString kEngineKey = QStringLiteral("speechEngine");
    static inline const QString kCloudEngine = QStringLiteral("elevenlabs");

    // Without collaborators the platform's voice and the process-wide settings are used.
    explicit SpeechSynthesisService(QObject* parent = nullptr);
    SpeechSynthesisService(SpeechSynthesizer* synthesizer, Defaults* defaults, QObject* parent = nullptr);
    static SpeechSynthesisService& shared();

    bool isSpeaking() const { return isSpeaking_; }
    // Stops read-back at once; nothing happens when nothing speaks.
    void stopSpeaking();

    // Stops what is playing, then reads the text aloud unless read-back is
    // switched off. Returns at once while the voice speaks.
    void speak(const QString& text);

    // The voice that is speaking registers how to silence it.
    void beginSpeaking(std::function<void()> stop);

signals:
    void isSpeakingChanged(bool speaking);

private:
    SpeechSynthesizer* synthesizer() const;
    Defaults& defaults() const;

    SpeechSynthesizer* synthesizer_ = nullptr;
    Defaults* defaults_ = nullptr;
    bool isSpeaking_ = false;
    std::function<void()> stop_;
};
