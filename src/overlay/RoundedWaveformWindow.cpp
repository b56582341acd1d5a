/*
 * Drives one capsule window from two sides: published session states, and direct calls from the
 * rest of the program. Most requests are queued and end in show() or hide(), which set
 * isVisibleTarget_ before fading, so a finished fade-out can tell that a newer show overtook it.
 * The status text takes part in control too: an unforced hide gives way to a standing message, so
 * timers that end a message either clear its text first or force the hide. Levels bypass the queue
 * and go from the audio processor straight into the view model.
 */
#include "overlay/RoundedWaveformWindow.h"

#include "app/NotificationCenter.h"
#include "model/WaveformPosition.h"
#include "overlay/OverlayAudioFeed.h"
#include "overlay/OverlayWindows.h"
#include "overlay/RoundedVisualizerView.h"
#include "overlay/RoundedVisualizerViewModel.h"
#include "overlay/WaveformAudioProcessor.h"
#include "overlay/WindowAnimator.h"
#include "platform/Defaults.h"
#include "platform/Platform.h"
#include "platform/ScreenGeometry.h"
#include "recording/AudioEngineManager.h"
#include "recording/SessionStateManager.h"

#include <algorithm>
#include <cmath>

namespace {
const QString kMonochromeKey = QStringLiteral("waveformMonochrome");
const QString kThemeKey = QStringLiteral("waveformColorTheme");
const QString kMonochromeStyleKey = QStringLiteral("waveformMonochromeStyle");
const QString kAnimationStyleKey = QStringLiteral("waveformAnimationStyle");

// Negative, infinite and NaN delays become 0; 1.5 seconds becomes 1500.
std::int64_t toMs(double seconds) {
    return std::isfinite(seconds) ? static_cast<std::int64_t>(std::llround(std::max(0.0, seconds) * 1000.0)) : 0;
}

// The match is case-sensitive and finds the word anywhere in the text. Progress texts don't count
// as messages, so they never hold the overlay open.
bool keepsOverlayUp(const QString& text) {
    return !text.isEmpty() && !text.contains(QLatin1String("Processing")) && !text.contains(QLatin1String("Thinking"));
}
}  // namespace

RoundedWaveformWindow::RoundedWaveformWindow()
    : RoundedWaveformWindow(*Platform::shared().clock, SessionStateManager::shared()) {
    // Setting the consumer after the delegated constructor is early enough, because that
    // constructor only queues the first state and so calls engine() nowhere itself.
    setEngineConsumer([](const QString& id, bool active) {
        if (active) AudioEngineManager::shared().startMonitoring(id);
        else AudioEngineManager::shared().stopMonitoring(id);
    });
}

RoundedWaveformWindow::RoundedWaveformWindow(Clock& clock, SessionStateManager& sessions, QObject* parent)
    : QObject(parent),
      clock_(clock),
      sessions_(sessions),
      viewModel_(std::make_unique<RoundedVisualizerViewModel>(clock)),
      audioProcessor_(std::make_unique<WaveformAudioProcessor>(clock)) {
    // The model is declared before the processor and so destroyed after it, which keeps this
    // callback's target alive as long as the processor.
    audioProcessor_->onLevelsUpdated = [this](const QList<float>& levels) { viewModel_->setLevels(levels); };
    OverlayAudioFeed::shared().setProcessor(audioProcessor_.get());
    sessionConnection_ = connect(&sessions_, &SessionStateManager::currentStateChanged, this,
                                 [this](const SessionState& state) {
                                     onMainQueue([this, state] { handleStateChange(state); });
                                 });
    // The signal reports changes only, so the state already in force is handled once here. It is
    // read when the queued call runs, not now.
    onMainQueue([this] { handleStateChange(sessions_.currentState()); });
    setupStyleObservation();
}

RoundedWaveformWindow::~RoundedWaveformWindow() {
    // The feed must let go of the processor before the members, and the processor with them, are
    // destroyed.
    OverlayAudioFeed::shared().clearProcessor(audioProcessor_.get());
    cancelTimer(hideTimer_);
    cancelTimer(delayedHideTimer_);
    cancelTimer(errorTimer_);
}

VisualizerSize RoundedWaveformWindow::sizeForStyle(const QString& style) {
    if (style == QLatin1String("rounded_medium")) return VisualizerSize::medium;
    if (style == QLatin1String("rounded_small")) return VisualizerSize::small;
    return VisualizerSize::large;
}

