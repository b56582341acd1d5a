/*
 * Boils a list of history records down to four totals and keeps them in the defaults. totalsOf
 * runs add over the list, and store writes the result and then queues the notification;
 * recalculateFromHistory is those two steps in a row. getWordsPerMinute reads the stored values
 * back instead of keeping a copy, so it reflects whatever store wrote last.
 */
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
    // Tab, the control breaks 0x0A to 0x0D, 0x85 and the line and paragraph separators are not in
    // the space category, so they are tested by code.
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
            // A run of breaks only clears the flag, so "one  two" counts 2 and an empty or blank
            // text 0.
            inWord = false;
        } else if (!inWord) {
            inWord = true;
            ++words;
        }
    }
    return words;
}

StatsManager::Totals StatsManager::totalsOf(const QList<TranscriptionHistoryItem>& items) {
    Totals totals;
    for (const TranscriptionHistoryItem& item : items) add(totals, item);
    return totals;
}

void StatsManager::add(Totals& totals, const TranscriptionHistoryItem& item) {
    ++totals.transcriptions;
    const qint64 w = countWords(item.text);
    totals.words += w;
    totals.audioSeconds += item.duration;
    const double typing = static_cast<double>(w) / kTypingWordsPerMinute * 60.0 - item.duration;
    // 80 words take 120 s to type at 40 a minute; spoken in 30 s they save 90. Dictation slower
    // than typing adds nothing, so it cannot lower the total.
    if (typing >= 0) totals.savedSeconds += typing;
}

void StatsManager::recalculateFromHistory(const QList<TranscriptionHistoryItem>& items) { store(totalsOf(items)); }

void StatsManager::store(const Totals& totals) {
    Log::line(QStringLiteral("📊 Recalculating stats from %1 history items...").arg(totals.transcriptions));
    defaults_.set(kTotalTranscriptionsKey, totals.transcriptions);
    defaults_.set(kTotalWordsKey, totals.words);
    defaults_.set(kTotalAudioDurationKey, totals.audioSeconds);
    defaults_.set(kTotalTimeSavedKey, totals.savedSeconds);
    Log::line(QStringLiteral("✅ Stats Recalculated: %1 words, %2s duration")
                  .arg(totals.words)
                  .arg(totals.audioSeconds, 0, 'f', 1));
    // Queued, so listeners run from the event loop after store has returned, with all four values
    // written.
    QMetaObject::invokeMethod(this, [this] { notifications_.post(kUpdatedNotification); }, Qt::QueuedConnection);
}

double StatsManager::getWordsPerMinute() const {
    const double minutes = defaults_.doubleOr(kTotalAudioDurationKey, 0) / 60.0;
    // Guards the division when no audio is stored.
    if (minutes <= 0) return 0;
    return static_cast<double>(defaults_.intOr(kTotalWordsKey, 0)) / minutes;
}
