// The life of the stored list: what a start makes of it, changes while it is read,
// record identity across rewrites, retries, and which files a delete may touch.
#include "HistoryRig.h"

#include "history/StatsManager.h"
#include "support/TestRegistry.h"

#include <QSignalSpy>
#include <algorithm>

// Each test builds its own HistoryRig, puts a stored list in place, opens the manager and compares
// its items with what is written back. Saves are deferred, so flushPendingSaves comes before a
// test reads the stored list after a change. Times come from the rig's clock, which moves only
// when a test advances it.
class TestHistoryLifecycle : public QObject {
    Q_OBJECT
private slots:
    // What a start does to each stored record: a missing file's path is cleared, a
    // record still pending fails (its file kept for a retry); nothing else changes.
    void loadRules_data() {
        // The rows pair a stored status with whether the audio file exists. An empty
        // expectedMessage stands for a record without an error message, since the comparison reads
        // an absent one as an empty string.
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("fileExists");
        QTest::addColumn<bool>("successfulOffline");
        QTest::addColumn<QString>("expectedStatus");
        QTest::addColumn<QString>("expectedMessage");
        QTest::newRow("failed with its file stays failed") << "Failed" << true << false << "Failed" << "";
        QTest::newRow("pending with its file fails, file kept")
            << "Pending" << true << false << "Failed" << "Transcription interrupted (app restart)";
        QTest::newRow("pending without its file fails")
            << "Pending" << false << false << "Failed" << "Transcription interrupted (app restart)";
        QTest::newRow("completed with its file stays") << "Completed" << true << false << "Completed" << "";
        QTest::newRow("completed without its file stays") << "Completed" << false << false << "Completed" << "";
        QTest::newRow("pending, successful offline, with its file fails")
            << "Pending" << true << true << "Failed" << "Transcription interrupted (app restart)";
    }
    void loadRules() {
        QFETCH(QString, status);
        QFETCH(bool, fileExists);
        QFETCH(bool, successfulOffline);
        QFETCH(QString, expectedStatus);
        QFETCH(QString, expectedMessage);
        HistoryRig rig;
        // The path goes into the record whether or not the file is made, so with fileExists false
        // the record points at nothing.
        const QString path = QDir(rig.recordings.recordingsDirectory()).filePath("recording-1.m4a");
        if (fileExists) rig.makeFile("recording-1.m4a");
        QJsonObject stored = HistoryRig::record("U", status, path);
        stored.insert("isSuccessfulOffline", successfulOffline);
        rig.store({stored});
        // The capture has to exist before openLoaded, because both warnings are logged during the
        // load.
        LogCapture logs;
        TranscriptionHistoryManager& history = rig.openLoaded();

        QCOMPARE(history.items().size(), 1);
        const TranscriptionHistoryItem item = history.items().first();
        QCOMPARE(HistoryItemStatuses::rawValue(item.status), expectedStatus);
        QCOMPARE(item.errorMessage.value_or(QString()), expectedMessage);
        // The path is expected back unchanged when the file is there, and as no value at all, not
        // as an empty string, when it is not.
        QCOMPARE(item.audioFilePath, fileExists ? std::optional<QString>(path) : std::nullopt);
        QCOMPARE(QFileInfo::exists(path), fileExists);
        // No offline marks are made up.
        QVERIFY(!item.isOffline);
        QVERIFY(!item.confidence);
        QCOMPARE(item.isSuccessfulOffline, successfulOffline);
        // Comparing with the condition checks both directions: the warning appears for a record
        // whose file is gone and stays out for one whose file exists. The next line does the same
        // for pending records.
        QCOMPARE(logs.contains("⚠️ Audio file missing for item U. Clearing audio path."), !fileExists);
        QCOMPARE(logs.contains("⚠️ Found stuck pending item: U, marking as failed"), status == "Pending");

        // And the next start finds what this one stored.
        TranscriptionHistoryManager& again = rig.restart();
        // The second start must not change the record again: a failed record stays failed and a
        // cleared path stays cleared. The values compared against were copied before the restart.
        QCOMPARE(HistoryItemStatuses::rawValue(again.items().first().status), expectedStatus);
        QCOMPARE(again.items().first().audioFilePath, item.audioFilePath);
    }

