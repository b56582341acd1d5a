/*
 * Decides when the waveform overlay appears, what it shows and when it goes. Session states arrive
 * through the event loop in handleStateChange(), which starts a show, the loading phase or a hide.
 * These methods write texts and flags into audioMonitor_, from which the view paints, while
 * animator_ moves and fades the window. isRecording_ blocks unforced hides, hiding_ marks a
 * slide-out under way, and two counters let late callbacks notice that they are out of date.
 * Loading and messages each have one timer, replaced by later calls.
 */
#include "overlay/HorizontalWaveformWindow.h"

#include "app/NotificationCenter.h"
#include "model/WaveformPosition.h"
#include "overlay/HorizontalAudioMonitor.h"
#include "overlay/HorizontalWaveformView.h"
#include "overlay/OverlayAudioFeed.h"
#include "overlay/OverlayWindows.h"
#include "overlay/WindowAnimator.h"
#include "platform/Defaults.h"
#include "platform/Log.h"
#include "platform/Platform.h"
#include "platform/ScreenGeometry.h"
#include "recording/SessionStateManager.h"
#include "transcription/NetworkMonitor.h"

#include <algorithm>
#include <cmath>

namespace {
constexpr TimingCurve kHideCurve{0.55, 0.055, 0.675, 0.19};

bool isTop(WaveformPosition p) {
    return p == WaveformPosition::topLeft || p == WaveformPosition::topCenter || p == WaveformPosition::topRight;
}
bool isBottom(WaveformPosition p) {
    return p == WaveformPosition::bottomLeft || p == WaveformPosition::bottomCenter ||
           p == WaveformPosition::bottomRight;
}

// Negative, infinite and NaN times become 0 and the rest is rounded: 0.05 s gives 50 ms, 0.2 s
// gives 200 ms.
std::int64_t toMs(double seconds) {
    return std::isfinite(seconds) ? static_cast<std::int64_t>(std::llround(std::max(0.0, seconds) * 1000.0)) : 0;
}
}  // namespace

HorizontalWaveformWindow::HorizontalWaveformWindow()
    : HorizontalWaveformWindow(*Platform::shared().clock, SessionStateManager::shared()) {
    setNetworkMonitor(&NetworkMonitor::shared());
}

HorizontalWaveformWindow::HorizontalWaveformWindow(Clock& clock, SessionStateManager& sessions, QObject* parent)
    : QObject(parent), clock_(clock), sessions_(sessions), audioMonitor_(std::make_unique<HorizontalAudioMonitor>(clock)) {
    setupNetworkMonitoring();
    setupStateObservation();
    // The feed gets a bare pointer to the monitor, so close() and the destructor both take it back
    // before the monitor is destroyed.
    OverlayAudioFeed::shared().setMonitor(audioMonitor_.get());
}

HorizontalWaveformWindow::~HorizontalWaveformWindow() {
    OverlayAudioFeed::shared().clearMonitor(audioMonitor_.get());
    cancelTimer(loadingTimeoutTimer_);
    cancelTimer(messageTimer_);
    disconnect(notificationConnection_);
}

void HorizontalWaveformWindow::setNetworkMonitor(NetworkMonitor* network) { network_ = network; }

bool HorizontalWaveformWindow::networkIsOffline() const {
    return network_ && network_->currentStatus() == NetworkStatus::offline;
}

void HorizontalWaveformWindow::cancelTimer(Clock::TimerId& timer) {
    clock_.cancel(timer);
    timer = Clock::kNoTimer;
}

QRectF HorizontalWaveformWindow::calculateWindowFrame() const {
    const ScreenGeometry* screen = OverlayWindows::screen();
    const std::optional<QRectF> main = screen ? screen->mainScreenFrame() : std::nullopt;
    if (!main) return QRectF(0, 0, kWidth, 40);
    // Here y grows upwards: bottom() is the frame's largest y and so the screen's upper edge. For
    // a 95 by 65 window on a 1920 by 1080 frame at the origin, top is 1080 − 99 = 981, right is
    // 1920 − 105 = 1815, centreX is 912.5 and middleY is 507.5.
    const qreal top = main->bottom() - kMenuBarAllowance - kHeight - kMargin;  // maxY − 99
    const qreal right = main->right() - kWidth - kMargin;                         // maxX − 105
    const qreal centreX = (main->width() - kWidth) / 2;
    const qreal middleY = main->center().y() - kHeight / 2;
    switch (WaveformPositions::current()) {
    case WaveformPosition::topLeft:
        return {kMargin, top, kWidth, kHeight};
    case WaveformPosition::topCenter:
        return {centreX, top, kWidth, kHeight};
    case WaveformPosition::topRight:
        return {right, top, kWidth, kHeight};
    case WaveformPosition::rightCenter:
        return {right, middleY, kWidth, kHeight};
    case WaveformPosition::bottomRight:
        return {right, kMargin, kWidth, kHeight};
    case WaveformPosition::bottomCenter:
        return {centreX, kMargin, kWidth, kHeight};
    case WaveformPosition::bottomLeft:
        return {kMargin, kMargin, kWidth, kHeight};
    case WaveformPosition::leftCenter:
        return {kMargin, middleY, kWidth, kHeight};
    }
    return {centreX, top, kWidth, kHeight};
}

