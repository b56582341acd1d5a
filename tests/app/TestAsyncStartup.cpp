/*
 * Drives the start-up sequence with fake steps and checks their order, the log, and what happens
 * when a step is slow or never answers. The rig's steps append to one shared call list and answer
 * at once unless a test holds them, so a test sets the rig's fields, builds the steps, calls run()
 * and then compares the list. The steps point back into the rig, which must therefore be declared
 * before the AsyncStartup and outlive it. Tests of the time limits use a virtual clock: they drain
 * posted events, advance the clock, and drain again before looking at the calls.
 */
#include "app/AsyncStartup.h"
#include "support/EventDrain.h"
#include "support/TestEnvironment.h"
#include "support/TestRegistry.h"

#include <QTest>

namespace {
using Type = PermissionService::PermissionType;
using Status = PermissionService::PermissionStatus;

// Steps that record their calls; each answers at once unless held.
struct Rig {
    TestEnvironment env;
    QStringList calls;
    // Left empty, it makes the permission lines read "Missing", since a type without an entry does
    // not count as granted.
    PermissionService::StatusTable table;
    // No value means that the settings sync succeeded.
    std::optional<QString> settingsError;
    bool notifications = false;
    bool calibrate = false;
    // Kept so that a test can answer the token step later, or more than once.
    AsyncStartup::Done heldToken;
    bool holdToken = false;
    bool bounded = false;  // the token step's wait on the virtual clock

    // The defaults and the bounded flag are read here, so bounded must be set before this call.
    // The other fields are read through this when a step runs, and may still change until then.
    AsyncStartup::Steps steps() {
        AsyncStartup::Steps s;
        s.defaults = env.defaults.get();
        if (bounded) s.clock = &env.clock;
        s.tokenArrivedLate = [this] { calls << "late-token"; };
        s.loadToken = [this](AsyncStartup::Done done) {
            calls << "token";
            // Without calling done, the sequence stays at this step until the test calls
            // heldToken.
            if (holdToken) heldToken = done;
            else done();
        };
        s.syncSettings = [this](std::function<void(const std::optional<QString>&)> done) {
            calls << "settings";
            done(settingsError);
        };
        s.fetchLanguages = [this](AsyncStartup::Done done) {
            calls << "languages";
            done();
        };
        // This 12, like the 0 groups below, turns up in the expected log lines.
        s.languageCount = [] { return 12; };
        s.fetchTones = [this](AsyncStartup::Done done) {
            calls << "tones";
            done();
        };
        s.toneGroupCount = [] { return 0; };
        s.checkPermission = [this](Type type, AsyncStartup::Done done) {
            // Types are recorded by their enum number. Number 0 is the microphone, the first one
            // asked for.
            calls << QString("check:%1").arg(int(type));
            done();
        };
        s.permissionStatus = [this] { return table; };
        s.notificationPermission = [this] { return notifications; };
        s.hotkeyDisplayName = [] { return QStringLiteral("fn Function"); };
        s.startKeyboardMonitoring = [this] { calls << "keyboard"; };
        s.shouldCalibrate = [this] { return calibrate; };
        s.calibrate = [this](AsyncStartup::Done done) {
            calls << "calibrate";
            done();
        };
        return s;
    }
};

// Runs the event loop while it waits, so that queued parts of the sequence can go on. It returns
// as soon as start-up has finished, or false after five seconds of real time.
bool waitFinished(AsyncStartup& startup) {
    return QTest::qWaitFor([&] { return startup.isFinished(); }, 5000);
}
}  // namespace

