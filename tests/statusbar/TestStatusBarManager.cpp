#include "account/APITokenService.h"
#include "app/NotificationCenter.h"
#include "statusbar/MenuBarHighlightManager.h"
#include "statusbar/MenuBarVisualizer.h"
#include "statusbar/StatusBarManager.h"
#include "statusbar/StatusBarMenuDelegate.h"
#include "statusbar/StatusBarStateManager.h"
#include "support/EventDrain.h"
#include "support/TestEnvironment.h"
#include "support/TestRegistry.h"
#include "transcription/HttpSession.h"
#include "transcription/NetworkMonitor.h"

#include <QAction>
#include <QMenu>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTest>

Q_DECLARE_METATYPE(StatusBarState)

namespace {

// What the application delegate was asked; kept outside the delegate so a test
// can delete the delegate and still read it.
struct DelegateCalls {
    int quits = 0;
    QList<double> handsFree;
};

class FakeMenuDelegate : public QObject, public StatusBarMenuDelegate {
public:
    explicit FakeMenuDelegate(DelegateCalls& calls) : calls_(calls) {}
    void startHandsFreeMode(double duration) override { calls_.handsFree << duration; }
    void showHelpAndSupport() override {}
    void quitApplication() override { ++calls_.quits; }

private:
    DelegateCalls& calls_;
};

// A manager on its own collaborators, not yet set up.
struct Rig {
    Rig() {
        StatusBarManager::Dependencies d;
        d.defaults = env.defaults.get();
        d.stateManager = &arbiter;
        d.network = &monitor;
        d.tokens = &tokens;
        d.notifications = &notifications;
        d.highlights = &highlights;
        d.showSettings = [this](const QString& tab) { settingsOpened << tab; };
        d.showSignIn = [this] { ++signInShown; };
        manager = std::make_unique<StatusBarManager>(std::move(d));
    }
    void setup() { manager->setup(delegate.get()); }
    QStringList actionNames() const {
        QStringList names;
        for (QAction* a : manager->currentMenu()->actions())
            names << (a->isSeparator() ? QStringLiteral("-") : a->objectName());
        return names;
    }
    QAction* action(const QString& name) const {
        return manager->currentMenu()->findChild<QAction*>(name);
    }
    QImage iconFor(const StatusBarState& state, bool offline = false) const {
        return MenuBarVisualizer().generateIcon(state, 0.0f, false, offline, StatusBarManager::kIconSize);
    }

