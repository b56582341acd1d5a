/*
 * Drives PermissionService with the real Linux permission and audio back ends against a live
 * desktop session. Each test builds a Rig, starts a check or a request, waits for its callback and
 * compares the status and reason the service then reports. The tests share that desktop and change
 * it: one flips the accessibility switch and restores it, one pauses the sound server and resumes
 * it, one shuts it down. Qt Test runs the slots in the order they are declared, so a new test has
 * to fit into that sequence.
 */
#include "app/AppInfo.h"
#include "catalogs/LanguageMapper.h"
#include "notify/PermissionService.h"
#include "platform/linux/LinuxPermissions.h"
#include "platform/linux/PulseAudioInput.h"
#include "support/EventDrain.h"
#include "support/MainLoopGaps.h"
#include "support/SoundServerPause.h"
#include "support/TestEnvironment.h"
#include "support/TestRegistry.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QSignalSpy>
#include <QTest>
#include <memory>

using Type = PermissionService::PermissionType;
using Status = PermissionService::PermissionStatus;

namespace {
// The accessibility bus's switch, set over the session bus itself (no outside tool,
// so a minimal system runs this test as it is). 0 on success.
int setBusEnabled(bool enabled) {
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                                                       QStringLiteral("org.freedesktop.DBus.Properties"),
                                                       QStringLiteral("Set"));
    // Properties.Set expects its value as a variant (signature ssv). Without the QDBusVariant
    // wrapper the bool would go out as a plain b and not match.
    call << QStringLiteral("org.a11y.Status") << QStringLiteral("IsEnabled")
         << QVariant::fromValue(QDBusVariant(enabled));
    // The launcher answers only once the setting is on disk (it syncs its settings), so a
    // busy disk holds the reply for seconds.
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 10000);
    // A call that times out also comes back as an error message, so this covers a refusal as well
    // as a reply later than 10 seconds.
    if (reply.type() == QDBusMessage::ErrorMessage) {
        qWarning("setting IsEnabled failed: %s", qPrintable(reply.errorMessage()));
        return -1;
    }
    return 0;
}

// Members are built in this order and destroyed in reverse, and the order is needed: permissions
// takes audio, languages takes env's defaults, and service, which is given pointers to the others,
// is created last and goes first.
struct Rig {
    TestEnvironment env;
    LogCapture logs;
    PulseAudioInput audio;
    LinuxPermissions permissions{audio};
    LanguageMapper languages{*env.defaults};
    int explained = 0;
    QString explanation;
    std::unique_ptr<PermissionService> service;

    Rig() {
        // The callback captures this and the service is given the addresses of other members, so a
        // Rig has to stay where it was built.
        service = std::make_unique<PermissionService>(PermissionService::Dependencies{
            &permissions, &languages, env.defaults.get(), &env.clock, [] { return QList<PermissionService::ManagedWindow>{}; },
            [this](Type, const QString&, const QString& text) {
                ++explained;
                explanation = text;
            },
            {}});
    }
    // Runs an asynchronous start function and spins the event loop until its callback fires, for
    // at most 20 seconds.
    void await(const std::function<void(std::function<void()>)>& start) {
        bool done = false;
        start([&] { done = true; });
        QTRY_VERIFY_WITH_TIMEOUT(done, 20000);
        // The callback alone does not mean that all is quiet. Workers are waited for first and the
        // events drained second, so that what a worker posts as it ends is already in the queue.
        service->workers().waitForDone();
        testing_support::drainPostedEvents();
    }
};
}  // namespace

