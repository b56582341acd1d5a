#include "history/TranscriptionHistoryManager.h"

#include "app/LocalizationService.h"
#include "app/NotificationCenter.h"
#include "history/HistoryStore.h"
#include "platform/Defaults.h"
#include "platform/Log.h"
#include "platform/Platform.h"
#include "recording/RecordingsManager.h"
#include "transcription/TranscriptionService.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QLocale>
#include <QThread>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentMap>
#include <QTimeZone>
#include <algorithm>
#include <limits>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

// What the worker read, with the load rules applied.
struct TranscriptionHistoryManager::LoadResult {
    QList<TranscriptionHistoryItem> items;
    // A history was found (the totals are recomputed from it), or the store that
    // was there read whole: an emptied history counts nothing.
    bool hadHistory = false;
    // The settings' list is in the store now: its value can go.
    bool removeStoredValue = false;
    std::optional<QVariant> unreadableValue;
    QString unreadableKey;  // the first free key for it
    // The newest records only: the rest stay in the store (and are counted here).
    bool windowed = false;
    qsizetype storedOnly = 0;
    // Why nothing can be written, or why the load's own rewrites failed.
    QString storeError;
    QString writeError;
    // Where a file that did not read went, and what of it the fresh one holds.
    std::optional<QString> movedAside;
    qint64 recovered = 0;
    // A newer version's file: whether its records could be read.
    std::optional<bool> newerShown;
    QStringList logLines;
};

// The writer's side, on the save worker only.
struct TranscriptionHistoryManager::Disk {
    std::unique_ptr<HistoryStore> store;  // none: the file was not had at the load
    QString path;
    QHash<QUuid, qint64> positions;  // each loaded or added record's row
    qint64 top = 0;                  // the newest row
    // The newest row the file is known to hold; rows above are this run's alone, and
    // go above whatever the file holds by the time they are written.
    qint64 known = 0;
    // The first row a clear removes: rows below it were never read.
    qint64 ownFrom = 1;
    // Writes not in the file yet, in order, tried again before the next ones.
    std::vector<HistoryStore::Write> unsaved;
    bool reopen = false;        // the last write failed: the next one opens the file anew
    bool mayOpenLater = false;  // no store: the file is tried again when there is something to write
    bool newer = false;         // a newer version's file: never written
    // Files beside the store whose writes are in `unsaved`: gone once those are written.
    QStringList unsavedFiles;

    enum class Outcome { saved, failed, held };
    Outcome write(QString* error) {
        if (newer || (!store && !mayOpenLater)) return Outcome::held;
        if (!store) {
            store = std::make_unique<HistoryStore>(path);
            reopen = true;
        }
        if (reopen) {
            if (!store->reopen(error)) return Outcome::failed;
            const std::optional<qint64> fileTop = store->topPosition(error);
            if (!fileTop) return Outcome::failed;
            makeRoom(*fileTop);
            reopen = false;
        }
        if (!store->apply(unsaved, error)) {
            reopen = true;
            return Outcome::failed;
        }
        unsaved.clear();
        known = top;
        for (const QString& file : std::exchange(unsavedFiles, {})) QFile::remove(file);
        return Outcome::saved;
    }
    // The file holds rows this run has not seen: its own rows move above them.
    void makeRoom(qint64 fileTop) {
        if (fileTop <= known) return;
        const qint64 by = fileTop - known;
        HistoryStore::raise(unsaved, known, by);
        for (qint64& position : positions)
            if (position > known) position += by;
        if (ownFrom > known) ownFrom += by;
        top += by;
        known = fileTop;
    }
    // With the index, rows below `floor` are not in memory: `storedOnly` readable ones,
    // the last query's matches among them, and the id given to each one handed out.
    bool windowed = false;
    qint64 floor = std::numeric_limits<qint64>::min();
    qsizetype storedOnly = 0;
    bool farQuery = false;
    std::vector<qint64> farMatches;
    QHash<qint64, QUuid> ids;
    // How the index writes dates: a change of locale or time zone indexes every row again.
    QString localeKey;
};

namespace {
bool longerThanKept(const std::optional<QString>& text) {
    return text && text->size() > TranscriptionHistoryItem::kMaxTextLength;
}

// What a start makes of a stored record; true when it changed.
bool applyLoadRules(TranscriptionHistoryItem& item, QStringList& logLines) {
    bool changed = false;
    // A history grown by an oversized reply shrinks back.
    if (item.text.size() > TranscriptionHistoryItem::kMaxTextLength || longerThanKept(item.audioTranscription) ||
        longerThanKept(item.context) || longerThanKept(item.processingText)) {
        item.capTexts();
        changed = true;
    }
    if (item.audioFilePath && !QFileInfo::exists(*item.audioFilePath)) {
        logLines << QStringLiteral("⚠️ Audio file missing for item ") + item.uid + QStringLiteral(". Clearing audio path.");
        item.audioFilePath.reset();
        changed = true;
    }
    // Whatever was still running when the program ended will not finish now;
    // a kept recording stays for a retry.
    if (item.status == HistoryItemStatus::pending) {
        logLines << QStringLiteral("⚠️ Found stuck pending item: ") + item.uid + QStringLiteral(", marking as failed");
        item.status = HistoryItemStatus::failed;
        item.errorMessage = QStringLiteral("Transcription interrupted (app restart)");
        changed = true;
    }
    return changed;
}
QString localeKeyNow() {
    return QLocale().name() + QLatin1Char('|') + QString::fromUtf8(QTimeZone::systemTimeZoneId()) + QLatin1Char('|') +
           TranscriptionHistoryManager::kSearchDatePattern;
}

// Names a row as the index saw it (FNV-1a over the row and the way dates are written).
qint64 digestOf(const QByteArray& row, const QString& localeKey) {
    quint64 h = 14695981039346656037ull;
    const auto mix = [&h](const QByteArray& bytes) {
        for (const char c : bytes) {
            h ^= quint8(c);
            h *= 1099511628211ull;
        }
    };
    mix(row);
    mix(localeKey.toUtf8());
    return qint64(h);
}

HistoryStore::IndexEntry indexEntryOf(const TranscriptionHistoryItem& item, const QByteArray& row,
                                      const QString& localeKey) {
    return {digestOf(row, localeKey), item.text.toCaseFolded().toUtf8(),
            QLocale().toString(item.date.toLocalTime(), TranscriptionHistoryManager::kSearchDatePattern)
                .toCaseFolded()
                .toUtf8()};
}
}  // namespace

TranscriptionHistoryManager::TranscriptionHistoryManager(Defaults& defaults, Clock& clock,
                                                         NotificationCenter& notifications,
                                                         RecordingsManager* recordings, AudioFilePlayer* player,
                                                         QObject* parent)
    : QObject(parent), defaults_(defaults), clock_(clock), notifications_(notifications), recordings_(recordings),
      player_(player), stats_(defaults, notifications) {
    if (QCoreApplication* app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, &TranscriptionHistoryManager::flushPendingSaves);
    startLoad();
}

