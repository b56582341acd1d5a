/*
 * Turns audio buffers, speech events and loading calls into the display state that the bar view
 * reads. Buffers are measured and smoothed under a lock, and the result crosses to the main thread
 * through two atomics, a level and a delivery count. The methods that may be called from other
 * threads repeat themselves on the object's own thread before touching display fields. Changes to
 * those fields are announced by the changed signal, but a new audio level is not: the reader has
 * to fetch it. Three independent timers drive the speech debounce, the loading sweep and the
 * waveform step.
 */
#include "overlay/HorizontalAudioMonitor.h"

#include "platform/Defaults.h"
#include "settings/KeyboardShortcutsView.h"

#include <QThread>
#include <algorithm>
#include <cmath>
#include <numbers>

HorizontalAudioMonitor::HorizontalAudioMonitor(Clock& clock, QObject* parent) : QObject(parent), clock_(clock) {}

// The timer callbacks capture this, so all three timers are cancelled before the members go away.
HorizontalAudioMonitor::~HorizontalAudioMonitor() {
    cancelSpeechDebounce();
    stopOscillation();
    stopAnimationTimer();
}

// The main thread is taken to be the thread this object lives in, so the object must belong to the
// main thread.
bool HorizontalAudioMonitor::onMainThread() const { return QThread::currentThread() == thread(); }

std::optional<float> HorizontalAudioMonitor::levelOf(const PcmBuffer& buffer) {
    const float* samples = buffer.floatChannelData(0);
    if (!samples) return std::nullopt;
    const int frames = buffer.frameLength();
    // Only channel 0 is measured. An rms of 0.01 is −40 dB and gives 0.5; an rms of 1 gives 1, and
    // louder input goes above 1 because there is no upper limit.
    float sumOfSquares = 0;
    for (int i = 0; i < frames; ++i) sumOfSquares += samples[i] * samples[i];
    const float rms = frames > 0 ? std::sqrt(sumOfSquares / static_cast<float>(frames)) : 0.0F;
    // A single NaN let through would stay in the smoothed level for good, since each new value is
    // computed from the last.
    if (!std::isfinite(rms)) return std::nullopt;
    // Silence and an empty buffer have no logarithm, so they count as 0.0001, which is −80 dB and
    // gives exactly 0.
    const float x = rms > 0 ? rms : 0.0001F;
    return std::max((20.0F * std::log10(x) + 80.0F) / 80.0F, 0.0F);
}

void HorizontalAudioMonitor::processAudioBuffer(const PcmBufferRef& buffer) {
    if (!buffer || !buffer->floatChannelData(0)) return;
    std::lock_guard lock(feedMutex_);
    if (!seen_.firstSight(buffer)) return;  // the other road brought it already
    const std::optional<float> level = levelOf(*buffer);
    if (!level) return;
    // Each buffer moves the level 30 % of the way to its own. From 0, a steady input of 1 gives
    // 0.3, 0.51, then 0.657.
    smoothedLevel_ = smoothedLevel_ * 0.7 + static_cast<double>(*level) * 0.3;
    deliveredLevel_.store(smoothedLevel_, std::memory_order_relaxed);
    // The count rises after the level is stored, with release order. A reader that sees the new
    // count through its acquire load therefore sees that level or a later one.
    deliveries_.fetch_add(1, std::memory_order_release);
}

double HorizontalAudioMonitor::smoothedLevel() const {
    std::lock_guard lock(feedMutex_);
    return smoothedLevel_;
}

double HorizontalAudioMonitor::currentLevel() const {
    const std::uint64_t delivered = deliveries_.load(std::memory_order_acquire);
    // Only a count that has moved replaces the cached level. That lets a value from
    // setCurrentLevel stand while no buffer arrives.
    if (delivered != deliveriesRead_) {
        deliveriesRead_ = delivered;
        currentLevel_ = deliveredLevel_.load(std::memory_order_relaxed);
    }
    return currentLevel_;
}

void HorizontalAudioMonitor::setCurrentLevel(double level) {
    // Holds until the feed delivers again.
    deliveriesRead_ = deliveries_.load(std::memory_order_acquire);
    currentLevel_ = level;
}

