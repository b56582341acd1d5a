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

// One named moment of a dictation, with whole milliseconds since the record's
// first event and since the event before it.
struct TimingEvent {
    QUuid id;
    QString name;
    QDateTime timestamp;
    std::optional<std::int64_t> durationFromStart;
    std::optional<std::int64_t> durationFromPrevious;
};

// The timing of one dictation. Memory only: nothing of it is written or sent.
struct TimingRecord {
    QUuid id;
    QDateTime timestamp;
    std::optional<std::int64_t> conversionMs;
    std::optional<std::int64_t> apiLatencyMs;
    std::optional<std::int64_t> postApiMs;
    std::optional<std::int64_t> totalE2EMs;
    std::optional<std::int64_t> dnsMs;
    std::optional<std::int64_t> tcpMs;
    std::optional<std::int64_t> tlsMs;
    std::optional<std::int64_t> requestMs;
    std::optional<std::int64_t> responseMs;
    std::optional<std::int64_t> networkTotalMs;
    bool connectionReused = false;
    std::optional<QDateTime> requestTime;
    std::optional<QDateTime> pasteTime;
    QList<TimingEvent> events;
};

// The recent dictations' timing records for the debug pane; main thread only.
// The transcription client's marks open a record at key release, add events and
// close it after the paste.
class TimingRecordStore : public QObject {
    Q_OBJECT
public:
    static constexpr int kMaxRecords = 50;

    explicit TimingRecordStore(Clock& clock, QObject* parent = nullptr);
    static TimingRecordStore& shared();

    const std::optional<TimingRecord>& currentRecord() const { return current_; }
    // Changes the open record; does nothing when there is none.
    void updateCurrentRecord(const std::function<void(TimingRecord&)>& change);

    // Opens a new record (an open one is dropped) with the event "Key Released".
    void startRecord();
    void addEvent(const QString& name);
    void setAPITimingMs(std::int64_t latencyMs, std::optional<QDateTime> requestTime);
    // Closes the open record with "Text Pasted" dated `pasteTime` and puts it first.
    void completeRecord(std::int64_t postApiMs, std::int64_t totalE2EMs, const QDateTime& pasteTime);

    // Completed records, newest first, at most kMaxRecords.
    const QList<TimingRecord>& records() const { return records_; }
    // Empties the store, the open record and the selection included.
    void clearRecords();

    // The record the debug pane shows expanded.
    const std::optional<QUuid>& selectedRecordId() const { return selectedRecordId_; }
    // Selects the record, or deselects it when it is the selected one.
    void toggleExpanded(const QUuid& id);

    const std::optional<QDateTime>& firstEventTime() const { return firstEventTime_; }
    const std::optional<QDateTime>& lastEventTime() const { return lastEventTime_; }

signals:
    void changed();

private:
    void appendEvent(const QString& name, const QDateTime& at);

    Clock& clock_;
    std::optional<TimingRecord> current_;
    std::optional<QDateTime> firstEventTime_;
    std::optional<QDateTime> lastEventTime_;
    QList<TimingRecord> records_;
    std::optional<QUuid> selectedRecordId_;
};
