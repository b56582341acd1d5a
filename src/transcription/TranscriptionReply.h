#pragma once
#include "model/ProcessingMode.h"
#include "transcription/TranscriptionError.h"
#include "transcription/TranscriptionResponse.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <functional>
#include <optional>

// The user's all-time totals as last reported by the service.
struct AllTimeStats {
    qint64 wordsUsed = 0;
    qint64 timeSavedSeconds = 0;
    QString timeSavedFormatted;
    friend bool operator==(const AllTimeStats&, const AllTimeStats&) = default;
};

// Turns the service's answer to an upload into a result or an error.
class TranscriptionReply {
public:
    struct Outcome {
        std::optional<TranscriptionResponse> response;
        std::optional<TranscriptionError> error;
        std::optional<AllTimeStats> allTimeStats;  // only with a response
    };
    using Corrections = std::function<QString(const QString&)>;

    // What can be made of an answer away from the main thread: everything but the
    // user's corrections, which update the correction store.
    struct Parsed {
        Outcome outcome;
        // The response's message is the service's text, still to go through the corrections.
        bool awaitsCorrections = false;
        bool hasCoordinates = false;
        bool privacySucceeded = false;  // privacy mode on and the service reported success
    };

    // `status` is absent when the answer was not an HTTP response. Any thread.
    static Parsed parse(const QByteArray& body, std::optional<int> status,
                        const QList<QPair<QByteArray, QByteArray>>& headers, const QString& localUID,
                        ProcessingMode requestedMode, bool privacyModeEnabled);
    // Applies the corrections to a parsed answer; a text they empty is an error
    // unless an empty text is expected. On the thread that owns the corrections.
    static Outcome finish(Parsed parsed, const Corrections& corrections);
    // parse, then finish.
    static Outcome parseResponse(const QByteArray& body, std::optional<int> status,
                                 const QList<QPair<QByteArray, QByteArray>>& headers, const QString& localUID,
                                 ProcessingMode requestedMode, bool privacyModeEnabled, const Corrections& corrections);
};
