#include "overlay/RoundedWaveformWindow.h"

#include "overlay/OverlayWindows.h"
#include "overlay/RoundedVisualizerView.h"
#include "overlay/RoundedVisualizerViewModel.h"
#include "overlay/WaveformAudioProcessor.h"
#include "platform/Platform.h"
#include "recording/SessionStateManager.h"

#include <algorithm>
#include <cmath>

RoundedWaveformWindow::RoundedWaveformWindow()
    : RoundedWaveformWindow(*Platform::shared().clock, SessionStateManager::shared()) {}

RoundedWaveformWindow::RoundedWaveformWindow(Clock& clock, SessionStateManager& sessions, QObject* parent)
    : QObject(parent),
      clock_(clock),
      sessions_(sessions),
      viewModel_(std::make_unique<RoundedVisualizerViewModel>(clock)),
      audioProcessor_(std::make_unique<WaveformAudioProcessor>(clock)) {
    audioProcessor_->onLevelsUpdated = [this](const QList<float>& levels) { viewModel_->setLevels(levels); };
    sessionConnection_ = connect(&sessions_, &SessionStateManager::currentStateChanged, this,
                                 [this](const SessionState& state) {
                                     onMainQueue([this, state] { handleStateChange(state); });
                                 });
    onMainQueue([this] { handleStateChange(sessions_.currentState()); });
}

RoundedWaveformWindow::~RoundedWaveformWindow() {
    cancelTimer(hideTimer_);
    cancelTimer(delayedHideTimer_);
    cancelTimer(errorTimer_);
}

void RoundedWaveformWindow::cancelTimer(Clock::TimerId& timer) {
    clock_.cancel(timer);
    timer = Clock::kNoTimer;
}

QRect RoundedWaveformWindow::calculateWindowFrame() const {
    return OverlayWindows::topCenterFrame(RoundedVisualizerViewModel::capsuleSize(viewModel_->size()), kTopMargin);
}

void RoundedWaveformWindow::createWindow() { window_ = std::make_unique<RoundedVisualizerView>(viewModel_.get(), clock_); }

void RoundedWaveformWindow::show(bool isRecording, bool needsAudio) {
    Q_UNUSED(isRecording);
    Q_UNUSED(needsAudio);  // the recorder keeps the engine running while it records
    cancelTimer(hideTimer_);
    // A delayed hide of an earlier message must not take down what shows now.
    cancelTimer(delayedHideTimer_);
    isVisibleTarget_ = true;
    if (!window_) createWindow();
    viewModel_->setStatusText(QString());
    viewModel_->setSpeechDetected(false);
    window_->setGeometry(calculateWindowFrame());
    window_->show();
}

void RoundedWaveformWindow::hide(bool force) {
    const QString& text = viewModel_->statusText();
    if (!force && !text.isEmpty() && !text.contains(QLatin1String("Processing")) &&
        !text.contains(QLatin1String("Thinking")))
        return;
    isVisibleTarget_ = false;
    cancelTimer(delayedHideTimer_);
    if (window_) window_->hide();
    viewModel_->setLevels(QList<float>(RoundedVisualizerViewModel::kBarCount, 0.0F));
    viewModel_->setStatusText(QString());
    viewModel_->setSpeechDetected(false);
}

void RoundedWaveformWindow::startRecording() {
    onMainQueue([this] {
        viewModel_->setMode(VisualizerMode::recording);
        viewModel_->setStatusText(QString());
    });
}

void RoundedWaveformWindow::setSpeechDetected(bool detected) {
    onMainQueue([this, detected] {
        if (detected && viewModel_->statusText() == kNoSpeechText) viewModel_->setStatusText(QString());
        viewModel_->setSpeechDetected(detected);
    });
}

void RoundedWaveformWindow::updateConfidence(const QString& level, float rms) {
    onMainQueue([this, level, rms] {
        viewModel_->setConfidenceLabel(level);
        viewModel_->setCurrentRMS(rms);
    });
}

void RoundedWaveformWindow::showStatusMessage(const QString& message, bool persistent) {
    onMainQueue([this, message, persistent] {
        show(false, false);
        viewModel_->setStatusText(message);
        if (!persistent) scheduleDelayedHide(kStatusMessageMs);
    });
}

void RoundedWaveformWindow::showNoSpeechDetectedMessage() {
    onMainQueue([this] {
        cancelTimer(hideTimer_);
        viewModel_->setMode(VisualizerMode::idle);
        viewModel_->setStatusText(kNoSpeechText);
        viewModel_->setSpeechDetected(false);
        if (window_) window_->show();
        isVisibleTarget_ = true;
        hideTimer_ = clock_.singleShot(kNoSpeechMessageMs, this, [this] {
            hideTimer_ = Clock::kNoTimer;
            if (viewModel_->statusText() != kNoSpeechText) return;
            viewModel_->setStatusText(QString());
            hide(false);
        });
    });
}

void RoundedWaveformWindow::hideAfterLoading() { hide(false); }

void RoundedWaveformWindow::hideWithDelay(double seconds) {
    const double ms = std::isfinite(seconds) ? std::max(0.0, seconds * 1000.0) : 0.0;
    onMainQueue([this, ms] { scheduleDelayedHide(static_cast<std::int64_t>(std::llround(ms))); });
}

void RoundedWaveformWindow::scheduleDelayedHide(std::int64_t delayMs) {
    cancelTimer(delayedHideTimer_);
    delayedHideTimer_ = clock_.singleShot(delayMs, this, [this] {
        delayedHideTimer_ = Clock::kNoTimer;
        hide(true);
    });
}

void RoundedWaveformWindow::close() {
    cancelTimer(hideTimer_);
    cancelTimer(delayedHideTimer_);
    cancelTimer(errorTimer_);
    disconnect(sessionConnection_);
    isClosed_ = true;
    isVisibleTarget_ = false;
    if (window_) window_->close();
    window_.reset();
}

bool RoundedWaveformWindow::isShowing() const { return window_ && window_->isVisible(); }

void RoundedWaveformWindow::handleStateChange(const SessionState& state) {
    if (isClosed_) return;  // a state already on its way when the overlay closed
    switch (state.kind()) {
    case SessionState::Kind::recording:
        viewModel_->setMode(VisualizerMode::recording);
        show(true, true);
        break;
    case SessionState::Kind::processing:
        viewModel_->setMode(VisualizerMode::processing);
        show(false, false);
        break;
    case SessionState::Kind::error:
        viewModel_->setMode(VisualizerMode::idle);
        if (isVisibleTarget_) viewModel_->setStatusText(state.errorState().message);
        cancelTimer(errorTimer_);
        errorTimer_ = clock_.singleShot(kErrorMessageMs, this, [this, state] {
            errorTimer_ = Clock::kNoTimer;
            if (sessions_.currentState() != state) return;
            viewModel_->setStatusText(QString());
            hide(false);
        });
        break;
    case SessionState::Kind::idle:
        viewModel_->setMode(VisualizerMode::idle);
        hide(false);
        break;
    }
}
