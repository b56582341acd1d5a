// The timing log on disk: what the user dictated into and when, so owner-only.
#include "diagnostics/TimingLogService.h"
#include "support/EventDrain.h"
#include "support/TestEnvironment.h"
#include "support/TestRegistry.h"

#include <QDir>
#include <QFile>
#include <QTest>
#include <sys/stat.h>
#include <thread>

namespace {
QString modeOf(const QString& path) {
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0) return QStringLiteral("missing");
    return QString::number(info.st_mode & 07777, 8);
}

QByteArray contents(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

bool writeFile(const QString& path, const QByteArray& data) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
}

QString stamp(const QDateTime& utc) { return utc.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")); }

QByteArray headerAt(const QDateTime& utc) {
    const QByteArray rule(40, '=');
    return rule + "\nTIMING LOG SESSION STARTED\nDate: " + stamp(utc).toUtf8() + "\n" + rule + "\n";
}

// Sets an environment variable for one scope, or removes it for a null value.
class EnvScope {
public:
    EnvScope(const char* name, const QByteArray& value) : name_(name), had_(qEnvironmentVariableIsSet(name)) {
        old_ = qgetenv(name);
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    }
    ~EnvScope() {
        if (had_)
            qputenv(name_, old_);
        else
            qunsetenv(name_);
    }

private:
    const char* name_;
    bool had_;
    QByteArray old_;
};
}  // namespace

class TestTimingLogFile : public QObject {
    Q_OBJECT
private slots:
    // Under the usual umask, a new log and its folder are owner-only, and a log an
    // earlier version left readable by everyone is narrowed at the next start.
    void theLogIsOwnerOnly() {
        const mode_t previous = ::umask(022);
        testing_support::ScopeExit restore([previous] { ::umask(previous); });
        TestEnvironment env;
        const QString folder = env.dir.filePath("state/Wispertail/Logs");
        const QString path = folder + "/timing_logs.txt";
        {
            TimingLogService log(env.clock, path);
            log.log("first", "TEST");
            log.flush();
        }
        QCOMPARE(modeOf(folder), QString("700"));
        QCOMPARE(modeOf(path), QString("600"));
        QCOMPARE(::chmod(QFile::encodeName(path).constData(), 0644), 0);
        TimingLogService log(env.clock, path);
        log.log("second", "TEST");
        log.flush();
        QCOMPARE(modeOf(path), QString("600"));
        const QList<QByteArray> lines = contents(path).split('\n');
        QCOMPARE(lines.size(), 11);  // two headers of four lines, two entries, the final line feed
        QVERIFY(lines[4].endsWith("[TEST] first"));
        QVERIFY(lines[9].endsWith("[TEST] second"));
    }

    // Each start writes its header first, then the lines in the order logged, each
    // dated in local time on the caller's thread; the summary closes with its bar.
    void aSessionIsAHeaderThenDatedLines() {
        TestEnvironment env;
        LogCapture logs;
        const QString path = env.dir.filePath("Logs/timing_logs.txt");
        const QDateTime start = env.clock.now();
        TimingLogService log(env.clock, path);
        QVERIFY(logs.contains("📝 TimingLogService: Logging to " + path));
        env.clock.advance(417);
        log.logE2ESummary(std::nullopt, std::nullopt, std::nullopt, 812);
        const QDateTime first = env.clock.now();
        env.clock.advance(1000);
        log.logE2ESummary(std::nullopt, std::nullopt, std::nullopt, std::nullopt);
        log.logE2ESummary(120, 400, 50, 600);
        const QDateTime second = env.clock.now();
        log.flush();

        const QString a = "[" + stamp(first) + "] [E2E] ━━━ E2E SUMMARY: Total: 812ms ━━━";
        const QString b = "[" + stamp(second) + "] [E2E] ━━━ E2E SUMMARY:  ━━━";
        const QString c = "[" + stamp(second) +
                          "] [E2E] ━━━ E2E SUMMARY: Conversion: 120ms | API: 400ms | Post-API: 50ms | Total: 600ms ━━━";
        QCOMPARE(QString::fromUtf8(contents(path)),
                 QString::fromUtf8(headerAt(start)) + a + "\n" + b + "\n" + c + "\n");
        // Printed as written, without the file's header.
        QVERIFY(logs.contains(a));
        QVERIFY(logs.contains(b));
        QVERIFY(!logs.anyStartsWith("TIMING LOG SESSION STARTED"));
    }

    void anOversizedLogStartsAfresh_data() {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<bool>("rotated");
        QTest::newRow("exactly the limit is kept") << TimingLogService::kMaxFileSizeBytes << false;
        QTest::newRow("one byte more starts afresh") << TimingLogService::kMaxFileSizeBytes + 1 << true;
    }
    void anOversizedLogStartsAfresh() {
        QFETCH(qint64, size);
        QFETCH(bool, rotated);
        TestEnvironment env;
        LogCapture logs;
        const QString path = env.dir.filePath("Logs/timing_logs.txt");
        const QByteArray old(size, 'x');
        QVERIFY(writeFile(path, old));
        TimingLogService log(env.clock, path);
        log.flush();
        const QString line = QStringLiteral("📝 TimingLogService: Log file rotated (exceeded %1 bytes)").arg(size);
        QCOMPARE(logs.contains(line), rotated);
        QCOMPARE(contents(path), (rotated ? QByteArray() : old) + headerAt(env.clock.now()));
    }

