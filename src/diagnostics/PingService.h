#pragma once
#include "platform/Clock.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>
#include <optional>

class Defaults;
class HttpSession;

// Pings the service every 45 s (GET <base URL>/ping) and keeps the recent
// outcomes for the debug pane. Main thread only; the request runs on the HTTP
// session's worker.
class PingService : public QObject {
    Q_OBJECT
public:
    static constexpr std::int64_t kIntervalMs = 45'000;
    static constexpr int kTimeoutMs = 10'000;
    static constexpr int kMaxLogCount = 50;
    static inline const QString kPingEndpoint = QStringLiteral("/ping");

    struct PingLog {
        QUuid id;
        QDateTime timestamp;  // when the entry was added
        int responseTimeMs = 0;
        bool success = false;  // an HTTP reply with status 200
        std::optional<QString> error;
    };

    PingService(Defaults& defaults, Clock& clock, HttpSession& session, QObject* parent = nullptr);
    ~PingService() override;
    static PingService& shared();

    // Pings at once, then every 45 s; a second call does nothing.
    void start();
    void stop();
    bool isRunning() const { return timer_ != Clock::kNoTimer; }

    // One ping now. Skipped while the previous one is still in flight.
    void performPing();
    bool isPingInFlight() const { return inFlight_; }

    // Newest first, at most kMaxLogCount.
    const QList<PingLog>& pingLogs() const { return pingLogs_; }
    // The debug pane's "Clear" empties the list only.
    void setPingLogs(QList<PingLog> logs);
    void addLog(int responseTimeMs, bool success, std::optional<QString> error);
    // Mean of the successful entries, truncated; none without one.
    std::optional<int> averageResponseTimeMs() const;

    // Set by every ping that reached the network, failed or not.
    const std::optional<QDateTime>& lastPingTime() const { return lastPingTime_; }
    std::optional<int> lastResponseTimeMs() const { return lastResponseTimeMs_; }

signals:
    // After each ping: the round trip in milliseconds, none when it failed.
    void pingCompleted(std::optional<double> milliseconds);
    void pingLogsChanged();

private:
    Defaults& defaults_;
    Clock& clock_;
    HttpSession& session_;
    Clock::TimerId timer_ = Clock::kNoTimer;
    bool inFlight_ = false;
    QList<PingLog> pingLogs_;
    std::optional<QDateTime> lastPingTime_;
    std::optional<int> lastResponseTimeMs_;
};
