#pragma once
#include "transcription/TranscriptionResponse.h"

#include "catalogs/LanguageMapper.h"
#include "recording/AudioSamples.h"

#include <QObject>
#include <QString>
#include <functional>
#include <mutex>

class Clock;
class SpeechRecognizer;

// On-device recognition: of a finished recording, and streamed while one records.
class OfflineTranscriptionService : public QObject {
    Q_OBJECT
public:
    struct Failure {
        QString domain;
        QString description;
        int code = 0;
    };
    // The error of a recording whose text is shorter than kMinimumCharacters.
    static inline const QString kDomain = QStringLiteral("OfflineTranscription");
    static constexpr int kNoSpeechCode = 1;
    static constexpr int kMinimumCharacters = 2;  // user-perceived characters of the untrimmed text
    struct Result {
        std::optional<TranscriptionResponse> response;
        std::optional<Failure> failure;
    };
    // Recognises the file; returns the text, none when no speech was found, or none
    // with `error` set when recognition failed.
    // Runs on a worker.
    using Recognizer = std::function<std::optional<QString>(const QString& audioFile, QString* error)>;

    OfflineTranscriptionService(Clock& clock, Recognizer recognizer = {}, QObject* parent = nullptr);
    // Files go to the platform's recogniser in the current dictation language.
    static OfflineTranscriptionService& shared();
    // Whether a recognised text counts as speech.
    static bool isSpeech(const QString& text);
    void setRecognizer(Recognizer recognizer) { recognizer_ = std::move(recognizer); }

    // `done` runs on this object's thread.
    void performOfflineTranscription(const QString& audioFile, const QString& localUID, QObject* context,
                                     std::function<void(Result)> done);

    // Streaming: one session at a time, on the recogniser set here (not owned).
    // The callbacks arrive on the recogniser's thread; the partial text is the
    // whole transcription so far. Returns the reason when no session can start.
    void setStreamingRecognizer(SpeechRecognizer* recognizer);
    std::optional<QString> startStreaming(const LanguageMapper::Language& language,
                                          std::function<void(const QString&)> onPartialResult,
                                          std::function<void()> onSpeechDetected);
    // Appends to the live session; nothing when there is none. Any thread.
    void appendToStream(const AudioSamples& samples);
    bool hasStreamingSession() const;
    // Ends the session and returns its last text; safe without one.
    QString stopStreaming();

private:
    Clock& clock_;
    Recognizer recognizer_;
    mutable std::mutex streamMutex_;  // guards the three fields below
    SpeechRecognizer* streamingRecognizer_ = nullptr;
    bool streaming_ = false;
    std::shared_ptr<QString> lastText_;
};