QRectF HorizontalWaveformWindow::frame() const { return animator_ ? animator_->frame() : QRectF(); }
double HorizontalWaveformWindow::alpha() const { return animator_ ? animator_->alpha() : 0.0; }

// Moves the frame past the screen edge its position belongs to and leaves the other axis alone.
// Top means beyond main.bottom(), bottom means below 0; the left case also takes off the window's
// own width, so that its right edge ends at −kSlideDistance.
QRectF HorizontalWaveformWindow::offScreenFrame(const QRectF& frame) const {
    const ScreenGeometry* screen = OverlayWindows::screen();
    const QRectF main = screen ? screen->mainScreenFrame().value_or(QRectF()) : QRectF();
    const QRectF current = animator_ ? animator_->frame() : frame;
    const WaveformPosition position = WaveformPositions::current();
    QRectF moved = frame;
    if (isTop(position)) moved.moveTop(main.bottom() + kSlideDistance);
    else if (position == WaveformPosition::rightCenter) moved.moveLeft(main.right() + kSlideDistance);
    else if (isBottom(position)) moved.moveTop(-kSlideDistance - current.height());
    else moved.moveLeft(-kSlideDistance - current.width());
    return moved;
}

// Leaves window_ empty when there is no main screen, so callers check it again afterwards. window_
// and animator_ are set together here and dropped together in close(), which is why code that has
// checked window_ uses animator_ unchecked.
void HorizontalWaveformWindow::createWindow() {
    if (onWindowCreated) onWindowCreated(this);
    const ScreenGeometry* screen = OverlayWindows::screen();
    const std::optional<QRectF> main = screen ? screen->mainScreenFrame() : std::nullopt;
    if (!main) return;
    // A new window's height follows the network; it is placed at 95 by 65 from its first show on.
    const qreal h = networkIsOffline() ? 68 : 40;
    QRectF initial = calculateWindowFrame();
    initial.setHeight(h);
    // calculateWindowFrame() worked out y for kHeight, so y is set again for h: a top position
    // keeps its upper edge, a centred one its middle and a bottom one its lower edge.
    const WaveformPosition position = WaveformPositions::current();
    if (isTop(position)) initial.moveTop(main->bottom() - kMenuBarAllowance - h - kMargin);
    else if (isBottom(position)) initial.moveTop(kMargin);
    else initial.moveTop(main->center().y() - h / 2);

    window_ = std::make_unique<HorizontalWaveformView>(audioMonitor_.get(), clock_,
                                                       [this] { return networkIsOffline(); });
    animator_ = new WindowAnimator(clock_, window_.get());
    animator_->setFrame(initial);
    animator_->setAlpha(0);
    // The full-screen setting can change while the window exists.
    QPointer<HorizontalWaveformView> view = window_.get();
    connect(&NotificationCenter::shared(), &NotificationCenter::posted, window_.get(), [view](const QString& name) {
        if (view && name == OverlayWindows::kFullscreenSettingChanged)
            OverlayWindows::setAboveFullScreen(view, OverlayWindows::showInFullscreenSetting());
    });
}

