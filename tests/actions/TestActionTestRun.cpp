// The editor's test run and the real run through the real /bin/sh.
#include "actions/ActionService.h"
#include "platform/linux/ProcessScriptRunner.h"
#include "support/EventDrain.h"
#include "support/TestEnvironment.h"
#include "support/TestRegistry.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <signal.h>

namespace {
// Runs scripts through a real process runner while the service's other dependencies are stubs or
// come from the test environment. Each test builds its own rig, starts a script by way of the
// service or the runner, and spins the Qt event loop until a callback or signal delivers the
// outcome. Notifications land in two string lists that the tests compare afterwards. Timeouts
// follow the environment's clock, which a test advances by hand, whereas the waits for processes
// use real time. The rig's lambdas hold its address, so it has to stay where it was built.
struct RunRig {
    RunRig() {
        ActionService::Dependencies d;
        d.defaults = env.defaults.get();
        d.clock = &env.clock;
        d.scripts = &runner;
        d.showActionNotification = [this](const QString& t) { shown << t; };
        d.showActionFailure = [this](const QString& t) { failed << t; };
        d.playOutcomeSound = [](bool) {};
        d.syncActions = [](QList<ActionPreference>, ActionService::SyncCompletion done) { done(true, std::nullopt); };
        service = std::make_unique<ActionService>(d);
        // Lets events posted during construction run now, so they cannot mix with those of the
        // script under test.
        testing_support::drainPostedEvents();
    }
    // Turns the callback into a return value by spinning the event loop for up to 20 s of real
    // time. An empty optional means no answer came, which differs from a result reporting failure.
    std::optional<ActionService::TestResult> test(const QString& script, ActionService::ParameterMap values = {}) {
        std::optional<ActionService::TestResult> result;
        service->testAction(script, "shell", values, nullptr, [&result](const ActionService::TestResult& r) { result = r; });
        (void)QTest::qWaitFor([&] { return result.has_value(); }, 20000);
        return result;
    }
    // Runs `script` as an action and waits for it to end; whether it succeeded.
    std::optional<bool> run(const QString& script) {
        QSignalSpy finished(service.get(), &ActionService::actionFinished);
        Action a;
        a.id = "t";
        a.name = "Test";
        a.slug = "t";
        a.executionType = "shell";
        a.script = script;
        a.successMessage = "done";
        service->executeAction(a, {});
        if (!QTest::qWaitFor([&] { return !finished.isEmpty(); }, 20000)) return std::nullopt;
        // The first emission's second argument is the success flag.
        return finished.at(0).at(1).toBool();
    }

    TestEnvironment env;
    LogCapture logs;
    ProcessScriptRunner runner;
    QStringList shown;
    QStringList failed;
    // Declared last so that it is destroyed first, while the runner, the environment and the lists
    // its callbacks use still exist.
    std::unique_ptr<ActionService> service;
};

bool processGone(qint64 pid) {
    // Signal 0 delivers nothing and only asks whether the pid exists.
    if (::kill(static_cast<pid_t>(pid), 0) != 0) return true;
    // A child nobody has reaped yet still answers; it no longer runs.
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) return true;
    const QByteArray line = stat.readAll();
    // The command name sits in parentheses and may itself contain a parenthesis or spaces, so the
    // search starts from the end. In "42 (sleep) Z 1" the last one is at 9 and the state letter at
    // 11.
    const qsizetype close = line.lastIndexOf(')');
    return close >= 0 && line.mid(close + 2, 1) == "Z";
}
}  // namespace

class TestActionTestRun : public QObject {
    Q_OBJECT
private slots:
    void outcomes_data() {
        QTest::addColumn<QString>("script");
        QTest::addColumn<bool>("success");
        QTest::addColumn<QString>("message");
        QTest::newRow("output, line break kept") << "echo hi" << true << "hi\n";
        // On failure the message carries standard error only; "out" is dropped.
        QTest::newRow("exit status and standard error") << "echo out; echo err >&2; exit 3" << false
                                                        << "Error (Exit code 3): err\n";
        QTest::newRow("silent failure") << "exit 1" << false << "Error (Exit code 1): ";
        QTest::newRow("nothing printed") << "true" << true << "Shell script executed successfully";
        QTest::newRow("the script's name") << "printf '%s' \"$0\"" << true << "wispertail";
        // cat has to meet end of input at once; with an input left open it would block and "end"
        // would never be printed.
        QTest::newRow("no input to wait for") << "cat; echo end" << true << "end\n";
    }
    void outcomes() {
        QFETCH(QString, script);
        QFETCH(bool, success);
        QFETCH(QString, message);
        RunRig rig;
        const auto r = rig.test(script);
        QVERIFY(r.has_value());
        QCOMPARE(r->success, success);
        QCOMPARE(r->message, message);
    }

    // The test runs the shell the real run uses, so a construct that shell lacks fails both.
    void sameShellAsTheRealRun() {
        RunRig rig;
        const auto r = rig.test("[[ 1 == 1 ]]");
        QVERIFY(r.has_value());
        QVERIFY(!r->success);
        // 127 is the shell's status for a command not found: without the [[ construct, the shell
        // looks for a program of that name.
        QVERIFY2(r->message.startsWith("Error (Exit code 127): "), qPrintable(r->message));
        QCOMPARE(rig.run("[[ 1 == 1 ]]"), std::optional<bool>(false));
        // Polled, because the notification need not have arrived when the finished signal does.
        QTRY_COMPARE(rig.failed, QStringList{"Test could not run"});
        QVERIFY(rig.shown.isEmpty());
        QCOMPARE(rig.run("[ 1 = 1 ]"), std::optional<bool>(true));
        QTRY_COMPARE(rig.shown, QStringList{"done"});
    }