    TestEnvironment env;
    LogCapture logs;
    NotificationCenter notifications;
    HttpSession systemSession{HttpSession::systemConfiguration()};
    NetworkMonitor monitor{*env.defaults, env.clock, systemSession, nullptr, notifications};
    APITokenService tokens{&env.secrets};
    StatusBarStateManager arbiter{env.clock};
    MenuBarHighlightManager highlights{env.clock, *env.defaults};
    QStringList settingsOpened;
    int signInShown = 0;
    DelegateCalls calls;
    std::unique_ptr<FakeMenuDelegate> delegate = std::make_unique<FakeMenuDelegate>(calls);
    std::unique_ptr<StatusBarManager> manager;  // last: goes first
};

// Queued calls until idle, then deferred deletes, which the loop at this level holds back.
void drainMainLoop() {
    for (int i = 0; i < 3; ++i) {
        if (!testing_support::drainPostedEvents()) QTest::qFail("posted work never settled", __FILE__, __LINE__);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

}  // namespace

class TestStatusBarManager : public QObject {
    Q_OBJECT
private slots:
    void setupLogsEveryStepInOrder() {
        Rig rig;
        rig.setup();
        const bool tray = QSystemTrayIcon::isSystemTrayAvailable();
        QStringList expected{
            "🔴 Setting up status bar...",
            "📊 StatusBarStateManager configured with StatusBarManager",
            "📊 State manager configured",
            "🔧 UI: Set initial icon via Visualizer",
            "🌐 Network monitoring delegate set",
            "🎯 Processing mode monitoring started",
            "💰 Account data monitoring started",
            "🔑 API token monitoring started",
            "📊 All-time stats monitoring started",
            "🌐 Languages monitoring started",
            "🌐 Language selection monitoring started",
            "🌍 App interface language monitoring started",
            "🎵 Tones loading monitoring started",
            "🔑 Token dialog request monitoring started",
        };
        expected << (tray ? "✅ Status bar button created" : "❌ Failed to create status bar button");
        if (tray) expected << "✅ Menu assigned to status bar";
        // Other services may log in between; ours must come in this order.
        QStringList ours;
        for (const QString& line : rig.logs.lines)
            if (expected.contains(line) || line.contains("status bar")) ours << line;
        QCOMPARE(ours, expected);
    }

    void setupLeavesTheItemReady() {
        Rig rig;
        rig.setup();
        QSystemTrayIcon* item = rig.manager->statusBarItem();
        QVERIFY(item);
        QVERIFY(item->isVisible());
        // The arbiter holds the first idle request.
        const QList<BasicStateRequest> requests = rig.arbiter.requests();
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests.first().requesterId, QStringLiteral("StatusBarManager-Init"));
        QCOMPARE(requests.first().priority, StatePriority::normal);
        QCOMPARE(requests.first().requestedState, StatusBarState::idle());
        // The first icon is the idle one at level 0, and the menu is assigned even without a tray.
        QCOMPARE(rig.manager->currentIcon(), rig.iconFor(StatusBarState::idle()));
        QVERIFY(!item->icon().isNull());
        QCOMPARE(item->toolTip(), QStringLiteral("Wispertail"));
        QVERIFY(rig.manager->currentMenu());
        QCOMPARE(item->contextMenu(), rig.manager->currentMenu());
        // The popover manager anchors to this item.
        QCOMPARE(rig.highlights.statusBarItem.data(), item);
    }

    void notificationReachesItsHandlerOnlyAfterSetup_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("effect");  // "menu", "settings" or "none"
        QTest::newRow("history rebuilds the menu") << "TranscriptionHistoryUpdated" << "menu";
        QTest::newRow("processing mode") << "ProcessingModeChanged" << "none";
        QTest::newRow("account data rebuilds the menu") << "AccountDataUpdated" << "menu";
        QTest::newRow("token rebuilds the menu") << "APITokenUpdated" << "menu";
        QTest::newRow("all-time stats") << "AllTimeStatsUpdated" << "none";
        QTest::newRow("languages rebuild the menu") << "LanguagesUpdated" << "menu";
        QTest::newRow("language selection rebuilds the menu") << "LanguageSelectionChanged" << "menu";
        QTest::newRow("interface language rebuilds the menu") << "AppLanguageChanged" << "menu";
        QTest::newRow("tones rebuild the menu") << "TonesLoaded" << "menu";
        QTest::newRow("token dialog opens the account settings") << "ShowTokenDialog" << "settings";
    }
    void notificationReachesItsHandlerOnlyAfterSetup() {
        QFETCH(QString, name);
        QFETCH(QString, effect);
        Rig rig;
        QSignalSpy handled(rig.manager.get(), &StatusBarManager::notificationHandled);
        rig.notifications.post(name);
        drainMainLoop();
        QCOMPARE(handled.count(), 0);
        QVERIFY(rig.settingsOpened.isEmpty());

        rig.setup();
        QSignalSpy rebuilt(rig.manager.get(), &StatusBarManager::menuRebuilt);
        rig.notifications.post(name);
        QCOMPARE(handled.count(), 1);
        QCOMPARE(handled.first().first().toString(), name);
        drainMainLoop();
        QCOMPARE(rebuilt.count(), effect == "menu" ? 1 : 0);
        QCOMPARE(rig.settingsOpened, effect == "settings" ? QStringList{"Account"} : QStringList{});
    }

    void unknownNotificationIsIgnored() {
        Rig rig;
        rig.setup();
        QSignalSpy handled(rig.manager.get(), &StatusBarManager::notificationHandled);
        rig.notifications.post("SomethingElse");
        QCOMPARE(handled.count(), 0);
    }

