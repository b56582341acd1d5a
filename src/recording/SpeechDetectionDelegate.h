#pragma once
#include "model/KeyUsed.h"

#include <QList>
#include <QString>

// One stretch of speech, in seconds since the recording started.
struct SpeechSegment {
    double start = 0;
    double end = 0;
    friend bool operator==(const SpeechSegment& a, const SpeechSegment& b) {
        return a.start == b.start && a.end == b.end;
    }
};

// Receives the reports of a detection run. Every call is made synchronously on
// the thread that produced the event (audio thread, recogniser thread, or the
// thread that stops the run).
class SpeechDetectionDelegate {
public:
    virtual ~SpeechDetectionDelegate() = default;
    // Once per run; `transcription` is empty when speech was heard without text.
    virtual void speechDetectionDidDetectSpeech(const QString& transcription, const KeyUsed& keyUsed) = 0;
    virtual void speechDetectionAudioLevel(float rms, double currentTime) = 0;
    // Once per run, with the merged and padded segments.
    virtual void speechDetectionDidComplete(const QList<SpeechSegment>& segments) = 0;
};