TranscriptionHistoryManager::~TranscriptionHistoryManager() {
    flushPendingSaves();
    if (playbackTimer_ != Clock::kNoTimer) clock_.cancel(playbackTimer_);
    if (searchTimer_ != Clock::kNoTimer) clock_.cancel(searchTimer_);
    if (retryTimer_ != Clock::kNoTimer) clock_.cancel(retryTimer_);
    playback_.reset();
    filterQueue_.shutdown();
    fileQueue_.shutdown();
    saveQueue_.shutdown();
}

TranscriptionHistoryManager& TranscriptionHistoryManager::shared() {
    static auto* instance =
        new TranscriptionHistoryManager(*Platform::shared().defaults, *Platform::shared().clock,
                                        NotificationCenter::shared(), &RecordingsManager::shared(),
                                        Platform::shared().audioFilePlayer);
    return *instance;
}

QString TranscriptionHistoryManager::capitalizedWords(const QString& text) {
    QString result;
    result.reserve(text.size());
    bool atWordStart = true;
    for (const QChar c : text) {
        result.append(atWordStart ? c.toUpper() : c.toLower());
        atWordStart = !(c.isLetterOrNumber() || c == QLatin1Char('\''));
    }
    return result;
}

bool TranscriptionHistoryManager::isRecordingFile(const QString& path, const QString& folder) {
    if (path.isEmpty() || folder.isEmpty()) return false;
    std::error_code ec;
    const fs::path file = fs::canonical(fs::path(QFile::encodeName(path).toStdString()), ec);
    if (ec || !fs::is_regular_file(file, ec) || ec) return false;
    const fs::path root = fs::canonical(fs::path(QFile::encodeName(folder).toStdString()), ec);
    if (ec) return false;
    // Inside: the folder's parts are a proper prefix of the file's.
    auto f = file.begin();
    for (auto r = root.begin(); r != root.end(); ++r, ++f)
        if (f == file.end() || *f != *r) return false;
    return f != file.end();
}

// --- Loading ---

QString TranscriptionHistoryManager::storePath(const Defaults& defaults) {
    return QDir(QFileInfo(defaults.filePath()).absolutePath()).filePath(HistoryStore::kFileName);
}

void TranscriptionHistoryManager::startLoad() {
    loading_ = true;
    saveQueue_.async([this, path = storePath(defaults_)] {
        auto result = std::make_shared<LoadResult>();
        disk_ = std::make_unique<Disk>();
        disk_->path = path;
        disk_->store = std::make_unique<HistoryStore>(path, &clock_);
        loadFromDisk(*result);
        const bool hadHistory = result->hadHistory;
        {
            std::lock_guard lock(loadMutex_);
            loadResult_ = std::move(result);
        }
        QMetaObject::invokeMethod(this, [this] { finishLoad(); }, Qt::QueuedConnection);
        // The rest of the store is read once, with nothing kept of it but its counts.
        if (disk_->windowed) scanStored(hadHistory);
    });
}

void TranscriptionHistoryManager::loadFromDisk(LoadResult& result) {
    HistoryStore& store = *disk_->store;
    QString error;
    // Only a store that was there before this start is a stored history.
    const bool storeWasThere = QFileInfo::exists(storePath(defaults_));
    bool usable = store.open(&error);
    if (store.movedAside()) {
        result.logLines << QStringLiteral("⚠️ The history file could not be read; moved it aside to ") +
                               *store.movedAside() +
                               QStringLiteral(" and started a fresh one with the %1 records it still gave")
                                   .arg(store.recovered());
        result.movedAside = store.movedAside();
        result.recovered = store.recovered();
    }
    // A newer version's file is read as it is and never written.
    const bool newer = usable && store.newerVersion();
    if (newer) {
        disk_->newer = true;
        result.logLines << QStringLiteral("⚠️ The history file was written by a newer version (schema %1); "
                                          "it is left as it is, and changes are kept beside it")
                               .arg(*store.newerVersion());
    }
    if (!usable) {
        result.storeError = error;
        // Such as a file another program holds locked: tried again when there is something to write.
        disk_->mayOpenLater = true;
    }

    // The list an older version kept in the settings, read here (a large value is
    // read from its file on first use).
    const QVariant stored = defaults_.value(kHistoryKey);
    std::optional<QJsonArray> list;
    if (stored.metaType().id() == QMetaType::QByteArray) {
        QJsonParseError parseError{};
        const QJsonDocument document = QJsonDocument::fromJson(stored.toByteArray(), &parseError);
        if (parseError.error == QJsonParseError::NoError && document.isArray()) list = document.array();
    }
    if (stored.isValid() && !list) {
        // Not a list at all: kept aside, under the first key that holds nothing else.
        result.unreadableValue = stored;
        QString key = kUnreadableKey;
        for (int n = 2; defaults_.containsStored(key) && defaults_.value(key) != stored; ++n)
            key = kUnreadableKey + QStringLiteral("-%1").arg(n);
        result.unreadableKey = key;
    }
    if (list && usable && !newer) {
        // Moved record by record, each at its place, with a note of the value: a
        // start that ends before the value is gone does not move it again.
        const QByteArray digest = QCryptographicHash::hash(stored.toByteArray(), QCryptographicHash::Sha256);
        std::optional<bool> moved = store.hasMoved(digest, &error);
        if (moved && !*moved) {
            QList<QByteArray> rows;
            rows.reserve(list->size());
            for (const QJsonValue& value : std::as_const(*list)) rows << HistoryStore::rowOf(value);
            // An older version writes every record in its own way: records are the
            // same when they read the same after a start.
            const auto sameAs = [](const QByteArray& row) {
                std::optional<TranscriptionHistoryItem> item = TranscriptionHistoryItem::decode(HistoryStore::valueOf(row));
                if (!item) return row;
                QStringList ignored;
                applyLoadRules(*item, ignored);
                return HistoryStore::rowOf(item->encode());
            };
            if (store.moveIn(rows, digest, sameAs, &error))
                result.logLines << QStringLiteral("📦 Moved %1 history records from the settings to ").arg(rows.size()) +
                                       storePath(defaults_);
            else
                moved.reset();
        }
        if (moved) {
            result.removeStoredValue = true;
        } else {
            // The list stays in the settings; this run's records wait for the exit.
            usable = false;
            result.storeError = error;
        }
    }
    if (list && !list->isEmpty()) result.hadHistory = true;

    if (!usable) {
        // Without a store the settings' list is shown as it is, and kept there.
        disk_->store.reset();
        if (!list) return;
        for (const QJsonValue& value : std::as_const(*list)) {
            if (std::optional<TranscriptionHistoryItem> item = TranscriptionHistoryItem::decode(value)) {
                applyLoadRules(*item, result.logLines);
                result.items.append(std::move(*item));
            }
        }
        return;
    }

    // Writes an earlier run kept beside the file go in first; those the file still
    // refuses wait with this run's.
    std::vector<HistoryStore::Write> adopted;
    for (const QString& file : HistoryStore::unsavedFiles(disk_->path)) {
        std::optional<HistoryStore::Unsaved> unsaved = HistoryStore::readUnsaved(file, &error);
        std::optional<qint64> fileTop = unsaved ? store.topPosition(&error) : std::nullopt;
        if (!fileTop) {
            result.logLines << QStringLiteral("⚠️ Left ") + file + QStringLiteral(" as it is: ") + error;
            continue;
        }
        const qint64 base = std::max(*fileTop, disk_->top);
        HistoryStore::raise(unsaved->writes, unsaved->base, base - unsaved->base);
        for (const HistoryStore::Write& w : unsaved->writes) disk_->top = std::max({disk_->top, w.position, w.last});
        if (adopted.empty() && store.apply(unsaved->writes, &error)) {
            QFile::remove(file);
            result.logLines << QStringLiteral("📦 Moved %1 history changes kept in ").arg(unsaved->writes.size()) +
                                   file + QStringLiteral(" into the store");
            continue;
        }
        if (result.writeError.isEmpty()) result.writeError = error;
        adopted.insert(adopted.end(), unsaved->writes.begin(), unsaved->writes.end());
        disk_->unsavedFiles << file;
    }
    disk_->unsaved = std::move(adopted);

    // With its index the store keeps the history: only the newest records are read
    // now, the others when a page or a search reaches them. Without one (the file
    // takes no new table) every record is read, as before.
    QString indexError;
    // A newer version's file is only read, whole, as it is.
    if (!newer && store.ensureIndex(&indexError)) {
        readNewest(result, storeWasThere);
        return;
    }
    result.logLines << QStringLiteral("⚠️ The history's search index cannot be made: ") + indexError;

    // Decoding is most of a long history's load: rows go to a few threads in
    // batches, and come back in their order.
    struct Row {
        qint64 position = 0;
        QByteArray json;  // after decoding: the rewritten row when the record changed
        std::optional<TranscriptionHistoryItem> item;
        QStringList logLines;
    };
    constexpr qsizetype kBatch = 2048;
    QThreadPool pool;
    pool.setMaxThreadCount(std::clamp(QThread::idealThreadCount() - 1, 1, 4));
    std::vector<HistoryStore::Write> rewrites;
    std::vector<Row> batch;
    batch.reserve(kBatch);
    const auto takeBatch = [&] {
        QtConcurrent::blockingMap(&pool, batch, [](Row& row) {
            row.item = TranscriptionHistoryItem::decode(HistoryStore::valueOf(row.json));
            row.json.clear();
            if (row.item && applyLoadRules(*row.item, row.logLines)) row.json = HistoryStore::rowOf(row.item->encode());
        });
        for (Row& row : batch) {
            result.logLines << row.logLines;
            // A record this version cannot read stays in its row, at its place.
            if (!row.item) continue;
            if (!row.json.isEmpty()) rewrites.push_back({HistoryStore::Write::Kind::put, row.position, row.json});
            disk_->positions.insert(row.item->id, row.position);
            result.items.append(std::move(*row.item));
        }
        batch.clear();
    };
    qint64 fileTop = 0;
    const bool read = store.forEachRow(
        [&](qint64 position, const QByteArray& json) {
            fileTop = std::max(fileTop, position);
            disk_->top = std::max(disk_->top, position);
            result.hadHistory = true;
            batch.push_back({position, json, std::nullopt, {}});
            if (qsizetype(batch.size()) == kBatch) takeBatch();
        },
        &error);
    takeBatch();
    disk_->known = fileTop;
    if (newer) {
        result.newerShown = read;
        if (!read) result.logLines << QStringLiteral("⚠️ The newer version's history does not read here: ") + error;
        return;
    }
    if (read && storeWasThere && !store.movedAside()) result.hadHistory = true;
    if (!read) {
        // What could be read is shown; nothing is written over what could not.
        result.storeError = error;
        disk_->store.reset();
        return;
    }
    if (!store.apply(rewrites, &error)) {
        result.writeError = error;
        // Older than what was kept beside the file: written first.
        rewrites.insert(rewrites.end(), disk_->unsaved.begin(), disk_->unsaved.end());
        disk_->unsaved = std::move(rewrites);
    }
}

