// The correction store and its rules: application order and matching, counters that
// survive a reopen and a killed process, and files that are not this store.
#include "dictionary/CorrectionManager.h"
#include "dictionary/CorrectionStore.h"
#include "support/EventDrain.h"
#include "support/TestEnvironment.h"
#include "support/TestRegistry.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTest>
#include <QTimeZone>
#include <csignal>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// Direct SQL on a store file, as another writer would put rules in.
class Sql {
public:
    // sqlite3_open creates the file if there is none. ok_ keeps the result, and both methods check
    // it before using the connection.
    explicit Sql(const QString& path) { ok_ = sqlite3_open(QFile::encodeName(path).constData(), &db_) == SQLITE_OK; }
    // The handle has to be closed even after a failed open, and closing a null handle does
    // nothing.
    ~Sql() { sqlite3_close(db_); }
    // Runs one or more statements separated by semicolons. A failure gives false and a warning, so
    // a test can also use it to show that SQLite refuses something.
    bool exec(const QString& sql) {
        char* error = nullptr;
        const bool done = ok_ && sqlite3_exec(db_, sql.toUtf8().constData(), nullptr, nullptr, &error) == SQLITE_OK;
        if (error) qWarning("sql: %s", error);
        // The message is allocated by SQLite and must go back to it; with no error the pointer is
        // null and the call does nothing.
        sqlite3_free(error);
        return done;
    }
    // The first column of the first row, as text; "<none>" without a row.
    QString value(const QString& sql) {
        // Stays null if the statement cannot be prepared, which sqlite3_finalize accepts.
        sqlite3_stmt* s = nullptr;
        QString out = "<none>";
        if (ok_ && sqlite3_prepare_v2(db_, sql.toUtf8().constData(), -1, &s, nullptr) == SQLITE_OK &&
            sqlite3_step(s) == SQLITE_ROW) {
            // The text belongs to the statement and is valid only until it is finalized, so it is
            // copied into out first. A null pointer stands for SQL NULL, which is kept apart from
            // a result without rows.
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
            out = text ? QString::fromUtf8(text) : QString("<null>");
        }
        sqlite3_finalize(s);
        return out;
    }

private:
    sqlite3* db_ = nullptr;
    bool ok_ = false;
};

// A store in a temporary folder, together with the clock and the log capture that its managers
// use.
struct Rig {
    // The temporary manager is destroyed at once, so the file and its table exist before add()
    // writes to them. It also leaves one "loaded 0 rules" line in logs, which is captured because
    // the members are built before this body runs.
    Rig() { (void)CorrectionManager(path(), &env.clock); }  // creates the empty store
    QString path() const { return env.dir.filePath("data/Wispertail/corrections.sqlite"); }
    // created: seconds since 1970
    bool add(const QString& wrong, const QString& right, bool active, double created) {
        // Opens its own connection for each rule and closes it on return, so no lock is left
        // behind for the manager under test.
        Sql sql(path());
        // The time is written with three decimals, so 1000 becomes 1000.000 and never takes
        // exponent form.
        return sql.exec(QString("INSERT INTO correction_rules (wrong, right, active, usage_count, created_at) "
                                "VALUES ('%1', '%2', %3, 0, %4)")
                            .arg(wrong, right)
                            .arg(active ? 1 : 0)
                            .arg(created, 0, 'f', 3));
    }
    // A new manager on the same file. Tests use it after destroying the previous one, to see what
    // really reached the disk.
    std::unique_ptr<CorrectionManager> open() { return std::make_unique<CorrectionManager>(path(), &env.clock); }
    // Lists files that were moved out of the way; an empty list means the store was never given up
    // as unreadable.
    QStringList asideFiles() const {
        return QDir(QFileInfo(path()).absolutePath()).entryList({"*.unreadable-*"}, QDir::Files);
    }
    TestEnvironment env;
    LogCapture logs;
};
}  // namespace

