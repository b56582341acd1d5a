/*
 * Turns incoming sample buffers into smoothed band levels across three threads. process() filters
 * repeats and too-frequent buffers under one mutex, then puts the survivor in a fixed ring under
 * another; the two locks are never held together. run() takes buffers out one by one, analyse()
 * computes the levels without a lock because the worker alone uses the transform and the held
 * levels, and deliver() posts a copy to the thread this object lives in.
 */
#include "overlay/WaveformAudioProcessor.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include <kissfft/kiss_fftr.h>  // the float build: kiss_fft_scalar is float

// The prepared transform and its buffers, made once.
struct WaveformAudioProcessor::Transform {
    kiss_fftr_cfg config = nullptr;
    std::vector<float> window;
    std::vector<float> windowed;
    std::vector<kiss_fft_cpx> spectrum;

    Transform() : window(fftSize), windowed(fftSize), spectrum(fftSize / 2 + 1) {
        config = kiss_fftr_alloc(fftSize, 0, nullptr, nullptr);
        // Dividing by fftSize, not fftSize - 1, makes the window periodic. The factor 0.8165
        // brings its mean square to 1 (0.8165² × 1.5), so windowing keeps the average power of a
        // steady signal.
        for (int n = 0; n < fftSize; ++n)
            window[n] = static_cast<float>(0.8165 * (1.0 - std::cos(2.0 * std::numbers::pi * n / fftSize)));
    }
    ~Transform() {
        if (config) kiss_fftr_free(config);
    }
    Transform(const Transform&) = delete;
    Transform& operator=(const Transform&) = delete;
};

WaveformAudioProcessor::WaveformAudioProcessor(Clock& clock, QObject* parent)
    : QObject(parent), clock_(clock), lastUpdateTime_(clock.monotonicMs()), transform_(std::make_unique<Transform>()) {
    // Started last, because run() uses the mutexes, the ring and the transform straight away.
    worker_ = std::thread([this] { run(); });
}

WaveformAudioProcessor::~WaveformAudioProcessor() {
    {
        std::lock_guard lock(queueMutex_);
        // Set under the lock so the worker cannot test its wait condition, miss the notification
        // and then sleep for good. Buffers already queued are still analysed before join()
        // returns.
        stopping_ = true;
    }
    wake_.notify_all();
    worker_.join();
}

const std::array<WaveformAudioProcessor::Band, WaveformAudioProcessor::barCount>&
WaveformAudioProcessor::bandEdges() {
    static const std::array<Band, barCount> edges = [] {
        std::array<Band, barCount> result{};
        for (int i = 0; i < barCount; ++i) {
            // Band 0 runs from 2.0 to about 4.8, giving bins 2 to 4; band 1 runs from there to
            // about 8.4, giving bins 4 to 8. Rounding outwards lets neighbours share a bin and
            // leaves no gap between them.
            const float from = 78.0F * std::pow(static_cast<float>(i) / barCount, 1.2F) + 2.0F;
            const float to = 78.0F * std::pow(static_cast<float>(i + 1) / barCount, 1.2F) + 2.0F;
            const int lo = std::min(static_cast<int>(std::floor(from)), fftSize / 2 - 1);
            const int hi = std::min(static_cast<int>(std::ceil(to)), fftSize / 2 - 1);
            result[i] = Band{lo, std::max(1, hi - lo)};
        }
        return result;
    }();
    return edges;
}

void WaveformAudioProcessor::process(const PcmBufferRef& buffer) {
    if (!buffer) return;
    {
        std::lock_guard lock(throttleMutex_);
        // Tested before the interval, so a buffer the throttle refuses is remembered too and its
        // second arrival cannot slip through later.
        if (!seen_.firstSight(buffer)) return;  // the other road brought it already
        const std::int64_t now = clock_.monotonicMs();
        if (now - lastUpdateTime_ < kMinUpdateIntervalMs) return;
        lastUpdateTime_ = now;
        ++accepted_;
    }
    {
        std::lock_guard lock(queueMutex_);
        if (stopping_ || count_ == kQueueCapacity) return;  // a worker that far behind drops the newest
        queue_[(head_ + count_) % kQueueCapacity] = buffer;
        ++count_;
    }
    wake_.notify_one();
}

int WaveformAudioProcessor::acceptedBuffers() const {
    std::lock_guard lock(const_cast<std::mutex&>(throttleMutex_));
    return accepted_;
}

void WaveformAudioProcessor::waitForQueuedAnalyses() {
    std::unique_lock lock(queueMutex_);
    // The count reaches 0 as soon as the worker takes the last buffer; busy_ covers the analysis
    // that follows.
    idle_.wait(lock, [this] { return count_ == 0 && !busy_; });
}

void WaveformAudioProcessor::run() {
    for (;;) {
        PcmBufferRef buffer;
        {
            std::unique_lock lock(queueMutex_);
            wake_.wait(lock, [this] { return stopping_ || count_ > 0; });
            if (count_ == 0) return;  // stopping, nothing left
            buffer = std::move(queue_[head_]);
            head_ = (head_ + 1) % kQueueCapacity;
            --count_;
            // Changed under the same lock as count_, so a waiter never sees an empty queue and an
            // idle worker while a buffer is in hand.
            busy_ = true;
        }
        Levels levels{};
        const bool analysed = analyse(*buffer, levels);
        buffer.reset();
        if (analysed) deliver(levels);
        {
            std::lock_guard lock(queueMutex_);
            busy_ = false;
        }
        idle_.notify_all();
    }
}

bool WaveformAudioProcessor::analyse(const PcmBuffer& buffer, Levels& levels) {
    const float* samples = buffer.floatChannelData(0);
    const int frames = buffer.frameLength();
    if (!samples || frames < fftSize || !transform_->config) return false;
    Transform& t = *transform_;
    const float* last = samples + (frames - fftSize);
    for (int n = 0; n < fftSize; ++n) t.windowed[n] = last[n] * t.window[n];
    kiss_fftr(t.config, t.windowed.data(), t.spectrum.data());

    for (int i = 0; i < barCount; ++i) {
        const Band band = bandEdges()[i];
        float sum = 0;
        for (int k = band.firstBin; k < band.firstBin + band.binCount; ++k)
            sum += std::sqrt(t.spectrum[k].r * t.spectrum[k].r + t.spectrum[k].i * t.spectrum[k].i);
        const float mean = sum / static_cast<float>(band.binCount);
        // The weight grows from 1 in band 0 to 2.5 in band 15: a mean of 0.1 gives about 0.39 in
        // the first and 0.61 in the last.
        float v = std::sqrt(mean * baseGain * (1.0F + 1.5F * static_cast<float>(i) / 15.0F));
        // std::clamp would pass a NaN through, so it is replaced by the floor first.
        v = std::isnan(v) ? 0.005F : std::clamp(v, 0.005F, 1.0F);
        const float held = previousLevels_[i] * decayConstant;
        previousLevels_[i] = v > held ? v : held;
    }
    levels = previousLevels_;
    return true;
}

void WaveformAudioProcessor::deliver(const Levels& levels) {
    // The levels are captured by value because the worker moves on before the main thread runs
    // this. Calls still pending when the object is destroyed are discarded by Qt.
    QMetaObject::invokeMethod(
        this,
        [this, levels] {
            const QList<float> copy(levels.begin(), levels.end());
            if (onLevelsUpdated) onLevelsUpdated(copy);
            emit levelsUpdated(copy);
        },
        Qt::QueuedConnection);
}
