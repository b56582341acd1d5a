/*
 * Checks which windows open at launch, in what order and after what delay. A WindowLog supplies
 * the window callbacks and writes one text entry per call, and the tests move env.clock by hand,
 * so delays are exact and need no real waiting. State left by an earlier run is imitated by
 * storing keys before route() is called. The tests then compare the recorded entries, the keys
 * still stored and the log lines.
 */
#include "app/LaunchRouter.h"
#include "support/TestEnvironment.h"
#include "support/TestRegistry.h"

#include <QTest>

namespace {
// Records every window the router opens, in order.
struct WindowLog {
    QStringList opened;
    std::function<void()> loginDismiss;

    // The callbacks capture this, so the WindowLog must outlive the router and must not be moved
    // or copied in between. The tests declare it before the router, which is therefore destroyed
    // first.
    LaunchRouter::Windows windows() {
        LaunchRouter::Windows w;
        w.showLoginWindow = [this](std::function<void()> onDismiss) {
            // Kept so that a test can play the user closing the sign-in window at a moment of its
            // choosing.
            loginDismiss = std::move(onDismiss);
            opened << "login";
        };
        w.openOnboardingWindow = [this](const std::optional<QString>& step) {
            // A missing step is recorded as "onboarding:none", which sets a plain wizard apart
            // from one resumed at a named step.
            opened << "onboarding:" + step.value_or("none");
        };
        w.raiseOnboardingWindow = [this] { opened << "onboarding:raised"; };
        w.showSettingsTab = [this](const QString& tab) { opened << "settings:" + tab; };
        // This text reappears in the log line that routing() looks for, so the two must change
        // together.
        w.onboardingReason = [] { return QStringLiteral("Onboarding never completed"); };
        w.printOnboardingState = [this] { opened << "state-printed"; };
        return w;
    }
};
}  // namespace

class TestLaunchRouter : public QObject {
    Q_OBJECT
private slots:
    void firstLaunchShowsSignInThenOnboarding() {
        TestEnvironment env;
        LogCapture logs;
        WindowLog log;
        LaunchRouter router(*env.defaults, env.clock, log.windows());
        // Called before route(), and both work from the same clock: sign-in is due at 300 ms and
        // the wizard at 500 ms.
        router.handleFirstLaunch();
        router.route(true);
        // Marked done at once, so quitting right away still counts as launched.
        QCOMPARE(env.defaults->boolValue("HasLaunchedBefore"), std::optional<bool>(true));
        QCOMPARE(env.defaults->boolValue("keep_audio_recordings"), std::optional<bool>(true));
        QVERIFY(logs.contains("🚀 FIRST LAUNCH: Showing Login Window before Onboarding"));
        QCOMPARE(log.opened, QStringList({"state-printed"}));
        env.clock.advance(299);
        QCOMPARE(log.opened, QStringList({"state-printed"}));
        env.clock.advance(1);
        QCOMPARE(log.opened, QStringList({"state-printed", "login"}));
        // 299 + 1 + 200 = 500 ms. The wizard opens on time although the sign-in window has not
        // been dismissed.
        env.clock.advance(200);
        QCOMPARE(log.opened, QStringList({"state-printed", "login", "onboarding:none"}));
        // Closing the sign-in window brings the open wizard forward again; it opens no second one.
        QVERIFY(log.loginDismiss);
        // Calling an empty std::function throws, hence the check just before that the sign-in
        // callback was received.
        log.loginDismiss();
        QVERIFY(logs.contains("🔄 Login dismissed/completed - Proceeding to Onboarding"));
        QCOMPARE(log.opened.last(), QString("onboarding:raised"));
        QCOMPARE(log.opened.count("onboarding:none"), 1);
    }

    void laterLaunchShowsNoSignIn() {
        TestEnvironment env;
        LogCapture logs;
        env.defaults->set("HasLaunchedBefore", true);
        // Stored as false, the opposite of what a first launch writes, so an overwritten choice
        // would show.
        env.defaults->set("keep_audio_recordings", false);
        WindowLog log;
        LaunchRouter router(*env.defaults, env.clock, log.windows());
        router.handleFirstLaunch();
        router.route(false);
        // Far beyond both the 300 ms and the 500 ms delay, so a window merely opening late would
        // be caught.
        env.clock.advance(5000);
        QVERIFY(log.opened.isEmpty());
        QCOMPARE(env.defaults->boolValue("keep_audio_recordings"), std::optional<bool>(false));
        QVERIFY(!logs.anyStartsWith("🚀 FIRST LAUNCH"));
    }

