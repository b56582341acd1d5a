// The wizard's first steps against the stand-in over real sockets: the connectivity
// gate, the sign-in and token step with its profile part and settings sync.
#include "account/AccountRig.h"
#include "account/FakeAlertPresenter.h"
#include "account/UserSettingsService.h"
#include "catalogs/AIKeyValidationService.h"
#include "catalogs/LanguageMapper.h"
#include "catalogs/LanguageService.h"
#include "catalogs/ProfessionService.h"
#include "onboarding/ApiTokenStep.h"
#include "onboarding/ChoiceList.h"
#include "onboarding/ConnectivityGateStep.h"
#include "onboarding/OnboardingVideoService.h"
#include "onboarding/ProfilePreferences.h"
#include "onboarding/TokenTextField.h"
#include "platform/NetworkPath.h"
#include "support/EventDrain.h"
#include "support/FakePasteboard.h"
#include "support/FakeWorkspace.h"
#include "support/ScreenShot.h"
#include "support/TestRegistry.h"
#include "transcription/NetworkMonitor.h"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QScrollBar>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTcpServer>

// Runs two onboarding widgets, the connectivity gate and the token step, as a user would: typing,
// clicking, pasting and reading the texts on screen. Two rigs build a widget with its services and
// point them at a local HTTP server whose replies a test can queue. A test prepares the stored
// settings and replies first, then shows the widget, waits for its screen to change and compares
// the screen, the requests received and the notifications posted. Time-based behaviour follows a
// clock that the tests advance by hand, while network answers arrive through the event loop and
// are awaited with timeouts. Posted events are drained before results that could still be on their
// way are checked.
Q_DECLARE_METATYPE(ConnectivityGateStep::Failure)

using localservice::ScriptedReply;

namespace {
const QString kValidToken = QStringLiteral("wt_live_0123456789abcdefghijklmnop");  // 33 characters
// Exactly the shortest length that passes the format check, but not among the tokens the rig's
// service accepts. It therefore reaches the service and is refused there, while its first 29
// characters never leave the step.
const QString kThirty = QStringLiteral("abcdefghijklmnopqrstuvwxyz0123");      // 30 characters

// Looks for a label or button whose whole text equals the given one. isVisibleTo asks whether the
// widget would show if root did, so texts on a hidden page do not count, and root itself need not
// be on screen. Text inside line edits is not searched.
bool visibleText(QWidget* root, const QString& text) {
    for (QLabel* label : root->findChildren<QLabel*>())
        if (label->isVisibleTo(root) && label->text() == text) return true;
    for (QPushButton* button : root->findChildren<QPushButton*>())
        if (button->isVisibleTo(root) && button->text() == text) return true;
    return false;
}

// The gate on a health host of the stand-in, with the clock in the test's hand.
struct GateRig {
    GateRig() {
        port = standIn.startHealthHost();
        env.defaults->set(ServiceEndpoints::kHealthBaseUrlKey, standIn.healthBaseUrl());
        env.defaults->set(ServiceEndpoints::kBaseUrlKey, QStringLiteral("http://127.0.0.1:1"));
        gate.resize(700, 600);
    }
    int healthChecks() { return int(standIn.requests("GET", "/health").size()); }
    // The order of these members matters: the monitor takes the defaults, clock, session and
    // notifications, and the gate takes the monitor and the content service. Members are destroyed
    // in reverse, so the gate goes first and what it points to outlives it.
    TestEnvironment env;
    localservice::LocalService standIn;
    quint16 port = 0;
    HttpSession session{HttpSession::systemConfiguration()};
    NotificationCenter notifications;
    // The null argument is the source of network path reports. Without one the path stays unknown
    // until a test calls handlePathReport itself.
    NetworkMonitor monitor{*env.defaults, env.clock, session, nullptr, notifications};
    OnboardingVideoService content{env.defaults.get(), &session};
    ConnectivityGateStep gate{ConnectivityGateStep::Dependencies{&monitor, &content}};
};

// The token step on the account services of the stand-in.
struct StepRig {
    // Builds the services from the bottom up, because the step receives plain pointers to them. A
    // test that needs particular languages passes them here, since the list has to be in the cache
    // before the language service is created.
    explicit StepRig(const QByteArray& languages = {}) {
        // Only this token is accepted, so any other text long enough to be sent comes back as
        // invalid or expired.
        account.service.setAcceptedTokens({kValidToken});
        account.service.setAccountRecord(accountReply("u-1"));
        if (!languages.isEmpty()) account.env.defaults->set(LanguageService::kCacheKey, languages);
        LanguageService::Dependencies l;
        l.defaults = account.env.defaults.get();
        l.clock = &account.env.clock;
        l.session = &account.session;
        l.notifications = &account.notifications;
        // No language fetch at creation, so the list comes from the cached JSON or from what the
        // service has without it, and not from a reply that may arrive in mid-test.
        l.fetchOnCreation = false;
        // Stands in for the language service's push and records the region stored at that very
        // moment. An entry of "Germany" proves the region was written before the push; "-" would
        // mean that none was stored yet.
        l.pushSettings = [this](LanguageService::PushDone done) {
            // What the language's own push would send: the settings as they are now.
            languagePushes << account.env.defaults->stringValue("SelectedRegion").value_or("-");
            if (done) done(true, std::nullopt);
        };
        languageService = std::make_unique<LanguageService>(l);
        professions = std::make_unique<ProfessionService>(account.env.defaults.get(), &account.session);

        UserSettingsService::Dependencies s;
        s.defaults = account.env.defaults.get();
        s.clock = &account.env.clock;
        s.session = &account.session;
        s.tokens = account.tokens.get();
        s.dictionary = &account.dictionary;
        s.languages = &mapper;
        s.aiKeys = &aiKeys;
        s.deviceIds = account.deviceIds.get();
        // A fixed locale keeps the results the same on every machine, whatever its own settings
        // are.
        s.localeName = [] { return QStringLiteral("en_US"); };
        settings = std::make_unique<UserSettingsService>(s);

        ApiTokenStep::Dependencies d;
        d.defaults = account.env.defaults.get();
        d.tokens = account.tokens.get();
        d.accounts = account.accounts.get();
        d.content = &content;
        d.languages = languageService.get();
        d.professions = professions.get();
        d.notifications = &account.notifications;
        d.workspace = &workspace;
        d.alerts = &alerts;
        d.pasteboard = &pasteboard;
        d.syncSettings = [this](ApiTokenStep::SyncDone done) { settings->syncFromUserDefaults(std::move(done)); };
        d.localeName = [] { return QStringLiteral("en_US"); };
        step = std::make_unique<ApiTokenStep>(d);
        step->resize(700, 600);
    }
    // The profession catalogue's own fetch must end before the service goes.
    ~StepRig() { (void)QTest::qWaitFor([this] { return !professions->isLoading(); }, 10000); }
    // Token validation and settings sync both post to this path, so a test that counts syncs must
    // take the number beforehand and compare the difference.
    int accountPosts() { return int(account.service.requests("POST", "/api/user").size()); }
    // Appends to what the field already holds: typing "x" after a whole token gives that token
    // plus "x". The focus is set first, so that tests can then check that it survives a change of
    // screen.
    void type(const QString& text) {
        step->tokenField()->setFocus();
        QTest::keyClicks(step->tokenField(), text);
    }

