/*
 * Checks the periodic ping against a local HTTP service, from the request on the wire to the log
 * entry, the last values and the completion signal. PingRig connects the service, the settings, a
 * hand-moved clock and the ping service. Two kinds of time are at work: the schedule and the
 * measured durations follow the test clock, while the network runs in real time. Tests therefore
 * wait for requests to arrive and for settled() before they advance the clock again, because a
 * timer firing during an open ping sends nothing.
 */
#include "LocalService.h"
#include "diagnostics/PingService.h"
#include "support/TestEnvironment.h"
#include "support/TestRegistry.h"
#include "transcription/HttpSession.h"
#include "transcription/ServiceEndpoints.h"

#include <QSemaphore>
#include <QTest>

using localservice::RecordedRequest;
using localservice::ScriptedReply;

namespace {
// Members are built in the order declared and destroyed in reverse. ping is constructed from the
// settings, the clock and session, so those must stay above it. The constructor only stores the
// service's address and does not start pinging, which leaves a test free to change the address or
// hold the replies first.
struct PingRig {
    PingRig() {
        service.start();
        env.defaults->set(ServiceEndpoints::kBaseUrlKey, service.baseUrl());
        QObject::connect(&ping, &PingService::pingCompleted,
                         [this](std::optional<double> ms) { completions.append(ms); });
    }
    ~PingRig() { gate.release(100); }  // never leave the stand-in's thread waiting

    // GET /ping answers `reply` only after the test opens the gate, so the test
    // can move the clock while the request is on the wire.
    void holdReplies(ScriptedReply reply = {}) {
        // The handler keeps its own copy of reply because it runs after holdReplies has returned.
        // One release of the gate lets one request through; after 5 seconds without one the reply
        // goes out anyway, so a failed test cannot hang.
        service.setHandler("GET", "/ping", [this, reply](const RecordedRequest&) {
            (void)gate.tryAcquire(1, 5000);
            return reply;
        });
    }
    // Both sides must be done: the ping service has handled its result and the session has nothing
    // left to send or receive.
    bool settled() const { return !ping.isPingInFlight() && session.pendingRequests() == 0; }
    int pings() const { return static_cast<int>(service.requests("GET", "/ping").size()); }

    TestEnvironment env;
    LogCapture logs;
    localservice::LocalService service;
    QSemaphore gate;
    HttpSession session{HttpSession::systemConfiguration()};
    PingService ping{*env.defaults, env.clock, session};
    QList<std::optional<double>> completions;
};
}  // namespace

class TestPingService : public QObject {
    Q_OBJECT
private slots:
    void startPingsAtOnceThenEvery45Seconds() {
        PingRig r;
        QVERIFY(!r.ping.isRunning());
        r.ping.start();
        // A second start must change nothing: there is still one timer and one log line, and no
        // extra ping.
        r.ping.start();
        QVERIFY(r.ping.isRunning());
        QCOMPARE(r.env.clock.pendingTimers(), 1);
        QCOMPARE(r.logs.lines().count("🏓 PingService: Starting with 45s interval"), 1);
        QVERIFY(r.service.waitForRequests("GET", "/ping", 1));
        QTRY_VERIFY(r.settled());

        // A send is queued synchronously, so "nothing pending" right after the
        // advance means the timer did not fire.
        r.env.clock.advance(PingService::kIntervalMs - 1);
        QVERIFY(r.settled());
        QCOMPARE(r.pings(), 1);

        // This is the last millisecond of the 45 seconds. The timer fires inside advance(), so the
        // ping is in flight as soon as the call returns.
        r.env.clock.advance(1);
        QVERIFY(r.ping.isPingInFlight());
        QVERIFY(r.service.waitForRequests("GET", "/ping", 2));
        QTRY_VERIFY(r.settled());
        r.env.clock.advance(PingService::kIntervalMs);
        QVERIFY(r.service.waitForRequests("GET", "/ping", 3));
        QTRY_VERIFY(r.settled());
        QCOMPARE(r.pings(), 3);
        QCOMPARE(r.ping.pingLogs().size(), 3);
    }