class TestCorrectionManager : public QObject {
    Q_OBJECT
private slots:
    void theFirstOccurrenceIgnoringCase() {
        Rig rig;
        QVERIFY(rig.add("teh", "the", true, 1000));
        auto m = rig.open();
        QVERIFY(rig.logs.contains("📚 CorrectionManager loaded 1 rules"));
        rig.env.clock.advance(1500);
        // Only the first "Teh" changes, and it takes the rule's own spelling, so the capital is
        // lost. The later "teh" stays.
        QCOMPARE(m->applyCorrections("Teh cat saw teh dog"), QString("the cat saw teh dog"));
        QVERIFY(rig.logs.contains("✨ Applied 1 corrections to text"));
        // Destroying the manager finishes the saves it has queued; reading the file before that
        // could find the old counter.
        m.reset();
        Sql sql(rig.path());
        QCOMPARE(sql.value("SELECT usage_count FROM correction_rules WHERE wrong = 'teh'"), QString("1"));
        // The time of last use is stored in seconds with a fraction. The clock has not moved since
        // the correction, so its present value is the one to expect.
        QCOMPARE(sql.value("SELECT last_used_at FROM correction_rules").toDouble(),
                 double(rig.env.clock.now().toMSecsSinceEpoch()) / 1000.0);
        auto reopened = rig.open();
        QCOMPARE(reopened->cachedRules().first().usageCount, 1);
        QCOMPARE(reopened->cachedRules().first().lastUsedAt, std::optional<QDateTime>(rig.env.clock.now()));
    }

    // The process's own store opens on the next turn of the event loop, so start-up
    // does not wait for the disk; a call before that opens it at once.
    void theProcessStoreOpensSoonOrAtTheFirstCall() {
        Rig rig;
        QVERIFY(rig.add("teh", "the", true, 1000));
        {
            // With Opening::soon the constructor returns before the rules are loaded, which the
            // missing log line shows.
            CorrectionManager m(rig.path(), &rig.env.clock, nullptr, CorrectionManager::Opening::soon);
            QVERIFY(!rig.logs.contains("📚 CorrectionManager loaded 1 rules"));
            // The call cannot wait for the event loop, so it opens the store itself.
            QCOMPARE(m.applyCorrections("teh"), QString("the"));
            QVERIFY(rig.logs.contains("📚 CorrectionManager loaded 1 rules"));
            QVERIFY(testing_support::drainPostedEvents());  // the queued opening finds it open
            QCOMPARE(rig.logs.lines().count("📚 CorrectionManager loaded 1 rules"), 1);
        }
        // Emptied so that the lines of the first manager do not count for the second.
        rig.logs.clear();
        CorrectionManager later(rig.path(), &rig.env.clock, nullptr, CorrectionManager::Opening::soon);
        QVERIFY(!rig.logs.anyStartsWith("📚 CorrectionManager loaded"));
        // Opened on the store's own queue; the answer is taken in by the first call that needs it,
        // not by the event loop.
        QVERIFY(testing_support::drainPostedEvents());
        QVERIFY(!rig.logs.anyStartsWith("📚 CorrectionManager loaded"));
        // hasStore() is the first call that needs the answer, so the load is reported here.
        QVERIFY(later.hasStore());
        QVERIFY(rig.logs.contains("📚 CorrectionManager loaded 1 rules"));
        // The count of 1 comes from the correction in the block above, saved by the time that
        // manager was destroyed.
        QCOMPARE(later.cachedRules().first().usageCount, 1);
    }

