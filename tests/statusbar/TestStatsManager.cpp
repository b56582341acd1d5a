/*
 * Checks how dictation history is reduced to stored totals, and how the shortcut getters map
 * stored strings to keys. The totals test feeds made-up items to recalculateFromHistory, reads the
 * results back from the test environment's defaults, then drains the event loop to see the
 * notification. The key test changes the stored strings between calls, so a getter that cached its
 * first answer would fail.
 */
#include "app/NotificationCenter.h"
#include "history/StatsManager.h"
#include "settings/KeyboardShortcutsView.h"
#include "support/EventDrain.h"
#include "support/TestEnvironment.h"
#include "support/TestRegistry.h"

#include <QSignalSpy>
#include <QTest>

namespace {
TranscriptionHistoryItem item(const QString& text, double duration) {
    TranscriptionHistoryItem i;
    i.text = text;
    i.duration = duration;
    return i;
}
}  // namespace

// The local totals the status menu shows when the account's are not there.
class TestStatsManager : public QObject {
    Q_OBJECT
private slots:
    void countsWords_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qint64>("words");
        QTest::newRow("empty") << "" << qint64(0);
        // U+2028, the Unicode line separator, must count as white space too, or this row would
        // give one word.
        QTest::newRow("spaces and line breaks only") << " \n\t \u2028 " << qint64(0);
        QTest::newRow("runs of spaces count once") << "a  b" << qint64(2);
        QTest::newRow("a no-break space separates") << QString("a\u00A0b") << qint64(2);
        // Placeholder text gets no special treatment: without a space inside, it is one word.
        QTest::newRow("a pending item") << "[Processing...]" << qint64(1);
    }
    void countsWords() {
        QFETCH(QString, text);
        QFETCH(qint64, words);
        QCOMPARE(StatsManager::countWords(text), words);
    }

    void recalculatesTheFourTotals() {
        TestEnvironment env;
        NotificationCenter notifications;
        // Locals are destroyed in reverse order, so stats goes before the defaults and the
        // notification center it was given.
        StatsManager stats(*env.defaults, notifications);
        QSignalSpy posted(&notifications, &NotificationCenter::posted);
        // 2 words in 1.5 s save 1.5 s; 10 words in 20 s save nothing (15 − 20 < 0).
        stats.recalculateFromHistory({item("hello world", 1.5), item("one two three four five six seven eight nine ten", 20)});
        QCOMPARE(env.defaults->intValue(StatsManager::kTotalTranscriptionsKey), std::optional<qint64>(2));
        QCOMPARE(env.defaults->intValue(StatsManager::kTotalWordsKey), std::optional<qint64>(12));
        QCOMPARE(env.defaults->doubleValue(StatsManager::kTotalAudioDurationKey), std::optional<double>(21.5));
        // The floor at zero applies per item: at 1.5 s a word the second saves 15 − 20 = −5 s, and
        // summing before clamping would give 0, not 1.5.
        QCOMPARE(env.defaults->doubleValue(StatsManager::kTotalTimeSavedKey), std::optional<double>(1.5));
        QCOMPARE(posted.count(), 0);  // posted on the loop
        QVERIFY(testing_support::drainPostedEvents());
        // One notification covers the whole recalculation, not one per total or item.
        QCOMPARE(posted.count(), 1);
        QCOMPARE(posted.first().first().toString(), QStringLiteral("StatsUpdated"));
        // 12 words over 21.5 s of audio.
        QCOMPARE(stats.getWordsPerMinute(), 12 / (21.5 / 60));

        // An empty history overwrites the earlier totals with stored zeros; absent keys would fail
        // these comparisons.
        stats.recalculateFromHistory({});
        QCOMPARE(env.defaults->intValue(StatsManager::kTotalWordsKey), std::optional<qint64>(0));
        QCOMPARE(env.defaults->doubleValue(StatsManager::kTotalTimeSavedKey), std::optional<double>(0.0));
        // With no audio the rate is 0, where a plain 0 / 0 would give NaN.
        QCOMPARE(stats.getWordsPerMinute(), 0.0);
    }

    // The getters other windows read: the key of a mode at the moment of the call.
    void keyGettersReadTheSettingEachTime() {
        TestEnvironment env;
        QCOMPARE(KeyboardShortcutsView::getCurrentTranscriptionKey().kind(), HotkeyOption::Kind::function);
        QCOMPARE(KeyboardShortcutsView::getCurrentProcessingKey().kind(), HotkeyOption::Kind::none);
        env.defaults->set("transcription_mode_key", "right_option");
        env.defaults->set("processing_mode_key", "left_command");
        QCOMPARE(KeyboardShortcutsView::getCurrentTranscriptionKey().kind(), HotkeyOption::Kind::rightOption);
        QCOMPARE(KeyboardShortcutsView::getCurrentProcessingKey(*env.defaults).kind(), HotkeyOption::Kind::leftCommand);
        // Stored values are matched exactly: this spelling is not "right_option", so the getter
        // falls back to the default function key instead of keeping the previous one.
        env.defaults->set("transcription_mode_key", "Right Option");
        QCOMPARE(KeyboardShortcutsView::getCurrentTranscriptionKey().kind(), HotkeyOption::Kind::function);
    }
};

WT_TEST(TestStatsManager)
#include "TestStatsManager.moc"