class TestAsyncStartup : public QObject {
    Q_OBJECT
private slots:
    void stepsRunInOrderAndLogEveryLine() {
        Rig rig;
        LogCapture logs;
        // A failed sync is logged as a warning and stops nothing: the languages are fetched next
        // all the same.
        rig.settingsError = QStringLiteral("The network connection was lost.");
        AsyncStartup startup(rig.steps());
        startup.run();
        QVERIFY(waitFinished(startup));
        QCOMPARE(rig.calls, QStringList({"token", "settings", "languages", "tones", "check:0", "check:1", "check:2",
                                         "keyboard"}));
        const QStringList expected = {
            "🚀 Starting sequential async initialization...",
            "📡 Loading API token...",
            "✅ API token loaded successfully",
            "🔄 Syncing user settings...",
            "⚠️ Failed to sync user settings on startup: The network connection was lost.",
            "🌍 Fetching languages...",
            "✅ Languages loaded: 12 languages",
            "🎵 Fetching translation tones...",
            "✅ Translation tones loaded: 0 groups",
            "🔐 Checking permissions...",
            "📊 Permission Status Check:",
            "   🎤 Microphone: ❌ Missing",
            "      No sound server answers, or it has no input source (PulseAudio or PipeWire)",
            "   🗣️ Speech Recognition: ❌ Missing",
            "   ♿ Accessibility: ❌ Missing",
            "   🔔 Notifications: ❌ Missing",
            "ℹ️  Note: If the app doesn't respond to fn Function:",
        };
        // Only the first 17 lines are compared, because the advice that follows the last of them
        // is not fixed by this test.
        QCOMPARE(logs.lines().mid(0, expected.size()), expected);
        // The end of the log is found by its text, since the number of lines before it is left
        // open. From here on the lines are compared to the last one.
        const qsizetype ready = logs.lines().indexOf("🎤 Ready! Auto-calibrating for optimal voice detection...");
        // indexOf gives -1 for a missing line. Requiring more than 0 also makes the index ready -
        // 1 below valid.
        QVERIFY(ready > 0);
        QCOMPARE(logs.lines()[ready - 1], QString());
        QCOMPARE(logs.lines().mid(ready + 1),
                 QStringList({"✅ Permissions check completed", "🔔 Checking notification permissions...",
                              "✅ Notification permissions checked", "⌨️ Starting keyboard monitoring...",
                              "✅ Keyboard monitoring started",
                              "⏸️ Startup calibration deferred - waiting for onboarding completion and permissions",
                              "✅ Sequential async initialization complete!"}));
    }

    void keyboardWaitsForTheTokenStep() {
        Rig rig;
        // The rig is not bounded, so no virtual clock is handed over and only the answer itself
        // can move the sequence on.
        rig.holdToken = true;
        AsyncStartup startup(rig.steps());
        startup.run();
        for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();  // the token step is held
        QCOMPARE(rig.calls, QStringList({"token"}));
        // A step that answers twice moves the sequence on once.
        rig.heldToken();
        // The second answer must be ignored; otherwise settings and keyboard would be recorded
        // twice.
        rig.heldToken();
        QVERIFY(waitFinished(startup));
        QCOMPARE(rig.calls.count("settings"), 1);
        QCOMPARE(rig.calls.count("keyboard"), 1);
    }