// Runs inside the private desktop: Xvfb, the accessibility bus switched on, and
// PulseAudio with a null sink's monitor as the default source. The sound server
// is stopped by the last test, so it stays last.
class TestPermissionServiceIntegration : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        if (qEnvironmentVariableIsEmpty("DISPLAY")) QSKIP("needs the private desktop");
    }

    void theTestDesktopAllowsEverything() {
        Rig rig;
        rig.await([&](auto done) { rig.service->checkAllStatuses(done); });
        for (Type type : {Type::microphone, Type::speechRecognition, Type::accessibility, Type::screenRecording})
            QVERIFY2(rig.service->statusOf(type) == Status::authorized,
                     qPrintable(PermissionService::displayName(type) + ": " + rig.service->reason(type)));
        QCOMPARE(rig.service->statusOf(Type::automation), Status::authorized);
        // The heading is logged with a leading newline, and indexOf matches whole entries, so the
        // newline belongs to the search text.
        const int start = rig.logs.lines().indexOf("\n📊 === Full Permission Status Report ===");
        QVERIFY(start >= 0);
        // The entry after the heading is skipped. The eight from start + 2 are build, executable,
        // five permissions and the closing rule. Automation prints its own wording although its
        // status is authorized like the others.
        QCOMPARE(rig.logs.lines().mid(start + 2, 8),
                 (QStringList{"   🔐 Build: " + AppInfo::buildHash(),
                              "   📂 Executable: " + QCoreApplication::applicationFilePath(),
                              "   ✅ Microphone: authorized", "   ✅ Speech Recognition: authorized",
                              "   ✅ Accessibility: authorized", "   ✅ Automation: Not needed on Linux",
                              "   ✅ Screen Recording: authorized", QString(38, u'=') + u'\n'}));
    }

    void aRequestTurnsTheAccessibilityBusBackOn() {
        // Set up before the switch is turned off: a failing check returns from the test at once,
        // and the switch must still be on for the tests that follow.
        testing_support::ScopeExit restore([] { setBusEnabled(true); });
        QCOMPARE(setBusEnabled(false), 0);
        QCOMPARE(LinuxPermissions::accessibilityBusEnabled(), std::optional<bool>(false));
        Rig rig;
        rig.await([&](auto done) { rig.service->checkStatus(Type::accessibility, done); });
        QCOMPARE(rig.service->statusOf(Type::accessibility), Status::notDetermined);
        // A check leaves the switch alone.
        QCOMPARE(LinuxPermissions::accessibilityBusEnabled(), std::optional<bool>(false));

        // Connected after the first check, so the list holds only what the request publishes:
        // checking, then authorized.
        QList<Status> published;
        connect(rig.service.get(), &PermissionService::statusChanged, this, [&](Type t, Status s) {
            if (t == Type::accessibility) published << s;
        });
        std::optional<Status> result;
        rig.await([&](auto done) {
            // The status is stored before done() is called, so it is there when await returns.
            // done is captured by value because the callback can run after the outer lambda has
            // returned.
            rig.service->requestPermission(Type::accessibility, [&, done](Status s) {
                result = s;
                done();
            });
        });
        QCOMPARE(result, std::optional<Status>(Status::authorized));
        QCOMPARE(published, (QList<Status>{Status::checking, Status::authorized}));
        QCOMPARE(LinuxPermissions::accessibilityBusEnabled(), std::optional<bool>(true));
    }

    // A hung sound server (stopped, its socket still open) bounds every microphone probe
    // to about a second: a request, a full check and the initial check of a service that
    // has to connect first all finish, with the main loop ticking throughout.
    void aStoppedSoundServerBoundsEveryCheck() {
        // This rig connects while the server still answers, and the fresh one below is built only
        // after the pause. Together they cover a probe on an existing connection and one that has
        // to connect first.
        Rig connected;
        connected.await([&](auto done) { connected.service->checkStatus(Type::microphone, done); });
        QCOMPARE(connected.service->statusOf(Type::microphone), Status::authorized);

        SoundServerPause pause;
        QVERIFY(pause.isStopped());
        Rig fresh;
        MainLoopGaps gaps;
        QElapsedTimer elapsed;
        elapsed.start();
        std::optional<Status> requested;
        bool checkedAll = false;
        // All three are started without waiting in between, so the time limit below applies to
        // them together.
        connected.service->requestPermission(Type::microphone, [&](Status s) { requested = s; });
        connected.service->checkAllStatuses([&] { checkedAll = true; });
        fresh.service->performInitialStatusCheck();
        QTRY_VERIFY_WITH_TIMEOUT(requested && checkedAll && fresh.service->isInitialCheckComplete(), 10000);
        const qint64 took = elapsed.elapsed();
        // The wait above allows 10 seconds and this check only 3, so a slow run fails with its
        // figure: one of 4200 ms passes the wait and is reported here as "4200 ms".
        QVERIFY2(took < 3000, qPrintable(QString::number(took) + " ms"));
        // A probe that blocked the main thread would show up as one long gap, even if the total
        // time stayed within its limit.
        QVERIFY2(gaps.largestGapMs() < 250, qPrintable(QString::number(gaps.largestGapMs()) + " ms"));
        qInfo("request, full and initial check done in %lld ms, largest main-loop gap %lld ms", took,
              gaps.largestGapMs());
        QCOMPARE(requested, std::optional<Status>(Status::denied));
        for (PermissionService* service : {connected.service.get(), fresh.service.get()}) {
            QCOMPARE(service->statusOf(Type::microphone), Status::denied);
            QCOMPARE(service->reason(Type::microphone), AudioInput::kUnreachableText);
        }
        // Both pools are emptied while the server is still paused, so no probe from the pause runs
        // on into the check after it.
        connected.service->workers().waitForDone();
        fresh.service->workers().waitForDone();

        // Resumed: the same connection answers again.
        pause.resume();
        connected.await([&](auto done) { connected.service->checkStatus(Type::microphone, done); });
        QCOMPARE(connected.service->statusOf(Type::microphone), Status::authorized);
    }

    // Last: the sound server does not come back.
    void withoutTheSoundServerTheMicrophoneIsDenied() {
        // execute() returns a negative value when the program cannot be started, so a missing
        // pactl fails here too and not in a later check.
        QCOMPARE(QProcess::execute("pactl", {"exit"}), 0);
        Rig rig;
        rig.await([&](auto done) { rig.service->checkStatus(Type::microphone, done); });
        QCOMPARE(rig.service->statusOf(Type::microphone), Status::denied);
        QCOMPARE(rig.service->reason(Type::microphone), AudioInput::kUnreachableText);

        // Nothing is awaited after this call: an explanation has to arrive before it returns.
        rig.service->openSystemSettings(Type::microphone);
        // The expectation follows the machine. With either program on the PATH explained must stay
        // 0; with neither it must be 1, and the text must open with the reason.
        const bool toolInstalled = !QStandardPaths::findExecutable("pavucontrol").isEmpty() ||
                                   !QStandardPaths::findExecutable("gnome-control-center").isEmpty();
        // Exactly one of the two.
        QCOMPARE(rig.explained, toolInstalled ? 0 : 1);
        if (!toolInstalled) QVERIFY(rig.explanation.startsWith(AudioInput::kUnreachableText + ". "));
    }
};

WT_TEST(TestPermissionServiceIntegration)
#include "TestPermissionServiceIntegration.moc"