    void rules_data() {
        // The fields are split at '>', so no rule text may contain that character. The last field
        // sets the order: the rule with the higher creation time is applied first.
        QTest::addColumn<QStringList>("rules");  // "wrong>right>active>created"
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<QStringList>("counts");  // usage counts afterwards, newest rule first
        QTest::newRow("inside a word") << QStringList{"teh>the>1>1"} << "tehran" << "theran" << QStringList{"1"};
        QTest::newRow("an inactive rule is ignored") << QStringList{"teh>the>0>1"} << "teh" << "teh" << QStringList{"0"};
        // The rule made at 2 turns a into b, then the one made at 1 turns that b into c. Both
        // count one use.
        QTest::newRow("newest first; the older sees its output")
            << QStringList{"b>c>1>1", "a>b>1>2"} << "a" << "c" << QStringList{"1", "1"};
        // With the times swapped, the rule for b runs first and finds none in "a"; only then does
        // a become b. The counts are 0 for the newer rule and 1 for the older.
        QTest::newRow("the older first would not chain")
            << QStringList{"b>c>1>2", "a>b>1>1"} << "a" << "b" << QStringList{"0", "1"};
        // In a regular expression's replacement $0 or \1 could stand for matched text; here they
        // must come out as typed.
        QTest::newRow("right is literal") << QStringList{"x>$0\\1>1>1"} << "x" << "$0\\1" << QStringList{"1"};
        QTest::newRow("no match, no count") << QStringList{"qq>z>1>1"} << "nothing here" << "nothing here" << QStringList{"0"};
    }
    void rules() {
        QFETCH(QStringList, rules);
        QFETCH(QString, input);
        QFETCH(QString, expected);
        QFETCH(QStringList, counts);
        Rig rig;
        for (const QString& r : rules) {
            const QStringList p = r.split('>');
            QVERIFY(rig.add(p[0], p[1], p[2] == "1", p[3].toDouble()));
        }
        auto m = rig.open();
        // Counted after opening, so that the load line is not taken for something
        // applyCorrections() said.
        const int logLines = int(rig.logs.lines().size());
        QCOMPARE(m->applyCorrections(input), expected);
        QStringList got;
        // cachedRules() lists the newest rule first, the same order as the counts column.
        for (const CorrectionRule& r : m->cachedRules()) got << QString::number(r.usageCount);
        QCOMPARE(got, counts);
        if (expected == input) QCOMPARE(rig.logs.lines().size(), logLines);  // nothing saved, nothing said
        // The same counts are checked again from the file, so the memory and the disk have to
        // agree.
        m.reset();
        auto reopened = rig.open();
        got.clear();
        for (const CorrectionRule& r : reopened->cachedRules()) got << QString::number(r.usageCount);
        QCOMPARE(got, counts);
    }

    void anEmptyStoreChangesNothing() {
        Rig rig;
        auto m = rig.open();
        QCOMPARE(rig.logs.lines().count("📚 CorrectionManager loaded 0 rules"), 2);  // the rig's creation and this one
        const int lines = int(rig.logs.lines().size());
        QCOMPARE(m->applyCorrections("teh"), QString("teh"));
        QCOMPARE(rig.logs.lines().size(), lines);
        // A manager built without a path has no store, and text passes through it unchanged.
        CorrectionManager none;
        QVERIFY(!none.hasStore());
        QCOMPARE(none.applyCorrections("teh"), QString("teh"));
    }

    void theSchemaOfAFreshStore() {
        Rig rig;
        Sql sql(rig.path());
        // The version number marks the file as this schema. Write-ahead mode is recorded in the
        // file itself, so this separate connection sees it too.
        QCOMPARE(sql.value("PRAGMA user_version"), QString("1"));
        QCOMPARE(sql.value("PRAGMA journal_mode"), QString("wal"));
        QVERIFY(rig.add("a", "b", true, 1));
        QVERIFY(!rig.add("a", "c", true, 2));  // wrong is unique
    }

