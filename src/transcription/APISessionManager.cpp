/*
 * Times one dictation from key release to paste and keeps a connection to the service open between
 * dictations. A successful warm-up starts the keep-alive timer, going offline stops it, and a
 * network change to any other status warms up again. The mark methods fill currentE2ETiming_ and
 * copy the figures into the timing records; markKeyRelease() must come first, since the later
 * marks do nothing without it. The paste mark logs the summary and clears the timing, which closes
 * the dictation to further marks.
 */
#include "transcription/APISessionManager.h"

#include "app/NotificationCenter.h"
#include "diagnostics/TimingLogService.h"
#include "diagnostics/TimingRecordStore.h"
#include "platform/Defaults.h"
#include "platform/Log.h"
#include "platform/Platform.h"
#include "transcription/NetworkMonitor.h"
#include "transcription/ServiceEndpoints.h"

#include <QStringList>
#include <QThread>

// Empty unless both ends were marked, so a missing mark drops out of the summary instead of
// showing as 0 ms.
std::optional<std::int64_t> APISessionManager::E2ETiming::apiLatencyMs() const {
    if (!apiCallStartTime || !apiCallEndTime) return std::nullopt;
    return *apiCallEndTime - *apiCallStartTime;
}

std::optional<std::int64_t> APISessionManager::E2ETiming::apiResponseToPasteMs() const {
    if (!apiCallEndTime || !pasteTime) return std::nullopt;
    return *pasteTime - *apiCallEndTime;
}

// Lists just the fields that are set, so the text is empty when none is. A file of 1536 bytes
// reads as 1.5KB.
QString APISessionManager::E2ETiming::metadataSummary() const {
    QStringList parts;
    if (localUID) parts << QStringLiteral("UID: ") + localUID->left(8) + QStringLiteral("...");
    if (audioDurationSeconds) parts << QStringLiteral("Duration: %1s").arg(*audioDurationSeconds, 0, 'f', 1);
    if (audioFileSizeBytes)
        parts << QStringLiteral("Size: %1KB").arg(static_cast<double>(*audioFileSizeBytes) / 1024.0, 0, 'f', 1);
    if (sampleRate) parts << QStringLiteral("Sample: %1Hz").arg(static_cast<qint64>(*sampleRate));
    // Whole-number division drops the remainder: 64,500 becomes 64kbps.
    if (bitRate) parts << QStringLiteral("Bitrate: %1kbps").arg(*bitRate / 1000);
    return parts.join(QStringLiteral(" | "));
}

APISessionManager::APISessionManager(Defaults& defaults, Clock& clock, NetworkMonitor& monitor,
                                     TimingLogService& timingLog, TimingRecordStore& records,
                                     NotificationCenter& notifications, SessionFactory factory, QObject* parent)
    : QObject(parent),
      defaults_(defaults),
      clock_(clock),
      monitor_(monitor),
      timingLog_(timingLog),
      records_(records),
      factory_(std::move(factory)) {
    // Passing this as the context ends the connection when the manager is destroyed. The centre
    // posts other names through the same signal, hence the comparison.
    connect(&notifications, &NotificationCenter::posted, this, [this](const QString& name, const QVariant&) {
        if (name == NetworkMonitor::kStatusChangedNotification) networkDidReconnect();
    });
    // The constructor's timingLog parameter hides the method of that name, so this-> is needed.
    this->timingLog(QStringLiteral("Network monitoring setup complete"), "NETWORK");
}

// The timer's callback uses this object, so it must not fire after destruction.
APISessionManager::~APISessionManager() { clock_.cancel(keepAliveTimer_); }

APISessionManager& APISessionManager::shared() {
    // The object belongs to the thread that makes the first call, and onOwnThread() compares
    // against that thread. It is not deleted at exit.
    static APISessionManager* instance =
        new APISessionManager(Defaults::shared(), *Platform::shared().clock, NetworkMonitor::shared(),
                              TimingLogService::shared(), TimingRecordStore::shared(), NotificationCenter::shared());
    return *instance;
}

HttpSession& APISessionManager::session() {
    if (!session_) {
        // An empty factory gives the tuned session. The observer is set before the session is
        // handed out, so no request can finish without its metrics being seen.
        session_ = factory_ ? factory_() : std::make_unique<HttpSession>(HttpSession::tunedConfiguration());
        session_->setMetricsObserver(
            [this](const HttpRequest& request, const NetworkMetrics& metrics) { handleMetrics(request, metrics); });
        Log::line(QStringLiteral("🔧 APISessionManager: Initialized optimized URLSession with metrics delegate"));
    }
    return *session_;
}

