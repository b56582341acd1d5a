#pragma once
#include "model/KeyUsed.h"
#include "model/ProcessingMode.h"
#include "platform/Clock.h"

#include <QObject>
#include <QRect>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

class HorizontalAudioMonitor;
class HorizontalWaveformView;
class SessionState;
class SessionStateManager;

// The classic recording overlay. Follows the session (up while recording, the
// loading phase while processing, down at idle unless a status message shows)
// and answers the recorder's and the keyboard monitor's calls. The window and
// its monitor are made on the first show or message and dropped by close().
// Main thread, except updateLoadingText, which may be called from anywhere.
class HorizontalWaveformWindow : public QObject {
    Q_OBJECT
public:
    static constexpr std::int64_t kStatusMessageMs = 1000;
    static constexpr std::int64_t kLoadingTimeoutMs = 30'000;
    static constexpr int kTopMargin = 24 + 10;  // menu-bar allowance and the overlay's margin

    // Runs each time an overlay makes its window: the program points the recorder
    // at that overlay here (and forgets the rounded one).
    static inline std::function<void(HorizontalWaveformWindow*)> onWindowCreated;

    HorizontalWaveformWindow();
    HorizontalWaveformWindow(Clock& clock, SessionStateManager& sessions, QObject* parent = nullptr);
    ~HorizontalWaveformWindow() override;

    // Absent until the window exists.
    HorizontalAudioMonitor* audioMonitor() const { return audioMonitor_.get(); }

    void show(bool isRecording);
    // Refused while recording unless forced.
    void hide(double animationDuration, bool force);
    void startElectricEffect(const KeyUsed& keyUsed, ProcessingMode mode, bool isTranslation);
    void showStatusMessage(const QString& message, bool persistent);
    void updateLoadingText(const QString& text);
    // A stale session number is ignored; none means any.
    void hideAfterLoading(std::optional<int> session);
    void hideWithDelay(double seconds);
    void startLoadingAnimation(const std::optional<QString>& status);
    void stopLoadingAnimation();
    void close();
    QRect calculateWindowFrame() const;

    QString statusText() const;
    bool isShowing() const;
    bool isLoading() const;
    bool isPersistentMessage() const { return isPersistentMessage_; }
    bool isRecording() const { return isRecording_; }
    int currentSessionId() const { return currentSessionId_; }
    HorizontalWaveformView* window() const { return window_.get(); }

private:
    void createWindow();
    void handleStateChange(const SessionState& state);
    bool isShowingStatusMessage() const;
    void cancelTimer(Clock::TimerId& timer);

    Clock& clock_;
    SessionStateManager& sessions_;
    std::unique_ptr<HorizontalAudioMonitor> audioMonitor_;
    std::unique_ptr<HorizontalWaveformView> window_;
    Clock::TimerId loadingTimeoutTimer_ = Clock::kNoTimer;
    Clock::TimerId messageTimer_ = Clock::kNoTimer;
    bool isRecording_ = false;
    bool isPersistentMessage_ = false;
    int currentSessionId_ = 0;
    bool isClosed_ = false;
    QMetaObject::Connection sessionConnection_;
};
