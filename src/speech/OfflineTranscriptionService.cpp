#include "speech/OfflineTranscriptionService.h"

#include "platform/Clock.h"
#include "platform/Log.h"
#include "platform/Platform.h"
#include "platform/SpeechRecognizer.h"
#include "speech/SpeechRecognitionService.h"

#include <QPointer>
#include <QThreadPool>

OfflineTranscriptionService::OfflineTranscriptionService(Clock& clock, Recognizer recognizer, QObject* parent)
    : QObject(parent), clock_(clock), recognizer_(std::move(recognizer)) {}

OfflineTranscriptionService& OfflineTranscriptionService::shared() {
    static OfflineTranscriptionService* instance = [] {
        auto* service = new OfflineTranscriptionService(*Platform::shared().clock);
        service->setStreamingRecognizer(Platform::shared().streamingRecognizer);
        return service;
    }();
    return *instance;
}

void OfflineTranscriptionService::performOfflineTranscription(const QString& audioFile, const QString& localUID,
                                                              QObject* context, std::function<void(Result)> done) {
    QPointer<QObject> guard(context);
    const bool hasContext = context != nullptr;
    auto finish = [this, guard, hasContext, done](Result result) {
        QMetaObject::invokeMethod(
            this,
            [guard, hasContext, done, result] {
                if (hasContext && !guard) return;
                done(result);
            },
            Qt::QueuedConnection);
    };
    if (!recognizer_) {
        finish(Result{std::nullopt, Failure{QStringLiteral("OfflineTranscription"),
                                            QStringLiteral("On-device recognition is not available")}});
        return;
    }
    const QString createdAt = clock_.now().toString(Qt::ISODate);
    Recognizer recognizer = recognizer_;
    QThreadPool::globalInstance()->start([recognizer, audioFile, localUID, createdAt, finish] {
        QString error;
        const std::optional<QString> text = recognizer(audioFile, &error);
        if (!text || text->trimmed().isEmpty()) {
            finish(Result{std::nullopt, Failure{QStringLiteral("OfflineTranscription"),
                                                error.isEmpty() ? QStringLiteral("No speech detected") : error}});
            return;
        }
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

void OfflineTranscriptionService::setStreamingRecognizer(SpeechRecognizer* recognizer) {
    std::lock_guard lock(streamMutex_);
    streamingRecognizer_ = recognizer;
}

std::optional<QString> OfflineTranscriptionService::startStreaming(
    const LanguageMapper::Language& language, std::function<void(const QString&)> onPartialResult,
    std::function<void()> onSpeechDetected) {
    stopStreaming();
    std::lock_guard lock(streamMutex_);
    if (!streamingRecognizer_) return QStringLiteral("recognizerUnavailable");
    auto last = std::make_shared<QString>();
    auto* recognizer = streamingRecognizer_;
    recognizer->setOnSpeechDetected(std::move(onSpeechDetected));
    const std::optional<QString> failure = recognizer->startListening(
        SpeechRecognitionService::recognizerLanguage(language), true,
        [last, onPartialResult](const QString& text, bool, const std::optional<SpeechRecognizer::Error>& error) {
            if (error) return;
            *last = text;
            if (onPartialResult) onPartialResult(text);
        });
    if (failure) return failure;
    streaming_ = true;
    lastText_ = last;
    return std::nullopt;
}

void OfflineTranscriptionService::appendToStream(const AudioSamples& samples) {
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