void APISessionManager::timingLog(const QString& message, const char* category) {
    timingLog_.log(message, QString::fromLatin1(category));
}

QUrl APISessionManager::pingUrl() const { return ServiceEndpoints::apiUrl(defaults_, QStringLiteral("/api/ping")); }

// Success here means that an HTTP answer came back, whatever its status. A failed request starts
// no keep-alive, and an invalid URL returns without emitting warmupFinished.
void APISessionManager::warmupConnection() {
    const std::int64_t t0 = clock_.monotonicMs();
    const QUrl url = pingUrl();
    if (!url.isValid() || url.host().isEmpty()) {
        timingLog(QStringLiteral("Warmup failed: Invalid URL"), "WARMUP");
        return;
    }
    timingLog(QStringLiteral("Starting connection warmup to ") + url.host() + QStringLiteral("..."), "WARMUP");
    HttpSession& s = session();
    timingLog(QStringLiteral("URLSession initialized: %1ms").arg(clock_.monotonicMs() - t0), "WARMUP");
    HttpRequest request;
    request.method = "HEAD";
    request.url = url;
    request.timeoutMs = 10'000;
    request.tag = warmupTag;
    // t0 includes creating the session and t1 does not: with t0 = 0, t1 = 12 and an answer at 180,
    // the log shows Request 168ms and Total 180ms.
    const std::int64_t t1 = clock_.monotonicMs();
    // With this as the context, the session drops the callback if the manager is gone by then.
    s.send(std::move(request), this, [this, t0, t1](const HttpResponse& response) {
        const std::int64_t now = clock_.monotonicMs();
        if (response.failure) {
            timingLog(QStringLiteral("Warmup failed after %1ms: ").arg(now - t0) + response.failure->description, "WARMUP");
            Log::line(QStringLiteral("⚠️ Connection warmup failed: ") + response.failure->description);
            emit warmupFinished(false);
            return;
        }
        timingLog(QStringLiteral("Warmup complete: Status %1, Request: %2ms, Total: %3ms")
                      .arg(response.status)
                      .arg(now - t1)
                      .arg(now - t0),
                  "WARMUP");
        Log::line(QStringLiteral("🔥 Connection warmed up in %1ms (TCP+TLS established)").arg(now - t0));
        startKeepAlive();
        emit warmupFinished(true);
    });
}

void APISessionManager::startKeepAlive() {
    // Each successful warm-up comes through here, so the old timer is cancelled first; otherwise
    // the timers would add up and ping several times an hour.
    clock_.cancel(keepAliveTimer_);
    const auto intervalMs = static_cast<std::int64_t>(keepAliveInterval * 1000);
    keepAliveTimer_ = clock_.repeating(intervalMs, this, [this] { sendKeepAlivePing(); });
    timingLog(QStringLiteral("Keep-alive timer started (interval: %1s)").arg(static_cast<int>(keepAliveInterval)),
              "KEEPALIVE");
    Log::line(QStringLiteral("💓 Keep-alive timer started (every %1s)").arg(static_cast<int>(keepAliveInterval)));
}

void APISessionManager::stopKeepAlive() {
    clock_.cancel(keepAliveTimer_);
    keepAliveTimer_ = Clock::kNoTimer;
    timingLog(QStringLiteral("Keep-alive timer stopped"), "KEEPALIVE");
}

// Runs on each timer tick. Being offline, having no valid URL or getting a failed answer leaves
// the timer running, so the next tick tries again; the first two emit no signal.
void APISessionManager::sendKeepAlivePing() {
    if (monitor_.isOffline()) {
        timingLog(QStringLiteral("Keep-alive skipped (offline)"), "KEEPALIVE");
        return;
    }
    const QUrl url = pingUrl();
    if (!url.isValid() || url.host().isEmpty()) return;
    HttpRequest request;
    request.method = "HEAD";
    request.url = url;
    request.timeoutMs = 5'000;
    request.tag = keepAliveTag;
    const std::int64_t t = clock_.monotonicMs();
    session().send(std::move(request), this, [this, t](const HttpResponse& response) {
        if (response.failure) {
            timingLog(QStringLiteral("Keep-alive ping failed: ") + response.failure->description, "KEEPALIVE");
            emit keepAlivePingFinished(false);
            return;
        }
        timingLog(QStringLiteral("Keep-alive ping: %1ms (Status: %2)").arg(clock_.monotonicMs() - t).arg(response.status),
                  "KEEPALIVE");
        emit keepAlivePingFinished(true);
    });
}