    // A long run is held to the same bound: the append that finds the file past the
    // limit starts it afresh with a new header, the line after it.
    void aLongRunStartsAfreshAtTheLimit() {
        TestEnvironment env;
        LogCapture logs;
        const QString path = env.dir.filePath("Logs/timing_logs.txt");
        TimingLogService log(env.clock, path);
        log.flush();
        const qint64 headerSize = contents(path).size();
        // Entry lines are "[<23 characters>] [X] " (30 bytes) + the message + a line feed.
        const qint64 room = TimingLogService::kMaxFileSizeBytes - headerSize - 31;
        log.log(QString(room, QLatin1Char('a')), "X");  // the file is now exactly at the limit
        log.log("b", "X");                               // at the limit: appended
        log.flush();
        QCOMPARE(contents(path).size(), TimingLogService::kMaxFileSizeBytes + 32);
        QVERIFY(!logs.anyStartsWith("📝 TimingLogService: Log file rotated"));

        env.clock.advance(5000);
        log.log("c", "X");
        log.flush();
        QVERIFY(logs.contains(QStringLiteral("📝 TimingLogService: Log file rotated (exceeded %1 bytes)")
                                  .arg(TimingLogService::kMaxFileSizeBytes + 32)));
        QCOMPARE(contents(path), headerAt(env.clock.now()) + "[" + stamp(env.clock.now()).toUtf8() + "] [X] c\n");
    }

    // The log an earlier version kept in the settings folder moves to the new place
    // once; where a new log exists already, the old one is dropped. No copy stays.
    void theEarlierLogMovesOnce_data() {
        QTest::addColumn<bool>("newExists");
        QTest::newRow("no log at the new place: moved") << false;
        QTest::newRow("a log at the new place: the old one is dropped") << true;
    }
    void theEarlierLogMovesOnce() {
        QFETCH(bool, newExists);
        TestEnvironment env;
        const QString legacy = env.dir.filePath("config/Wispertail/timing_log.txt");
        const QString path = env.dir.filePath("state/Wispertail/Logs/timing_logs.txt");
        QVERIFY(writeFile(legacy, "old line\n"));
        if (newExists) QVERIFY(writeFile(path, "new line\n"));
        TimingLogService::SyncSetup setup;
        setup.legacyFilePath = legacy;
        TimingLogService log(env.clock, path, setup);
        log.flush();
        QVERIFY(!QFileInfo::exists(legacy));
        QCOMPARE(contents(path), QByteArray(newExists ? "new line\n" : "old line\n") + headerAt(env.clock.now()));
        QCOMPARE(modeOf(path), QString("600"));
    }

    void theFolderFollowsTheStateHome_data() {
        QTest::addColumn<QByteArray>("stateHome");  // null: unset
        QTest::addColumn<QByteArray>("home");
        QTest::addColumn<QString>("folder");
        QTest::newRow("the state home when absolute") << QByteArray("/s/state") << QByteArray("/h") << "/s/state/Wispertail/Logs";
        QTest::newRow("a relative state home is ignored") << QByteArray("rel/state") << QByteArray("/h")
                                                          << "/h/.local/state/Wispertail/Logs";
        QTest::newRow("an empty state home is ignored") << QByteArray("") << QByteArray("/h") << "/h/.local/state/Wispertail/Logs";
        QTest::newRow("unset: under the home folder") << QByteArray() << QByteArray("/h") << "/h/.local/state/Wispertail/Logs";
        QTest::newRow("no home: no folder") << QByteArray() << QByteArray() << "";
    }
    void theFolderFollowsTheStateHome() {
        QFETCH(QByteArray, stateHome);
        QFETCH(QByteArray, home);
        QFETCH(QString, folder);
        EnvScope state("XDG_STATE_HOME", stateHome);
        EnvScope homeScope("HOME", home);
        QCOMPARE(TimingLogService::logFolder(), folder);
    }

    // A line logged on a worker is dated and printed there, at once: the main
    // thread need not run for it, and a later clock does not restamp it.
    void aWorkersLineIsDatedOnTheWorker() {
        TestEnvironment env;
        LogCapture logs;
        const QString path = env.dir.filePath("Logs/timing_logs.txt");
        TimingLogService log(env.clock, path);
        const QString expected = "[" + stamp(env.clock.now()) + "] [NETWORK] from a worker";
        std::thread([&log] { log.log("from a worker", "NETWORK"); }).join();
        QVERIFY(logs.contains(expected));
        env.clock.advance(5000);
        QVERIFY(testing_support::drainPostedEvents());
        log.flush();
        QVERIFY(contents(path).endsWith(expected.toUtf8() + "\n"));
    }

    // Without a folder the lines are printed only; nothing is written anywhere.
    void withoutAFileLinesArePrintedOnly() {
        TestEnvironment env;
        LogCapture logs;
        TimingLogService log(env.clock);
        log.log("hello", "E2E");
        log.flush();
        QCOMPARE(logs.lines(), QStringList{"[" + stamp(env.clock.now()) + "] [E2E] hello"});
    }
};

WT_TEST(TestTimingLogFile)
#include "TestTimingLogFile.moc"
