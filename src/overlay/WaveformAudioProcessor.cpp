#include "overlay/WaveformAudioProcessor.h"

#include <algorithm>
#include <cmath>
#include <numbers>

WaveformAudioProcessor::WaveformAudioProcessor(Clock& clock, QObject* parent)
    : QObject(parent), clock_(clock), lastUpdateTime_(clock.monotonicMs()), bands_(barCount, 0.0F) {
    hannWindow_.resize(fftSize);
    cosTable_.resize(fftSize);
    sinTable_.resize(fftSize);
    for (int n = 0; n < fftSize; ++n) {
        const double angle = 2.0 * std::numbers::pi * n / fftSize;
        hannWindow_[n] = static_cast<float>(0.8165 * (1.0 - std::cos(angle)));
        cosTable_[n] = std::cos(angle);
        sinTable_[n] = std::sin(angle);
    }
}

WaveformAudioProcessor::~WaveformAudioProcessor() { processingQueue_.shutdown(); }

const std::array<WaveformAudioProcessor::Band, WaveformAudioProcessor::barCount>&
WaveformAudioProcessor::bandEdges() {
    static const std::array<Band, barCount> edges = [] {
        std::array<Band, barCount> result{};
        for (int i = 0; i < barCount; ++i) {
            const float from = 78.0F * std::pow(static_cast<float>(i) / barCount, 1.2F) + 2.0F;
            const float to = 78.0F * std::pow(static_cast<float>(i + 1) / barCount, 1.2F) + 2.0F;
            const int lo = std::min(static_cast<int>(std::floor(from)), 511);
            const int hi = std::min(static_cast<int>(std::ceil(to)), 511);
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
        const std::int64_t now = clock_.monotonicMs();
        if (now - lastUpdateTime_ < kMinUpdateIntervalMs) return;
        lastUpdateTime_ = now;
    }
    // The processor's destructor finishes this queue before anything else goes.
    processingQueue_.async([this, buffer] { performFFT(buffer); });
}

void WaveformAudioProcessor::performFFT(const PcmBufferRef& buffer) {
    const float* samples = buffer->floatChannelData(0);
    const int frames = buffer->frameLength();
    if (!samples || frames < fftSize) return;
    const float* last = samples + (frames - fftSize);
    std::vector<float> windowed(fftSize);
    for (int n = 0; n < fftSize; ++n) windowed[n] = last[n] * hannWindow_[n];

    // Only the bins of the bands (2 to 79) are used, so they are computed directly.
    const int firstBin = bandEdges().front().firstBin;
    const int endBin = bandEdges().back().firstBin + bandEdges().back().binCount;
    std::vector<float> magnitudes(endBin, 0.0F);
    for (int k = firstBin; k < endBin; ++k) {
        double re = 0;
        double im = 0;
        for (int n = 0; n < fftSize; ++n) {
            const int index = (k * n) % fftSize;
            re += windowed[n] * cosTable_[index];
            im -= windowed[n] * sinTable_[index];
        }
        magnitudes[k] = static_cast<float>(std::sqrt(re * re + im * im));
    }

    QList<float> levels(barCount);
    for (int i = 0; i < barCount; ++i) {
        const Band band = bandEdges()[i];
        float sum = 0;
        for (int k = band.firstBin; k < band.firstBin + band.binCount; ++k) sum += magnitudes[k];
        const float mean = sum / static_cast<float>(band.binCount);
        float v = std::sqrt(mean * baseGain * (1.0F + 1.5F * static_cast<float>(i) / 15.0F));
        v = std::isnan(v) ? 0.005F : std::clamp(v, 0.005F, 1.0F);
        const float held = previousLevels_[i] * decayConstant;
        previousLevels_[i] = v > held ? v : held;
        levels[i] = previousLevels_[i];
    }
    QMetaObject::invokeMethod(
        this,
        [this, levels] {
            bands_ = levels;
            if (onLevelsUpdated) onLevelsUpdated(levels);
            emit levelsUpdated(levels);
        },
        Qt::QueuedConnection);
}
