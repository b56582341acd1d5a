/*
 * Builds one timing record at a time from named events and keeps the finished ones in a short
 * list. startRecord opens the record and sets both reference times, addEvent and setAPITimingMs
 * extend it, and completeRecord moves it to the front of the list and clears the working state.
 * Without an open record, the calls that extend or close one do nothing.
 */
#include "diagnostics/TimingRecordStore.h"

#include "platform/Clock.h"
#include "platform/Log.h"
#include "platform/Platform.h"

namespace {
// Negative when `to` lies before `from`, as with a paste time older than the last event.
std::optional<std::int64_t> millisecondsBetween(const std::optional<QDateTime>& from, const QDateTime& to) {
    if (!from) return std::nullopt;
    return from->msecsTo(to);  // whole milliseconds: sub-millisecond parts are truncated
}
}  // namespace

TimingRecordStore::TimingRecordStore(Clock& clock, QObject* parent) : QObject(parent), clock_(clock) {}

TimingRecordStore& TimingRecordStore::shared() {
    static TimingRecordStore* instance = new TimingRecordStore(*Platform::shared().clock);
    return *instance;
}

void TimingRecordStore::updateCurrentRecord(const std::function<void(TimingRecord&)>& change) {
    if (!current_) return;
    change(*current_);
    emit changed();
}

void TimingRecordStore::startRecord() {
    const QDateTime now = clock_.now();
    TimingRecord record;
    record.id = QUuid::createUuid();
    record.timestamp = now;
    current_ = record;
    // Both are set before the first event, which reads the clock again, so its durations are
    // normally zero or close to it.
    firstEventTime_ = now;
    lastEventTime_ = now;
    addEvent(QStringLiteral("Key Released"));
}

void TimingRecordStore::addEvent(const QString& name) {
    if (!current_) return;
    appendEvent(name, clock_.now());
    emit changed();
}

// Callers make sure a record is open. With events at 0, 120 and 200 ms, the last gets 200 from the
// start and 80 from the previous one, because lastEventTime_ moves on only after the durations are
// taken.
void TimingRecordStore::appendEvent(const QString& name, const QDateTime& at) {
    TimingEvent event{QUuid::createUuid(), name, at, millisecondsBetween(firstEventTime_, at),
                      millisecondsBetween(lastEventTime_, at)};
    current_->events.append(event);
    lastEventTime_ = at;
    Log::line(QStringLiteral("⏱️ [TimingEvent] %1: +%2ms (total: %3ms)")
                  .arg(name)
                  .arg(event.durationFromPrevious.value_or(0))
                  .arg(event.durationFromStart.value_or(0)));
}

void TimingRecordStore::setAPITimingMs(std::int64_t latencyMs, std::optional<QDateTime> requestTime) {
    if (current_) {
        current_->apiLatencyMs = latencyMs;
        current_->requestTime = requestTime;
    }
    addEvent(QStringLiteral("API Response Received"));
}

void TimingRecordStore::completeRecord(std::int64_t postApiMs, std::int64_t totalE2EMs, const QDateTime& pasteTime) {
    if (!current_) return;
    current_->postApiMs = postApiMs;
    current_->totalE2EMs = totalE2EMs;
    current_->pasteTime = pasteTime;
    appendEvent(QStringLiteral("Text Pasted"), pasteTime);
    // Read before the reset below, since the log line comes after it.
    const qsizetype eventCount = current_->events.size();
    records_.prepend(*current_);
    while (records_.size() > kMaxRecords) records_.removeLast();
    current_.reset();
    firstEventTime_.reset();
    lastEventTime_.reset();
    Log::line(QStringLiteral("📊 [TimingRecordStore] Added record with %1 events - Total: %2ms")
                  .arg(eventCount)
                  .arg(totalE2EMs));
    emit changed();
}

void TimingRecordStore::clearRecords() {
    records_.clear();
    current_.reset();
    selectedRecordId_.reset();
    emit changed();
}

void TimingRecordStore::toggleExpanded(const QUuid& id) {
    // An empty selection equals no id, so the first call selects.
    if (selectedRecordId_ == id)
        selectedRecordId_.reset();
    else
        selectedRecordId_ = id;
    emit changed();
}
