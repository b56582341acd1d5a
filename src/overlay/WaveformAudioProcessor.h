#pragma once
#include "overlay/SeenBuffers.h"
#include "platform/Clock.h"
#include "platform/PcmBuffer.h"

#include <QList>
#include <QObject>
#include <QString>
#include <array>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

// Sixteen frequency-band levels (0.005 to 1) for the rounded overlay's bars: the
// last 1024 samples of a buffer, Hann-windowed, transformed (KissFFT, unscaled),
// bins 2 to 79 grouped into power-law bands with more weight on the high ones, and
// held with a peak that falls by 22 % per analysis. Buffers come from the audio
// thread and from the main thread (the same buffers, counted once); of two less
// than 16 ms apart only the first is analysed. The caller's thread only throttles
// and queues (no allocation, a short lock); the analysis runs on the processor's
// own serial worker, in arrival order; levels arrive on the main thread.
class WaveformAudioProcessor : public QObject {
    Q_OBJECT
public:
    static constexpr int barCount = 16;
    static constexpr int fftSize = 1024;
    static constexpr float decayConstant = 0.78F;
    static constexpr float baseGain = 1.5F;
    static constexpr std::int64_t kMinUpdateIntervalMs = 16;
    static constexpr int kQueueCapacity = 8;
    static inline const QString kQueueLabel = QStringLiteral("com.wispertail.audio-viz");
    using Levels = std::array<float, barCount>;

    explicit WaveformAudioProcessor(Clock& clock, QObject* parent = nullptr);
    ~WaveformAudioProcessor() override;

    // Any thread; returns at once.
    void process(const PcmBufferRef& buffer);

    // Called on the main thread with each new set of sixteen levels.
    std::function<void(const QList<float>&)> onLevelsUpdated;

    // Blocks until what is queued has been analysed (the levels still arrive on the main thread).
    void waitForQueuedAnalyses();
    // Analyses handed to the worker so far (accepted by the throttle).
    int acceptedBuffers() const;

    // One analysis on the calling thread, as the worker runs it: false (levels left as
    // they are) for a buffer without float samples or shorter than 1024 frames. Only
    // while nothing is queued: the held levels are the worker's.
    bool analyse(const PcmBuffer& buffer, Levels& levels);

    struct Band {
        int firstBin;
        int binCount;
    };
    // First bin and bin count of each band.
    static const std::array<Band, barCount>& bandEdges();

signals:
    void levelsUpdated(const QList<float>& levels);

private:
    struct Transform;
    void run();
    void deliver(const Levels& levels);

    Clock& clock_;

    std::mutex throttleMutex_;  // the throttle's test and update are one step
    std::int64_t lastUpdateTime_;
    SeenBuffers seen_;
    int accepted_ = 0;

    mutable std::mutex queueMutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::array<PcmBufferRef, kQueueCapacity> queue_;
    int head_ = 0;
    int count_ = 0;
    bool busy_ = false;
    bool stopping_ = false;

    // The worker's.
    std::unique_ptr<Transform> transform_;
    Levels previousLevels_{};

    std::thread worker_;
};