void RoundedWaveformWindow::cancelTimer(Clock::TimerId& timer) {
    clock_.cancel(timer);
    timer = Clock::kNoTimer;
}

bool RoundedWaveformWindow::hasPendingTimers() const {
    return hideTimer_ != Clock::kNoTimer || delayedHideTimer_ != Clock::kNoTimer || errorTimer_ != Clock::kNoTimer;
}

// Does nothing until a consumer is set, as after the constructor that takes a clock and sessions.
void RoundedWaveformWindow::engine(bool active) {
    if (engineConsumer_) engineConsumer_(consumerID, active);
}

void RoundedWaveformWindow::setupStyleObservation() {
    for (const QString& key : {kMonochromeKey, kThemeKey, kMonochromeStyleKey, kAnimationStyleKey})
        readStyleSetting(key);
    settingsConnection_ = connect(&Defaults::shared(), &Defaults::valueChanged, this, [this](const QString& key) {
        // Other keys are dropped before queueing. The value itself is read when the work runs, so
        // several quick changes all end on the latest one.
        if (key == kMonochromeKey || key == kThemeKey || key == kMonochromeStyleKey || key == kAnimationStyleKey)
            onMainQueue([this, key] { readStyleSetting(key); });
    });
}

void RoundedWaveformWindow::readStyleSetting(const QString& key) {
    // The model drops a value equal to the one it holds.
    const Defaults& defaults = Defaults::shared();
    if (key == kMonochromeKey) viewModel_->setMonochrome(defaults.boolOr(kMonochromeKey, false));
    else if (key == kThemeKey) viewModel_->setThemeColor(defaults.stringOr(kThemeKey, QStringLiteral("cyan")));
    else if (key == kMonochromeStyleKey)
        viewModel_->setMonochromeStyle(defaults.stringOr(kMonochromeStyleKey, QStringLiteral("metallic")));
    else if (key == kAnimationStyleKey)
        viewModel_->setAnimationStyle(defaults.stringOr(kAnimationStyleKey, QStringLiteral("centerOut")));
}

// The origin is at the bottom-left, so QRectF's bottom(), the larger y, is the screen's upper
// edge. For a 1440 × 900 screen and the large 210 × 64 capsule, top is 900 − 24 − 64 − 20 = 792,
// right is 1210, centreX is 615 and middleY is 450 − 32 = 418. Without a main screen the result is
// a null rectangle.
QRectF RoundedWaveformWindow::calculateWindowFrame() const {
    const ScreenGeometry* screen = OverlayWindows::screen();
    const std::optional<QRectF> main = screen ? screen->mainScreenFrame() : std::nullopt;
    if (!main) return QRectF();
    const QSizeF size = RoundedVisualizerViewModel::capsuleSize(viewModel_->size());
    const qreal w = size.width();
    const qreal h = size.height();
    const qreal top = main->bottom() - kMenuBarAllowance - h - kSideMargin;
    const qreal right = main->right() - w - kSideMargin;
    const qreal centreX = (main->width() - w) / 2;
    const qreal middleY = main->center().y() - h / 2;
    QPointF origin;
    switch (WaveformPositions::current()) {
    case WaveformPosition::topLeft: origin = {kSideMargin, top}; break;
    case WaveformPosition::topCenter: origin = {centreX, top}; break;
    case WaveformPosition::topRight: origin = {right, top}; break;
    case WaveformPosition::rightCenter: origin = {right, middleY}; break;
    case WaveformPosition::bottomRight: origin = {right, kBottomMargin}; break;
    case WaveformPosition::bottomCenter: origin = {centreX, kBottomMargin}; break;
    case WaveformPosition::bottomLeft: origin = {kSideMargin, kBottomMargin}; break;
    case WaveformPosition::leftCenter: origin = {kSideMargin, middleY}; break;
    }
    return QRectF(origin, size);
}

QRectF RoundedWaveformWindow::frame() const { return animator_ ? animator_->frame() : QRectF(); }
double RoundedWaveformWindow::alpha() const { return animator_ ? animator_->alpha() : 0.0; }
bool RoundedWaveformWindow::isShowing() const { return window_ && window_->isVisible(); }