void TranscriptionHistoryManager::readNewest(LoadResult& result, bool storeWasThere) {
    Disk& disk = *disk_;
    HistoryStore& store = *disk.store;
    disk.windowed = true;
    disk.localeKey = localeKeyNow();
    QString error;
    std::vector<HistoryStore::Write> rewrites;
    qint64 last = 0;
    qint64 fileTop = 0;
    const bool read = store.forEachRowWhile(
        [&](qint64 position, const QByteArray& json) {
            fileTop = std::max(fileTop, position);
            disk.top = std::max(disk.top, position);
            result.hadHistory = true;
            std::optional<TranscriptionHistoryItem> item =
                TranscriptionHistoryItem::decode(HistoryStore::valueOf(json));
            // A record this version cannot read stays in its row, at its place.
            if (!item) return true;
            if (applyLoadRules(*item, result.logLines)) {
                const QByteArray row = HistoryStore::rowOf(item->encode());
                rewrites.push_back(
                    {HistoryStore::Write::Kind::put, position, row, indexEntryOf(*item, row, disk.localeKey)});
            }
            disk.positions.insert(item->id, position);
            disk.ids.insert(position, item->id);
            result.items.append(std::move(*item));
            last = position;
            return result.items.size() < kRecordsInMemory;
        },
        &error);
    if (read && storeWasThere && !store.movedAside()) result.hadHistory = true;
    if (!read) {
        // What could be read is shown; nothing is written over what could not.
        result.storeError = error;
        disk.store.reset();
        disk.windowed = false;
        return;
    }
    // Newest first: the first row read is the file's top.
    disk.known = fileTop;
    result.windowed = true;
    if (result.items.size() == kRecordsInMemory) disk.floor = last;
    // The index of the last run counts the others; the scan that follows corrects it.
    disk.storedOnly = qsizetype(store.countIndexed(disk.floor, &error).value_or(0));
    result.storedOnly = disk.storedOnly;
    if (!store.apply(rewrites, &error)) {
        result.writeError = error;
        // Older than what was kept beside the file: written first.
        rewrites.insert(rewrites.end(), disk.unsaved.begin(), disk.unsaved.end());
        disk.unsaved = std::move(rewrites);
    }
}

