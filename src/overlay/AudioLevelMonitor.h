#pragma once
#include <QList>
#include <QUuid>
#include <optional>

// Told by an AudioLevelMonitor of what it measures.
class AudioLevelMonitorDelegate {
public:
    virtual ~AudioLevelMonitorDelegate() = default;
};

// The level source of the floating microphone indicator. Nothing in the program
// starts it: creating it leaves the audio engine alone.
class AudioLevelMonitor {
public:
    static constexpr int maxCalibrationSamples = 120;

    AudioLevelMonitor();

    // Held weakly: the delegate outlives the monitor it owns.
    AudioLevelMonitorDelegate* delegate = nullptr;
    bool isMonitoring() const { return isMonitoring_; }
    float currentLevel() const { return currentLevel_; }
    float noiseFloor() const { return noiseFloor_; }
    float adaptiveThreshold() const { return adaptiveThreshold_; }
    const QList<float>& calibrationSamples() const { return calibrationSamples_; }

private:
    std::optional<QUuid> bufferObserverID_;
    bool isMonitoring_ = false;
    float currentLevel_ = 0;
    float noiseFloor_ = 0;
    float adaptiveThreshold_ = 0.02F;
    QList<float> calibrationSamples_;
};
