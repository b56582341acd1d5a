/*
 * Takes a TimingRecordStore through the marks of a dictation on a hand-driven clock and checks the
 * records, events and log lines that result. startRecord() opens a record, updateCurrentRecord()
 * and addEvent() fill it, setAPITimingMs() dates the reply, and completeRecord() closes it and
 * puts it at the front of records(). Marks that come while no record is open must leave no trace.
 * The helper dictate() supplies one complete dictation, whose five events are the yardstick for
 * several tests.
 */
#include "diagnostics/TimingRecordStore.h"
#include "support/TestEnvironment.h"
#include "support/TestRegistry.h"

#include <QTest>

namespace {
using Ms = std::optional<std::int64_t>;

// One dictation as the transcription client's marks drive the store.
void dictate(TimingRecordStore& store, ManualClock& clock) {
    // The marks fall at 0, 120, 150, 550 and 600 ms after the start. The steps 120 + 30 + 400 + 50
    // add up to the total of 600 passed to completeRecord().
    store.startRecord();
    clock.advance(120);
    store.updateCurrentRecord([](TimingRecord& r) { r.conversionMs = 120; });
    store.addEvent("Audio Converted (M4A)");
    clock.advance(30);
    // Sets the request time to 150 ms after the start; setAPITimingMs() later moves it to 550 ms,
    // which is the value the first test expects.
    store.updateCurrentRecord([&clock](TimingRecord& r) { r.requestTime = clock.now(); });
    store.addEvent("API Call Started");
    clock.advance(400);
    store.setAPITimingMs(400, clock.now());
    clock.advance(50);
    store.completeRecord(50, 600, clock.now());
}
}  // namespace

class TestTimingRecordStore : public QObject {
    Q_OBJECT
private slots:
    void aDictationLeavesItsFiveEventsInOrder() {
        TestEnvironment env;
        LogCapture logs;
        TimingRecordStore store(env.clock);
        const QDateTime start = env.clock.now();
        dictate(store, env.clock);

        // Completing the record closes it, and the times of the first and last event go with it.
        QVERIFY(!store.currentRecord());
        QVERIFY(!store.firstEventTime());
        QVERIFY(!store.lastEventTime());
        QCOMPARE(store.records().size(), 1);
        const TimingRecord& r = store.records().first();
        QCOMPARE(r.timestamp, start);
        QCOMPARE(r.conversionMs, Ms(120));
        QCOMPARE(r.apiLatencyMs, Ms(400));
        QCOMPARE(r.postApiMs, Ms(50));
        QCOMPARE(r.totalE2EMs, Ms(600));
        QCOMPARE(r.requestTime, std::optional<QDateTime>(start.addMSecs(550)));
        QCOMPARE(r.pasteTime, std::optional<QDateTime>(start.addMSecs(600)));
        // Nothing in dictate() touches this field, so it has to keep its unset state.
        QVERIFY(!r.connectionReused);

        // Offsets in milliseconds. The reply, for example, lies 550 after the start and 400 after
        // the call at 150.
        struct Expected {
            const char* name;
            std::int64_t fromStart;
            std::int64_t fromPrevious;
        };
        const QList<Expected> expected{{"Key Released", 0, 0},
                                       {"Audio Converted (M4A)", 120, 120},
                                       {"API Call Started", 150, 30},
                                       {"API Response Received", 550, 400},
                                       {"Text Pasted", 600, 50}};
        QCOMPARE(r.events.size(), expected.size());
        // A set drops duplicates, so its size equals the number of events only if the ids all
        // differ.
        QSet<QUuid> ids;
        for (int i = 0; i < expected.size(); ++i) {
            const TimingEvent& e = r.events[i];
            QCOMPARE(e.name, QString(expected[i].name));
            QCOMPARE(e.timestamp, start.addMSecs(expected[i].fromStart));
            QCOMPARE(e.durationFromStart, Ms(expected[i].fromStart));
            QCOMPARE(e.durationFromPrevious, Ms(expected[i].fromPrevious));
            ids.insert(e.id);
        }
        QCOMPARE(ids.size(), expected.size());
        QVERIFY(logs.contains("⏱️ [TimingEvent] Key Released: +0ms (total: 0ms)"));
        QVERIFY(logs.contains("⏱️ [TimingEvent] API Response Received: +400ms (total: 550ms)"));
        QVERIFY(logs.contains("⏱️ [TimingEvent] Text Pasted: +50ms (total: 600ms)"));
        QVERIFY(logs.contains("📊 [TimingRecordStore] Added record with 5 events - Total: 600ms"));
    }

    // "Text Pasted" carries the paste's own time, not the moment the mark reached the store.
    void thePasteIsDatedByItsOwnTime() {
        TestEnvironment env;
        TimingRecordStore store(env.clock);
        const QDateTime start = env.clock.now();
        store.startRecord();
        env.clock.advance(100);
        store.addEvent("API Call Started");
        env.clock.advance(900);  // the main thread got to it late
        // The clock stands at 1000 ms but the paste is dated 250 ms. That gives 250 from the start
        // and 250 - 100 = 150 from the previous event; dating it by the clock would give 1000 and
        // 900.
        store.completeRecord(0, 250, start.addMSecs(250));
        const TimingEvent& pasted = store.records().first().events.last();
        QCOMPARE(pasted.timestamp, start.addMSecs(250));
        QCOMPARE(pasted.durationFromStart, Ms(250));
        QCOMPARE(pasted.durationFromPrevious, Ms(150));
    }