    // A refused record is kept as it was, at its place among the others.
    void aRefusedRecordIsKeptAsItWas() {
        HistoryRig rig;
        QJsonObject refused = HistoryRig::record("B");
        // This mode value makes the loader refuse the record, so two of the three stored records
        // become items.
        refused.insert("mode", "Processing");
        rig.store({HistoryRig::record("A"), refused, HistoryRig::record("C")});
        TranscriptionHistoryManager& history = rig.openLoaded();
        QCOMPARE(history.items().size(), 2);
        history.addPendingItem("NEW", TranscriptionMode::transcription, "/tmp/n.wav", 1);
        history.flushPendingSaves();
        const QJsonArray stored = rig.stored();
        // One new record, two loaded ones and the refused one make four. A save built from the
        // items alone would write three and lose B.
        QCOMPARE(stored.size(), 4);
        QCOMPARE(stored.at(0).toObject().value("uid").toString(), QString("NEW"));
        QCOMPARE(stored.at(1).toObject().value("uid").toString(), QString("A"));
        // The whole object is compared, so the refused record must come back with every field as
        // stored, still between A and C.
        QCOMPARE(stored.at(2).toObject(), refused);
        QCOMPARE(stored.at(3).toObject().value("uid").toString(), QString("C"));
    }

    // A stored value that is no list of records goes aside, under the first key
    // that holds nothing else, before a save replaces it.
    void anUnreadableValueGoesAsideUnderAFreeKey() {
        HistoryRig rig;
        const QByteArray older("{\"older\":1}");
        // The text breaks off in the middle of a record, so it does not parse as JSON and no part
        // of it can be loaded.
        const QByteArray damaged("[{\"uid\":");
        // The usual key for unreadable values is already taken by different data, which must not
        // be overwritten. The damaged value therefore has to land under the next key, the one
        // ending in -2.
        rig.env.defaults->set(TranscriptionHistoryManager::kUnreadableKey, older);
        rig.env.defaults->set(TranscriptionHistoryManager::kHistoryKey, damaged);
        rig.env.defaults->set(StatsManager::kTotalWordsKey, qint64(77));
        TranscriptionHistoryManager& history = rig.openLoaded();
        QVERIFY(history.items().isEmpty());
        history.addPendingItem("NEW", TranscriptionMode::transcription, "/tmp/n.wav", 1);
        history.flushPendingSaves();
        QCOMPARE(rig.stored().size(), 1);
        QCOMPARE(rig.env.defaults->dataValue(TranscriptionHistoryManager::kUnreadableKey), older);
        QCOMPARE(rig.env.defaults->dataValue(TranscriptionHistoryManager::kUnreadableKey + "-2"), damaged);
        // A recomputation of the totals would be posted to the event loop. Draining the loop first
        // gives it the chance to run, so the check that 77 is still there means something.
        QVERIFY(testing_support::drainPostedEvents());
        // The totals stay as they were.
        QCOMPARE(rig.env.defaults->intValue(StatsManager::kTotalWordsKey), std::optional<qint64>(77));
    }

    // Until the stored list is read, changes apply to what is in memory, then to the
    // loaded list; nothing is written or announced before.
    void changesWhileLoadingApplyToTheLoadedList() {
        HistoryRig rig;
        rig.store({HistoryRig::record("OLD", "Pending")});
        // The spy starts before the manager opens, so a notification sent during the load would be
        // counted.
        QSignalSpy posted(&rig.notifications, &NotificationCenter::posted);
        // The load's end comes through the main loop, which has not turned yet.
        TranscriptionHistoryManager& history = rig.open();
        QVERIFY(history.isLoading());
        const TranscriptionHistoryItem added =
            history.addPendingItem("NEW", TranscriptionMode::transcription, "/tmp/n.wav", 1);
        // OLD is not in memory yet, so this result has no record to go to. It has to be remembered
        // and applied once the stored list has arrived, while the result for NEW below can be
        // applied at once.
        history.updateItemStatus("OLD", HistoryItemStatus::completed, {.text = QString("late result")});
        history.updateItemStatus("NEW", HistoryItemStatus::completed, {.text = QString("new result")});
        QCOMPARE(history.items().size(), 1);
        QCOMPARE(history.items().first().text, QString("new result"));
        QCOMPARE(posted.count(), 0);

        // The macro turns the event loop while it waits, which lets the load finish.
        QTRY_VERIFY(!history.isLoading());
        QCOMPARE(history.items().size(), 2);
        // The record added during the load keeps its id when the lists are joined, and it stands
        // in front of the loaded one.
        QCOMPARE(history.items().at(0).id, added.id);
        QCOMPARE(history.items().at(0).text, QString("new result"));
        // The result that came in meanwhile completes the loaded record.
        QCOMPARE(history.items().at(1).status, HistoryItemStatus::completed);
        // OLD was stored as pending, which a start by itself would turn into a failure. The result
        // that arrived during the load wins over that rule.
        QCOMPARE(history.items().at(1).text, QString("late result"));
        history.flushPendingSaves();
        const QJsonArray stored = rig.stored();
        QCOMPARE(stored.size(), 2);
        QCOMPARE(stored.at(0).toObject().value("text").toString(), QString("new result"));
        QCOMPARE(stored.at(1).toObject().value("text").toString(), QString("late result"));
        QVERIFY(!rig.env.defaults->containsStored(TranscriptionHistoryManager::kHistoryKey));
    }

