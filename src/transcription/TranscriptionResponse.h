/*
 * Holds the plain value types that carry a finished dictation, with its optional word timings and
 * cursor data, from the online and on-device paths to the caller.
 */
#pragma once
#include <QList>
#include <QMap>
#include <QString>
#include <optional>

// One word of a transcript with its place in the audio, in seconds.
struct WordTiming {
    QString word;
    double startTime = 0;
    double duration = 0;
    friend bool operator==(const WordTiming&, const WordTiming&) = default;
};

// Each number is optional so that a missing value stays distinct from a real 0, which is a valid
// coordinate.
struct ScreenCursorData {
    std::optional<qint64> x;
    std::optional<qint64> y;
    std::optional<qint64> centerX;
    std::optional<qint64> centerY;
    std::optional<qint64> width;
    std::optional<qint64> height;
    bool found = false;
    friend bool operator==(const ScreenCursorData&, const ScreenCursorData&) = default;
};

// The result of one dictation: the service's parsed reply, or on-device recognition.
struct TranscriptionResponse {
    // In a freshly parsed reply this can still be the service's own text;
    // TranscriptionReply::finish puts it through the user's corrections.
    QString message;
    std::optional<QString> uid;
    QString localUID;
    std::optional<QString> mode;
    std::optional<QString> audioTranscription;
    std::optional<QString> context;
    std::optional<QString> processedTranscription;
    std::optional<double> audioLength;
    std::optional<QString> createdAt;
    // TranscriptionService sets this to true on results recognised on the device.
    bool isOffline = false;
    std::optional<float> confidence;
    bool isPending = false;
    std::optional<QString> status;
    std::optional<QString> language;
    std::optional<QList<WordTiming>> wordTimings;
    std::optional<QMap<QString, double>> coordinates;
    std::optional<ScreenCursorData> screenCursorData;

    // Compares every field, the doubles exactly, so a new field joins the comparison by itself.
    friend bool operator==(const TranscriptionResponse&, const TranscriptionResponse&) = default;
};