void HorizontalWaveformWindow::show(bool isRecording) {
    audioMonitor_->forceResetToFresh();
    cancelTimer(messageTimer_);
    cancelTimer(loadingTimeoutTimer_);
    isRecording_ = isRecording;
    // currentSessionId_ counts shows only and lets hideAfterLoading() reject a request from an
    // earlier show. presentation_ also counts status messages and tells the end of a slide-out
    // whether something new was put up meanwhile.
    ++currentSessionId_;
    ++presentation_;
    hiding_ = false;
    if (!window_) createWindow();
    const ScreenGeometry* screen = OverlayWindows::screen();
    if (!window_ || !screen || !screen->mainScreenFrame()) {
        Log::line(QStringLiteral("❌ Waveform window could not be shown: no screen"));
        return;
    }
    const QRectF target = calculateWindowFrame();
    QRectF start = offScreenFrame(target);
    start.setSize(target.size());
    // Transparent and off screen before show(), or the window would flash at its old place.
    animator_->setAlpha(0);
    animator_->setFrame(start);
    window_->show();
    const int session = currentSessionId_;
    animator_->animate(target, 1.0, kShowAnimationMs, TimingCurve::easeOut(), [this, session, isRecording](bool finished) {
        // A later show or a hide has taken over.
        if (session != currentSessionId_ || hiding_) return;
        if (!isRecording) {
            // Up for nothing else: it goes once it is in, unless something cut the slide short to show more.
            if (finished) hide(0.05, true);
            return;
        }
        // The recording may have ended within the slide (the loading phase began): that look stays.
        if (isRecording_ && audioMonitor_->isLoading()) audioMonitor_->stopLoading();
        // The bars move from the first buffer on.
        audioMonitor_->forceStartAnimation();
    });
}

// Slides the window out and takes it down when the slide ends. An unforced call is refused while a
// recording is up; a forced one ends the recording phase first, since the callback below would
// otherwise see isRecording_ and leave the window standing.
void HorizontalWaveformWindow::hide(double animationDuration, bool force) {
    if (isRecording_ && !force) {
        Log::line(QStringLiteral("⚠️ Attempted to hide waveform during recording - ignoring"));
        return;
    }
    if (force) {
        Log::line(QStringLiteral("🔴 Force hiding waveform (recording cancelled)"));
        isRecording_ = false;
    }
    const ScreenGeometry* screen = OverlayWindows::screen();
    if (!window_ || !screen || !screen->mainScreenFrame()) return;
    audioMonitor_->stopAnimationTimer();
    // A slide-out under way goes on; starting it again would cut it short.
    if (hiding_ && animator_->isAnimating()) return;
    hiding_ = true;
    // Built from the present frame, so only the axis towards the edge changes and a window caught
    // in mid-slide leaves from where it is.
    const QRectF target = offScreenFrame(animator_->frame());
    const int presentation = presentation_;
    animator_->animate(target, 0.0, toMs(animationDuration), kHideCurve, [this, presentation](bool) {
        // A recording or a message shown meanwhile keeps the window.
        if (isRecording_ || presentation != presentation_) return;
        cleanUpAfterHide();
    });
}

void HorizontalWaveformWindow::cleanUpAfterHide() {
    hiding_ = false;
    if (!window_) return;
    window_->hide();
    animator_->setAlpha(0);
    // Nothing runs for a window that is down.
    cancelTimer(loadingTimeoutTimer_);
    cancelTimer(messageTimer_);
    audioMonitor_->stopAnimationTimer();
    if (audioMonitor_->isLoading()) audioMonitor_->stopLoading();
    audioMonitor_->stopElectricEffect();
}

void HorizontalWaveformWindow::positionWindow() {
    if (!window_) return;
    animator_->animate(calculateWindowFrame(), std::nullopt, kRepositionMs, TimingCurve::easeInEaseOut());
}

void HorizontalWaveformWindow::updateForNetworkStatus() { positionWindow(); }

// A status text appears in the capsule beside the bars, because the with-waveform flag is set;
// without a status the capsule goes away. Each call cancels the running time-out and starts a new
// one, so repeated processing states extend the limit. This does not bring up a window by itself.
void HorizontalWaveformWindow::startLoadingAnimation(const std::optional<QString>& status) {
    isRecording_ = false;  // the recording phase is over: hides are allowed again
    audioMonitor_->stopElectricEffect();
    cancelTimer(loadingTimeoutTimer_);
    if (status) {
        audioMonitor_->setStatusMessageText(*status);
        audioMonitor_->setShowStatusMessage(true);
    } else {
        audioMonitor_->setShowStatusMessage(false);
        audioMonitor_->setStatusMessageText(QString());
    }
    audioMonitor_->setShowWaveformWithStatus(true);
    audioMonitor_->setShowNoSpeechMessage(false);
    audioMonitor_->startLoading();
    if (status) positionWindow();
    loadingTimeoutTimer_ = clock_.singleShot(kLoadingTimeoutMs, this, [this] {
        loadingTimeoutTimer_ = Clock::kNoTimer;
        forceStopLoadingAnimation();
    });
}

