/*
 * Drives a TranscriptionHistoryManager through adding, updating, timing out, saving and reloading
 * records, then checks both the list in memory and the JSON array in its file. A test builds the
 * environment, the notification centre and the manager in that order, so the manager is destroyed
 * before the objects it refers to. Loading and saving finish later than the call that starts them:
 * tests wait for a load with loadedIn, and flush or poll before they read the file through
 * storedArray. Time moves when a test advances env.clock, so the 120-second limit costs no real
 * waiting.
 */
#include "app/NotificationCenter.h"
#include "history/HistoryStore.h"
#include "history/TranscriptionHistoryManager.h"
#include "support/EventDrain.h"
#include "support/TestEnvironment.h"
#include "support/TestRegistry.h"

#include <QJsonDocument>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

namespace {
// What the history's file holds, newest first.
QJsonArray storedArray(const Defaults& defaults) {
    // When readRecords yields no value the result is an empty array, so a check on the size cannot
    // tell a list without records from a file that gave none. Compare with a size above zero where
    // that matters.
    return HistoryStore::readRecords(TranscriptionHistoryManager::storePath(defaults)).value_or(QJsonArray());
}

// Runs the event loop while it waits, for at most 10 seconds. It returns false on a time-out
// instead of failing itself, so wrap the call in QVERIFY, which then reports the test's own line.
bool loadedIn(const TranscriptionHistoryManager& manager) {
    return QTest::qWaitFor([&] { return !manager.isLoading(); }, 10000);
}

// The first argument of the posted signal is the notification's name. Other names pass through the
// same signal, so the plain count of the spy would be too high for a question about one of them.
int postedCount(const QSignalSpy& spy, const QString& name) {
    int n = 0;
    for (const QList<QVariant>& call : spy)
        if (call.at(0).toString() == name) ++n;
    return n;
}
}  // namespace

// Qt Test runs each private slot as a test, once for every row its _data slot adds. The tests
// share no state, since each one makes its own environment.
class TestHistoryStore : public QObject {
    Q_OBJECT
private slots:
    // An invalid QVariant in a row stands for a setting that is absent, which differs from a
    // setting with an unknown value.
    void pendingItemTakesModelLanguageAndDefaults_data() {
        QTest::addColumn<QVariant>("model");
        QTest::addColumn<QVariant>("language");
        QTest::addColumn<QString>("modelName");
        QTest::addColumn<QString>("languageName");
        QTest::newRow("nothing stored gives the default model and English")
            << QVariant() << QVariant() << "Distil-Whisper Large v3 (English)" << "English";
        // The language arrives in mixed case to show that the rest of each word is lowered too:
        // "sWISS gERMAN" becomes "Swiss German", not "SWISS GERMAN".
        QTest::newRow("unknown model gets the generic name, each word capitalised")
            << QVariant("no-such-model") << QVariant("sWISS gERMAN") << "Unknown Model" << "Swiss German";
    }
    void pendingItemTakesModelLanguageAndDefaults() {
        QFETCH(QVariant, model);
        QFETCH(QVariant, language);
        QFETCH(QString, modelName);
        QFETCH(QString, languageName);
        TestEnvironment env;
        // An invalid value is skipped rather than stored, so that the first row really tests
        // missing keys.
        if (model.isValid()) env.defaults->set("SelectedModel", model);
        if (language.isValid()) env.defaults->set("SelectedLanguage", language);
        NotificationCenter notifications;
        TranscriptionHistoryManager manager(*env.defaults, env.clock, notifications);
        LogCapture logs;
        // With a single item, first() would be right whatever the order; this older one makes the
        // newest-first check mean something.
        manager.addPendingItem("OLDER", TranscriptionMode::transcription, "/tmp/a.wav", 1.0);
        const QList<WordTiming> timings{{"hi", 0.1, 0.2}};
        const TranscriptionHistoryItem item =
            manager.addPendingItem("UID-1", TranscriptionMode::processing, "/tmp/b.wav", 2.5, timings);

        QCOMPARE(manager.items().size(), 2);
        QCOMPARE(manager.items().first().id, item.id);  // newest first
        QCOMPARE(item.uid, QString("UID-1"));
        QCOMPARE(item.text, QString("[Processing...]"));
        QCOMPARE(item.model, modelName);
        QCOMPARE(item.language, languageName);
        // Exact equality works because the test does not advance the clock between adding the item
        // and this line.
        QCOMPARE(item.date, env.clock.now());
        QCOMPARE(item.duration, 2.5);
        QCOMPARE(item.audioFilePath, std::optional<QString>("/tmp/b.wav"));
        QCOMPARE(item.mode, TranscriptionMode::processing);
        QCOMPARE(item.wordTimings, std::optional<QList<WordTiming>>(timings));
        QCOMPARE(item.status, HistoryItemStatus::pending);
        QCOMPARE(item.retryCount, 0);
        QVERIFY(!item.isOffline && !item.isSuccessfulOffline);
        // A pending item has no result yet, so these optionals must be unset. An empty string in
        // one of them would count as a value and fail here.
        QVERIFY(!item.audioTranscription && !item.processingTime && !item.context && !item.processingText &&
                !item.apiUID && !item.createdAt && !item.lastRetryDate && !item.confidence && !item.errorMessage &&
                !item.errorCode);
        // The log names the mode by its stored text: TranscriptionMode::processing appears as
        // "Smart Dictation", not as "processing".
        QVERIFY(logs.contains("📝 Added pending history item: UID-1 with mode: Smart Dictation"));
    }

