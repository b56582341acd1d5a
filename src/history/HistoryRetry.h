#pragma once
#include "history/TranscriptionHistoryItem.h"
#include "model/ProcessingMode.h"

#include <QObject>
#include <QString>
#include <functional>
#include <optional>

class TranscriptionHistoryManager;
class TranscriptionService;

// Sends a failed record's recording through the transcription client again, in the
// record's mode. A reply with text completes the record; anything else leaves it
// failed and reports why.
class HistoryRetry : public QObject {
    Q_OBJECT
public:
    static inline const QString kStillPending =
        QStringLiteral("The service is still working on this recording. Try again later.");
    static inline const QString kNotARecording =
        QStringLiteral("This record's audio file is not a recording in the recordings folder, so it was not sent.");

    HistoryRetry(TranscriptionHistoryManager& history, TranscriptionService& transcription, QObject* parent = nullptr);

    // Whether the card offers a retry: a failed record that names its recording.
    static bool canRetry(const TranscriptionHistoryItem& item);
    static ProcessingMode processingMode(TranscriptionMode mode);

    // `done` runs on the main thread with nothing on success, else the error's text;
    // never after this object is gone.
    void retry(const TranscriptionHistoryItem& item, std::function<void(std::optional<QString> error)> done);

private:
    TranscriptionHistoryManager& history_;
    TranscriptionService& transcription_;
};
