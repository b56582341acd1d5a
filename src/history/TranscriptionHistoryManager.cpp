#include "history/TranscriptionHistoryManager.h"

#include "app/NotificationCenter.h"
#include "platform/Clock.h"
#include "platform/Defaults.h"
#include "platform/Log.h"
#include "platform/Platform.h"
#include "transcription/TranscriptionService.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

TranscriptionHistoryManager::TranscriptionHistoryManager(Defaults& defaults, Clock& clock,
                                                         NotificationCenter& notifications, QObject* parent)
    : QObject(parent), defaults_(defaults), clock_(clock), notifications_(notifications) {
    if (QCoreApplication* app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, &TranscriptionHistoryManager::flushPendingSaves);
    loadHistory();
}

TranscriptionHistoryManager::~TranscriptionHistoryManager() {
    flushPendingSaves();
    saveQueue_.shutdown();
}

TranscriptionHistoryManager& TranscriptionHistoryManager::shared() {
    static auto* instance = new TranscriptionHistoryManager(*Platform::shared().defaults, *Platform::shared().clock,
                                                            NotificationCenter::shared());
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

void TranscriptionHistoryManager::setItems(QList<TranscriptionHistoryItem> items) {
    items_ = std::move(items);
    emit itemsChanged();
}

void TranscriptionHistoryManager::loadHistory() {
    const std::optional<QByteArray> data = defaults_.dataValue(kHistoryKey);
    if (!data) return;
    std::optional<TranscriptionHistoryItem::DecodedList> decoded = TranscriptionHistoryItem::decodeList(*data);
    // Not a list at all: the stored value stays untouched until a later save
    // replaces it with a list that was really built.
    if (!decoded) return;

    QList<TranscriptionHistoryItem> loaded;
    loaded.reserve(decoded->items.size());
    for (TranscriptionHistoryItem item : std::as_const(decoded->items)) {
        // A history grown by an oversized reply shrinks back at the first save.
        item.capTexts();
        if (item.audioFilePath && !QFileInfo::exists(*item.audioFilePath)) {
            Log::line(QStringLiteral("⚠️ Audio file missing for item ") + item.uid +
                      QStringLiteral(". Clearing audio path."));
            item.audioFilePath.reset();
        }
        if (item.audioFilePath && !item.isSuccessfulOffline) {
            item.isOffline = true;
            item.confidence = 0.85F;
            item.isSuccessfulOffline = true;
        } else if (item.status == HistoryItemStatus::pending) {
            Log::line(QStringLiteral("⚠️ Found stuck pending item: ") + item.uid + QStringLiteral(", marking as failed"));
            item.status = HistoryItemStatus::failed;
            item.errorMessage = QStringLiteral("Transcription interrupted (app restart)");
        }
        loaded.append(std::move(item));
    }
    undecodedItems_ = decoded->undecoded;
    setItems(std::move(loaded));
    saveHistory();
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

    QList<TranscriptionHistoryItem> items = items_;
    items.prepend(item);
    setItems(std::move(items));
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
    qsizetype index = -1;
    for (qsizetype i = 0; i < items_.size(); ++i) {
        if (items_.at(i).uid == localUID) {
            index = i;
            break;
        }
    }
    if (index < 0) {
        Log::line(QStringLiteral("⚠️ Could not find item with local UID: ") + localUID);
        return;
    }
    TranscriptionHistoryItem item = items_.at(index);
    item.id = QUuid::createUuid();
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

    QList<TranscriptionHistoryItem> items = items_;
    items.replace(index, item);
    setItems(std::move(items));
    saveHistory();
    Log::line(QStringLiteral("✅ Updated item ") + localUID + QStringLiteral(" to status: ") +
              HistoryItemStatuses::rawValue(status));
}

void TranscriptionHistoryManager::clearHistory() {
    for (const TranscriptionHistoryItem& item : std::as_const(items_))
        if (item.audioFilePath && QFileInfo::exists(*item.audioFilePath)) QFile::remove(*item.audioFilePath);
    undecodedItems_ = QJsonArray();
    setItems({});
    saveHistory();
}

void TranscriptionHistoryManager::saveHistory() {
    const std::uint64_t sequence = ++lastSaveSequence_;
    saveQueue_.async([this, sequence, snapshot = items_, undecoded = undecodedItems_] {
        // A record that does not encode stores nothing and announces nothing.
        const std::optional<QByteArray> bytes = TranscriptionHistoryItem::encodeList(snapshot, undecoded);
        if (!bytes) return;
        {
            std::lock_guard lock(encodedMutex_);
            if (sequence <= encodedSequence_) return;
            encodedSequence_ = sequence;
            encodedHistory_ = *bytes;
        }
        // The manager outlives this work: its destructor finishes the queue first.
        QMetaObject::invokeMethod(this, [this] { applyEncodedHistory(); }, Qt::QueuedConnection);
    });
}

void TranscriptionHistoryManager::applyEncodedHistory() {
    std::uint64_t sequence = 0;
    QByteArray bytes;
    {
        std::lock_guard lock(encodedMutex_);
        sequence = encodedSequence_;
        bytes = encodedHistory_;
    }
    if (sequence <= lastWrittenSequence_) return;
    lastWrittenSequence_ = sequence;
    defaults_.set(kHistoryKey, bytes);
    notifications_.post(kUpdatedNotification);
    Log::line(QStringLiteral("📢 Posted TranscriptionHistoryUpdated notification"));
}

void TranscriptionHistoryManager::flushPendingSaves() {
    saveQueue_.drain();
    applyEncodedHistory();
}

void TranscriptionHistoryManager::stopPlayback() {
    Log::line(QStringLiteral("🛑 stopPlayback called, but audioPlayer is nil."));
    isPlaying_ = false;
    playbackProgress_ = 0.0;
    currentlyPlayingItemID_.reset();
    Log::line(QStringLiteral("✅ Playback state reset"));
    emit playbackChanged();
}
