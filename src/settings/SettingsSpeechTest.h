#pragma once
#include "platform/LanguageIdentifier.h"
#include "platform/SpeechRecognizer.h"

#include <QObject>
#include <QUuid>
#include <functional>
#include <memory>
#include <optional>

class AudioEngineManager;
class Clock;
class Defaults;

// The Microphone pane's live speech test: a recogniser of its own, for the system's
// language, on the shared engine's buffers; every result goes to the log with an
// analysis of its language, confidence and words. Nothing of it is shown. A stop
// that comes before the set-up has finished wins: the late set-up is undone.
class SettingsSpeechTest : public QObject {
    Q_OBJECT
public:
    static inline const QString kConsumerID = QStringLiteral("SettingsSpeechDetector");

    struct Dependencies {
        Defaults* defaults = nullptr;
        AudioEngineManager* engine = nullptr;
        Clock* clock = nullptr;
        LanguageIdentifier* languages = nullptr;
        std::function<std::unique_ptr<SpeechRecognizer>()> makeRecognizer;
        QString locale;  // empty: the system's ("en-US")
        // Runs the set-up off the main thread; unset: the thread pool.
        std::function<void(std::function<void()>)> runInBackground;
    };
    explicit SettingsSpeechTest(Dependencies dependencies, QObject* parent = nullptr);
    ~SettingsSpeechTest() override;

    // Main thread.
    void start();
    void stop();
    bool isActive() const { return isActive_; }
    bool isStarting() const { return starting_; }

    QString currentTranscription() const { return currentTranscription_; }
    float transcriptionConfidence() const { return transcriptionConfidence_; }
    int wordCount() const { return wordCount_; }
    bool isSpeechCurrentlyDetected() const { return isSpeechCurrentlyDetected_; }

    // "en" for "en-US", "en_US"; "unknown" for an empty locale.
    static QString languageCode(const QString& locale);
    // Words: the non-empty pieces between spaces.
    static int countWords(const QString& text);

    // One recogniser callback, on the main thread.
    void handleResult(const QString& text, bool isFinal, const std::optional<SpeechRecognizer::Error>& error);

private:
    void registerSession(std::shared_ptr<SpeechRecognizer> recognizer, int generation);
    void analyseLanguage(const QString& text, bool hasText);

    Dependencies d_;
    QString locale_;
    int generation_ = 0;
    bool starting_ = false;
    bool isActive_ = false;
    std::shared_ptr<SpeechRecognizer> recognizer_;
    std::optional<QUuid> observerID_;
    QString currentTranscription_;
    float transcriptionConfidence_ = 0;
    int wordCount_ = 0;
    bool isSpeechCurrentlyDetected_ = false;
    qint64 transcriptionStartMs_ = 0;
};
