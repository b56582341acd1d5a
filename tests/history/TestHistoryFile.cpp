// The history's own file: the move of a list an older version kept in the
// settings, every change reaching the disk, and a file that does not read or
// cannot be had.
#include "HistoryRig.h"

#include "support/TestRegistry.h"

#include <QSignalSpy>
#include <sys/stat.h>

namespace {
// uid of each stored record, newest first; "?" for a value no record reads from.
QStringList uidsOf(const QJsonArray& stored) {
    QStringList uids;
    for (const QJsonValue& v : stored)
        uids << (TranscriptionHistoryItem::decode(v) ? v.toObject().value("uid").toString() : QString("?"));
    return uids;
}

QList<QJsonObject> encoded(const QList<TranscriptionHistoryItem>& items) {
    QList<QJsonObject> objects;
    for (const TranscriptionHistoryItem& item : items) objects << item.encode();
    return objects;
}

int modeOf(const QString& path) {
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 07777) : -1;
}
}  // namespace

class TestHistoryFile : public QObject {
    Q_OBJECT
private slots:
    // Every record moves as it was stored, at its place, those this version cannot
    // read too; the settings' value goes once they are all in. What a reload gives
    // back is what was there before, field by field.
    void aStoredListMovesWholeAndInPlace() {
        HistoryRig rig;
        const QString recording = rig.makeFile("recording-1.m4a");
        const QJsonObject full{{"uid", "FULL"},
                               {"text", "Hello, world"},
                               {"audioTranscription", "hello world"},
                               {"date", 756123456.789},
                               {"duration", 3.25},
                               {"audioFilePath", recording},
                               {"model", "Distil-Whisper Large v3 (English)"},
                               {"language", "German"},
                               {"processingTime", 0.75},
                               {"mode", "Smart Dictation"},
                               {"context", "a context"},
                               {"processingText", "Hello, world."},
                               {"apiUID", "api-1"},
                               {"createdAt", "2024-05-01T10:00:00Z"},
                               {"isOffline", true},
                               {"lastRetryDate", 756123999.125},
                               {"retryCount", 2},
                               {"confidence", 0.85},
                               {"isSuccessfulOffline", true},
                               {"status", "Failed"},
                               {"errorMessage", "Network down"},
                               {"errorCode", 42},
                               {"wordTimings", QJsonArray{QJsonObject{{"word", "Hello"}, {"startTime", 0.5}, {"duration", 0.25}}}}};
        QJsonObject refusedMode = HistoryRig::record("BADMODE");
        refusedMode.insert("mode", "Processing");
        const QJsonArray older{full, refusedMode, HistoryRig::record("B"), 42, QJsonObject{{"uid", "NOTEXT"}},
                               HistoryRig::record("C")};
        rig.store(older);

        TranscriptionHistoryManager& history = rig.openLoaded();
        QStringList uids;
        for (const TranscriptionHistoryItem& item : history.items()) uids << item.uid;
        QCOMPARE(uids, (QStringList{"FULL", "B", "C"}));
        history.flushPendingSaves();
        QCOMPARE(rig.stored(), older);
        QVERIFY(!rig.env.defaults->containsStored(TranscriptionHistoryManager::kHistoryKey));

        const QList<QJsonObject> before = encoded(history.items());
        QCOMPARE(before.first(), full);
        TranscriptionHistoryManager& again = rig.restart();
        QCOMPARE(encoded(again.items()), before);
        QCOMPARE(rig.stored(), older);

        // New records go on top; a changed one stays where it was.
        again.addPendingItem("NEW", TranscriptionMode::transcription, "/tmp/n.wav", 1);
        again.updateItemStatus("B", HistoryItemStatus::completed, {.text = QString("changed")});
        again.flushPendingSaves();
        const QJsonArray stored = rig.stored();
        QCOMPARE(uidsOf(stored), (QStringList{"NEW", "FULL", "?", "B", "?", "?", "C"}));
        QCOMPARE(stored.at(2), older.at(1));
        QCOMPARE(stored.at(4), older.at(3));
        QCOMPARE(stored.at(5), older.at(4));
        QCOMPARE(stored.at(3).toObject().value("text").toString(), QString("changed"));
    }

