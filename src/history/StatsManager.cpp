#include "history/StatsManager.h"

#include "app/NotificationCenter.h"
#include "history/TranscriptionHistoryManager.h"
#include "platform/Defaults.h"
#include "platform/Log.h"
#include "platform/Platform.h"

#include <QMetaObject>

namespace {
// White space and line breaks: Unicode space separators, tab and the line breaks.
bool isBreak(QChar c) {
    const char16_t u = c.unicode();
    return c.category() == QChar::Separator_Space || u == u'\t' || (u >= 0x0A && u <= 0x0D) || u == 0x85 ||
           u == 0x2028 || u == 0x2029;
}
}  // namespace

StatsManager::StatsManager(Defaults& defaults, NotificationCenter& notifications, QObject* parent)
    : QObject(parent), defaults_(defaults), notifications_(notifications) {}

StatsManager& StatsManager::shared() {
    static StatsManager* instance = [] {
        // The history store recomputes the totals when its load ends.
        TranscriptionHistoryManager::shared();
        return new StatsManager(*Platform::shared().defaults, NotificationCenter::shared());
    }();
    return *instance;
}

qint64 StatsManager::countWords(const QString& text) {
    qint64 words = 0;
    bool inWord = false;
    for (const QChar c : text) {
        if (isBreak(c)) {
            inWord = false;
        } else if (!inWord) {
            inWord = true;
            ++words;
        }
    }
    return words;
}

void StatsManager::recalculateFromHistory(const QList<TranscriptionHistoryItem>& items) {
    Log::line(QStringLiteral("📊 Recalculating stats from %1 history items...").arg(items.size()));
    qint64 words = 0;
    double audio = 0;
    double saved = 0;
    for (const TranscriptionHistoryItem& item : items) {
        const qint64 w = countWords(item.text);
        words += w;
        audio += item.duration;
        const double typing = static_cast<double>(w) / kTypingWordsPerMinute * 60.0 - item.duration;
        if (typing >= 0) saved += typing;
    }
    defaults_.set(kTotalTranscriptionsKey, static_cast<qint64>(items.size()));
    defaults_.set(kTotalWordsKey, words);
    defaults_.set(kTotalAudioDurationKey, audio);
    defaults_.set(kTotalTimeSavedKey, saved);
    Log::line(QStringLiteral("✅ Stats Recalculated: %1 words, %2s duration").arg(words).arg(audio, 0, 'f', 1));
    QMetaObject::invokeMethod(this, [this] { notifications_.post(kUpdatedNotification); }, Qt::QueuedConnection);
}

double StatsManager::getWordsPerMinute() const {
    const double minutes = defaults_.doubleOr(kTotalAudioDurationKey, 0) / 60.0;
    if (minutes <= 0) return 0;
    return static_cast<double>(defaults_.intOr(kTotalWordsKey, 0)) / minutes;
}
