#pragma once
#include "transcription/TranscriptionResponse.h"

#include <QObject>
#include <QString>
#include <functional>

class Clock;

// On-device recognition of a recording.
class OfflineTranscriptionService : public QObject {
    Q_OBJECT
public:
    struct Failure {
        QString domain;
        QString description;
    };
    struct Result {
        std::optional<TranscriptionResponse> response;
        std::optional<Failure> failure;
    };
    // Recognises the file; returns the text, or none when no speech was found.
    // Runs on a worker.
    using Recognizer = std::function<std::optional<QString>(const QString& audioFile, QString* error)>;

    OfflineTranscriptionService(Clock& clock, Recognizer recognizer = {}, QObject* parent = nullptr);
    static OfflineTranscriptionService& shared();
    void setRecognizer(Recognizer recognizer) { recognizer_ = std::move(recognizer); }

    // `done` runs on this object's thread.
    void performOfflineTranscription(const QString& audioFile, const QString& localUID, QObject* context,
                                     std::function<void(Result)> done);

private:
    Clock& clock_;
    Recognizer recognizer_;
};
