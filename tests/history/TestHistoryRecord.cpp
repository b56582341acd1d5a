/*
 * Turns history records into JSON and back, and checks what the reader accepts, refuses or fills
 * in. Two helpers give the starting points: a JSON object with just the required keys, and an
 * in-memory item with its optional fields unset. A test alters a copy, sends it through encode and
 * decode or their list forms, and compares the outcome. Slots ending in _data build tables, and Qt
 * Test runs the slot of the same name once for each row, which picks up its values with QFETCH.
 * The tests share no state, so they can run in any order.
 */
#include "history/TranscriptionHistoryItem.h"
#include "support/TestRegistry.h"

#include <QJsonDocument>
#include <QSet>
#include <QTest>
#include <cmath>

namespace {
// These seven keys are the required ones: readingRules removes each in turn and expects decoding
// to fail. The record decodes as it stands, so a test that changes one key knows that key decided
// the result.
QJsonObject minimalRecord() {
    return QJsonObject{{"uid", "U"},        {"text", "t"}, {"date", 10.5}, {"duration", 2},
                       {"model", "M"},      {"language", "English"},       {"mode", "Transcription"}};
}

// The status is not set here, yet the tests expect "Pending" to be written, so a new item starts
// as pending. This differs from decoding, where a record without a status counts as completed.
TranscriptionHistoryItem pendingItem() {
    TranscriptionHistoryItem item;
    item.uid = "UID";
    item.text = "[Processing...]";
    item.date = QDateTime(QDate(2026, 1, 1), QTime(9, 0), Qt::UTC);
    item.duration = 2.5;
    item.model = "Distil-Whisper Large v3 (English)";
    item.language = "English";
    item.mode = TranscriptionMode::processing;
    return item;
}
}  // namespace

class TestHistoryRecord : public QObject {
    Q_OBJECT
private slots:
    // These strings are what a stored record holds, so changing one would make existing records
    // undecodable. The enumerator and its string can differ, as with processing and "Smart
    // Dictation", and the lookup is case-sensitive: "Pending" is found, "pending" gives nullopt.
    void rawValuesAreExact() {
        QCOMPARE(TranscriptionModes::rawValue(TranscriptionMode::processing), QString("Smart Dictation"));
        QCOMPARE(TranscriptionModes::fromRawValue("Smart Dictation"), std::optional(TranscriptionMode::processing));
        QCOMPARE(TranscriptionModes::fromRawValue("search"), std::nullopt);
        QCOMPARE(HistoryItemStatuses::rawValue(HistoryItemStatus::failed), QString("Failed"));
        QCOMPARE(HistoryItemStatuses::fromRawValue("Pending"), std::optional(HistoryItemStatus::pending));
        QCOMPARE(HistoryItemStatuses::fromRawValue("pending"), std::nullopt);
    }

    void pendingRecordStoresOnlyItsKeysAndRoundTrips() {
        const TranscriptionHistoryItem item = pendingItem();
        const QJsonObject encoded = item.encode();
        const QStringList keys = encoded.keys();
        // Compared as sets, since key order carries no meaning. An optional field without a value
        // leaves no key behind, not even a null, while the two flags, the retry count and the
        // status are written even at their defaults.
        QCOMPARE(QSet<QString>(keys.begin(), keys.end()),
                 (QSet<QString>{"uid", "text", "date", "duration", "model", "language", "mode", "isOffline",
                                "retryCount", "isSuccessfulOffline", "status"}));
        // From 2001 to 2026 there are 25 years with 6 leap days, 9131 days in all; 9131 * 86400 +
        // 9 * 3600 = 788950800.
        QCOMPARE(encoded.value("date").toDouble(), 788950800.0);  // seconds since 2001
        TranscriptionHistoryItem minute = item;
        // One minute past the reference date must give 60, which pins the starting point and the
        // unit apart from the long sum above.
        minute.date = QDateTime(QDate(2001, 1, 1), QTime(0, 1), Qt::UTC);
        QCOMPARE(minute.encode().value("date"), QJsonValue(60));
        QCOMPARE(encoded.value("mode").toString(), QString("Smart Dictation"));
        QCOMPARE(encoded.value("status").toString(), QString("Pending"));

        const TranscriptionHistoryItem decoded = TranscriptionHistoryItem::decode(encoded).value();
        // The id is not among the stored keys, so decoding makes a new one. That is why the
        // comparison below uses the encoded forms and not the items.
        QVERIFY(decoded.id != item.id);
        QCOMPARE(decoded.encode(), encoded);
    }

