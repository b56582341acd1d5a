#pragma once
#include "history/StatsManager.h"
#include "history/TranscriptionHistoryItem.h"
#include "platform/AudioFilePlayer.h"
#include "platform/Clock.h"
#include "recording/SerialQueue.h"

#include <QHash>
#include <QJsonArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

class Defaults;
class NotificationCenter;
class RecordingsManager;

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

// The one store of history records, with its pages, its search and the playback
// of one record's recording. Main thread only.
//
// The records live in an SQLite file beside the settings (HistoryStore), one row
// each, so a dictation writes its own record and nothing else. A history an older
// version kept as one JSON array under "TranscriptionHistory" in the settings is
// moved there at the first start, and that value removed only once the store holds
// every record of it. A start keeps the newest records in memory; pages past them and
// searches of the others are read from the store (its index) on the save worker.
//
// Loading, encoding, writing and every file check run on workers: the main thread
// only changes the list and hands each changed record on (records are values, the
// list is implicitly shared). Changes made while the stored list is still being
// read apply to the loaded list; nothing is saved before the load ends.
class TranscriptionHistoryManager : public QObject {
    Q_OBJECT
public:
    // Where older versions kept the whole list; read once, to move it.
    static inline const QString kHistoryKey = QStringLiteral("TranscriptionHistory");
    // Where a stored value that is no list of records goes when it is moved out of the way.
    static inline const QString kUnreadableKey = QStringLiteral("TranscriptionHistory.unreadable");
    static inline const QString kUpdatedNotification = QStringLiteral("TranscriptionHistoryUpdated");
    static inline const QString kProcessingText = TranscriptionHistoryItem::kPendingText;
    static inline const QString kSelectedLanguageKey = QStringLiteral("SelectedLanguage");
    static inline const QString kDefaultLanguage = QStringLiteral("english");
    static inline const QString kSearchDatePattern = QStringLiteral("MMM d, yyyy 'at' h:mm AP");
    static constexpr std::int64_t kPendingTimeoutMs = 120'000;
    static constexpr std::int64_t kSearchDebounceMs = 300;
    static constexpr std::int64_t kPlaybackTickMs = 100;
    // After a failed save the file is tried again through a new connection, first
    // after this long, then twice as long each time, up to the longest.
    static constexpr std::int64_t kSaveRetryFirstMs = 1'000;
    static constexpr std::int64_t kSaveRetryLongestMs = 60'000;
    // The stored records a start reads into memory, newest first; the older ones stay
    // in the store, which pages and searches them.
    static constexpr qsizetype kRecordsInMemory = 200;

    // Without `recordings` no file counts as a recording: nothing is deleted or
    // played. Without `player` nothing plays.
    TranscriptionHistoryManager(Defaults& defaults, Clock& clock, NotificationCenter& notifications,
                                RecordingsManager* recordings = nullptr, AudioFilePlayer* player = nullptr,
                                QObject* parent = nullptr);
    ~TranscriptionHistoryManager() override;
    static TranscriptionHistoryManager& shared();
    // The history's file, beside the settings of `defaults`.
    static QString storePath(const Defaults& defaults);

    // The stored list is being read; `loaded` follows.
    bool isLoading() const { return loading_; }
    // After the load, the older records are read once for their count and totals.
    bool isReadingStore() const { return readingStore_; }
    // Whether paginatedItems is the current page, not one still being read from the store.
    bool isPageRead() const;

    // The records in memory, newest first: the newest stored ones (kRecordsInMemory at
    // most) and those added since the start. With a longer history the others are in
    // the store only, and `totalCount` counts them too.
    const QList<TranscriptionHistoryItem>& items() const { return items_; }
    qsizetype totalCount() const { return items_.size() + storedOnly_; }
    // The records of items() the query matches (all of them without one), and how many
    // match in all, the store's included.
    const QList<TranscriptionHistoryItem>& filteredItems() const { return filteredItems_; }
    qsizetype filteredCount() const;
    const QString& searchText() const { return searchText_; }
    // The record with that id among those in memory and the page read from the store.
    std::optional<TranscriptionHistoryItem> find(const QUuid& id) const;

