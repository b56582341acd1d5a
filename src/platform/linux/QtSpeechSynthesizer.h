#pragma once
#include "platform/SpeechSynthesizer.h"

#include <QList>
#include <QLocale>
#include <QObject>
#include <QPointer>
#include <memory>

class QTextToSpeech;

// System voices through Qt TextToSpeech: the speech-dispatcher engine, chosen by
// name, and flite only when speech-dispatcher cannot start. Main thread. Without
// an engine every call is harmless and logged once. The voice list (thousands of
// voices, seconds to gather) is made once on a thread of its own, with an engine
// of its own, and kept.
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
    QList<Voice> voices() override { return voices_; }
    bool voicesListed() const override { return voicesListed_; }
    void listVoices(QObject* context, std::function<void()> ready) override;
    void setFinishedHandler(std::function<void()> handler) override { finished_ = std::move(handler); }
    // False when no engine could be loaded.
    bool isAvailable() const;
    // The engine in use ("speechd", "flite"); empty before the first use or without one.
    QString engineName() const { return engineName_; }

    // The voices of the first engine that starts, gathered locale by locale. Blocking;
    // any thread (the engine it makes lives and goes there).
    static QList<Voice> gatherVoices();
    // The identifier of a voice Qt lists under `locale`: "<bcp47>/<name>", or "C/<name>"
    // for a voice whose language the engine does not know.
    static QString voiceId(const QLocale& locale, const QString& name);

    struct Listing;

private:
    QTextToSpeech* engine();
    void voicesArrived(const QList<Voice>& voices);

    QTextToSpeech* engine_ = nullptr;
    QString engineName_;
    bool reportedMissing_ = false;
    bool stopping_ = false;
    bool voicesListed_ = false;
    QList<Voice> voices_;
    std::shared_ptr<Listing> listing_;
    struct Waiting {
        QPointer<QObject> context;
        std::function<void()> ready;
    };
    QList<Waiting> waiting_;
    std::function<void()> finished_;
};
