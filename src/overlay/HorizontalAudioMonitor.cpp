#include "overlay/HorizontalAudioMonitor.h"

#include <QThread>
#include <algorithm>
#include <cmath>

HorizontalAudioMonitor::HorizontalAudioMonitor(Clock& clock, QObject* parent) : QObject(parent), clock_(clock) {}

double HorizontalAudioMonitor::levelOf(const PcmBuffer& buffer, bool* measured) {
    const float* samples = buffer.floatChannelData(0);
    if (measured) *measured = samples != nullptr;
    if (!samples) return 0;
    float sumOfSquares = 0;
    const int frames = buffer.frameLength();
    for (int i = 0; i < frames; ++i) sumOfSquares += samples[i] * samples[i];
    const float rms = frames > 0 ? std::sqrt(sumOfSquares / static_cast<float>(frames)) : 0.0F;
    const float x = rms > 0 ? rms : 0.0001F;
    const float level = (20.0F * std::log10(x) + 80.0F) / 80.0F;
    return std::isfinite(level) ? std::max(level, 0.0F) : 0.0;
}

void HorizontalAudioMonitor::processAudioBuffer(const PcmBufferRef& buffer) {
    if (!buffer) return;
    bool measured = false;
    const double level = levelOf(*buffer, &measured);
    if (!measured) return;
    {
        std::lock_guard lock(levelMutex_);
        smoothedLevel_ = smoothedLevel_ * 0.7 + level * 0.3;
    }
    QMetaObject::invokeMethod(
        this,
        [this] {
            double level = 0;
            {
                std::lock_guard lock(levelMutex_);
                level = smoothedLevel_;
            }
            if (level == currentLevel_) return;
            currentLevel_ = level;
            emit currentLevelChanged(currentLevel_);
            emit changed();
        },
        Qt::QueuedConnection);
}

void HorizontalAudioMonitor::cancelSpeechDebounce() {
    clock_.cancel(speechDebounceTimer_);
    speechDebounceTimer_ = Clock::kNoTimer;
}

void HorizontalAudioMonitor::updateSpeechDetection(bool active) {
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(this, [this, active] { updateSpeechDetection(active); }, Qt::QueuedConnection);
        return;
    }
    if (active) {
        speechDetected_ = true;
        cancelSpeechDebounce();
        if (!showSpeechIndicator_) {
            showSpeechIndicator_ = true;
            emit changed();
        }
        return;
    }
    if (!speechDetected_) return;
    speechDetected_ = false;
    cancelSpeechDebounce();
    // Speech that comes back within the debounce keeps the indicator on without a flicker.
    speechDebounceTimer_ = clock_.singleShot(kSpeechDebounceMs, this, [this] {
        speechDebounceTimer_ = Clock::kNoTimer;
        if (speechDetected_ || !showSpeechIndicator_) return;
        showSpeechIndicator_ = false;
        emit changed();
    });
}

void HorizontalAudioMonitor::startElectricEffect(const KeyUsed& keyUsed, ProcessingMode mode, bool isTranslation) {
    Q_UNUSED(keyUsed);  // the mode is always given here; the key only matters when it is not
    speechDetected_ = false;
    showSpeechIndicator_ = false;
    cancelSpeechDebounce();
    currentProcessingMode_ = mode;
    isTranslationMode_ = isTranslation;
    emit changed();
}

void HorizontalAudioMonitor::stopElectricEffect() {
    speechDetected_ = false;
    showSpeechIndicator_ = false;
    cancelSpeechDebounce();
    emit changed();
}

void HorizontalAudioMonitor::startLoading() {
    isLoading_ = true;
    emit changed();
}

void HorizontalAudioMonitor::stopLoading() {
    if (!isLoading_) return;
    isLoading_ = false;
    emit changed();
}

void HorizontalAudioMonitor::forceResetToFresh() {
    isLoading_ = false;
    showNoSpeechMessage_ = false;
    showStatusMessage_ = false;
    showWaveformWithStatus_ = false;
    statusMessageText_.clear();
    currentLevel_ = 0;
    speechDetected_ = false;
    showSpeechIndicator_ = false;
    cancelSpeechDebounce();
    emit currentLevelChanged(currentLevel_);
    emit changed();
}

void HorizontalAudioMonitor::setShowNoSpeechMessage(bool show) {
    if (showNoSpeechMessage_ == show) return;
    showNoSpeechMessage_ = show;
    emit changed();
}

void HorizontalAudioMonitor::setShowStatusMessage(bool show) {
    if (showStatusMessage_ == show) return;
    showStatusMessage_ = show;
    emit changed();
}

void HorizontalAudioMonitor::setStatusMessageText(const QString& text) {
    if (statusMessageText_ == text) return;
    statusMessageText_ = text;
    emit changed();
}

void HorizontalAudioMonitor::setShowWaveformWithStatus(bool show) {
    if (showWaveformWithStatus_ == show) return;
    showWaveformWithStatus_ = show;
    emit changed();
}
