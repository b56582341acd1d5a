#include "overlay/RoundedVisualizerViewModel.h"

RoundedVisualizerViewModel::RoundedVisualizerViewModel(Clock& clock, QObject* parent)
    : QObject(parent), clock_(clock), levels_(kBarCount, 0.0F) {}

RoundedVisualizerViewModel::~RoundedVisualizerViewModel() { stopAnimationTimer(); }

QSize RoundedVisualizerViewModel::capsuleSize(VisualizerSize size) {
    switch (size) {
    case VisualizerSize::large:
        return {210, 64};
    case VisualizerSize::medium:
        return {140, 44};
    case VisualizerSize::small:
        return {120, 36};
    }
    return {210, 64};
}

bool RoundedVisualizerViewModel::shouldShowText(const QString& statusText) {
    return !statusText.isEmpty() && !statusText.contains(QLatin1String("Processing"));
}

void RoundedVisualizerViewModel::setLevels(const QList<float>& levels) {
    levels_ = levels;
    levels_.resize(kBarCount, 0.0F);
    emit changed();
}

void RoundedVisualizerViewModel::setStatusText(const QString& text) {
    if (statusText_ == text) return;
    statusText_ = text;
    emit statusTextChanged(statusText_);
    emit changed();
}

void RoundedVisualizerViewModel::setMode(VisualizerMode mode) {
    if (mode == mode_) return;
    mode_ = mode;
    switch (mode) {
    case VisualizerMode::idle:
        stopAnimationTimer();
        levels_ = QList<float>(kBarCount, 0.0F);
        break;
    case VisualizerMode::recording:
        stopAnimationTimer();
        break;
    case VisualizerMode::processing:
        startAnimationTimer();
        levels_ = QList<float>(kBarCount, 0.0F);
        break;
    }
    emit changed();
}

void RoundedVisualizerViewModel::setSize(VisualizerSize size) {
    if (size == size_) return;
    size_ = size;
    emit changed();
}

void RoundedVisualizerViewModel::setSpeechDetected(bool detected) {
    if (detected == isSpeechDetected_) return;
    isSpeechDetected_ = detected;
    emit changed();
}

void RoundedVisualizerViewModel::setConfidenceLabel(const QString& label) {
    if (label == confidenceLabel_) return;
    confidenceLabel_ = label;
    emit changed();
}

void RoundedVisualizerViewModel::setCurrentRMS(float rms) {
    if (rms == currentRMS_) return;
    currentRMS_ = rms;
    emit changed();
}

void RoundedVisualizerViewModel::startAnimationTimer() {
    stopAnimationTimer();
    animationTimer_ = clock_.repeating(kAnimationIntervalMs, this, [this] {
        if (mode_ == VisualizerMode::processing) emit changed();
    });
}

void RoundedVisualizerViewModel::stopAnimationTimer() {
    clock_.cancel(animationTimer_);
    animationTimer_ = Clock::kNoTimer;
}