    // Declared first and so destroyed last, because the members below take its defaults, session,
    // clock or tokens.
    AccountRig account;
    LanguageMapper mapper{*account.env.defaults};
    AIKeyValidationService aiKeys{&account.env.secrets, account.env.clock};
    OnboardingVideoService content{account.env.defaults.get(), &account.session};
    // Held by pointer because the constructor has to fill in the dependencies, and for this
    // service the cache too, before the object can be made.
    std::unique_ptr<LanguageService> languageService;
    std::unique_ptr<ProfessionService> professions;
    std::unique_ptr<UserSettingsService> settings;
    FakeWorkspace workspace;
    FakeAlertPresenter alerts;
    FakePasteboard pasteboard;
    QStringList languagePushes;
    // Last in the list, so the step is destroyed before the services, alerts and pasteboard it
    // points to.
    std::unique_ptr<ApiTokenStep> step;
};

// A small language list with the shapes the tests need: an entry without a flag, one with an
// accent, and two names that differ only in case but have different codes. The flags are plain
// letters, so an option reads "Spanish ES" or, for an accent, "    Indian IN" with four leading
// spaces.
QByteArray catalogue() {
    return R"([{"name": "arabic", "code": "ar"}, {"name": "spanish", "code": "es", "flag": "ES"},
               {"name": "english", "code": "en", "flag": "US", "accents": [{"name": "Indian", "region": "India",
                 "mac_code": "en-IN", "flag": "IN"}]}, {"name": "English", "code": "en2"}])";
}
}  // namespace

// Each slot with a _data partner runs once per row, and the slots build their own rig, so no
// settings, replies or clock time carry over from one row to the next.
class TestOnboardingSteps : public QObject {
    Q_OBJECT
private slots:
    // Runs after every test function and every row, when the local rig is already gone. Events
    // left in the queue are delivered here instead of in the middle of the next test.
    void cleanup() { QVERIFY(testing_support::drainPostedEvents()); }

    // What decides the gate's screen, and when the service is asked.
    void gateOutcome_data() {
        QTest::addColumn<bool>("pathOffline");
        QTest::addColumn<int>("status");  // the health reply
        // The enum values travel as int, which needs no registration of the Screen type with the
        // meta-type system.
        QTest::addColumn<int>("screen");
        QTest::addColumn<int>("requests");
        using S = ConnectivityGateStep::Screen;
        // The queued reply would be a pass, so an offline screen with 0 requests shows that the
        // missing path alone decided the outcome.
        QTest::newRow("no network path: no request") << true << 200 << int(S::offline) << 0;
        QTest::newRow("201 passes") << false << 201 << int(S::online) << 1;
        QTest::newRow("200 passes") << false << 200 << int(S::online) << 1;
        // Being in the 2xx range is not enough: 200 and 201 open the gate, while 204 closes it
        // just as 500 does.
        QTest::newRow("204 fails") << false << 204 << int(S::offline) << 1;
        QTest::newRow("500 fails") << false << 500 << int(S::offline) << 1;
    }
    void gateOutcome() {
        QFETCH(bool, pathOffline);
        QFETCH(int, status);
        QFETCH(int, screen);
        QFETCH(int, requests);
        GateRig rig;
        QVERIFY(rig.port);
        LogCapture log;
        if (pathOffline) {
            // The report has to be in before the gate is shown, because showing it starts the
            // check.
            rig.monitor.handlePathReport(NetworkPath::Report::unsatisfied);
            QVERIFY(testing_support::drainPostedEvents());
        }
        rig.standIn.enqueue("GET", "/health", ScriptedReply::json(status, "{}"));
        rig.gate.show();
        // Showing the gate puts up the checking screen before the call returns, even in the row
        // without a network path. The verdict follows later through the event loop, hence the wait
        // on the next line.
        QCOMPARE(rig.gate.screen(), ConnectivityGateStep::Screen::checking);
        QTRY_COMPARE_WITH_TIMEOUT(int(rig.gate.screen()), screen, 10000);
        QVERIFY(testing_support::drainPostedEvents());
        QCOMPARE(rig.healthChecks(), requests);
        // The line is logged for a missing network path only. The 204 and 500 rows end on the
        // offline screen too, but must not log it.
        QCOMPARE(log.contains("🔴 Network: Offline - showing offline view"), pathOffline);
        if (screen == int(ConnectivityGateStep::Screen::online)) {
            rig.env.clock.advance(500);  // the welcome's texts make their entrance
            QVERIFY(visibleText(&rig.gate, "Welcome to Wispertail"));
            // The spy must exist before the click, because the signal is emitted during it and the
            // count is checked without waiting.
            QSignalSpy next(&rig.gate, &ConnectivityGateStep::nextStep);
            rig.gate.findChild<QPushButton*>("startButton")->click();
            QCOMPARE(next.size(), 1);
            QCOMPARE(next.at(0).at(0).value<OnboardingStep>(), OnboardingStep::apiToken);
        }
    }