    // A keyring that never answers (stalled, or locked behind its prompt) holds neither the
    // trigger nor the rest of start-up; its late answer still signs in and pushes the settings.
    void aKeyringThatDoesNotAnswerHoldsNothing() {
        Rig rig;
        rig.holdToken = true;
        rig.bounded = true;
        LogCapture logs;
        AsyncStartup startup(rig.steps());
        startup.run();
        // Posted work has to run before the clock moves, so that the token step is already waiting
        // when time passes.
        QVERIFY(testing_support::drainPostedEvents());
        // Stops one millisecond short of the keyboard limit, where nothing may have changed. The
        // single millisecond below reaches the limit exactly.
        rig.env.clock.advance(AsyncStartup::kKeyboardWaitMs - 1);
        QVERIFY(testing_support::drainPostedEvents());
        QCOMPARE(rig.calls, QStringList({"token"}));
        rig.env.clock.advance(1);
        QVERIFY(testing_support::drainPostedEvents());
        QCOMPARE(rig.calls, QStringList({"token", "keyboard"}));
        QVERIFY(logs.contains("⌨️ The stored token is not settled yet - keyboard monitoring starts now"));

        // With K for the keyboard wait and T for the token wait, the clock stands at K. Adding T -
        // K - 1 brings it to T - 1, one millisecond before the sequence gives up on the token.
        rig.env.clock.advance(AsyncStartup::kTokenWaitMs - AsyncStartup::kKeyboardWaitMs - 1);
        QVERIFY(testing_support::drainPostedEvents());
        QVERIFY(!rig.calls.contains("settings"));
        rig.env.clock.advance(1);
        QVERIFY(waitFinished(startup));
        QVERIFY(startup.tokenWasLate());
        QVERIFY(logs.contains("⏳ API token not settled within 3 s - going on; the sign-in completes when the keyring and the service answer"));
        // Going on without the token must not be reported as success.
        QVERIFY(!logs.contains("✅ API token loaded successfully"));
        // The keyboard step does not start the monitor a second time.
        QCOMPARE(rig.calls, QStringList({"token", "keyboard", "settings", "languages", "tones", "check:0", "check:1",
                                         "check:2"}));

        rig.heldToken();
        QVERIFY(testing_support::drainPostedEvents());
        // The first eight calls were compared above. The late answer adds its own callback and a
        // second settings sync, as the first sync ran before the token had settled.
        QCOMPARE(rig.calls.mid(8), QStringList({"late-token", "settings"}));
        QVERIFY(logs.contains("✅ API token settled after start-up went on"));
    }

    // A slow step after the token (a sound server that does not answer the permission check)
    // holds the trigger no longer than the bound either.
    void aSlowPermissionCheckHoldsNotTheKeyboard() {
        Rig rig;
        rig.bounded = true;
        // Declared before the AsyncStartup because the replaced step below refers to it by
        // reference.
        AsyncStartup::Done heldCheck;
        LogCapture logs;
        AsyncStartup::Steps steps = rig.steps();
        steps.checkPermission = [&](Type type, AsyncStartup::Done done) {
            rig.calls << QString("check:%1").arg(int(type));
            // Only the microphone check is held. As it is the first check, the other two have not
            // been asked for yet when the calls are compared.
            if (type == Type::microphone) heldCheck = done;
            else done();
        };
        AsyncStartup startup(std::move(steps));
        startup.run();
        QVERIFY(testing_support::drainPostedEvents());
        QCOMPARE(rig.calls, QStringList({"token", "settings", "languages", "tones", "check:0"}));
        rig.env.clock.advance(AsyncStartup::kKeyboardWaitMs - 1);
        QVERIFY(testing_support::drainPostedEvents());
        QVERIFY(!rig.calls.contains("keyboard"));
        rig.env.clock.advance(1);
        QVERIFY(testing_support::drainPostedEvents());
        // The keyboard starts although the microphone check is still open, and the log gives a
        // different reason than for a late token.
        QCOMPARE(rig.calls.last(), QStringLiteral("keyboard"));
        QVERIFY(logs.contains("⌨️ Start-up is still under way - keyboard monitoring starts now"));
        heldCheck();
        QVERIFY(waitFinished(startup));
        // When the sequence reaches its own keyboard step, the monitor is already running and is
        // not started again.
        QCOMPARE(rig.calls.count("keyboard"), 1);
    }

    // A keyring that answers within the bound changes nothing of the order.
    void aPromptTokenKeepsTheOrder() {
        Rig rig;
        rig.holdToken = true;
        rig.bounded = true;
        AsyncStartup startup(rig.steps());
        startup.run();
        QVERIFY(testing_support::drainPostedEvents());
        rig.env.clock.advance(AsyncStartup::kKeyboardWaitMs - 1);
        rig.heldToken();
        QVERIFY(waitFinished(startup));
        // Moves the clock past both limits after the end, to show that neither of them still acts
        // once the token has answered in time.
        rig.env.clock.advance(AsyncStartup::kTokenWaitMs);
        QVERIFY(testing_support::drainPostedEvents());
        QVERIFY(!startup.tokenWasLate());
        QCOMPARE(rig.calls, QStringList({"token", "settings", "languages", "tones", "check:0", "check:1", "check:2",
                                         "keyboard"}));
    }

