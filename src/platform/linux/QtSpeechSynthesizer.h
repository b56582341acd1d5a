#pragma once
#include "platform/SpeechSynthesizer.h"

#include <QObject>
#include <memory>

class QTextToSpeech;

// System voices through Qt TextToSpeech: the speech-dispatcher engine, chosen by
// name, and flite only when speech-dispatcher cannot start. Main thread. Without
// an engine every call is harmless and logged once.
class QtSpeechSynthesizer final : public QObject, public SpeechSynthesizer {
    Q_OBJECT
public:
    static inline const QString kPreferredEngine = QStringLiteral("speechd");
    static inline const QString kFallbackEngine = QStringLiteral("flite");

    explicit QtSpeechSynthesizer(QObject* parent = nullptr);
    ~QtSpeechSynthesizer() override;

    void speak(const QString& text) override;
    void speakWith(const QString& text, const QString& voiceId) override;
    void stop() override;
    bool isSpeaking() const override;
    QList<Voice> voices() override;
    void setFinishedHandler(std::function<void()> handler) override { finished_ = std::move(handler); }
    // False when no engine could be loaded.
    bool isAvailable() const;
    // The engine in use ("speechd", "flite"); empty before the first use or without one.
    QString engineName() const { return engineName_; }

private:
    QTextToSpeech* engine();

    QTextToSpeech* engine_ = nullptr;
    QString engineName_;
    bool reportedMissing_ = false;
    bool stopping_ = false;
    bool voicesListed_ = false;
    QList<Voice> voices_;
    std::function<void()> finished_;
};