    // Privacy mode stores no item: nothing listed, nothing saved, and its result and time-out change nothing.
    void privacyModeStoresNoItem_data() {
        QTest::addColumn<QVariant>("privacy");
        QTest::addColumn<int>("items");
        // A missing setting behaves like one that is off: the item is stored.
        QTest::newRow("absent: stored") << QVariant() << 1;
        QTest::newRow("off: stored") << QVariant(false) << 1;
        QTest::newRow("on: not stored") << QVariant(true) << 0;
    }
    void privacyModeStoresNoItem() {
        QFETCH(QVariant, privacy);
        QFETCH(int, items);
        TestEnvironment env;
        if (privacy.isValid()) env.defaults->set("PrivacyModeEnabled", privacy);
        NotificationCenter notifications;
        TranscriptionHistoryManager manager(*env.defaults, env.clock, notifications);
        // The calls are the same in every row. The manager itself must decide not to store, since
        // the caller does not check the setting.
        manager.addPendingItem("UID", TranscriptionMode::transcription, "/tmp/p.m4a", 1.0);
        HistoryUpdate update;
        update.text = QStringLiteral("secret words");
        // With privacy on there is no item under this uid, so the update must not create one from
        // the text it carries.
        manager.updateItemStatus("UID", HistoryItemStatus::completed, update);
        // Moves to the very moment at which a pending item would fail. With privacy on, no
        // leftover timer may bring a record back; with it off, the item is already completed and
        // stays so.
        env.clock.advance(TranscriptionHistoryManager::kPendingTimeoutMs);
        // Without the flush, the text could be missing from the file just because the save had not
        // run yet.
        manager.flushPendingSaves();
        QCOMPARE(manager.items().size(), items);
        // Searching the whole serialized array finds the text in whatever field it might have
        // landed. The rows that do store it show that the search can find it.
        const QByteArray saved = QJsonDocument(storedArray(*env.defaults)).toJson();
        QCOMPARE(saved.contains("secret words"), items == 1);
        // Records belong in the history's own file; the settings key must stay unwritten in all
        // three rows.
        QVERIFY(!env.defaults->containsStored(TranscriptionHistoryManager::kHistoryKey));
    }