void HorizontalAudioMonitor::cancelSpeechDebounce() {
    clock_.cancel(speechDebounceTimer_);
    speechDebounceTimer_ = Clock::kNoTimer;
}

void HorizontalAudioMonitor::updateSpeechDetection(bool active) {
    if (!onMainThread()) {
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
    // A repeated false does not restart the timer, so the 500 ms run from the first false after
    // speech.
    if (!speechDetected_) return;
    speechDetected_ = false;
    cancelSpeechDebounce();
    // Speech that comes back within the debounce keeps the icon on without a flicker.
    speechDebounceTimer_ = clock_.singleShot(kSpeechDebounceMs, this, [this] {
        speechDebounceTimer_ = Clock::kNoTimer;
        // The state is checked again when the timer fires, so the indicator goes only if speech is
        // still absent and it is still showing.
        if (speechDetected_ || !showSpeechIndicator_) return;
        showSpeechIndicator_ = false;
        emit changed();
    });
}

// The configured shortcuts are tried first, and the transcription key wins if both are set to the
// same key. Any other key takes a stored mode. A stored number that names no mode becomes
// detectIntent for the right Option key and transcribeOnly for the rest.
ProcessingMode HorizontalAudioMonitor::determineProcessingModeForKey(const KeyUsed& key) {
    const auto matches = [&key](HotkeyOption option) {
        switch (option.kind()) {
        case HotkeyOption::Kind::function:
            // The function option answers to the menu key as well.
            return key.kind() == KeyUsed::Kind::functionKey || key.kind() == KeyUsed::Kind::menu;
        case HotkeyOption::Kind::leftControl:
            return key.kind() == KeyUsed::Kind::leftControlKey;
        case HotkeyOption::Kind::leftOption:
            return key.kind() == KeyUsed::Kind::leftOptionKey;
        case HotkeyOption::Kind::leftCommand:
            return key.kind() == KeyUsed::Kind::leftCommandKey;
        case HotkeyOption::Kind::rightCommand:
            return key.kind() == KeyUsed::Kind::rightCommandKey;
        case HotkeyOption::Kind::rightOption:
            return key.kind() == KeyUsed::Kind::rightOptionKey;
        case HotkeyOption::Kind::rightShift:
            return key.kind() == KeyUsed::Kind::rightShiftKey;
        case HotkeyOption::Kind::none:
            return false;
        }
        return false;
    };
    if (matches(KeyboardShortcutsView::getCurrentTranscriptionKey())) return ProcessingMode::transcribeOnly;
    if (matches(KeyboardShortcutsView::getCurrentProcessingKey())) return ProcessingMode::detectIntent;
    const Defaults& defaults = Defaults::shared();
    if (key.kind() == KeyUsed::Kind::rightOptionKey)
        return ProcessingModes::fromRawValue(defaults.intOr(QStringLiteral("RightOptionProcessingMode"), 0))
            .value_or(ProcessingMode::detectIntent);
    return ProcessingModes::fromRawValue(defaults.intOr(QStringLiteral("ProcessingMode"), 0))
        .value_or(ProcessingMode::transcribeOnly);
}

void HorizontalAudioMonitor::startElectricEffect(const KeyUsed& keyUsed, std::optional<ProcessingMode> mode,
                                                 bool isTranslation) {
    if (!onMainThread()) {
        // The arguments are captured by value, because the queued call runs after the caller has
        // gone on.
        QMetaObject::invokeMethod(
            this, [this, keyUsed, mode, isTranslation] { startElectricEffect(keyUsed, mode, isTranslation); },
            Qt::QueuedConnection);
        return;
    }
    // The icon waits for detected speech.
    speechDetected_ = false;
    showSpeechIndicator_ = false;
    cancelSpeechDebounce();
    currentProcessingMode_ = mode.value_or(determineProcessingModeForKey(keyUsed));
    isTranslationMode_ = isTranslation;
    emit changed();
}

// Hides the indicator at once, without the debounce, and cancels a pending one so that it cannot
// fire into the next recording.
void HorizontalAudioMonitor::stopElectricEffect() {
    if (!onMainThread()) {
        QMetaObject::invokeMethod(this, [this] { stopElectricEffect(); }, Qt::QueuedConnection);
        return;
    }
    speechDetected_ = false;
    cancelSpeechDebounce();
    if (!showSpeechIndicator_) return;
    showSpeechIndicator_ = false;
    emit changed();
}

void HorizontalAudioMonitor::stopOscillation() {
    clock_.cancel(oscillationTimer_);
    oscillationTimer_ = Clock::kNoTimer;
}

void HorizontalAudioMonitor::startLoading() {
    if (!onMainThread()) {
        QMetaObject::invokeMethod(this, [this] { startLoading(); }, Qt::QueuedConnection);
        return;
    }
    isLoading_ = true;
    oscillationPhase_ = 0;
    shouldResetWaveform_ = true;
    // A second call restarts the sweep. The old timer has to be cancelled before its id is
    // overwritten, or it would keep ticking with no way to stop it.
    stopOscillation();
    oscillationTimer_ = clock_.repeating(kOscillationIntervalMs, this, [this] {
        const double next = oscillationPhase_ + kOscillationStep;
        // The phase stays below 2π. Tick 125 reaches 6.25, and tick 126 would reach 6.30 and goes
        // back to 0, so one sweep takes 126 × 17 = 2142 ms.
        oscillationPhase_ = next >= 2 * std::numbers::pi ? 0.0 : next;
        emit changed();
    });
    emit changed();
}

void HorizontalAudioMonitor::stopLoading() {
    if (!onMainThread()) {
        // Blocks the caller until the state is cleared, so the main thread must not be waiting for
        // that caller. The thread check above is essential, as a blocking call to one's own thread
        // deadlocks.
        QMetaObject::invokeMethod(this, [this] { stopLoading(); }, Qt::BlockingQueuedConnection);
        return;
    }
    stopOscillation();
    // Taken before the fields are cleared, so that a stop with nothing to undo sends no signal.
    const bool was = isLoading_ || oscillationPhase_ != 0 || shouldResetWaveform_;
    isLoading_ = false;
    oscillationPhase_ = 0;
    shouldResetWaveform_ = false;
    if (was) emit changed();
}

void HorizontalAudioMonitor::forceResetToFresh() {
    if (!onMainThread()) {
        QMetaObject::invokeMethod(this, [this] { forceResetToFresh(); }, Qt::BlockingQueuedConnection);
        return;
    }
    stopOscillation();
    isLoading_ = false;
    oscillationPhase_ = 0;
    // Raised here, whereas stopLoading clears it.
    shouldResetWaveform_ = true;
    showNoSpeechMessage_ = false;
    showStatusMessage_ = false;
    showWaveformWithStatus_ = false;
    statusMessageText_.clear();
    // Only the displayed level drops to 0. The next buffer still builds on the old smoothing: from
    // 0.6, a silent one shows 0.42.
    setCurrentLevel(0);
    speechDetected_ = false;
    showSpeechIndicator_ = false;
    cancelSpeechDebounce();
    emit changed();
}

void HorizontalAudioMonitor::setWaveformDataReference(std::function<void()> updateFunction) {
    waveformUpdateFunction_ = std::move(updateFunction);
}

void HorizontalAudioMonitor::startAnimationTimer() {
    stopAnimationTimer();
    waveformAnimationTimer_ = clock_.repeating(kWaveformIntervalMs, this, [this] {
        // Looked up at every tick, so the function may be set or replaced while the timer runs,
        // and an empty one is skipped. Whatever it captures must stay valid until it is replaced
        // or the timer stops.
        if (waveformUpdateFunction_) waveformUpdateFunction_();
    });
}

void HorizontalAudioMonitor::stopAnimationTimer() {
    clock_.cancel(waveformAnimationTimer_);
    waveformAnimationTimer_ = Clock::kNoTimer;
}

void HorizontalAudioMonitor::forceStartAnimation() {
    // A running timer keeps its rhythm here, while startAnimationTimer would begin a new 40 ms
    // period.
    if (waveformAnimationTimer_ != Clock::kNoTimer) return;
    startAnimationTimer();
}

// Like the setters below, this one does not move to the main thread by itself, so it must be
// called there. Setting an equal value sends no signal, which spares the view a needless repaint.
void HorizontalAudioMonitor::setShouldResetWaveform(bool reset) {
    if (shouldResetWaveform_ == reset) return;
    shouldResetWaveform_ = reset;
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
