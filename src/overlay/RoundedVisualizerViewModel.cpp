/*
 * Keeps what the overlay draws behind setters that return early on an equal value, so a signal
 * means something moved. Specific signals go out first and changed() last, after the new state is
 * stored. setMode also runs the repeating timer: processing needs a steady changed() because its
 * wave moves while no stored value does.
 */
#include "overlay/RoundedVisualizerViewModel.h"

#include <QPointer>

RoundedVisualizerViewModel::RoundedVisualizerViewModel(Clock& clock, QObject* parent)
    : QObject(parent), clock_(clock), levels_(kBarCount, 0.0F) {}

RoundedVisualizerViewModel::~RoundedVisualizerViewModel() { stopAnimationTimer(); }

// Fields run capsule, row height, bar width, spacing, tallest and shortest bar. Sixteen large bars
// take 16 × 6 + 15 × 4 = 156 of the 210 width; small ones take 40 + 30 = 70 of 120.
VisualizerDimensions RoundedVisualizerViewModel::dimensions(VisualizerSize size) {
    switch (size) {
    case VisualizerSize::large:
        return {{210, 64}, 40, 6, 4, 40, 4};
    case VisualizerSize::medium:
        return {{140, 44}, 26, 4, 3, 26, 3};
    case VisualizerSize::small:
        return {{120, 36}, 22, 2.5, 2, 22, 2.5};
    }
    return {{210, 64}, 40, 6, 4, 40, 4};
}

bool RoundedVisualizerViewModel::shouldShowText(const QString& statusText) {
    return !statusText.isEmpty() && !statusText.contains(QLatin1String("Processing"));
}

void RoundedVisualizerViewModel::setLevels(const QList<float>& levels) {
    QList<float> next = levels;
    // Padding or cutting comes before the comparison, so the stored list keeps sixteen entries:
    // three levels gain thirteen zeros, and a twentieth is dropped.
    next.resize(kBarCount, 0.0F);
    if (next == levels_) return;
    levels_ = next;
    emit levelsChanged();
    emit changed();
}

void RoundedVisualizerViewModel::setStatusText(const QString& text) {
    if (statusText_ == text) return;
    statusText_ = text;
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
        // The wave starts from flat levels, not from the last recorded ones. Recording, by
        // contrast, keeps the levels it finds until setLevels replaces them.
        levels_ = QList<float>(kBarCount, 0.0F);
        break;
    }
    emit modeChanged(mode_);
    emit levelsChanged();
    emit changed();
}

void RoundedVisualizerViewModel::setSize(VisualizerSize size) {
    if (size == size_) return;
    size_ = size;
    emit sizeChanged(size_);
    emit changed();
}

void RoundedVisualizerViewModel::setSpeechDetected(bool detected) {
    if (detected == isSpeechDetected_) return;
    isSpeechDetected_ = detected;
    emit speechDetectedChanged(detected);
    emit changed();
}

void RoundedVisualizerViewModel::setMonochrome(bool monochrome) {
    if (monochrome == isMonochrome_) return;
    isMonochrome_ = monochrome;
    emit changed();
}

void RoundedVisualizerViewModel::setMonochromeStyle(const QString& style) {
    if (style == monochromeStyle_) return;
    monochromeStyle_ = style;
    emit changed();
}

void RoundedVisualizerViewModel::setAnimationStyle(const QString& style) {
    if (style == animationStyle_) return;
    animationStyle_ = style;
    emit changed();
}

void RoundedVisualizerViewModel::setThemeColor(const QString& color) {
    if (color == themeColor_) return;
    themeColor_ = color;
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
    QPointer<RoundedVisualizerViewModel> self(this);
    // The timer changes no state; it only asks for a redraw. The mode test silences a tick that
    // arrives after processing has ended.
    animationTimer_ = clock_.repeating(kAnimationIntervalMs, this, [self] {
        if (self && self->mode_ == VisualizerMode::processing) emit self->changed();
    });
}

void RoundedVisualizerViewModel::stopAnimationTimer() {
    clock_.cancel(animationTimer_);
    animationTimer_ = Clock::kNoTimer;
}