    // A failed check is cached too; the retry asks the service again all the same.
    void retryAsksAgainAfterACachedFailure() {
        GateRig rig;
        // With caching on, the failed first check is stored. A retry that read the cache would
        // leave the request count at 1 and the gate closed.
        rig.monitor.setSmartCachingEnabled(true);
        rig.standIn.enqueue("GET", "/health", ScriptedReply::json(503, "{}"));
        rig.gate.show();
        QTRY_COMPARE_WITH_TIMEOUT(rig.gate.screen(), ConnectivityGateStep::Screen::offline, 10000);
        rig.gate.findChild<QPushButton*>("retryButton")->click();
        // The checking screen comes back at once, so the button cannot be pressed twice.
        QCOMPARE(rig.gate.screen(), ConnectivityGateStep::Screen::checking);
        // The request goes out at once; only the display of its result is held back. Waiting for
        // it here keeps the clock still until the retry has reached the service.
        QTRY_COMPARE_WITH_TIMEOUT(rig.healthChecks(), 2, 10000);
        QVERIFY(testing_support::drainPostedEvents());
        // A quick answer still leaves the checking screen up a moment: the user sees it check.
        rig.env.clock.advance(ConnectivityGateStep::kRetryCheckingMs - 1);
        // Gives a result shown too early the chance to appear, so that the next comparison would
        // catch it.
        QVERIFY(testing_support::drainPostedEvents());
        QCOMPARE(rig.gate.screen(), ConnectivityGateStep::Screen::checking);
        // The last millisecond completes the minimum time: at kRetryCheckingMs - 1 the checking
        // screen is still up, at kRetryCheckingMs the result may show.
        rig.env.clock.advance(1);
        QTRY_COMPARE_WITH_TIMEOUT(rig.gate.screen(), ConnectivityGateStep::Screen::online, 10000);
        // Ending the hold must show the answer already received and not send a third request.
        QCOMPARE(rig.healthChecks(), 2);
    }

