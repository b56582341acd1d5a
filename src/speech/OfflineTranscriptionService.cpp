/*
 * Turns speech into text on the device in two separate ways. A finished recording is recognised on
 * a pool worker by the injected function, its text is checked for length, and one Result, holding
 * a response or a failure, is queued back to this object's thread. A live recording runs as a
 * session on a second recogniser: startStreaming opens it, appendToStream feeds it, and
 * stopStreaming closes it and hands back the last partial text. The session's fields share
 * streamMutex_; the file path does not take it.
 */
#include "speech/OfflineTranscriptionService.h"

#include "platform/Clock.h"
#include "platform/Log.h"
#include "platform/Platform.h"
#include "platform/SpeechRecognizer.h"
#include "speech/SpeechRecognitionService.h"

#include <QPointer>
#include <QTextBoundaryFinder>
#include <QThreadPool>

OfflineTranscriptionService::OfflineTranscriptionService(Clock& clock, Recognizer recognizer, QObject* parent)
    : QObject(parent), clock_(clock), recognizer_(std::move(recognizer)) {}

OfflineTranscriptionService& OfflineTranscriptionService::shared() {
    static OfflineTranscriptionService* instance = [] {
        // Never deleted, so the reference holds for the whole process. The thread of the first
        // call becomes the object's thread, and so the one `done` runs on.
        auto* service = new OfflineTranscriptionService(*Platform::shared().clock);
        service->setStreamingRecognizer(Platform::shared().streamingRecognizer);
        service->setRecognizer([](const QString& audioFile, QString* error) -> std::optional<QString> {
            // Read when the worker runs the job, not when it was requested: a language switched
            // while the job waits in the pool applies to it.
            const LanguageMapper::Language language = LanguageMapper::shared().getCurrentLanguage();
            const SpeechRecognizer::FileResult result =
                SpeechRecognitionService::shared().transcribeAudioFile(audioFile, language, true);
            if (result.error) {
                if (error) *error = result.error->message;
                return std::nullopt;
            }
            return result.text;
        });
        return service;
    }();
    return *instance;
}

void OfflineTranscriptionService::performOfflineTranscription(const QString& audioFile, const QString& localUID,
                                                              QObject* context, std::function<void(Result)> done) {
    QPointer<QObject> guard(context);
    const bool hasContext = context != nullptr;
    auto finish = [this, guard, hasContext, done](Result result) {
        // Queued even when already on this thread, so `done` never runs inside
        // performOfflineTranscription, not even for the missing recogniser below.
        QMetaObject::invokeMethod(
            this,
            [guard, hasContext, done, result] {
                // Tested at delivery, as the context may be destroyed during recognition.
                // hasContext tells that case from a call made with a null context, which is
                // delivered regardless.
                if (hasContext && !guard) return;
                done(result);
            },
            Qt::QueuedConnection);
    };
    Log::line(QStringLiteral("🎤 OfflineTranscriptionService: Starting offline transcription..."));
    // The transcription client logs the failure it receives.
    auto failed = [finish](Failure failure) {
        finish(Result{std::nullopt, std::move(failure)});
    };
    if (!recognizer_) {
        failed(Failure{kDomain, QStringLiteral("recognizerUnavailable"), SpeechRecognizer::kUnavailableErrorCode});
        return;
    }
    // Taken before queueing, so createdAt is the time of the request, not of the finished text.
    const QString createdAt = clock_.now().toUTC().toString(Qt::ISODate);
    // The worker gets its own copy, so a later setRecognizer does not change a job already
    // started.
    Recognizer recognizer = recognizer_;
    QThreadPool::globalInstance()->start([recognizer, audioFile, localUID, createdAt, finish, failed] {
        QString error;
        const std::optional<QString> text = recognizer(audioFile, &error);
        // The message decides: no text with a message is a failure of code 0, no text without one
        // falls through and is reported as no speech.
        if (!text && !error.isEmpty()) {
            failed(Failure{kDomain, error, 0});
            return;
        }
        if (!text || !isSpeech(*text)) {
            Log::line(QStringLiteral("❌ No valid speech detected in offline file"));
            failed(Failure{kDomain, QStringLiteral("No speech detected"), kNoSpeechCode});
            return;
        }
        Log::line(QStringLiteral("✅ Offline transcription successful (%1 characters)").arg(text->size()));
        TranscriptionResponse r;
        r.message = *text;
        r.audioTranscription = *text;
        r.localUID = localUID;
        r.mode = QStringLiteral("transcription");
        r.createdAt = createdAt;
        r.isOffline = true;
        r.confidence = 1.0F;
        finish(Result{r, std::nullopt});
    });
}

bool OfflineTranscriptionService::isSpeech(const QString& text) {
    // Counts graphemes, not QChars: "e" with a combining accent is two QChars but one step, so it
    // counts 1 and fails the minimum of 2, while "ok" passes. Counting ends at the minimum,
    // however long the text.
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    while (graphemes.toNextBoundary() != -1 && count < kMinimumCharacters) ++count;
    return count >= kMinimumCharacters;
}

void OfflineTranscriptionService::setStreamingRecognizer(SpeechRecognizer* recognizer) {
    std::lock_guard lock(streamMutex_);
    streamingRecognizer_ = recognizer;
}

std::optional<QString> OfflineTranscriptionService::startStreaming(
    const LanguageMapper::Language& language, std::function<void(const QString&)> onPartialResult,
    std::function<void()> onSpeechDetected) {
    // Must come before the lock, since stopStreaming takes the same non-recursive mutex.
    stopStreaming();
    std::lock_guard lock(streamMutex_);
    if (!streamingRecognizer_) return QStringLiteral("recognizerUnavailable");
    // The handler writes this string without streamMutex_; stopStreaming reads it only once
    // stopListening has ended the handlers.
    auto last = std::make_shared<QString>();
    auto* recognizer = streamingRecognizer_;
    const std::optional<QString> failure = recognizer->startListening(
        SpeechRecognitionService::recognizerLanguage(language), true,
        [last, onPartialResult](const QString& text, bool, const std::optional<SpeechRecognizer::Error>& error) {
            // An error leaves the last partial text in place, so stopStreaming still returns what
            // was heard before it.
            if (error) return;
            *last = text;
            if (onPartialResult) onPartialResult(text);
        });
    if (failure) return failure;
    // A start clears the session's handlers, so this one comes after it; no buffer
    // reaches the session before (appending waits for the lock held here).
    recognizer->setOnSpeechDetected(std::move(onSpeechDetected));
    streaming_ = true;
    lastText_ = last;
    return std::nullopt;
}

void OfflineTranscriptionService::appendToStream(const AudioSamples& samples) {
    // Held through the call, so a stop cannot end the session between the test and the buffer.
    std::lock_guard lock(streamMutex_);
    if (streaming_ && streamingRecognizer_) streamingRecognizer_->processAudioBuffer(samples);
}

bool OfflineTranscriptionService::hasStreamingSession() const {
    std::lock_guard lock(streamMutex_);
    return streaming_;
}

QString OfflineTranscriptionService::stopStreaming() {
    std::lock_guard lock(streamMutex_);
    if (!streaming_ || !streamingRecognizer_) {
        streaming_ = false;
        return {};
    }
    // After stopListening returns no handler of the session runs, so the text is final.
    streamingRecognizer_->stopListening();
    streaming_ = false;
    QString text = lastText_ ? *lastText_ : QString();
    lastText_.reset();
    return text;
}