void RoundedWaveformWindow::createWindow() {
    // With no screen window_ stays null, and show() tries again on its next call.
    if (!OverlayWindows::screen()) return;
    window_ = std::make_unique<RoundedVisualizerView>(viewModel_.get(), clock_, RoundedVisualizerViewModel::kBarCount);
    animator_ = new WindowAnimator(clock_, window_.get());
    // Starting transparent lets the first show() fade in.
    animator_->setAlpha(0);
    QPointer<RoundedVisualizerView> view = window_.get();
    // The window is the connection's context, so the connection ends when the window is destroyed.
    connect(&NotificationCenter::shared(), &NotificationCenter::posted, window_.get(), [view](const QString& name) {
        if (view && name == OverlayWindows::kFullscreenSettingChanged)
            OverlayWindows::setAboveFullScreen(view, OverlayWindows::showInFullscreenSetting());
    });
}

void RoundedWaveformWindow::show(bool isRecording, bool needsAudio) {
    Q_UNUSED(isRecording);
    cancelTimer(hideTimer_);
    // A delayed hide of an earlier message must not take down what shows now.
    cancelTimer(delayedHideTimer_);
    // Set ahead of the fade so that the completion of a hide still under way leaves the window and
    // its contents alone.
    isVisibleTarget_ = true;
    if (!window_) createWindow();
    if (!window_) return;
    // Each show starts with no text, so a caller with a message must set it after this call, as
    // showStatusMessageFor() does.
    viewModel_->setStatusText(QString());
    liveText_.clear();
    viewModel_->setSpeechDetected(false);
    engine(needsAudio);
    animator_->setFrame(calculateWindowFrame());
    window_->show();
    animator_->animate(std::nullopt, 1.0, kFadeInMs, TimingCurve::easeInEaseOut());
}

void RoundedWaveformWindow::hide(bool force) {
    const QString text = viewModel_->statusText();
    // Live text is exempt: with "hello" as both status and live text the hide goes on, while a
    // status text that differs from the live text stops it here.
    if (!force && keepsOverlayUp(text) && text != liveText_) return;
    isVisibleTarget_ = false;
    engine(false);
    // The contents are reset only once the fade is over, so they stay in view while it runs.
    // Without an animator there is no fade and the reset runs at once.
    const auto done = [this](bool) {
        if (isVisibleTarget_) return;  // a show came in meanwhile
        if (window_) window_->hide();
        // setMode() below returns early when the mode is already idle, so the levels are flattened
        // here as well.
        viewModel_->setLevels(QList<float>(RoundedVisualizerViewModel::kBarCount, 0.0F));
        viewModel_->setStatusText(QString());
        viewModel_->setSpeechDetected(false);
        // Nothing runs for an overlay that is down, the processing wave included.
        viewModel_->setMode(VisualizerMode::idle);
        cancelTimer(hideTimer_);
        cancelTimer(delayedHideTimer_);
        cancelTimer(errorTimer_);
    };
    if (!animator_) {
        done(true);
        return;
    }
    animator_->animate(std::nullopt, 0.0, kFadeOutMs, TimingCurve::easeInEaseOut(), done);
}

// Prepares the model only; the window comes up when the recording state reaches
// handleStateChange().
void RoundedWaveformWindow::startRecording() {
    onMainQueue([this] {
        cancelTimer(delayedHideTimer_);
        viewModel_->setMode(VisualizerMode::recording);
        viewModel_->setStatusText(QString());
    });
}

