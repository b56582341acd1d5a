#pragma once
#include "model/KeyUsed.h"
#include "model/ProcessingMode.h"
#include "overlay/SeenBuffers.h"
#include "platform/Clock.h"
#include "platform/PcmBuffer.h"

#include <QObject>
#include <QString>
#include <atomic>
#include <functional>
#include <mutex>
#include <optional>

// The model of the classic overlay's bar view: the smoothed input level, the speech
// indicator with its debounce, the loading sweep, the message fields the overlay
// window sets, and the mode whose icon shows once speech is heard. Display state
// changes on the main thread only.
//
// The level arrives from the audio thread (every buffer) and from the main thread
// (the recorder's own overlay update, with buffers the audio thread has already
// brought): a buffer counts once, whichever road brings it first, and the smoothing
// is done under one lock, so it has one writer at a time. The audio thread only
// measures and stores; the main thread reads the latest level when it draws.
class HorizontalAudioMonitor : public QObject {
    Q_OBJECT
public:
    static constexpr std::int64_t kSpeechDebounceMs = 500;
    // The loading sweep: 0.05 rad a tick, 60 ticks a second.
    static constexpr std::int64_t kOscillationIntervalMs = 17;
    static constexpr double kOscillationStep = 0.05;
    // The view's update step, 25 a second.
    static constexpr std::int64_t kWaveformIntervalMs = 40;

    explicit HorizontalAudioMonitor(Clock& clock, QObject* parent = nullptr);
    ~HorizontalAudioMonitor() override;

    // Any thread; returns at once. A buffer without float samples is ignored.
    void processAudioBuffer(const PcmBufferRef& buffer);
    // Level of one buffer before smoothing: (20 log10 rms + 80) / 80, at least 0; none
    // without float samples or with samples that are not finite.
    static std::optional<float> levelOf(const PcmBuffer& buffer);

    // Any thread (off the main thread the call is repeated there). True shows the
    // indicator at once; false ends it 0.5 s later unless speech comes back.
    void updateSpeechDetection(bool active);
    // Records the mode for the icon (from the key when none is given) and hides the
    // indicator until speech is heard.
    void startElectricEffect(const KeyUsed& keyUsed, std::optional<ProcessingMode> mode, bool isTranslation);
    void stopElectricEffect();
    void startLoading();
    void stopLoading();
    // Every display field back to its initial state; the smoothing and the mode stay.
    void forceResetToFresh();

    // The view's one-step update, run by the shared update timer.
    void setWaveformDataReference(std::function<void()> updateFunction);
    // Starts the shared update timer anew (the view's appearance), replacing a running one.
    void startAnimationTimer();
    void stopAnimationTimer();
    // Starts the shared update timer unless it runs.
    void forceStartAnimation();
    bool isAnimationTimerRunning() const { return waveformAnimationTimer_ != Clock::kNoTimer; }
    bool isOscillating() const { return oscillationTimer_ != Clock::kNoTimer; }

    // transcribeOnly for the transcription key, detectIntent for the processing key,
    // else the stored mode of the right Option key or of the other keys.
    static ProcessingMode determineProcessingModeForKey(const KeyUsed& key);

    // Main thread: the level the feed delivered last (0 after a reset until the next buffer).
    double currentLevel() const;
    void setCurrentLevel(double level);
    double smoothedLevel() const;
    bool isLoading() const { return isLoading_; }
    double oscillationPhase() const { return oscillationPhase_; }
    bool shouldResetWaveform() const { return shouldResetWaveform_; }
    void setShouldResetWaveform(bool reset);
    bool showNoSpeechMessage() const { return showNoSpeechMessage_; }
    void setShowNoSpeechMessage(bool show);
    bool showSpeechIndicator() const { return showSpeechIndicator_; }
    ProcessingMode currentProcessingMode() const { return currentProcessingMode_; }
    bool isTranslationMode() const { return isTranslationMode_; }
    bool showStatusMessage() const { return showStatusMessage_; }
    void setShowStatusMessage(bool show);
    const QString& statusMessageText() const { return statusMessageText_; }
    void setStatusMessageText(const QString& text);
    bool showWaveformWithStatus() const { return showWaveformWithStatus_; }
    void setShowWaveformWithStatus(bool show);
    bool hasPendingSpeechDebounce() const { return speechDebounceTimer_ != Clock::kNoTimer; }

signals:
    // A display field changed (the view repaints).
    void changed();

private:
    bool onMainThread() const;
    void cancelSpeechDebounce();
    void stopOscillation();

    Clock& clock_;

    // The feed: written under feedMutex_ by whichever thread brings a buffer first.
    mutable std::mutex feedMutex_;
    SeenBuffers seen_;
    double smoothedLevel_ = 0;
    std::atomic<double> deliveredLevel_{0};
    std::atomic<std::uint64_t> deliveries_{0};

    // Main thread.
    mutable double currentLevel_ = 0;
    mutable std::uint64_t deliveriesRead_ = 0;
    bool isLoading_ = false;
    double oscillationPhase_ = 0;
    bool shouldResetWaveform_ = false;
    bool showNoSpeechMessage_ = false;
    bool showSpeechIndicator_ = false;
    ProcessingMode currentProcessingMode_ = ProcessingMode::transcribeOnly;
    bool isTranslationMode_ = false;
    bool showStatusMessage_ = false;
    QString statusMessageText_;
    bool showWaveformWithStatus_ = false;

    bool speechDetected_ = false;
    Clock::TimerId speechDebounceTimer_ = Clock::kNoTimer;
    Clock::TimerId oscillationTimer_ = Clock::kNoTimer;
    Clock::TimerId waveformAnimationTimer_ = Clock::kNoTimer;
    std::function<void()> waveformUpdateFunction_;
};