    void marksWithoutAnOpenRecordChangeNothing_data() {
        // The number picks the branch of the switch that sends the stray mark.
        QTest::addColumn<int>("mark");
        QTest::newRow("an event") << 0;
        QTest::newRow("a reply timing") << 1;
        QTest::newRow("a completion") << 2;
        QTest::newRow("a field write") << 3;
    }
    void marksWithoutAnOpenRecordChangeNothing() {
        QFETCH(int, mark);
        TestEnvironment env;
        TimingRecordStore store(env.clock);
        // Leaves one finished record behind, which a stray mark could wrongly alter.
        dictate(store, env.clock);
        // Created after the dictation, like the signal connection below, so that only the stray
        // mark can show up in either.
        LogCapture logs;
        int changes = 0;
        connect(&store, &TimingRecordStore::changed, [&changes] { ++changes; });
        switch (mark) {
        case 0: store.addEvent("API Call Started"); break;
        case 1: store.setAPITimingMs(10, env.clock.now()); break;
        case 2: store.completeRecord(1, 2, env.clock.now()); break;
        // The update function must not run at all here, as there is no record to pass to it.
        default: store.updateCurrentRecord([](TimingRecord& r) { r.dnsMs = 5; }); break;
        }
        QVERIFY(!store.currentRecord());
        QCOMPARE(store.records().size(), 1);
        QCOMPARE(store.records().first().events.size(), 5);
        QCOMPARE(logs.lines(), QStringList());
        QCOMPARE(changes, 0);
    }

    // A dictation that ends without a paste is replaced by the next key release.
    void anUnfinishedRecordIsReplacedUnseen() {
        TestEnvironment env;
        TimingRecordStore store(env.clock);
        store.startRecord();
        env.clock.advance(40);
        store.addEvent("API Call Started");
        // Remembered to prove that the record finally stored is a new one and not this one carried
        // on.
        const QUuid abandoned = store.currentRecord()->id;
        env.clock.advance(1000);
        dictate(store, env.clock);
        QCOMPARE(store.records().size(), 1);
        QVERIFY(store.records().first().id != abandoned);
        // Zero shows that the new record does not measure from the abandoned record's last event,
        // 1000 ms earlier.
        QCOMPARE(store.records().first().events.first().durationFromPrevious, Ms(0));
        QCOMPARE(store.records().first().events.size(), 5);
    }

    void theStoreKeepsTheNewest50() {
        TestEnvironment env;
        TimingRecordStore store(env.clock);
        QList<QUuid> ids;
        // Makes 51 records whose totals are 0 to 50. The one with total 0 is the oldest and must
        // drop out, leaving 50 at the front and 1 at the back.
        for (int i = 0; i < TimingRecordStore::kMaxRecords + 1; ++i) {
            store.startRecord();
            // Prepended so that the index in ids matches the newest-first order of records(). The
            // id has to be read before completeRecord() closes the record.
            ids.prepend(store.currentRecord()->id);
            store.completeRecord(0, i, env.clock.now());
        }
        QCOMPARE(store.records().size(), TimingRecordStore::kMaxRecords);
        for (int i = 0; i < TimingRecordStore::kMaxRecords; ++i) QCOMPARE(store.records()[i].id, ids[i]);
        QCOMPARE(store.records().first().totalE2EMs, Ms(50));
        QCOMPARE(store.records().last().totalE2EMs, Ms(1));
    }

    // Clearing mid-dictation drops the open record and the selection; the rest of
    // that dictation's marks are ignored and the next one starts afresh.
    void clearingDropsTheOpenRecordAndTheSelection() {
        TestEnvironment env;
        TimingRecordStore store(env.clock);
        dictate(store, env.clock);
        // Sets a selection, so that clearing has one to drop.
        store.toggleExpanded(store.records().first().id);
        store.startRecord();
        store.addEvent("Audio Converted (M4A)");
        store.clearRecords();
        QVERIFY(store.records().isEmpty());
        QVERIFY(!store.currentRecord());
        QVERIFY(!store.selectedRecordId());
        // These belong to the dictation that was cleared away; neither may reopen or store a
        // record.
        store.setAPITimingMs(10, env.clock.now());
        store.completeRecord(1, 2, env.clock.now());
        QVERIFY(store.records().isEmpty());
        dictate(store, env.clock);
        QCOMPARE(store.records().size(), 1);
        QCOMPARE(store.records().first().events.size(), 5);
    }

    void toggleExpandedSelectsOneRecordAtATime() {
        TestEnvironment env;
        TimingRecordStore store(env.clock);
        // The ids belong to no stored record, so the selection is tested on its own.
        const QUuid a = QUuid::createUuid();
        const QUuid b = QUuid::createUuid();
        store.toggleExpanded(a);
        QCOMPARE(store.selectedRecordId(), std::optional<QUuid>(a));
        store.toggleExpanded(b);
        QCOMPARE(store.selectedRecordId(), std::optional<QUuid>(b));
        // Toggling the selected id again clears the selection, whereas toggling another id moves
        // it.
        store.toggleExpanded(b);
        QVERIFY(!store.selectedRecordId());
    }
};

WT_TEST(TestTimingRecordStore)
#include "TestTimingRecordStore.moc"