    void updateSetsGivenFieldsAndKeepsTheRest() {
        TestEnvironment env;
        NotificationCenter notifications;
        TranscriptionHistoryManager manager(*env.defaults, env.clock, notifications);
        // One item is added before and one after the item under test, which puts it at index 1 of
        // three. An update that moved it to either end would be noticed.
        manager.addPendingItem("OTHER", TranscriptionMode::transcription, "/tmp/o.wav", 1);
        const QList<WordTiming> pendingTimings{{"a", 0, 1}};
        const TranscriptionHistoryItem pending =
            manager.addPendingItem("UID", TranscriptionMode::action, "/tmp/u.wav", 3, pendingTimings);
        manager.addPendingItem("NEWEST", TranscriptionMode::transcription, "/tmp/n.wav", 1);

        // The item fails first so that there is an error message and code for the later success to
        // clear.
        HistoryUpdate failure;
        failure.errorMessage = "Network down";
        failure.errorCode = 7;
        manager.updateItemStatus("UID", HistoryItemStatus::failed, failure);
        QCOMPARE(manager.items().at(1).errorMessage, std::optional<QString>("Network down"));

        // Capturing starts after the failure, so the line checked below can only come from a later
        // update.
        LogCapture logs;
        HistoryUpdate success;
        success.text = "Hello there";
        success.apiUID = "api-1";
        success.audioTranscription = "hello there";
        success.processingText = "Hello there.";
        success.context = "ctx";
        manager.updateItemStatus("UID", HistoryItemStatus::completed, success);

        QCOMPARE(manager.items().size(), 3);
        const TranscriptionHistoryItem& item = manager.items().at(1);  // same position
        QCOMPARE(item.id, pending.id);  // the same record for the whole session
        QCOMPARE(item.status, HistoryItemStatus::completed);
        QCOMPARE(item.text, QString("Hello there"));
        QCOMPARE(item.apiUID, std::optional<QString>("api-1"));
        QCOMPARE(item.audioTranscription, std::optional<QString>("hello there"));
        QCOMPARE(item.processingText, std::optional<QString>("Hello there."));
        QCOMPARE(item.context, std::optional<QString>("ctx"));
        // Not given: the message and code are cleared, everything else stays.
        QVERIFY(!item.errorMessage && !item.errorCode);
        // The timings came with the pending item and the update left them unset. Unset means
        // "keep", except for the error fields checked above.
        QCOMPARE(item.wordTimings, std::optional<QList<WordTiming>>(pendingTimings));
        QCOMPARE(item.audioFilePath, std::optional<QString>("/tmp/u.wav"));
        QCOMPARE(item.uid, pending.uid);
        QCOMPARE(item.date, pending.date);
        QCOMPARE(item.duration, pending.duration);
        QCOMPARE(item.model, pending.model);
        QCOMPARE(item.mode, TranscriptionMode::action);
        QVERIFY(!item.isOffline && !item.confidence && !item.isSuccessfulOffline);
        QVERIFY(logs.contains("✅ Updated item UID to status: Completed"));

        HistoryUpdate flags;
        // An empty list is a given value, unlike an unset optional: it replaces the timing stored
        // earlier. The text is not given here and must still be "Hello there" afterwards.
        flags.wordTimings = QList<WordTiming>{};
        flags.isOffline = true;
        flags.confidence = 0.5F;
        flags.isSuccessfulOffline = true;
        flags.audioFilePath = "/tmp/u.m4a";
        manager.updateItemStatus("UID", HistoryItemStatus::completed, flags);
        const TranscriptionHistoryItem& flagged = manager.items().at(1);
        QCOMPARE(flagged.text, QString("Hello there"));
        QCOMPARE(flagged.wordTimings, std::optional<QList<WordTiming>>(QList<WordTiming>{}));
        QVERIFY(flagged.isOffline && flagged.isSuccessfulOffline);
        QCOMPARE(flagged.confidence, std::optional<float>(0.5F));
        QCOMPARE(flagged.audioFilePath, std::optional<QString>("/tmp/u.m4a"));
    }

