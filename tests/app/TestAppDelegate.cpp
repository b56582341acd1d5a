#include "account/FakeAlertPresenter.h"
#include "app/AppDelegate.h"
#include "app/LoginItemManager.h"
#include "overlay/HorizontalWaveformWindow.h"
#include "overlay/RoundedWaveformWindow.h"
#include "platform/NetworkPath.h"
#include "recording/AudioEngineManager.h"
#include "recording/AudioRecorder.h"
#include "recording/KeyboardMonitor.h"
#include "statusbar/NoTrayWindow.h"
#include "statusbar/StatusBarManager.h"
#include "support/EventDrain.h"
#include "support/FakeAccessibility.h"
#include "support/FakeAudioInput.h"
#include "support/FakeGlobalHotKeys.h"
#include "support/FakeInputSynthesizer.h"
#include "support/FakeKeyEventSource.h"
#include "support/FakePasteboard.h"
#include "support/FakePermissions.h"
#include "support/FakeScreen.h"
#include "support/FakeSingleInstance.h"
#include "support/FakeSoundPlayer.h"
#include "support/FakeSpeechRecognizer.h"
#include "support/FakeSystemVolume.h"
#include "support/FakeUpdater.h"
#include "support/FakeUrlSchemes.h"
#include "support/EventDrain.h"
#include "support/FakeWorkspace.h"
#include "support/TestEnvironment.h"
#include "support/TestRegistry.h"
#include "LocalService.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QFile>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QTest>

namespace {
// Reports a working connection once, inside start(), and then stays silent, so start-up neither
// waits for the network nor sees it change.
class StillNetworkPath final : public NetworkPath {
public:
    void start(std::function<void(Report)> onReport) override { onReport(Report::satisfied); }
};

// Every platform facility faked, and the stand-in service behind the settings.
// The process-wide services latch the platform at first use, so one of these
// serves the whole test class.
struct FullPlatform {
    QTemporaryDir home;
    TestEnvironment env;
    FakeAudioInput audio;
    FakeSystemVolume volume;
    FakeSoundPlayer sounds;
    FakeSpeechRecognizer recognizer;
    FakeSpeechRecognizer streaming;
    FakeWorkspace workspace;
    FakePermissions permissions;
    FakeKeyEventSource keys;
    FakeInputSynthesizer input;
    FakeGlobalHotKeys hotkeys;
    FakePasteboard pasteboard;
    FakePrimarySelection primary;
    FakeAccessibility accessibility;
    FakeScreenCapture screen;
    FakeTextRecognizer text;
    FakeSpeechSynthesizer voice;
    FakeUpdater updater;
    FakeSingleInstance instance;
    FakeUrlSchemes schemes;
    StillNetworkPath network;
    localservice::LocalService service;

    FullPlatform() {
        audio.addSource(QStringLiteral("mic1"), QStringLiteral("Built-in Microphone"));
        audio.setDefault(QStringLiteral("mic1"));
        // The platform takes plain pointers to this object's members, so whatever reaches them
        // must be finished before the object is destroyed. cleanupTestCase() keeps to that order.
        Platform& p = env.platform;
        p.audioInput = &audio;
        p.systemVolume = &volume;
        p.soundPlayer = &sounds;
        p.speechRecognizer = &recognizer;
        p.streamingRecognizer = &streaming;
        p.workspace = &workspace;
        p.permissions = &permissions;
        p.keyEventSource = &keys;
        p.inputSynthesizer = &input;
        p.globalHotKeys = &hotkeys;
        p.pasteboard = &pasteboard;
        p.primarySelection = &primary;
        p.accessibility = &accessibility;
        p.screenCapture = &screen;
        p.textRecognizer = &text;
        p.speechSynthesizer = &voice;
        p.updater = &updater;
        p.singleInstance = &instance;
        p.urlSchemes = &schemes;
        p.networkPath = &network;
        // Comes after the last pointer is set, because a service that latches the platform keeps
        // what it finds at that moment.
        Platform::install(p);
        service.start();
        service.startHealthHost();
        env.defaults->set(QStringLiteral("service_base_url"), service.baseUrl());
        env.defaults->set(QStringLiteral("health_check_base_url"), service.healthBaseUrl());
    }
};

// Finds the first line at or after from that begins with prefix, or gives -1. Matching the
// beginning lets a test name lines whose tail varies, such as the one with the device UUID.
qsizetype indexOf(const QStringList& lines, const QString& prefix, qsizetype from = 0) {
    for (qsizetype i = from; i < lines.size(); ++i)
        if (lines[i].startsWith(prefix)) return i;
    return -1;
}
}  // namespace

