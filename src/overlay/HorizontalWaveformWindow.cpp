#include "overlay/HorizontalWaveformWindow.h"

#include "overlay/HorizontalAudioMonitor.h"
#include "overlay/HorizontalWaveformView.h"
#include "overlay/OverlayWindows.h"
#include "platform/Platform.h"
#include "recording/SessionStateManager.h"

#include <algorithm>
#include <cmath>

HorizontalWaveformWindow::HorizontalWaveformWindow()
    : HorizontalWaveformWindow(*Platform::shared().clock, SessionStateManager::shared()) {}

HorizontalWaveformWindow::HorizontalWaveformWindow(Clock& clock, SessionStateManager& sessions, QObject* parent)
    : QObject(parent), clock_(clock), sessions_(sessions) {
    // States arrive after the code that published them has returned, the current one first.
    sessionConnection_ = connect(&sessions_, &SessionStateManager::currentStateChanged, this,
                                 [this](const SessionState& state) {
                                     QMetaObject::invokeMethod(
                                         this, [this, state] { handleStateChange(state); }, Qt::QueuedConnection);
                                 });
    QMetaObject::invokeMethod(
        this, [this] { handleStateChange(sessions_.currentState()); }, Qt::QueuedConnection);
}

HorizontalWaveformWindow::~HorizontalWaveformWindow() {
    cancelTimer(loadingTimeoutTimer_);
    cancelTimer(messageTimer_);
}

void HorizontalWaveformWindow::cancelTimer(Clock::TimerId& timer) {
    clock_.cancel(timer);
    timer = Clock::kNoTimer;
}

QRect HorizontalWaveformWindow::calculateWindowFrame() const {
    return OverlayWindows::topCenterFrame(QSize(HorizontalWaveformView::kWindowWidth,
                                                HorizontalWaveformView::kWindowHeight),
                                          kTopMargin);
}

void HorizontalWaveformWindow::createWindow() {
    audioMonitor_ = std::make_unique<HorizontalAudioMonitor>(clock_);
    window_ = std::make_unique<HorizontalWaveformView>(audioMonitor_.get());
    if (onWindowCreated) onWindowCreated(this);
}

void HorizontalWaveformWindow::show(bool isRecording) {
    if (audioMonitor_) audioMonitor_->forceResetToFresh();
    cancelTimer(messageTimer_);
    cancelTimer(loadingTimeoutTimer_);
    isRecording_ = isRecording;
    isPersistentMessage_ = false;
    ++currentSessionId_;
    if (!window_) createWindow();
    window_->setGeometry(calculateWindowFrame());
    window_->show();
    // A show that is not for a recording ends at once.
    if (!isRecording_) hide(0.05, true);
}

void HorizontalWaveformWindow::hide(double animationDuration, bool force) {
    Q_UNUSED(animationDuration);  // shown and hidden without a slide for now
    if (isRecording_ && !force) return;
    if (force) isRecording_ = false;
    if (!window_) return;
    isPersistentMessage_ = false;
    window_->hide();
}

void HorizontalWaveformWindow::startElectricEffect(const KeyUsed& keyUsed, ProcessingMode mode, bool isTranslation) {
    if (audioMonitor_) audioMonitor_->startElectricEffect(keyUsed, mode, isTranslation);
}

void HorizontalWaveformWindow::startLoadingAnimation(const std::optional<QString>& status) {
    isRecording_ = false;
    if (!audioMonitor_) return;
    audioMonitor_->stopElectricEffect();
    cancelTimer(loadingTimeoutTimer_);
    audioMonitor_->setStatusMessageText(status.value_or(QString()));
    audioMonitor_->setShowStatusMessage(status.has_value());
    audioMonitor_->setShowWaveformWithStatus(true);
    audioMonitor_->setShowNoSpeechMessage(false);
    audioMonitor_->startLoading();
    // A loading phase nobody ends goes away by itself.
    loadingTimeoutTimer_ = clock_.singleShot(kLoadingTimeoutMs, this, [this] {
        loadingTimeoutTimer_ = Clock::kNoTimer;
        if (audioMonitor_) audioMonitor_->stopLoading();
        hide(0.05, false);
    });
}

