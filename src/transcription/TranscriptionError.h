/*
 * Represents one transcription failure as a kind plus an optional text, and turns the pair into
 * the sentence to show. The constructor is private, so an error is made through the named
 * factories or through of().
 */
#pragma once
#include <QString>

// The failure of one transcription; description() is what the user and the history see.
class TranscriptionError {
public:
    enum class Kind {
        apiError,
        networkError,
        unauthorizedError,
        fileReadError,
        emptyAudioFile,
        invalidResponse,
        emptyTranscription,
    };

    static TranscriptionError apiError(QString text) { return {Kind::apiError, std::move(text)}; }
    static TranscriptionError networkError(QString text) { return {Kind::networkError, std::move(text)}; }
    static TranscriptionError unauthorizedError(QString text) { return {Kind::unauthorizedError, std::move(text)}; }
    // Meant for kinds whose sentence is fixed. With apiError, networkError or unauthorizedError
    // the description would end right after its prefix.
    static TranscriptionError of(Kind kind) { return {kind, {}}; }

    Kind kind() const { return kind_; }
    const QString& payload() const { return payload_; }

    QString description() const {
        switch (kind_) {
        case Kind::apiError: return QStringLiteral("API Error: ") + payload_;
        case Kind::networkError: return QStringLiteral("Network Error: ") + payload_;
        case Kind::unauthorizedError: return QStringLiteral("Unauthorized: ") + payload_;
        case Kind::fileReadError: return QStringLiteral("Failed to read audio file");
        case Kind::emptyAudioFile: return QStringLiteral("Audio file is empty or corrupted");
        case Kind::invalidResponse: return QStringLiteral("Invalid response from transcription service");
        case Kind::emptyTranscription: return QStringLiteral("No message text received");
        }
        // Reached only with a value outside the enumerators; a new kind needs its own case above.
        return {};
    }

    // Compares kind and payload, so two API errors with different texts are not equal.
    friend bool operator==(const TranscriptionError&, const TranscriptionError&) = default;

private:
    TranscriptionError(Kind kind, QString payload) : kind_(kind), payload_(std::move(payload)) {}
    Kind kind_;
    QString payload_;
};
