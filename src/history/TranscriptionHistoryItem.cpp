/*
 * Converts dictation records to and from JSON, and holds the small rules for their dates,
 * durations and text lengths. decode pulls the keys through a Reader, which gathers failures in
 * one flag, and then checks ranges and names before it returns a record. encode writes the same
 * keys back, and storedSeconds lets it reuse the exact number a date was read from. decodeList
 * sets aside what decode rejects, and encodeList takes that array back, so unreadable records
 * survive a rewrite.
 */
#include "history/TranscriptionHistoryItem.h"

#include "platform/CheckedNumber.h"

#include <QJsonDocument>
#include <QTimeZone>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>

namespace {
const QDateTime& referenceDate() {
    // Fixed in UTC, so the stored seconds do not depend on the machine's time zone.
    static const QDateTime date(QDate(2001, 1, 1), QTime(0, 0), QTimeZone::utc());
    return date;
}

// A 32-bit float written with its shortest decimal form (0.85, not 0.8500000238).
double shortestDouble(float value) {
    char buffer[32];
    // to_chars writes no terminator, so the last byte of the buffer is held back for the one
    // strtod needs.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer - 1, value);
    *result.ptr = '\0';
    return std::strtod(buffer, nullptr);
}

// Reads one key: absent and null are the same; a present value of another type fails.
class Reader {
public:
    explicit Reader(const QJsonObject& object) : object_(object) {}
    bool failed() const { return failed_; }

    std::optional<QString> optionalString(const char* key) {
        const QJsonValue v = object_.value(QLatin1String(key));
        if (v.isUndefined() || v.isNull()) return std::nullopt;
        // Returns nullopt just as for an absent key; the failed flag is what tells the two apart.
        if (!v.isString()) return fail<QString>();
        return v.toString();
    }
    QString string(const char* key) { return required(optionalString(key)); }

    std::optional<double> optionalNumber(const char* key) {
        const QJsonValue v = object_.value(QLatin1String(key));
        if (v.isUndefined() || v.isNull()) return std::nullopt;
        if (!v.isDouble()) return fail<double>();
        return v.toDouble();
    }
    double number(const char* key) { return required(optionalNumber(key)); }

    // A fraction or a number past 64 bits is a value of the wrong type.
    std::optional<qint64> optionalInteger(const char* key) {
        const QJsonValue v = object_.value(QLatin1String(key));
        if (v.isUndefined() || v.isNull()) return std::nullopt;
        // A value that CheckedNumber cannot turn into a qint64 comes back empty and fails the
        // record rather than being rounded or cut.
        const std::optional<qint64> n = CheckedNumber::fromJson<qint64>(v);
        if (!n) return fail<qint64>();
        return n;
    }

    std::optional<bool> optionalBool(const char* key) {
        const QJsonValue v = object_.value(QLatin1String(key));
        if (v.isUndefined() || v.isNull()) return std::nullopt;
        if (!v.isBool()) return fail<bool>();
        return v.toBool();
    }

    std::optional<QList<WordTiming>> optionalWordTimings(const char* key) {
        const QJsonValue v = object_.value(QLatin1String(key));
        if (v.isUndefined() || v.isNull()) return std::nullopt;
        if (!v.isArray()) return fail<QList<WordTiming>>();
        QList<WordTiming> timings;
        for (const QJsonValue& entry : v.toArray()) {
            if (!entry.isObject()) return fail<QList<WordTiming>>();
            Reader timing(entry.toObject());
            WordTiming w{timing.string("word"), timing.number("startTime"), timing.number("duration")};
            if (timing.failed()) return fail<QList<WordTiming>>();
            timings.append(w);
        }
        return timings;
    }

    template <typename T>
    T required(const std::optional<T>& value) {
        // A missing value sets the flag and yields an empty default, so the caller can go on
        // reading and check failed() once at the end. The default must not be used before that
        // check.
        if (!value) failed_ = true;
        return value.value_or(T{});
    }

private:
    template <typename T>
    std::optional<T> fail() {
        failed_ = true;
        return std::nullopt;
    }

    const QJsonObject& object_;
    // Once set it is never cleared, so one bad key condemns the whole object, whatever is read
    // after it.
    bool failed_ = false;
};

// JSON has no infinity or NaN.
double finiteOrZero(double value) { return std::isfinite(value) ? value : 0.0; }

// The stored seconds while they still name `date`, else `date`'s own.
double storedSeconds(const QDateTime& date, const std::optional<double>& stored) {
    // The comparison works in whole milliseconds. A stored 1.2344 gives a date 1.234 s after the
    // reference, which still matches, so 1.2344 is written again. If the date was changed since,
    // the match fails and the new date's own seconds are used.
    if (stored && TranscriptionHistoryItem::fromReferenceSeconds(*stored) == date) return *stored;
    return TranscriptionHistoryItem::referenceSeconds(date);
}
}  // namespace

