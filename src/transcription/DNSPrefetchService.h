#pragma once
#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QStringList>
#include <QThreadPool>
#include <functional>

class Clock;
class Defaults;

// Resolves the service's host names ahead of their first use, so the first
// request does not pay for the lookup. Resolutions run one after another on a
// worker of their own; nothing reads the addresses.
class DNSPrefetchService : public QObject {
    Q_OBJECT
public:
    static constexpr double cacheTTL = 300;
    // Blocking lookup: the numeric addresses in the resolver's order; nullopt on failure.
    using Resolver = std::function<std::optional<QStringList>(const QString& host)>;

    DNSPrefetchService(Defaults& defaults, Clock& clock, Resolver resolver = {}, QObject* parent = nullptr);
    ~DNSPrefetchService() override;
    static DNSPrefetchService& shared();

    void warmup();
    void prefetchDNS(const QString& host);
    // Runs on the worker only.
    void performDNSLookup(const QString& domain);

    std::optional<QDateTime> lastPrefetchTime(const QString& host) const;
    // getaddrinfo; numeric texts of the addresses that convert.
    static std::optional<QStringList> systemResolve(const QString& host);

signals:
    // Main thread, after each lookup (succeeded or not).
    void lookupFinished(const QString& host, bool resolved);

private:
    Defaults& defaults_;
    Clock& clock_;
    Resolver resolver_;
    QThreadPool queue_;
    QHash<QString, QDateTime> lastPrefetch_;
};
