#pragma once
#include "recording/SpeechDetectionService.h"

// The stop's verdict on one recording: did it hold speech? The figures are read
// once the capture has ended.
struct SpeechGate {
    SpeechDetectionService::DetectionMode mode = SpeechDetectionService::DetectionMode::disabled;
    bool detectorSaid = false;  // the detector's own verdict
    bool heard = false;         // the recorder's flag, which reaches it through the main queue
    float recordedMax = 0;      // the recorder's own highest level (detection off)
    float threshold = SpeechDetectionService::kDefaultThreshold;

    // With the recogniser running the detector decides alone. Otherwise the flag
    // decides, and so do the figures behind it: a last loud buffer whose news is
    // still queued must not turn a dictation into "no speech".
    bool verdict() const;
};