    void menuFollowsTheSignInState_data() {
        QTest::addColumn<QString>("token");  // empty: none stored
        QTest::addColumn<bool>("store");
        QTest::addColumn<QStringList>("actions");
        const QStringList signedOut{"signInAction", "-", "quitAction"};
        const QStringList signedIn{"headerAction", "settingsAction", "-", "quitAction"};
        QTest::newRow("no token is signed out") << QString() << false << signedOut;
        QTest::newRow("an empty token is signed out") << QString() << true << signedOut;
        QTest::newRow("a token is signed in") << "tok-123" << true << signedIn;
    }
    void menuFollowsTheSignInState() {
        QFETCH(QString, token);
        QFETCH(bool, store);
        QFETCH(QStringList, actions);
        Rig rig;
        if (store) rig.tokens.saveValidatedToken(Secret(token));
        rig.setup();
        QCOMPARE(rig.actionNames(), actions);
        if (QAction* header = rig.action("headerAction")) {
            QCOMPARE(header->text(), QStringLiteral("Wispertail"));
            QVERIFY(!header->isEnabled());
        }
        QCOMPARE(rig.action("quitAction")->text(), QStringLiteral("Quit Wispertail"));
        if (QAction* settings = rig.action("settingsAction")) {
            QCOMPARE(settings->text(), QStringLiteral("Settings..."));
            settings->trigger();
            QCOMPARE(rig.settingsOpened, QStringList{"General"});
        }
        if (QAction* signIn = rig.action("signInAction")) {
            QCOMPARE(signIn->text(), QStringLiteral("Sign In..."));
            signIn->trigger();
            QCOMPARE(rig.signInShown, 1);
        }
    }

    void signingInShowsAfterTheTokenNotification() {
        Rig rig;
        rig.setup();
        QVERIFY(rig.action("signInAction"));
        rig.tokens.saveValidatedToken(Secret("tok-123"));
        rig.notifications.post(APITokenService::kTokenUpdated);
        drainMainLoop();
        QVERIFY(rig.action("settingsAction"));
        QVERIFY(!rig.action("signInAction"));
        QCOMPARE(rig.manager->statusBarItem()->contextMenu(), rig.manager->currentMenu());
    }

    void quitReachesTheDelegateWhileItLives() {
        Rig rig;
        rig.setup();
        rig.action("quitAction")->trigger();
        QCOMPARE(rig.calls.quits, 1);
        rig.delegate.reset();
        QVERIFY(!rig.manager->delegate());
        rig.action("quitAction")->trigger();
        QCOMPARE(rig.calls.quits, 1);
    }

    void refreshMenuCoalescesIntoOneRebuild() {
        Rig rig;
        rig.setup();
        QPointer<QMenu> first = rig.manager->currentMenu();
        QSignalSpy rebuilt(rig.manager.get(), &StatusBarManager::menuRebuilt);
        rig.manager->refreshMenu();
        rig.manager->refreshMenu();
        rig.manager->refreshMenu();
        QCOMPARE(rebuilt.count(), 0);  // queued, not done in place
        drainMainLoop();
        QCOMPARE(rebuilt.count(), 1);
        QVERIFY(rig.manager->currentMenu() != first.data());
        QCOMPARE(rig.manager->statusBarItem()->contextMenu(), rig.manager->currentMenu());
        QVERIFY(!first);  // the replaced menu is gone
        // A later call rebuilds again.
        rig.manager->refreshMenu();
        drainMainLoop();
        QCOMPARE(rebuilt.count(), 2);
    }

    void anOpenMenuOutlivesItsReplacement() {
        Rig rig;
        rig.setup();
        QPointer<QMenu> open = rig.manager->currentMenu();
        open->popup(QPoint(100, 100));
        QTRY_VERIFY(open->isVisible());
        rig.manager->refreshMenu();
        drainMainLoop();
        QVERIFY(rig.manager->currentMenu() != open.data());
        QVERIFY(open);
        open->hide();
        drainMainLoop();
        QVERIFY(!open);
    }

    void leftClickOpensTheMenu() {
        Rig rig;
        rig.setup();
        emit rig.manager->statusBarItem()->activated(QSystemTrayIcon::Trigger);
        QTRY_VERIFY(rig.manager->currentMenu()->isVisible());
        rig.manager->currentMenu()->hide();
    }