    // A retry that finds the same failure says when it looked, so the screen shows it checked.
    void aRetryShowsWhatItFound() {
        GateRig rig;
        // Two failures are queued, one for the first check and one for the retry. With a single
        // one the retry would pass and the gate would open.
        rig.standIn.enqueue("GET", "/health", ScriptedReply::json(503, "{}"));
        rig.standIn.enqueue("GET", "/health", ScriptedReply::json(503, "{}"));
        rig.gate.show();
        QTRY_COMPARE_WITH_TIMEOUT(rig.gate.screen(), ConnectivityGateStep::Screen::offline, 10000);
        // The same label is read before and after the retry, so the gate has to update it in
        // place.
        auto* checkedAt = rig.gate.findChild<QLabel*>("checkedAt");
        QVERIFY(checkedAt);
        const QString first = checkedAt->text();
        QVERIFY2(first.startsWith("Checked at "), qPrintable(first));
        // 61 seconds is more than a full minute, so the time shown differs after the retry even if
        // the text goes no finer than minutes, whatever second the clock started at.
        rig.env.clock.advance(61'000);
        rig.gate.findChild<QPushButton*>("retryButton")->click();
        QCOMPARE(rig.gate.screen(), ConnectivityGateStep::Screen::checking);
        QTRY_COMPARE_WITH_TIMEOUT(rig.healthChecks(), 2, 10000);
        QVERIFY(testing_support::drainPostedEvents());
        // The clock moves only once the retry has reached the service; the failure is then shown
        // after the minimum checking time has passed.
        rig.env.clock.advance(ConnectivityGateStep::kRetryCheckingMs);
        QTRY_COMPARE_WITH_TIMEOUT(rig.gate.screen(), ConnectivityGateStep::Screen::offline, 10000);
        QVERIFY2(checkedAt->text() != first, qPrintable(checkedAt->text()));
        QCOMPARE(rig.gate.failure(), ConnectivityGateStep::Failure::serviceError);
    }

    // Showing the step again reuses a recent pass; an hour later it asks again.
    void showingReusesARecentPass_data() {
        QTest::addColumn<qint64>("ageMs");
        QTest::addColumn<int>("requests");
        QTest::newRow("600 s old") << qint64(600'000) << 1;
        QTest::newRow("just under an hour") << qint64(3'599'000) << 1;
        // The limit is exclusive: a pass 3,599 s old is reused and the count stays at 1, while one
        // of exactly 3,600 s is too old and makes it 2.
        QTest::newRow("an hour") << qint64(3'600'000) << 2;
    }
    void showingReusesARecentPass() {
        QFETCH(qint64, ageMs);
        QFETCH(int, requests);
        GateRig rig;
        // The reuse depends on this switch, so it is set before the first check whose result is to
        // be kept.
        rig.monitor.setSmartCachingEnabled(true);
        rig.gate.show();
        QTRY_COMPARE_WITH_TIMEOUT(rig.gate.screen(), ConnectivityGateStep::Screen::online, 10000);
        rig.gate.hide();
        rig.env.clock.advance(ageMs);
        rig.gate.show();
        // The gate opens in every row, whether from the cache or from a new answer. Only the
        // request count below tells the two apart.
        QTRY_COMPARE_WITH_TIMEOUT(rig.gate.screen(), ConnectivityGateStep::Screen::online, 10000);
        QVERIFY(testing_support::drainPostedEvents());
        // The first showing always costs one request, so 1 means the second was answered from the
        // cache.
        QCOMPARE(rig.healthChecks(), requests);
    }

    // Why the gate is closed decides what it says, as the check saw it: no network, the
    // service's address not found, nothing answering there (the network called connected
    // only when it is known to be), or the service answering with an error.
    void gateScreens_data() {
        using F = ConnectivityGateStep::Failure;
        QTest::addColumn<QString>("path");    // up, down or unknown
        QTest::addColumn<QString>("health");  // "stand-in 500", "refused" or a URL
        // This column keeps the enum's own type, which the meta-type declaration at the top of the
        // file makes possible.
        QTest::addColumn<F>("failure");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("message");  // %1: the service's address
        QTest::addColumn<QString>("name");
        QTest::newRow("the service answers with an error")
            << "unknown" << "stand-in 500" << F::serviceError << "Wispertail Service Error"
            << "The Wispertail service at %1 answered with an error (HTTP 500). It may be down for a moment; please "
               "try again shortly." << "GateServiceError";
        // This row and the next have the same failure and title. Only the message differs,
        // depending on whether the network is known to be up or its state is unknown.
        QTest::newRow("nothing answers, the network is up")
            << "up" << "refused" << F::serviceNotAnswering << "Wispertail Service Not Answering"
            << "The Wispertail service at %1 does not answer. Your network is connected; the service may be down "
               "for a moment. Please try again shortly." << "GateServiceDown";
        QTest::newRow("nothing answers, the network unknown")
            << "unknown" << "refused" << F::serviceNotAnswering << "Wispertail Service Not Answering"
            << "The Wispertail service at %1 does not answer. Please check your connection, or try again shortly: "
               "the service may be down for a moment." << "GateServiceDownNetworkUnknown";
        // Names under .invalid are reserved and never resolve, so the lookup fails on any machine,
        // with or without a network.
        QTest::newRow("the address cannot be found")
            << "unknown" << "https://wispertail-health.invalid" << F::addressNotFound
            << "Wispertail Service Cannot Be Found"
            << "The address of the Wispertail service (%1) cannot be found: this computer has no network, or no name "
               "service (DNS) answers. Please check your connection and try again." << "GateAddressNotFound";
        QTest::newRow("no network at all")
            << "down" << "stand-in 500" << F::noInternet << "Internet Connection Required"
            << "Wispertail requires an active internet connection to access the latest content and features. Please "
               "check your connection and try again." << "GateOffline";
    }
    void gateScreens() {
        QFETCH(QString, path);
        QFETCH(QString, health);
        QFETCH(ConnectivityGateStep::Failure, failure);
        QFETCH(QString, title);
        QFETCH(QString, message);
        QFETCH(QString, name);
        // A path source that reports one fixed state as soon as it is started and never changes
        // it, so the monitor's view of the network does not depend on the machine running the
        // test.
        struct FixedPath final : NetworkPath {
            explicit FixedPath(Report r) : report(r) {}
            void start(std::function<void(Report)> onReport) override { onReport(report); }
            Report report;
        };
        // Declared before the monitor, so that whichever one it is given is still alive when the
        // monitor is destroyed.
        FixedPath up(NetworkPath::Report::satisfied), down(NetworkPath::Report::unsatisfied);
        GateRig rig;
        QString address = QStringLiteral("http://127.0.0.1:%1").arg(rig.port);
        if (health == "stand-in 500") {
            rig.standIn.enqueue("GET", "/health", ScriptedReply::json(500, "{}"));
        } else if (health == "refused") {
            // Listening without naming a port makes the system pick a free one. Once the probe is
            // closed nothing answers there, and a connection to it is refused.
            QTcpServer probe;
            QVERIFY(probe.listen(QHostAddress::LocalHost));
            address = QStringLiteral("http://127.0.0.1:%1").arg(probe.serverPort());
            probe.close();
            rig.env.defaults->set(ServiceEndpoints::kHealthBaseUrlKey, address);
        } else {
            address = health;
            rig.env.defaults->set(ServiceEndpoints::kHealthBaseUrlKey, health);
        }
        // The "unknown" rows pass no path source, so no report ever comes in and the status
        // remains unknown.
        NetworkPath* chosen = path == "up" ? static_cast<NetworkPath*>(&up) : path == "down" ? &down : nullptr;
        // A monitor of its own in place of the rig's, because the path source can only be given at
        // construction. The rig's gate is never shown here, so it starts no check that could use
        // up the queued reply.
        NetworkMonitor monitor{*rig.env.defaults, rig.env.clock, rig.session, chosen, rig.notifications};
        monitor.startMonitoring();
        QVERIFY(testing_support::drainPostedEvents());
        // Makes sure the row's starting state is really in place. Otherwise a wrong text further
        // down could come from the setup and not from the gate.
        QCOMPARE(monitor.currentStatus(), path == "up"     ? NetworkStatus::online
                                          : path == "down" ? NetworkStatus::offline
                                                           : NetworkStatus::unknown);
        // Unlike the rig's gate, this one also gets the defaults, which hold the health address
        // that the messages quote.
        ConnectivityGateStep gate{ConnectivityGateStep::Dependencies{&monitor, &rig.content, nullptr, nullptr, nullptr,
                                                                     rig.env.defaults.get()}};
        gate.resize(700, 600);
        gate.show();
        // The checking screen comes before any verdict, so one row is enough to picture it. It has
        // to be taken right after show(), before the answer replaces it.
        if (name == "GateServiceError") {
            QImage shot = screen_shot::save(&gate, "onboarding", "GateChecking");
            QVERIFY(!shot.isNull());
            QVERIFY(screen_shot::problems(&gate, {"Checking connection..."}).isEmpty());
        }
        QTRY_COMPARE_WITH_TIMEOUT(gate.screen(), ConnectivityGateStep::Screen::offline, 15000);
        screen_shot::save(&gate, "onboarding", name);
        // The message for a missing network names no address, and QString::arg would warn about a
        // text without a place marker.
        const QString said = message.contains("%1") ? message.arg(address) : message;
        const QStringList problems = screen_shot::problems(&gate, {title, said, "Retry Connection"});
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join("; ")));
        QCOMPARE(gate.failure(), failure);
        // The network is called connected only when it is known to be.
        const auto* shown = gate.findChild<QLabel*>("offlineMessage");
        // Checked in both directions: the words must appear in the row with a known connection and
        // must be absent in all the others.
        QCOMPARE(shown->text().contains("Your network is connected"), path == "up");
    }

