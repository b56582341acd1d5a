/*
 * Drives a NetworkMonitor through a NetRig, which supplies the service, clock, stored defaults,
 * logs and notifications, and checks what comes out. One part feeds path reports and watches the
 * status, the delegate and the notification. The rest runs health checks and counts the requests
 * that reached the service, which is how a cached answer is told from a fresh one. Time moves by
 * advancing the rig's clock, so an hour of caching is tested without waiting.
 */
#include "NetRig.h"
#include "app/AppInfo.h"
#include "support/EventDrain.h"
#include "support/TestRegistry.h"

#include <QSignalSpy>
#include <QTest>

Q_DECLARE_METATYPE(HealthCheck::Outcome)

using localservice::ScriptedReply;

namespace {
// Keeps every status in order of arrival, so a test can tell a repeated call from a single one.
class RecordingDelegate : public QObject, public NetworkMonitorDelegate {
public:
    void networkStatusDidChange(NetworkStatus to) override { seen.append(to); }
    QList<NetworkStatus> seen;
};

// The spy holds one argument list per emission: the name first, then the payload. Filtering by
// name keeps other notifications out of the count.
int notificationsNamed(const QSignalSpy& spy, const QString& name) {
    int n = 0;
    for (const auto& args : spy)
        if (args.at(0).toString() == name) ++n;
    return n;
}

// Makes the callback look synchronous by running the event loop for up to 3 seconds. An empty
// result means that no answer came, which is why callers compare with an optional: a missing
// answer is then not mistaken for false. A cached answer arrives before the wait and ends it at
// once.
std::optional<bool> check(NetworkMonitor& monitor, bool force) {
    std::optional<bool> result;
    monitor.testAPIConnectivity(force, [&result](bool healthy) { result = healthy; });
    (void)QTest::qWaitFor([&result] { return result.has_value(); }, 3000);
    return result;
}
}  // namespace

class TestNetworkMonitor : public QObject {
    Q_OBJECT
private slots:
    void statusChangesReachDelegateAndNotification() {
        NetRig rig;
        RecordingDelegate delegate;
        rig.monitor.setDelegate(&delegate);
        QSignalSpy posted(&rig.notifications, &NotificationCenter::posted);
        // Before the first report the status is unknown, and unknown does not count as offline.
        QCOMPARE(rig.monitor.currentStatus(), NetworkStatus::unknown);
        QVERIFY(!rig.monitor.isOffline());

        rig.goOnline();
        QVERIFY(rig.logs.contains("🌐 Network: Online"));
        QVERIFY(rig.logs.contains("📶 Network status changed: Unknown → Online"));
        QCOMPARE(delegate.seen, QList<NetworkStatus>{NetworkStatus::online});
        QCOMPARE(notificationsNamed(posted, "NetworkStatusChanged"), 1);
        QCOMPARE(posted.last().at(1).value<NetworkStatus>(), NetworkStatus::online);

        // The same result again: its console line, nothing else.
        rig.monitor.handlePathReport(NetworkPath::Report::satisfied);
        // Delivers whatever is still queued before counting. Without it, a second notification on
        // its way would be missed and the checks below would pass too early.
        QVERIFY(testing_support::drainPostedEvents());
        QCOMPARE(rig.logs.lines().count("🌐 Network: Online"), 2);
        QCOMPARE(delegate.seen.size(), 1);
        QCOMPARE(notificationsNamed(posted, "NetworkStatusChanged"), 1);

        // Usable only after a connection is made counts as offline.
        rig.setPath(NetworkPath::Report::requiresConnection);
        QVERIFY(rig.monitor.isOffline());
        QCOMPARE(delegate.seen.last(), NetworkStatus::offline);
        QVERIFY(rig.logs.contains("🔴 Network: Offline"));
    }

    // Building the rig's monitor stores true as the default. The second monitor shares the same
    // defaults and must find the stored false there instead of writing true over it.
    void smartCachingDefaultsOnButKeepsAStoredChoice() {
        NetRig rig;
        QCOMPARE(rig.env.defaults->boolValue("NetworkSmartCachingEnabled"), std::optional<bool>(true));
        rig.monitor.setSmartCachingEnabled(false);
        NetworkMonitor second(*rig.env.defaults, rig.env.clock, rig.systemSession, nullptr, rig.notifications);
        QVERIFY(!second.isSmartCachingEnabled());
    }