// Handles loss as well as return of the network. The timer is not restarted here:
// warmupConnection() does that once its request succeeds.
void APISessionManager::networkDidReconnect() {
    if (monitor_.currentStatus() == NetworkStatus::offline) {
        timingLog(QStringLiteral("Network went offline - stopping keep-alive"), "NETWORK");
        Log::line(QStringLiteral("📴 Network offline - stopping keep-alive"));
        stopKeepAlive();
        return;
    }
    timingLog(QStringLiteral("Network reconnected - re-warming connection"), "NETWORK");
    Log::line(QStringLiteral("🌐 Network reconnected - re-warming connection..."));
    warmupConnection();
}

// The session calls this just before the request's own completion, so an upload's figures are
// handed to the records before its caller goes on.
void APISessionManager::handleMetrics(const HttpRequest& request, const NetworkMetrics& metrics) {
    const QString summary = metrics.logSummary();
    Log::line(QStringLiteral("📊 [Network Metrics] ") + summary);
    timingLog(summary, "NETWORK");
    // Only the upload belongs to the dictation being timed; a warm-up or keep-alive
    // ping finishing meanwhile must not overwrite its figures.
    if (request.tag == uploadTag) {
        records_.updateCurrentRecord([&metrics](TimingRecord& r) {
            r.dnsMs = metrics.dnsMs;
            r.tcpMs = metrics.tcpMs;
            r.tlsMs = metrics.tlsMs;
            r.requestMs = metrics.requestMs;
            r.responseMs = metrics.responseMs;
            r.networkTotalMs = metrics.totalMs;
            r.connectionReused = metrics.reusedConnection;
        });
    }
    // The protocol is empty when the HTTP version was not recognised.
    if (!metrics.protocol.isEmpty()) {
        const QString text = QStringLiteral("Protocol: ") + metrics.protocol;
        timingLog(text, "NETWORK");
        Log::line(QStringLiteral("📊 [Network] ") + text);
    }
}

// Returns true when the caller may go on. Otherwise it queues the same mark on the owning thread
// and returns false, and the caller must return at once or the mark would be made twice, once from
// the wrong thread.
bool APISessionManager::onOwnThread(void (APISessionManager::*mark)()) {
    if (QThread::currentThread() == thread()) return true;
    QMetaObject::invokeMethod(this, [this, mark] { (this->*mark)(); }, Qt::QueuedConnection);
    return false;
}

void APISessionManager::e2eLog(const QString& text) {
    Log::line(QStringLiteral("⏱️ [E2E] ") + text);
    timingLog(text, "E2E");
}

// Replaces whatever timing is there, so a dictation that never reached its paste is discarded. The
// time is read after the thread change, so a call from another thread includes the wait in the
// queue.
void APISessionManager::markKeyRelease() {
    if (!onOwnThread(&APISessionManager::markKeyRelease)) return;
    currentE2ETiming_ = E2ETiming{};
    currentE2ETiming_->keyReleaseTime = clock_.monotonicMs();
    e2eLog(QStringLiteral("Key Released - Timing started"));
    records_.startRecord();
}

void APISessionManager::markConversionComplete() {
    // Read before the thread check so the queue wait is not counted: a file ready at 5,000 and
    // handled at 5,200 is recorded at 5,000.
    const std::int64_t now = clock_.monotonicMs();
    if (QThread::currentThread() == thread()) {
        recordConversionComplete(now);
        return;
    }
    QMetaObject::invokeMethod(this, [this, now] { recordConversionComplete(now); }, Qt::QueuedConnection);
}

// Runs on the owning thread with a time that may have waited in the queue. With a key release at
// 8,000, a mark taken at 7,900 is dropped.
void APISessionManager::recordConversionComplete(std::int64_t now) {
    // A mark from before the current key release belongs to an earlier dictation.
    if (!currentE2ETiming_ || now < currentE2ETiming_->keyReleaseTime) return;
    currentE2ETiming_->conversionEndTime = now;
    const std::int64_t ms = now - currentE2ETiming_->keyReleaseTime;
    e2eLog(QStringLiteral("Audio Conversion: +%1ms from key release").arg(ms));
    records_.updateCurrentRecord([ms](TimingRecord& r) { r.conversionMs = ms; });
    records_.addEvent(QStringLiteral("Audio Converted (M4A)"));
}