void HorizontalWaveformWindow::stopLoadingAnimation() {
    cancelTimer(loadingTimeoutTimer_);
    if (audioMonitor_) audioMonitor_->stopLoading();
}

void HorizontalWaveformWindow::hideAfterLoading(std::optional<int> session) {
    if (session && *session != currentSessionId_) return;
    if (isRecording_) return;
    stopLoadingAnimation();
    hide(0.05, false);
}

void HorizontalWaveformWindow::showStatusMessage(const QString& message, bool persistent) {
    isRecording_ = false;
    if (!window_) createWindow();
    audioMonitor_->stopLoading();
    audioMonitor_->setStatusMessageText(message);
    audioMonitor_->setShowStatusMessage(true);
    audioMonitor_->setShowWaveformWithStatus(false);
    window_->setGeometry(calculateWindowFrame());
    window_->show();
    cancelTimer(messageTimer_);
    isPersistentMessage_ = persistent;
    if (persistent) return;
    messageTimer_ = clock_.singleShot(kStatusMessageMs, this, [this] {
        messageTimer_ = Clock::kNoTimer;
        if (audioMonitor_) audioMonitor_->setShowStatusMessage(false);
        hide(0.2, false);
    });
}

void HorizontalWaveformWindow::hideWithDelay(double seconds) {
    cancelTimer(messageTimer_);
    const double ms = std::isfinite(seconds) ? std::max(0.0, seconds * 1000.0) : 0.0;
    messageTimer_ = clock_.singleShot(static_cast<std::int64_t>(std::llround(ms)), this, [this] {
        messageTimer_ = Clock::kNoTimer;
        hide(0.05, false);
    });
}

void HorizontalWaveformWindow::updateLoadingText(const QString& text) {
    QMetaObject::invokeMethod(
        this,
        [this, text] {
            // Show first: a show clears the text of the previous session.
            if (!isShowing()) show(true);
            audioMonitor_->setStatusMessageText(text);
            audioMonitor_->setShowStatusMessage(true);
            audioMonitor_->setShowWaveformWithStatus(true);
        },
        Qt::QueuedConnection);
}

void HorizontalWaveformWindow::close() {
    cancelTimer(loadingTimeoutTimer_);
    cancelTimer(messageTimer_);
    disconnect(sessionConnection_);
    isClosed_ = true;
    isRecording_ = false;
    isPersistentMessage_ = false;
    if (window_) window_->close();
    window_.reset();
    audioMonitor_.reset();
}

bool HorizontalWaveformWindow::isShowingStatusMessage() const {
    return audioMonitor_ && audioMonitor_->showStatusMessage() && !audioMonitor_->showWaveformWithStatus();
}

void HorizontalWaveformWindow::handleStateChange(const SessionState& state) {
    if (isClosed_) return;  // a state already on its way when the overlay closed
    switch (state.kind()) {
    case SessionState::Kind::recording:
        if (!isRecording_) show(true);
        break;
    case SessionState::Kind::processing:
        if (isRecording_ || isShowing()) startLoadingAnimation(state.task());
        break;
    case SessionState::Kind::error:
        startLoadingAnimation(QStringLiteral("Error: ") + state.errorState().message);
        break;
    case SessionState::Kind::idle:
        // A message shown as the dictation ends stays up for its own time. Otherwise
        // the session is over, and so is any recording it showed (a later one
        // arrives as its own state after this).
        if (isShowing() && !isShowingStatusMessage()) {
            isRecording_ = false;
            hideAfterLoading(std::nullopt);
        }
        break;
    }
}

QString HorizontalWaveformWindow::statusText() const {
    return audioMonitor_ ? audioMonitor_->statusMessageText() : QString();
}

bool HorizontalWaveformWindow::isShowing() const { return window_ && window_->isVisible(); }

bool HorizontalWaveformWindow::isLoading() const { return audioMonitor_ && audioMonitor_->isLoading(); }
