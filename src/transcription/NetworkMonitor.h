#pragma once
#include "platform/NetworkPath.h"
#include "transcription/NetworkStatus.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <atomic>
#include <functional>
#include <optional>

class Clock;
class Defaults;
class HttpSession;
class NotificationCenter;
struct HttpResponse;

// What one health check saw, as the user is to be told it.
struct HealthCheck {
    enum class Outcome {
        healthy,           // 200 or 201
        noNetwork,         // no route to the service: the machine has no network
        addressNotFound,   // its name could not be looked up: no network, or no name service
        notAnswering,      // nothing answered at its address (refused, timed out, cut off)
        answeredWithError  // an HTTP reply other than 200 or 201
    };
    Outcome outcome = Outcome::notAnswering;
    int status = 0;  // answeredWithError: the HTTP status
    bool healthy() const { return outcome == Outcome::healthy; }
    // What a response (or its failure) means.
    static HealthCheck of(const HttpResponse& response);
};

// Told of every status change (the status item).
class NetworkMonitorDelegate {
public:
    virtual ~NetworkMonitorDelegate() = default;
    virtual void networkStatusDidChange(NetworkStatus to) = 0;
};

// Whether the machine has a usable network path, and whether the service's
// health endpoint answers. Status changes happen on the main thread; the
// status may be read from any thread.
class NetworkMonitor : public QObject {
    Q_OBJECT
public:
    static inline const QString kSmartCachingKey = QStringLiteral("NetworkSmartCachingEnabled");
    static inline const QString kStatusChangedNotification = QStringLiteral("NetworkStatusChanged");
    static constexpr double kCacheIntervalSeconds = 3600;

    NetworkMonitor(Defaults& defaults, Clock& clock, HttpSession& systemSession, NetworkPath* path,
                   NotificationCenter& notifications, QObject* parent = nullptr);
    static NetworkMonitor& shared();

    void startMonitoring();
    NetworkStatus currentStatus() const { return status_.load(); }
    bool isOffline() const { return currentStatus() == NetworkStatus::offline; }
    bool isSmartCachingEnabled() const;
    void setSmartCachingEnabled(bool enabled);

    // Held weakly: `delegate` must be a QObject that implements NetworkMonitorDelegate.
    void setDelegate(QObject* delegate);

    // A path report of the system, from any thread.
    void handlePathReport(NetworkPath::Report report);

    // true: the health endpoint answered 200 or 201. A cached answer (and a health
    // URL that cannot be used) calls `completion` at once; otherwise it runs on the
    // main thread when the check is done.
    void testAPIConnectivity(bool force, std::function<void(bool)> completion);
    // The same check, telling what it saw; the cache keeps that too.
    void checkAPIHealth(bool force, std::function<void(HealthCheck)> completion);

    std::optional<QDateTime> lastHealthCheckTime() const { return lastHealthCheckTime_; }
    bool cachedHealthStatus() const { return cachedHealthStatus_; }

signals:
    void statusChanged(NetworkStatus status);

private:
    void updateStatus(NetworkStatus status);

    Defaults& defaults_;
    Clock& clock_;
    HttpSession& systemSession_;
    NetworkPath* path_;
    NotificationCenter& notifications_;
    std::atomic<NetworkStatus> status_{NetworkStatus::unknown};
    QPointer<QObject> delegateObject_;
    NetworkMonitorDelegate* delegate_ = nullptr;
    std::optional<QDateTime> lastHealthCheckTime_;
    bool cachedHealthStatus_ = false;
    HealthCheck cachedHealth_;
};