    // A long list has a file of its own, read when the history first asks for it,
    // not when the settings store opens.
    void aLongListIsReadOnFirstUse() {
        HistoryRig rig;
        auto longList = [](const QString& prefix) {
            QJsonArray records;
            // One hundred records of 300 characters each give 30,000 characters of text alone,
            // which is meant to pass the size from which a value gets its own file. The size check
            // further down confirms that it does.
            for (int i = 0; i < 100; ++i) {
                QJsonObject r = HistoryRig::record(prefix + QString::number(i));
                r.insert("text", QString(300, 'w'));
                records.append(r);
            }
            return records;
        };
        rig.store(longList("A"));
        // The reopened store has seen only the A records. If it read the large value on opening,
        // the history would show A0 further down.
        rig.env.reopenDefaults();
        QVERIFY(QFileInfo(rig.env.dir.filePath("com.wispertail.app.values/TranscriptionHistory.json")).size() >
                Defaults::kLargeValueBytes);
        {
            // Another writer replaces the file after the store opened.
            Defaults other(rig.env.dir.path());
            other.set(TranscriptionHistoryManager::kHistoryKey,
                      QJsonDocument(longList("B")).toJson(QJsonDocument::Compact));
            // The second store has to write its data to disk before the history reads the file.
            QVERIFY(other.synchronize());
        }
        TranscriptionHistoryManager& history = rig.openLoaded();
        QCOMPARE(history.items().size(), 100);
        // B0 can come only from the file written after the store opened, which proves that the
        // read waited for the history.
        QCOMPARE(history.items().first().uid, QString("B0"));
    }

    // The totals are recomputed from the loaded list, and only when there is one
    // (a first start, with no store yet, leaves them as they were).
    void loadRecomputesTheTotals() {
        HistoryRig rig;
        QJsonObject hello = HistoryRig::record("A");
        hello.insert("text", "hello world");
        hello.insert("duration", 1.5);
        QJsonObject stuck = HistoryRig::record("B", "Pending");
        // The placeholder counts as one word like other text. Together with the two words of the
        // first record that gives the 3 words expected below, so a record that failed at the start
        // is still counted.
        stuck.insert("text", "[Processing...]");
        stuck.insert("duration", 20);
        rig.store({hello, stuck});
        QSignalSpy posted(&rig.notifications, &NotificationCenter::posted);
        rig.openLoaded();
        // The totals are written after the load has ended, so the test waits for the first of them
        // before comparing.
        QTRY_VERIFY(rig.env.defaults->containsStored(StatsManager::kTotalWordsKey));
        // 2 transcriptions, 3 words, 21.5 s of audio, 1.5 s saved (3 − 1.5; 1.5 − 20 adds nothing).
        QCOMPARE(rig.env.defaults->intValue(StatsManager::kTotalTranscriptionsKey), std::optional<qint64>(2));
        // At 1.5 s of typing per word, the first record's 2 words stand for 3 s against 1.5 s of
        // speech and save 1.5 s. The second's single word stands for 1.5 s against 20 s, and its
        // negative result counts as zero instead of lowering the sum.
        QCOMPARE(rig.env.defaults->intValue(StatsManager::kTotalWordsKey), std::optional<qint64>(3));
        QCOMPARE(rig.env.defaults->doubleValue(StatsManager::kTotalAudioDurationKey), std::optional<double>(21.5));
        QCOMPARE(rig.env.defaults->doubleValue(StatsManager::kTotalTimeSavedKey), std::optional<double>(1.5));
        QTRY_VERIFY(std::any_of(posted.begin(), posted.end(),
                                [](const QList<QVariant>& c) { return c.at(0).toString() == "StatsUpdated"; }));

        HistoryRig empty;
        empty.openLoaded();
        // This is a check that something does not happen, so the posted work gets its chance to
        // run first.
        QVERIFY(testing_support::drainPostedEvents());
        QVERIFY(!empty.env.defaults->containsStored(StatsManager::kTotalWordsKey));
    }