    void updateOfUnknownUidOnlyLogs() {
        TestEnvironment env;
        NotificationCenter notifications;
        TranscriptionHistoryManager manager(*env.defaults, env.clock, notifications);
        // The load is waited out before the spy is attached, so that nothing it does is counted
        // against the unknown update.
        QVERIFY(loadedIn(manager));
        manager.addPendingItem("UID", TranscriptionMode::transcription, "/tmp/u.wav", 1);
        manager.flushPendingSaves();
        // A copy of the file's content from before the call, compared with a fresh read after it.
        // The size check guards against comparing two empty arrays.
        const QJsonArray stored = storedArray(*env.defaults);
        QCOMPARE(stored.size(), 1);
        QSignalSpy posted(&notifications, &NotificationCenter::posted);
        LogCapture logs;
        manager.updateItemStatus("MISSING", HistoryItemStatus::completed, {.text = QString("x")});
        manager.flushPendingSaves();
        // The whole list is compared, so a second line, such as one claiming a successful update,
        // would fail the test.
        QCOMPARE(logs.lines(), QStringList{"⚠️ Could not find item with local UID: MISSING"});
        QCOMPARE(manager.items().first().status, HistoryItemStatus::pending);
        QCOMPARE(storedArray(*env.defaults), stored);
        QCOMPARE(posted.count(), 0);
    }

    void pendingItemFailsAfter120Seconds_data() {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<bool>("completeFirst");
        QTest::addColumn<HistoryItemStatus>("expected");
        // The rows stand on both sides of the limit: 119.9 s leaves the item pending, and exactly
        // 120 s fails it. The last row shows that a timer started for a pending item does nothing
        // once the item is completed.
        QTest::newRow("still pending at 119.9 s") << 119.9 << false << HistoryItemStatus::pending;
        QTest::newRow("failed at 120 s") << 120.0 << false << HistoryItemStatus::failed;
        QTest::newRow("completed item untouched at 120 s") << 120.0 << true << HistoryItemStatus::completed;
    }
    void pendingItemFailsAfter120Seconds() {
        QFETCH(double, seconds);
        QFETCH(bool, completeFirst);
        QFETCH(HistoryItemStatus, expected);
        TestEnvironment env;
        NotificationCenter notifications;
        TranscriptionHistoryManager manager(*env.defaults, env.clock, notifications);
        manager.addPendingItem("UID", TranscriptionMode::transcription, "/tmp/u.wav", 1);
        if (completeFirst) manager.updateItemStatus("UID", HistoryItemStatus::completed, {.text = QString("done")});
        // Started after the optional completion, so it holds just what the passing of time logs.
        LogCapture logs;
        env.clock.advanceSeconds(seconds);
        const TranscriptionHistoryItem& item = manager.items().first();
        QCOMPARE(item.status, expected);
        // The remaining expectations follow from this flag. At 119.9 s it is false, so the message
        // must be unset and both log lines must be absent.
        const bool timedOut = expected == HistoryItemStatus::failed;
        QCOMPARE(item.errorMessage, timedOut ? std::optional<QString>("Processing timed out") : std::nullopt);
        // The time-out sets status and message but leaves the text, so a failed record can still
        // hold the placeholder. Views have to reckon with that.
        QCOMPARE(item.text, completeFirst ? QString("done") : QString("[Processing...]"));
        QCOMPARE(logs.contains("⚠️ Pending item UID timed out. Marking as failed."), timedOut);
        QCOMPARE(logs.contains("✅ Updated item UID to status: Failed"), timedOut);
    }

    void timeoutDiesWithTheStore() {
        TestEnvironment env;
        NotificationCenter notifications;
        {
            TranscriptionHistoryManager manager(*env.defaults, env.clock, notifications);
            // Starts the 120-second wait; the end of this block then destroys the manager while
            // the clock lives on.
            manager.addPendingItem("UID", TranscriptionMode::transcription, "/tmp/u.wav", 1);
        }
        LogCapture logs;
        // One second past the limit. A timer that outlived the manager would run now, on a
        // destroyed object, and would log the time-out.
        env.clock.advanceSeconds(121);
        QVERIFY(logs.lines().isEmpty());
    }