// A second call overwrites the first start, so the latency then runs from the latest call.
void APISessionManager::markAPICallStart() {
    if (!onOwnThread(&APISessionManager::markAPICallStart)) return;
    if (!currentE2ETiming_) return;
    const std::int64_t now = clock_.monotonicMs();
    currentE2ETiming_->apiCallStartTime = now;
    e2eLog(QStringLiteral("API Call Started: +%1ms from key release").arg(now - currentE2ETiming_->keyReleaseTime));
    // Durations use the monotonic clock, which a change of the system time does not move; the
    // record's date needs the wall clock.
    const QDateTime date = clock_.now();
    records_.updateCurrentRecord([date](TimingRecord& r) { r.requestTime = date; });
    records_.addEvent(QStringLiteral("API Call Started"));
}

void APISessionManager::markAPICallEnd() {
    if (!onOwnThread(&APISessionManager::markAPICallEnd)) return;
    if (!currentE2ETiming_) return;
    const std::int64_t now = clock_.monotonicMs();
    // Stored even when no start was marked, because the time from response to paste needs only
    // this end.
    currentE2ETiming_->apiCallEndTime = now;
    if (!currentE2ETiming_->apiCallStartTime) return;
    const std::int64_t ms = now - *currentE2ETiming_->apiCallStartTime;
    e2eLog(QStringLiteral("API Response: %1ms").arg(ms));
    records_.setAPITimingMs(ms, clock_.now());
}

// Closes the record. With release at 1,000, conversion at 1,300, response at 2,120 and paste at
// 2,170, it stores 300 ms for conversion, 50 ms after the response and 1,170 ms in total. A
// missing mark counts as 0 here, while the logged summary leaves it out.
void APISessionManager::markTextPasted() {
    if (!onOwnThread(&APISessionManager::markTextPasted)) return;
    if (!currentE2ETiming_) return;
    const std::int64_t now = clock_.monotonicMs();
    E2ETiming& t = *currentE2ETiming_;
    t.pasteTime = now;
    const std::int64_t postApi = t.apiCallEndTime ? now - *t.apiCallEndTime : 0;
    const std::int64_t total = now - t.keyReleaseTime;
    const std::int64_t conversion = t.conversionEndTime ? *t.conversionEndTime - t.keyReleaseTime : 0;
    records_.updateCurrentRecord([conversion](TimingRecord& r) { r.conversionMs = conversion; });
    records_.completeRecord(postApi, total, clock_.now());
    // Must stay last: it resets currentE2ETiming_, after which the reference t is no longer valid.
    logE2ESummary();
}

// Each figure stays empty unless its marks were made, and with no figure at all nothing is logged.
// The timing is cleared in either case.
void APISessionManager::logE2ESummary() {
    if (!currentE2ETiming_) return;
    const E2ETiming& t = *currentE2ETiming_;
    std::optional<std::int64_t> conversion, total;
    if (t.conversionEndTime) conversion = *t.conversionEndTime - t.keyReleaseTime;
    if (t.pasteTime) total = *t.pasteTime - t.keyReleaseTime;
    const auto api = t.apiLatencyMs();
    const auto postApi = t.apiResponseToPasteMs();
    QStringList parts;
    if (conversion) parts << QStringLiteral("Conversion: %1ms").arg(*conversion);
    if (api) parts << QStringLiteral("API: %1ms").arg(*api);
    if (postApi) parts << QStringLiteral("Post-API: %1ms").arg(*postApi);
    if (total) parts << QStringLiteral("Total E2E: %1ms").arg(*total);
    if (!parts.isEmpty()) {
        const QString rule(51, QChar(0x2501));
        Log::line(rule);
        Log::line(QStringLiteral("⏱️ TIMING SUMMARY: ") + parts.join(QStringLiteral(" | ")));
        Log::line(rule);
        timingLog_.logE2ESummary(conversion, api, postApi, total);
    }
    // Later marks are ignored until the next key release, so a second paste mark cannot complete
    // the record twice.
    currentE2ETiming_.reset();
}
