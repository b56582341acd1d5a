// A history file in trouble, against real SQLite files: one that does not read
// (what still reads is kept, the user is told), one a newer version wrote (left as
// it is), one locked by another program or not writable for a while (nothing made
// meanwhile is lost).
#include "HistoryRig.h"

#include "support/TestRegistry.h"

#include <QCoreApplication>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// The unit in which the damage below is placed. It has to equal the page size of the store,
// SQLite's default, for the blanked range to cover exactly one page.
constexpr int kPage = 4096;

// Gives an empty array both for an empty file and for one that does not open.
QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool writeAll(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// The repeated text makes records long enough to spread over many pages: for n = 7 it is 18
// characters 12 times, 216 in all. Since the text follows from n, a recovered record can be
// checked from its uid alone.
QJsonObject longRecord(int n) {
    QJsonObject o = HistoryRig::record(QString("U%1").arg(n));
    o.insert("text", QString("words of record %1 ").arg(n).repeated(12));
    return o;
}

// A store of `count` records, U1 oldest at position 1, wholly in the main file.
bool makeStore(const QString& path, int count, int version = HistoryStore::kSchemaVersion) {
    {
        // The store lives in a block of its own so that it is closed before the version is changed
        // through a second connection.
        HistoryStore store(path);
        QString error;
        if (!store.open(&error)) return false;
        std::vector<HistoryStore::Write> writes;
        for (int n = 1; n <= count; ++n)
            writes.push_back({HistoryStore::Write::Kind::put, n, HistoryStore::rowOf(longRecord(n))});
        if (!store.apply(writes, &error)) return false;
    }  // the last connection's close leaves everything in the main file
    if (version == HistoryStore::kSchemaVersion) return true;
    sqlite3* db = nullptr;
    const bool ok = sqlite3_open(QFile::encodeName(path).constData(), &db) == SQLITE_OK &&
                    sqlite3_exec(db, QString("PRAGMA user_version=%1").arg(version).toLatin1().constData(), nullptr,
                                 nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    return ok;
}

// Runs one or more statements on a short-lived connection of its own, stopping at the first that
// fails. The handle is closed on failure too, because sqlite3_open usually hands one out even
// then, and closing a null handle does nothing.
bool execOn(const QString& path, const char* sql) {
    sqlite3* db = nullptr;
    const bool ok = sqlite3_open(QFile::encodeName(path).constData(), &db) == SQLITE_OK &&
                    sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    return ok;
}

// Keeps the order of the items, so comparing the result checks the sorting as well as the content.
// The overload below does the same for records as they are stored.
QStringList uidsOf(const QList<TranscriptionHistoryItem>& items) {
    QStringList uids;
    for (const TranscriptionHistoryItem& item : items) uids << item.uid;
    return uids;
}

QStringList uidsOf(const QJsonArray& stored) {
    QStringList uids;
    for (const QJsonValue& v : stored) uids << v.toObject().value("uid").toString();
    return uids;
}

// Sorted by name, which the tests rely on when they expect files set aside one after the other to
// be listed in that order.
QStringList filesIn(const QString& folder, const QString& pattern) {
    return QDir(folder).entryList({pattern}, QDir::Files, QDir::Name);
}

// Matches only the start of a line, because the reason that follows the fixed words may differ.
int logged(const LogCapture& logs, const QString& start) {
    int n = 0;
    for (const QString& line : logs.lines())
        if (line.startsWith(start)) ++n;
    return n;
}

// Whether every folder up to `program` lets others through (nobody must reach it).
bool othersCanRun(const QString& program) {
    // On a folder the execute bit means permission to pass through it, so one folder without it on
    // the way up makes the program unreachable for others. The walk starts from an absolute path
    // and ends at "/".
    struct stat st {};
    if (::stat(QFile::encodeName(program).constData(), &st) != 0 || !(st.st_mode & S_IXOTH)) return false;
    for (QString dir = QFileInfo(program).absolutePath();; dir = QFileInfo(dir).path()) {
        if (::stat(QFile::encodeName(dir).constData(), &st) != 0 || !(st.st_mode & S_IXOTH)) return false;
        if (dir == "/") return true;
    }
}

// Holds the store's file locked the way another program would.
struct OtherConnection {
    explicit OtherConnection(const QString& path) { sqlite3_open(QFile::encodeName(path).constData(), &db); }
    // Closing rolls back an open transaction and gives up its locks, so destroying this object is
    // enough to free the file.
    ~OtherConnection() { sqlite3_close(db); }
    bool run(const char* sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }
    sqlite3* db = nullptr;
};
}  // namespace

class TestHistoryRecovery : public QObject {
    Q_OBJECT
private slots:
    // A file that does not read goes aside as it was; the fresh store holds every
    // record SQLite still reads from it, and the user is told once where the file
    // went and how many were kept.
    void aFileThatDoesNotReadKeepsWhatStillReads_data() {
        QTest::addColumn<QString>("damage");
        QTest::addColumn<int>("least");  // recovered at least
        QTest::addColumn<int>("most");
        // The bounds are ranges because the number of records lost depends on how they fall on the
        // pages.
        QTest::newRow("not a database") << "not a database" << 0 << 0;
        QTest::newRow("another program's tables") << "another schema" << 0 << 0;
        QTest::newRow("cut off in the middle of a page") << "truncated" << 100 << 300;
        QTest::newRow("a page in the middle broken") << "broken page" << 250 << 300;
    }
    void aFileThatDoesNotReadKeepsWhatStillReads() {
        QFETCH(QString, damage);
        QFETCH(int, least);
        QFETCH(int, most);
        HistoryRig rig;
        const QString path = rig.storePath();
        QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
        if (damage == "not a database") {
            QVERIFY(writeAll(path, QByteArray(4096, 'x')));
        } else if (damage == "another schema") {
            QVERIFY(execOn(path, "CREATE TABLE notes (body TEXT); INSERT INTO notes VALUES ('mine')"));
        } else {
            // With 301 records and an upper bound of 300, at least one must be lost, which proves
            // that the damage reached the records.
            QVERIFY(makeStore(path, 301));
            QByteArray bytes = readAll(path);
            QVERIFY(bytes.size() > 20 * kPage);
            // The extra 100 bytes keep the cut off a page boundary: 30 pages are cut 100 bytes
            // into a page, 31 pages 2148 bytes into one. For the other damage the size is first
            // divided into whole pages, so of 31 pages the one at index 15, offset 61440, is
            // blanked exactly.
            if (damage == "truncated") bytes.truncate(bytes.size() / 2 + 100);
            else bytes.replace(qsizetype(bytes.size() / kPage / 2) * kPage, kPage, QByteArray(kPage, '\0'));
            QVERIFY(writeAll(path, bytes));
        }
        const QByteArray damaged = readAll(path);

        LogCapture logs;
        rig.open();
        // A spy records only what is emitted after it is made, so both are made before the waits
        // below let events run.
        QSignalSpy aside(rig.manager.get(), &TranscriptionHistoryManager::historySetAside);
        QSignalSpy failed(rig.manager.get(), &TranscriptionHistoryManager::saveFailed);
        QTRY_VERIFY(!rig.manager->isLoading());
        // Loading ends before the whole store has been read, so the second wait is needed before
        // the counts are compared.
        QTRY_VERIFY_WITH_TIMEOUT(!rig.manager->isReadingStore(), 30000);
        QCOMPARE(aside.count(), 1);
        const QString movedTo = aside.at(0).at(0).toString();
        const qint64 recovered = aside.at(0).at(1).toLongLong();
        QCOMPARE(QFileInfo(movedTo).absolutePath(), QFileInfo(path).absolutePath());
        QVERIFY2(QFileInfo(movedTo).fileName().startsWith("history.sqlite.unreadable-"), qPrintable(movedTo));
        // Setting aside must not alter a single byte, so that whatever was not recovered can still
        // be looked for in the moved file.
        QCOMPARE(readAll(movedTo), damaged);
        QVERIFY2(recovered >= least && recovered <= most, qPrintable(QString::number(recovered)));
        QCOMPARE(failed.count(), 0);

        // Each kept record as it was, newest first (past the newest ones, read from the store).
        const QList<TranscriptionHistoryItem> items = HistoryRig::everyRecord(*rig.manager);
        QCOMPARE(items.size(), recovered);
        // The number in the uid gives the text the record was made with: "U57" leads to
        // longRecord(57). A record mixed up or cut short during recovery would fail here.
        for (const TranscriptionHistoryItem& item : items)
            QCOMPARE(item.text, longRecord(item.uid.mid(1).toInt()).value("text").toString());
        if (damage == "broken page") {
            // Both sides of the broken page.
            QCOMPARE(items.first().uid, QString("U301"));
            QCOMPARE(items.last().uid, QString("U1"));
        }
        // The cut takes away the end of the file, so the oldest record is expected to survive,
        // while nothing is assumed about the newest.
        if (damage == "truncated") QCOMPARE(items.last().uid, QString("U1"));

        // The fresh store takes new records, and the next start is quiet.
        rig.manager->addPendingItem("NEW", TranscriptionMode::transcription, "/tmp/n.wav", 1);
        rig.manager->flushPendingSaves();
        // The first manager is destroyed before the second opens, so the second can know only what
        // reached the disk.
        rig.manager.reset();
        rig.env.reopenDefaults();
        rig.open();
        QSignalSpy again(rig.manager.get(), &TranscriptionHistoryManager::historySetAside);
        QTRY_VERIFY(!rig.manager->isLoading());
        // A count of zero proves little while events are still queued, so they are delivered
        // first.
        QVERIFY(testing_support::drainPostedEvents());
        QCOMPARE(again.count(), 0);
        QTRY_VERIFY_WITH_TIMEOUT(!rig.manager->isReadingStore(), 30000);
        const QList<TranscriptionHistoryItem> after = HistoryRig::everyRecord(*rig.manager);
        QCOMPARE(after.size(), recovered + 1);
        QCOMPARE(after.first().uid, QString("NEW"));
        QCOMPARE(filesIn(QFileInfo(path).absolutePath(), "history.sqlite.unreadable-*").size(), 1);
    }

    // Two files that do not read, set aside within one second: each keeps a name of its own.
    void twoUnreadableFilesInOneSecondAreBothKept() {
        QTemporaryDir dir;
        // Time moves only by the advance at the end of the loop, so the second file is set aside
        // 400 ms after the first by this clock, however slow the machine is.
        ManualClock clock;
        const QString path = dir.filePath(HistoryStore::kFileName);
        for (const QByteArray& content : {QByteArray(4096, 'a'), QByteArray(4096, 'b')}) {
            // In the second turn this overwrites the fresh store the first turn made at the same
            // path. That store was closed when the turn ended.
            QVERIFY(writeAll(path, content));
            HistoryStore store(path, &clock);
            QString error;
            QVERIFY2(store.open(&error), qPrintable(error));
            QVERIFY(store.movedAside());
            QCOMPARE(store.recovered(), 0);
            clock.advance(400);
        }
        const QStringList aside = filesIn(dir.path(), "history.sqlite.unreadable-*");
        QCOMPARE(aside.size(), 2);
        // The names sort in the order the files were set aside, the one filled with 'a' first.
        QCOMPARE(readAll(dir.filePath(aside.at(0))), QByteArray(4096, 'a'));
        QCOMPARE(readAll(dir.filePath(aside.at(1))), QByteArray(4096, 'b'));
    }

    // A file a newer version wrote is left as it is: its records are listed when they
    // read, new ones are saved beside it, where a version that can write it moves them in.
    void aNewerVersionsFileIsLeftAsItIs_data() {
        QTest::addColumn<bool>("readable");
        QTest::newRow("its records read") << true;
        QTest::newRow("its records do not read") << false;
    }
    void aNewerVersionsFileIsLeftAsItIs() {
        QFETCH(bool, readable);
        HistoryRig rig;
        const QString path = rig.storePath();
        QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
        QVERIFY(makeStore(path, 3, HistoryStore::kSchemaVersion + 1));
        // Without a table called records the reader finds nothing it can list, although the file
        // is a sound SQLite database.
        if (!readable) QVERIFY(execOn(path, "ALTER TABLE records RENAME TO entries"));
        // Taken after the last preparation, so any difference found later comes from the manager.
        const QByteArray before = readAll(path);

        rig.open();
        QSignalSpy newer(rig.manager.get(), &TranscriptionHistoryManager::newerHistoryFound);
        QSignalSpy aside(rig.manager.get(), &TranscriptionHistoryManager::historySetAside);
        QSignalSpy failed(rig.manager.get(), &TranscriptionHistoryManager::saveFailed);
        QTRY_VERIFY(!rig.manager->isLoading());
        QCOMPARE(newer.count(), 1);
        QCOMPARE(newer.at(0).at(0).toBool(), readable);
        QCOMPARE(uidsOf(rig.manager->items()), (readable ? QStringList{"U3", "U2", "U1"} : QStringList{}));

        // Adds a record and then changes it, so what is kept beside the file has to carry the
        // final text and status, not just the first write.
        rig.manager->addPendingItem("NEW", TranscriptionMode::transcription, "/tmp/n.wav", 1);
        rig.manager->updateItemStatus("NEW", HistoryItemStatus::completed, {.text = QString("made now")});
        rig.manager->flushPendingSaves();
        // The manager is destroyed before the files are compared, so writes made on its way out
        // count too. The spies keep their counts after the sender is gone.
        rig.manager.reset();
        QCOMPARE(aside.count(), 0);
        QCOMPARE(failed.count(), 0);
        QCOMPARE(readAll(path), before);
        const QString folder = QFileInfo(path).absolutePath();
        QCOMPARE(filesIn(folder, "history.sqlite.unreadable-*"), QStringList{});
        QCOMPARE(filesIn(folder, "history.sqlite.unsaved-*.json").size(), 1);

        // A version that writes this file takes them in, on top.
        if (!readable) QVERIFY(execOn(path, "ALTER TABLE entries RENAME TO records"));
        // Marks the file as one this version may write, after the table has its old name back.
        QVERIFY(execOn(path, "PRAGMA user_version=1"));
        TranscriptionHistoryManager& later = rig.restart();
        QCOMPARE(uidsOf(later.items()), (QStringList{"NEW", "U3", "U2", "U1"}));
        QCOMPARE(later.items().first().text, QString("made now"));
        QCOMPARE(later.items().first().status, HistoryItemStatus::completed);
        // After the flush the kept writes must be in the store and their file gone, so that a
        // further start does not take them in twice.
        later.flushPendingSaves();
        QCOMPARE(filesIn(folder, "history.sqlite.unsaved-*.json"), QStringList{});
        QCOMPARE(uidsOf(rig.stored()), (QStringList{"NEW", "U3", "U2", "U1"}));
    }

    // A file of kept writes is taken in only when every write in it reads; any other
    // is left as it is, and the history loads without it.
    void keptWritesAreTakenInOnlyWhole_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QStringList>("expected");
        const QByteArray row = HistoryStore::rowOf(HistoryRig::record("KEPT"));
        // QJsonDocument writes only arrays and objects, so the row is wrapped in an array of one
        // string and the brackets are cut off again. What remains is the row as a quoted and
        // escaped JSON string.
        const QByteArray put = R"({"put":1,"json":)" + QJsonDocument(QJsonArray{QString::fromUtf8(row)})
                                                           .toJson(QJsonDocument::Compact)
                                                           .mid(1)
                                                           .chopped(1) +
                               "}";
        // A position above the base counts as new: with base 0, position 1 does not replace the
        // stored U1 but goes on top of positions 1 and 2. With base 2, as in the next rows,
        // position 1 means the stored U1 itself.
        QTest::newRow("a new record, on top") << R"({"base":0,"writes":[)" + put + "]}" << QStringList{"KEPT", "U2", "U1"};
        QTest::newRow("a removal of a stored record")
            << QByteArray(R"({"base":2,"writes":[{"remove":1}]})") << QStringList{"U2"};
        QTest::newRow("a clear of what was read")
            << QByteArray(R"({"base":2,"writes":[{"clear":[1,2]}]})") << QStringList{};
        QTest::newRow("not JSON") << QByteArray("{\"base\":0,") << QStringList{"U2", "U1"};
        QTest::newRow("a position with a fraction")
            << QByteArray(R"({"base":2,"writes":[{"remove":1.5}]})") << QStringList{"U2", "U1"};
        QTest::newRow("a clear with one bound")
            << QByteArray(R"({"base":2,"writes":[{"clear":[1]}]})") << QStringList{"U2", "U1"};
        // Without a base there is no telling whether position 1 means a stored record or a new
        // one, so the file is refused.
        QTest::newRow("no base") << QByteArray(R"({"writes":[{"remove":1}]})") << QStringList{"U2", "U1"};
    }
    void keptWritesAreTakenInOnlyWhole() {
        QFETCH(QByteArray, content);
        QFETCH(QStringList, expected);
        HistoryRig rig;
        const QString path = rig.storePath();
        QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
        QVERIFY(makeStore(path, 2));
        // The file must lie beside the store, under a name of this pattern, before the manager
        // opens.
        const QString kept = path + ".unsaved-20260101-090000.json";
        QVERIFY(writeAll(kept, content));
        TranscriptionHistoryManager& history = rig.openLoaded();
        QCOMPARE(uidsOf(history.items()), expected);
        // An unchanged list stands for a refused file. This works because every row that is
        // accepted expects a different list; a new row has to keep to that.
        const bool takenIn = expected != QStringList{"U2", "U1"};
        QCOMPARE(QFileInfo::exists(kept), !takenIn);
        // Looks at the store as well, since a list that is right in memory could still have missed
        // the disk.
        QCOMPARE(uidsOf(rig.stored()), expected);
    }

    // Locked by another program at the start: never set aside. The user is told;
    // what is made meanwhile goes into the file once it is free, above its records.
    void aStoreLockedAtStartIsNeverSetAside() {
        HistoryRig rig;
        const QString path = rig.storePath();
        QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
        QVERIFY(makeStore(path, 2));
        const QByteArray before = readAll(path);
        auto other = std::make_unique<OtherConnection>(path);
        // In a WAL database BEGIN EXCLUSIVE alone still lets others read. Exclusive locking mode,
        // set before the first access, keeps readers out as well, so the manager cannot even load.
        QVERIFY(other->run("PRAGMA locking_mode=EXCLUSIVE; BEGIN EXCLUSIVE; SELECT count(*) FROM records"));

        rig.open();
        QSignalSpy failed(rig.manager.get(), &TranscriptionHistoryManager::saveFailed);
        QSignalSpy aside(rig.manager.get(), &TranscriptionHistoryManager::historySetAside);
        // The other program's lock is waited for a while first.
        QTRY_VERIFY_WITH_TIMEOUT(!rig.manager->isLoading(), 20000);
        QTRY_COMPARE(failed.count(), 1);
        QCOMPARE(aside.count(), 0);
        QCOMPARE(filesIn(QFileInfo(path).absolutePath(), "history.sqlite.unreadable-*"), QStringList{});
        QCOMPARE(readAll(path), before);

        LogCapture logs;
        rig.manager->addPendingItem("MEANWHILE", TranscriptionMode::transcription, "/tmp/n.wav", 1);
        // The capture began after the failed start, so this line belongs to the attempt to save
        // the new record.
        QTRY_COMPARE(logged(logs, "❌ Failed to save the history: "), 1);
        // The lock goes before the clock moves. The retry waits on the manual clock, so it cannot
        // run earlier and finds the file free.
        other.reset();
        rig.env.clock.advance(TranscriptionHistoryManager::kSaveRetryFirstMs);
        QTRY_VERIFY(logs.contains("✅ The history is saved again"));
        QCOMPARE(uidsOf(rig.stored()), (QStringList{"MEANWHILE", "U2", "U1"}));
        QCOMPARE(rig.restart().items().size(), 3);
    }

    // A save that fails is tried again through a new connection, after one second,
    // then two, ...; once it succeeds and the program starts again, every record is there.
    void aFailedSaveIsTriedAgainAfterAGrowingWait() {
        HistoryRig rig;
        TranscriptionHistoryManager& history = rig.openLoaded();
        history.addPendingItem("FIRST", TranscriptionMode::transcription, "/tmp/1.wav", 1);
        history.flushPendingSaves();
        auto other = std::make_unique<OtherConnection>(rig.storePath());
        // BEGIN IMMEDIATE takes the write lock, so saving fails while this transaction is open.
        // The deletion never takes effect, as it is rolled back below.
        QVERIFY(other->run("BEGIN IMMEDIATE; DELETE FROM moved_values"));

        LogCapture logs;
        history.addPendingItem("SECOND", TranscriptionMode::transcription, "/tmp/2.wav", 1);
        QTRY_COMPARE(logged(logs, "❌ Failed to save the history: "), 1);
        QVERIFY(testing_support::drainPostedEvents());
        // The pending retry is part of this count. If the count is the same one millisecond before
        // the wait is over, the timer has not fired yet.
        const int timers = rig.env.clock.pendingTimers();
        rig.env.clock.advance(TranscriptionHistoryManager::kSaveRetryFirstMs - 1);
        QCOMPARE(rig.env.clock.pendingTimers(), timers);
        rig.env.clock.advance(1);
        QTRY_COMPARE(logged(logs, "❌ Failed to save the history: "), 2);
        // Lets the second failure be handled completely, so that the next retry timer is set
        // before the clock moves on.
        QVERIFY(testing_support::drainPostedEvents());
        // Twice as long now.
        rig.env.clock.advance(2 * TranscriptionHistoryManager::kSaveRetryFirstMs - 1);
        QCOMPARE(rig.env.clock.pendingTimers(), timers);
        // The lock is released one millisecond before the retry is due, so the attempt that
        // follows is the first one that can succeed.
        QVERIFY(other->run("ROLLBACK"));
        other.reset();
        rig.env.clock.advance(1);
        QTRY_VERIFY(logs.contains("✅ The history is saved again"));
        QCOMPARE(uidsOf(rig.stored()), (QStringList{"SECOND", "FIRST"}));

        // No flush follows, so the restart itself has to bring this record to the disk, after the
        // failures as before them.
        history.addPendingItem("THIRD", TranscriptionMode::transcription, "/tmp/3.wav", 1);
        QCOMPARE(uidsOf(rig.restart().items()), (QStringList{"THIRD", "SECOND", "FIRST"}));
        QCOMPARE(filesIn(rig.env.dir.path(), "history.sqlite.unsaved-*.json"), QStringList{});
    }

    // The file cannot be written by the program (read-only, or another user's):
    // dictations made meanwhile are saved once it can be written again, and what
    // still cannot be written at the exit is kept beside it for the next start.
    // The writer runs as nobody, for whom file modes count.
    void dictationsMadeWhileTheFileIsReadOnlyAreSaved_data() {
        QTest::addColumn<QString>("trouble");
        QTest::addColumn<bool>("mended");  // made writable while the program runs
        QTest::newRow("read-only, made writable") << "read-only" << true;
        QTest::newRow("read-only until the exit") << "read-only" << false;
        QTest::newRow("another user's, handed over") << "another user's" << true;
        QTest::newRow("another user's until the exit") << "another user's" << false;
    }
    void dictationsMadeWhileTheFileIsReadOnlyAreSaved() {
        QFETCH(QString, trouble);
        QFETCH(bool, mended);
        // Root is needed to change owners and to start the writer under another user id. The test
        // process cannot play the writer itself, because root may write a file whatever its mode
        // says.
        if (::geteuid() != 0) QSKIP("needs root, to run the writer as another user");
        const uid_t nobody = 65534;
        const QString writer = QCoreApplication::applicationDirPath() + "/wt_history_writer";
        QVERIFY2(QFileInfo(writer).isExecutable(), qPrintable(writer));
        QTemporaryDir parent;
        // QTemporaryDir makes a folder for its owner alone. Mode 0711 lets the writer pass through
        // it without being able to list it.
        QCOMPARE(::chmod(QFile::encodeName(parent.path()).constData(), 0711), 0);
        const QString folder = parent.filePath("Wispertail");
        QVERIFY(QDir().mkpath(folder));
        const QString path = folder + "/" + HistoryStore::kFileName;
        QVERIFY(makeStore(path, 1));
        const QByteArray folderName = QFile::encodeName(folder);
        const QByteArray file = QFile::encodeName(path);
        // The folder belongs to the writer in both cases, so it can create files beside the store;
        // the trouble is limited to the store's own file.
        QCOMPARE(::chown(folderName.constData(), nobody, nobody), 0);
        if (trouble == "read-only") {
            QCOMPARE(::chown(file.constData(), nobody, nobody), 0);
            QCOMPARE(::chmod(file.constData(), 0400), 0);
        } else {
            QCOMPARE(::chmod(file.constData(), 0644), 0);  // root's, readable
        }

        QString program = writer;
        int programFd = -1;
        // Declared before the process, so it runs after the process has been stopped and the
        // descriptor stays open for as long as the child may need it.
        const auto closeProgram = qScopeGuard([&programFd] {
            if (programFd >= 0) ::close(programFd);
        });
        // A program below a folder closed to others cannot be started by its path once root is
        // given up. Root opens it beforehand, and the child starts it through the inherited
        // descriptor, which needs no walk through the folders.
        if (!othersCanRun(writer)) {
            programFd = ::open(QFile::encodeName(writer).constData(), O_RDONLY);  // inherited on purpose
            QVERIFY2(programFd >= 0, std::strerror(errno));
            program = QString("/proc/self/fd/%1").arg(programFd);
        }
        QProcess process;
        // Runs in the child between fork and exec. The user id must go last, because without root
        // the groups can no longer be changed. If any step fails the child exits with 120, so the
        // writer never runs as root by mistake.
        process.setChildProcessModifier([nobody] {
            if (::setgroups(0, nullptr) != 0 || ::setgid(nobody) != 0 || ::setuid(nobody) != 0) ::_exit(120);
        });
        // A failed check returns from the test at once; this guard then ends the child so that it
        // does not outlive the test.
        const auto stop = qScopeGuard([&process] {
            process.kill();
            process.waitForFinished(10000);
        });
        process.start(program, {"--script", folder});
        QVERIFY2(process.waitForStarted(20000), qPrintable(process.errorString()));
        QByteArray out;
        // Takes one line of the writer's output. A read may bring half a line or several, so the
        // rest stays in out for the next call. On a mismatch or after 30 seconds of silence the
        // writer's error output is added, so the failed comparison shows the reason.
        const auto answer = [&](const QByteArray& expected) {
            while (!out.contains('\n')) {
                if (!process.waitForReadyRead(30000)) return QByteArray("<no answer> ") + process.readAllStandardError();
                out += process.readAllStandardOutput();
            }
            const qsizetype end = out.indexOf('\n');
            const QByteArray line = out.left(end);
            out.remove(0, end + 1);
            return line == expected ? line : line + " / " + process.readAllStandardError();
        };
        const auto say = [&](const QByteArray& line) { return process.write(line + "\n") == line.size() + 1; };
        // In both kinds of trouble the file can be read, so the one stored record is listed; only
        // writing fails.
        QCOMPARE(answer("loaded 1"), QByteArray("loaded 1"));
        QVERIFY(say("add A"));
        QCOMPARE(answer("failed A"), QByteArray("failed A"));
        QVERIFY(say("add B"));
        QCOMPARE(answer("failed B"), QByteArray("failed B"));
        if (mended) {
            if (trouble == "read-only") QCOMPARE(::chmod(file.constData(), 0600), 0);
            else QCOMPARE(::chown(file.constData(), nobody, nobody), 0);
            QVERIFY(say("add C"));
            QCOMPARE(answer("saved C"), QByteArray("saved C"));
            QVERIFY(say("add D"));
            QCOMPARE(answer("saved D"), QByteArray("saved D"));
        }
        // The end of its input tells the writer to finish, and the exit is where unsaved records
        // are put beside the store.
        process.closeWriteChannel();
        QVERIFY(process.waitForFinished(30000));
        QCOMPARE(process.exitCode(), 0);

        const QStringList kept = filesIn(folder, "history.sqlite.unsaved-*.json");
        QCOMPARE(kept.size(), mended ? 0 : 1);
        const QStringList expected = mended ? QStringList{"D", "C", "B", "A", "U1"} : QStringList{"B", "A", "U1"};
        // The store is read directly only in the mended case. Otherwise A and B are in the kept
        // file and the store still holds U1 alone.
        if (mended) {
            QString error;
            const std::optional<QJsonArray> stored = HistoryStore::readRecords(path, &error);
            QVERIFY2(stored, qPrintable(error));
            QCOMPARE(uidsOf(*stored), expected);
        }
        // The next start (the file writable by then) takes in what was kept beside it.
        QCOMPARE(::chmod(file.constData(), 0600), 0);
        Defaults defaults(folder);
        ManualClock clock;
        NotificationCenter notifications;
        TranscriptionHistoryManager history(defaults, clock, notifications);
        // No events are awaited after this, so once the call returns the history must be loaded,
        // the kept writes stored and their file removed.
        history.flushPendingSaves();
        QCOMPARE(uidsOf(history.items()), expected);
        // The first uid is D or B, both made by the writer, so this shows that a record's text
        // survived as well as its uid.
        QCOMPARE(history.items().first().text, QString("words of ") + expected.first());
        QCOMPARE(filesIn(folder, "history.sqlite.unsaved-*.json"), QStringList{});
    }
};

WT_TEST(TestHistoryRecovery)
#include "TestHistoryRecovery.moc"
