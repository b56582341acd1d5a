/*
 * Repeats the transcription of a failed record from its saved audio. The file check and the read
 * run on a pool thread, then a queued call brings the result back to the main thread, where
 * history is updated and the request is sent. The service object is reached through a guarded
 * pointer, tested only on the main thread. The completion callback moves along from step to step,
 * and each outcome reported there ends in one call to it.
 */
#include "history/HistoryRetry.h"

#include "history/TranscriptionHistoryManager.h"
#include "platform/Log.h"
#include "transcription/TranscriptionService.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QThreadPool>

HistoryRetry::HistoryRetry(TranscriptionHistoryManager& history, TranscriptionService& transcription, QObject* parent)
    : QObject(parent), history_(history), transcription_(transcription) {}

bool HistoryRetry::canRetry(const TranscriptionHistoryItem& item) {
    // Checks only that a path is recorded; whether the file exists and may be read is found out in
    // retry().
    return item.status == HistoryItemStatus::failed && item.audioFilePath && !item.audioFilePath->isEmpty();
}

ProcessingMode HistoryRetry::processingMode(TranscriptionMode mode) {
    switch (mode) {
    case TranscriptionMode::transcription: return ProcessingMode::transcribeOnly;
    case TranscriptionMode::processing: return ProcessingMode::detectIntent;
    case TranscriptionMode::translation: return ProcessingMode::translation;
    case TranscriptionMode::action: return ProcessingMode::action;
    // Search has no processing mode of its own here, so it gets the plain transcription.
    case TranscriptionMode::search: return ProcessingMode::transcribeOnly;
    }
    return ProcessingMode::transcribeOnly;
}

void HistoryRetry::retry(const TranscriptionHistoryItem& item, std::function<void(std::optional<QString>)> done) {
    const QUuid id = item.id;
    Log::line(QStringLiteral("🔄 Retrying transcription for history item: ") + item.uid);
    const QString path = item.audioFilePath.value_or(QString());
    // Read here, before the pool thread starts, so that the worker never touches the history
    // manager.
    const QString folder = history_.recordingsFolder();
    QPointer<HistoryRetry> self(this);
    // The recording is read off the main thread.
    QThreadPool::globalInstance()->start([self, path, folder, item, id, done = std::move(done)]() mutable {
        // The stored path is not trusted: like play and delete, only a file of ours
        // (links resolved) is read, so no other file of the user is ever uploaded.
        const bool ours = TranscriptionHistoryManager::isRecordingFile(path, folder);
        // Stays empty if the file cannot be opened, which is reported differently from a file that
        // opens but holds no bytes.
        std::optional<QByteArray> data;
        if (ours) {
            // Opens the path with its links resolved.
            QFile file(QFileInfo(path).canonicalFilePath());
            if (file.open(QIODevice::ReadOnly)) data = file.readAll();
        }
        QMetaObject::invokeMethod(
            qApp,
            [self, path, item, id, ours, data = std::move(data), done = std::move(done)]() mutable {
                // If the service object is gone, the callback is dropped without being called.
                if (!self) return;
                if (!ours) {
                    Log::line(QStringLiteral("⚠️ Retry refused: the audio file is outside the recordings folder"));
                    done(kNotARecording);
                    return;
                }
                // Only a retry that reads a recording counts as one.
                self->history_.updateRetryStatus(id, true);
                if (!data) {
                    done(TranscriptionError::of(TranscriptionError::Kind::fileReadError).description());
                    return;
                }
                if (data->isEmpty()) {
                    done(TranscriptionError::of(TranscriptionError::Kind::emptyAudioFile).description());
                    return;
                }
                TranscriptionService::Request request;
                // Moves the audio instead of copying it; data must not be used after this.
                request.audioData = std::move(*data);
                request.fileName = QFileInfo(path).fileName();
                request.localUID = item.uid;
                request.mode = processingMode(item.mode);
                request.context = item.context;
                self->transcription_.attemptTranscription(
                    std::move(request), [self, id, done = std::move(done)](const TranscriptionService::Result& r) {
                        if (!self) return;
                        // Success needs all three: a response, no pending mark and some text. Only
                        // then is the record marked successful.
                        if (r.response && !r.response->isPending && !r.response->message.isEmpty()) {
                            self->history_.markAsSuccessful(id, r.response->message, r.response->uid);
                            done(std::nullopt);
                            return;
                        }
                        // A response that is pending or has no text ends here, with the record
                        // left as it was.
                        if (r.response) {
                            done(kStillPending);
                            return;
                        }
                        // No response at all: reports the service's error, or an invalid response
                        // if it gave none.
                        done(r.error.value_or(TranscriptionError::of(TranscriptionError::Kind::invalidResponse))
                                 .description());
                    });
            },
            Qt::QueuedConnection);
    });
}