void TranscriptionHistoryManager::scanStored(bool hadHistory) {
    Disk& disk = *disk_;
    if (!disk.store) return;
    HistoryStore& store = *disk.store;
    QString error;
    QHash<qint64, qint64> digests;
    if (!store.readIndexDigests(digests, &error)) {
        QMetaObject::invokeMethod(this, [this, error] { reportSaveFailure(error); }, Qt::QueuedConnection);
        return;
    }
    struct Row {
        qint64 position = 0;
        QByteArray json;
        std::optional<TranscriptionHistoryItem> item;
        QByteArray rewritten;  // when the load rules changed the record
        std::optional<HistoryStore::IndexEntry> entry;  // when the index lacks it
        QStringList logLines;
    };
    StatsManager::Totals far;
    qsizetype storedOnly = 0;
    QStringList logLines;
    std::vector<HistoryStore::Write> rewrites;
    std::vector<std::pair<qint64, HistoryStore::IndexEntry>> puts;
    // Small batches: what they decode is freed again at once, and the threads' heaps stay small.
    constexpr qsizetype kBatch = 256;
    QThreadPool pool;
    pool.setMaxThreadCount(std::clamp(QThread::idealThreadCount() - 1, 1, 4));
    std::vector<Row> batch;
    batch.reserve(kBatch);
    const qint64 floor = disk.floor;
    const QString localeKey = disk.localeKey;
    const auto takeBatch = [&] {
        QtConcurrent::blockingMap(&pool, batch, [&](Row& row) {
            row.item = TranscriptionHistoryItem::decode(HistoryStore::valueOf(row.json));
            if (!row.item) return;
            // The newest records had the load's rules applied as they were read.
            if (row.position < floor && applyLoadRules(*row.item, row.logLines))
                row.rewritten = HistoryStore::rowOf(row.item->encode());
            const QByteArray& stored = row.rewritten.isEmpty() ? row.json : row.rewritten;
            if (!row.rewritten.isEmpty() || digests.value(row.position, 0) != digestOf(stored, localeKey))
                row.entry = indexEntryOf(*row.item, stored, localeKey);
        });
        for (Row& row : batch) {
            logLines << row.logLines;
            const bool indexed = digests.remove(row.position) > 0;
            if (!row.item) {
                if (indexed) rewrites.push_back({HistoryStore::Write::Kind::put, row.position, row.json, std::nullopt});
                continue;
            }
            if (row.position < floor) {
                StatsManager::add(far, *row.item);
                ++storedOnly;
            }
            if (!row.rewritten.isEmpty())
                rewrites.push_back({HistoryStore::Write::Kind::put, row.position, row.rewritten, row.entry});
            else if (row.entry)
                puts.emplace_back(row.position, *row.entry);
        }
        batch.clear();
    };
    const bool read = store.forEachRow(
        [&](qint64 position, const QByteArray& json) {
            batch.push_back({position, json, std::nullopt, {}, std::nullopt, {}});
            if (qsizetype(batch.size()) == kBatch) takeBatch();
        },
        &error);
    takeBatch();
    if (!read) {
        // What could be read is shown; nothing is written over what could not.
        disk.store.reset();
        QMetaObject::invokeMethod(this, [this, error] { reportSaveFailure(error); }, Qt::QueuedConnection);
        return;
    }
    // Entries of rows another program removed.
    std::vector<qint64> removes(digests.keyBegin(), digests.keyEnd());
    if (!store.apply(rewrites, &error) || !store.writeIndex(puts, removes, &error))
        logLines << QStringLiteral("❌ Failed to save the history: ") + error;
    disk.storedOnly = storedOnly;
    QMetaObject::invokeMethod(
        this,
        [this, hadHistory, far, storedOnly, logLines] {
            for (const QString& line : logLines) Log::line(line);
            finishScan(hadHistory, far, storedOnly);
        },
        Qt::QueuedConnection);
}

void TranscriptionHistoryManager::finishScan(bool hadHistory, const StatsManager::Totals& stored,
                                             qsizetype storedOnly) {
    readingStore_ = false;
    // A clear since the load has emptied the store of them.
    if (!clearedSinceLoad_) storedOnly_ = storedOnly;
    if (hadHistory) {
        // The records in memory as they are now, and the others as the store has them.
        StatsManager::Totals totals = StatsManager::totalsOf(items_);
        if (!clearedSinceLoad_) {
            totals.transcriptions += stored.transcriptions;
            totals.words += stored.words;
            totals.audioSeconds += stored.audioSeconds;
            totals.savedSeconds += stored.savedSeconds;
        }
        stats_.store(totals);
    }
    triggerFilter(false);
}

void TranscriptionHistoryManager::finishLoad() {
    std::shared_ptr<LoadResult> result;
    {
        std::lock_guard lock(loadMutex_);
        result = std::exchange(loadResult_, nullptr);
    }
    if (!result || !loading_) return;
    loading_ = false;
    for (const QString& line : std::as_const(result->logLines)) Log::line(line);
    if (result->unreadableValue) {
        // One write of the settings holds both, so the value is never only gone.
        defaults_.set(result->unreadableKey, *result->unreadableValue);
        defaults_.remove(kHistoryKey);
    }
    if (result->removeStoredValue) defaults_.remove(kHistoryKey);
    if (result->movedAside) emit historySetAside(*result->movedAside, result->recovered);
    if (result->newerShown) {
        emit newerHistoryFound(*result->newerShown);
    } else if (!result->storeError.isEmpty()) {
        reportSaveFailure(result->storeError);
    } else if (!result->writeError.isEmpty()) {
        reportSaveFailure(result->writeError);
        scheduleRetry();
    }

    QList<TranscriptionHistoryItem> list = std::move(result->items);
    RowChanges rows;
    const bool changedMeanwhile = !changesWhileLoading_.empty();
    for (const Change& c : std::exchange(changesWhileLoading_, {})) c(list, rows);
    windowed_ = result->windowed;
    storedOnly_ = result->storedOnly;
    readingStore_ = windowed_;
    setItems(std::move(list));
    if (!rows.empty()) {
        std::lock_guard lock(pendingMutex_);
        pendingRows_.insert(pendingRows_.end(), std::make_move_iterator(rows.begin()),
                            std::make_move_iterator(rows.end()));
    }
    if (result->hadHistory || changedMeanwhile) saveHistory();
    // A windowed load counts the totals once the rest of the store is read.
    if (result->hadHistory && !windowed_) {
        // Counting the words of a long history is work for the worker.
        saveQueue_.async([this, snapshot = items_] {
            const StatsManager::Totals totals = StatsManager::totalsOf(snapshot);
            QMetaObject::invokeMethod(this, [this, totals] { stats_.store(totals); }, Qt::QueuedConnection);
        });
    }
    emit loaded();
}

// --- Changes ---

bool TranscriptionHistoryManager::change(const Change& c) {
    if (loading_) changesWhileLoading_.push_back(c);
    // Changed in place. With no query the shown list is this very list: it lets go
    // of it during the change, so that a change does not copy every record.
    const bool showsAll = filteredItems_.constData() == items_.constData();
    if (showsAll) filteredItems_ = {};
    RowChanges rows;
    bool changed = c(items_, rows);
    // Views read the shown list when told of the change.
    if (showsAll) filteredItems_ = items_;
    if (!changed && !loading_ && !farPage_.isEmpty()) {
        // A record of a page the store gave, older than those in memory.
        changed = c(farPage_, rows);
        for (const RowChange& row : rows)
            if (row.kind == RowChange::Kind::remove) storedOnly_ = std::max<qsizetype>(0, storedOnly_ - 1);
    }
    if (!changed) return false;
    emit itemsChanged();
    triggerFilter(false);
    // While loading, the change is replayed on the loaded list, which writes it.
    if (!loading_ && !rows.empty()) {
        std::lock_guard lock(pendingMutex_);
        pendingRows_.insert(pendingRows_.end(), std::make_move_iterator(rows.begin()),
                            std::make_move_iterator(rows.end()));
    }
    return true;
}

void TranscriptionHistoryManager::setItems(QList<TranscriptionHistoryItem> items) {
    items_ = std::move(items);
    emit itemsChanged();
    triggerFilter(false);
}