    void aPingStillInFlightIsNotSentTwice() {
        PingRig r;
        r.holdReplies();
        r.ping.start();
        QVERIFY(r.service.waitForRequests("GET", "/ping", 1));

        // The timer fires while the first reply is still held. The pending count stays at 1, so
        // that firing is skipped, and the counts after the release show it was not queued for
        // later either.
        r.env.clock.advance(PingService::kIntervalMs);
        QCOMPARE(r.session.pendingRequests(), 1);
        r.gate.release();
        QTRY_VERIFY(r.settled());
        QCOMPARE(r.pings(), 1);
        QCOMPARE(r.ping.pingLogs().size(), 1);

        // The schedule goes on once the ping is back.
        r.gate.release();
        // The gate was opened beforehand, so this reply is not held up.
        r.env.clock.advance(PingService::kIntervalMs);
        QVERIFY(r.service.waitForRequests("GET", "/ping", 2));
        QTRY_VERIFY(r.settled());
    }

    void theRequestIsAPlainGetOfThePingPath() {
        PingRig r;
        // A trailing slash on the base URL does not double the path's.
        r.env.defaults->set(ServiceEndpoints::kBaseUrlKey, r.service.baseUrl() + "/");
        r.ping.start();
        QVERIFY(r.service.waitForRequests("GET", "/ping", 1));
        const RecordedRequest sent = r.service.requests("GET", "/ping").first();
        QCOMPARE(sent.method, QString("GET"));
        QCOMPARE(sent.path, QString("/ping"));
        QCOMPARE(sent.query, QString());
        QCOMPARE(sent.header("host"), QStringLiteral("127.0.0.1:%1").arg(r.service.port()).toUtf8());
        QCOMPARE(sent.body, QByteArray());
        // No header of its own: no token, no body headers, no cookies.
        for (const QByteArray name : {"authorization", "content-type", "content-length", "cookie", "x-device-id"})
            QVERIFY2(!sent.headers.contains(name), name.constData());
        // Let the reply be handled before the rig is destroyed.
        QTRY_VERIFY(r.settled());
    }

    void eachOutcomeIsRecordedAndLogged_data() {
        QTest::addColumn<int>("status");  // 0: the connection drops
        QTest::addColumn<bool>("success");
        QTest::addColumn<QString>("error");  // empty: the transport's description
        QTest::addColumn<QString>("line");   // empty: "Ping FAILED" with that description

        QTest::newRow("200 is a success") << 200 << true << "" << "🏓 Ping: 120ms - Status: 200";
        // Only 200 counts as success; other 2xx answers are failures too, though they are logged
        // with their status like the rest.
        QTest::newRow("201 is a failure") << 201 << false << "HTTP 201" << "🏓 Ping: 120ms - Status: 201";
        QTest::newRow("204 is a failure") << 204 << false << "HTTP 204" << "🏓 Ping: 120ms - Status: 204";
        QTest::newRow("500 is a failure") << 500 << false << "HTTP 500" << "🏓 Ping: 120ms - Status: 500";
        // No status arrives here, and the wording of the error belongs to the transport, so the
        // test takes it from the entry itself.
        QTest::newRow("a dropped connection is a transport failure") << 0 << false << "" << "";
    }
    void eachOutcomeIsRecordedAndLogged() {
        QFETCH(int, status);
        QFETCH(bool, success);
        QFETCH(QString, error);
        QFETCH(QString, line);

        PingRig r;
        ScriptedReply reply = status == 0 ? ScriptedReply::dropped() : ScriptedReply::json(status, "{}");
        r.holdReplies(reply);
        r.ping.start();
        QVERIFY(r.service.waitForRequests("GET", "/ping", 1));
        // The request is on the wire and its reply is held, so exactly 120 ms pass on the test
        // clock between sending and answering, however long the real exchange takes.
        r.env.clock.advance(120);
        // The clock stands still from here on, so this is also the time at which the reply will be
        // handled.
        const QDateTime answeredAt = r.env.clock.now();
        r.gate.release();
        QTRY_VERIFY(r.settled());

        QCOMPARE(r.ping.pingLogs().size(), 1);
        const PingService::PingLog entry = r.ping.pingLogs().first();
        QCOMPARE(entry.responseTimeMs, 120);
        QCOMPARE(entry.success, success);
        QCOMPARE(entry.timestamp, answeredAt);
        QVERIFY(!entry.id.isNull());
        if (success) {
            QVERIFY(!entry.error);
        } else {
            QVERIFY(entry.error && !entry.error->isEmpty());
            if (!error.isEmpty()) QCOMPARE(*entry.error, error);
        }
        // An empty line marks the dropped connection; the log must carry the same description as
        // the entry.
        if (line.isEmpty()) line = "🏓 Ping FAILED: 120ms - " + entry.error.value_or(QString());
        QVERIFY2(r.logs.contains(line), qPrintable(r.logs.lines().join('\n')));
        // Failed or not, the last values follow the ping.
        QCOMPARE(r.ping.lastResponseTimeMs(), std::optional<int>(120));
        QCOMPARE(r.ping.lastPingTime(), std::optional<QDateTime>(answeredAt));
        // One ping gives one completion. A failure completes without a value, even though its 120
        // ms are kept in the entry and as the last response time.
        QCOMPARE(r.completions, (QList<std::optional<double>>{success ? std::optional<double>(120) : std::nullopt}));
    }

