#pragma once
#include "platform/Clock.h"
#include "platform/PcmBuffer.h"
#include "recording/SerialQueue.h"

#include <QList>
#include <QObject>
#include <array>
#include <functional>
#include <mutex>
#include <vector>

// Sixteen frequency-band levels (0.005 to 1) for the rounded overlay's bars:
// the last 1024 samples of a buffer, Hann-windowed, transformed, grouped into
// power-law bands with more weight on the high ones, and held with a decaying
// peak. Analysis runs on its own serial queue; levels arrive on the main thread.
class WaveformAudioProcessor : public QObject {
    Q_OBJECT
public:
    static constexpr int barCount = 16;
    static constexpr int fftSize = 1024;
    static constexpr float decayConstant = 0.78F;
    static constexpr float baseGain = 1.5F;
    static constexpr std::int64_t kMinUpdateIntervalMs = 16;

    explicit WaveformAudioProcessor(Clock& clock, QObject* parent = nullptr);
    ~WaveformAudioProcessor() override;

    // Any thread; returns at once. Of two buffers less than 16 ms apart only the first counts.
    void process(const PcmBufferRef& buffer);

    // Main thread: the levels last delivered (16 zeros before the first).
    const QList<float>& bands() const { return bands_; }
    // Called on the main thread with each new set of levels.
    std::function<void(const QList<float>&)> onLevelsUpdated;

    // Blocks until the queued analyses have run (their results still arrive on the main thread).
    void waitForQueuedAnalyses() { processingQueue_.drain(); }

    // First bin and bin count of each band.
    struct Band {
        int firstBin;
        int binCount;
    };
    static const std::array<Band, barCount>& bandEdges();

signals:
    void levelsUpdated(const QList<float>& levels);

private:
    void performFFT(const PcmBufferRef& buffer);

    Clock& clock_;
    std::mutex throttleMutex_;
    std::int64_t lastUpdateTime_;

    // Owned by the processing queue.
    std::array<float, barCount> previousLevels_{};
    std::vector<float> hannWindow_;
    std::vector<double> cosTable_;
    std::vector<double> sinTable_;

    QList<float> bands_;
    SerialQueue processingQueue_{QStringLiteral("com.wispertail.audio-viz")};
};