    void everyFieldRoundTrips() {
        TranscriptionHistoryItem item = pendingItem();
        item.audioTranscription = "raw";
        item.audioFilePath = "/tmp/x.wav";
        item.processingTime = 1.25;
        item.context = "ctx";
        item.processingText = "processed";
        item.apiUID = "api";
        item.createdAt = "2026-01-01";
        // The members are word, start and duration, in that order: the second word starts at 0.5,
        // where the first one ends, and lasts 0.25.
        item.wordTimings = QList<WordTiming>{{"one", 0.0, 0.5}, {"two", 0.5, 0.25}};
        item.isOffline = true;
        item.lastRetryDate = item.date.addSecs(60);
        item.retryCount = 3;
        item.confidence = 0.85F;
        item.isSuccessfulOffline = true;
        item.status = HistoryItemStatus::failed;
        item.errorMessage = "boom";
        item.errorCode = -42;
        const QByteArray bytes = TranscriptionHistoryItem::encodeList({item});
        // 0.85F widened to a double is about 0.8500000238, which would be written with all those
        // digits. The comma in the search text makes sure the number ends after 0.85.
        QVERIFY(bytes.contains("\"confidence\":0.85,"));  // the float's own decimal form
        QVERIFY(!bytes.contains('\n'));
        const auto decoded = TranscriptionHistoryItem::decodeList(bytes).value();
        QCOMPARE(decoded.items.size(), 1);
        QVERIFY(decoded.undecoded.isEmpty());
        const TranscriptionHistoryItem& back = decoded.items.first();
        QCOMPARE(back.wordTimings, item.wordTimings);
        QCOMPARE(back.lastRetryDate, item.lastRetryDate);
        QCOMPARE(back.confidence, item.confidence);
        QCOMPARE(back.errorCode, item.errorCode);
        // Encoding the decoded item again must give the same bytes, which also covers the fields
        // not compared one by one above, such as context and apiUID.
        QCOMPARE(TranscriptionHistoryItem::encodeList({back}), bytes);
    }