    void onlyHttpAndHttpsAddressesArePinged_data() {
        QTest::addColumn<QString>("baseUrl");
        // The http scheme alone is not enough: this address is refused because of its host.
        QTest::newRow("plain http to another machine") << "http://example.com";
        QTest::newRow("another scheme") << "ftp://127.0.0.1:21";
        QTest::newRow("no host") << "https://";
    }
    void onlyHttpAndHttpsAddressesArePinged() {
        QFETCH(QString, baseUrl);
        PingRig r;
        r.env.defaults->set(ServiceEndpoints::kBaseUrlKey, baseUrl);
        r.ping.start();
        // The address is refused before anything is sent, yet the attempt is still logged and
        // completed, all within start().
        QCOMPARE(r.session.pendingRequests(), 0);
        QVERIFY(!r.ping.isPingInFlight());
        QCOMPARE(r.ping.pingLogs().size(), 1);
        QCOMPARE(r.ping.pingLogs().first().responseTimeMs, 0);
        QCOMPARE(r.ping.pingLogs().first().success, false);
        QCOMPARE(r.ping.pingLogs().first().error, std::optional<QString>("Invalid URL"));
        // Unlike a ping that was sent and failed, a refused address leaves the last values unset.
        QVERIFY(!r.ping.lastPingTime());
        QVERIFY(!r.ping.lastResponseTimeMs());
        QCOMPARE(r.completions, (QList<std::optional<double>>{std::nullopt}));
        // Still scheduled: a corrected setting is used at the next firing.
        r.env.defaults->set(ServiceEndpoints::kBaseUrlKey, r.service.baseUrl());
        r.env.clock.advance(PingService::kIntervalMs);
        QVERIFY(r.service.waitForRequests("GET", "/ping", 1));
        QTRY_VERIFY(r.settled());
    }

    void theLogKeepsTheNewest50() {
        PingRig r;
        // Entries are added directly, without the network, numbered 1 to 51 so that each can be
        // told by its time. New ones go to the front: 51 is first, 1 has been dropped and 2 is
        // last.
        for (int i = 1; i <= 51; ++i) r.ping.addLog(i, true, std::nullopt);
        QCOMPARE(r.ping.pingLogs().size(), 50);
        QCOMPARE(r.ping.pingLogs().first().responseTimeMs, 51);
        QCOMPARE(r.ping.pingLogs().last().responseTimeMs, 2);
    }

    void theAverageCountsSuccessfulEntriesOnly_data() {
        QTest::addColumn<QList<int>>("times");
        QTest::addColumn<QList<bool>>("successes");
        QTest::addColumn<std::optional<int>>("average");
        // 100 and 201 average 150.5, which is cut to 150; the failed 5000 counts in neither the
        // sum nor the divisor.
        QTest::newRow("failures are left out and the mean is truncated")
            << QList<int>{100, 201, 5000} << QList<bool>{true, true, false} << std::optional<int>(150);
        // Without a successful entry the result is empty rather than 0, which would read as an
        // instant reply.
        QTest::newRow("only failures: no average") << QList<int>{80, 90} << QList<bool>{false, false}
                                                   << std::optional<int>();
        QTest::newRow("an empty log: no average") << QList<int>{} << QList<bool>{} << std::optional<int>();
    }
    void theAverageCountsSuccessfulEntriesOnly() {
        QFETCH(QList<int>, times);
        QFETCH(QList<bool>, successes);
        QFETCH(std::optional<int>, average);
        PingRig r;
        // The two lists run in parallel, one time and one outcome per entry, and only failures get
        // an error text.
        for (qsizetype i = 0; i < times.size(); ++i)
            r.ping.addLog(times.at(i), successes.at(i),
                          successes.at(i) ? std::nullopt : std::optional<QString>("HTTP 500"));
        QCOMPARE(r.ping.averageResponseTimeMs(), average);
    }
};

WT_TEST(TestPingService)
#include "TestPingService.moc"
