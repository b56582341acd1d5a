#pragma once
#include <QObject>
#include <functional>

// Spoken read-back of results. Main thread.
class SpeechSynthesisService : public QObject {
    Q_OBJECT
public:
    explicit SpeechSynthesisService(QObject* parent = nullptr);
    static SpeechSynthesisService& shared();

    bool isSpeaking() const { return isSpeaking_; }
    // Stops read-back at once; nothing happens when nothing speaks.
    void stopSpeaking();

    // The voice that is speaking registers how to silence it.
    void beginSpeaking(std::function<void()> stop);

signals:
    void isSpeakingChanged(bool speaking);

private:
    bool isSpeaking_ = false;
    std::function<void()> stop_;
};
