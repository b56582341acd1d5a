/*
 * Exercises a RecordingsManager against real files: where it puts its folders, which permissions
 * they get, how it names a recording, and which files it lists and totals. Tests that touch the
 * disk pass the manager the directory and clock of a TestEnvironment, then compare paths, modes or
 * captured log lines. The static helpers for seconds, names and sorting run as data tables with no
 * manager at all. Folder creation happens on another thread, so a test has to ask for a folder
 * path or call awaitFolders before it looks at the disk or the log.
 */
#include "platform/Log.h"
#include "recording/RecordingsManager.h"
#include "support/EventDrain.h"
#include "support/TestEnvironment.h"
#include "support/TestRegistry.h"

#include <QCoreApplication>
#include <QMutex>
#include <QTest>
#include <QThread>
#include <sys/stat.h>

using Entries = std::vector<RecordingsManager::Entry>;
// Lets a QVariant carry the vector, which addColumn and QFETCH need for the sorting table. The
// macro specialises a Qt template, so it has to stay at global scope, outside the unnamed
// namespace below.
Q_DECLARE_METATYPE(Entries)

namespace {
// Gives the mode as octal text, so that a failed comparison reads like a chmod argument. The mask
// drops the file type bits: a regular file with st_mode 0100600 becomes "600". A failed stat gives
// "missing", which equals no mode.
QString modeOf(const QString& path) {
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0) return QStringLiteral("missing");
    return QString::number(info.st_mode & 07777, 8);
}

// Creates or truncates the file, with a mode that follows the current umask. It has to return
// void, because QVERIFY and QCOMPARE expand to a bare return.
void writeFile(const QString& path, qsizetype bytes) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QCOMPARE(f.write(QByteArray(bytes, 'x')), qint64(bytes));
}
}  // namespace

class TestRecordingsManager : public QObject {
    Q_OBJECT

private slots:
    void createsTheFolderUnderTheDataLocation() {
        TestEnvironment env;
        LogCapture logs;
        RecordingsManager manager(env.clock, env.dir.filePath("data"));
        QCOMPARE(manager.appSupportDirectory(), env.dir.filePath("data/Wispertail"));
        QCOMPARE(manager.recordingsDirectory(), env.dir.filePath("data/Wispertail/Recordings"));
        QVERIFY(QFileInfo(manager.recordingsDirectory()).isDir());
        QVERIFY(logs.contains("📁 Recordings directory ready at: " + manager.recordingsDirectory()));
    }

    // The folders are made off the main thread; handing out their path waits for them.
    void theFoldersAreMadeOffTheMainThread() {
        TestEnvironment env;
        // Guards offMain, which the sink fills on the worker thread while the test body reads it
        // on the main one.
        QMutex mutex;
        QStringList offMain;
        Log::setSink([&](const QString& line) {
            QMutexLocker locker(&mutex);
            // Lines logged on the main thread are dropped here, so the list proves where the
            // folder work ran.
            if (QThread::currentThread() != QCoreApplication::instance()->thread()) offMain << line;
        });
        // The sink refers to locals of this test. Being declared after them, the guard is
        // destroyed before them, so the sink is gone before the mutex and list are, even when a
        // check returns early.
        testing_support::ScopeExit restore([] { Log::setSink(nullptr); });
        RecordingsManager manager(env.clock, env.dir.filePath("data"));
        QVERIFY(QFileInfo(manager.recordingsDirectory()).isDir());
        // Declared last, so the lock is released before the manager and the sink are torn down.
        // Comparing the whole list also shows that the worker logged this one line and nothing
        // else.
        QMutexLocker locker(&mutex);
        QCOMPARE(offMain, QStringList({"📁 Recordings directory ready at: " + env.dir.filePath("data/Wispertail/Recordings")}));
    }

