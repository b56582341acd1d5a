/*
 * Looks up the service's host names in advance on a single worker thread. warmup() picks the
 * hosts, prefetchDNS() skips those resolved recently and queues the rest, and performDNSLookup()
 * blocks on the worker, then posts the outcome back to this object's thread. There a success is
 * stamped in lastPrefetch_, which the next prefetchDNS() consults.
 */
#include "transcription/DNSPrefetchService.h"

#include "platform/Clock.h"
#include "platform/Defaults.h"
#include "platform/Log.h"
#include "platform/Platform.h"
#include "transcription/ServiceEndpoints.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QUrl>
#include <netdb.h>
#include <sys/socket.h>
#include <sys/types.h>

DNSPrefetchService::DNSPrefetchService(Defaults& defaults, Clock& clock, Resolver resolver, QObject* parent)
    : QObject(parent), defaults_(defaults), clock_(clock), resolver_(std::move(resolver)) {
    // An empty resolver means the system's own lookup.
    if (!resolver_) resolver_ = &DNSPrefetchService::systemResolve;
    queue_.setMaxThreadCount(1);  // serial: hosts resolve in the order they were queued
}

// Blocks until the queued lookups are through, because they use resolver_ and this object.
DNSPrefetchService::~DNSPrefetchService() { queue_.waitForDone(); }

DNSPrefetchService& DNSPrefetchService::shared() {
    static DNSPrefetchService* instance = new DNSPrefetchService(Defaults::shared(), *Platform::shared().clock);
    return *instance;
}

// Looks up the shared host once when both addresses name the same one. The time logged covers only
// the queueing, since the lookups run on the worker.
void DNSPrefetchService::warmup() {
    const std::int64_t start = clock_.monotonicMs();
    Log::line(QStringLiteral("🌐 DNSPrefetchService: Starting DNS warmup..."));
    const QUrl service(ServiceEndpoints::baseUrl(defaults_));
    const QString serviceHost = service.isValid() ? service.host() : QString();
    if (!serviceHost.isEmpty()) prefetchDNS(serviceHost);
    const QUrl realtime(ServiceEndpoints::realtimeUrl(defaults_));
    if (realtime.isValid() && !realtime.host().isEmpty() && realtime.host() != serviceHost) prefetchDNS(realtime.host());
    Log::line(QStringLiteral("🌐 DNSPrefetchService: Warmup initiated in %1ms").arg(clock_.monotonicMs() - start));
}

void DNSPrefetchService::prefetchDNS(const QString& host) {
    if (const auto last = lastPrefetch_.constFind(host); last != lastPrefetch_.constEnd()) {
        // A host stamped at 12:00:00 is skipped at 12:04:59 and looked up again at 12:05:00, as
        // exactly 300 seconds is no longer below the limit.
        if (static_cast<double>(last->msecsTo(clock_.now())) / 1000.0 < cacheTTL) {
            Log::line(QStringLiteral("🌐 DNSPrefetchService: Skipping ") + host + QStringLiteral(" (recently prefetched)"));
            return;
        }
    }
    QPointer<DNSPrefetchService> self(this);
    queue_.start([self, host, this] {
        if (self) performDNSLookup(host);
    });
}

void DNSPrefetchService::performDNSLookup(const QString& domain) {
    // A measurement of the blocking call itself, on the worker.
    QElapsedTimer timer;
    timer.start();
    const std::optional<QStringList> addresses = resolver_(domain);
    const qint64 ms = timer.elapsed();
    QPointer<DNSPrefetchService> self(this);
    if (!addresses) {
        Log::line(QStringLiteral("❌ DNSPrefetchService: DNS lookup failed for ") + domain);
        // A failure leaves no stamp, so the host can be tried again at once.
        QMetaObject::invokeMethod(this, [self, domain] { if (self) emit self->lookupFinished(domain, false); },
                                  Qt::QueuedConnection);
        return;
    }
    // The line is written before the success is handed over, so whoever sees the
    // success also sees its line.
    if (addresses->isEmpty())
        Log::line(QStringLiteral("✅ DNSPrefetchService: Resolved %1 in %2ms").arg(domain).arg(ms));
    else
        Log::line(QStringLiteral("✅ DNSPrefetchService: Resolved %1 → %2 in %3ms").arg(domain, addresses->first()).arg(ms));
    QMetaObject::invokeMethod(
        this,
        [self, domain] {
            if (!self) return;
            // Stamped on this object's thread and not on the worker, so the hash needs no lock
            // while prefetchDNS() is called on that thread too.
            self->lastPrefetch_.insert(domain, self->clock_.now());
            emit self->lookupFinished(domain, true);
        },
        Qt::QueuedConnection);
}

// Empty for a host that has not yet resolved successfully.
std::optional<QDateTime> DNSPrefetchService::lastPrefetchTime(const QString& host) const {
    if (const auto it = lastPrefetch_.constFind(host); it != lastPrefetch_.constEnd()) return *it;
    return std::nullopt;
}

// Asks for IPv4 and IPv6 alike. Naming one socket type keeps an address from being listed once per
// type. An address that cannot be turned into text is left out, so a success may hold an empty
// list.
std::optional<QStringList> DNSPrefetchService::systemResolve(const QString& host) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* result = nullptr;
    if (getaddrinfo(host.toUtf8().constData(), nullptr, &hints, &result) != 0 || !result) {
        if (result) freeaddrinfo(result);
        return std::nullopt;
    }
    QStringList texts;
    for (addrinfo* a = result; a; a = a->ai_next) {
        char buffer[1025];
        // NI_NUMERICHOST writes the address itself, which avoids a reverse lookup.
        if (getnameinfo(a->ai_addr, a->ai_addrlen, buffer, sizeof buffer, nullptr, 0, NI_NUMERICHOST) == 0)
            texts << QString::fromLatin1(buffer);
    }
    freeaddrinfo(result);
    return texts;
}
