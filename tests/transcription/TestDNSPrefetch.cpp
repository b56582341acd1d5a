/*
 * Checks how DNSPrefetchService decides which hosts to look up, with a scripted resolver in place
 * of the system's and a clock the tests move by hand. warmup() takes its hosts from the two URL
 * settings, prefetchDNS() takes one by name, and both report through lookupFinished. The tests
 * wait for that signal, then compare the hosts asked for, the stored prefetch times and the log
 * lines. Where a log line or the final count must be settled, the service is destroyed first,
 * because its destructor runs queued lookups to their end.
 */
#include "support/TestEnvironment.h"
#include "support/TestRegistry.h"
#include "transcription/DNSPrefetchService.h"
#include "transcription/ServiceEndpoints.h"

#include <QMutex>
#include <QSignalSpy>
#include <QTest>

namespace {
// The lambda from resolver() keeps a pointer to this object, so it must outlive the service; each
// test declares it first. The mutex guards against lookups on other threads, while the tests read
// asked without it once the lookups they wait for are over.
struct ScriptedResolver {
    QMutex mutex;
    QStringList asked;
    QHash<QString, std::optional<QStringList>> answers;
    DNSPrefetchService::Resolver resolver() {
        return [this](const QString& host) -> std::optional<QStringList> {
            QMutexLocker locker(&mutex);
            asked << host;
            // Three outcomes can be scripted: a host missing from the table gets these two
            // addresses, a stored nullopt is a failure, and a stored empty list is a success
            // without address text.
            return answers.value(host, QStringList{QStringLiteral("192.0.2.1"), QStringLiteral("2001:db8::1")});
        };
    }
};
}  // namespace

class TestDNSPrefetch : public QObject {
    Q_OBJECT
private slots:
    void sameHostIsResolvedOnce() {
        TestEnvironment env;
        LogCapture logs;
        env.defaults->set(ServiceEndpoints::kBaseUrlKey, "https://api.example.test");
        // Same host as the base URL under another scheme and path, so two settings must lead to
        // one question.
        env.defaults->set(ServiceEndpoints::kRealtimeUrlKey, "wss://api.example.test/app/abcdefghij0123456789");
        ScriptedResolver dns;
        auto service = std::make_unique<DNSPrefetchService>(*env.defaults, env.clock, dns.resolver());
        QSignalSpy finished(service.get(), &DNSPrefetchService::lookupFinished);
        service->warmup();
        QVERIFY(finished.wait(2000));
        service.reset();  // runs every queued lookup to its end
        QCOMPARE(dns.asked, QStringList{"api.example.test"});
        QVERIFY(logs.contains("🌐 DNSPrefetchService: Starting DNS warmup..."));
        QVERIFY(logs.contains("🌐 DNSPrefetchService: Warmup initiated in 0ms"));
        QVERIFY(logs.anyStartsWith("✅ DNSPrefetchService: Resolved api.example.test → 192.0.2.1 in "));
    }

    void twoHostsInOrder() {
        TestEnvironment env;
        env.defaults->set(ServiceEndpoints::kBaseUrlKey, "https://api.example.test");
        env.defaults->set(ServiceEndpoints::kRealtimeUrlKey, "wss://ws.example.test/app/key");
        ScriptedResolver dns;
        DNSPrefetchService service(*env.defaults, env.clock, dns.resolver());
        QSignalSpy finished(&service, &DNSPrefetchService::lookupFinished);
        service.warmup();
        // Two signals are due, and one wait() could return after the first, so the count is
        // polled.
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 2, 2000);
        QCOMPARE(dns.asked, (QStringList{"api.example.test", "ws.example.test"}));
    }

    void recentSuccessIsSkippedForFiveMinutes() {
        TestEnvironment env;
        LogCapture logs;
        ScriptedResolver dns;
        auto service = std::make_unique<DNSPrefetchService>(*env.defaults, env.clock, dns.resolver());
        QSignalSpy finished(service.get(), &DNSPrefetchService::lookupFinished);
        service->prefetchDNS("h.example.test");
        QVERIFY(finished.wait(2000));
        QCOMPARE(finished.last().at(1).toBool(), true);
        QCOMPARE(service->lastPrefetchTime("h.example.test"), std::optional<QDateTime>(env.clock.now()));
        // 299 999 ms is one short of five minutes, so the host is skipped; the later step of 1 ms
        // makes it exactly 300 000, which no longer counts as recent.
        env.clock.advance(299'999);
        service->prefetchDNS("h.example.test");
        QCOMPARE(logs.lines().count("🌐 DNSPrefetchService: Skipping h.example.test (recently prefetched)"), 1);
        env.clock.advance(1);
        service->prefetchDNS("h.example.test");
        QVERIFY(finished.wait(2000));
        service.reset();  // runs every queued lookup to its end
        QCOMPARE(logs.lines().count("🌐 DNSPrefetchService: Skipping h.example.test (recently prefetched)"), 1);
        QCOMPARE(dns.asked.size(), 2);
    }

    void failedLookupIsTriedAgain() {
        TestEnvironment env;
        LogCapture logs;
        ScriptedResolver dns;
        dns.answers.insert("bad.example.test", std::nullopt);
        DNSPrefetchService service(*env.defaults, env.clock, dns.resolver());
        QSignalSpy finished(&service, &DNSPrefetchService::lookupFinished);
        service.prefetchDNS("bad.example.test");
        QVERIFY(finished.wait(2000));
        QCOMPARE(finished.last().at(1).toBool(), false);
        QVERIFY(logs.contains("❌ DNSPrefetchService: DNS lookup failed for bad.example.test"));
        // The clock has not moved, so a success would be skipped here; a failure stores no time
        // and the resolver is asked again.
        service.prefetchDNS("bad.example.test");
        QVERIFY(finished.wait(2000));
        QCOMPARE(dns.asked.size(), 2);
        QVERIFY(!service.lastPrefetchTime("bad.example.test"));
    }

    // Resolved, but no address converted to text: the short line, and it still counts.
    void resolvedWithoutAddressText() {
        TestEnvironment env;
        LogCapture logs;
        ScriptedResolver dns;
        dns.answers.insert("bare.example.test", QStringList{});
        auto service = std::make_unique<DNSPrefetchService>(*env.defaults, env.clock, dns.resolver());
        QSignalSpy finished(service.get(), &DNSPrefetchService::lookupFinished);
        service->prefetchDNS("bare.example.test");
        QVERIFY(finished.wait(2000));
        QCOMPARE(finished.last().at(1).toBool(), true);
        QVERIFY(service->lastPrefetchTime("bare.example.test"));
        service.reset();  // the worker has written its line
        QVERIFY(logs.anyStartsWith("✅ DNSPrefetchService: Resolved bare.example.test in "));
    }

    void systemResolverReadsNumericAddresses() {
        const auto addresses = DNSPrefetchService::systemResolve("127.0.0.1");
        QVERIFY(addresses);
        QCOMPARE(addresses->first(), QStringLiteral("127.0.0.1"));
        // The .invalid domain is reserved and never registered, which makes it a dependable
        // failure for the real resolver.
        QVERIFY(!DNSPrefetchService::systemResolve("no-such-host.invalid"));
    }
};

WT_TEST(TestDNSPrefetch)
#include "TestDNSPrefetch.moc"
