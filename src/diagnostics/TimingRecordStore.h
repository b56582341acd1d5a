#pragma once
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>
#include <cstdint>
#include <functional>
#include <optional>

class Clock;

struct TimingEvent {
    QString name;
    QDateTime date;
    std::int64_t msFromStart = 0;
    std::int64_t msFromPrevious = 0;
};

// The timing of one dictation.
struct TimingRecord {
    QUuid id;
    QDateTime timestamp;
    QList<TimingEvent> events;
    std::optional<std::int64_t> conversionMs;
    std::optional<QDateTime> requestTime;
    std::optional<std::int64_t> dnsMs;
    std::optional<std::int64_t> tcpMs;
    std::optional<std::int64_t> tlsMs;
    std::optional<std::int64_t> requestMs;
    std::optional<std::int64_t> responseMs;
    std::optional<std::int64_t> networkTotalMs;
    bool connectionReused = false;
    std::optional<std::int64_t> apiLatencyMs;
    std::optional<std::int64_t> postApiMs;
    std::optional<std::int64_t> totalE2EMs;
    std::optional<QDateTime> pasteTime;
};

// Per-dictation timing records; main thread only.
class TimingRecordStore : public QObject {
    Q_OBJECT
public:
    static constexpr int kMaxRecords = 50;

    explicit TimingRecordStore(Clock& clock, QObject* parent = nullptr);
    static TimingRecordStore& shared();

    const std::optional<TimingRecord>& currentRecord() const { return current_; }
    // Changes the record in progress; does nothing when there is none.
    void updateCurrentRecord(const std::function<void(TimingRecord&)>& change);

    void startRecord();
    void addEvent(const QString& name);
    void setAPITimingMs(std::int64_t latencyMs, std::optional<QDateTime> requestTime);
    void completeRecord(std::int64_t postApiMs, std::int64_t totalE2EMs, const QDateTime& pasteTime);

    const QList<TimingRecord>& records() const { return records_; }
    void reset();

signals:
    void changed();

private:
    Clock& clock_;
    std::optional<TimingRecord> current_;
    std::int64_t startMs_ = 0;
    std::int64_t previousMs_ = 0;
    QList<TimingRecord> records_;
};