TranscriptionHistoryItem TranscriptionHistoryManager::addPendingItem(
    const QString& localUID, TranscriptionMode mode, const QString& audioFilePath, double duration,
    const std::optional<QList<WordTiming>>& wordTimings) {
    const QString modelId =
        defaults_.stringOr(TranscriptionService::kSelectedModelKey, TranscriptionService::kDefaultModel);
    TranscriptionHistoryItem item;
    item.uid = localUID;
    item.text = kProcessingText;
    item.date = clock_.now();
    item.duration = duration;
    item.audioFilePath = audioFilePath;
    item.model = TranscriptionService::getModelInfo(modelId).name;
    item.language = capitalizedWords(defaults_.stringOr(kSelectedLanguageKey, kDefaultLanguage));
    item.mode = mode;
    item.wordTimings = wordTimings;
    item.status = HistoryItemStatus::pending;
    // Privacy mode promises that no transcription history is stored.
    if (defaults_.boolOr(QStringLiteral("PrivacyModeEnabled"), false)) {
        Log::line(QStringLiteral("🔒 Privacy Mode: history item not stored"));
        return item;
    }

    change([item](QList<TranscriptionHistoryItem>& list, RowChanges& rows) {
        list.prepend(item);
        rows.push_back({RowChange::Kind::insert, item.id, item});
        return true;
    });
    saveHistory();
    Log::line(QStringLiteral("📝 Added pending history item: ") + localUID + QStringLiteral(" with mode: ") +
              TranscriptionModes::rawValue(mode));

    clock_.singleShot(kPendingTimeoutMs, this, [this, localUID] {
        for (const TranscriptionHistoryItem& candidate : std::as_const(items_)) {
            if (candidate.uid != localUID) continue;
            if (candidate.status != HistoryItemStatus::pending) return;
            Log::line(QStringLiteral("⚠️ Pending item ") + localUID + QStringLiteral(" timed out. Marking as failed."));
            HistoryUpdate update;
            update.errorMessage = QStringLiteral("Processing timed out");
            updateItemStatus(localUID, HistoryItemStatus::failed, update);
            return;
        }
    });
    return item;
}

void TranscriptionHistoryManager::updateItemStatus(const QString& localUID, HistoryItemStatus status,
                                                   const HistoryUpdate& update) {
    const bool found = change([localUID, status, update](QList<TranscriptionHistoryItem>& list, RowChanges& rows) {
        const auto it = std::find_if(list.begin(), list.end(),
                                     [&](const TranscriptionHistoryItem& i) { return i.uid == localUID; });
        if (it == list.end()) return false;
        TranscriptionHistoryItem& item = *it;
        item.status = status;
        item.errorMessage = update.errorMessage;
        item.errorCode = update.errorCode;
        if (update.text) item.text = *update.text;
        if (update.apiUID) item.apiUID = update.apiUID;
        if (update.audioTranscription) item.audioTranscription = update.audioTranscription;
        if (update.processingText) item.processingText = update.processingText;
        if (update.context) item.context = update.context;
        if (update.audioFilePath) item.audioFilePath = update.audioFilePath;
        if (update.wordTimings) item.wordTimings = update.wordTimings;
        if (update.isOffline) item.isOffline = *update.isOffline;
        if (update.confidence) item.confidence = update.confidence;
        if (update.isSuccessfulOffline) item.isSuccessfulOffline = *update.isSuccessfulOffline;
        item.capTexts();
        rows.push_back({RowChange::Kind::update, item.id, item});
        return true;
    });
    if (!found) {
        // While the stored list is read, the record may still come with it.
        if (!loading_) Log::line(QStringLiteral("⚠️ Could not find item with local UID: ") + localUID);
        return;
    }
    saveHistory();
    Log::line(QStringLiteral("✅ Updated item ") + localUID + QStringLiteral(" to status: ") +
              HistoryItemStatuses::rawValue(status));
}

void TranscriptionHistoryManager::updateRetryStatus(const QUuid& id, bool incrementRetry) {
    const QDateTime now = clock_.now();
    const bool found = change([id, incrementRetry, now](QList<TranscriptionHistoryItem>& list, RowChanges& rows) {
        const auto it =
            std::find_if(list.begin(), list.end(), [&](const TranscriptionHistoryItem& i) { return i.id == id; });
        if (it == list.end()) return false;
        if (incrementRetry) ++it->retryCount;
        it->lastRetryDate = now;
        it->storedLastRetryDate.reset();
        it->wordTimings.reset();
        rows.push_back({RowChange::Kind::update, it->id, *it});
        return true;
    });
    if (found) saveHistory();
}

void TranscriptionHistoryManager::markAsSuccessful(const QUuid& itemId, const QString& transcription,
                                                   const std::optional<QString>& apiUID) {
    const bool found = change([itemId, transcription, apiUID](QList<TranscriptionHistoryItem>& list, RowChanges& rows) {
        const auto it = std::find_if(list.begin(), list.end(),
                                     [&](const TranscriptionHistoryItem& i) { return i.id == itemId; });
        if (it == list.end()) return false;
        TranscriptionHistoryItem& item = *it;
        if (apiUID) item.uid = *apiUID;
        item.apiUID = apiUID;
        item.text = transcription;
        item.audioTranscription = transcription;
        item.status = HistoryItemStatus::completed;
        item.isSuccessfulOffline = true;
        item.isOffline = false;
        item.processingTime.reset();
        item.createdAt.reset();
        item.lastRetryDate.reset();
        item.storedLastRetryDate.reset();
        item.confidence.reset();
        item.errorMessage.reset();
        item.errorCode.reset();
        item.wordTimings.reset();
        item.capTexts();
        rows.push_back({RowChange::Kind::update, item.id, item});
        return true;
    });
    if (!found) return;
    saveHistory();
    Log::line(QStringLiteral("✅ Marked recording as successful in history"));
}

void TranscriptionHistoryManager::deleteItem(const TranscriptionHistoryItem& item) {
    if (item.audioFilePath) deleteRecordingFiles({*item.audioFilePath});
    const QUuid id = item.id;
    const bool found = change([id](QList<TranscriptionHistoryItem>& list, RowChanges& rows) {
        if (list.removeIf([&](const TranscriptionHistoryItem& i) { return i.id == id; }) == 0) return false;
        rows.push_back({RowChange::Kind::remove, id, {}});
        return true;
    });
    if (found) saveHistory();
}

void TranscriptionHistoryManager::clearHistory() {
    change([this](QList<TranscriptionHistoryItem>& list, RowChanges& rows) {
        QStringList paths;
        for (const TranscriptionHistoryItem& item : std::as_const(list))
            if (item.audioFilePath) paths << *item.audioFilePath;
        deleteRecordingFiles(paths);
        list.clear();
        // Records this version cannot read go too, and the recordings of those only the store holds.
        rows.push_back({RowChange::Kind::clear, {}, {}, recordingsFolder()});
        return true;
    });
    storedOnly_ = 0;
    farPage_.clear();
    if (!loading_) clearedSinceLoad_ = true;
    triggerFilter(false);
    saveHistory();
}

QString TranscriptionHistoryManager::recordingsFolder() const {
    return recordings_ ? recordings_->recordingsDirectory() : QString();
}