    TranscriptionHistoryItem addPendingItem(const QString& localUID, TranscriptionMode mode,
                                            const QString& audioFilePath, double duration,
                                            const std::optional<QList<WordTiming>>& wordTimings = std::nullopt);
    void updateItemStatus(const QString& localUID, HistoryItemStatus status, const HistoryUpdate& update = {});
    // A retry of the record with that id: the count (when asked), the date, no word timings.
    void updateRetryStatus(const QUuid& id, bool incrementRetry);
    // A retry's result completes the record with that id.
    void markAsSuccessful(const QUuid& itemId, const QString& transcription,
                          const std::optional<QString>& apiUID = std::nullopt);
    // Removes the record (every one with its id) and its recording.
    void deleteItem(const TranscriptionHistoryItem& item);
    // Deletes every recording, empties the history and saves it. Page, query,
    // playback and statistics stay.
    void clearHistory();
    // Hands every change not yet handed on to the writer. Each change does it itself.
    void saveHistory();

    // Pages over filteredItems, counted from 1.
    int currentPage() const { return currentPage_; }
    int itemsPerPage() const { return itemsPerPage_; }
    void setCurrentPage(int page);
    void setItemsPerPage(int count);  // at least 1
    QList<TranscriptionHistoryItem> paginatedItems() const;
    int totalPages() const;
    // "11-20 of 37", or "No items".
    QString pageInfo() const;
    void nextPage();
    void previousPage();
    // Clamped to 1...totalPages.
    void goToPage(int page);

    // Sets the query, returns to page 1 and filters 300 ms after the last call.
    void updateSearchText(const QString& query);
    // A query's matches are still being sought (its pause included).
    bool isSearching() const;

    // Playback of one record's recording.
    void playAudio(const TranscriptionHistoryItem& item);
    void stopPlayback();
    // Seconds; does nothing when nothing plays.
    void seekPlayback(double seconds);
    bool isPlaying() const { return isPlaying_; }
    // Played fraction, 0 to 1; 0 while the duration is not known.
    double playbackProgress() const { return playbackProgress_; }
    // Seconds into the recording, beside the progress (the transcript highlights by it).
    double playbackPosition() const { return playbackPosition_; }
    std::optional<QUuid> currentlyPlayingItemID() const { return currentlyPlayingItemID_; }

    // Finishes the load and every save under way at once; run at exit. What still
    // cannot reach the file is written beside it, for the next start to move in.
    void flushPendingSaves();

    // "english" -> "English", "united states" -> "United States".
    static QString capitalizedWords(const QString& text);
    // Whether `path` is a regular file inside `folder`, both taken canonically
    // (links resolved). Touches the disk.
    static bool isRecordingFile(const QString& path, const QString& folder);
    // Where recordings live; empty when there is no recordings manager.
    QString recordingsFolder() const;

signals:
    void loaded();
    void itemsChanged();
    // filteredItems, searchText, currentPage or itemsPerPage changed.
    void pageChanged();
    void playbackChanged();
    // Changes stopped reaching the disk (or the store could not be opened): told
    // once per run of failures, on the main thread. They stay in memory and are
    // tried again, through a new connection, with the next change and after a
    // growing wait; at exit they go beside the file.
    void saveFailed(const QString& reason);
    // The file did not read as a history: it was kept at `movedTo`, and the fresh
    // one holds the `recovered` records that could still be read from it.
    void historySetAside(const QString& movedTo, qint64 recovered);
    // The file was written by a newer version: it is left as it is, its records are
    // listed when they can be read (`shown`), and changes are kept beside it.
    void newerHistoryFound(bool shown);

private:
    // One record to write, or all to remove; the worker knows each record's row by its id.
    struct RowChange {
        enum class Kind { insert, update, remove, clear } kind;
        QUuid id;
        TranscriptionHistoryItem item;  // insert and update
        QString folder = {};            // clear: where the recordings of stored-only records may be
    };
    using RowChanges = std::vector<RowChange>;
    // Changes the list and says which records it changed; false when nothing changed.
    using Change = std::function<bool(QList<TranscriptionHistoryItem>&, RowChanges&)>;
    struct LoadResult;
    struct Disk;

