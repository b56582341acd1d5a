#pragma once
#include "history/TranscriptionHistoryItem.h"

#include <QList>
#include <QObject>
#include <QString>

class Defaults;
class NotificationCenter;

// The all-time totals of the local history (dictations, words, seconds of audio,
// seconds saved against typing), kept in the defaults where the status menu and
// the account pane read them. Keeps no state of its own. Main thread only.
class StatsManager : public QObject {
    Q_OBJECT
public:
    static inline const QString kTotalTranscriptionsKey = QStringLiteral("stats_total_transcriptions");
    static inline const QString kTotalWordsKey = QStringLiteral("stats_total_words");
    static inline const QString kTotalAudioDurationKey = QStringLiteral("stats_total_audio_duration_seconds");
    static inline const QString kTotalTimeSavedKey = QStringLiteral("stats_total_time_saved_seconds");
    static inline const QString kUpdatedNotification = QStringLiteral("StatsUpdated");
    static constexpr double kTypingWordsPerMinute = 40.0;

    StatsManager(Defaults& defaults, NotificationCenter& notifications, QObject* parent = nullptr);
    // The totals follow the history store's load, which first use starts.
    static StatsManager& shared();

    struct Totals {
        qint64 transcriptions = 0;
        qint64 words = 0;
        double audioSeconds = 0;
        double savedSeconds = 0;
    };
    // The four totals of a list; pure, any thread.
    static Totals totalsOf(const QList<TranscriptionHistoryItem>& items);
    // Adds one record to `totals`.
    static void add(Totals& totals, const TranscriptionHistoryItem& item);
    // Recomputes and stores the four totals, then posts "StatsUpdated" on the main loop.
    void recalculateFromHistory(const QList<TranscriptionHistoryItem>& items);
    // Stores totals made elsewhere (a long list is counted on a worker), then posts
    // "StatsUpdated" on the main loop.
    void store(const Totals& totals);
    // Words per minute of dictated audio, from the stored totals; 0 without audio.
    double getWordsPerMinute() const;

    // Pieces of text separated by white space or line breaks.
    static qint64 countWords(const QString& text);

private:
    Defaults& defaults_;
    NotificationCenter& notifications_;
};