void TranscriptionHistoryManager::deleteRecordingFiles(QStringList paths) {
    const QString folder = recordingsFolder();
    if (paths.isEmpty() || folder.isEmpty()) return;
    fileQueue_.async([paths = std::move(paths), folder] {
        // Only a recording of ours: any other path is dropped and its file kept.
        // A file that cannot be removed is left; the record goes all the same.
        for (const QString& path : paths)
            if (isRecordingFile(path, folder)) QFile::remove(QFileInfo(path).canonicalFilePath());
    });
}

// --- Saving ---

void TranscriptionHistoryManager::saveHistory() {
    // The load's end hands on the changes made meanwhile.
    if (loading_) return;
    {
        std::lock_guard lock(pendingMutex_);
        if (writeQueued_) return;
        writeQueued_ = true;
    }
    // The manager outlives this work: its destructor finishes the queue first.
    saveQueue_.async([this] { writePending(); });
}

void TranscriptionHistoryManager::writePending() {
    RowChanges rows;
    {
        std::lock_guard lock(pendingMutex_);
        rows.swap(pendingRows_);
        writeQueued_ = false;
    }
    if (!disk_) return;
    Disk& disk = *disk_;
    std::vector<HistoryStore::Write>& writes = disk.unsaved;
    for (const RowChange& row : rows) {
        switch (row.kind) {
        case RowChange::Kind::insert: {
            // Newest first: a new record goes above every other.
            const qint64 position = ++disk.top;
            disk.positions.insert(row.id, position);
            disk.ids.insert(position, row.id);
            const QByteArray json = HistoryStore::rowOf(row.item.encode());
            writes.push_back(
                {HistoryStore::Write::Kind::put, position, json, indexEntryOf(row.item, json, disk.localeKey)});
            break;
        }
        case RowChange::Kind::update: {
            const auto it = disk.positions.constFind(row.id);
            if (it != disk.positions.constEnd()) {
                const QByteArray json = HistoryStore::rowOf(row.item.encode());
                writes.push_back(
                    {HistoryStore::Write::Kind::put, *it, json, indexEntryOf(row.item, json, disk.localeKey)});
            }
            break;
        }
        case RowChange::Kind::remove:
            if (const auto it = disk.positions.find(row.id); it != disk.positions.end()) {
                writes.push_back({HistoryStore::Write::Kind::remove, *it, {}});
                if (*it < disk.floor) disk.storedOnly = std::max<qsizetype>(0, disk.storedOnly - 1);
                disk.ids.remove(*it);
                disk.positions.erase(it);
            }
            break;
        case RowChange::Kind::clear:
            if (disk.store && disk.storedOnly > 0) deleteStoredRecordings(row.folder);
            // Every row the list came from; rows of the file never read stay.
            writes.push_back({HistoryStore::Write::Kind::clear, disk.ownFrom, {}, std::nullopt, disk.top});
            disk.positions.clear();
            disk.ids.clear();
            disk.storedOnly = 0;
            disk.farMatches.clear();
            break;
        }
    }
    QString error;
    switch (disk.write(&error)) {
    case Disk::Outcome::saved:
        break;
    case Disk::Outcome::failed:
        QMetaObject::invokeMethod(
            this,
            [this, error] {
                reportSaveFailure(error);
                scheduleRetry();
            },
            Qt::QueuedConnection);
        return;
    case Disk::Outcome::held:
        return;  // told at the load's end
    }
    ++savedSequence_;
    QMetaObject::invokeMethod(this, [this] { announceSaved(); }, Qt::QueuedConnection);
}

void TranscriptionHistoryManager::deleteStoredRecordings(const QString& folder) {
    if (folder.isEmpty()) return;
    QStringList paths;
    QString error;
    disk_->store->forEachRow(
        [&](qint64 position, const QByteArray& json) {
            if (position >= disk_->floor) return;
            const QString path =
                HistoryStore::valueOf(json).toObject().value(QStringLiteral("audioFilePath")).toString();
            if (!path.isEmpty()) paths << path;
        },
        &error);
    if (paths.isEmpty()) return;
    fileQueue_.async([paths = std::move(paths), folder] {
        for (const QString& path : paths)
            if (isRecordingFile(path, folder)) QFile::remove(QFileInfo(path).canonicalFilePath());
    });
}

void TranscriptionHistoryManager::announceSaved() {
    const std::uint64_t saved = savedSequence_.load();
    if (saved <= announcedSequence_) return;
    announcedSequence_ = saved;
    if (retryTimer_ != Clock::kNoTimer) clock_.cancel(std::exchange(retryTimer_, Clock::kNoTimer));
    retryDelayMs_ = kSaveRetryFirstMs;
    if (failing_) {
        failing_ = false;
        Log::line(QStringLiteral("✅ The history is saved again"));
    }
    notifications_.post(kUpdatedNotification);
    Log::line(QStringLiteral("📢 Posted TranscriptionHistoryUpdated notification"));
}

void TranscriptionHistoryManager::reportSaveFailure(const QString& reason) {
    Log::line(QStringLiteral("❌ Failed to save the history: ") + reason);
    if (failing_) return;
    failing_ = true;
    emit saveFailed(reason);
}

void TranscriptionHistoryManager::scheduleRetry() {
    if (retryTimer_ != Clock::kNoTimer) return;
    retryTimer_ = clock_.singleShot(retryDelayMs_, this, [this] {
        retryTimer_ = Clock::kNoTimer;
        retryDelayMs_ = std::min(retryDelayMs_ * 2, kSaveRetryLongestMs);
        saveHistory();
    });
}

void TranscriptionHistoryManager::saveOrKeepBeside() {
    if (!disk_ || disk_->unsaved.empty()) return;
    Disk& disk = *disk_;
    QString error;
    if (disk.write(&error) == Disk::Outcome::saved) {
        ++savedSequence_;
        return;
    }
    QString file;
    if (!HistoryStore::writeUnsaved(disk.path, {disk.known, disk.unsaved}, clock_.now(), &file, &error)) {
        Log::line(QStringLiteral("❌ %1 history changes could not be kept beside the history file: ")
                      .arg(disk.unsaved.size()) +
                  error);
        return;
    }
    // The new file holds what the earlier ones held.
    for (const QString& earlier : std::exchange(disk.unsavedFiles, {file}))
        if (earlier != file) QFile::remove(earlier);
    Log::line(QStringLiteral("💾 Kept %1 history changes in ").arg(disk.unsaved.size()) + file +
              QStringLiteral("; the next start writes them into the history"));
}

void TranscriptionHistoryManager::flushPendingSaves() {
    saveQueue_.drain();
    if (loading_) finishLoad();
    saveQueue_.drain();
    saveQueue_.async([this] { saveOrKeepBeside(); });
    saveQueue_.drain();
    announceSaved();
    fileQueue_.drain();
    filterQueue_.drain();
}

// --- Pages and search ---

void TranscriptionHistoryManager::setItemsPerPage(int count) {
    itemsPerPage_ = std::max(1, count);
    clampPage();
    emit pageChanged();
    requestFarPage();
}