    void startLoad();
    void finishLoad();
    // Applies `change` to the list now and, while loading, keeps it for the loaded list.
    bool change(const Change& c);
    void setItems(QList<TranscriptionHistoryItem> items);
    // Both on the save worker.
    void loadFromDisk(LoadResult& result);
    void readNewest(LoadResult& result, bool storeWasThere);
    // The whole store once, after the load: the rules of a start for the older
    // records, the index brought up to date, their count and totals.
    void scanStored(bool hadHistory);
    void deleteStoredRecordings(const QString& folder);
    void writePending();
    // Posts the update notification for the writes done since the last one.
    void announceSaved();
    void reportSaveFailure(const QString& reason);
    // The writer tries again after the current wait; one retry waits at a time.
    void scheduleRetry();
    // On the save worker, at exit: a last write, or else the file beside the store.
    void saveOrKeepBeside();
    void triggerFilter(bool debounce);
    void performFilter();
    void clampPage();
    void applyFilter(std::uint64_t generation, QList<TranscriptionHistoryItem> matches);
    void finishScan(bool hadHistory, const StatsManager::Totals& stored, qsizetype storedOnly);
    void searchStored(std::uint64_t generation, const QByteArray& folded);
    // Reads the current page from the store when it reaches past the records in memory.
    void requestFarPage();
    void applyFarPage(std::uint64_t request, std::uint64_t generation, QList<TranscriptionHistoryItem> items);
    void deleteRecordingFiles(QStringList paths);
    void startPlayback(const TranscriptionHistoryItem& item, const QString& path, std::uint64_t request);
    void updatePlaybackProgress();
    void playbackEnded(std::uint64_t request, const std::optional<QString>& error);

    Defaults& defaults_;
    Clock& clock_;
    NotificationCenter& notifications_;
    RecordingsManager* recordings_;
    AudioFilePlayer* player_;
    StatsManager stats_;

    QList<TranscriptionHistoryItem> items_;

    bool loading_ = false;
    std::vector<Change> changesWhileLoading_;
    std::mutex loadMutex_;
    std::shared_ptr<LoadResult> loadResult_;  // under loadMutex_

    // Changed records waiting for the writer, in call order; the writer takes them
    // all at once, so a burst of changes is one transaction.
    std::mutex pendingMutex_;
    RowChanges pendingRows_;
    bool writeQueued_ = false;
    // Writes committed by the worker, and those announced by the main thread.
    std::atomic<std::uint64_t> savedSequence_{0};
    std::uint64_t announcedSequence_ = 0;
    bool failing_ = false;  // main thread: since the last good write
    Clock::TimerId retryTimer_ = Clock::kNoTimer;
    std::int64_t retryDelayMs_ = kSaveRetryFirstMs;
    // Used on the save worker only.
    std::unique_ptr<Disk> disk_;

    QList<TranscriptionHistoryItem> filteredItems_;
    // With the store's index: the readable records the store alone holds, how many of
    // them the query matches, and the page read from it when the page reaches them.
    bool windowed_ = false;
    qsizetype storedOnly_ = 0;
    qsizetype farMatches_ = 0;
    bool clearedSinceLoad_ = false;
    QList<TranscriptionHistoryItem> farPage_;
    std::atomic<std::uint64_t> farPageRequest_{0};
    std::uint64_t farPageShown_ = 0;
    bool readingStore_ = false;
    bool filterPending_ = false;
    bool storeSearchPending_ = false;
    QString searchText_;
    int currentPage_ = 1;
    int itemsPerPage_ = 10;
    Clock::TimerId searchTimer_ = Clock::kNoTimer;
    // Numbers each filter; a result that is not the newest is dropped.
    std::atomic<std::uint64_t> filterGeneration_{0};
    struct SearchIndex;
    // Used on the filter worker only.
    std::shared_ptr<SearchIndex> searchIndex_;

    bool isPlaying_ = false;
    double playbackProgress_ = 0.0;
    double playbackPosition_ = 0.0;
    std::optional<QUuid> currentlyPlayingItemID_;
    std::unique_ptr<AudioFilePlayer::Playback> playback_;
    Clock::TimerId playbackTimer_ = Clock::kNoTimer;
    // Numbers each play request; a late answer for an older one is dropped.
    std::uint64_t playRequest_ = 0;

    // Last: their threads are joined before the state above goes. Encoding and
    // loading on one, file checks and deletions on the other, so a play never waits
    // behind the encoding of a long history.
    SerialQueue fileQueue_{QStringLiteral("com.wispertail.app.history.files")};
    // A search of a long history takes longer than a frame: it runs here.
    SerialQueue filterQueue_{QStringLiteral("com.wispertail.app.history.search")};
    SerialQueue saveQueue_{QStringLiteral("com.wispertail.app.history")};
};