    // A history emptied by Clear All or by deleting each record counts nothing at
    // the next start: the totals go back to zero.
    void anEmptiedHistoryCountsNothing_data() {
        QTest::addColumn<bool>("clearAll");
        QTest::newRow("clear all") << true;
        QTest::newRow("every record deleted") << false;
    }
    void anEmptiedHistoryCountsNothing() {
        QFETCH(bool, clearAll);
        HistoryRig rig;
        QJsonObject hello = HistoryRig::record("A");
        hello.insert("text", "hello world");
        hello.insert("duration", 1.5);
        rig.store({hello, HistoryRig::record("B")});
        TranscriptionHistoryManager& history = rig.openLoaded();
        // The totals have to reach 2 before the history is emptied. Otherwise the zeros at the end
        // could come from totals that were never computed.
        QTRY_COMPARE(rig.env.defaults->intValue(StatsManager::kTotalTranscriptionsKey), std::optional<qint64>(2));
        if (clearAll) {
            history.clearHistory();
        } else {
            // The loop runs over its own copy of the list, because each deleteItem changes the
            // manager's list.
            const QList<TranscriptionHistoryItem> all = history.items();
            for (const TranscriptionHistoryItem& item : all) history.deleteItem(item);
        }
        // The spy is made after the deletions, so a StatsUpdated it holds was not sent while the
        // records were being deleted.
        QSignalSpy posted(&rig.notifications, &NotificationCenter::posted);
        rig.restart();
        // An emptied history is still a stored list, only with no records in it. That sets it
        // apart from a first start, where nothing is stored and the totals are left alone.
        QCOMPARE(rig.stored().size(), 0);
        QTRY_VERIFY(std::any_of(posted.begin(), posted.end(),
                                [](const QList<QVariant>& c) { return c.at(0).toString() == "StatsUpdated"; }));
        QCOMPARE(rig.env.defaults->intValue(StatsManager::kTotalTranscriptionsKey), std::optional<qint64>(0));
        QCOMPARE(rig.env.defaults->intValue(StatsManager::kTotalWordsKey), std::optional<qint64>(0));
        QCOMPARE(rig.env.defaults->doubleValue(StatsManager::kTotalAudioDurationKey), std::optional<double>(0));
        QCOMPARE(rig.env.defaults->doubleValue(StatsManager::kTotalTimeSavedKey), std::optional<double>(0));
        // With no words and no audio time the rate must be a plain 0, not the result of dividing
        // zero by zero.
        StatsManager stats(*rig.env.defaults, rig.notifications);
        QCOMPARE(stats.getWordsPerMinute(), 0.0);
    }

