#include "speech/OfflineTranscriptionService.h"

#include "platform/Clock.h"
#include "platform/Platform.h"

#include <QPointer>
#include <QThreadPool>

OfflineTranscriptionService::OfflineTranscriptionService(Clock& clock, Recognizer recognizer, QObject* parent)
    : QObject(parent), clock_(clock), recognizer_(std::move(recognizer)) {}

OfflineTranscriptionService& OfflineTranscriptionService::shared() {
    static OfflineTranscriptionService* instance = new OfflineTranscriptionService(*Platform::shared().clock);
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
