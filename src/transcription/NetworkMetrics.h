#pragma once
#include <QString>
#include <cstdint>
#include <optional>

// The phases of one finished request, in whole milliseconds; a phase is absent
// when the client did not see both of its ends.
struct NetworkMetrics {
    std::optional<std::int64_t> dnsMs;
    std::optional<std::int64_t> tcpMs;
    std::optional<std::int64_t> tlsMs;
    std::optional<std::int64_t> requestMs;
    std::optional<std::int64_t> responseMs;
    std::optional<std::int64_t> totalMs;
    bool reusedConnection = false;
    QString protocol;  // "http/1.1", "h2", ...; empty when unknown

    // "DNS: 3ms | TCP: 1ms | ... | Total: 40ms", or "Connection: REUSED | ...".
    QString logSummary() const;
};
