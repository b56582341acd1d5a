/*
 * Checks the session manager's warm-up request, its hourly keep-alive ping, its reaction to losing
 * and regaining the network, and its timing from key release to paste. Tests that need a NetRig
 * build their own, so settings, logs and clock start afresh. Two kinds of time meet here:
 * advancing rig.env.clock moves timers and logged milliseconds, while a signal spy's wait runs the
 * event loop until the loopback reply arrives. A spy must therefore exist before the call whose
 * signal it awaits, and settle() comes before a claim that no further request was sent.
 */
#include "NetRig.h"
#include "support/EventDrain.h"
#include "support/TestRegistry.h"

#include <QSignalSpy>
#include <QTest>
#include <thread>

using localservice::ScriptedReply;

// Qt Test runs each private slot as a test of its own, except that metadataSummary_data supplies
// the rows for metadataSummary. The class has no data members, so no slot depends on another
// having run.
class TestAPISessionManager : public QObject {
    Q_OBJECT
private slots:
    // Follows one manager through three requests: the warm-up at 0 s and pings at 3600 s and 7200
    // s on the test clock.
    void warmupAtStartThenKeepAliveAfterAnHour() {
        NetRig rig;
        QVERIFY(rig.timingLogged("NETWORK", "Network monitoring setup complete"));
        QVERIFY(!rig.sessions.hasSession());
        QSignalSpy warmed(&rig.sessions, &APISessionManager::warmupFinished);
        rig.sessions.warmupConnection();
        QVERIFY(rig.sessions.hasSession());
        std::vector<HttpRequest> sent;
        // The warm-up is already under way, but its completion needs the event loop, which has not
        // run since. The recorder is therefore attached in time to see it.
        NetRig::recordRequests(rig.sessions.session(), sent);
        QVERIFY(rig.timingLogged("WARMUP", "Starting connection warmup to 127.0.0.1..."));
        // The figure is 0 because the test clock has not moved; the real duration of the exchange
        // never shows in these lines.
        QVERIFY(rig.timingLogged("WARMUP", "URLSession initialized: 0ms"));
        QVERIFY(warmed.wait(3000));
        QCOMPARE(warmed.first().first().toBool(), true);
        QVERIFY(rig.timingLogged("WARMUP", "Warmup complete: Status 200, Request: 0ms, Total: 0ms"));
        QVERIFY(rig.logs.contains("🔥 Connection warmed up in 0ms (TCP+TLS established)"));
        QVERIFY(rig.timingLogged("KEEPALIVE", "Keep-alive timer started (interval: 3600s)"));
        QVERIFY(rig.sessions.isKeepAliveRunning());
        const auto ping = rig.service.requests("HEAD", "/api/ping");
        QCOMPARE(ping.size(), 1);
        // Looks at what arrived at the service, which would also reveal a header added below the
        // manager. The checks on sent[0] further down cover only what the manager itself asked
        // for.
        QVERIFY(ping[0].header("authorization").isEmpty());
        QVERIFY(ping[0].header("user-agent").isEmpty());
        QCOMPARE(sent.size(), size_t(1));
        QCOMPARE(sent[0].method, QByteArray("HEAD"));
        QCOMPARE(sent[0].timeoutMs, 10'000);  // the warm-up waits 10 s
        QVERIFY(sent[0].body.isEmpty() && sent[0].headers.isEmpty() && sent[0].bearerToken.isEmpty());

        QSignalSpy pinged(&rig.sessions, &APISessionManager::keepAlivePingFinished);
        // One millisecond short of the 3,600,000 ms interval. The single millisecond added after
        // the check completes it, so the pair pins the interval exactly.
        rig.env.clock.advance(3599'999);
        QVERIFY(rig.settle());
        QCOMPARE(pinged.size(), 0);
        QCOMPARE(rig.service.requests("HEAD", "/api/ping").size(), 1);
        rig.env.clock.advance(1);
        QVERIFY(pinged.wait(3000));
        QCOMPARE(rig.service.requests("HEAD", "/api/ping").size(), 2);
        QVERIFY(rig.timingLogged("KEEPALIVE", "Keep-alive ping: 0ms (Status: 200)"));
        QCOMPARE(sent.size(), size_t(2));
        QCOMPARE(sent[1].method, QByteArray("HEAD"));
        QCOMPARE(sent[1].timeoutMs, 5'000);  // a keep-alive ping waits 5 s
        QVERIFY(sent[1].headers.isEmpty() && sent[1].bearerToken.isEmpty());
        // A second full interval shows that the timer repeats and does not fire just once.
        rig.env.clock.advance(3600'000);
        QVERIFY(pinged.wait(3000));
        QCOMPARE(rig.service.requests("HEAD", "/api/ping").size(), 3);
    }

    // The upload's session: 30 s per request, 60 s per resource, four connections per host.
    void tunedSessionCarriesTheUpload() {
        NetRig rig;
        // No warm-up has run, so this call itself makes the session, and that is what writes the
        // log line checked below.
        const HttpSession::Configuration& c = rig.sessions.session().configuration();
        QCOMPARE(c.requestTimeoutMs, 30'000);
        QCOMPARE(c.resourceTimeoutMs, 60'000);
        QCOMPARE(c.maxConnectionsPerHost, 4);
        QVERIFY(rig.logs.contains("🔧 APISessionManager: Initialized optimized URLSession with metrics delegate"));
        QCOMPARE(&rig.sessions.session(), &rig.sessions.session());  // made once
    }

    // The warm-up's total runs from its start, the request time from the send:
    // a session that takes 7 ms to make shows in the total only.
    void warmupTotalsCountFromTheStart() {
        NetRig rig;
        // A second manager on the rig's parts. It differs from rig.sessions in its last argument,
        // the function that makes the session.
        APISessionManager manager(*rig.env.defaults, rig.env.clock, rig.monitor, rig.timingLog, rig.records,
                                  rig.notifications, [&rig] {
                                      // The clock moves after the warm-up has noted its start and
                                      // before the request is sent. That gives 7 ms for making the
                                      // session, 0 ms for the request and 7 ms in total.
                                      rig.env.clock.advance(7);
                                      return std::make_unique<HttpSession>(HttpSession::tunedConfiguration());
                                  });
        QSignalSpy warmed(&manager, &APISessionManager::warmupFinished);
        manager.warmupConnection();
        QVERIFY(rig.timingLogged("WARMUP", "URLSession initialized: 7ms"));
        QVERIFY(warmed.wait(3000));
        QVERIFY(rig.timingLogged("WARMUP", "Warmup complete: Status 200, Request: 0ms, Total: 7ms"));
        QVERIFY(rig.logs.contains("🔥 Connection warmed up in 7ms (TCP+TLS established)"));
        QVERIFY(rig.logs.contains("💓 Keep-alive timer started (every 3600s)"));
    }

    // Only offline stops the keep-alive: a change report read while the status is
    // still unknown re-warms.
    void unknownStatusRewarms() {
        NetRig rig;
        QSignalSpy warmed(&rig.sessions, &APISessionManager::warmupFinished);
        // Guards the premise: the slot is called directly below, because a report sent through the
        // monitor would change the status from unknown.
        QCOMPARE(rig.monitor.currentStatus(), NetworkStatus::unknown);
        rig.sessions.networkDidReconnect();
        QVERIFY(rig.timingLogged("NETWORK", "Network reconnected - re-warming connection"));
        QVERIFY(rig.logs.contains("🌐 Network reconnected - re-warming connection..."));
        QVERIFY(warmed.wait(3000));
        QVERIFY(rig.sessions.isKeepAliveRunning());
    }

    void failedPingKeepsTheTimer() {
        NetRig rig;
        QSignalSpy warmed(&rig.sessions, &APISessionManager::warmupFinished);
        rig.sessions.warmupConnection();
        QVERIFY(warmed.wait(3000));
        // Changed only after a successful warm-up, so the timer is already running. The ping goes
        // to the new address, which shows that the manager does not keep the one it warmed up.
        rig.env.defaults->set(ServiceEndpoints::kBaseUrlKey, QStringLiteral("http://127.0.0.1:%1").arg(refusedPort()));
        QSignalSpy pinged(&rig.sessions, &APISessionManager::keepAlivePingFinished);
        rig.env.clock.advance(3600'000);
        QVERIFY(pinged.wait(3000));
        QCOMPARE(pinged.first().first().toBool(), false);
        QVERIFY(rig.timingLogged("KEEPALIVE", "Keep-alive ping failed: Could not connect to the server."));
        QVERIFY(rig.sessions.isKeepAliveRunning());
        // A failed warm-up neither starts nor stops the keep-alive.
        rig.sessions.warmupConnection();
        QVERIFY(warmed.wait(3000));
        // The spy still holds the first, successful warm-up, so the failure has to be read from
        // last().
        QCOMPARE(warmed.last().first().toBool(), false);
        QVERIFY(rig.sessions.isKeepAliveRunning());
        QCOMPARE(rig.timingCount("KEEPALIVE", "Keep-alive timer stopped"), 0);
        // The one start belongs to the first warm-up; neither failure added a start or a stop.
        QCOMPARE(rig.timingCount("KEEPALIVE", "Keep-alive timer started"), 1);
    }

    // Any HTTP reply proves that the connection was made, which is the point of warming up. A 500
    // therefore starts the keep-alive just as a 200 does.
    void errorStatusCountsAsWarm() {
        NetRig rig;
        rig.service.enqueue("HEAD", "/api/ping", ScriptedReply::json(500, ""));
        QSignalSpy warmed(&rig.sessions, &APISessionManager::warmupFinished);
        rig.sessions.warmupConnection();
        QVERIFY(warmed.wait(3000));
        QVERIFY(rig.timingLogged("WARMUP", "Warmup complete: Status 500, Request: 0ms, Total: 0ms"));
        QVERIFY(rig.sessions.isKeepAliveRunning());
    }

    void unreachableServiceLeavesNoTimerAndNoRetry() {
        NetRig rig;
        rig.env.defaults->set(ServiceEndpoints::kBaseUrlKey, QStringLiteral("http://127.0.0.1:%1").arg(refusedPort()));
        QSignalSpy warmed(&rig.sessions, &APISessionManager::warmupFinished);
        rig.sessions.warmupConnection();
        QVERIFY(warmed.wait(3000));
        QCOMPARE(warmed.first().first().toBool(), false);
        QCOMPARE(rig.timingCount("WARMUP", "Warmup failed after 0ms: Could not connect to the server."), 1);
        QVERIFY(rig.logs.contains("⚠️ Connection warmup failed: Could not connect to the server."));
        QVERIFY(!rig.sessions.isKeepAliveRunning());
        // Two whole keep-alive intervals pass. A timer started in spite of the failure, or a retry
        // due within two hours, would show up as a second finished warm-up or a second "Starting"
        // line.
        rig.env.clock.advance(7200'000);
        QVERIFY(rig.settle());
        QCOMPARE(warmed.size(), 1);
        QCOMPARE(rig.timingCount("WARMUP", "Starting connection warmup to "), 1);
    }

    void invalidUrlIsLogged() {
        NetRig rig;
        rig.env.defaults->set(ServiceEndpoints::kBaseUrlKey, QStringLiteral("not a url"));
        rig.sessions.warmupConnection();
        // Checked without waiting: the address is rejected inside warmupConnection(), before a
        // session is made, so no signal has to be awaited.
        QVERIFY(rig.timingLogged("WARMUP", "Warmup failed: Invalid URL"));
        QVERIFY(!rig.sessions.hasSession());
    }

    // Walks through online, offline and online again, and uses the number of pings the service
    // received to tell a silent hour from a new warm-up.
    void offlineStopsAndReconnectRewarms() {
        NetRig rig;
        QSignalSpy warmed(&rig.sessions, &APISessionManager::warmupFinished);
        // The first report after start-up is always a change: it warms up too.
        rig.goOnline();
        QVERIFY(rig.timingLogged("NETWORK", "Network reconnected - re-warming connection"));
        QVERIFY(warmed.wait(3000));
        QVERIFY(rig.sessions.isKeepAliveRunning());

        rig.goOffline();
        QVERIFY(rig.timingLogged("NETWORK", "Network went offline - stopping keep-alive"));
        QVERIFY(rig.logs.contains("📴 Network offline - stopping keep-alive"));
        QVERIFY(rig.timingLogged("KEEPALIVE", "Keep-alive timer stopped"));
        QVERIFY(!rig.sessions.isKeepAliveRunning());
        // The hour would have brought a second ping had the timer survived. The count stays at the
        // 1 from the first warm-up.
        rig.env.clock.advance(3600'000);
        QVERIFY(rig.settle());
        QCOMPARE(rig.service.requests("HEAD", "/api/ping").size(), 1);

        rig.goOnline();
        QVERIFY(warmed.wait(3000));
        QCOMPARE(rig.service.requests("HEAD", "/api/ping").size(), 2);
        QVERIFY(rig.sessions.isKeepAliveRunning());
        // Two successful warm-ups in a row: still exactly one timer.
        rig.sessions.warmupConnection();
        QVERIFY(warmed.wait(3000));
        // Counts what is pending on the shared test clock. A result of 1 means that the second
        // warm-up did not add a timer beside the first, and also that nothing else in the rig has
        // one waiting.
        QCOMPARE(rig.env.clock.pendingTimers(), 1);
    }

    void tickWhileOfflineIsSkipped() {
        NetRig rig;
        rig.goOffline();
        // Going offline stops the keep-alive, so it is started by hand afterwards; that is how a
        // tick can meet the offline status.
        rig.sessions.startKeepAlive();
        rig.env.clock.advance(3600'000);
        // The tick runs inside advance(), so its log line is there without running the event loop.
        QVERIFY(rig.timingLogged("KEEPALIVE", "Keep-alive skipped (offline)"));
        QVERIFY(!rig.sessions.hasSession());  // nothing was sent
        QVERIFY(rig.settle());
        QCOMPARE(rig.service.requests("HEAD", "/api/ping").size(), 0);
        QVERIFY(rig.sessions.isKeepAliveRunning());  // the timer goes on
    }

    void keepAlivePingDoesNotOverwriteTheDictationsMetrics() {
        NetRig rig;
        QSignalSpy warmed(&rig.sessions, &APISessionManager::warmupFinished);
        rig.sessions.warmupConnection();
        QVERIFY(warmed.wait(3000));
        // Opens the current record, without which the update below would have no dictation to
        // write to.
        rig.sessions.markKeyRelease();
        // Marker values take the place of an upload's measurements. If the ping's metrics went
        // into the current record, 11 and 222 would be replaced.
        rig.records.updateCurrentRecord([](TimingRecord& r) {
            r.dnsMs = 11;
            r.networkTotalMs = 222;
        });
        QSignalSpy pinged(&rig.sessions, &APISessionManager::keepAlivePingFinished);
        rig.env.clock.advance(3600'000);
        QVERIFY(pinged.wait(3000));
        QVERIFY(rig.logs.anyStartsWith("📊 [Network Metrics] "));
        QCOMPARE(rig.records.currentRecord()->dnsMs, std::optional<std::int64_t>(11));
        QCOMPARE(rig.records.currentRecord()->networkTotalMs, std::optional<std::int64_t>(222));
        QVERIFY(rig.timingLogged("NETWORK", "Protocol: http/1.1"));
    }

    // The clock passes through release at 0, conversion at 120, call at 150, response at 550 and
    // paste at 600 ms. The parts in the summary add up to 570, not 600, because the 30 ms between
    // conversion and call belong to no part.
    void endToEndMarks() {
        NetRig rig;
        auto& s = rig.sessions;
        s.markConversionComplete();  // no record: nothing at all
        QVERIFY(!rig.records.currentRecord());
        s.markKeyRelease();
        QVERIFY(rig.logs.contains("⏱️ [E2E] Key Released - Timing started"));
        rig.env.clock.advance(120);
        s.markConversionComplete();
        QVERIFY(rig.timingLogged("E2E", "Audio Conversion: +120ms from key release"));
        rig.env.clock.advance(30);
        s.markAPICallStart();
        // This mark is counted from the key release (120 + 30), whereas the response below is
        // counted from the start of the call (550 - 150 = 400).
        QVERIFY(rig.timingLogged("E2E", "API Call Started: +150ms from key release"));
        QCOMPARE(rig.records.currentRecord()->requestTime, std::optional<QDateTime>(rig.env.clock.now()));
        rig.env.clock.advance(400);
        s.markAPICallEnd();
        QVERIFY(rig.timingLogged("E2E", "API Response: 400ms"));
        QCOMPARE(rig.records.currentRecord()->apiLatencyMs, std::optional<std::int64_t>(400));
        rig.env.clock.advance(50);
        s.markTextPasted();
        QVERIFY(rig.logs.contains("⏱️ TIMING SUMMARY: Conversion: 120ms | API: 400ms | Post-API: 50ms | Total E2E: 600ms"));
        QVERIFY(rig.timingLogged("E2E", "━━━ E2E SUMMARY: Conversion: 120ms | API: 400ms | Post-API: 50ms | Total: 600ms ━━━"));
        QVERIFY(rig.logs.contains(QString(51, QChar(0x2501))));
        // Pasting ends the dictation: the running timing is cleared and its record moves to the
        // finished ones, which is why the checks below read records() and not currentRecord().
        QVERIFY(!s.currentE2ETiming());
        QCOMPARE(rig.records.records().size(), 1);
        const TimingRecord& done = rig.records.records().first();
        QCOMPARE(done.postApiMs, std::optional<std::int64_t>(50));
        QCOMPARE(done.totalE2EMs, std::optional<std::int64_t>(600));
        QCOMPARE(done.conversionMs, std::optional<std::int64_t>(120));
        QStringList events;
        for (const auto& e : done.events) events << e.name;
        QVERIFY2(events.contains("Audio Converted (M4A)") && events.contains("API Call Started"),
                 qPrintable(events.join(", ")));
        QCOMPARE(done.events.last().name, QStringLiteral("Text Pasted"));
        // Comparing the number of lines shows that a paste without a running dictation logs
        // nothing at all, not merely no summary.
        const int lines = rig.logs.lines().size();
        s.markTextPasted();  // the record is gone
        QCOMPARE(rig.logs.lines().size(), lines);
    }

    void aConversionMarkFromAWorkerKeepsItsOwnTime() {
        // The file is ready when the worker says so; a main thread that gets to
        // the record later must not stretch the figure.
        NetRig rig;
        auto& s = rig.sessions;
        s.markKeyRelease();
        rig.env.clock.advance(25);
        // join() makes sure the mark is taken at 25 ms. Without it the worker would race with the
        // clock's next step, and the result would vary from run to run.
        std::thread([&s] { s.markConversionComplete(); }).join();
        rig.env.clock.advance(900);  // the main thread was busy meanwhile
        // The worker's mark reaches the record through a posted event, so it has to be drained
        // before the log or the record is checked.
        testing_support::drainPostedEvents();
        QVERIFY(rig.timingLogged("E2E", "Audio Conversion: +25ms from key release"));
        QCOMPARE(rig.records.currentRecord()->conversionMs, std::optional<std::int64_t>(25));
        QCOMPARE(s.currentE2ETiming()->conversionEndTime,
                 std::optional<std::int64_t>(s.currentE2ETiming()->keyReleaseTime + 25));

        // A mark that arrives after the next key release belongs to the earlier dictation.
        std::thread([&s] { s.markConversionComplete(); }).join();
        // The queued mark carries 925 ms and the next key release comes at 935 ms. The step puts
        // the mark clearly before that release, and with no drain in between it is still waiting
        // when the new dictation begins.
        rig.env.clock.advance(10);
        s.markKeyRelease();
        testing_support::drainPostedEvents();
        // The late mark is dropped and not applied to the new dictation, where it would lie before
        // the key release.
        QCOMPARE(s.currentE2ETiming()->conversionEndTime, std::optional<std::int64_t>());
        QCOMPARE(rig.records.currentRecord()->conversionMs, std::optional<std::int64_t>());
    }

    // The end of the call is marked at 10 ms and the paste at 20 ms, with neither a conversion nor
    // a call start. The summary leaves out both missing parts but still gives 20 - 10 = 10 ms
    // after the call.
    void pasteWithoutConversionMark() {
        NetRig rig;
        rig.sessions.markKeyRelease();
        rig.env.clock.advance(10);
        rig.sessions.markAPICallEnd();  // no start: the end is kept, nothing else
        QVERIFY(!rig.logs.anyStartsWith("⏱️ [E2E] API Response"));
        QCOMPARE(rig.records.currentRecord()->apiLatencyMs, std::optional<std::int64_t>());
        QVERIFY(rig.sessions.currentE2ETiming()->apiCallEndTime.has_value());
        rig.env.clock.advance(10);
        rig.sessions.markTextPasted();
        QVERIFY(rig.logs.contains("⏱️ TIMING SUMMARY: Post-API: 10ms | Total E2E: 20ms"));
        // The finished record stores 0 for the missing conversion, although the summary line omits
        // it. A reader of records cannot tell the two cases apart by this field.
        QCOMPARE(rig.records.records().first().conversionMs, std::optional<std::int64_t>(0));
    }

    void metadataSummary_data() {
        QTest::addColumn<int>("bitRate");
        QTest::addColumn<bool>("allFields");
        QTest::addColumn<QString>("expected");
        // A bit rate of -1 tells the test to leave the field unset, so the row shows that absent
        // fields vanish from the text together with their separators.
        QTest::newRow("duration and size only") << -1 << false << "Duration: 2.3s | Size: 10.0KB";
        // 64999 / 1000 gives 64 with the remainder dropped; rounding to the nearest would give 65.
        QTest::newRow("bit rate rounds down") << 64999 << false << "Duration: 2.3s | Size: 10.0KB | Bitrate: 64kbps";
        // The eleven-letter UID is cut to its first eight letters, followed by dots.
        QTest::newRow("every field, in order") << 65000 << true
                                               << "UID: abcdefgh... | Duration: 2.3s | Size: 10.0KB | Sample: 16000Hz | Bitrate: 65kbps";
    }
    void metadataSummary() {
        QFETCH(int, bitRate);
        QFETCH(bool, allFields);
        QFETCH(QString, expected);
        // Needs no rig: the summary is worked out from the fields alone. 2.34 s is shown as 2.3,
        // and 10240 bytes / 1024 as 10.0KB.
        APISessionManager::E2ETiming t;
        t.audioDurationSeconds = 2.34;
        t.audioFileSizeBytes = 10240;
        if (bitRate >= 0) t.bitRate = bitRate;
        if (allFields) {
            t.localUID = QStringLiteral("abcdefghijk");
            t.sampleRate = 16000.75;  // truncated, not rounded
        }
        QCOMPARE(t.metadataSummary(), expected);
    }
};

// Registers the class with the test runner. The moc include after it is needed because a class
// with Q_OBJECT is defined in this source file and not in a header.
WT_TEST(TestAPISessionManager)
#include "TestAPISessionManager.moc"
