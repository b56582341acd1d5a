/*
 * Pings the server at a fixed interval and keeps a bounded log of the outcomes, newest first.
 * start() sets up the repeating timer and sends the first ping at once; performPing() allows one
 * request at a time and handles its result in the completion callback. Every outcome is logged
 * before pingCompleted is emitted, so a listener already finds the new entry. The average is
 * computed from that same log.
 */
#include "diagnostics/PingService.h"

#include "platform/Defaults.h"
#include "platform/Log.h"
#include "platform/Platform.h"
#include "transcription/HttpSession.h"
#include "transcription/ServiceEndpoints.h"

PingService::PingService(Defaults& defaults, Clock& clock, HttpSession& session, QObject* parent)
    : QObject(parent), defaults_(defaults), clock_(clock), session_(session) {}

// The timers and the pending completion are bound to this object and die with it.
PingService::~PingService() = default;

PingService& PingService::shared() {
    static PingService* instance =
        new PingService(Defaults::shared(), *Platform::shared().clock, HttpSession::systemShared());
    return *instance;
}

void PingService::start() {
    // A second timer would overwrite timer_, leaving the first one running with no handle to
    // cancel it.
    if (isRunning()) return;
    Log::line(QStringLiteral("🏓 PingService: Starting with %1s interval").arg(kIntervalMs / 1000));
    // The timer exists before the first ping, so isRunning() holds from here on.
    timer_ = clock_.repeating(kIntervalMs, this, [this] { performPing(); });
    performPing();
}

// A request already sent is not cancelled here; its result is still logged and emitted.
void PingService::stop() {
    clock_.cancel(timer_);
    timer_ = Clock::kNoTimer;
}

void PingService::performPing() {
    // With a 10 s time-out a ping never outlives the 45 s interval on a real clock;
    // the guard keeps a stalled session from piling up pings.
    if (inFlight_) return;

    const QUrl url = ServiceEndpoints::apiUrl(defaults_, kPingEndpoint);
    // A refused address is logged as a failure of 0 ms without sending anything, and the last ping
    // time and last response time keep their earlier values.
    if (!ServiceEndpoints::isPermittedRequestUrl(url)) {
        addLog(0, false, QStringLiteral("Invalid URL"));
        emit pingCompleted(std::nullopt);
        return;
    }

    HttpRequest request;
    request.method = "GET";
    request.url = url;
    request.timeoutMs = kTimeoutMs;
    // Set before send(): if the completion ran inside that call, setting the flag afterwards would
    // leave it stuck and block all later pings.
    inFlight_ = true;
    // Monotonic time keeps changes to the wall clock out of the measured duration.
    const std::int64_t started = clock_.monotonicMs();
    session_.send(std::move(request), this, [this, started](const HttpResponse& response) {
        // Cleared ahead of the branches, so every outcome lets the next ping through.
        inFlight_ = false;
        const int elapsed = static_cast<int>(clock_.monotonicMs() - started);
        lastPingTime_ = clock_.now();
        lastResponseTimeMs_ = elapsed;

        if (response.failure) {
            addLog(elapsed, false, response.failure->description);
            Log::line(QStringLiteral("🏓 Ping FAILED: %1ms - ").arg(elapsed) + response.failure->description);
            emit pingCompleted(std::nullopt);
            return;
        }
        if (response.status > 0) {
            // Only 200 counts as success. A 204 is logged as "HTTP 204" with its elapsed time,
            // while pingCompleted carries no value.
            const bool ok = response.status == 200;
            addLog(elapsed, ok, ok ? std::nullopt : std::optional<QString>(QStringLiteral("HTTP %1").arg(response.status)));
            Log::line(QStringLiteral("🏓 Ping: %1ms - Status: %2").arg(elapsed).arg(response.status));
            emit pingCompleted(ok ? std::optional<double>(elapsed) : std::nullopt);
            return;
        }
        addLog(elapsed, false, QStringLiteral("Unknown response"));
        Log::line(QStringLiteral("🏓 Ping: %1ms - Unknown response").arg(elapsed));
        emit pingCompleted(std::nullopt);
    });
}

void PingService::setPingLogs(QList<PingLog> logs) {
    pingLogs_ = std::move(logs);
    // Cuts from the end, so the list must arrive newest first for the oldest entries to go.
    if (pingLogs_.size() > kMaxLogCount) pingLogs_.resize(kMaxLogCount);
    emit pingLogsChanged();
}

void PingService::addLog(int responseTimeMs, bool success, std::optional<QString> error) {
    pingLogs_.prepend(PingLog{QUuid::createUuid(), clock_.now(), responseTimeMs, success, std::move(error)});
    if (pingLogs_.size() > kMaxLogCount) pingLogs_.resize(kMaxLogCount);
    emit pingLogsChanged();
}

// Failures are left out, and with no successes there is no value instead of 0. Division truncates:
// successes of 100 and 101 ms plus one failure give 100.
std::optional<int> PingService::averageResponseTimeMs() const {
    qint64 sum = 0;
    int count = 0;
    for (const PingLog& log : pingLogs_) {
        if (!log.success) continue;
        sum += log.responseTimeMs;
        ++count;
    }
    if (count == 0) return std::nullopt;
    return static_cast<int>(sum / count);
}
