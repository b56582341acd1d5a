#pragma once
#include "recording/AudioRecorder.h"

// What the background steps of one dictation carry, captured on the main
// thread at the stop so later dictations cannot change it.
struct AudioRecorder::Dictation {
    QString traceID;
    ProcessingMode mode = ProcessingMode::transcribeOnly;
    KeyUsed key = KeyUsed::Kind::functionKey;
    std::optional<RunningApplication> targetApp;
    ContextTaskRef contextTask;
    std::optional<QDateTime> startTime;
    double duration = 0;
    bool wasSpeechDetected = false;
    QString wavPath;
    QString m4aPath;
    // The M4A's bytes when it was encoded in memory: the upload reads them while
    // the file is still being written.
    std::shared_ptr<const QByteArray> m4aBytes;
    // Real-time typing already put this dictation's text into the application.
    bool typedLive = false;
    // The processing activity this dictation published; a later dictation's own
    // activity is never ended by this one's completion.
    std::weak_ptr<ActivityToken> processingToken;
};
