#pragma once
#include "platform/Clock.h"
#include "transcription/HttpSession.h"
#include "transcription/NetworkMetrics.h"

#include <QObject>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class Defaults;
class NetworkMonitor;
class NotificationCenter;
class TimingLogService;
class TimingRecordStore;

// Owns the tuned HTTP session of the transcription upload: warms its connection
// at start-up and when the network returns, keeps it alive hourly, collects the
// metrics of every request on it, and holds the end-to-end timing of the
// dictation in progress. Lives on the main thread.
class APISessionManager : public QObject {
    Q_OBJECT
public:
    using NetworkMetrics = ::NetworkMetrics;
    // Labels of the requests on the session.
    enum RequestTag : int { uploadTag = 1, warmupTag = 2, keepAliveTag = 3 };
    static constexpr double keepAliveInterval = 3600;

    // The end-to-end record of one dictation; times in monotonic milliseconds.
    struct E2ETiming {
        std::int64_t keyReleaseTime = 0;
        std::optional<std::int64_t> conversionEndTime;
        std::optional<std::int64_t> apiCallStartTime;
        std::optional<std::int64_t> apiCallEndTime;
        std::optional<std::int64_t> pasteTime;
        std::optional<QString> localUID;
        std::optional<double> audioDurationSeconds;
        std::optional<std::int64_t> audioFileSizeBytes;
        std::optional<double> sampleRate;
        std::optional<std::int64_t> bitRate;

        std::optional<std::int64_t> apiLatencyMs() const;
        std::optional<std::int64_t> apiResponseToPasteMs() const;
        QString metadataSummary() const;
    };

    using SessionFactory = std::function<std::unique_ptr<HttpSession>()>;

    APISessionManager(Defaults& defaults, Clock& clock, NetworkMonitor& monitor, TimingLogService& timingLog,
                      TimingRecordStore& records, NotificationCenter& notifications, SessionFactory factory = {},
                      QObject* parent = nullptr);
    ~APISessionManager() override;
    static APISessionManager& shared();

    // Created on first use (main thread only, so exactly once).
    HttpSession& session();
    bool hasSession() const { return session_ != nullptr; }

    void warmupConnection();
    void startKeepAlive();
    void stopKeepAlive();
    void sendKeepAlivePing();
    bool isKeepAliveRunning() const { return clock_.isActive(keepAliveTimer_); }
    void networkDidReconnect();

    // Metrics of a finished request on the session.
    void handleMetrics(const HttpRequest& request, const NetworkMetrics& metrics);

    // End-to-end marks. Callable from any thread; the record is kept on the main thread.
    void markKeyRelease();
    // Reads the time where it is called: the file is ready then, however long
    // the main thread takes to get to the record.
    void markConversionComplete();
    void markAPICallStart();
    void markAPICallEnd();
    void markTextPasted();
    void logE2ESummary();
    // Main thread only.
    std::optional<E2ETiming>& currentE2ETiming() { return currentE2ETiming_; }

signals:
    void warmupFinished(bool succeeded);
    void keepAlivePingFinished(bool answered);

private:
    bool onOwnThread(void (APISessionManager::*mark)());
    void recordConversionComplete(std::int64_t atMs);
    QUrl pingUrl() const;
    void timingLog(const QString& message, const char* category);
    void e2eLog(const QString& text);

    Defaults& defaults_;
    Clock& clock_;
    NetworkMonitor& monitor_;
    TimingLogService& timingLog_;
    TimingRecordStore& records_;
    SessionFactory factory_;
    std::unique_ptr<HttpSession> session_;
    Clock::TimerId keepAliveTimer_ = Clock::kNoTimer;
    std::optional<E2ETiming> currentE2ETiming_;
};