std::optional<TranscriptionHistoryItem> TranscriptionHistoryManager::find(const QUuid& id) const {
    for (const QList<TranscriptionHistoryItem>* list : {&items_, &farPage_})
        for (const TranscriptionHistoryItem& item : *list)
            if (item.id == id) return item;
    return std::nullopt;
}

bool TranscriptionHistoryManager::isPageRead() const {
    const qsizetype start = qsizetype(currentPage_ - 1) * itemsPerPage_;
    const qsizetype end = std::min<qsizetype>(filteredCount(), start + itemsPerPage_);
    return end <= filteredItems_.size() || start >= end || farPageShown_ == farPageRequest_.load();
}

qsizetype TranscriptionHistoryManager::filteredCount() const { return filteredItems_.size() + farMatches_; }

QList<TranscriptionHistoryItem> TranscriptionHistoryManager::paginatedItems() const {
    const qsizetype n = filteredCount();
    const qsizetype start = qsizetype(currentPage_ - 1) * itemsPerPage_;
    if (start < 0 || start >= n) return {};
    const qsizetype end = std::min<qsizetype>(n, start + itemsPerPage_);
    // A page among the records in memory, or the one the store gave last.
    if (end <= filteredItems_.size()) return filteredItems_.mid(start, end - start);
    return farPage_;
}

int TranscriptionHistoryManager::totalPages() const {
    const qsizetype n = filteredCount();
    return std::max<int>(1, int((n + itemsPerPage_ - 1) / itemsPerPage_));
}

QString TranscriptionHistoryManager::pageInfo() const {
    const qsizetype n = filteredCount();
    if (n == 0) return LocalizationService::shared().localizedString(QStringLiteral("No items"));
    const qsizetype first = qsizetype(currentPage_ - 1) * itemsPerPage_ + 1;
    const qsizetype last = std::min<qsizetype>(n, qsizetype(currentPage_) * itemsPerPage_);
    return LocalizationService::shared().localizedString(QStringLiteral("%1-%2 of %3")).arg(first).arg(last).arg(n);
}

void TranscriptionHistoryManager::nextPage() {
    if (currentPage_ >= totalPages()) return;
    ++currentPage_;
    emit pageChanged();
    requestFarPage();
}

void TranscriptionHistoryManager::previousPage() {
    if (currentPage_ < 2) return;
    --currentPage_;
    emit pageChanged();
    requestFarPage();
}

void TranscriptionHistoryManager::goToPage(int page) {
    currentPage_ = std::clamp(page, 1, totalPages());
    emit pageChanged();
    requestFarPage();
}

void TranscriptionHistoryManager::clampPage() { currentPage_ = std::clamp(currentPage_, 1, totalPages()); }

void TranscriptionHistoryManager::requestFarPage() {
    const std::uint64_t request = ++farPageRequest_;
    const qsizetype inMemory = filteredItems_.size();
    const qsizetype start = qsizetype(currentPage_ - 1) * itemsPerPage_;
    const qsizetype end = std::min<qsizetype>(filteredCount(), start + itemsPerPage_);
    if (!windowed_ || end <= inMemory || start >= end) return;
    const qsizetype offset = std::max<qsizetype>(0, start - inMemory);
    const qsizetype limit = end - std::max(start, inMemory);
    const std::uint64_t generation = filterGeneration_.load();
    saveQueue_.async([this, request, generation, offset, limit] {
        if (request != farPageRequest_.load() || !disk_ || !disk_->store) return;
        Disk& disk = *disk_;
        QList<std::pair<qint64, QByteArray>> rows;
        QString error;
        bool read = true;
        if (disk.farQuery) {
            const qsizetype end = std::min<qsizetype>(qsizetype(disk.farMatches.size()), offset + limit);
            for (qsizetype i = offset; i < end; ++i) {
                const std::optional<QByteArray> json = disk.store->readRow(disk.farMatches[size_t(i)], &error);
                if (!json) {
                    read = false;
                    break;
                }
                if (!json->isEmpty()) rows.append({disk.farMatches[size_t(i)], *json});
            }
        } else {
            read = disk.store->forEachIndexed(
                disk.floor, offset, limit,
                [&](qint64 position, const QByteArray& json) { rows.append({position, json}); }, &error);
        }
        QList<TranscriptionHistoryItem> items;
        for (const auto& [position, json] : std::as_const(rows)) {
            std::optional<TranscriptionHistoryItem> item =
                TranscriptionHistoryItem::decode(HistoryStore::valueOf(json));
            if (!item) continue;
            // The same record keeps the same id however often its page is read.
            const auto known = disk.ids.constFind(position);
            if (known != disk.ids.constEnd()) {
                item->id = *known;
            } else {
                disk.ids.insert(position, item->id);
                disk.positions.insert(item->id, position);
            }
            items.append(std::move(*item));
        }
        QMetaObject::invokeMethod(
            this,
            [this, request, generation, read, error, items = std::move(items)]() mutable {
                if (!read) Log::line(QStringLiteral("❌ Failed to read the history: ") + error);
                applyFarPage(request, generation, std::move(items));
            },
            Qt::QueuedConnection);
    });
}

void TranscriptionHistoryManager::applyFarPage(std::uint64_t request, std::uint64_t generation,
                                               QList<TranscriptionHistoryItem> items) {
    if (request != farPageRequest_.load() || generation != filterGeneration_.load()) return;
    const qsizetype start = qsizetype(currentPage_ - 1) * itemsPerPage_;
    // The page's first records may still be among those in memory.
    QList<TranscriptionHistoryItem> page = filteredItems_.mid(std::min(start, filteredItems_.size()));
    page.append(std::move(items));
    farPage_ = std::move(page);
    farPageShown_ = request;
    emit pageChanged();
}

void TranscriptionHistoryManager::updateSearchText(const QString& query) {
    searchText_ = query;
    currentPage_ = 1;
    emit pageChanged();
    triggerFilter(true);
}

void TranscriptionHistoryManager::triggerFilter(bool debounce) {
    // A newer filter replaces one still waiting.
    if (searchTimer_ != Clock::kNoTimer) clock_.cancel(std::exchange(searchTimer_, Clock::kNoTimer));
    if (!debounce) {
        performFilter();
        return;
    }
    searchTimer_ = clock_.singleShot(kSearchDebounceMs, this, [this] {
        searchTimer_ = Clock::kNoTimer;
        performFilter();
    });
}

// What the search reads of each record, case-folded once: its text (while it is the
// same text) and its date as the pattern writes it.
struct TranscriptionHistoryManager::SearchIndex {
    struct Entry {
        QString text;  // shares the record's, to tell a changed text
        QString foldedText;
        QString foldedDate;
    };
    QHash<QUuid, Entry> entries;

    bool matches(const TranscriptionHistoryItem& item, const QString& foldedQuery) {
        auto it = entries.find(item.id);
        if (it == entries.end()) {
            it = entries.insert(item.id, {item.text, item.text.toCaseFolded(),
                                          QLocale().toString(item.date.toLocalTime(), kSearchDatePattern)
                                              .toCaseFolded()});
        } else if (it->text.constData() != item.text.constData() || it->text.size() != item.text.size()) {
            it->text = item.text;
            it->foldedText = item.text.toCaseFolded();
        }
        // Folded on both sides, a plain search finds what a case-blind one would.
        return it->foldedText.contains(foldedQuery) || it->foldedDate.contains(foldedQuery);
    }
};