    void savesLandInOrderAndAnnounceOnTheMainThread() {
        TestEnvironment env;
        NotificationCenter notifications;
        TranscriptionHistoryManager manager(*env.defaults, env.clock, notifications);
        // The direct connection below runs the lambda on the thread that emits the signal. A
        // queued one would move it to this object's thread and hide a post made from a worker.
        QThread* announcedOn = nullptr;
        connect(&notifications, &NotificationCenter::posted, this,
                [&announcedOn](const QString&, const QVariant&) { announcedOn = QThread::currentThread(); },
                Qt::DirectConnection);
        QSignalSpy posted(&notifications, &NotificationCenter::posted);
        // Forty items and one update follow each other without a flush, so saves pile up behind
        // one another, and an older one written last would lose the final change.
        for (int i = 0; i < 40; ++i)
            manager.addPendingItem(QString("UID-%1").arg(i), TranscriptionMode::transcription, "/tmp/u.wav", i);
        // UID-0 was added first, so it is the last element in the newest-first file. That is why
        // the checks below use last().
        manager.updateItemStatus("UID-0", HistoryItemStatus::completed, {.text = QString("last change")});

        QTRY_VERIFY(postedCount(posted, "TranscriptionHistoryUpdated") > 0);
        // Reads the file again and again while saves are landing. An earlier state just does not
        // match yet; once this text is there, the save of the final change has been written.
        QTRY_COMPARE(storedArray(*env.defaults).last().toObject().value("text").toString(), QString("last change"));
        QCOMPARE(announcedOn, QThread::currentThread());
        const QJsonArray stored = storedArray(*env.defaults);
        QCOMPARE(stored.size(), 40);
        // The uids run from UID-0 to UID-39, so the newest of the 40 comes first.
        QCOMPARE(stored.first().toObject().value("uid").toString(), QString("UID-39"));
        // Nothing older arrives afterwards. The last save's bytes are stored, so the serial
        // worker has run every save; what can still come is main-thread queued work.
        QVERIFY(testing_support::drainPostedEvents());
        QCOMPARE(storedArray(*env.defaults).last().toObject().value("text").toString(), QString("last change"));
    }

    void historySurvivesARestart() {
        TestEnvironment env;
        NotificationCenter notifications;
        {
            TranscriptionHistoryManager manager(*env.defaults, env.clock, notifications);
            // The path names no existing file, which lets the reload show that such a path is
            // dropped. The values 4.25, 0.5 and 0.25 are exact in binary, so the comparisons after
            // the reload can be exact too.
            manager.addPendingItem("DONE", TranscriptionMode::translation, "/no/such/file.wav", 4.25);
            manager.updateItemStatus("DONE", HistoryItemStatus::completed,
                                     {.text = QString("Hallo"), .wordTimings = QList<WordTiming>{{"Hallo", 0.5, 0.25}}});
            // Left pending on purpose. There is no flush before the block ends: destroying the
            // manager must be enough to get both records into the file.
            manager.addPendingItem("STUCK", TranscriptionMode::transcription, "/no/such/file.wav", 1);
        }
        env.reopenDefaults();
        // Must exist before the manager is built, because the lines checked at the end are logged
        // while the records load.
        LogCapture logs;
        TranscriptionHistoryManager reloaded(*env.defaults, env.clock, notifications);
        QVERIFY(loadedIn(reloaded));
        QCOMPARE(reloaded.items().size(), 2);
        const TranscriptionHistoryItem& stuck = reloaded.items().at(0);
        // Nothing is left after a restart that could finish a pending item, so loading turns it
        // into a failed one instead of leaving it waiting.
        QCOMPARE(stuck.status, HistoryItemStatus::failed);
        QCOMPARE(stuck.errorMessage, std::optional<QString>("Transcription interrupted (app restart)"));
        QVERIFY(!stuck.audioFilePath);
        const TranscriptionHistoryItem& done = reloaded.items().at(1);
        QCOMPARE(done.text, QString("Hallo"));
        QCOMPARE(done.mode, TranscriptionMode::translation);
        QCOMPARE(done.duration, 4.25);
        // The clock has not moved since the items were added, so its current time is also the date
        // that had to survive the round trip.
        QCOMPARE(done.date, env.clock.now());
        QCOMPARE(done.wordTimings, std::optional<QList<WordTiming>>(QList<WordTiming>{{"Hallo", 0.5, 0.25}}));
        QVERIFY(logs.contains("⚠️ Found stuck pending item: STUCK, marking as failed"));
        QVERIFY(logs.contains("⚠️ Audio file missing for item DONE. Clearing audio path."));
    }