    // The folders hold the user's voice: owner-only under the usual umask, and
    // what an earlier version left open to everyone is narrowed.
    void theFoldersAndRecordingsAreOwnerOnly() {
        // The umask belongs to the whole process, hence the guard that puts it back. With 022 a
        // plain mkdir would give 0777 & ~022 = 0755, so a result of 700 has to come from the
        // manager.
        const mode_t previous = ::umask(022);
        testing_support::ScopeExit restore([previous] { ::umask(previous); });
        TestEnvironment env;
        const QString data = env.dir.filePath("data");
        {
            // The inner scope ends this manager before the modes are changed, so the second one
            // starts from folders that already exist.
            RecordingsManager fresh(env.clock, data);
            fresh.awaitFolders();
            QCOMPARE(modeOf(data + "/Wispertail"), QString("700"));
            QCOMPARE(modeOf(data + "/Wispertail/Recordings"), QString("700"));
        }
        // Recreates the open state by hand: both folders readable by everyone, with a recording
        // inside.
        QCOMPARE(::chmod(QFile::encodeName(data + "/Wispertail").constData(), 0755), 0);
        QCOMPARE(::chmod(QFile::encodeName(data + "/Wispertail/Recordings").constData(), 0755), 0);
        const QString old = data + "/Wispertail/Recordings/recording-A_1.0.m4a";
        writeFile(old, 10);
        // Checks the starting point: QFile asks for 0666, and 0666 & ~022 = 0644. Without this,
        // the 600 expected below could be true from the beginning and prove nothing.
        QCOMPARE(modeOf(old), QString("644"));
        RecordingsManager again(env.clock, data);
        again.awaitFolders();
        QCOMPARE(modeOf(data + "/Wispertail"), QString("700"));
        QCOMPARE(modeOf(data + "/Wispertail/Recordings"), QString("700"));
        QCOMPARE(modeOf(old), QString("600"));
    }

    void followsXdgDataHome() {
        TestEnvironment env;
        // Without a folder argument the manager takes its base from the environment, so the
        // variable has to be set before construction.
        const QByteArray previous = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", env.dir.filePath("xdg").toUtf8());
        RecordingsManager manager(env.clock);
        QCOMPARE(manager.recordingsDirectory(), env.dir.filePath("xdg/Wispertail/Recordings"));
        // qgetenv gives an empty array for an unset variable, so an empty result is put back by
        // unsetting.
        if (previous.isEmpty()) qunsetenv("XDG_DATA_HOME");
        else qputenv("XDG_DATA_HOME", previous);
    }

    void aFolderThatCannotBeMadeIsLogged() {
        TestEnvironment env;
        LogCapture logs;
        writeFile(env.dir.filePath("blocker"), 1);  // a file where the folder should go
        RecordingsManager manager(env.clock, env.dir.filePath("blocker"));
        // The wait also ends when the folders could not be made; only after it is the worker's log
        // line certain to be there.
        manager.awaitFolders();
        QVERIFY(logs.anyStartsWith("❌ Failed to create recordings directory: "));
        QVERIFY(!logs.anyStartsWith("📁"));
        // A name is still handed out; the writer reports the failure.
        QVERIFY(manager.createRecordingURL("recording-X", "wav").endsWith(".wav"));
    }

    void writesTheSecondsInTheName_data() {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<QString>("text");
        QTest::newRow("whole seconds keep a fraction") << 1767258000.0 << "1767258000.0";
        // The double nearest to this value is not exactly .123, so printing it with full digits
        // would show a longer tail. The expected text is the shortest one that still reads back as
        // the same number.
        QTest::newRow("milliseconds") << 1767258000.123 << "1767258000.123";
        QTest::newRow("shortest exact form") << 1767258000.5 << "1767258000.5";
        QTest::newRow("zero") << 0.0 << "0.0";
    }
    void writesTheSecondsInTheName() {
        QFETCH(double, seconds);
        QFETCH(QString, text);
        QCOMPARE(RecordingsManager::secondsText(seconds), text);
        QCOMPARE(RecordingsManager::secondsText(seconds).toDouble(), seconds);
    }

    void namesANewRecording() {
        TestEnvironment env;
        // The name takes its time from this clock: 1767258000250 ms is 1767258000.25 s, written
        // without a trailing zero.
        env.clock.setWallClock(QDateTime::fromMSecsSinceEpoch(1767258000250LL, Qt::UTC));
        RecordingsManager manager(env.clock, env.dir.path());
        const QString uuid = QStringLiteral("0F8FAD5B-D9CB-469F-A165-70867728950E");
        const QString url = manager.createRecordingURL("recording-" + uuid, "wav");
        QCOMPARE(url, manager.recordingsDirectory() + "/recording-" + uuid + "_1767258000.25.wav");
        // Only a name is handed out; creating the file is left to whoever records.
        QVERIFY(!QFile::exists(url));
    }