    // Typed tokens: what is sent, and what the user is told.
    void typedToken_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("posts");
        QTest::addColumn<QString>("sentBearer");
        QTest::addColumn<QString>("error");
        QTest::addColumn<int>("screen");
        using S = ApiTokenStep::Screen;
        // One character short of the minimum: the step rejects it by itself, without a request.
        QTest::newRow("29 characters") << kThirty.left(29) << 0 << "" << "Invalid API key format" << int(S::token);
        // The blanks bring the typed text to 2 + 29 + 2 = 33 characters, which would pass on
        // length. The error shows that the length is measured without them.
        QTest::newRow("29 inside blanks") << "  " + kThirty.left(29) + "  " << 0 << "" << "Invalid API key format"
                                          << int(S::token);
        // Long enough to be sent, so the wording changes from a wrong format to an answer from the
        // service.
        QTest::newRow("30 characters, refused") << kThirty << 1 << kThirty << "Invalid or expired API token"
                                                << int(S::token);
        QTest::newRow("accepted") << kValidToken << 1 << kValidToken << "" << int(S::profile);
    }
    void typedToken() {
        QFETCH(QString, typed);
        QFETCH(int, posts);
        QFETCH(QString, sentBearer);
        QFETCH(QString, error);
        QFETCH(int, screen);
        StepRig rig;
        rig.step->show();
        // An empty field means the sign-in screen; the first character typed switches to the token
        // screen.
        QCOMPARE(rig.step->screen(), ApiTokenStep::Screen::signIn);
        rig.type(typed);
        QCOMPARE(rig.step->screen(), ApiTokenStep::Screen::token);
        // The screen changed while the user was typing. The field must keep the focus, or the
        // following keys would be lost.
        QCOMPARE(rig.step->focusWidget(), rig.step->tokenField());
        rig.step->findChild<QPushButton*>("validateButton")->click();
        // Waits only in rows that send something. In the others the request count is checked right
        // after the click, as the rejection needs no answer.
        if (posts) QTRY_VERIFY_WITH_TIMEOUT(!rig.account.tokens->isValidating(), 10000);
        QCOMPARE(rig.account.userRequests(), posts);
        // at(0) is valid only when a request was made, so rows without one skip the header check.
        if (posts)
            QCOMPARE(rig.account.service.requests("POST", "/api/user").at(0).header("authorization"),
                     ("Bearer " + sentBearer).toUtf8());
        QTRY_COMPARE_WITH_TIMEOUT(int(rig.step->screen()), screen, 10000);
        QCOMPARE(rig.step->verificationError(), error);
        QCOMPARE(rig.step->apiKey(), typed);  // the field keeps what was typed
        if (screen == int(ApiTokenStep::Screen::profile)) {
            QCOMPARE(rig.step->userName(), QStringLiteral("Ada"));
            QVERIFY(visibleText(rig.step.get(), "Welcome, Ada!"));
            // Name and address come from the account record the service returned, and the step's
            // success must also leave them in the defaults, where other code can read them.
            QCOMPARE(rig.account.env.defaults->stringValue("context_name"), std::optional<QString>("Ada"));
            QCOMPARE(rig.account.env.defaults->stringValue("context_email"), std::optional<QString>("ada@example.com"));
            QVERIFY(rig.account.storedToken(kValidToken));
        } else {
            // A refused token must leave no trace of a profile, and the error has to be visible on
            // screen, not just held in the step.
            QVERIFY(rig.step->userName().isEmpty());
            QVERIFY(visibleText(rig.step.get(), error));
        }
    }

    // The eye's choice shows on the token screen only; the sign-in screen always masks.
    void eyeAppliesOnceThereIsText() {
        StepRig rig;
        rig.step->show();
        // Toggled while the field is empty: the choice is remembered at once but takes effect only
        // when the token screen appears.
        rig.step->toggleShowApiKey();
        QVERIFY(rig.step->showApiKey());
        QCOMPARE(rig.step->tokenField()->echoMode(), QLineEdit::Password);
        rig.type("a");
        QCOMPARE(rig.step->tokenField()->echoMode(), QLineEdit::Normal);
        // Deleting the only character empties the field, which brings back the sign-in screen and
        // its masking. The focus stays in the field, so the user can go on typing.
        QTest::keyClick(rig.step->tokenField(), Qt::Key_Backspace);
        QCOMPARE(rig.step->screen(), ApiTokenStep::Screen::signIn);
        QCOMPARE(rig.step->tokenField()->echoMode(), QLineEdit::Password);
        QCOMPARE(rig.step->focusWidget(), rig.step->tokenField());
    }

    // A pasted token replaces what was there, without the blanks and line break around it.
    void pastedTokenIsTrimmedAndSent() {
        StepRig rig;
        rig.step->show();
        // Text is typed first to show that pasting replaces it; appending would give "old"
        // followed by the token.
        rig.type("old");
        rig.pasteboard.setString("  " + kThirty + "\n");
        // The shortcut must be handled by the step's own field, since the text lies on the rig's
        // fake pasteboard and not on the system clipboard.
        QTest::keyClick(rig.step->tokenField(), Qt::Key_V, Qt::ControlModifier);
        // Pasted text is trimmed as it enters the field, unlike typed text, which keeps its blanks
        // and is trimmed only for checking and sending.
        QCOMPARE(rig.step->apiKey(), kThirty);
        rig.step->validateApiKey();
        QVERIFY(rig.account.service.waitForRequests("POST", "/api/user", 1));
        QCOMPARE(rig.account.service.requests("POST", "/api/user").at(0).header("authorization"),
                 ("Bearer " + kThirty).toUtf8());
        // Waiting for the refusal also lets the request finish before the rig is torn down.
        QTRY_COMPARE_WITH_TIMEOUT(rig.step->verificationError(), QStringLiteral("Invalid or expired API token"), 10000);
    }

    // An answer for a text the user has since changed sets nothing.
    void lateAnswerForAnEditedTokenIsDropped() {
        StepRig rig;
        rig.step->show();
        rig.type(kValidToken);
        rig.step->validateApiKey();
        // The edit follows while the request is under way. The token sent is a valid one, so the
        // answer is a success that no longer matches the field.
        rig.type("x");
        QTRY_VERIFY_WITH_TIMEOUT(!rig.account.tokens->isValidating(), 10000);
        QVERIFY(testing_support::drainPostedEvents());
        // Without the comparison of the sent text with the current one, this success would switch
        // the step to the profile.
        QCOMPARE(rig.step->screen(), ApiTokenStep::Screen::token);
        QVERIFY(rig.step->userName().isEmpty());
        // The user edits on: the field never shows anything but what was typed.
        QCOMPARE(rig.step->apiKey(), kValidToken + "x");
    }

    // A browser sign-in (or a token already held) shows the profile and keeps it,
    // through the notification the sync itself posts, and leaves the field empty.
    void heldTokenShowsTheProfile_data() {
        QTest::addColumn<bool>("arrivesWhileShown");
        QTest::newRow("browser sign-in while the step is shown") << true;
        QTest::newRow("token held when the step comes on screen") << false;
    }
    void heldTokenShowsTheProfile() {
        QFETCH(bool, arrivesWhileShown);
        StepRig rig;
        // The record now carries a name under preferences. The test expects "Ada L." and not the
        // plain "Ada", so the preferred name takes precedence.
        rig.account.service.setAccountRecord(
            accountReply("u-1", QJsonObject{{"preferences", QJsonObject{{"name", "Ada L."}}}}));
        if (arrivesWhileShown) rig.step->show();
        // Validates through the token service directly, as a browser sign-in would, so the step
        // learns of it only from a notification or when it is shown.
        QCOMPARE(rig.account.validate(kValidToken).kind, APITokenValidationResult::Kind::success);
        if (!arrivesWhileShown) rig.step->show();
        QTRY_COMPARE_WITH_TIMEOUT(rig.step->screen(), ApiTokenStep::Screen::profile, 10000);
        QCOMPARE(rig.step->userName(), QStringLiteral("Ada L."));
        QVERIFY(rig.step->apiKey().isEmpty());
        // Nothing was chosen or stored, so these are the starting values: the general profession,
        // and the region that matches the en_US locale given by the rig.
        QCOMPARE(rig.step->selectedProfession(), QStringLiteral("general"));
        QCOMPARE(rig.step->selectedRegion(), QStringLiteral("United States"));

        QSignalSpy next(rig.step.get(), &ApiTokenStep::nextStep);
        rig.step->findChild<QPushButton*>("continueButton")->click();
        // The flag is set during the click itself, before any answer can have arrived.
        QVERIFY(rig.step->isSyncingSettings());
        QTRY_COMPARE_WITH_TIMEOUT(next.size(), 1, 10000);
        QCOMPARE(next.at(0).at(0).value<OnboardingStep>(), OnboardingStep::permissions);
        // The finished sync posts a notification that the step listens to as well. Draining lets
        // the step react to it before the checks that the profile and its greeting stayed as they
        // were.
        QVERIFY(testing_support::drainPostedEvents());
        QCOMPARE(rig.step->screen(), ApiTokenStep::Screen::profile);
        QVERIFY(visibleText(rig.step.get(), "Welcome, Ada L.!"));
        QVERIFY(rig.alerts.shown.isEmpty());
    }

    // A failed sync: the alert's words, Retry sends again, Continue Anyway moves on.
    void failedSync() {
        StepRig rig;
        // Keeps each alert open until the test answers it, so the step's state can be checked
        // while the user would still be deciding.
        rig.alerts.holdAnswers = true;
        QCOMPARE(rig.account.validate(kValidToken).kind, APITokenValidationResult::Kind::success);
        rig.step->show();
        QTRY_COMPARE_WITH_TIMEOUT(rig.step->screen(), ApiTokenStep::Screen::profile, 10000);
        // The validation above has already posted to the same path, so syncs are counted from
        // here.
        const int before = rig.accountPosts();
        rig.account.service.enqueue("POST", "/api/user", ScriptedReply::json(500, "{}"));
        rig.account.service.enqueue("POST", "/api/user", ScriptedReply::json(500, "{}"));
        QSignalSpy next(rig.step.get(), &ApiTokenStep::nextStep);
        rig.step->syncSettingsAndContinue();
        QTRY_COMPARE_WITH_TIMEOUT(rig.alerts.shown.size(), 1, 10000);
        const AlertRequest alert = rig.alerts.shown.at(0);
        QCOMPARE(alert.title, QStringLiteral("Sync Failed"));
        QVERIFY2(alert.text.startsWith("Failed to sync your preferences: "), qPrintable(alert.text));
        QVERIFY(alert.text.endsWith("\n\nYou can continue and sync later from Settings."));
        QCOMPARE(alert.buttons, QStringList({"Retry", "Continue Anyway"}));
        QCOMPARE(alert.style, AlertRequest::Style::warning);
        // The sync counts as ended while the alert is open, so the step is not left busy if the
        // user takes time to answer.
        QVERIFY(!rig.step->isSyncingSettings());

        // The index follows the order of the buttons: 0 is Retry, 1 is Continue Anyway.
        QVERIFY(rig.alerts.answerPending(0));
        QVERIFY(rig.step->isSyncingSettings());
        QTRY_COMPARE_WITH_TIMEOUT(rig.alerts.shown.size(), 2, 10000);
        QCOMPARE(rig.accountPosts(), before + 2);
        // Neither failure moves the wizard on by itself; only the user's choice does.
        QCOMPARE(next.size(), 0);

        // Created this late so that it records only what Continue Anyway posts, not the
        // notifications of the validation and the syncs before it.
        QSignalSpy posted(&rig.account.notifications, &NotificationCenter::posted);
        QVERIFY(rig.alerts.answerPending(1));
        QCOMPARE(next.size(), 1);
        QCOMPARE(next.at(0).at(0).value<OnboardingStep>(), OnboardingStep::permissions);
        QCOMPARE(posted.size(), 1);
        QCOMPARE(posted.at(0).at(0).toString(), APITokenService::kTokenUpdated);
    }

    // Saving: region and profession are written before the language's own push.
    void savingTheChoices_data() {
        QTest::addColumn<QString>("option");
        QTest::addColumn<QString>("language");  // "-": absent
        QTest::addColumn<QString>("accent");    // "-": absent
        QTest::addColumn<int>("pushes");
        // The automatic option is not stored as such: it is resolved to the system's language at
        // the time of saving, and any stored accent is removed.
        QTest::newRow("automatic") << ProfilePreferences::kAutoOption << LanguageService::detectSystemLanguage().name << "-"
                                   << 1;
        // Picking an accent stores two values, the parent language and the accent's name, both
        // without the indent and the flag shown in the option.
        QTest::newRow("an accent") << "    Indian IN" << "English" << "Indian" << 1;
        // A plain language clears the accent stored earlier; leaving it would pair Spanish with an
        // accent of another language.
        QTest::newRow("a language") << "Spanish ES" << "Spanish" << "-" << 1;
        // The bare lower-case name is the form a loaded value has, not an option from the list. It
        // counts as no choice, so the stored pair stays and the language is not pushed.
        QTest::newRow("the loaded value untouched") << "english" << "stored" << "stored accent" << 0;
    }
    void savingTheChoices() {
        QFETCH(QString, option);
        QFETCH(QString, language);
        QFETCH(QString, accent);
        QFETCH(int, pushes);
        StepRig rig(catalogue());
        Defaults& d = *rig.account.env.defaults;
        // Marker values that no option produces, so the test can tell a kept value from a
        // rewritten one.
        d.set(LanguageService::kSelectedLanguageKey, "stored");
        d.set(LanguageService::kSelectedAccentKey, "stored accent");
        rig.step->chooseLanguage(option);
        rig.step->chooseRegion("Germany");
        rig.step->chooseProfession("legal");
        QSignalSpy posted(&rig.account.notifications, &NotificationCenter::posted);
        rig.step->saveUserPreferences();
        QCOMPARE(d.stringValue(LanguageService::kSelectedLanguageKey).value_or("-"), language);
        QCOMPARE(d.stringValue(LanguageService::kSelectedAccentKey).value_or("-"), accent);
        QCOMPARE(d.stringValue("SelectedRegion"), std::optional<QString>("Germany"));
        QCOMPARE(d.stringValue("SelectedProfession"), std::optional<QString>("legal"));
        QCOMPARE(rig.languagePushes.size(), pushes);
        // The push recorded the region at the moment it ran, so "Germany" proves the order of the
        // writes.
        if (pushes) QCOMPARE(rig.languagePushes.at(0), QStringLiteral("Germany"));
        QVERIFY(!posted.isEmpty());
        // Posted in every row, even when the language is untouched, and last, so listeners read
        // settings that are already complete.
        QCOMPARE(posted.last().at(0).toString(), QStringLiteral("LanguageSelectionChanged"));
    }

    // Stored values are turned into what the profile shows: an accent takes the place of its
    // language, and a profession key the catalogue does not know is shown as it is instead of
    // being dropped.
    void profileLoadsTheStoredChoices() {
        StepRig rig(catalogue());
        Defaults& d = *rig.account.env.defaults;
        d.set(LanguageService::kSelectedLanguageKey, "english");
        d.set(LanguageService::kSelectedAccentKey, "Indian");
        d.set("SelectedProfession", "unknown-key");
        rig.step->loadSystemDefaults();
        // With "english" and "Indian" both stored, the accent is what counts as selected, and its
        // label adds the flag from the cached list.
        QCOMPARE(rig.step->selectedLanguage(), QStringLiteral("Indian"));
        QCOMPARE(rig.step->languageLabel(), QStringLiteral("Indian IN"));
        QCOMPARE(rig.step->professionLabel(), QStringLiteral("unknown-key"));
        rig.step->chooseProfession("general");
        // Once a known key is chosen, the label comes from the catalogue, whose first entry is the
        // general profession.
        QCOMPARE(rig.step->professionLabel(), rig.professions->availableProfessions().at(0).label);
        QCOMPARE(rig.step->languageOptions().first(), ProfilePreferences::kAutoOption);
        QVERIFY(rig.step->regionOptions().contains("Germany"));
    }

    // A stored name reads as the catalogue shows it, never as stored; a chosen option without its indent.
    void languageButtonShowsDisplayNames_data() {
        QTest::addColumn<QString>("stored");   // SelectedLanguage
        QTest::addColumn<QString>("accent");   // SelectedLanguageAccent; empty: absent
        QTest::addColumn<QString>("chosen");   // an option picked afterwards; empty: none
        QTest::addColumn<QString>("label");
        QTest::newRow("german") << "german" << "" << "" << "German 🇩🇪";
        QTest::newRow("english") << "english" << "" << "" << "English 🇺🇸";
        // With an accent stored, the button shows the accent and its flag and leaves out the
        // language.
        QTest::newRow("an accent") << "english" << "British English" << "" << "British English 🇬🇧";
        // A name missing from the list is still shown, capitalised and without a flag, so an old
        // or unusual setting does not leave the button blank.
        QTest::newRow("no such language") << "klingon" << "" << "" << "Klingon";
        QTest::newRow("a picked accent option") << "english" << "" << "    British English 🇬🇧" << "British English 🇬🇧";
    }
    void languageButtonShowsDisplayNames() {
        QFETCH(QString, stored);
        QFETCH(QString, accent);
        QFETCH(QString, chosen);
        QFETCH(QString, label);
        // No list is passed in, so the names and flags come from the languages the service has
        // without a cached catalogue.
        StepRig rig;
        Defaults& d = *rig.account.env.defaults;
        d.set(LanguageService::kSelectedLanguageKey, stored);
        if (!accent.isEmpty()) d.set(LanguageService::kSelectedAccentKey, accent);
        rig.step->loadSystemDefaults();
        // Picked after loading, so the choice has to replace the label made from the stored
        // values.
        if (!chosen.isEmpty()) rig.step->chooseLanguage(chosen);
        QCOMPARE(rig.step->findChild<QPushButton*>("languagePicker")->text(), label);
    }

    // Every region in a list of bounded height that a search narrows, its texts as they
    // are; the button shows the chosen one with its "&" intact.
    void regionListIsSearchableAndShowsItsTexts() {
        StepRig rig;
        rig.step->show();
        QCOMPARE(rig.account.validate(kValidToken).kind, APITokenValidationResult::Kind::success);
        QTRY_COMPARE_WITH_TIMEOUT(rig.step->screen(), ApiTokenStep::Screen::profile, 10000);
        auto* button = rig.step->findChild<QPushButton*>("regionPicker");
        button->click();
        ChoiceList* list = rig.step->openChoiceList();
        QVERIFY(list);
        QTRY_VERIFY(list->isVisible());
        // More than 200 entries in under 400 pixels cannot fit, so the vertical scroll bar must
        // have room to move, as checked below.
        QVERIFY(list->shownOptions().size() > 200);
        QVERIFY(list->height() < 400);
        QVERIFY(list->list()->verticalScrollBar()->maximum() > 0);
        QVERIFY(!list->list()->horizontalScrollBar()->isVisible());  // long names end in an ellipsis
        screen_shot::save(list, "onboarding", "RegionList");
        // Lower-case letters from the start of the second name find the region, so the search
        // ignores case and also matches inside the text.
        QTest::keyClicks(list->searchField(), "herzeg");
        QCOMPARE(list->shownOptions(), QStringList{"Bosnia & Herzegovina"});
        // Return in the search field takes the match and closes the list, with no need to move to
        // the list itself.
        QTest::keyClick(list->searchField(), Qt::Key_Return);
        // The step forgets the list once it closes, so the earlier pointer must not be used from
        // here on.
        QTRY_VERIFY(!rig.step->openChoiceList());
        // The stored choice has a single "&"; doubling it is a matter of the button's text only
        // and must not leak into the value.
        QCOMPARE(rig.step->selectedRegion(), QStringLiteral("Bosnia & Herzegovina"));
        // A button reads a single "&" as a mnemonic mark and hides it.
        QCOMPARE(button->text(), QStringLiteral("Bosnia && Herzegovina"));
        screen_shot::save(rig.step.get(), "onboarding", "TokenProfileRegion");
        QCOMPARE(screen_shot::problemWith(rig.step.get(), "Bosnia && Herzegovina"), QString());
    }

    // Back to the step after signing in: the greeting keeps the name, never turns into the address.
    void greetingKeepsTheNameAfterComingBack() {
        StepRig rig;
        rig.step->show();
        rig.type(kValidToken);
        rig.step->validateApiKey();
        QTRY_COMPARE_WITH_TIMEOUT(rig.step->screen(), ApiTokenStep::Screen::profile, 10000);
        QCOMPARE(rig.step->userName(), QStringLiteral("Ada"));
        // Hiding and showing makes the step load its profile again from what is held, the point at
        // which the name could be replaced.
        rig.step->hide();
        rig.step->show();
        QCOMPARE(rig.step->userName(), QStringLiteral("Ada"));
        QVERIFY(visibleText(rig.step.get(), "Welcome, Ada!"));
    }

    // The profile's screens at the wizard's size.
    void tokenScreens() {
        StepRig rig;
        rig.step->show();
        screen_shot::save(rig.step.get(), "onboarding", "TokenSignIn");
        QStringList problems =
            screen_shot::problems(rig.step.get(), {"Continue with Google", "Get your API key here", "Watch Demo", "Show"});
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join("; ")));
        QVERIFY(!visibleText(rig.step.get(), "Validate  ›"));
        // Twelve characters fail the format check within the step, so the error is there at once
        // and the picture needs no waiting.
        rig.type(kThirty.left(12));
        rig.step->validateApiKey();
        screen_shot::save(rig.step.get(), "onboarding", "TokenWithError");
        problems = screen_shot::problems(rig.step.get(), {"Validate  ›", "Invalid API key format"});
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join("; ")));
        QVERIFY(!visibleText(rig.step.get(), "Continue with Google"));

        // Signs in past the field while the token screen still shows an error; the step has to
        // leave that screen for the profile.
        QCOMPARE(rig.account.validate(kValidToken).kind, APITokenValidationResult::Kind::success);
        QTRY_COMPARE_WITH_TIMEOUT(rig.step->screen(), ApiTokenStep::Screen::profile, 10000);
        screen_shot::save(rig.step.get(), "onboarding", "TokenProfile");
        problems = screen_shot::problems(rig.step.get(), {"Welcome, " + rig.step->userName() + "!", "Configure your preferences:",
                                                          "Language", "Region", "Profession", "Continue  ›"});
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join("; ")));

        // The failed-sync alert as the desktop's message box draws it.
        QMessageBox box(QMessageBox::Warning, "Sync Failed",
                        "Failed to sync your preferences: Server error (500). Please try again later\n\nYou can "
                        "continue and sync later from Settings.");
        box.addButton("Retry", QMessageBox::AcceptRole);
        box.addButton("Continue Anyway", QMessageBox::RejectRole);
        // show() instead of exec(), which would block the test until someone pressed a button.
        box.show();
        screen_shot::save(&box, "onboarding", "SyncFailedAlert");
        problems = screen_shot::problems(&box, {"Retry", "Continue Anyway"});
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join("; ")));
    }

    // The service's pages open through the desktop, on the service's address.
    void servicePages() {
        StepRig rig;
        rig.step->show();
        rig.step->findChild<QPushButton*>("googleButton")->click();
        rig.step->findChild<QPushButton*>("apiKeyButton")->click();
        const QString base = rig.account.service.baseUrl();
        // The order is that of the two clicks, and both addresses are built from the base URL that
        // the rig's service reports.
        QCOMPARE(rig.workspace.openedUrls(),
                 QList<QUrl>({QUrl(base + "/auth/google?source=desktop"), QUrl(base + "/dashboard")}));
        // An address that is not a web address must not be handed to the desktop.
        rig.account.env.defaults->set(ServiceEndpoints::kBaseUrlKey, "file:///etc");
        rig.step->openSignInPage();
        // Still the two pages from before, so the last call opened nothing.
        QCOMPARE(rig.workspace.openedUrls().size(), 2);
    }

    // No browser to hand the sign-in page to: the step says so, with the address to copy,
    // and a browser that opens later takes the notice away.
    void noBrowserShowsTheAddress() {
        StepRig rig;
        // Separate from the pasteboard the step was given: the copy button writes to the one
        // installed for the platform, and this is where the test looks for the address.
        FakePasteboard pasteboard;
        rig.account.env.platform.pasteboard = &pasteboard;
        // Has to come before the copy button is pressed, which then finds this pasteboard.
        Platform::install(rig.account.env.platform);
        rig.step->show();
        rig.workspace.setOpenSucceeds(false);
        auto* fallback = rig.step->findChild<QWidget*>("browserError");
        // The notice exists from the start but stays hidden until opening a page has failed.
        QVERIFY(fallback && !fallback->isVisible());
        rig.step->findChild<QPushButton*>("googleButton")->click();
        QVERIFY(testing_support::drainPostedEvents());
        QVERIFY(fallback->isVisible());
        auto* address = fallback->findChild<QLineEdit*>("signInAddress");
        QCOMPARE(address->text(), rig.account.service.baseUrl() + "/auth/google?source=desktop");
        fallback->findChild<QPushButton*>("copyAddressButton")->click();
        // What is copied must be the same address the notice shows, so that the user can paste it
        // into a browser elsewhere.
        QCOMPARE(pasteboard.string(), std::optional<QString>(address->text()));
        screen_shot::save(rig.step.get(), "onboarding", "TokenNoBrowser");
        QCOMPARE(screen_shot::problems(rig.step.get(), {"Copy Address"}), QStringList());
        rig.workspace.setOpenSucceeds(true);
        // The same button is used again, now with a desktop that opens the page; success has to
        // clear the earlier failure.
        rig.step->findChild<QPushButton*>("googleButton")->click();
        QVERIFY(testing_support::drainPostedEvents());
        QVERIFY(!fallback->isVisible());
    }
};

// Makes the class known to the test runner. The moc file is included after it because a class with
// Q_OBJECT defined in a source file needs its meta-object code in the same file.
WT_TEST(TestOnboardingSteps)
#include "TestOnboardingSteps.moc"