    // A long list (read in several parts) keeps its order, a refused record inside
    // it included.
    void aLongListKeepsItsOrder() {
        HistoryRig rig;
        QJsonArray older;
        QStringList expected;
        for (int i = 0; i < 5000; ++i) {
            QJsonObject r = HistoryRig::record(QString("U%1").arg(i));
            if (i == 3001) r.insert("mode", "Processing");
            else expected << r.value("uid").toString();
            older.append(r);
        }
        rig.store(older);
        rig.openRead();
        for (int pass = 0; pass < 2; ++pass) {
            QStringList uids;
            for (const TranscriptionHistoryItem& item : HistoryRig::everyRecord(*rig.manager)) uids << item.uid;
            QCOMPARE(uids, expected);
            QCOMPARE(rig.manager->totalCount(), expected.size());
            QCOMPARE(rig.stored(), older);
            rig.restart();
            QTRY_VERIFY_WITH_TIMEOUT(!rig.manager->isReadingStore(), 30000);
        }
    }

    // A start that ended after the move but before the settings' value was gone
    // finds it again: moved already, it is only removed, and a record deleted since
    // stays deleted. A value an older version wrote beside the store,
    // every record in its own form, adds what the store does not hold yet, on top.
    void aValueMovesOnce_data() {
        QTest::addColumn<QJsonArray>("second");
        QTest::addColumn<bool>("deleteA");
        QTest::addColumn<QStringList>("expected");
        const QJsonArray first{HistoryRig::record("A"), HistoryRig::record("P", "Pending")};
        QTest::newRow("the moved value again") << first << true << QStringList{"NEW", "P"};
        // The older version wrote every key, and had failed the stuck record too.
        QJsonObject failed = TranscriptionHistoryItem::decode(first.at(1))->encode();
        failed.insert("status", "Failed");
        failed.insert("errorMessage", "Transcription interrupted (app restart)");
        QTest::newRow("an older version's later value")
            << QJsonArray{HistoryRig::record("LATER"), TranscriptionHistoryItem::decode(first.at(0))->encode(), failed}
            << false << QStringList{"LATER", "NEW", "A", "P"};
    }
    void aValueMovesOnce() {
        QFETCH(QJsonArray, second);
        QFETCH(bool, deleteA);
        QFETCH(QStringList, expected);
        HistoryRig rig;
        rig.store({HistoryRig::record("A"), HistoryRig::record("P", "Pending")});
        TranscriptionHistoryManager& history = rig.openLoaded();
        if (deleteA) history.deleteItem(history.items().first());
        history.addPendingItem("NEW", TranscriptionMode::transcription, "/tmp/n.wav", 1);
        history.updateItemStatus("NEW", HistoryItemStatus::completed, {.text = QString("new")});
        rig.manager->flushPendingSaves();
        rig.store(second);
        TranscriptionHistoryManager& again = rig.restart();
        again.flushPendingSaves();
        QCOMPARE(uidsOf(rig.stored()), expected);
        QCOMPARE(again.items().size(), expected.size());
        QVERIFY(!rig.env.defaults->containsStored(TranscriptionHistoryManager::kHistoryKey));
    }

    // Each change is on disk once saved: the file, read through a connection of its
    // own, holds what the list holds, the record this version cannot read at its place.
    void eachChangeReachesTheDisk_data() {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("add") << "add" << QStringList{"NEW", "A", "?", "B"};
        QTest::newRow("result") << "result" << QStringList{"A", "?", "B"};
        QTest::newRow("retry") << "retry" << QStringList{"A", "?", "B"};
        QTest::newRow("retry result") << "success" << QStringList{"API-1", "?", "B"};
        QTest::newRow("delete") << "delete" << QStringList{"?", "B"};
        QTest::newRow("clear") << "clear" << QStringList{};
    }
    void eachChangeReachesTheDisk() {
        QFETCH(QString, change);
        QFETCH(QStringList, expected);
        HistoryRig rig;
        QJsonObject refused = HistoryRig::record("REFUSED");
        refused.insert("status", "Unknown");
        rig.store({HistoryRig::record("A", "Failed"), refused, HistoryRig::record("B")});
        TranscriptionHistoryManager& history = rig.openLoaded();
        const TranscriptionHistoryItem a = history.items().first();
        if (change == "add") history.addPendingItem("NEW", TranscriptionMode::transcription, "/tmp/n.wav", 1);
        if (change == "result") history.updateItemStatus("A", HistoryItemStatus::completed, {.text = QString("done")});
        if (change == "retry") history.updateRetryStatus(a.id, true);
        if (change == "success") history.markAsSuccessful(a.id, "retried", QString("API-1"));
        if (change == "delete") history.deleteItem(a);
        if (change == "clear") history.clearHistory();
        history.flushPendingSaves();

        const QJsonArray stored = rig.stored();
        QCOMPARE(uidsOf(stored), expected);
        QList<TranscriptionHistoryItem> readable;
        for (const QJsonValue& v : stored)
            if (const auto item = TranscriptionHistoryItem::decode(v)) readable << *item;
        QCOMPARE(encoded(readable), encoded(history.items()));
        if (expected.contains("?")) QCOMPARE(stored.at(expected.indexOf("?")).toObject(), refused);
    }