bool TranscriptionHistoryManager::isSearching() const {
    return searchTimer_ != Clock::kNoTimer || filterPending_ || storeSearchPending_;
}

void TranscriptionHistoryManager::performFilter() {
    const std::uint64_t generation = ++filterGeneration_;
    filterPending_ = !searchText_.isEmpty();
    storeSearchPending_ = false;
    if (searchText_.isEmpty()) {
        farMatches_ = storedOnly_;
        if (windowed_) saveQueue_.async([this] { disk_->farQuery = false; });
        applyFilter(generation, items_);
        return;
    }
    storeSearchPending_ = windowed_ && storedOnly_ > 0;
    if (storeSearchPending_) searchStored(generation, searchText_.toCaseFolded().toUtf8());
    else farMatches_ = 0;
    if (!searchIndex_) searchIndex_ = std::make_shared<SearchIndex>();
    filterQueue_.async([this, generation, index = searchIndex_, snapshot = items_,
                        folded = searchText_.toCaseFolded()] {
        if (generation != filterGeneration_.load()) return;  // a newer one is queued
        // Records long gone go too.
        if (index->entries.size() > 2 * snapshot.size() + 64) index->entries.clear();
        QList<TranscriptionHistoryItem> found;
        for (const TranscriptionHistoryItem& item : snapshot) {
            if (generation != filterGeneration_.load()) return;
            if (index->matches(item, folded)) found.append(item);
        }
        QMetaObject::invokeMethod(
            this, [this, generation, found = std::move(found)]() mutable { applyFilter(generation, std::move(found)); },
            Qt::QueuedConnection);
    });
}

void TranscriptionHistoryManager::applyFilter(std::uint64_t generation, QList<TranscriptionHistoryItem> matches) {
    if (generation != filterGeneration_.load()) return;  // stale
    filterPending_ = false;
    filteredItems_ = std::move(matches);
    clampPage();
    emit pageChanged();
    requestFarPage();
}

void TranscriptionHistoryManager::searchStored(std::uint64_t generation, const QByteArray& folded) {
    // The rows the store alone holds, through its index, after every write queued so far.
    saveQueue_.async([this, generation, folded] {
        if (generation != filterGeneration_.load() || !disk_) return;
        Disk& disk = *disk_;
        QString error;
        std::optional<std::vector<qint64>> found =
            disk.store ? disk.store->findIndexed(disk.floor, folded, &error) : std::vector<qint64>();
        if (!found) Log::line(QStringLiteral("❌ Failed to search the history: ") + error);
        disk.farMatches = found.value_or(std::vector<qint64>());
        disk.farQuery = true;
        const qsizetype count = qsizetype(disk.farMatches.size());
        QMetaObject::invokeMethod(
            this,
            [this, generation, count] {
                if (generation != filterGeneration_.load()) return;
                storeSearchPending_ = false;
                farMatches_ = count;
                clampPage();
                emit pageChanged();
                requestFarPage();
            },
            Qt::QueuedConnection);
    });
}

// --- Playback ---

void TranscriptionHistoryManager::playAudio(const TranscriptionHistoryItem& item) {
    Log::line(QStringLiteral("▶️ Play requested for item: ") + item.uid);
    stopPlayback();
    const std::uint64_t request = playRequest_;
    const QString folder = recordingsFolder();
    if (!item.audioFilePath || !player_ || folder.isEmpty()) {
        Log::line(QStringLiteral("⚠️ Audio file missing for play request"));
        return;
    }
    const QString path = *item.audioFilePath;
    fileQueue_.async([this, item, path, folder, request] {
        const bool playable = isRecordingFile(path, folder);
        QMetaObject::invokeMethod(
            this,
            [this, item, path, request, playable] {
                // A stop or a newer play came first.
                if (request != playRequest_) return;
                if (!playable) {
                    Log::line(QStringLiteral("⚠️ Audio file missing for play request"));
                    return;
                }
                startPlayback(item, path, request);
            },
            Qt::QueuedConnection);
    });
}

void TranscriptionHistoryManager::startPlayback(const TranscriptionHistoryItem& item, const QString& path,
                                                std::uint64_t request) {
    Log::line(QStringLiteral("🎧 Initializing audio player for: ") + path);
    QString error;
    playback_ = player_->open(path, &error);
    if (!playback_) {
        Log::line(QStringLiteral("Failed to play audio: ") + error);
        stopPlayback();
        return;
    }
    // Both come back through the loop: the player is never dropped inside its own call.
    playback_->setFinishedHandler([this, request] {
        QMetaObject::invokeMethod(this, [this, request] { playbackEnded(request, std::nullopt); },
                                  Qt::QueuedConnection);
    });
    playback_->setErrorHandler([this, request](const QString& text) {
        QMetaObject::invokeMethod(this, [this, request, text] { playbackEnded(request, text); },
                                  Qt::QueuedConnection);
    });
    playback_->play();
    currentlyPlayingItemID_ = item.id;
    isPlaying_ = true;
    playbackTimer_ = clock_.repeating(kPlaybackTickMs, this, [this] { updatePlaybackProgress(); });
    updatePlaybackProgress();
    Log::line(QStringLiteral("✅ Audio playback started"));
    emit playbackChanged();
}

void TranscriptionHistoryManager::playbackEnded(std::uint64_t request, const std::optional<QString>& error) {
    if (request != playRequest_ || !playback_) return;
    if (error) Log::line(QStringLiteral("Failed to play audio: ") + *error);
    stopPlayback();
}

void TranscriptionHistoryManager::updatePlaybackProgress() {
    if (!playback_) return;
    const double duration = playback_->duration();
    const double position = playback_->currentTime();
    const double progress = duration > 0 ? std::clamp(position / duration, 0.0, 1.0) : 0.0;
    if (progress == playbackProgress_ && position == playbackPosition_) return;
    playbackProgress_ = progress;
    playbackPosition_ = position;
    emit playbackChanged();
}

void TranscriptionHistoryManager::stopPlayback() {
    if (playback_) {
        Log::line(QStringLiteral("🛑 Stopping playback... (Is playing: ") +
                  (playback_->isPlaying() ? QStringLiteral("true") : QStringLiteral("false")) + QStringLiteral(")"));
        playback_->stop();
    } else {
        Log::line(QStringLiteral("🛑 stopPlayback called, but audioPlayer is nil."));
    }
    playback_.reset();
    if (playbackTimer_ != Clock::kNoTimer) clock_.cancel(std::exchange(playbackTimer_, Clock::kNoTimer));
    ++playRequest_;  // answers for earlier requests are dropped
    isPlaying_ = false;
    playbackProgress_ = 0.0;
    playbackPosition_ = 0.0;
    currentlyPlayingItemID_.reset();
    Log::line(QStringLiteral("✅ Playback state reset"));
    emit playbackChanged();
}

void TranscriptionHistoryManager::seekPlayback(double seconds) {
    if (!playback_) return;
    playback_->setCurrentTime(seconds);
    updatePlaybackProgress();
}
