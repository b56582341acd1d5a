/*
 * Turns the phase timings of one request into a single log line, leaving out absent phases.
 */
#include "transcription/NetworkMetrics.h"

#include <QStringList>

QString NetworkMetrics::logSummary() const {
    QStringList parts;
    auto add = [&parts](const char* label, const std::optional<std::int64_t>& ms) {
        if (ms) parts << QStringLiteral("%1: %2ms").arg(QLatin1String(label)).arg(*ms);
    };
    // A reused connection needed no new lookup or handshakes, so one marker stands in for those
    // three phases.
    if (reusedConnection) {
        parts << QStringLiteral("Connection: REUSED");
    } else {
        add("DNS", dnsMs);
        add("TCP", tcpMs);
        add("TLS", tlsMs);
    }
    add("Request", requestMs);
    add("Response", responseMs);
    add("Total", totalMs);
    return parts.join(QStringLiteral(" | "));
}