void RoundedWaveformWindow::setSpeechDetected(bool detected) {
    onMainQueue([this, detected] {
        // Removing the text also disarms hideTimer_, whose callback returns when it no longer
        // finds the no-speech text.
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
    // Zero stands for persistent: showStatusMessageFor() starts no timer for it.
    showStatusMessageFor(message, persistent ? 0 : kStatusMessageMs);
}

void RoundedWaveformWindow::showStatusMessageFor(const QString& message, std::int64_t ms) {
    onMainQueue([this, message, ms] {
        // Comes first because it clears the text and cancels the previous message's timer.
        show(false, false);
        viewModel_->setStatusText(message);
        if (ms <= 0) return;
        delayedHideTimer_ = clock_.singleShot(ms, this, [this] {
            delayedHideTimer_ = Clock::kNoTimer;
            // Forced, since the message still on display would refuse an ordinary hide.
            hide(true);
        });
    });
}

// Works on the existing window without show(), which would restart the fade and clear the text.
// The alpha goes straight to 1, and if no window exists none is created.
void RoundedWaveformWindow::showNoSpeechDetectedMessage() {
    onMainQueue([this] {
        cancelTimer(hideTimer_);
        viewModel_->setMode(VisualizerMode::idle);
        viewModel_->setStatusText(kNoSpeechText);
        viewModel_->setSpeechDetected(false);
        if (window_) {
            animator_->setAlpha(1);
            if (!window_->isVisible()) window_->show();
        }
        isVisibleTarget_ = true;
        engine(false);
        hideTimer_ = clock_.singleShot(kNoSpeechMessageMs, this, [this] {
            hideTimer_ = Clock::kNoTimer;
            // Another text has taken over since, so this timer no longer has a say.
            if (viewModel_->statusText() != kNoSpeechText) return;
            // Must precede the hide, which would otherwise be refused because of this very text.
            viewModel_->setStatusText(QString());
            hide(false);
        });
    });
}

void RoundedWaveformWindow::showLiveText(const QString& text) {
    // A partial result that arrives after the dictation ended belongs to nothing on screen.
    if (!isVisibleTarget_) return;
    // Recorded so that hide() can tell live text from a status message.
    liveText_ = text;
    viewModel_->setStatusText(text);
}

void RoundedWaveformWindow::hideAfterLoading() { hide(false); }

void RoundedWaveformWindow::hideWithDelay(double seconds) {
    const std::int64_t delay = toMs(seconds);
    onMainQueue([this, delay] {
        // The latest request wins: a second call replaces the pending delay instead of adding to
        // it.
        cancelTimer(delayedHideTimer_);
        delayedHideTimer_ = clock_.singleShot(delay, this, [this] {
            delayedHideTimer_ = Clock::kNoTimer;
            hide(true);
        });
    });
}

void RoundedWaveformWindow::close() {
    cancelTimer(hideTimer_);
    cancelTimer(delayedHideTimer_);
    cancelTimer(errorTimer_);
    engine(false);
    disconnect(sessionConnection_);
    disconnect(settingsConnection_);
    OverlayAudioFeed::shared().clearProcessor(audioProcessor_.get());
    // Work already queued checks this flag and is skipped.
    isClosed_ = true;
    isVisibleTarget_ = false;
    // The window owns the animator, so the pointer is cleared before the window goes.
    animator_ = nullptr;
    if (window_) window_->close();
    window_.reset();
}

void RoundedWaveformWindow::handleStateChange(const SessionState& state) {
    // The style is read at each state change, so a newly chosen style or size takes effect with
    // the next session state.
    const QString style = Defaults::shared().stringOr(OverlayWindows::kWaveformStyleKey, QStringLiteral("classic"));
    if (!style.startsWith(QLatin1String("rounded"))) {
        if (isShowing()) hide(false);
        return;
    }
    const VisualizerSize size = sizeForStyle(style);
    if (size != viewModel_->size()) {
        // Must come before the frame is calculated, which takes its size from the model.
        viewModel_->setSize(size);
        if (animator_) animator_->setFrame(calculateWindowFrame());
    }
    switch (state.kind()) {
    case SessionState::Kind::recording:
        viewModel_->setMode(VisualizerMode::recording);
        if (animator_) animator_->setFrame(calculateWindowFrame());
        show(true, true);
        break;
    case SessionState::Kind::processing:
        viewModel_->setMode(VisualizerMode::processing);
        // Withdraws the engine consumer but keeps the overlay up for the wave.
        show(false, false);
        break;
    case SessionState::Kind::error:
        viewModel_->setMode(VisualizerMode::idle);
        // An error never brings the overlay up; it only writes on one that is already wanted.
        if (isVisibleTarget_) viewModel_->setStatusText(state.errorState().message);
        cancelTimer(errorTimer_);
        errorTimer_ = clock_.singleShot(kErrorMessageMs, this, [this, state] {
            errorTimer_ = Clock::kNoTimer;
            // If the session has moved on within the two seconds, the overlay belongs to the newer
            // state and is left as it is.
            if (sessions_.currentState() != state) return;
            viewModel_->setStatusText(QString());
            hide(false);
        });
        break;
    case SessionState::Kind::idle:
        viewModel_->setMode(VisualizerMode::idle);
        // A standing status message survives going idle and is taken down by its own timer, if it
        // has one.
        hide(false);
        break;
    }
}
