#include "recording/SpeechGate.h"

bool SpeechGate::verdict() const {
    switch (mode) {
    case SpeechDetectionService::DetectionMode::appleVAD:
        return detectorSaid;
    case SpeechDetectionService::DetectionMode::rmsFallback:
        return heard || detectorSaid;
    case SpeechDetectionService::DetectionMode::disabled:
        // The same rule the recorder's level path sets its flag by.
        return heard || recordedMax > threshold;
    }
    return false;
}