// In spite of the name the hide is not forced: if a recording is up, loading ends but the window
// stays.
void HorizontalWaveformWindow::forceStopLoadingAnimation() {
    cancelTimer(loadingTimeoutTimer_);
    audioMonitor_->stopLoading();
    hide(0.05, false);
}

void HorizontalWaveformWindow::stopLoadingAnimation() {
    cancelTimer(loadingTimeoutTimer_);
    audioMonitor_->stopLoading();
}

// Without a session number the request counts for whatever is up. With one, a late request is
// ignored: a call carrying 3 does nothing once a new show has raised the counter to 4.
void HorizontalWaveformWindow::hideAfterLoading(std::optional<int> session) {
    if (session && *session != currentSessionId_) return;  // an earlier show's
    if (isRecording_) return;                               // a new recording is up
    stopLoadingAnimation();
    hide(0.05, false);
}

// Clearing isRecording_ lets the timed, unforced hide go through. messageTimer_ is shared with the
// status messages and hideWithDelay(), so the latest of these calls decides when the window goes.
void HorizontalWaveformWindow::showNoSpeechDetectedMessage() {
    isRecording_ = false;
    audioMonitor_->stopLoading();
    audioMonitor_->setShowNoSpeechMessage(true);
    cancelTimer(messageTimer_);
    messageTimer_ = clock_.singleShot(kNoSpeechMessageMs, this, [this] {
        messageTimer_ = Clock::kNoTimer;
        audioMonitor_->setShowNoSpeechMessage(false);
        hide(0.2, false);
        audioMonitor_->setShouldResetWaveform(true);
    });
}

void HorizontalWaveformWindow::showStatusMessage(const QString& message, bool persistent) {
    showStatusMessageFor(message, persistent ? 0 : kStatusMessageMs);
}

void HorizontalWaveformWindow::showStatusMessageFor(const QString& message, std::int64_t ms) {
    const bool persistent = ms <= 0;
    isRecording_ = false;
    // Makes the callback of a slide-out under way skip its clean-up. hiding_ is saved before it is
    // cleared because the placement below must still know that the window was leaving.
    ++presentation_;
    const bool slidingOut = hiding_;
    hiding_ = false;
    if (!window_) createWindow();
    // A message ends the loading phase, its time-out included: a persistent one stays.
    stopLoadingAnimation();
    audioMonitor_->setStatusMessageText(message);
    audioMonitor_->setShowStatusMessage(true);
    // Puts the text inside the box in place of the bars; startLoadingAnimation() sets this flag to
    // true to show both.
    audioMonitor_->setShowWaveformWithStatus(false);
    if (window_) {
        if (window_->isVisible() && animator_->alpha() != 0 && !slidingOut) {
            positionWindow();
        } else {
            // Put in place at once, without a slide; a slide-out under way ends here.
            animator_->animate(calculateWindowFrame(), 1.0, 0, TimingCurve::linear());
            window_->show();
        }
    }
    cancelTimer(messageTimer_);
    if (persistent) return;  // stays until something hides or replaces it
    messageTimer_ = clock_.singleShot(ms, this, [this] {
        messageTimer_ = Clock::kNoTimer;
        // With the flag off the box text is empty and the view paints bars again during the 200 ms
        // slide-out; the reset asked for last brings them down to zero.
        audioMonitor_->setShowStatusMessage(false);
        hide(0.2, false);
        audioMonitor_->setShouldResetWaveform(true);
    });
}

void HorizontalWaveformWindow::hideWithDelay(double seconds) {
    cancelTimer(messageTimer_);
    messageTimer_ = clock_.singleShot(toMs(seconds), this, [this] {
        messageTimer_ = Clock::kNoTimer;
        hide(0.05, false);
    });
}

// Runs from the event loop even for a caller on this thread, so calls take effect in order and the
// last text stays. If the window is down, show(true) also marks a recording as up, and unforced
// hides are refused until that phase ends.
void HorizontalWaveformWindow::updateLoadingText(const QString& text) {
    QPointer<HorizontalWaveformWindow> self(this);
    QMetaObject::invokeMethod(
        this,
        [self, text] {
            if (!self || self->isClosed_) return;
            // Shown first: a show resets the monitor, which would drop this text.
            if (!self->isShowing()) self->show(true);
            HorizontalAudioMonitor& monitor = *self->audioMonitor_;
            monitor.setStatusMessageText(text);
            monitor.setShowStatusMessage(true);
            monitor.setShowWaveformWithStatus(true);
        },
        Qt::QueuedConnection);
}

