#pragma once
#include "history/TranscriptionHistoryItem.h"
#include "recording/SerialQueue.h"

#include <QJsonArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>
#include <cstdint>
#include <mutex>
#include <optional>

class Clock;
class Defaults;
class NotificationCenter;

// What updateItemStatus may change besides the status. errorMessage and errorCode
// are set to what is given here (unset when not given); every other field keeps
// the stored value when not given. Designated initializers read well here:
// {.text = reply, .apiUID = uid}.
struct HistoryUpdate {
    std::optional<QString> text = std::nullopt;
    std::optional<QString> apiUID = std::nullopt;
    std::optional<QString> errorMessage = std::nullopt;
    std::optional<qint64> errorCode = std::nullopt;
    std::optional<QString> audioTranscription = std::nullopt;
    std::optional<QString> processingText = std::nullopt;
    std::optional<QString> context = std::nullopt;
    std::optional<QString> audioFilePath = std::nullopt;
    std::optional<QList<WordTiming>> wordTimings = std::nullopt;
    std::optional<bool> isOffline = std::nullopt;
    std::optional<float> confidence = std::nullopt;
    std::optional<bool> isSuccessfulOffline = std::nullopt;
};

// The one store of history records, persisted as one JSON array under
// "TranscriptionHistory". Main thread only; saving encodes on a worker and writes
// back on the main thread, latest snapshot last.
class TranscriptionHistoryManager : public QObject {
    Q_OBJECT
public:
    static inline const QString kHistoryKey = QStringLiteral("TranscriptionHistory");
    static inline const QString kUpdatedNotification = QStringLiteral("TranscriptionHistoryUpdated");
    static inline const QString kProcessingText = QStringLiteral("[Processing...]");
    static inline const QString kSelectedLanguageKey = QStringLiteral("SelectedLanguage");
    static inline const QString kDefaultLanguage = QStringLiteral("english");
    static constexpr std::int64_t kPendingTimeoutMs = 120'000;

    TranscriptionHistoryManager(Defaults& defaults, Clock& clock, NotificationCenter& notifications,
                                QObject* parent = nullptr);
    ~TranscriptionHistoryManager() override;
    static TranscriptionHistoryManager& shared();

    // Newest first.
    const QList<TranscriptionHistoryItem>& items() const { return items_; }

    TranscriptionHistoryItem addPendingItem(const QString& localUID, TranscriptionMode mode,
                                            const QString& audioFilePath, double duration,
                                            const std::optional<QList<WordTiming>>& wordTimings = std::nullopt);
    void updateItemStatus(const QString& localUID, HistoryItemStatus status, const HistoryUpdate& update = {});
    void saveHistory();
    // Deletes every item's audio file that exists (one that cannot be deleted is
    // skipped), empties the history and saves it.
    void clearHistory();

    // Finishes every save under way at once (encoding and writing); run at exit.
    void flushPendingSaves();

    // "english" -> "English", "united states" -> "United States".
    static QString capitalizedWords(const QString& text);

    // Playback of a record's recording. No player yet: stopping only resets the
    // state, and is harmless when nothing plays.
    void stopPlayback();
    bool isPlaying() const { return isPlaying_; }
    double playbackProgress() const { return playbackProgress_; }
    std::optional<QUuid> currentlyPlayingItemID() const { return currentlyPlayingItemID_; }

signals:
    void itemsChanged();
    void playbackChanged();

private:
    void loadHistory();
    void applyEncodedHistory();
    void setItems(QList<TranscriptionHistoryItem> items);

    Defaults& defaults_;
    Clock& clock_;
    NotificationCenter& notifications_;
    QList<TranscriptionHistoryItem> items_;
    // Stored records this version could not read; written back after the others.
    QJsonArray undecodedItems_;

    // Saves in call order: the worker keeps only the newest encoded snapshot, and
    // the main thread writes a snapshot only when it is newer than the last written.
    std::uint64_t lastSaveSequence_ = 0;
    std::uint64_t lastWrittenSequence_ = 0;
    std::mutex encodedMutex_;
    std::uint64_t encodedSequence_ = 0;
    QByteArray encodedHistory_;
    SerialQueue saveQueue_{QStringLiteral("com.wispertail.app.history")};

    bool isPlaying_ = false;
    double playbackProgress_ = 0.0;
    std::optional<QUuid> currentlyPlayingItemID_;
};
