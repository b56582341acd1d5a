#pragma once
#include "platform/Clock.h"
#include "platform/Secret.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QThreadPool>
#include <cstdint>
#include <functional>
#include <optional>

class Defaults;
class HttpSession;

// The timing log: "[date] [CATEGORY] message" on the console and appended to the
// timing-log file on a serial worker of its own. Once a day the whole file goes
// to the service, compressed.
class TimingLogService : public QObject {
    Q_OBJECT
public:
    static constexpr std::int64_t kSyncIntervalMs = 86'400'000;
    static constexpr int kSyncTimeoutMs = 30'000;
    // A file larger than this is started afresh (exactly this size is kept).
    static constexpr qint64 kMaxFileSizeBytes = 1'000'000;
    static inline const QString kSyncPath = QStringLiteral("/api/user");
    static inline const QString kLogFileName = QStringLiteral("timing_logs.txt");
    // Where earlier versions kept the log, in the settings folder.
    static inline const QString kLegacyFileName = QStringLiteral("timing_log.txt");
    static inline const QString kDatePattern = QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz");

    // What the daily upload reads. The session, the device identifier and the token
    // are looked up when an upload starts (main thread), so creating the log early
    // or from another thread pulls in nothing else. Without `defaults` or `session`
    // the upload has no address and logs that.
    struct SyncSetup {
        Defaults* defaults = nullptr;  // the service's base URL
        std::function<HttpSession*()> session;
        std::function<QString()> deviceId;
        std::function<std::optional<Secret>()> token;
        std::function<QString()> boundary;  // unset: a fresh upper-case UUID per upload
        // A log an earlier version left here is moved to the file (or dropped when
        // the file exists already) before the first line.
        QString legacyFilePath;
    };

    // An empty path writes the console only. The file is set up (size check,
    // session header) as the worker's first task, never on the caller's thread.
    explicit TimingLogService(Clock& clock, QString filePath = {}, QObject* parent = nullptr);
    TimingLogService(Clock& clock, QString filePath, SyncSetup sync, QObject* parent = nullptr);
    ~TimingLogService() override;
    static TimingLogService& shared();

    // The log folder: $XDG_STATE_HOME/Wispertail/Logs, with ~/.local/state when the
    // variable is unset or not absolute; empty without a home folder.
    static QString logFolder();

    // Dates and prints the line on the calling thread and returns at once; the
    // file append runs on the worker. Callable from any thread.
    void log(const QString& message, const QString& category);
    void logE2ESummary(std::optional<std::int64_t> conversion, std::optional<std::int64_t> api,
                       std::optional<std::int64_t> postApi, std::optional<std::int64_t> total);

    QString filePath() const { return filePath_; }

    // Schedules the upload every 24 h on the clock and returns at once; a second
    // call restarts the period. The first upload comes a full day after the call.
    void startAutoSync();
    // One upload of the whole file; the outcome is only logged. Main thread.
    void syncLogsToAPI();
    // Raw DEFLATE (RFC 1951), without zlib or gzip framing: the form the service
    // takes, although the upload is labelled gzip. None for empty input or when
    // compression fails.
    static std::optional<QByteArray> rawDeflate(const QByteArray& data);
    // Waits for pending file writes (tests, shutdown).
    void flush();

signals:
    // Emitted on the thread that logged.
    void lineLogged(const QString& category, const QString& message);

private:
    QString dated(const QString& text) const;
    QByteArray header() const;
    // Worker only.
    void setUpFile(const QByteArray& startHeader);
    void append(const QByteArray& text);
    void upload(const QByteArray& compressed);

    Clock& clock_;
    QString filePath_;
    SyncSetup sync_;
    Clock::TimerId syncTimer_ = Clock::kNoTimer;
    QThreadPool fileQueue_;
};