class TestAppDelegate : public QObject {
    Q_OBJECT
    std::unique_ptr<FullPlatform> p_;
    // Null until startUpCreatesTheServicesInOrder() makes it, so later slots that use it cannot be
    // run on their own.
    std::unique_ptr<AppDelegate> delegate_;
    FakeAlertPresenter alerts_;

private slots:
    void initTestCase() {
        // Every folder the services write to lives in the test's own home.
        p_ = std::make_unique<FullPlatform>();
        // The variable's name doubles as its folder name, which keeps configuration, data and
        // cache apart under the one temporary home.
        for (const char* var : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
            qputenv(var, (p_->home.path() + "/" + var).toUtf8());
        // Alerts are recorded in alerts_ from here on, where a real message box would wait for a
        // click.
        AlertPresenter::setShared(&alerts_);
    }
    void cleanupTestCase() {
        // The delegate goes first, while the alert presenter and the fakes it was built on are
        // still there.
        delegate_.reset();
        AlertPresenter::setShared(nullptr);
        // The process-wide audio engine may still be stopping the fake microphone on
        // its own queue: that work ends before the fakes it uses go.
        testing_support::drainPostedEvents();
        // Waiting with the event loop running lets the audio engine finish work that needs this
        // thread. The limit of 10 seconds turns a hang into a failure.
        QTRY_VERIFY_WITH_TIMEOUT(AudioEngineManager::shared().isIdle(), 10000);
        // So is the launch-at-login registration on its queue.
        LoginItemManager::shared().waitForDesktop();
        p_.reset();
    }

    // Runs before anything is created: a second start leaves no trace.
    void secondStartShowsTheAlertAndCreatesNothing() {
        LogCapture logs;
        p_->instance.claimResult = SingleInstance::Claim::alreadyRunning;
        // Taken before the refused start and compared after it, so a single new settings key would
        // show.
        const QStringList keysBefore = p_->env.defaults->storedKeys();
        AppDelegate second(p_->env.platform);
        second.setTrayAvailable([] { return true; });
        QVERIFY(!second.applicationDidFinishLaunching());
        QCOMPARE(alerts_.shown.size(), 1);
        QCOMPARE(alerts_.shown[0].title, QString("Wispertail is Already Running"));
        QCOMPARE(alerts_.shown[0].text, QString("Only one instance of Wispertail can run at a time.\n\n"
                                                "Please use the existing instance in your tray."));
        QCOMPARE(alerts_.shown[0].buttons, QStringList({"OK"}));
        // Compares the whole log, not just one entry, so a service that announced itself during
        // the refused start would fail here too.
        QCOMPARE(logs.lines(), QStringList({"⚠️ Another instance of Wispertail is already running"}));
        QCOMPARE(p_->env.defaults->storedKeys(), keysBefore);
        QVERIFY(!second.statusBarManager() && !second.audioRecorder());

        // Without a tray there is nothing to point at: the running one is asked to show itself.
        alerts_.shown.clear();
        // The record is emptied before each of the next two starts, so the exact comparison shows
        // what that start alone handed over.
        p_->instance.forwarded.clear();
        AppDelegate trayless(p_->env.platform);
        trayless.setTrayAvailable([] { return false; });
        QVERIFY(!trayless.applicationDidFinishLaunching());
        QVERIFY(alerts_.shown.isEmpty());
        QCOMPARE(p_->instance.forwarded, QStringList({AppDelegate::kActivateMessage}));

        // With a sign-in link: handed over, no alert.
        p_->instance.forwarded.clear();
        AppDelegate third(p_->env.platform);
        third.setLaunchUrls({"wispertail://auth?token=abc"});
        QVERIFY(!third.applicationDidFinishLaunching());
        QVERIFY(alerts_.shown.isEmpty());
        QCOMPARE(p_->instance.forwarded, QStringList({"wispertail://auth?token=abc"}));
        // The link has to be passed on whole, token included, yet the token must not reach the
        // log. The capture has been open since the first of the three starts, so their lines are
        // checked together.
        for (const QString& line : logs.lines()) QVERIFY2(!line.contains("abc"), qPrintable(line));
        // The instance fake is shared, and start-up further down needs its claim to succeed.
        p_->instance.claimResult = SingleInstance::Claim::claimed;
    }

    void startupLongPressDelay_data() {
        // A QVariant column keeps the stored type, which decides the result: the whole number 1 is
        // taken as 1.0, while the text 0.7 is ignored and gives the default of 0.1.
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<double>("delay");
        QTest::newRow("nothing stored: 0.1") << QVariant() << 0.1;
        QTest::newRow("a stored 0.7 applies from the first press") << QVariant(0.7) << 0.7;
        QTest::newRow("the dialog's 3.0 is kept") << QVariant(3.0) << 3.0;
        QTest::newRow("a whole number counts") << QVariant(1) << 1.0;
        QTest::newRow("text is no delay") << QVariant(QStringLiteral("0.7")) << 0.1;
        QTest::newRow("zero would start at once: 0.1") << QVariant(0.0) << 0.1;
    }
    void startupLongPressDelay() {
        QFETCH(QVariant, stored);
        QFETCH(double, delay);
        // Its own store: the shared one belongs to the start-up under test.
        QTemporaryDir dir;
        Defaults defaults(dir.path());
        // The row with an invalid variant must leave the key absent, which is the state of a first
        // launch.
        if (stored.isValid()) defaults.set(QStringLiteral("LongPressDelay"), stored);
        QCOMPARE(AppDelegate::startupLongPressDelay(defaults), delay);
    }

    void startUpCreatesTheServicesInOrder() {
        LogCapture logs;
        // Plain-text webhook secrets of an old version; no account call is made (signed out).
        p_->env.defaults->set(QStringLiteral("OmbrixSecret"), QStringLiteral("old-secret"));
        p_->env.defaults->set(QStringLiteral("OmbrixBearerToken"), QStringLiteral("old-bearer"));
        delegate_ = std::make_unique<AppDelegate>(p_->env.platform);
        // Attached before start-up runs, so the signal cannot be missed however early it comes.
        QSignalSpy completed(delegate_.get(), &AppDelegate::startupCompleted);
        // The tray icon is up before the rest of start-up, from the identity on.
        bool iconShownAhead = false;
        // Takes over from the capture's own sink, so each line must be passed on to logs by hand.
        // The icon is looked up while the line is being written, because by the time the call
        // returns the early icon has already been replaced.
        Log::setSink([&](const QString& line) {
            if (line == QStringLiteral("📱 App Info:")) {
                const auto* early = delegate_->findChild<QSystemTrayIcon*>();
                iconShownAhead = early && early->isVisible();
            }
            logs.append(line);
        });
        // As main() does: the icon first, start-up a turn later; another start's word that
        // comes in between is answered once start-up has run, not lost.
        QVERIFY(delegate_->claimInstanceAndShowTrayIcon());
        p_->instance.receive(QStringLiteral("wispertail://from-an-early-start"));
        // The message arrives between the claim and start-up, when there are no services to act on
        // it, so it has to be held.
        QVERIFY(!logs.contains("🔗 Received URL: wispertail://from-an-early-start"));
        QVERIFY(delegate_->applicationDidFinishLaunching());
        // A copy taken before the event loop turns again. Checks on lines therefore speak of the
        // synchronous part, and checks on logs also see what came later.
        QStringList lines = logs.lines();
        QVERIFY(iconShownAhead);
        QVERIFY(!lines.contains("🔗 Received URL: wispertail://from-an-early-start"));
        QTRY_VERIFY(logs.contains("🔗 Received URL: wispertail://from-an-early-start"));
        // The early icon was found under the delegate. It must be gone now that the status bar
        // manager shows its own, or the tray would hold two.
        QVERIFY(!delegate_->findChild<QSystemTrayIcon*>());
        QVERIFY(delegate_->statusBarManager()->statusBarItem()->isVisible());
        // The window icon, read on a worker, is set once it is read.
        QTRY_VERIFY(logs.contains("🎨 Application icon loaded successfully from wispertail.svg"));
        QVERIFY(!QApplication::windowIcon().isNull());
        QVERIFY(!QApplication::windowIcon().pixmap(64).isNull());

        // The fixed order of the synchronous part.
        const QStringList order = {"📱 App Info:", "🆔 Device UUID: ", "🔊 Audio feedback system initialized",
                                   "🚀 Initializing Wispertail...", "⚙️ Running hotkey migration v2...",
                                   "🚀 Starting network monitoring...", "🌐 Network monitoring started",
                                   "🛡️ Error handling service initialized",
                                   "🌊 Configuring Waveform Window. Style: classic, IsRounded: false, Force: false",
                                   "🆕 Initializing HorizontalWaveformWindow...",
                                   "✅ Core services initialized successfully", "🎤 MicrophoneService initialized",
                                   "⌨️ KeyboardMonitor initialized (Phase 3)",
                                   "🏁 KeyboardMonitor Init: Calling updateKeyAssignments()",
                                   "🔴 Setting up status bar...", "🎆 First time setup",
                                   "🚀 FIRST LAUNCH: Showing Login Window before Onboarding"};
        // Each search starts just after the previous match, so other lines may stand between two
        // entries but the entries cannot swap. If one is found at 20, the next is looked for from
        // 21, and finding it at 15 would not count.
        qsizetype at = 0;
        for (const QString& prefix : order) {
            const qsizetype found = indexOf(lines, prefix, at);
            QVERIFY2(found >= 0, qPrintable("missing or out of order: " + prefix));
            at = found + 1;
        }
        const QString uuidLine = lines[indexOf(lines, "🆔 Device UUID: ")];
        // Leaves room for 8 characters and a tail of 3 after the label, so the full UUID of 36
        // characters cannot be in the log.
        QCOMPARE(uuidLine.size(), QString("🆔 Device UUID: ").size() + 8 + 3);
        // Nothing of the second half ran inside the call, nor the decision on the wizard: the
        // desktop is asked on workers, and the wizard is decided once it has answered.
        QCOMPARE(indexOf(lines, "🚀 Starting sequential async initialization..."), -1);
        QCOMPARE(indexOf(lines, "🎬 Showing onboarding: "), -1);

        QVERIFY(delegate_->audioRecorder() && delegate_->keyboardMonitor() && delegate_->statusBarManager());
        QVERIFY(delegate_->horizontalWaveformWindow() && !delegate_->roundedWaveformWindow());
        // The recorder must hold the very window the delegate owns, or it would draw to one that
        // is not on show.
        QCOMPARE(delegate_->audioRecorder()->horizontalWaveformWindow(), delegate_->horizontalWaveformWindow());
        // Nothing is stored under LongPressDelay in the shared settings, so the default applies.
        QCOMPARE(delegate_->keyboardMonitor()->longPressDelay, 0.1);
        // Keys must not be handled yet, as the second half of start-up is still to come.
        QVERIFY(!delegate_->keyboardMonitor()->isMonitoring());
        // Registered on a worker: the entries are written and synced off the main thread.
        QTRY_COMPARE(p_->schemes.log(), QStringList({"register wispertail"}));
        Defaults& d = *p_->env.defaults;
        // Records that the hotkey migration has run.
        QCOMPARE(d.intValue("HotkeyMigrationVersion"), std::optional<qint64>(2));
        QCOMPARE(d.boolValue("HasLaunchedBefore"), std::optional<bool>(true));
        // First launch: the first-launch defaults won, step 17 wrote nothing.
        QCOMPARE(d.boolValue("keep_audio_recordings"), std::optional<bool>(true));
        QVERIFY(!lines.contains("💾 Keep audio recordings disabled by default (Minimal App)"));

        // The second half runs to its end; the keyboard starts only there.
        QVERIFY(QTest::qWaitFor([&] { return completed.count() == 1; }, 15000));
        // Checked again after the completion signal: monitoring was off when the call returned, so
        // the second half turned it on.
        QVERIFY(delegate_->keyboardMonitor()->isMonitoring());
        // The wizard was decided on the desktop's answer, which came from workers.
        QTRY_VERIFY(logs.contains("🎬 Showing onboarding: Onboarding was never completed"));
        // Counts permission questions asked on the main thread, where a slow desktop would freeze
        // the windows.
        QCOMPARE(p_->permissions.mainThreadCalls(), 0);
        // Taken afresh, because the earlier copy ends with the synchronous part and would give -1
        // for the lines below.
        lines = logs.lines();
        const qsizetype token = indexOf(lines, "✅ API token loaded successfully");
        const qsizetype keyboard = indexOf(lines, "✅ Keyboard monitoring started");
        // A missing line is -1, so both comparisons also prove presence: token must be above 0 and
        // keyboard above token.
        QVERIFY(token > 0 && keyboard > token);
        QVERIFY(indexOf(lines, "⏸️ Startup calibration deferred") > keyboard);
        // Every start moves them into the keyring, whatever the account call does.
        QVERIFY(p_->env.secrets.contains(QStringLiteral("webhook_secret")));
        // Both sides of the move are checked. A value in the keyring with its old setting left
        // behind would still be readable in plain text.
        QVERIFY(p_->env.secrets.contains(QStringLiteral("webhook_bearer_token")));
        QVERIFY(!d.containsStored(QStringLiteral("OmbrixSecret")));
        QVERIFY(!d.containsStored(QStringLiteral("OmbrixBearerToken")));
    }

    // The running instance without a tray answers another start with its stand-in window.
    void anotherStartWithoutATrayOpensTheNoTrayWindow() {
        StatusBarManager* status = delegate_->statusBarManager();
        QVERIFY(status);
        if (QSystemTrayIcon::isSystemTrayAvailable()) QSKIP("this display has a system tray");
        // A window left open from earlier would make the checks below pass without the message
        // having done anything.
        if (status->noTrayWindow()) status->noTrayWindow()->close();
        // The same message that the trayless second start forwarded above, so sender and receiver
        // are tested on one constant.
        p_->instance.receive(AppDelegate::kActivateMessage);
        QVERIFY(status->noTrayWindow());
        QVERIFY(status->noTrayWindow()->isVisible());
        status->noTrayWindow()->close();
    }

    void signInLinkFromAnotherStartValidatesTheToken() {
        LogCapture logs;
        // Requests from start-up would otherwise count towards the wait, and first() could return
        // one with another token.
        p_->service.clearRequests();
        p_->instance.receive("wispertail://auth?token=from-second-start");
        QVERIFY(p_->service.waitForRequests("POST", "/api/user", 1, 10000));
        const auto requests = p_->service.requests("POST", "/api/user");
        QCOMPARE(requests.first().header("authorization"), QByteArray("Bearer from-second-start"));
        QVERIFY(QTest::qWaitFor([&] { return logs.contains("✅ Social login successful!"); }, 10000));
        // The log shows the link without its query. The token is expected in the request's
        // authorization header and in no log line.
        QVERIFY(logs.contains("🔗 Received URL: wispertail://auth"));
        for (const QString& line : logs.lines()) QVERIFY2(!line.contains("from-second-start"), qPrintable(line));
    }

    // The window icon's pictures come from the first file that reads, at every size the
    // window icon takes; a file that is not a picture is passed over.
    void applicationIconFromTheFirstFileThatReads_data() {
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QString>("chosen");
        // The bundle's own file is put behind two names that cannot be read, so reaching it proves
        // that the search goes on after a failure.
        const QString bundled = AppDelegate::applicationIconFiles().first();
        QTest::newRow("the bundle's own") << AppDelegate::applicationIconFiles() << "wispertail.svg";
        QTest::newRow("missing and empty names passed over")
            << QStringList{QString(), "/nonexistent/wispertail.svg", bundled} << "wispertail.svg";
        QTest::newRow("not a picture, then a picture") << QStringList{"broken.svg", "picture.png"} << "picture.png";
        // An empty name stands for no file chosen, and the list of pictures must then be empty as
        // well.
        QTest::newRow("none reads") << QStringList{"broken.svg", "/nonexistent/wispertail.png"} << "";
    }
    void applicationIconFromTheFirstFileThatReads() {
        QFETCH(QStringList, files);
        QFETCH(QString, chosen);
        QTemporaryDir dir;
        QFile broken(dir.filePath("broken.svg"));
        // Begins like a real SVG under a fitting name, so it has to be rejected by reading it, not
        // by its extension or its first characters.
        QVERIFY(broken.open(QIODevice::WriteOnly) && broken.write("<svg this is not") > 0);
        broken.close();
        // Wider than tall and smaller than the biggest icon size, so both scaling up and an uneven
        // shape are covered.
        QImage picture(40, 20, QImage::Format_ARGB32);
        picture.fill(Qt::red);
        QVERIFY(picture.save(dir.filePath("picture.png")));
        // Names without a folder are placed in the temporary one. An empty name counts as relative
        // too and is left alone, because the row that has it tests just that.
        for (QString& file : files)
            if (!file.isEmpty() && QFileInfo(file).isRelative()) file = dir.filePath(file);

        const AppDelegate::IconImages read = AppDelegate::readApplicationIcon(files);
        QCOMPARE(read.file, chosen);
        if (chosen.isEmpty()) {
            QVERIFY(read.images.isEmpty());
            return;
        }
        QList<int> widths;
        for (const QImage& image : read.images) {
            QVERIFY(!image.isNull());
            // The longer side is what must match the icon size. The picture of 40 by 20 becomes 64
            // by 32 at size 64 if its shape is kept, and its height alone would look wrong.
            widths.append(std::max(image.width(), image.height()));
        }
        QCOMPARE(widths, QList<int>({16, 32, 64, 128}));
    }

    void handsFreeDurationTexts_data() {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<QString>("text");
        QTest::newRow("60 s") << 60.0 << "1 minute";
        // Minutes are cut off, not rounded: 119 seconds are 1.98 minutes and read as 1 minute, in
        // the singular. 30 seconds give 0, which takes the plural.
        QTest::newRow("119 s") << 119.0 << "1 minute";
        QTest::newRow("120 s") << 120.0 << "2 minutes";
        QTest::newRow("3000 s") << 3000.0 << "50 minutes";
        QTest::newRow("30 s") << 30.0 << "0 minutes";
    }
    void handsFreeDurationTexts() {
        QFETCH(double, seconds);
        QFETCH(QString, text);
        QCOMPARE(AppDelegate::describeHandsFreeDuration(seconds), text);
    }

    void overlayFollowsTheStyle() {
        LogCapture logs;
        // The style is read from the settings when the window is configured, so it is stored
        // before the call.
        p_->env.defaults->set("waveformStyle", "rounded_small");
        delegate_->configureWaveformWindow(true);
        // Exactly one of the two overlays may exist after a switch, so the old one is checked to
        // be gone along with the new one being there.
        QVERIFY(delegate_->roundedWaveformWindow() && !delegate_->horizontalWaveformWindow());
        QVERIFY(logs.contains("🌊 Configuring Waveform Window. Style: rounded_small, IsRounded: true, Force: true"));
        QVERIFY(logs.contains("🆕 Initializing RoundedWaveformWindow..."));
        // Tests the way back too, and leaves the shared delegate with the overlay it had at
        // start-up.
        p_->env.defaults->set("waveformStyle", "classic");
        delegate_->configureWaveformWindow(true);
        QVERIFY(!delegate_->roundedWaveformWindow() && delegate_->horizontalWaveformWindow());
    }

    // Settings that stop reaching the disk: the user is told once, naming the file,
    // not at every change.
    void aSettingsWriteThatFailsIsToldOnce() {
        Defaults& d = *p_->env.defaults;
        const QString folder = p_->env.dir.path();
        // Flushes what earlier slots left unsaved, so the failures below belong to the two writes
        // made here.
        QVERIFY(d.synchronize());
        alerts_.shown.clear();
        // A file where the folder was: every write fails, whoever runs the test.
        QVERIFY(QDir().rename(folder, folder + "-away"));
        // Runs however the slot ends, since a failed check returns early and later slots need the
        // folder. The blocking file is removed first because QDir::rename() does not replace an
        // existing target.
        testing_support::ScopeExit restore([folder] {
            QFile::remove(folder);
            QDir().rename(folder + "-away", folder);
        });
        QFile blocker(folder);
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        d.set("aSettingsWriteThatFailsIsToldOnce", 1);
        QVERIFY(!d.synchronize());
        // A different value from the first, so there is something new to write and the second save
        // fails as well.
        d.set("aSettingsWriteThatFailsIsToldOnce", 2);
        QVERIFY(!d.synchronize());
        // Delivers whatever is still queued before counting, so a second alert on its way would be
        // caught.
        testing_support::drainPostedEvents();
        QCOMPARE(alerts_.shown.size(), 1);
        QCOMPARE(alerts_.shown[0].title, QString("Settings Cannot Be Saved"));
        // Compared up to the opening bracket, as what follows it is left open here.
        QVERIFY2(alerts_.shown[0].text.startsWith("Wispertail cannot save its settings to\n" + d.filePath() + "\n("),
                 qPrintable(alerts_.shown[0].text));
    }

    // A relaunch quits only once the new process has started; one that cannot start leaves this one running.
    void relaunchQuitsOnlyWhenTheNewOneStarted_data() {
        QTest::addColumn<QString>("program");
        QTest::addColumn<bool>("started");
        // This program exits at once, which does not matter: having started is what counts as
        // success.
        QTest::newRow("a stand-in that starts") << "/bin/true" << true;
        QTest::newRow("a program that cannot start") << "/nonexistent/wispertail" << false;
    }
    void relaunchQuitsOnlyWhenTheNewOneStarted() {
        QFETCH(QString, program);
        QFETCH(bool, started);
        LogCapture logs;
        // A delegate of its own that has not been through start-up, so its quit signal cannot be
        // mixed up with one from the shared delegate.
        AppDelegate delegate(p_->env.platform);
        QSignalSpy quitting(&delegate, &AppDelegate::quitRequested);
        QCOMPARE(delegate.relaunch(program), started);
        // The signal must agree with the returned value. Quitting after a failed launch would
        // leave the user with no instance at all.
        QCOMPARE(quitting.count(), started ? 1 : 0);
        QVERIFY(logs.contains(started ? "🔄 Relaunching Wispertail..."
                                      : "❌ Relaunch failed: the program could not be started again"));
    }

    void quitFromTheMenuAsksTheApplication() {
        QSignalSpy quitting(delegate_.get(), &AppDelegate::quitRequested);
        // Sends the request to quit and nothing more. The shutdown is a separate call, made by
        // hand below, so the test process itself keeps running.
        delegate_->quitApplication();
        QCOMPARE(quitting.count(), 1);
        LogCapture logs;
        delegate_->applicationWillTerminate();
        QVERIFY(logs.contains("🔴 Shutting down Wispertail..."));
        // The monitor has been on since start-up finished, so this shows that the shutdown stopped
        // it. A slot added after this one would find the shared delegate without its keyboard.
        QVERIFY(!delegate_->keyboardMonitor()->isMonitoring());
    }
};

WT_TEST(TestAppDelegate)
#include "TestAppDelegate.moc"
