#pragma once
#include "platform/SpeechSynthesizer.h"

#include <QList>
#include <QLocale>
#include <QObject>
#include <QPointer>
#include <memory>

class QThread;

// System voices through Qt TextToSpeech: the speech-dispatcher engine, chosen by
// name, and flite only when speech-dispatcher cannot start. Called on the main
// thread, which never waits for the engine: it loads (seconds, with thousands of
// voices) and speaks on a thread of its own, and the voice list is gathered once
// on another, with an engine of its own, and kept. Without an engine every call
// is harmless, logged once, and an utterance ends at once.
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
    bool isSpeaking() const override { return speaking_; }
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

    struct Link;
    class Speaker;

private:
    void voicesArrived(const QList<Voice>& voices);
    void utteranceEnded(quint64 number);
    void post(std::function<void(Speaker&)> call);

    // Shared with both threads: they post back only while this object is there.
    std::shared_ptr<Link> link_;
    QThread* thread_ = nullptr;
    Speaker* speaker_ = nullptr;  // lives on thread_
    QString engineName_;
    quint64 utterance_ = 0;
    bool speaking_ = false;
    bool voicesListed_ = false;
    bool listing_ = false;
    QList<Voice> voices_;
    struct Waiting {
        QPointer<QObject> context;
        std::function<void()> ready;
    };
    QList<Waiting> waiting_;
    std::function<void()> finished_;
};