    void recordsThatDoNotDecodeAreKeptStored() {
        TestEnvironment env;
        // The record has no status. It must still load, and it counts as completed, as checked
        // below.
        const QJsonObject good{{"uid", "GOOD"}, {"text", "t"},          {"date", 1},        {"duration", 2},
                               {"model", "m"},   {"language", "English"}, {"mode", "Search"}};
        // Differs from the good record in its uid and its mode alone, so the mode is what keeps it
        // from decoding.
        QJsonObject bad = good;
        bad.insert("uid", "BAD");
        bad.insert("mode", "Processing");  // not a raw value
        const QByteArray stored = QJsonDocument(QJsonArray{good, bad}).toJson(QJsonDocument::Compact);
        env.defaults->set(TranscriptionHistoryManager::kHistoryKey, stored);
        NotificationCenter notifications;
        TranscriptionHistoryManager manager(*env.defaults, env.clock, notifications);
        QVERIFY(loadedIn(manager));
        QCOMPARE(manager.items().size(), 1);
        QCOMPARE(manager.items().first().uid, QString("GOOD"));
        QCOMPARE(manager.items().first().status, HistoryItemStatus::completed);

        manager.addPendingItem("NEW", TranscriptionMode::transcription, "/tmp/n.wav", 1);
        // The save must write more than the list in memory: NEW, the decoded GOOD and the record
        // that did not decode, three in all although items() held one before the addition.
        manager.flushPendingSaves();
        const QJsonArray saved = storedArray(*env.defaults);
        QCOMPARE(saved.size(), 3);
        QCOMPARE(saved.at(0).toObject().value("uid").toString(), QString("NEW"));
        QCOMPARE(saved.at(1).toObject().value("uid").toString(), QString("GOOD"));
        // The odd mode is written back as it was, not replaced by a default.
        QCOMPARE(saved.at(2).toObject().value("mode").toString(), QString("Processing"));
    }

    void storedValueThatIsNoListGoesAside_data() {
        QTest::addColumn<QVariant>("stored");
        // Three ways of not being a list: JSON cut off in the middle, valid JSON with an object at
        // the top, and a string instead of bytes. The last would parse as an empty list, so it is
        // the type of the value that decides.
        QTest::newRow("damaged JSON") << QVariant(QByteArray("[{\"uid\":\"A\",\"te"));
        QTest::newRow("an object, not a list") << QVariant(QByteArray("{\"uid\":\"A\"}"));
        QTest::newRow("text, not data") << QVariant(QString("[]"));
    }
    void storedValueThatIsNoListGoesAside() {
        QFETCH(QVariant, stored);
        TestEnvironment env;
        env.defaults->set(TranscriptionHistoryManager::kHistoryKey, stored);
        NotificationCenter notifications;
        {
            TranscriptionHistoryManager manager(*env.defaults, env.clock, notifications);
            QVERIFY(loadedIn(manager));
            QVERIFY(manager.items().isEmpty());
            // Saves and queued work are finished before the manager goes, so the next check sees
            // the end state.
            manager.flushPendingSaves();
            QVERIFY(testing_support::drainPostedEvents());
        }
        // Opening the settings again shows that the move to the other key was stored and not just
        // held in memory.
        env.reopenDefaults();
        QVERIFY(!env.defaults->containsStored(TranscriptionHistoryManager::kHistoryKey));
        QCOMPARE(env.defaults->value(TranscriptionHistoryManager::kUnreadableKey), stored);

        // A second session saves a list of its own. That must neither bring the old value back nor
        // overwrite what was put aside.
        TranscriptionHistoryManager manager(*env.defaults, env.clock, notifications);
        manager.addPendingItem("NEW", TranscriptionMode::transcription, "/tmp/n.wav", 1);
        manager.flushPendingSaves();
        QCOMPARE(storedArray(*env.defaults).size(), 1);
        // What could not be read is still there, aside.
        QCOMPARE(env.defaults->value(TranscriptionHistoryManager::kUnreadableKey), stored);
    }

