#pragma once
#include "platform/Clock.h"

#include <QObject>
#include <QRect>
#include <QString>
#include <memory>

class RoundedVisualizerView;
class RoundedVisualizerViewModel;
class SessionState;
class SessionStateManager;
class WaveformAudioProcessor;

// The rounded recording overlay. Follows the session (up while recording and
// processing, down at idle unless a status message shows) and answers the
// recorder's calls. Calls other than show, hide, calculateWindowFrame and close
// take effect on the main thread after the current event, from any thread.
class RoundedWaveformWindow : public QObject {
    Q_OBJECT
public:
    static constexpr std::int64_t kStatusMessageMs = 2000;
    static constexpr std::int64_t kNoSpeechMessageMs = 1500;
    static constexpr std::int64_t kErrorMessageMs = 2000;
    static constexpr int kTopMargin = 24 + 20;  // menu-bar allowance and the overlay's margin
    static inline const QString kNoSpeechText = QStringLiteral("No Speech Detected");

    RoundedWaveformWindow();
    RoundedWaveformWindow(Clock& clock, SessionStateManager& sessions, QObject* parent = nullptr);
    ~RoundedWaveformWindow() override;

    WaveformAudioProcessor* audioProcessor() const { return audioProcessor_.get(); }
    RoundedVisualizerViewModel* viewModel() const { return viewModel_.get(); }

    // Main thread.
    void show(bool isRecording, bool needsAudio);
    // Without force a status message (other than a processing or thinking text) keeps the overlay up.
    void hide(bool force);
    QRect calculateWindowFrame() const;
    void close();

    void startRecording();
    void setSpeechDetected(bool detected);
    void updateConfidence(const QString& level, float rms);
    void showStatusMessage(const QString& message, bool persistent);
    void showNoSpeechDetectedMessage();
    void hideAfterLoading();
    void hideWithDelay(double seconds);

    bool isVisibleTarget() const { return isVisibleTarget_; }
    bool isShowing() const;
    RoundedVisualizerView* window() const { return window_.get(); }

private:
    void createWindow();
    void handleStateChange(const SessionState& state);
    void scheduleDelayedHide(std::int64_t delayMs);
    void cancelTimer(Clock::TimerId& timer);
    template <typename F>
    void onMainQueue(F&& work) {
        QMetaObject::invokeMethod(this, std::forward<F>(work), Qt::QueuedConnection);
    }

    Clock& clock_;
    SessionStateManager& sessions_;
    std::unique_ptr<RoundedVisualizerViewModel> viewModel_;
    std::unique_ptr<WaveformAudioProcessor> audioProcessor_;
    std::unique_ptr<RoundedVisualizerView> window_;
    Clock::TimerId hideTimer_ = Clock::kNoTimer;
    Clock::TimerId delayedHideTimer_ = Clock::kNoTimer;
    Clock::TimerId errorTimer_ = Clock::kNoTimer;
    bool isVisibleTarget_ = false;
    bool isClosed_ = false;
    QMetaObject::Connection sessionConnection_;
};