    void readingRules_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QJsonValue>("value");  // undefined: the key is removed
        QTest::addColumn<bool>("decodes");
        // Undefined serves as a marker here because JSON text cannot hold it. Null is a value of
        // its own, a key stored as null, and has separate rows.
        const QJsonValue removed(QJsonValue::Undefined);
        QTest::newRow("no status is completed") << "status" << removed << true;
        QTest::newRow("null status is completed") << "status" << QJsonValue(QJsonValue::Null) << true;
        QTest::newRow("null optional is absent") << "context" << QJsonValue(QJsonValue::Null) << true;
        QTest::newRow("unknown keys are ignored") << "somethingNew" << QJsonValue(1) << true;
        for (const char* key : {"uid", "text", "date", "duration", "model", "language", "mode"})
            QTest::newRow(qPrintable(QString("no %1 fails").arg(key))) << key << removed << false;
        // The enumerator's name is not accepted in place of its stored string, "Smart Dictation".
        QTest::newRow("mode Processing is no raw value") << "mode" << QJsonValue("Processing") << false;
        QTest::newRow("status in lower case fails") << "status" << QJsonValue("completed") << false;
        QTest::newRow("duration as text fails") << "duration" << QJsonValue("2") << false;
        QTest::newRow("isOffline as number fails") << "isOffline" << QJsonValue(1) << false;
        QTest::newRow("fractional retryCount fails") << "retryCount" << QJsonValue(1.5) << false;
        QTest::newRow("retryCount as text fails") << "retryCount" << QJsonValue("1") << false;
        QTest::newRow("null retryCount is 0") << "retryCount" << QJsonValue(QJsonValue::Null) << true;
        // The date bound of the reader: exactly 1e11 seconds is read, the next double is not.
        QTest::newRow("date at the bound") << "date" << QJsonValue(1e11) << true;
        // Near 1e11 doubles lie 2^-16 apart, so this value is only about 0.000015 seconds too
        // large. Together with the row above it shows that the bound itself is included.
        QTest::newRow("date past the bound") << "date" << QJsonValue(std::nextafter(1e11, 2e11)) << false;
        QTest::newRow("date at the negative bound") << "date" << QJsonValue(-1e11) << true;
        QTest::newRow("date past the negative bound") << "date" << QJsonValue(std::nextafter(-1e11, -2e11)) << false;
        // An optional key is not dropped when its value is out of range: the whole record is
        // refused. The same holds for one incomplete word timing in the next row.
        QTest::newRow("lastRetryDate past the bound")
            << "lastRetryDate" << QJsonValue(std::nextafter(1e11, 2e11)) << false;
        QTest::newRow("word timing without duration fails")
            << "wordTimings" << QJsonValue(QJsonArray{QJsonObject{{"word", "a"}, {"startTime", 0}}}) << false;
    }
    void readingRules() {
        QFETCH(QString, key);
        QFETCH(QJsonValue, value);
        QFETCH(bool, decodes);
        QJsonObject record = minimalRecord();
        if (value.isUndefined())
            record.remove(key);
        else
            record.insert(key, value);
        const std::optional<TranscriptionHistoryItem> item = TranscriptionHistoryItem::decode(record);
        QCOMPARE(item.has_value(), decodes);
        // A refused record has no fields to look at. The rows that do decode leave status,
        // context, the flags and retryCount missing or null, so one set of defaults fits them all.
        if (!item) return;
        QCOMPARE(item->status, HistoryItemStatus::completed);
        QVERIFY(!item->isOffline && !item->isSuccessfulOffline && !item->context);
        QCOMPARE(item->retryCount, 0);
    }

    // The two integer keys take a whole JSON number within 64 signed bits, bounds exact;
    // anything else is a value of the wrong type and the record does not decode.
    void integerKeys_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QJsonValue>("value");
        QTest::addColumn<bool>("decodes");
        // The largest qint64 is 2^63 - 1, so 2^63 is the first whole number that does not fit,
        // while -2^63 still does. Both powers are exact as doubles, which makes them usable as
        // test bounds.
        const double two63 = 9223372036854775808.0;
        const double below = std::nextafter(two63, 0.0);  // 2^63 - 1024
        for (const char* key : {"retryCount", "errorCode"}) {
            QTest::addRow("%s: largest double below 2^63", key) << key << QJsonValue(below) << true;
            QTest::addRow("%s: 2^63", key) << key << QJsonValue(two63) << false;
            // Passed as a qint64 on purpose: converted to a double, 2^63 - 1 would round up to
            // 2^63 and be refused like the row above.
            QTest::addRow("%s: int64 max, exact", key) << key << QJsonValue(std::numeric_limits<qint64>::max()) << true;
            QTest::addRow("%s: -2^63", key) << key << QJsonValue(-two63) << true;
            // Below -2^63 doubles are 2048 apart, so this is -2^63 - 2048.
            QTest::addRow("%s: next double below -2^63", key)
                << key << QJsonValue(std::nextafter(-two63, -1e30)) << false;
            QTest::addRow("%s: 1e20", key) << key << QJsonValue(1e20) << false;
            QTest::addRow("%s: 1.5", key) << key << QJsonValue(1.5) << false;
            QTest::addRow("%s: -3", key) << key << QJsonValue(-3) << true;
            QTest::addRow("%s: true", key) << key << QJsonValue(true) << false;
        }
    }
    void integerKeys() {
        QFETCH(QString, key);
        QFETCH(QJsonValue, value);
        QFETCH(bool, decodes);
        QJsonObject record = minimalRecord();
        record.insert(key, value);
        // Through the stored text, as the store reads it.
        const QByteArray stored = QJsonDocument(QJsonArray{record}).toJson(QJsonDocument::Compact);
        const auto list = TranscriptionHistoryItem::decodeList(stored).value();
        // A wrong type does not fail the list: the list still decodes, and just this record is
        // missing from its items.
        QCOMPARE(list.items.size(), decodes ? 1 : 0);
        if (!decodes) return;
        const TranscriptionHistoryItem& item = list.items.first();
        // What the stored text says: a double is written in its shortest form, which
        // reads back as that exact integer.
        const qint64 expected = QJsonDocument::fromJson(stored).array().first().toObject().value(key).toInteger();
        QCOMPARE(key == "retryCount" ? item.retryCount : item.errorCode.value(), expected);
    }

    // One unreadable record must not cost the others. What does not decode comes back in undecoded
    // with its order and content unchanged, even the bare 5, which is no object at all.
    void listKeepsWhatDecodesAndTheRestAsItWas() {
        QJsonObject bad = minimalRecord();
        bad.remove("model");
        const QByteArray stored = QJsonDocument(QJsonArray{minimalRecord(), bad, 5}).toJson(QJsonDocument::Compact);
        const auto decoded = TranscriptionHistoryItem::decodeList(stored).value();
        QCOMPARE(decoded.items.size(), 1);
        QCOMPARE(decoded.undecoded, (QJsonArray{bad, 5}));
        // The list as a whole fails when the text is not JSON or, as in the next line, when its
        // top level is not an array.
        QVERIFY(!TranscriptionHistoryItem::decodeList("not json"));
        QVERIFY(!TranscriptionHistoryItem::decodeList("{\"uid\":\"x\"}"));
    }

    // JSON holds no infinity or NaN: a required field writes 0, an optional one is
    // left out, and the rest of the list is stored all the same.
    void numbersJsonCannotHold_data() {
        QTest::addColumn<QString>("field");
        QTest::addColumn<double>("value");
        const double nan = std::numeric_limits<double>::quiet_NaN();
        const double inf = std::numeric_limits<double>::infinity();
        // "duration" means the item's own field here; the word's duration is called "wordDuration"
        // to tell the two apart, and "startTime" also belongs to the word.
        QTest::newRow("duration NaN") << "duration" << nan;
        QTest::newRow("duration -inf") << "duration" << -inf;
        QTest::newRow("processingTime inf") << "processingTime" << inf;
        QTest::newRow("confidence NaN") << "confidence" << nan;
        QTest::newRow("word start inf") << "startTime" << inf;
        QTest::newRow("word duration NaN") << "wordDuration" << nan;
    }
    void numbersJsonCannotHold() {
        QFETCH(QString, field);
        QFETCH(double, value);
        TranscriptionHistoryItem item = pendingItem();
        item.wordTimings = QList<WordTiming>{{"w", 1.5, 0.25}};
        if (field == "duration") item.duration = value;
        if (field == "processingTime") item.processingTime = value;
        if (field == "confidence") item.confidence = static_cast<float>(value);
        if (field == "startTime") (*item.wordTimings)[0].startTime = value;
        if (field == "wordDuration") (*item.wordTimings)[0].duration = value;
        // An ordinary item goes first, so the test also sees that a number JSON cannot hold does
        // not spoil its neighbour. The changed item is at index 1.
        const QByteArray bytes = TranscriptionHistoryItem::encodeList({pendingItem(), item});
        const auto decoded = TranscriptionHistoryItem::decodeList(bytes).value();
        QCOMPARE(decoded.items.size(), 2);
        QVERIFY(decoded.undecoded.isEmpty());
        const QJsonObject stored = QJsonDocument::fromJson(bytes).array().at(1).toObject();
        const QJsonObject timing = stored.value("wordTimings").toArray().first().toObject();
        QCOMPARE(stored.value("duration"), QJsonValue(field == "duration" ? 0.0 : 2.5));
        // False in every row: either the field was never set, or it was set to a value JSON cannot
        // hold and is left out. The required fields around it fall back to 0 instead.
        QCOMPARE(stored.contains("processingTime"), false);
        QCOMPARE(stored.contains("confidence"), false);
        QCOMPARE(timing.value("startTime"), QJsonValue(field == "startTime" ? 0.0 : 1.5));
        QCOMPARE(timing.value("duration"), QJsonValue(field == "wordDuration" ? 0.0 : 0.25));
    }

    // A date keeps the stored double, whatever its fraction of a millisecond, until it
    // changes.
    void datesKeepTheirStoredSeconds_data() {
        QTest::addColumn<double>("seconds");
        QTest::newRow("2001-01-01 00:01 UTC") << 60.0;
        // QDateTime counts whole milliseconds, so this fraction would be lost if the seconds were
        // worked out from the date again. The stored double has to travel with it.
        QTest::newRow("a millionth of a second") << 788950800.000001;
        QTest::newRow("half a millisecond") << 788950800.0005;
        QTest::newRow("before the reference date") << -12.3456789;
    }
    void datesKeepTheirStoredSeconds() {
        QFETCH(double, seconds);
        QJsonObject record = minimalRecord();
        record.insert("date", seconds);
        // The two dates are a tenth of a millisecond apart, finer than QDateTime can hold, so each
        // key must keep a double of its own.
        record.insert("lastRetryDate", seconds + 0.0001);
        const QByteArray stored = QJsonDocument(QJsonArray{record}).toJson(QJsonDocument::Compact);
        TranscriptionHistoryItem item = TranscriptionHistoryItem::decodeList(stored).value().items.value(0);
        // Through the stored text both ways, as the store does it.
        const QByteArray again = TranscriptionHistoryItem::encodeList({item});
        const QJsonObject back = QJsonDocument::fromJson(again).array().first().toObject();
        QCOMPARE(back.value("date"), QJsonValue(seconds));
        QCOMPARE(back.value("lastRetryDate"), QJsonValue(seconds + 0.0001));
        QCOMPARE(TranscriptionHistoryItem::encodeList(TranscriptionHistoryItem::decodeList(again).value().items), again);

        // A changed date writes its own seconds.
        item.date = item.date.addSecs(1);
        item.lastRetryDate = item.lastRetryDate->addSecs(2);
        const QJsonObject changed = item.encode();
        QCOMPARE(changed.value("date").toDouble(), TranscriptionHistoryItem::referenceSeconds(item.date));
        QCOMPARE(changed.value("lastRetryDate").toDouble(),
                 TranscriptionHistoryItem::referenceSeconds(*item.lastRetryDate));
        // The new value comes from the QDateTime, so a fraction below a millisecond may be gone;
        // hence the tolerance of 0.001 instead of an exact match.
        QVERIFY(std::fabs(changed.value("date").toDouble() - (seconds + 1)) < 0.001);
    }

    void formattedDuration_data() {
        QTest::addColumn<double>("duration");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero") << 0.0 << "0.0s";
        QTest::newRow("just under a minute") << 59.94 << "59.9s";
        // The form is chosen from the unrounded value: 59.96 is below 60, so it keeps the seconds
        // form even though one decimal rounds it to 60.0.
        QTest::newRow("rounds up below a minute") << 59.96 << "60.0s";
        QTest::newRow("a minute") << 60.0 << "1:00";
        // From a minute on, seconds are cut off, not rounded: 61.9 is 1 minute and 1 whole second.
        // There is no hours part either, so 3600 becomes 60:00.
        QTest::newRow("truncates seconds") << 61.9 << "1:01";
        QTest::newRow("an hour") << 3600.0 << "60:00";
        QTest::newRow("negative") << -1.0 << "-1.0s";
        QTest::newRow("just under a minute, next double") << std::nextafter(60.0, 0.0) << "60.0s";
        // 9223372036854774784 s = 153722867280912913 min 4 s.
        QTest::newRow("largest double below 2^63") << std::nextafter(9223372036854775808.0, 0.0)
                                                   << "153722867280912913:04";
        // 2^63 no longer fits a signed 64-bit integer, so splitting it into whole minutes and
        // seconds is not possible and the seconds form is used instead.
        QTest::newRow("2^63 keeps the seconds form") << 9223372036854775808.0 << "9223372036854775808.0s";
        QTest::newRow("1e20 keeps the seconds form") << 1e20 << "100000000000000000000.0s";
    }
    void formattedDuration() {
        QFETCH(double, duration);
        QFETCH(QString, text);
        TranscriptionHistoryItem item;
        item.duration = duration;
        QCOMPARE(item.formattedDuration(), text);
    }
};

WT_TEST(TestHistoryRecord)
#include "TestHistoryRecord.moc"