    void permissionMarks_data() {
        // The status travels as an int so that -1 can mean "no entry in the table".
        QTest::addColumn<int>("accessibility");
        QTest::addColumn<QString>("mark");
        QTest::newRow("authorized") << int(Status::authorized) << "✅ Granted";
        QTest::newRow("denied") << int(Status::denied) << "❌ Missing";
        QTest::newRow("checking") << int(Status::checking) << "❌ Missing";
        QTest::newRow("not determined") << int(Status::notDetermined) << "❌ Missing";
        QTest::newRow("no entry") << -1 << "❌ Missing";
    }
    void permissionMarks() {
        QFETCH(int, accessibility);
        QFETCH(QString, mark);
        Rig rig;
        LogCapture logs;
        // The microphone is granted in all rows, so the advice checked below depends on
        // accessibility and not on the microphone.
        rig.table.insert(Type::microphone, Status::authorized);
        if (accessibility >= 0) rig.table.insert(Type::accessibility, static_cast<Status>(accessibility));
        rig.notifications = true;
        AsyncStartup startup(rig.steps());
        startup.run();
        QVERIFY(waitFinished(startup));
        QVERIFY(logs.contains("   🎤 Microphone: ✅ Granted"));
        QVERIFY(logs.contains("   ♿ Accessibility: " + mark));
        QVERIFY(logs.contains("   🔔 Notifications: ✅ Granted"));
        // The advice about the hotkey appears exactly when accessibility is not granted.
        QCOMPARE(logs.anyStartsWith("ℹ️  Note: If the app doesn't respond to"), mark != "✅ Granted");
    }

    void speechDetectionFlag_data() {
        QTest::addColumn<int>("speech");
        // In both columns an invalid QVariant means that the key has no value. The flag is
        // switched on only if speech recognition is authorized and the user has never chosen.
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<QVariant>("after");
        QTest::newRow("authorized, never set: switched on") << int(Status::authorized) << QVariant() << QVariant(true);
        QTest::newRow("authorized, user switched it off: stays off")
            << int(Status::authorized) << QVariant(false) << QVariant(false);
        QTest::newRow("denied, never set: untouched") << int(Status::denied) << QVariant() << QVariant();
        QTest::newRow("no entry, off: untouched") << -1 << QVariant(false) << QVariant(false);
    }
    void speechDetectionFlag() {
        QFETCH(int, speech);
        QFETCH(QVariant, stored);
        QFETCH(QVariant, after);
        Rig rig;
        LogCapture logs;
        if (speech >= 0) rig.table.insert(Type::speechRecognition, static_cast<Status>(speech));
        if (stored.isValid()) rig.env.defaults->set("SpeechDetectionEnabled", stored);
        AsyncStartup startup(rig.steps());
        startup.run();
        QVERIFY(waitFinished(startup));
        QCOMPARE(rig.env.defaults->value("SpeechDetectionEnabled"), after);
        // The log line follows the authorization alone, so it also appears in the row where the
        // user's "off" is kept.
        QCOMPARE(logs.contains("✅ Speech recognition initialized for returning user"), speech == int(Status::authorized));
    }

    void calibrationRunsLastWhenDue() {
        Rig rig;
        LogCapture logs;
        rig.calibrate = true;
        AsyncStartup startup(rig.steps());
        startup.run();
        QVERIFY(waitFinished(startup));
        QCOMPARE(rig.calls.last(), QString("calibrate"));
        // Calibration takes the place of the "deferred" line, and the completion line still comes
        // last.
        QCOMPARE(logs.lines().mid(logs.lines().size() - 3),
                 QStringList({"🎯 Starting calibration...", "✅ Startup calibration completed",
                              "✅ Sequential async initialization complete!"}));
    }
};

WT_TEST(TestAsyncStartup)
#include "TestAsyncStartup.moc"