    void routing_data() {
        QTest::addColumn<QString>("context");
        QTest::addColumn<QString>("step");
        QTest::addColumn<QString>("pendingTab");
        QTest::addColumn<bool>("needsOnboarding");
        QTest::addColumn<QStringList>("opened");
        QTest::addColumn<bool>("contextKept");

        QTest::newRow("saved wizard step resumes, then the wizard shows again")
            << "onboardingPermissions" << "permissions" << "" << true
            << QStringList{"state-printed", "onboarding:permissions", "onboarding:none"} << false;
        QTest::newRow("normal context is cleared and opens nothing") << "normal" << "" << "" << false
                                                                      << QStringList{} << false;
        QTest::newRow("settings context opens the Permissions tab")
            << "settingsPermissions" << "" << "" << false << QStringList{"settings:Permissions"} << false;
        QTest::newRow("pending tab wins over a needed wizard")
            << "" << "" << "History" << true << QStringList{"settings:History"} << false;
        // The single "onboarding:none" comes from the saved context. The needed wizard gives way
        // to the pending tab, so there is neither a second wizard entry nor "state-printed".
        QTest::newRow("context does not suppress the pending tab")
            << "onboarding" << "" << "History" << true << QStringList{"onboarding:none", "settings:History"}
            << false;
        // Context names are case-sensitive: "Onboarding" is not "onboarding". An unrecognised one
        // is left in the store together with its step.
        QTest::newRow("unknown context text stays stored") << "Onboarding" << "permissions" << "" << false
                                                            << QStringList{} << true;
        QTest::newRow("nothing saved, wizard needed") << "" << "" << "" << true
                                                      << QStringList{"state-printed", "onboarding:none"} << false;
        QTest::newRow("nothing saved, nothing needed") << "" << "" << "" << false << QStringList{} << false;
    }
    void routing() {
        QFETCH(QString, context);
        QFETCH(QString, step);
        QFETCH(QString, pendingTab);
        QFETCH(bool, needsOnboarding);
        QFETCH(QStringList, opened);
        QFETCH(bool, contextKept);
        TestEnvironment env;
        LogCapture logs;
        // An empty column means the key is absent, not stored as empty text.
        if (!context.isEmpty()) env.defaults->set("pendingLaunchContext", context);
        if (!step.isEmpty()) env.defaults->set("pendingOnboardingStep", step);
        if (!pendingTab.isEmpty()) env.defaults->set("pending_settings_tab", pendingTab);
        WindowLog log;
        LaunchRouter router(*env.defaults, env.clock, log.windows());
        router.route(needsOnboarding);

        // Nothing opens before the delay; the keys are consumed at once.
        const QStringList beforeDelay = log.opened;
        // Not a demand for an empty list: "state-printed" may already be there, as it is written
        // without any delay.
        QVERIFY(!beforeDelay.contains("onboarding:none") && !beforeDelay.join(',').contains("settings:"));
        QVERIFY(!env.defaults->containsStored("pending_settings_tab"));
        // Pins the delay from both sides: nothing new at 499 ms, the full list at 500 ms.
        env.clock.advance(499);
        QCOMPARE(log.opened, beforeDelay);
        env.clock.advance(1);
        QCOMPARE(log.opened, opened);

        QCOMPARE(env.defaults->containsStored("pendingLaunchContext"), contextKept);
        // The step shares the context's fate. With "onboardingPermissions" both keys go; with the
        // unknown "Onboarding" both stay; a row without a step has none to keep.
        QCOMPARE(env.defaults->containsStored("pendingOnboardingStep"), contextKept && !step.isEmpty());
        // A context that was used up is logged even if it opens nothing: "normal" gives context
        // 'normal' step 'none'.
        if (!context.isEmpty() && !contextKept)
            QVERIFY(logs.contains("🔄 Restart Resume: Resuming to context '" + context + "' step '" +
                                  (step.isEmpty() ? QString("none") : step) + "'"));
        if (!pendingTab.isEmpty())
            QVERIFY(logs.contains("🔄 Restart Resume: Opening settings to tab '" + pendingTab + "'"));
        // Compared in both directions, so the line must also be absent when a pending tab takes
        // the wizard's place.
        QCOMPARE(logs.contains("🎬 Showing onboarding: Onboarding never completed"),
                 needsOnboarding && pendingTab.isEmpty());
    }

    // A step is consumed only along with a context. Alone it opens nothing and is still stored
    // after twice the 500 ms delay.
    void stepWithoutContextStays() {
        TestEnvironment env;
        env.defaults->set("pendingOnboardingStep", "permissions");
        WindowLog log;
        LaunchRouter router(*env.defaults, env.clock, log.windows());
        router.route(false);
        env.clock.advance(1000);
        QVERIFY(log.opened.isEmpty());
        QCOMPARE(env.defaults->stringValue("pendingOnboardingStep"), std::optional<QString>("permissions"));
    }
};

WT_TEST(TestLaunchRouter)
#include "TestLaunchRouter.moc"
