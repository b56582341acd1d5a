#pragma once
#include "history/HistoryItemStatus.h"
#include "history/TranscriptionMode.h"
#include "transcription/TranscriptionResponse.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QUuid>
#include <optional>

// One dictation in the history. `id` names the record in memory for the whole
// session (the store keeps it through every rewrite); it is never stored, so a
// reload gives new ones.
struct TranscriptionHistoryItem {
    QUuid id = QUuid::createUuid();
    QString uid;
    QString text;
    std::optional<QString> audioTranscription;
    QDateTime date;
    double duration = 0;
    std::optional<QString> audioFilePath;
    QString model;
    QString language;
    std::optional<double> processingTime;
    TranscriptionMode mode = TranscriptionMode::transcription;
    std::optional<QString> context;
    std::optional<QString> processingText;
    std::optional<QString> apiUID;
    std::optional<QString> createdAt;
    std::optional<QList<WordTiming>> wordTimings;
    bool isOffline = false;
    std::optional<QDateTime> lastRetryDate;
    qint64 retryCount = 0;
    std::optional<float> confidence;
    bool isSuccessfulOffline = false;
    HistoryItemStatus status = HistoryItemStatus::pending;
    std::optional<QString> errorMessage;
    std::optional<qint64> errorCode;

    // The stored seconds `date` and `lastRetryDate` were read from. A QDateTime holds
    // whole milliseconds; while the date still matches, the stored double is written
    // back as it was, so a decode and re-encode gives the same JSON.
    std::optional<double> storedDate;
    std::optional<double> storedLastRetryDate;

    // The longest text a record keeps in each of its text fields, in UTF-16 units.
    // Half an hour of fast speech is some 50,000 characters; anything much longer is
    // a faulty reply, and every record is read back at each start.
    static constexpr qsizetype kMaxTextLength = 256 * 1024;
    // `text` cut to kMaxTextLength, never inside a surrogate pair.
    static QString cappedText(const QString& text);
    // Every text field of the record through cappedText.
    void capTexts();

    // "12.3s" below a minute, "1:15" from a minute on.
    QString formattedDuration() const;

    // The text a pending record holds until its result comes; a record that failed
    // before any result still holds it.
    static inline const QString kPendingText = QStringLiteral("[Processing...]");
    // Whether `text` is a transcript: not the pending placeholder, which no view
    // offers to copy or paste.
    bool hasTranscript() const { return text != kPendingText; }

    // The stored object of this record. JSON holds no infinity or NaN: such a number
    // is written as 0 in a required field and left out of an optional one.
    QJsonObject encode() const;
    // nullopt when a required key is missing or null, or a value has the wrong type.
    static std::optional<TranscriptionHistoryItem> decode(const QJsonValue& value);

    struct DecodedList {
        QList<TranscriptionHistoryItem> items;
        // Stored records this version cannot read, kept as they were.
        QJsonArray undecoded;
    };
    // The list as older versions kept it in the settings, as one value: compact
    // UTF-8 JSON, one object per record in list order, followed by `undecoded`
    // unchanged. The history's own file keeps each record's object in a row.
    static QByteArray encodeList(const QList<TranscriptionHistoryItem>& items, const QJsonArray& undecoded = {});
    // Record by record; nullopt only when the data is not a JSON array at all.
    static std::optional<DecodedList> decodeList(const QByteArray& data);

    // Dates are stored as seconds since 1 January 2001 UTC.
    static double referenceSeconds(const QDateTime& date);
    static QDateTime fromReferenceSeconds(double seconds);
};