double TranscriptionHistoryItem::referenceSeconds(const QDateTime& date) {
    // Negative for dates before the reference; 1500 ms after it gives 1.5.
    return static_cast<double>(referenceDate().msecsTo(date)) / 1000.0;
}

QDateTime TranscriptionHistoryItem::fromReferenceSeconds(double seconds) {
    // Half a millisecond rounds away from zero; a time past 64 bits of milliseconds is no date.
    const std::optional<qint64> ms = CheckedNumber::exactInteger<qint64>(std::round(seconds * 1000.0));
    // A value that does not fit gives an invalid QDateTime, which callers can tell by isValid().
    return ms ? referenceDate().addMSecs(*ms).toUTC() : QDateTime();
}

QString TranscriptionHistoryItem::formattedDuration() const {
    if (duration < 60) return QString::asprintf("%.1fs", duration);
    // Whole seconds truncate toward zero. A duration past 64 bits of seconds (only a damaged
    // record holds one) keeps the plain seconds form rather than show a wrong minute count.
    const std::optional<qint64> seconds = CheckedNumber::exactInteger<qint64>(std::trunc(duration));
    if (!seconds) return QString::asprintf("%.1fs", duration);
    // Minutes are not split into hours, and seconds are padded to two digits: 75.9 gives "1:15"
    // and 3725 gives "62:05".
    return QString::asprintf("%lld:%02lld", static_cast<long long>(*seconds / 60), static_cast<long long>(*seconds % 60));
}

QJsonObject TranscriptionHistoryItem::encode() const {
    QJsonObject o;
    o.insert("uid", uid);
    o.insert("text", text);
    // An unset optional leaves its key out instead of writing null. decode treats both alike.
    if (audioTranscription) o.insert("audioTranscription", *audioTranscription);
    o.insert("date", storedSeconds(date, storedDate));
    o.insert("duration", finiteOrZero(duration));
    if (audioFilePath) o.insert("audioFilePath", *audioFilePath);
    o.insert("model", model);
    o.insert("language", language);
    if (processingTime && std::isfinite(*processingTime)) o.insert("processingTime", *processingTime);
    o.insert("mode", TranscriptionModes::rawValue(mode));
    if (context) o.insert("context", *context);
    if (processingText) o.insert("processingText", *processingText);
    if (apiUID) o.insert("apiUID", *apiUID);
    if (createdAt) o.insert("createdAt", *createdAt);
    o.insert("isOffline", isOffline);
    if (lastRetryDate) o.insert("lastRetryDate", storedSeconds(*lastRetryDate, storedLastRetryDate));
    o.insert("retryCount", retryCount);
    // The float goes through shortestDouble because widening it directly would put its binary
    // rounding error into the JSON.
    if (confidence && std::isfinite(*confidence)) o.insert("confidence", shortestDouble(*confidence));
    o.insert("isSuccessfulOffline", isSuccessfulOffline);
    o.insert("status", HistoryItemStatuses::rawValue(status));
    if (errorMessage) o.insert("errorMessage", *errorMessage);
    if (errorCode) o.insert("errorCode", *errorCode);
    // A list that is set but empty is written as an empty array, which keeps it distinct from one
    // that was never set.
    if (wordTimings) {
        QJsonArray timings;
        for (const WordTiming& w : *wordTimings)
            timings.append(QJsonObject{{"word", w.word},
                                       {"startTime", finiteOrZero(w.startTime)},
                                       {"duration", finiteOrZero(w.duration)}});
        o.insert("wordTimings", timings);
    }
    return o;
}