    // A record keeps its id through every rewrite, so whatever holds it by id
    // (a delete, a retry, the playing row) still finds it.
    void aRecordKeepsItsIdThroughRewrites_data() {
        QTest::addColumn<QString>("rewrite");
        QTest::newRow("result") << "result";
        QTest::newRow("failure") << "failure";
        QTest::newRow("retry") << "retry";
        QTest::newRow("retry result") << "success";
        QTest::newRow("time-out") << "timeout";
    }
    void aRecordKeepsItsIdThroughRewrites() {
        QFETCH(QString, rewrite);
        HistoryRig rig;
        TranscriptionHistoryManager& history = rig.openLoaded();
        const QString path = rig.makeFile("recording-1.wav");
        // The time-out case moves the clock by 120 s. With a recording of 1000 s the playback is
        // still running then, so the check of the playing id holds for each row.
        rig.player.setDuration(path, 1000);  // plays past the time-out
        const TranscriptionHistoryItem item = history.addPendingItem("U", TranscriptionMode::transcription, path, 10);
        history.playAudio(item);
        QTRY_VERIFY(history.isPlaying());
        if (rewrite == "result") history.updateItemStatus("U", HistoryItemStatus::completed, {.text = QString("x")});
        if (rewrite == "failure") history.updateItemStatus("U", HistoryItemStatus::failed, {.errorMessage = QString("e")});
        // Noting a retry changes no status, so the record is still pending afterwards. The check
        // below makes its exception for this row only.
        if (rewrite == "retry") history.updateRetryStatus(item.id, true);
        if (rewrite == "success") history.markAsSuccessful(item.id, "x", std::nullopt);
        // After 120 s without a result the pending record fails by itself, and no other call is
        // needed for it.
        if (rewrite == "timeout") rig.env.clock.advanceSeconds(120);
        QVERIFY(history.items().first().status != HistoryItemStatus::pending || rewrite == "retry");
        QCOMPARE(history.items().first().id, item.id);
        QCOMPARE(history.currentlyPlayingItemID(), std::optional<QUuid>(item.id));

        // The item passed here was copied before the rewrite, so its status and text may be out of
        // date. The delete must find the record by its id and still remove both record and file.
        history.deleteItem(item);
        QVERIFY(history.items().isEmpty());
        history.flushPendingSaves();
        QVERIFY(!QFileInfo::exists(path));
        QCOMPARE(rig.stored().size(), 0);
    }

    // A retry notes itself; its result, found by the id read before the retry,
    // completes the record.
    void aRetryAndItsResult() {
        HistoryRig rig;
        TranscriptionHistoryManager& history = rig.openLoaded();
        // The word timing is there to be dropped: a retry has to clear timings that belong to the
        // earlier attempt.
        history.addPendingItem("U", TranscriptionMode::translation, "/tmp/u.wav", 4,
                               QList<WordTiming>{{"w", 0, 1}});
        history.updateItemStatus("U", HistoryItemStatus::failed,
                                 {.errorMessage = QString("boom"), .errorCode = 5, .processingText = QString("p"),
                                  .context = QString("c")});
        // This copy holds the id that the retry uses and the error message that has to survive it.
        const TranscriptionHistoryItem failed = history.items().first();
        // Moving the clock separates the retry's date from the time at which the record was made.
        rig.env.clock.advanceSeconds(30);

        history.updateRetryStatus(failed.id, true);
        // A retry is marked as begun and then as ended. Only the beginning counts, so the two
        // calls leave retryCount at 1.
        history.updateRetryStatus(failed.id, false);
        const TranscriptionHistoryItem retried = history.items().first();
        QCOMPARE(retried.retryCount, 1);
        // The clock has not moved since the retry, so the date can be compared exactly.
        QCOMPARE(retried.lastRetryDate, std::optional<QDateTime>(rig.env.clock.now()));
        QVERIFY(!retried.wordTimings);
        QCOMPARE(retried.status, HistoryItemStatus::failed);
        QCOMPARE(retried.errorMessage, failed.errorMessage);

        LogCapture logs;
        // The third argument is an identifier for the result. It replaces the record's uid and is
        // stored as apiUID, while the id stays as it was.
        history.markAsSuccessful(failed.id, "the retry's text", QString("API-7"));
        const TranscriptionHistoryItem done = history.items().first();
        QCOMPARE(done.id, failed.id);
        QCOMPARE(done.status, HistoryItemStatus::completed);
        QCOMPARE(done.uid, QString("API-7"));
        QCOMPARE(done.apiUID, std::optional<QString>("API-7"));
        QCOMPARE(done.text, QString("the retry's text"));
        QCOMPARE(done.audioTranscription, std::optional<QString>("the retry's text"));
        QVERIFY(done.isSuccessfulOffline && !done.isOffline);
        // Success clears what described the failure and the last attempt. The number of retries,
        // the context, the processing text, the mode and the audio path are kept.
        QVERIFY(!done.lastRetryDate && !done.errorMessage && !done.errorCode && !done.wordTimings && !done.confidence);
        QCOMPARE(done.retryCount, 1);
        QCOMPARE(done.context, std::optional<QString>("c"));
        QCOMPARE(done.processingText, std::optional<QString>("p"));
        QCOMPARE(done.mode, TranscriptionMode::translation);
        QCOMPARE(done.audioFilePath, std::optional<QString>("/tmp/u.wav"));
        QVERIFY(logs.contains("✅ Marked recording as successful in history"));

        // Without an identifier the record keeps its own.
        history.markAsSuccessful(failed.id, "again");
        // The uid stays API-7 from the call before, but apiUID is cleared because this result
        // brought no identifier.
        QCOMPARE(history.items().first().uid, QString("API-7"));
        QVERIFY(!history.items().first().apiUID);
        // An id nobody has changes nothing.
        history.flushPendingSaves();
        // The list is flushed before this snapshot, so it already contains the last change.
        // Whatever differs later could come only from the two calls with unknown ids.
        const QJsonArray before = rig.stored();
        history.markAsSuccessful(QUuid::createUuid(), "nobody");
        history.updateRetryStatus(QUuid::createUuid(), true);
        history.flushPendingSaves();
        QCOMPARE(rig.stored(), before);
    }