void HorizontalWaveformWindow::startElectricEffect(const KeyUsed& keyUsed, std::optional<ProcessingMode> mode,
                                                   bool isTranslation) {
    audioMonitor_->startElectricEffect(keyUsed, mode, isTranslation);
}

void HorizontalWaveformWindow::close() {
    cancelTimer(loadingTimeoutTimer_);
    cancelTimer(messageTimer_);
    audioMonitor_->stopAnimationTimer();
    audioMonitor_->stopLoading();
    // Disconnecting stops new states, but handler calls already queued still arrive; isClosed_
    // makes them return. animator_ is cleared before the window goes, and from then on frame() is
    // empty and alpha() is 0.
    disconnect(sessionConnection_);
    OverlayAudioFeed::shared().clearMonitor(audioMonitor_.get());
    isClosed_ = true;
    isRecording_ = false;
    animator_ = nullptr;
    if (window_) window_->close();
    window_.reset();
}

void HorizontalWaveformWindow::setupNetworkMonitoring() {
    notificationConnection_ =
        connect(&NotificationCenter::shared(), &NotificationCenter::posted, this, [this](const QString& name) {
            if (name == QLatin1String("NetworkStatusChanged")) clearOfflineMode();
        });
}

// Takes down only the Offline Mode text, and only once the network is online; any other message is
// left alone. The window stays up, as nothing here hides it.
void HorizontalWaveformWindow::clearOfflineMode() {
    if (!network_ || network_->currentStatus() != NetworkStatus::online) return;
    if (!audioMonitor_->showStatusMessage() || audioMonitor_->statusMessageText() != QLatin1String("Offline Mode"))
        return;
    audioMonitor_->setShowStatusMessage(false);
    audioMonitor_->setShowWaveformWithStatus(false);
    audioMonitor_->setStatusMessageText(QString());
    audioMonitor_->stopLoading();
}

void HorizontalWaveformWindow::setupStateObservation() {
    // States arrive after the code that published them has returned, the current one first.
    sessionConnection_ = connect(&sessions_, &SessionStateManager::currentStateChanged, this,
                                 [this](const SessionState& state) {
                                     QMetaObject::invokeMethod(
                                         this, [this, state] { handleStateChange(state); }, Qt::QueuedConnection);
                                 });
    // The state is read when this call runs, not now, so one published in between can be handled
    // twice. For a recording the repeat has no effect, because isRecording_ is already true.
    QMetaObject::invokeMethod(
        this, [this] { handleStateChange(sessions_.currentState()); }, Qt::QueuedConnection);
}

void HorizontalWaveformWindow::handleStateChange(const SessionState& state) {
    if (isClosed_) return;  // a state already on its way when the overlay closed
    const QString style =
        Defaults::shared().stringOr(OverlayWindows::kWaveformStyleKey, QStringLiteral("classic"));
    if (style != QLatin1String("classic")) {
        if (isShowing()) hide(0.05, true);
        return;
    }
    switch (state.kind()) {
    case SessionState::Kind::recording:
        if (!isRecording_) show(true);
        break;
    case SessionState::Kind::processing:
        // A window on its way out stays on its way.
        if (isRecording_ || (isShowing() && !hiding_)) startLoadingAnimation(state.task());
        break;
    case SessionState::Kind::error:
        // The prefix makes the view's capsule use its error look. As the text is shown with the
        // bars, a following idle state does not keep it but hides the window.
        startLoadingAnimation(QStringLiteral("Error: ") + state.errorState().message);
        break;
    case SessionState::Kind::idle:
        if (!isShowing()) break;
        // A status message shown as the dictation ended (a failure, a cancelled
        // recording) keeps its own end: the persistent one until the next show or
        // message, the passing one its timer.
        if (audioMonitor_->showStatusMessage() && !audioMonitor_->showWaveformWithStatus()) {
            cancelTimer(loadingTimeoutTimer_);
            break;
        }
        // The session is over, and with it any recording it showed.
        isRecording_ = false;
        // isRecording_ has to be false by now, or hideAfterLoading() would return without hiding.
        hideAfterLoading(std::nullopt);
        break;
    }
}

QString HorizontalWaveformWindow::statusText() const { return audioMonitor_->statusMessageText(); }

// Stays true during a slide-out, since the window is hidden only when the slide ends; code that
// must tell the difference tests hiding_ as well.
bool HorizontalWaveformWindow::isShowing() const { return window_ && window_->isVisible(); }

bool HorizontalWaveformWindow::isLoading() const { return audioMonitor_->isLoading(); }
