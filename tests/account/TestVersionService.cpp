/*
 * Tests the version check from the stored date of the last check to the alert and the button
 * pressed in it. A rig supplies the scripted server, clock, defaults and alert presenter, while a
 * harness records opened addresses and quits in place of real ones. Most tests first record a
 * check as just made, because creating a service may otherwise start a check of its own and use up
 * the queued reply or add a request. Replies must be queued before the check that is to receive
 * them.
 */
#include "ServiceInfoRig.h"
#include "account/VersionService.h"
#include "app/AppInfo.h"
#include "support/TestRegistry.h"

#include <QSignalSpy>
#include <QTest>

namespace {
// Builds a reply with fixed version numbers and the two flags. The extra text is placed directly
// before the closing brace, so it must be empty or begin with a comma; the default adds release
// notes.
QByteArray reply(bool required, bool available, const char* extra = ",\"release_notes\":\"Faster start\"") {
    return QByteArray("{\"current_version\":\"1.0.0\",\"latest_version\":\"1.4.0\",\"build_hash\":\"abc\",") +
           "\"is_update_required\":" + (required ? "true" : "false") + ",\"is_update_available\":" +
           (available ? "true" : "false") + extra + "}";
}

// Holds the service's dependencies and counts what it asks of the desktop. The callbacks capture
// this object's address, so it must stay where it is and outlive the service. The tests declare
// rig, harness and service in that order, so they are destroyed in reverse.
struct Harness {
    explicit Harness(ServiceInfoRig& rig) {
        VersionService::Dependencies d;
        d.defaults = rig.env.defaults.get();
        d.clock = &rig.env.clock;
        d.session = &rig.session;
        d.alerts = &rig.alerts;
        d.openUrl = [this](const QUrl& url) { opened << url; };
        d.quit = [this] { ++quits; };
        deps = d;
    }
    std::unique_ptr<VersionService> make() { return std::make_unique<VersionService>(deps); }
    VersionService::Dependencies deps;
    QList<QUrl> opened;
    int quits = 0;
};

// Marks a check as recorded just now, so creation starts none.
void recordCheckNow(ServiceInfoRig& rig) {
    rig.env.defaults->set(VersionService::kLastCheckKey, VersionService::encodeDate(rig.env.clock.now()));
}

// Runs one check and waits for its completion, turning the callback into a return value. After a
// timeout the test is already marked as failed and the caller gets a default result.
VersionCheckResult check(VersionService& service) {
    std::optional<VersionCheckResult> result;
    service.checkForUpdates([&result](const VersionCheckResult& r) { result = r; });
    // QTRY_VERIFY contains a bare return, which does not compile in a function that returns a
    // value. The lambda gives it a void function to leave.
    [&] { QTRY_VERIFY(result.has_value()); }();
    return result.value_or(VersionCheckResult{});
}
}  // namespace