    // Each text field of a record is cut to the cap when the record is built from a
    // result, and when a stored record is read back; never inside a surrogate pair.
    void recordTextsAreCapped_data() {
        QTest::addColumn<QString>("given");
        QTest::addColumn<QString>("kept");
        const qsizetype cap = TranscriptionHistoryItem::kMaxTextLength;
        const QString emoji = QString::fromUtf8("😀");  // two UTF-16 units
        QTest::newRow("at the cap") << QString(cap, 'a') << QString(cap, 'a');
        QTest::newRow("one over") << QString(cap + 1, 'a') << QString(cap, 'a');
        // This text is cap + 1 units long and a plain cut at the cap would split the emoji, so the
        // whole pair goes and cap - 1 units remain. In the next row the pair ends exactly on the
        // cap, so only the "b" is lost.
        QTest::newRow("a pair across the cap") << QString(cap - 1, 'a') + emoji << QString(cap - 1, 'a');
        QTest::newRow("a pair ending on the cap") << QString(cap - 2, 'a') + emoji + "b" << QString(cap - 2, 'a') + emoji;
    }
    void recordTextsAreCapped() {
        QFETCH(QString, given);
        QFETCH(QString, kept);
        TestEnvironment env;
        NotificationCenter notifications;
        {
            TranscriptionHistoryManager manager(*env.defaults, env.clock, notifications);
            manager.addPendingItem("BIG", TranscriptionMode::transcription, "/no/such/file.wav", 1);
            // The same text goes into four fields, since the cap has to hold for each of them
            // separately.
            manager.updateItemStatus("BIG", HistoryItemStatus::completed,
                                     {.text = given, .audioTranscription = given, .processingText = given, .context = given});
            const TranscriptionHistoryItem& item = manager.items().constFirst();
            QCOMPARE(item.text, kept);
            QCOMPARE(item.audioTranscription.value_or(QString()), kept);
            QCOMPARE(item.processingText.value_or(QString()), kept);
            QCOMPARE(item.context.value_or(QString()), kept);
            manager.flushPendingSaves();
        }
        // A record an older version stored before the cap (an oversized reply kept whole).
        QJsonArray stored = storedArray(*env.defaults);
        // The saved record serves as a template with all its required fields. The long text is put
        // back into the JSON directly, because going through the manager would cut it.
        QJsonObject record = stored.at(0).toObject();
        record.insert("text", given);
        record.insert("context", given);
        stored.replace(0, record);
        // A separate environment, so that the record under the settings key is loaded and not the
        // history already saved in the first one.
        TestEnvironment older;
        older.defaults->set(TranscriptionHistoryManager::kHistoryKey, QJsonDocument(stored).toJson(QJsonDocument::Compact));
        TranscriptionHistoryManager reloaded(*older.defaults, older.clock, notifications);
        QVERIFY(loadedIn(reloaded));
        QCOMPARE(reloaded.items().constFirst().text, kept);
        QCOMPARE(reloaded.items().constFirst().context.value_or(QString()), kept);
        reloaded.flushPendingSaves();
        QCOMPARE(storedArray(*older.defaults).size(), 1);
        // The cut made while loading reaches the file with the next save; it is not applied just
        // for display.
        QCOMPARE(storedArray(*older.defaults).at(0).toObject().value("text").toString(), kept);
    }
};

WT_TEST(TestHistoryStore)
#include "TestHistoryStore.moc"