    void healthCheckIsCachedForAnHour() {
        NetRig rig;
        std::vector<HttpRequest> sent;
        // Has to come before the first check, or that request would not be recorded.
        NetRig::recordRequests(rig.systemSession, sent);
        QCOMPARE(check(rig.monitor, false), std::optional<bool>(true));
        QCOMPARE(sent.size(), size_t(1));
        QCOMPARE(sent[0].method, QByteArray("GET"));
        QCOMPARE(sent[0].timeoutMs, 5'000);
        QVERIFY(sent[0].bearerToken.isEmpty());
        QVERIFY(rig.logs.contains("✅ API Health Check: Passed"));
        const auto health = rig.service.requests("GET", "/health");
        QCOMPARE(health.size(), 1);
        QCOMPARE(health[0].port, rig.service.healthPort());
        QCOMPARE(health[0].header("user-agent"), AppInfo::userAgent().toUtf8());

        // 600.7 s of the 3600 s have passed, so 2999.3 s remain and the log says 2999.
        rig.env.clock.advance(600'700);
        bool answered = false;
        rig.monitor.testAPIConnectivity(false, [&answered](bool healthy) { answered = healthy; });
        // No event loop has run since the call, so a true value here can only come from a callback
        // made inside it.
        QVERIFY(answered);  // synchronously, from the cache
        QVERIFY(rig.logs.contains("♻️ API Health Check: Using cached status (true) - Next check in 2999s"));
        rig.env.clock.advance(500);  // 2998.8 s left: cut, not rounded
        rig.monitor.testAPIConnectivity(false, [](bool) {});
        QVERIFY(rig.logs.contains("♻️ API Health Check: Using cached status (true) - Next check in 2998s"));
        QCOMPARE(rig.service.requests("GET", "/health").size(), 1);

        // Forcing skips the cache although its entry is still valid, and the service sees a second
        // request.
        QCOMPARE(check(rig.monitor, true), std::optional<bool>(true));  // forced
        QCOMPARE(rig.service.requests("GET", "/health").size(), 2);

        // A full hour after the forced check, the next unforced one goes out again: an answer of
        // exactly that age is already too old.
        rig.env.clock.advance(3600'000);
        QCOMPARE(check(rig.monitor, false), std::optional<bool>(true));
        QCOMPARE(rig.service.requests("GET", "/health").size(), 3);
    }

    // Any answer from the service is cached, good or bad. 204 is a success in HTTP terms, yet it
    // does not count as healthy here.
    void healthStatuses_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("healthy");
        QTest::newRow("201 is healthy") << 201 << true;
        QTest::newRow("204 is not") << 204 << false;
        QTest::newRow("500 is not, and is cached") << 500 << false;
    }
    void healthStatuses() {
        QFETCH(int, status);
        QFETCH(bool, healthy);
        NetRig rig;
        // The reply must be queued before the check that is to receive it.
        rig.service.enqueue("GET", "/health", ScriptedReply::json(status, ""));
        QCOMPARE(check(rig.monitor, false), std::optional<bool>(healthy));
        QVERIFY(rig.monitor.lastHealthCheckTime().has_value());
        QCOMPARE(rig.monitor.cachedHealthStatus(), healthy);
        if (!healthy) QVERIFY(rig.logs.contains(QStringLiteral("⚠️ API Health Check: Failed (%1)").arg(status)));
        // The next unforced check answers from that result, at once.
        std::optional<bool> cached;
        rig.monitor.testAPIConnectivity(false, [&cached](bool h) { cached = h; });
        QCOMPARE(cached, std::optional<bool>(healthy));
        // The clock has not moved since the check, so the whole hour is left.
        QVERIFY(rig.logs.contains(QStringLiteral("♻️ API Health Check: Using cached status (%1) - Next check in 3600s")
                                      .arg(healthy ? "true" : "false")));
        QCOMPARE(rig.service.requests("GET", "/health").size(), 1);
    }

    // What a check saw, as the user is told it: nothing reached, no answer, or an answer
    // that is an error.
    void whatACheckSaw_data() {
        using O = HealthCheck::Outcome;
        using T = NetworkFailure::Transport;
        QTest::addColumn<int>("status");
        // Held as an int so that -1 can stand for a response without a failure; the test casts it
        // back.
        QTest::addColumn<int>("transport");  // -1: none
        QTest::addColumn<O>("outcome");
        QTest::addColumn<int>("shownStatus");
        QTest::newRow("200 healthy") << 200 << -1 << O::healthy << 200;
        QTest::newRow("201 healthy") << 201 << -1 << O::healthy << 201;
        QTest::newRow("204 answered, with an error") << 204 << -1 << O::answeredWithError << 204;
        QTest::newRow("503 answered, with an error") << 503 << -1 << O::answeredWithError << 503;
        QTest::newRow("name not found") << 0 << int(T::cannotFindHost) << O::addressNotFound << 0;
        QTest::newRow("no route") << 0 << int(T::notConnectedToInternet) << O::noNetwork << 0;
        QTest::newRow("refused") << 0 << int(T::cannotConnectToHost) << O::notAnswering << 0;
        QTest::newRow("timed out") << 0 << int(T::timedOut) << O::notAnswering << 0;
        QTest::newRow("cut off") << 0 << int(T::connectionLost) << O::notAnswering << 0;
        // A status of 0 without any failure must not slip through as an answer.
        QTest::newRow("no reply and no failure") << 0 << -1 << O::notAnswering << 0;
    }
    // Builds the response by hand, so the mapping is tested without any network.
    void whatACheckSaw() {
        QFETCH(int, status);
        QFETCH(int, transport);
        QFETCH(HealthCheck::Outcome, outcome);
        QFETCH(int, shownStatus);
        HttpResponse response;
        response.status = status;
        if (transport >= 0) response.failure = NetworkFailure::ofTransport(NetworkFailure::Transport(transport));
        const HealthCheck check = HealthCheck::of(response);
        QCOMPARE(check.outcome, outcome);
        QCOMPARE(check.status, shownStatus);
        QCOMPARE(check.healthy(), outcome == HealthCheck::Outcome::healthy);
    }

    // The real client's failures reach the same outcomes.
    void aRealCheckTellsWhatItSaw_data() {
        using O = HealthCheck::Outcome;
        QTest::addColumn<QString>("url");  // %1: a refused port
        QTest::addColumn<O>("outcome");
        // The port is filled in when the row runs, from refusedPort().
        QTest::newRow("a refused port does not answer") << "http://127.0.0.1:%1" << O::notAnswering;
        // The .invalid top-level domain is reserved and never resolves, so the lookup fails on any
        // machine.
        QTest::newRow("a name that does not resolve") << "https://wispertail-health.invalid" << O::addressNotFound;
    }
    void aRealCheckTellsWhatItSaw() {
        QFETCH(QString, url);
        QFETCH(HealthCheck::Outcome, outcome);
        NetRig rig;
        rig.env.defaults->set(ServiceEndpoints::kHealthBaseUrlKey,
                              url.contains("%1") ? url.arg(refusedPort()) : url);
        std::optional<HealthCheck> seen;
        rig.monitor.checkAPIHealth(true, [&](HealthCheck c) { seen = c; });
        // Allows more time than check() does, since a failing name lookup can be slow.
        QTRY_VERIFY_WITH_TIMEOUT(seen.has_value(), 15000);
        QCOMPARE(seen->outcome, outcome);
    }

    // A transport failure says nothing about the service's own health, so it is reported to the
    // caller but does not replace the last real answer or its time.
    void transportFailureKeepsTheOlderCache() {
        NetRig rig;
        QCOMPARE(check(rig.monitor, false), std::optional<bool>(true));
        const auto cachedAt = rig.monitor.lastHealthCheckTime();
        // The address is changed after a first check has succeeded, so this also relies on the
        // monitor reading it anew for each check.
        rig.env.defaults->set(ServiceEndpoints::kHealthBaseUrlKey, QStringLiteral("http://127.0.0.1:%1").arg(refusedPort()));
        rig.env.clock.advance(10'000);
        QCOMPARE(check(rig.monitor, true), std::optional<bool>(false));
        QVERIFY(rig.logs.contains("❌ API Health Check: Failed (no response)"));
        QCOMPARE(rig.monitor.lastHealthCheckTime(), cachedAt);
        // The address still refuses connections, so true can only come from the cache, now 10 s
        // old.
        QCOMPARE(check(rig.monitor, false), std::optional<bool>(true));  // still the older answer
    }

    void withoutSmartCachingEveryCheckSends() {
        NetRig rig;
        rig.monitor.setSmartCachingEnabled(false);
        QCOMPARE(check(rig.monitor, false), std::optional<bool>(true));
        QCOMPARE(check(rig.monitor, false), std::optional<bool>(true));
        QCOMPARE(rig.service.requests("GET", "/health").size(), 2);
        // Switching the cache off stops answers from being reused, but the time of the last one is
        // still recorded.
        QVERIFY(rig.monitor.lastHealthCheckTime().has_value());
    }

    void unusableHealthUrlAnswersFalseAtOnce() {
        NetRig rig;
        rig.env.defaults->set(ServiceEndpoints::kHealthBaseUrlKey, QStringLiteral("http://status.example.invalid"));
        // Starts as true, so the false checked below must have been set by the callback.
        bool called = false, value = true;
        rig.monitor.testAPIConnectivity(true, [&](bool healthy) {
            called = true;
            value = healthy;
        });
        QVERIFY(called);
        QVERIFY(!value);
    }
};

WT_TEST(TestNetworkMonitor)
#include "TestNetworkMonitor.moc"