    void arbiterStateIsDrawn_data() {
        QTest::addColumn<StatusBarState>("state");
        QTest::addColumn<QString>("tooltip");
        QTest::addColumn<bool>("handsFree");
        QTest::newRow("recording") << StatusBarState::recording() << "Wispertail — Recording" << false;
        QTest::newRow("transcribing") << StatusBarState::transcribing() << "Wispertail — Transcribing" << false;
        QTest::newRow("waiting") << StatusBarState::waitingForLongPress(0.4) << "Wispertail — Keep holding to record"
                                 << false;
        QTest::newRow("hands-free marks hands-free")
            << StatusBarState::handsFree(600, false) << "Wispertail — Hands-free recording" << true;
        QTest::newRow("offline") << StatusBarState::offline() << "Wispertail — Offline" << false;
    }
    void arbiterStateIsDrawn() {
        QFETCH(StatusBarState, state);
        QFETCH(QString, tooltip);
        QFETCH(bool, handsFree);
        Rig rig;
        rig.setup();
        rig.arbiter.requestState(BasicStateRequest{state, StatePriority::high, "test", std::nullopt});
        QCOMPARE(rig.manager->displayedState(), state);
        QCOMPARE(rig.manager->currentIcon(), rig.iconFor(state));
        QVERIFY(rig.manager->currentIcon() != rig.iconFor(StatusBarState::idle()));
        QCOMPARE(rig.manager->statusBarItem()->toolTip(), tooltip);
        QCOMPARE(rig.manager->isHandsFreeActive(), handsFree);
        // Withdrawn: back to idle.
        rig.arbiter.removeStateRequest("test");
        QCOMPARE(rig.manager->displayedState(), StatusBarState::idle());
        QCOMPARE(rig.manager->currentIcon(), rig.iconFor(StatusBarState::idle()));
        QCOMPARE(rig.manager->isHandsFreeActive(), false);
    }

    void arbiterIsIgnoredBeforeSetup() {
        Rig rig;
        rig.arbiter.requestState(
            BasicStateRequest{StatusBarState::recording(), StatePriority::high, "test", std::nullopt});
        QCOMPARE(rig.manager->displayedState(), StatusBarState::idle());
    }

    void networkStatusShapesTheIcon() {
        Rig rig;
        rig.setup();
        QSignalSpy rebuilt(rig.manager.get(), &StatusBarManager::menuRebuilt);
        // Through the monitor: this manager is its delegate.
        rig.monitor.handlePathReport(NetworkPath::Report::unsatisfied);
        QTRY_VERIFY(rig.manager->isOffline());
        QCOMPARE(rig.manager->currentIcon(), rig.iconFor(StatusBarState::idle(), true));
        QCOMPARE(rig.manager->statusBarItem()->toolTip(), QStringLiteral("Wispertail — Offline"));
        QTRY_COMPARE(rebuilt.count(), 1);

        // A dictation while offline keeps the slash on the idle icon afterwards.
        rig.arbiter.requestState(
            BasicStateRequest{StatusBarState::recording(), StatePriority::high, "rec", std::nullopt});
        rig.arbiter.removeStateRequest("rec");
        QCOMPARE(rig.manager->currentIcon(), rig.iconFor(StatusBarState::idle(), true));

        // The same status again changes nothing.
        rig.manager->networkStatusDidChange(NetworkStatus::offline);
        drainMainLoop();
        QCOMPARE(rebuilt.count(), 1);

        // Unknown counts as online.
        rig.manager->networkStatusDidChange(NetworkStatus::unknown);
        QVERIFY(!rig.manager->isOffline());
        QCOMPARE(rig.manager->currentIcon(), rig.iconFor(StatusBarState::idle()));
        QCOMPARE(rig.manager->statusBarItem()->toolTip(), QStringLiteral("Wispertail"));
        drainMainLoop();
        QCOMPARE(rebuilt.count(), 2);
    }

    void handsFreeEntryStartsHandsFree() {
        Rig rig;
        rig.setup();
        QSignalSpy rebuilt(rig.manager.get(), &StatusBarManager::menuRebuilt);
        rig.manager->startHandsFreeWithDuration(300);
        QCOMPARE(rig.calls.handsFree, QList<double>{300});
        QVERIFY(rig.manager->isHandsFreeActive());
        drainMainLoop();
        QCOMPARE(rebuilt.count(), 1);
        // Without a delegate it only marks and rebuilds.
        rig.delegate.reset();
        rig.manager->startHandsFreeWithDuration(600);
        QCOMPARE(rig.calls.handsFree.size(), 1);
    }
};

WT_TEST(TestStatusBarManager)
#include "TestStatusBarManager.moc"