    // A delete or a clear removes a file only when it is a regular file inside the
    // recordings folder, links resolved; the record goes in every case.
    void onlyRecordingsAreDeleted_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("deleted");
        QTest::newRow("a recording") << "inside" << true;
        QTest::newRow("a file elsewhere") << "outside" << false;
        QTest::newRow("climbing out with ..") << "dotdot" << false;
        QTest::newRow("a link inside to a file elsewhere") << "link-out" << false;
        QTest::newRow("a folder inside") << "folder" << false;
        QTest::newRow("the recordings folder itself") << "root" << false;
        QTest::newRow("a folder named like the recordings folder") << "sibling" << false;
    }
    void onlyRecordingsAreDeleted() {
        QFETCH(QString, kind);
        QFETCH(bool, deleted);
        // Both ways of removing a record run on a rig of their own, since the first pass may
        // already have deleted the file.
        for (const bool clear : {false, true}) {
            HistoryRig rig;
            const QString folder = rig.recordings.recordingsDirectory();
            // This is the path stored in the record. It differs from target in two cases: where
            // the path climbs out with dots and where it names a link.
            QString path;
            QString target;  // what must stay or go
            if (kind == "inside") path = target = rig.makeFile("recording-1.wav");
            if (kind == "outside") path = target = rig.makeFile("private.txt", rig.outside.path());
            if (kind == "dotdot") {
                target = rig.makeFile("secret.wav", QFileInfo(folder).absolutePath());
                // As text, this path begins with the recordings folder, yet it leads to a file
                // beside it. Comparing the unresolved strings would let the file be deleted.
                path = folder + "/../secret.wav";
            }
            if (kind == "link-out") {
                target = rig.makeFile("private.txt", rig.outside.path());
                // The link lies inside the folder under a plausible name, and the file it points
                // to lies elsewhere. That file is the one that must remain.
                path = QDir(folder).filePath("recording-link.wav");
                QVERIFY(QFile::link(target, path));
            }
            if (kind == "folder") {
                // The folder carries the name of an audio file, so neither its place nor its
                // extension is enough to have it deleted.
                path = target = QDir(folder).filePath("recording-dir.wav");
                QVERIFY(QDir().mkpath(path));
            }
            if (kind == "root") path = target = folder;
            // The neighbour's path starts with the same characters as the recordings folder, with
            // -old added. A prefix test that ignores the separator after the folder's name would
            // take it for a place inside.
            if (kind == "sibling") path = target = rig.makeFile("x.wav", folder + "-old");
            TranscriptionHistoryManager& history = rig.openLoaded();
            const TranscriptionHistoryItem item =
                history.addPendingItem("U", TranscriptionMode::transcription, path, 1);
            if (clear)
                history.clearHistory();
            else
                history.deleteItem(item);
            QVERIFY(history.items().isEmpty());
            history.flushPendingSaves();
            // The file must be gone exactly when deleted is true. The message tells which of the
            // two passes failed.
            QVERIFY2(QFileInfo::exists(target) != deleted, clear ? "clearHistory" : "deleteItem");
            QCOMPARE(rig.stored().size(), 0);
        }
    }
};

WT_TEST(TestHistoryLifecycle)
#include "TestHistoryLifecycle.moc"
