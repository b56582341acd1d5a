#pragma once
#include "model/KeyUsed.h"
#include "model/ProcessingMode.h"
#include "platform/Clock.h"

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

class HorizontalAudioMonitor;
class HorizontalWaveformView;
class NetworkMonitor;
class SessionState;
class SessionStateManager;
class WindowAnimator;

// The classic recording overlay: a borderless floating window, 95 wide, at one of
// the eight positions of the main screen. It slides in when a recording starts,
// follows the voice, shows the loading sweep with the task text while the
// recording is transcribed, shows status messages, and slides out when the
// dictation ends. It follows the published session state and answers the
// recorder's and the keyboard monitor's calls. The monitor lives as long as the
// object; the window is made on the first show or status message and dropped by
// close(). Frames are in the main screen's coordinates with the origin at its
// bottom-left corner. Main thread, except updateLoadingText.
class HorizontalWaveformWindow : public QObject {
    Q_OBJECT
public:
    static constexpr qreal kWidth = 95;
    static constexpr qreal kHeight = 65;
    static constexpr qreal kMargin = 10;
    static constexpr qreal kMenuBarAllowance = 24;
    static constexpr qreal kSlideDistance = 100;
    static constexpr std::int64_t kShowAnimationMs = 50;
    static constexpr std::int64_t kStatusMessageMs = 1000;
    static constexpr std::int64_t kNoSpeechMessageMs = 1200;
    static constexpr std::int64_t kLoadingTimeoutMs = 30'000;
    static constexpr std::int64_t kRepositionMs = 250;

    // Runs each time an overlay makes its window: the program points the recorder at
    // that overlay here (and forgets the rounded one).
    static inline std::function<void(HorizontalWaveformWindow*)> onWindowCreated;

    // The program's: the shared session state, the platform clock and the network monitor.
    HorizontalWaveformWindow();
    HorizontalWaveformWindow(Clock& clock, SessionStateManager& sessions, QObject* parent = nullptr);
    ~HorizontalWaveformWindow() override;

    // Whose status greys the mode icon and sizes a new window; none counts as online.
    void setNetworkMonitor(NetworkMonitor* network);

    HorizontalAudioMonitor* audioMonitor() const { return audioMonitor_.get(); }

    void show(bool isRecording);
    // Refused while recording unless forced.
    void hide(double animationDuration, bool force);
    void positionWindow();
    void startLoadingAnimation(const std::optional<QString>& status);
    void stopLoadingAnimation();
    // A stale session number is ignored; none means any.
    void hideAfterLoading(std::optional<int> session);
    void showNoSpeechDetectedMessage();
    void showStatusMessage(const QString& message, bool persistent);
    // A passing message that stays `ms` instead of kStatusMessageMs (a failure's short text).
    void showStatusMessageFor(const QString& message, std::int64_t ms);
    void hideWithDelay(double seconds);
    // Any thread: the live text beside the bars, showing the window when it is down.
    void updateLoadingText(const QString& text);
    void startElectricEffect(const KeyUsed& keyUsed, std::optional<ProcessingMode> mode, bool isTranslation);
    void updateForNetworkStatus();
    void close();

    // The frame of the current position (95 by 65), or (0, 0, 95, 40) without a screen.
    QRectF calculateWindowFrame() const;
    QRectF frame() const;
    double alpha() const;

    QString statusText() const;
    bool isShowing() const;
    bool isLoading() const;
    bool isRecording() const { return isRecording_; }
    int currentSessionId() const { return currentSessionId_; }
    HorizontalWaveformView* window() const { return window_.get(); }
    bool hasMessageTimer() const { return messageTimer_ != Clock::kNoTimer; }
    bool hasLoadingTimeout() const { return loadingTimeoutTimer_ != Clock::kNoTimer; }

private:
    void createWindow();
    void forceStopLoadingAnimation();
    void setupNetworkMonitoring();
    void clearOfflineMode();
    void setupStateObservation();
    void handleStateChange(const SessionState& state);
    void cleanUpAfterHide();
    QRectF offScreenFrame(const QRectF& frame) const;
    bool networkIsOffline() const;
    void cancelTimer(Clock::TimerId& timer);

    Clock& clock_;
    SessionStateManager& sessions_;
    QPointer<NetworkMonitor> network_;
    std::unique_ptr<HorizontalAudioMonitor> audioMonitor_;
    std::unique_ptr<HorizontalWaveformView> window_;
    WindowAnimator* animator_ = nullptr;  // owned by the window
    Clock::TimerId loadingTimeoutTimer_ = Clock::kNoTimer;
    Clock::TimerId messageTimer_ = Clock::kNoTimer;
    bool isRecording_ = false;
    int currentSessionId_ = 0;
    // Counts shows and messages: a slide-out started before the latest leaves the window up.
    int presentation_ = 0;
    bool hiding_ = false;  // a slide-out is under way
    bool isClosed_ = false;
    QMetaObject::Connection sessionConnection_;
    QMetaObject::Connection notificationConnection_;
};