    // Test values are substituted as in the real run: as arguments.
    void testValuesStayData() {
        RunRig rig;
        // The value holds spaces, quotes and command substitutions, placed unquoted, in double
        // quotes and in single quotes. Evaluated again, $(echo no) would turn into "no"; split
        // into words, the unquoted one would make printf repeat its format and add extra bars.
        const auto r = rig.test("printf '%s|' {{a}} \"{{a}}\" '{{a}}'", {{"a", "$(echo no); `echo no` 'q'"}});
        QVERIFY(r.has_value());
        QCOMPARE(r->message, QStringLiteral("$(echo no); `echo no` 'q'|$(echo no); `echo no` 'q'|$(echo no); `echo no` 'q'|"));
    }

    void muchOutput() {
        RunRig rig;
        // Far more than a pipe holds by default, so the script can finish only if its output is
        // read while it runs.
        const auto r = rig.test("head -c 700000 /dev/zero | tr '\\0' x");
        QVERIFY(r.has_value());
        QVERIFY(r->success);
        QCOMPARE(r->message.size(), 700000);
        QCOMPARE(r->message.count(u'x'), 700000);
    }

    // 30 s of virtual time end the run, and what it started with it.
    void timesOut() {
        RunRig rig;
        QTemporaryDir dir;
        const QString pidFile = dir.filePath("pid");
        std::optional<ActionService::TestResult> result;
        // The shell starts a background sleep, records that pid and waits, so the pid belongs to a
        // child of the shell and not to the shell itself.
        rig.service->testAction(QStringLiteral("sleep 60 & echo $! > '%1'; wait").arg(pidFile), "shell", {}, nullptr,
                                [&result](const ActionService::TestResult& r) { result = r; });
        // The clock stands still until the pid is on disk; otherwise the timeout could strike
        // before the child exists.
        QTRY_VERIFY(QFile(pidFile).size() > 0);
        QFile f(pidFile);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const qint64 child = f.readAll().trimmed().toLongLong();
        QVERIFY(child > 0);
        // Stops one millisecond short of the limit to show that the run is still alive there; the
        // next single step ends it.
        rig.env.clock.advance(ActionService::kTestTimeoutMs - 1);
        QVERIFY(testing_support::drainPostedEvents());
        QVERIFY(!result);
        QCOMPARE(rig.runner.runningCount(), 1);
        rig.env.clock.advance(1);
        QTRY_VERIFY(result.has_value());
        QCOMPARE(*result, (ActionService::TestResult{false, "Timed out after 30 s"}));
        QCOMPARE(rig.runner.runningCount(), 0);
        // Polled, since the killed child may take a moment to vanish or become a zombie.
        QTRY_VERIFY(processGone(child));
    }

    void canBeStopped() {
        RunRig rig;
        std::optional<ActionService::TestResult> result;
        const auto id = rig.service->testAction("sleep 60; echo late", "shell", {}, nullptr,
                                                [&result](const ActionService::TestResult& r) { result = r; });
        QVERIFY(id != 0);
        rig.service->stopTestAction(id);
        QTRY_VERIFY(result.has_value());
        QCOMPARE(*result, (ActionService::TestResult{false, "Stopped"}));
        // Stopping must also cancel the timeout, or its timer would still be pending here.
        QCOMPARE(rig.env.clock.pendingTimers(), 0);
    }

    // A script that runs for a minute never holds the event loop.
    void longScriptLeavesTheLoopFree() {
        RunRig rig;
        QSignalSpy finished(rig.service.get(), &ActionService::actionFinished);
        Action a;
        a.id = "s";
        a.name = "Sleep";
        a.slug = "sleep";
        a.executionType = "shell";
        a.script = "sleep 60";
        a.successMessage = "slept";
        rig.service->executeAction(a, {});
        bool ticked = false;
        QTimer::singleShot(0, [&ticked] { ticked = true; });
        QTRY_VERIFY(ticked);
        QVERIFY(testing_support::drainPostedEvents());
        // Had executeAction waited for the script, the process would be gone by now and the
        // finished signal already recorded.
        QCOMPARE(rig.runner.runningCount(), 1);
        QVERIFY(finished.isEmpty());
        QVERIFY(rig.shown.isEmpty());
    }

    void runnerAnswersLater() {
        RunRig rig;
        ScriptRunner::ShellRun run;
        run.script = "exit 0";
        std::optional<ScriptRunner::ShellOutcome> outcome;
        // Uses the runner directly, without the service, to pin down when its callback fires.
        rig.runner.runShell(run, nullptr, [&outcome](const ScriptRunner::ShellOutcome& o) { outcome = o; });
        QVERIFY(!outcome);  // never inside the call
        QTRY_VERIFY(outcome.has_value());
        QVERIFY(outcome->succeeded());
    }
};

WT_TEST(TestActionTestRun)
#include "TestActionTestRun.moc"