    void decidesWhatCountsAsARecording_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("counts");
        QTest::newRow("wav") << "recording-A_1.5.wav" << true;
        QTest::newRow("m4a") << "recording-A_1.5.m4a" << true;
        // The extension is matched by case, so a file that differs from the accepted wav row only
        // in capitals does not count.
        QTest::newRow("capital extension") << "recording-A_1.5.WAV" << false;
        QTest::newRow("hidden wav") << ".recording.wav" << false;
        QTest::newRow("json") << "recording.json" << false;
        // The extension alone would pass, as the m4a row above shows; it is the rest of the name
        // that rules this one out.
        QTest::newRow("metadata m4a") << "recording-metadata.m4a" << false;
        QTest::newRow("mp3") << "recording.mp3" << false;
        QTest::newRow("no extension") << "wav" << false;
        QTest::newRow("wav in the middle") << "a.wav.part" << false;
    }
    void decidesWhatCountsAsARecording() {
        QFETCH(QString, name);
        QFETCH(bool, counts);
        QCOMPARE(RecordingsManager::isRecordingName(name), counts);
    }

    void sortsNewestFirst_data() {
        const QDateTime t = QDateTime::fromSecsSinceEpoch(1767258000, Qt::UTC);
        QTest::addColumn<Entries>("entries");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("newest first") << Entries{{"a", t}, {"b", t.addSecs(2)}, {"c", t.addSecs(1)}}
                                      << QStringList{"b", "c", "a"};
        // Guards the stability of the sort: b, five seconds later, moves to the front, while a, c
        // and d share one date and must not change places.
        QTest::newRow("equal dates keep the listing order")
            << Entries{{"a", t}, {"b", t.addSecs(5)}, {"c", t}, {"d", t}} << QStringList{"b", "a", "c", "d"};
        QTest::newRow("undated entries come last in listing order")
            << Entries{{"x", std::nullopt}, {"a", t}, {"y", std::nullopt}, {"b", t.addSecs(1)}}
            << QStringList{"b", "a", "x", "y"};
    }
    void sortsNewestFirst() {
        QFETCH(Entries, entries);
        QFETCH(QStringList, expected);
        QCOMPARE(RecordingsManager::sortNewestFirst(entries), expected);
    }

    void listsAndTotalsRecordings() {
        TestEnvironment env;
        RecordingsManager manager(env.clock, env.dir.path());
        const QDir folder(manager.recordingsDirectory());
        writeFile(folder.filePath("recording-A_1.0.wav"), 1000);
        writeFile(folder.filePath("recording-B_2.0.m4a"), 200);
        // Every file that must be ignored holds 5000 bytes, so counting even one of them would
        // push the total far beyond the expected 1200.
        writeFile(folder.filePath("recording-C_3.0.WAV"), 5000);
        writeFile(folder.filePath(".hidden.wav"), 5000);
        writeFile(folder.filePath("notes.json"), 5000);
        writeFile(folder.filePath("metadata.m4a"), 5000);
        // A recording gone from under its name: listed last, for lack of a date, and adds no size.
        QVERIFY(QFile::link(env.dir.filePath("gone.wav"), folder.filePath("recording-D_4.0.wav")));
        const QStringList all = manager.getAllRecordings();
        // The three are A, B and the dangling link D. A and B are written moments apart, so their
        // mutual order is not checked, only that D comes last.
        QCOMPARE(all.size(), 3);
        QVERIFY(all.contains(folder.filePath("recording-A_1.0.wav")));
        QVERIFY(all.contains(folder.filePath("recording-B_2.0.m4a")));
        QCOMPARE(all.last(), folder.filePath("recording-D_4.0.wav"));
        // 1000 for A plus 200 for B; the link adds nothing.
        QCOMPARE(manager.getTotalRecordingsSize(), qint64(1200));
    }

    void aMissingFolderGivesNothing() {
        TestEnvironment env;
        RecordingsManager manager(env.clock, env.dir.path());
        // Asking for the path waits for the worker, so the folder cannot be created again after
        // its removal.
        QVERIFY(QDir(manager.recordingsDirectory()).removeRecursively());
        // Starts after the folders were made, so it collects just what the two calls below log.
        // Each call reports its own failure and still returns an empty result.
        LogCapture logs;
        QVERIFY(manager.getAllRecordings().isEmpty());
        QCOMPARE(manager.getTotalRecordingsSize(), qint64(0));
        QVERIFY(logs.anyStartsWith("❌ Failed to get recordings: "));
        QVERIFY(logs.anyStartsWith("❌ Failed to calculate recordings size: "));
    }
};

// The class has Q_OBJECT in a .cpp file, so the moc output is included after its definition, which
// the generated code needs to see.
WT_TEST(TestRecordingsManager)
#include "TestRecordingsManager.moc"
