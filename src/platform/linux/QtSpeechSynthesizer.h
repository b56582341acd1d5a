#pragma once
#include "platform/SpeechSynthesizer.h"

#include <QObject>
#include <memory>

class QTextToSpeech;

// The desktop's default voice through Qt TextToSpeech (speech-dispatcher or
// flite, whichever engine is installed). Main thread. Without an engine every
// call is harmless and logged once.
class QtSpeechSynthesizer final : public QObject, public SpeechSynthesizer {
    Q_OBJECT
public:
    explicit QtSpeechSynthesizer(QObject* parent = nullptr);
    ~QtSpeechSynthesizer() override;

    void speak(const QString& text) override;
    void stop() override;
    bool isSpeaking() const override;
    // False when no engine could be loaded.
    bool isAvailable() const;

private:
    QTextToSpeech* engine();

    QTextToSpeech* engine_ = nullptr;
    bool reportedMissing_ = false;
};
