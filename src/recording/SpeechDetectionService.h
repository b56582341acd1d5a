#pragma once
#include "model/KeyUsed.h"
#include "platform/SpeechRecognizer.h"
#include "recording/AudioSamples.h"
#include "recording/SpeechDetectionDelegate.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <memory>
#include <mutex>
#include <optional>

class Clock;
class Defaults;

// Decides, for one recording at a time, whether the user spoke: the live
// recogniser's start-of-speech signal or first text, or a level detector on the
// RMS of every buffer, whichever comes first.
//
// Start and stop run on the main thread, analysis on the audio thread, the
// recogniser's handlers on its own thread; one mutex guards the run's state and
// the delegate is always called with it released.
class SpeechDetectionService {
public:
    enum class DetectionMode { appleVAD, rmsFallback, disabled };
    // Ordered by loudness.
    enum class ConfidenceLevel { silence, noise, whisper, speech };

    static constexpr double kSpeechPadding = 0.8;
    static constexpr float kDefaultThreshold = 0.0001f;

    static QString rawValue(DetectionMode mode);
    static QString rawValue(ConfidenceLevel level);

    // `recognizer` may be null: the level detector then works alone.
    SpeechDetectionService(Defaults& defaults, Clock& clock, SpeechRecognizer* recognizer);
    ~SpeechDetectionService();
    SpeechDetectionService(const SpeechDetectionService&) = delete;
    SpeechDetectionService& operator=(const SpeechDetectionService&) = delete;

    // Not owned; the owner clears it before it goes away.
    void setDelegate(SpeechDetectionDelegate* delegate);

    void startDetection(const SpeechRecognizer::Language& language, const KeyUsed& keyUsed,
                        const QDateTime& recordingStartTime, bool forceOffline, bool disableInternalRecognizer);
    void analyzeAudioForSpeech(const AudioSamples& buffer);
    void stopDetection();

    DetectionMode currentMode() const;
    bool isSpeechDetected() const;
    float maxRMS() const;
    ConfidenceLevel confidenceLevel() const;
    bool isDetecting() const;
    bool isUsingInternalRecognizer() const;
    QList<SpeechSegment> speechSegments() const;
    // The current `VADThreshold`, read afresh.
    float vadThreshold() const;

    // Sorts, pads by kSpeechPadding on each side (not below 0) and joins
    // overlapping segments.
    static QList<SpeechSegment> mergeSpeechSegmentsWithPadding(QList<SpeechSegment> segments);

private:
    struct Guard;
    void startLiveSpeechRecognition(const SpeechRecognizer::Language& language, bool forceOffline, quint64 run);
    void handleRecognitionResult(quint64 run, const QString& text, const std::optional<SpeechRecognizer::Error>& error);
    void handleRecognizerSpeechStart(quint64 run);
    void notifySpeechDetectionState(bool detected);
    qint64 millisecondsSinceStart() const;  // caller holds mutex_

    Defaults& defaults_;
    Clock& clock_;
    SpeechRecognizer* recognizer_;
    std::shared_ptr<Guard> guard_;

    mutable std::mutex mutex_;
    SpeechDetectionDelegate* delegate_ = nullptr;
    DetectionMode currentMode_ = DetectionMode::disabled;
    bool isSpeechDetected_ = false;
    float maxRMS_ = 0;
    ConfidenceLevel confidenceLevel_ = ConfidenceLevel::silence;
    bool isDetecting_ = false;
    std::optional<QDateTime> speechDetectionStartTime_;
    std::optional<QDateTime> recordingStartTime_;
    QList<SpeechSegment> speechSegments_;
    bool audioDataReceivedLogged_ = false;
    KeyUsed currentKeyUsed_;
    bool isUsingInternalRecognizer_ = false;
    quint64 run_ = 0;  // handlers of an earlier run are ignored
};
