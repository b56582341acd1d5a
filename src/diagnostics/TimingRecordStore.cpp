#include "diagnostics/TimingRecordStore.h"

#include "platform/Clock.h"
#include "platform/Platform.h"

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
    TimingRecord record;
    record.id = QUuid::createUuid();
    record.timestamp = clock_.now();
    current_ = record;
    startMs_ = previousMs_ = clock_.monotonicMs();
    addEvent(QStringLiteral("Key Released"));
}

void TimingRecordStore::addEvent(const QString& name) {
    if (!current_) return;
    const std::int64_t now = clock_.monotonicMs();
    current_->events.append(TimingEvent{name, clock_.now(), now - startMs_, now - previousMs_});
    previousMs_ = now;
    emit changed();
}

void TimingRecordStore::setAPITimingMs(std::int64_t latencyMs, std::optional<QDateTime> requestTime) {
    if (!current_) return;
    current_->apiLatencyMs = latencyMs;
    current_->requestTime = requestTime;
    addEvent(QStringLiteral("API Response Received"));
}

void TimingRecordStore::completeRecord(std::int64_t postApiMs, std::int64_t totalE2EMs, const QDateTime& pasteTime) {
    if (!current_) return;
    addEvent(QStringLiteral("Text Pasted"));
    current_->postApiMs = postApiMs;
    current_->totalE2EMs = totalE2EMs;
    current_->pasteTime = pasteTime;
    records_.prepend(*current_);
    while (records_.size() > kMaxRecords) records_.removeLast();
    current_.reset();
    emit changed();
}

void TimingRecordStore::reset() {
    current_.reset();
    records_.clear();
    emit changed();
}
