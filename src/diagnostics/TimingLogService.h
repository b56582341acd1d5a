#pragma once
#include <QObject>
#include <QString>
#include <QThreadPool>
#include <cstdint>
#include <optional>

class Clock;

// The timing log: "[date] [CATEGORY] message" on the console and appended to the
// timing-log file on a serial worker of its own.
class TimingLogService : public QObject {
    Q_OBJECT
public:
    // An empty path writes the console only.
    explicit TimingLogService(Clock& clock, QString filePath = {}, QObject* parent = nullptr);
    ~TimingLogService() override;
    static TimingLogService& shared();

    // Returns at once; callable from any thread (the line is dated on the owning thread).
    void log(const QString& message, const QString& category);
    void logE2ESummary(std::optional<std::int64_t> conversion, std::optional<std::int64_t> api,
                       std::optional<std::int64_t> postApi, std::optional<std::int64_t> total);

    QString filePath() const { return filePath_; }
    // Waits for pending file writes (tests, shutdown).
    void flush();

signals:
    void lineLogged(const QString& category, const QString& message);

private:
    void write(const QString& message, const QString& category);

    Clock& clock_;
    QString filePath_;
    QThreadPool fileQueue_;
};