    // The file, its journal and its folder are the user's alone, whatever the umask.
    void theFileIsPrivate() {
        QTemporaryDir root;
        const QString folder = root.filePath("config/Wispertail");
        const mode_t previous = ::umask(022);
        {
            Defaults defaults(folder);
            ManualClock clock;
            NotificationCenter notifications;
            TranscriptionHistoryManager history(defaults, clock, notifications);
            history.addPendingItem("NEW", TranscriptionMode::transcription, "/tmp/n.wav", 1);
            history.flushPendingSaves();
            const QString path = TranscriptionHistoryManager::storePath(defaults);
            QCOMPARE(QFileInfo(path).absolutePath(), QFileInfo(folder).absoluteFilePath());
            QCOMPARE(modeOf(folder), 0700);
            QCOMPARE(modeOf(path), 0600);
            QCOMPARE(modeOf(path + "-wal"), 0600);
        }
        ::umask(previous);
    }

    // A file that is no store of ours is kept aside, never overwritten; a fresh one
    // takes its place.
    void aFileThatIsNoStoreGoesAside() {
        HistoryRig rig;
        {
            QFile f(rig.storePath());
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(QByteArray(4096, 'x'));
        }
        LogCapture logs;
        TranscriptionHistoryManager& history = rig.openLoaded();
        history.addPendingItem("NEW", TranscriptionMode::transcription, "/tmp/n.wav", 1);
        history.flushPendingSaves();
        QCOMPARE(uidsOf(rig.stored()), QStringList{"NEW"});
        const QStringList aside = QDir(rig.env.dir.path()).entryList({"history.sqlite.unreadable-*"}, QDir::Files);
        QCOMPARE(aside.size(), 1);
        QFile kept(rig.env.dir.filePath(aside.first()));
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), QByteArray(4096, 'x'));
        QVERIFY(logs.anyStartsWith("⚠️ The history file could not be read; moved it aside to "));
    }

    // A store that cannot be had: the settings' list is shown and kept where it is,
    // and the failure is told once, not at every change.
    void aStoreThatCannotBeHadKeepsTheSettingsList() {
        HistoryRig rig;
        QVERIFY(QDir().mkpath(rig.storePath()));  // a folder in its place
        rig.store({HistoryRig::record("A")});
        const QByteArray value = rig.env.defaults->dataValue(TranscriptionHistoryManager::kHistoryKey).value();
        rig.open();
        QSignalSpy failed(rig.manager.get(), &TranscriptionHistoryManager::saveFailed);
        QTRY_VERIFY(!rig.manager->isLoading());
        TranscriptionHistoryManager& history = *rig.manager;
        QCOMPARE(history.items().size(), 1);
        history.addPendingItem("NEW", TranscriptionMode::transcription, "/tmp/n.wav", 1);
        history.updateItemStatus("NEW", HistoryItemStatus::completed, {.text = QString("kept in memory")});
        history.flushPendingSaves();
        QVERIFY(testing_support::drainPostedEvents());
        QCOMPARE(history.items().size(), 2);
        QCOMPARE(failed.count(), 1);
        QCOMPARE(rig.env.defaults->dataValue(TranscriptionHistoryManager::kHistoryKey), std::optional<QByteArray>(value));
    }
};

WT_TEST(TestHistoryFile)
#include "TestHistoryFile.moc"
