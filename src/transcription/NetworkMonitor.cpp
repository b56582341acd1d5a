/*
 * Tracks whether the machine is online and probes the service's health endpoint on request. Path
 * reports are reduced to online or offline, queued to the monitor's own thread, and announced
 * there only when the status differs from the last one. The health check is separate: it answers
 * from a cache while that is fresh, or else sends a request and classifies the response. The two
 * paths share no state, so a failed health check leaves the network status alone.
 */
#include "transcription/NetworkMonitor.h"

#include "app/AppInfo.h"
#include "app/NotificationCenter.h"
#include "platform/Clock.h"
#include "platform/Defaults.h"
#include "platform/Log.h"
#include "platform/Platform.h"
#include "transcription/HttpSession.h"
#include "transcription/ServiceEndpoints.h"

NetworkMonitor::NetworkMonitor(Defaults& defaults, Clock& clock, HttpSession& systemSession, NetworkPath* path,
                               NotificationCenter& notifications, QObject* parent)
    : QObject(parent),
      defaults_(defaults),
      clock_(clock),
      systemSession_(systemSession),
      path_(path),
      notifications_(notifications) {
    // Written only when nothing is stored, so a user's earlier choice to turn caching off survives
    // a restart.
    if (!defaults_.containsStored(kSmartCachingKey)) defaults_.set(kSmartCachingKey, true);
}

NetworkMonitor& NetworkMonitor::shared() {
    // Created on first use and never deleted, so it is still there while other static objects are
    // destroyed at exit.
    static NetworkMonitor* instance =
        new NetworkMonitor(Defaults::shared(), *Platform::shared().clock, HttpSession::systemShared(),
                           Platform::shared().networkPath, NotificationCenter::shared());
    return *instance;
}

void NetworkMonitor::startMonitoring() {
    // Without a path source the status stays `unknown`, and isOffline() then returns false.
    if (!path_) return;
    QPointer<NetworkMonitor> self(this);
    path_->start([self](NetworkPath::Report report) {
        if (self) self->handlePathReport(report);
    });
}

bool NetworkMonitor::isSmartCachingEnabled() const { return defaults_.boolOr(kSmartCachingKey, false); }
void NetworkMonitor::setSmartCachingEnabled(bool enabled) { defaults_.set(kSmartCachingKey, enabled); }

void NetworkMonitor::setDelegate(QObject* delegate) {
    delegateObject_ = delegate;
    // Null when the object does not implement the interface; updateStatus() then skips the
    // delegate.
    delegate_ = dynamic_cast<NetworkMonitorDelegate*>(delegate);
}

void NetworkMonitor::handlePathReport(NetworkPath::Report report) {
    // Usable only after a connection is first made counts as offline.
    const NetworkStatus status = report == NetworkPath::Report::satisfied ? NetworkStatus::online : NetworkStatus::offline;
    Log::line(status == NetworkStatus::online ? QStringLiteral("🌐 Network: Online") : QStringLiteral("🔴 Network: Offline"));
    // The report may come from another thread, so the change is queued even when the caller is
    // already on the right one. The weak pointer covers a monitor destroyed before the queued call
    // runs.
    QPointer<NetworkMonitor> self(this);
    QMetaObject::invokeMethod(
        this, [self, status] { if (self) self->updateStatus(status); }, Qt::QueuedConnection);
}

void NetworkMonitor::updateStatus(NetworkStatus status) {
    const NetworkStatus old = status_.load();
    // Repeated reports stop here. The first one always passes, because the status starts as
    // `unknown`.
    if (status == old) return;
    // Stored before anyone is told, so a listener that calls currentStatus() sees the new value.
    status_.store(status);
    Log::line(QStringLiteral("📶 Network status changed: ") + description(old) + QStringLiteral(" → ") + description(status));
    // The raw interface pointer does not notice the delegate's destruction; the QPointer beside it
    // does, so both are tested.
    if (delegateObject_ && delegate_) delegate_->networkStatusDidChange(status);
    emit statusChanged(status);
    notifications_.post(kStatusChangedNotification, QVariant::fromValue(status));
}

HealthCheck HealthCheck::of(const HttpResponse& response) {
    using O = Outcome;
    if (response.isHttp()) {
        if (response.status == 200 || response.status == 201) return {O::healthy, response.status};
        return {O::answeredWithError, response.status};
    }
    // With no transport failure to go by, nothing more precise than `notAnswering` can be said.
    if (!response.failure || response.failure->domain != NetworkFailure::Domain::transport) return {O::notAnswering, 0};
    using T = NetworkFailure::Transport;
    switch (response.failure->transport) {
    case T::notConnectedToInternet: return {O::noNetwork, 0};
    case T::cannotFindHost: return {O::addressNotFound, 0};
    default: break;
    }
    return {O::notAnswering, 0};
}

void NetworkMonitor::testAPIConnectivity(bool force, std::function<void(bool)> completion) {
    checkAPIHealth(force, [completion = std::move(completion)](HealthCheck check) { completion(check.healthy()); });
}

void NetworkMonitor::checkAPIHealth(bool force, std::function<void(HealthCheck)> completion) {
    // `force` skips only the reading of the cache; a forced check that gets an HTTP reply still
    // refreshes it.
    if (!force && isSmartCachingEnabled() && lastHealthCheckTime_) {
        // Dividing as floating point keeps the fraction. A check made 600.4 s ago leaves 2999.6 s,
        // logged as 2999s.
        const double elapsed = static_cast<double>(lastHealthCheckTime_->msecsTo(clock_.now())) / 1000.0;
        if (elapsed < kCacheIntervalSeconds) {
            Log::line(QStringLiteral("♻️ API Health Check: Using cached status (") +
                      (cachedHealthStatus_ ? QStringLiteral("true") : QStringLiteral("false")) +
                      QStringLiteral(") - Next check in ") +
                      QString::number(static_cast<qint64>(kCacheIntervalSeconds - elapsed)) + QStringLiteral("s"));
            completion(cachedHealth_);
            return;
        }
    }
    const QUrl url = ServiceEndpoints::healthUrl(defaults_);
    // Refused before anything is sent, and the cache is left as it was.
    if (!ServiceEndpoints::isPermittedRequestUrl(url)) {
        completion(HealthCheck{HealthCheck::Outcome::notAnswering, 0});
        return;
    }
    HttpRequest request;
    request.method = "GET";
    request.url = url;
    request.timeoutMs = 5000;
    request.headers.append(qMakePair(QByteArray("User-Agent"), AppInfo::userAgent().toUtf8()));
    systemSession_.send(std::move(request), this, [this, completion](const HttpResponse& response) {
        const HealthCheck check = HealthCheck::of(response);
        // A check without an HTTP reply is not cached, so the next call tries again instead of
        // repeating the failure for an hour.
        if (!response.isHttp()) {
            Log::line(QStringLiteral("❌ API Health Check: Failed (no response)"));
            if (response.failure) Log::line(QStringLiteral("❌ API Health Check: ") + response.failure->description);
            completion(check);
            return;
        }
        Log::line(check.healthy() ? QStringLiteral("✅ API Health Check: Passed")
                                  : QStringLiteral("⚠️ API Health Check: Failed (%1)").arg(response.status));
        // Error replies are cached as well as healthy ones: a 503 is repeated until the interval
        // ends or a check is forced. The three fields change together, since the time decides
        // whether the other two are used.
        lastHealthCheckTime_ = clock_.now();
        cachedHealthStatus_ = check.healthy();
        cachedHealth_ = check;
        completion(check);
    });
}