// Reads all keys first and tests the reader once, then validates the values. A record is returned
// whole or not at all.
std::optional<TranscriptionHistoryItem> TranscriptionHistoryItem::decode(const QJsonValue& value) {
    if (!value.isObject()) return std::nullopt;
    const QJsonObject object = value.toObject();
    Reader r(object);
    TranscriptionHistoryItem item;
    item.uid = r.string("uid");
    item.text = r.string("text");
    item.audioTranscription = r.optionalString("audioTranscription");
    const double date = r.number("date");
    item.duration = r.number("duration");
    item.audioFilePath = r.optionalString("audioFilePath");
    item.model = r.string("model");
    item.language = r.string("language");
    item.processingTime = r.optionalNumber("processingTime");
    // Kept as text for now: a missing mode reads as an empty string here, and the failed check
    // below rejects it before the name is looked up.
    const QString mode = r.string("mode");
    item.context = r.optionalString("context");
    item.processingText = r.optionalString("processingText");
    item.apiUID = r.optionalString("apiUID");
    item.createdAt = r.optionalString("createdAt");
    // An absent flag means false, but a present one of the wrong type still fails the record.
    // retryCount works the same way, with 0.
    item.isOffline = r.optionalBool("isOffline").value_or(false);
    const std::optional<double> lastRetryDate = r.optionalNumber("lastRetryDate");
    item.retryCount = r.optionalInteger("retryCount").value_or(0);
    if (const auto confidence = r.optionalNumber("confidence")) item.confidence = static_cast<float>(*confidence);
    item.isSuccessfulOffline = r.optionalBool("isSuccessfulOffline").value_or(false);
    const std::optional<QString> status = r.optionalString("status");
    item.errorMessage = r.optionalString("errorMessage");
    item.errorCode = r.optionalInteger("errorCode");
    item.wordTimings = r.optionalWordTimings("wordTimings");
    if (r.failed()) return std::nullopt;

    // Beyond some thousand years a date no longer fits a point in time.
    constexpr double kMaxSeconds = 1e11;
    // Checked before any conversion. At the limit of 1e11 seconds the milliseconds reach 1e14, far
    // inside 64 bits, so fromReferenceSeconds gives a real date for what passes.
    if (std::fabs(date) > kMaxSeconds || (lastRetryDate && std::fabs(*lastRetryDate) > kMaxSeconds))
        return std::nullopt;
    item.date = fromReferenceSeconds(date);
    // Kept beside the date for storedSeconds, which needs the original double when the record is
    // encoded again.
    item.storedDate = date;
    if (lastRetryDate) {
        item.lastRetryDate = fromReferenceSeconds(*lastRetryDate);
        item.storedLastRetryDate = lastRetryDate;
    }
    const std::optional<TranscriptionMode> decodedMode = TranscriptionModes::fromRawValue(mode);
    // An unknown mode name rejects the record instead of falling back to a default, so rewriting
    // the list cannot replace the name with another.
    if (!decodedMode) return std::nullopt;
    item.mode = *decodedMode;
    if (status) {
        const std::optional<HistoryItemStatus> decodedStatus = HistoryItemStatuses::fromRawValue(*status);
        // An unknown status is rejected like an unknown mode, whereas an absent one is accepted
        // below.
        if (!decodedStatus) return std::nullopt;
        item.status = *decodedStatus;
    } else {
        // Set explicitly because a new item starts as pending, and a stored record without a
        // status would otherwise look as if it still waited for its result.
        item.status = HistoryItemStatus::completed;
    }
    return item;
}

QByteArray TranscriptionHistoryItem::encodeList(const QList<TranscriptionHistoryItem>& items,
                                                const QJsonArray& undecoded) {
    QJsonArray array;
    for (const TranscriptionHistoryItem& item : items) array.append(item.encode());
    // Unreadable records go after the readable ones, so one that stood between them moves to the
    // end.
    for (const QJsonValue& raw : undecoded) array.append(raw);
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

std::optional<TranscriptionHistoryItem::DecodedList> TranscriptionHistoryItem::decodeList(const QByteArray& data) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(data, &error);
    // Empty data also ends here, since it is no JSON array; "[]" passes and gives two empty lists.
    if (error.error != QJsonParseError::NoError || !document.isArray()) return std::nullopt;
    DecodedList list;
    for (const QJsonValue& value : document.array()) {
        // A rejected record does not stop the loop: its raw value is set aside and the others are
        // still read.
        if (std::optional<TranscriptionHistoryItem> item = decode(value))
            list.items.append(std::move(*item));
        else
            list.undecoded.append(value);
    }
    return list;
}

QString TranscriptionHistoryItem::cappedText(const QString& text) {
    if (text.size() <= kMaxTextLength) return text;
    qsizetype end = kMaxTextLength;
    // With the limit at 262144 units, the last one kept has index 262143. If that is a high
    // surrogate, its partner lies past the cut, so the text ends one unit earlier.
    if (text.at(end - 1).isHighSurrogate()) --end;
    return text.left(end);
}

void TranscriptionHistoryItem::capTexts() {
    auto cap = [](std::optional<QString>& field) {
        // An unset field stays unset rather than becoming an empty string, which encode would
        // write out.
        if (field) field = cappedText(*field);
    };
    text = cappedText(text);
    cap(audioTranscription);
    cap(context);
    cap(processingText);
}