    void filesThatAreNotThisStoreAreMovedAside_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("sql");  // run on a real database instead, when set
        QTest::newRow("garbage") << QByteArray("this is not a database, just some text\n").repeated(200) << "";
        // Leaves user_version at SQLite's default of 0, so the file is a valid database but does
        // not carry this store's version.
        QTest::newRow("another schema") << QByteArray() << "CREATE TABLE other (x); ";
        QTest::newRow("a newer version") << QByteArray() << "PRAGMA user_version=2;";
        // The version is right but columns are missing, so checking the number alone would let it
        // through.
        QTest::newRow("other columns") << QByteArray()
                                       << "CREATE TABLE correction_rules (id INTEGER PRIMARY KEY, wrong TEXT); "
                                          "PRAGMA user_version=1;";
    }
    void filesThatAreNotThisStoreAreMovedAside() {
        QFETCH(QByteArray, content);
        QFETCH(QString, sql);
        TestEnvironment env;
        LogCapture logs;
        // The new name of the file contains the time, so the clock is set to a known one: 6 May
        // 2024, 07:08:09 UTC.
        env.clock.setWallClock(QDateTime(QDate(2024, 5, 6), QTime(7, 8, 9), QTimeZone::utc()));
        const QString path = env.dir.filePath("corrections.sqlite");
        if (sql.isEmpty()) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            QCOMPARE(f.write(content), content.size());
            f.close();
        } else {
            Sql db(path);
            QVERIFY(db.exec(sql));
        }
        // Kept so that the moved file can be compared byte for byte; opening must not change it
        // before moving it.
        const QByteArray before = [&] {
            QFile f(path);
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        }();
        CorrectionManager m(path, &env.clock);
        QVERIFY(m.hasStore());
        const QString aside = path + ".unreadable-20240506-070809";
        QVERIFY(QFileInfo::exists(aside));
        QFile moved(aside);
        QVERIFY(moved.open(QIODevice::ReadOnly));
        QCOMPARE(moved.readAll(), before);
        QVERIFY(logs.anyStartsWith("⚠️ CorrectionManager: The correction store could not be read ("));
        QVERIFY(logs.contains("📚 CorrectionManager loaded 0 rules"));
        // The path now holds a new store with the current version, next to the file that was
        // moved.
        QCOMPARE(Sql(path).value("PRAGMA user_version"), QString("1"));
        // A second bad file the same second gets its own name.
        QFile::remove(path);
        // The journals must go along with the database, or SQLite would find the old ones beside
        // the new file.
        QFile::remove(path + "-wal");
        QFile::remove(path + "-shm");
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        const QByteArray garbage = QByteArray("garbage ").repeated(30);
        QCOMPARE(f.write(garbage), garbage.size());
        f.close();
        // The clock has not moved, so the time in the name is the same and the file gets the
        // suffix -2.
        CorrectionManager again(path, &env.clock);
        QVERIFY(again.hasStore());
        QVERIFY(QFileInfo::exists(aside + "-2"));
    }

    // Another program holds the store locked: it stays where it is, corrections are
    // off with one log line, and the rules come back once the lock is let go.
    void aStoreHeldByAnotherProgramIsRetriedNotReplaced() {
        // A helper program expected next to the test executable.
        const QString user = QCoreApplication::applicationDirPath() + "/wt_correction_store_user";
        QVERIFY2(QFileInfo(user).isExecutable(), qPrintable(user));
        Rig rig;
        QVERIFY(rig.add("teh", "the", true, 1));
        QProcess holder;
        // A failing check returns from the test early, so the helper is let go by a scope guard.
        // Closing its input asks it to end, and kill() is the fallback. The guard is declared
        // after holder and therefore runs while the process object still exists.
        testing_support::ScopeExit release([&holder] {
            holder.closeWriteChannel();
            if (!holder.waitForFinished(10000)) holder.kill();
            holder.waitForFinished(10000);
        });
        holder.start(user, {"--hold", rig.path()});
        QVERIFY(holder.waitForStarted(10000));
        QByteArray out;
        // The store may be opened only once the helper reports the lock. Output can arrive in
        // pieces, so it is collected until the whole word is there.
        while (!out.contains("held\n")) {
            QVERIFY2(holder.waitForReadyRead(10000), holder.readAllStandardError().constData());
            out += holder.readAllStandardOutput();
        }
        // Counts the complete notice, including its hint at the lock, so that any repetition
        // shows.
        const auto busyLines = [&rig] {
            return rig.logs.lines().filter(
                QRegularExpression("^⚠️ CorrectionManager: The correction store is in use by another program \\(.*"
                                   "locked.*\\); corrections are off until it is free$")).size();
        };
        CorrectionManager m(rig.path(), &rig.env.clock);
        QVERIFY(!m.hasStore());
        QCOMPARE(m.applyCorrections("teh cat"), QString("teh cat"));
        QCOMPARE(busyLines(), 1);
        // A store in use is neither reported as a failure nor moved aside, since its contents may
        // be perfectly good.
        QVERIFY(!rig.logs.anyStartsWith("❌"));
        QVERIFY(rig.asideFiles().isEmpty());
        // The first retry comes while the lock is still held: it fails without a second log line
        // and has to schedule another try.
        rig.env.clock.advance(CorrectionManager::kBusyRetryMs);  // still held
        testing_support::drainPostedEvents();
        QVERIFY(!m.hasStore());
        QCOMPARE(busyLines(), 1);

        holder.closeWriteChannel();
        QVERIFY(holder.waitForFinished(10000));
        QCOMPARE(holder.exitCode(), 0);
        // The retry interval runs from the last failed try. One millisecond short of it the store
        // is still absent, although the lock is already gone.
        rig.env.clock.advance(CorrectionManager::kBusyRetryMs - 1);
        testing_support::drainPostedEvents();
        QVERIFY(!m.hasStore());
        rig.env.clock.advance(1);
        testing_support::drainPostedEvents();
        QVERIFY(m.hasStore());
        QVERIFY(rig.logs.contains("✅ CorrectionManager: The correction store is free again"));
        QCOMPARE(m.applyCorrections("teh cat"), QString("the cat"));
        QVERIFY(rig.asideFiles().isEmpty());
        QCOMPARE(busyLines(), 1);
    }

    // A save goes to the store's queue: a store another program holds for a moment
    // costs the dictation nothing, and the counters still reach the disk.
    void aSaveDoesNotHoldTheCaller() {
        Rig rig;
        QVERIFY(rig.add("teh", "the", true, 1));
        auto m = rig.open();
        QVERIFY(m->hasStore());
        {
            Sql other(rig.path());
            // BEGIN IMMEDIATE takes the write lock right away instead of at the first write.
            QVERIFY(other.exec("BEGIN IMMEDIATE"));  // holds the store's write lock
            QCOMPARE(m->applyCorrections("teh"), QString("the"));
            // A save on the calling thread would have run into the lock and logged an error by
            // now.
            QVERIFY2(!rig.logs.anyStartsWith("❌"), "the save waited for the held store on the caller's thread");
            QVERIFY(other.exec("COMMIT"));
        }
        // Counters are absolute: the second save carries the first one's count even if
        // the lock outlasted the first save's wait.
        QCOMPARE(m->applyCorrections("teh"), QString("the"));
        // Waits for both queued saves before the counter is read.
        m.reset();
        Sql sql(rig.path());
        QCOMPARE(sql.value("SELECT usage_count FROM correction_rules WHERE wrong = 'teh'"), QString("2"));
    }

    // The rules are the user's own words: the store, its journals and its folder
    // are owner-only under the usual umask, and an earlier open store is narrowed.
    void theStoreIsOwnerOnly() {
        // With this mask, new files would normally get 644 and folders 755, so 600 and 700 can
        // only come from the store's own doing. The mask applies to the whole process, so it is
        // put back even when a check fails.
        const mode_t previous = ::umask(022);
        testing_support::ScopeExit restore([previous] { ::umask(previous); });
        TestEnvironment env;
        // Returns the permission bits in octal, as in "600". A missing file gives a word rather
        // than a number, so it shows up clearly in a failed comparison.
        const auto modeOf = [](const QString& path) {
            struct stat info {};
            if (::stat(QFile::encodeName(path).constData(), &info) != 0) return QString("missing");
            return QString::number(info.st_mode & 07777, 8);
        };
        const QString folder = env.dir.filePath("data/Wispertail");
        const QString path = folder + "/corrections.sqlite";
        {
            // The folder does not exist yet, so the manager has to create it along with the file.
            CorrectionManager m(path, &env.clock);
            QVERIFY(m.hasStore());
            Sql writer(path);  // a second connection keeps the journals in place
            QVERIFY(writer.exec("INSERT INTO correction_rules (wrong, right, active, usage_count, created_at) "
                                "VALUES ('a', 'b', 1, 0, 1)"));
            for (const QString& file : {path, path + "-wal", path + "-shm"}) QCOMPARE(modeOf(file), QString("600"));
            QCOMPARE(modeOf(folder), QString("700"));
        }
        // Widens the permissions to those of a store left open to others. The journals may be gone
        // once the last connection has closed, so only existing files are changed.
        for (const QString& file : {path, path + "-wal", path + "-shm"})
            if (QFileInfo::exists(file)) QCOMPARE(::chmod(QFile::encodeName(file).constData(), 0644), 0);
        QCOMPARE(::chmod(QFile::encodeName(folder).constData(), 0755), 0);
        CorrectionManager again(path, &env.clock);
        QVERIFY(again.hasStore());
        // The rule is still there, so the permissions were narrowed on the old store and not by
        // replacing it.
        QCOMPARE(again.cachedRules().size(), 1);
        for (const QString& file : {path, path + "-wal", path + "-shm"})
            if (QFileInfo::exists(file)) QCOMPARE(modeOf(file), QString("600"));
        QCOMPARE(modeOf(path), QString("600"));
        QCOMPARE(modeOf(folder), QString("700"));
    }

    void aStoreThatCannotBeCreatedIsAbsent() {
        TestEnvironment env;
        LogCapture logs;
        // A plain file stands where the path needs a folder, so creation fails whatever rights the
        // test runs with.
        QFile blocker(env.dir.filePath("file"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        CorrectionManager m(env.dir.filePath("file/corrections.sqlite"), &env.clock);
        QVERIFY(!m.hasStore());
        QVERIFY(logs.anyStartsWith("❌ Failed to initialize CorrectionManager SwiftData: "));
        QCOMPARE(m.applyCorrections("teh"), QString("teh"));
    }

    void theStandardPlace() {
        // Only the end of the path is fixed; the part before it depends on the user's environment.
        QVERIFY(CorrectionStore::standardPath().endsWith("/Wispertail/corrections.sqlite"));
    }

    // A child that uses the store is killed at random moments; each time the file
    // opens as this store and holds at least the last acknowledged counter.
    void aKilledUserLeavesTheLastCommit() {
        const QString user = QCoreApplication::applicationDirPath() + "/wt_correction_store_user";
        QVERIFY2(QFileInfo(user).isExecutable(), qPrintable(user));
        Rig rig;
        QVERIFY(rig.add("teh", "the", true, 1));
        // Carried from round to round, because every child goes on counting in the same store.
        qint64 lastAck = 0;
        for (int round = 0; round < 30; ++round) {
            QProcess process;
            process.start(user, {rig.path()});
            QVERIFY(process.waitForStarted(10000));
            QByteArray out;
            // Waits for at least one acknowledged save before the kill. Each round therefore
            // raises the counter, which is what makes the final check for 30 hold.
            while (!out.contains("ack ")) {
                QVERIFY2(process.waitForReadyRead(10000), process.readAllStandardError().constData());
                out += process.readAllStandardOutput();
            }
            ::usleep(QRandomGenerator::global()->bounded(20000));
            ::kill(pid_t(process.processId()), SIGKILL);
            // What the child wrote before it died is still in the pipe, so the rest is read after
            // it has ended.
            QVERIFY(process.waitForFinished(10000));
            out += process.readAllStandardOutput();
            // A line cut off by the kill can only give a smaller number, such as 12 instead of
            // 123, and max() ignores it.
            for (const QByteArray& line : out.split('\n'))
                if (line.startsWith("ack ")) lastAck = std::max(lastAck, line.mid(4).toLongLong());
            auto m = rig.open();
            QVERIFY(m->hasStore());
            QCOMPARE(m->cachedRules().size(), 1);
            const qint64 count = m->cachedRules().first().usageCount;
            // The kill may fall between the commit and its acknowledgement, so the file may be one
            // ahead. A lower count would mean a lost commit.
            QVERIFY2(count == lastAck || count == lastAck + 1,
                     qPrintable(QString("count %1, last acknowledged %2").arg(count).arg(lastAck)));
            // The next child starts from what is in the file, so that value is the new baseline
            // even if it was never acknowledged.
            lastAck = count;
        }
        // In none of the rounds was the file taken for unreadable and replaced.
        QVERIFY(rig.asideFiles().isEmpty());
        QVERIFY(lastAck >= 30);
    }
};

WT_TEST(TestCorrectionManager)
#include "TestCorrectionManager.moc"