class TestVersionService : public QObject {
    Q_OBJECT
private slots:
    void creationChecksOnlyWhenADayHasPassed_data() {
        QTest::addColumn<QVariant>("stored");  // seconds before now, or a raw value
        QTest::addColumn<bool>("checks");
        QTest::newRow("never checked") << QVariant() << true;
        // The limit itself does not count as passed: 86400 seconds starts no check, 86401 does.
        QTest::newRow("exactly a day ago") << QVariant(qint64(86400)) << false;
        QTest::newRow("a day and a second ago") << QVariant(qint64(86401)) << true;
        QTest::newRow("an hour ago") << QVariant(qint64(3600)) << false;
        // The text is only a marker telling the test to store a plain number. A value that cannot
        // be read as a date is treated like no earlier check.
        QTest::newRow("a stored number is no date") << QVariant(QStringLiteral("number")) << true;
    }
    void creationChecksOnlyWhenADayHasPassed() {
        QFETCH(QVariant, stored);
        QFETCH(bool, checks);
        ServiceInfoRig rig;
        rig.env.clock.advance(10LL * 86400 * 1000);
        // The type of the column picks the setup: an integer is an age in seconds, other valid
        // values store the raw number, and an invalid one leaves the key unset.
        if (stored.typeId() == QMetaType::LongLong)
            rig.env.defaults->set(VersionService::kLastCheckKey,
                                  VersionService::encodeDate(rig.env.clock.now().addSecs(-stored.toLongLong())));
        else if (stored.isValid())
            rig.env.defaults->set(VersionService::kLastCheckKey, 1767258000.0);
        Harness h(rig);
        auto service = h.make();
        QCoreApplication::processEvents();  // the creation check starts from the event loop
        QCOMPARE(service->isCheckingForUpdates(), checks);
        if (checks) {
            QTRY_VERIFY(!service->isCheckingForUpdates());
            QCOMPARE(rig.service.requests("POST", "/api/version").size(), 1);
            // The time of the check is kept both in the service and in the defaults, where the
            // next creation will look for it. The clock is not advanced in between, so both must
            // equal the current time exactly.
            QCOMPARE(service->lastCheckDate(), std::optional<QDateTime>(rig.env.clock.now()));
            QCOMPARE(VersionService::decodeDate(rig.env.defaults->value(VersionService::kLastCheckKey)),
                     std::optional<QDateTime>(rig.env.clock.now()));
        }
    }

