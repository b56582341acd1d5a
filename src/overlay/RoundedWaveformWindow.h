#pragma once
#include "platform/Clock.h"

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QString>
#include <functional>
#include <memory>

class RoundedVisualizerView;
class RoundedVisualizerViewModel;
class SessionState;
class SessionStateManager;
class WaveformAudioProcessor;
class WindowAnimator;
enum class VisualizerSize;

// The rounded recording overlay: a borderless floating capsule at one of the eight
// positions of the main screen, fed with band levels from its own spectrum
// processor. It follows the published session state (up while recording and
// processing, down at idle unless a status message shows) and answers the
// recorder's and the keyboard monitor's calls. It only fades in and out. Calls other
// than show, hide, calculateWindowFrame and close may come from any thread and take
// effect on the main thread in the order they were made. Frames are in the main
// screen's coordinates with the origin at its bottom-left corner.
class RoundedWaveformWindow : public QObject {
    Q_OBJECT
public:
    static constexpr qreal kSideMargin = 20;
    static constexpr qreal kBottomMargin = 60;
    static constexpr qreal kMenuBarAllowance = 24;
    static constexpr std::int64_t kFadeInMs = 250;
    static constexpr std::int64_t kFadeOutMs = 200;
    static constexpr std::int64_t kStatusMessageMs = 2000;
    static constexpr std::int64_t kNoSpeechMessageMs = 1500;
    static constexpr std::int64_t kErrorMessageMs = 2000;
    static inline const QString consumerID = QStringLiteral("RoundedVisualizer");
    static inline const QString kNoSpeechText = QStringLiteral("No Speech Detected");

    // Registers (true) or withdraws (false) a named consumer of the shared audio engine.
    using EngineConsumer = std::function<void(const QString& consumerID, bool active)>;

    // The program's: the shared session state, the platform clock and the shared audio engine.
    RoundedWaveformWindow();
    RoundedWaveformWindow(Clock& clock, SessionStateManager& sessions, QObject* parent = nullptr);
    ~RoundedWaveformWindow() override;

    void setEngineConsumer(EngineConsumer consumer) { engineConsumer_ = std::move(consumer); }

    WaveformAudioProcessor* audioProcessor() const { return audioProcessor_.get(); }
    RoundedVisualizerViewModel* viewModel() const { return viewModel_.get(); }

    // Main thread. `isRecording` has no effect; `needsAudio` keeps the engine running for the overlay.
    void show(bool isRecording, bool needsAudio);
    // Without force a status message (other than a processing or thinking text) keeps the overlay up.
    void hide(bool force);
    QRectF calculateWindowFrame() const;
    void close();

    void startRecording();
    void setSpeechDetected(bool detected);
    void updateConfidence(const QString& level, float rms);
    void showStatusMessage(const QString& message, bool persistent);
    // A passing message that stays `ms` instead of kStatusMessageMs.
    void showStatusMessageFor(const QString& message, std::int64_t ms);
    void showNoSpeechDetectedMessage();
    // Main thread: the live text of the dictation under way, shown only while the overlay
    // is the visible target. Unlike a status message it does not keep the overlay up.
    void showLiveText(const QString& text);
    void hideAfterLoading();
    // Hides as a forced hide does, unless a show or a new recording comes first.
    void hideWithDelay(double seconds);

    bool isVisibleTarget() const { return isVisibleTarget_; }
    bool isShowing() const;
    double alpha() const;
    QRectF frame() const;
    RoundedVisualizerView* window() const { return window_.get(); }
    bool hasPendingTimers() const;

    // The size `waveformStyle` chooses ("rounded_medium", "rounded_small", else large).
    static VisualizerSize sizeForStyle(const QString& style);

private:
    void createWindow();
    void handleStateChange(const SessionState& state);
    void setupStyleObservation();
    void readStyleSetting(const QString& key);
    void cancelTimer(Clock::TimerId& timer);
    void engine(bool active);
    template <typename F>
    void onMainQueue(F&& work) {
        QPointer<RoundedWaveformWindow> self(this);
        QMetaObject::invokeMethod(
            this, [self, work = std::forward<F>(work)]() mutable { if (self && !self->isClosed_) work(); },
            Qt::QueuedConnection);
    }

    Clock& clock_;
    SessionStateManager& sessions_;
    std::unique_ptr<RoundedVisualizerViewModel> viewModel_;
    std::unique_ptr<WaveformAudioProcessor> audioProcessor_;
    std::unique_ptr<RoundedVisualizerView> window_;
    WindowAnimator* animator_ = nullptr;  // owned by the window
    EngineConsumer engineConsumer_;
    Clock::TimerId hideTimer_ = Clock::kNoTimer;
    Clock::TimerId delayedHideTimer_ = Clock::kNoTimer;
    Clock::TimerId errorTimer_ = Clock::kNoTimer;
    QString liveText_;  // the live text last shown
    bool isVisibleTarget_ = false;
    bool isClosed_ = false;
    QMetaObject::Connection sessionConnection_;
    QMetaObject::Connection settingsConnection_;
};