    void requestCarriesTheBuildAndLinux() {
        ServiceInfoRig rig;
        AppInfo::BundleInfo bundle;
        bundle.info = {{"CFBundleShortVersionString", "3.1.4"}, {"CFBundleVersion", "159"}, {"CFBuildHash", "feedbeef"}};
        AppInfo::overrideBundleInfoForTesting(&bundle);
        recordCheckNow(rig);
        Harness h(rig);
        auto service = h.make();
        const VersionCheckResult result = check(*service);
        // Taken back before the first assertion. A failing QVERIFY returns from the test at once
        // and would leave the override in force for the tests that follow.
        AppInfo::overrideBundleInfoForTesting(nullptr);
        QVERIFY(result.ok());
        const auto requests = rig.service.requests("POST", "/api/version");
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests[0].header("content-type"), QByteArray("application/json"));
        QVERIFY(requests[0].header("user-agent").startsWith("Wispertail/"));
        // The version check is made without a token.
        QVERIFY(requests[0].header("authorization").isEmpty());
        const QJsonObject body = QJsonDocument::fromJson(requests[0].body).object();
        // Comparing the whole object also catches a key that should not be sent.
        QCOMPARE(body, (QJsonObject{{"current_version", "3.1.4"},
                                    {"build_number", "159"},
                                    {"build_hash", "feedbeef"},
                                    {"platform", "linux"},
                                    {"bundle_id", "com.wispertail.app"}}));
        QVERIFY(rig.logs.contains(QStringLiteral("🔄 Checking for updates...")));
        QVERIFY(rig.logs.contains(QStringLiteral("✅ Version check completed")));
    }

    void replies_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("versionStatus");
        QTest::addColumn<QString>("alertTitle");  // empty: no alert
        QTest::addColumn<QString>("alertText");
        QTest::addColumn<QStringList>("buttons");
        const QString versions = "\n\nCurrent Version: 1.0.0\nLatest Version: 1.4.0\n\n";
        QTest::newRow("up to date") << 200 << reply(false, false) << true << "Up to date" << "" << "" << QStringList();
        QTest::newRow("an update is offered with its notes")
            << 200 << reply(false, true) << true << "Update Available" << "Update Available"
            << "A new version of Wispertail is available." + versions + "Faster start"
            << QStringList{"Download Update", "Later"};
        // The two flags play separate parts: required decides the status text, but no alert
        // appears unless an update is also available.
        QTest::newRow("required without available shows nothing")
            << 200 << reply(true, false) << true << "Critical Update Required" << "" << "" << QStringList();
        // Without notes the alert uses a stock sentence, and the second button is Quit instead of
        // Later.
        QTest::newRow("a required update without notes")
            << 200 << reply(true, true, "") << true << "Critical Update Required" << "Critical Update Required"
            << "A critical update is required to continue using Wispertail." + versions + "Bug fixes and improvements."
            << QStringList{"Download Update", "Quit"};
        QTest::newRow("a missing build hash fails to decode")
            << 200 << QByteArray("{\"current_version\":\"1\",\"latest_version\":\"2\",\"is_update_required\":false,\"is_update_available\":true}")
            << false << "Unknown" << "" << "" << QStringList();
        // The pattern matches only the second flag, as that is the one followed by release_notes.
        // Its bare false becomes the text "false", which must not be converted to a bool.
        QTest::newRow("a flag as text fails to decode")
            << 200 << reply(false, false).replace("false,\"release", "\"false\",\"release") << false << "Unknown" << ""
            << "" << QStringList();
        QTest::newRow("a 503 changes nothing") << 503 << QByteArray("{}") << false << "Unknown" << "" << ""
                                               << QStringList();
    }
    void replies() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, ok);
        QFETCH(QString, versionStatus);
        QFETCH(QString, alertTitle);
        QFETCH(QString, alertText);
        QFETCH(QStringList, buttons);
        ServiceInfoRig rig;
        recordCheckNow(rig);
        // Moves the clock past the recorded check, so the date compared below can come only from
        // the check made in this test. It is expected in the failing rows too, so a failed check
        // also counts as made.
        rig.env.clock.advance(5000);
        rig.service.enqueue("POST", "/api/version", localservice::ScriptedReply::json(status, body));
        Harness h(rig);
        auto service = h.make();
        const VersionCheckResult result = check(*service);
        QCOMPARE(result.ok(), ok);
        QCOMPARE(service->versionResponse().has_value(), ok);
        QCOMPARE(service->getVersionStatus(), versionStatus);
        QCOMPARE(service->lastCheckDate(), std::optional<QDateTime>(rig.env.clock.now()));
        if (status == 503) {
            QCOMPARE(result.error->domain, QStringLiteral("VersionService"));
            QCOMPARE(result.error->code, 503);
            QCOMPARE(result.error->description, QStringLiteral("Server returned status code: 503"));
        }
        if (alertTitle.isEmpty()) {
            // Waits until the work is finished before looking for alerts; an immediate look could
            // miss one that was still on its way.
            QVERIFY(rig.settled());
            QVERIFY(rig.alerts.shown.isEmpty());
            QVERIFY(!service->updateNotificationShown());
        } else {
            QTRY_COMPARE(rig.alerts.shown.size(), 1);
            QCOMPARE(rig.alerts.shown[0].title, alertTitle);
            QCOMPARE(rig.alerts.shown[0].text, alertText);
            QCOMPARE(rig.alerts.shown[0].buttons, buttons);
            QVERIFY(service->updateNotificationShown());
        }
    }

    void downloadOpensOnlyWebAddresses_data() {
        QTest::addColumn<QByteArray>("extra");
        QTest::addColumn<int>("button");
        QTest::addColumn<QString>("opened");  // empty: nothing opened
        QTest::newRow("https is opened") << QByteArray(",\"download_url\":\"https://dl.example/w.deb\"") << 0
                                         << "https://dl.example/w.deb";
        QTest::newRow("http is opened") << QByteArray(",\"download_url\":\"http://dl.example/w\"") << 0
                                        << "http://dl.example/w";
        // Only the schemes http and https reach the opener. The address comes from the reply, and
        // other schemes could start a local file or program.
        QTest::newRow("a file URL is not opened") << QByteArray(",\"download_url\":\"file:///usr/bin/sh\"") << 0 << "";
        QTest::newRow("a custom scheme is not opened") << QByteArray(",\"download_url\":\"steam://run/1\"") << 0 << "";
        QTest::newRow("no address closes the alert") << QByteArray() << 0 << "";
        QTest::newRow("later opens nothing") << QByteArray(",\"download_url\":\"https://dl.example/w\"") << 1 << "";
    }
    void downloadOpensOnlyWebAddresses() {
        QFETCH(QByteArray, extra);
        QFETCH(int, button);
        QFETCH(QString, opened);
        ServiceInfoRig rig;
        recordCheckNow(rig);
        rig.service.enqueue("POST", "/api/version", localservice::ScriptedReply::json(200, reply(false, true, extra)));
        // The scripted answer is a button index: 0 is Download Update, 1 is the second button,
        // here Later.
        rig.alerts.answers = {button};
        Harness h(rig);
        auto service = h.make();
        check(*service);
        QTRY_COMPARE(rig.alerts.shown.size(), 1);
        QCOMPARE(h.opened, opened.isEmpty() ? QList<QUrl>() : QList<QUrl>{QUrl(opened)});
        // The update is optional in these rows, so no answer may end the application.
        QCOMPARE(h.quits, 0);
    }

    void quitEndsTheApplicationOnlyForARequiredUpdate() {
        ServiceInfoRig rig;
        recordCheckNow(rig);
        rig.service.enqueue("POST", "/api/version", localservice::ScriptedReply::json(200, reply(true, true)));
        // The same index 1 as Later in the optional alert, but a required update labels this
        // button Quit.
        rig.alerts.answers = {1};
        Harness h(rig);
        auto service = h.make();
        check(*service);
        QTRY_COMPARE(h.quits, 1);
        QVERIFY(h.opened.isEmpty());
    }

    void onlyTheFirstAlertOfAProcessIsShown() {
        ServiceInfoRig rig;
        recordCheckNow(rig);
        rig.service.enqueue("POST", "/api/version", localservice::ScriptedReply::json(200, reply(false, true)));
        // The second reply is the more urgent kind, which shows that even a required update raises
        // no further alert once one has been shown.
        rig.service.enqueue("POST", "/api/version", localservice::ScriptedReply::json(200, reply(true, true)));
        Harness h(rig);
        auto service = h.make();
        check(*service);
        QTRY_COMPARE(rig.alerts.shown.size(), 1);
        check(*service);
        // The second reply has been handled once the session is idle and its completion delivered.
        QVERIFY(rig.settled());
        QCOMPARE(rig.service.requests("POST", "/api/version").size(), 2);
        QCOMPARE(rig.alerts.shown.size(), 1);
        // Only the alert is held back: the second reply is still stored and decides the status.
        QCOMPARE(service->getVersionStatus(), QStringLiteral("Critical Update Required"));
    }

    void aFailedCheckKeepsTheLastReply() {
        ServiceInfoRig rig;
        recordCheckNow(rig);
        rig.service.enqueue("POST", "/api/version", localservice::ScriptedReply::json(200, reply(false, false)));
        // Valid JSON with status 200 but without the other required keys, so the failure comes
        // from decoding and not from the server.
        rig.service.enqueue("POST", "/api/version", localservice::ScriptedReply::json(200, "{\"current_version\":\"9\"}"));
        Harness h(rig);
        auto service = h.make();
        QVERIFY(check(*service).ok());
        // A minute separates the two checks, so the date at the end can belong only to the failed
        // one.
        rig.env.clock.advance(60'000);
        QVERIFY(!check(*service).ok());
        // The first reply stays in place after the failure, while the date of the last check moves
        // on.
        QCOMPARE(service->getVersionStatus(), QStringLiteral("Up to date"));
        QCOMPARE(service->versionResponse()->latestVersion, QStringLiteral("1.4.0"));
        QCOMPARE(service->lastCheckDate(), std::optional<QDateTime>(rig.env.clock.now()));
        QVERIFY(rig.logs.anyStartsWith(QStringLiteral("❌ Network: Unknown Network Error: ")));
    }
};

WT_TEST(TestVersionService)
#include "TestVersionService.moc"
