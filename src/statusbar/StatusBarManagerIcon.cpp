// The tray item's drawing: icon and tooltip per state, the transcribing guard and the network.
#include "statusbar/StatusBarManager.h"

#include "app/ResourceBundle.h"
#include "model/KeyNames.h"
#include "model/ProcessingMode.h"
#include "overlay/HorizontalWaveformWindow.h"
#include "platform/AudioInput.h"
#include "platform/CheckedNumber.h"
#include "platform/Clock.h"
#include "platform/Defaults.h"
#include "platform/Log.h"
#include "settings/HotkeyOption.h"
#include "settings/KeyboardShortcutsSettings.h"
#include "statusbar/ImageIconEngine.h"
#include "statusbar/MenuBarVisualizer.h"
#include "statusbar/StatusBarManagerDetail.h"
#include "statusbar/StatusBarStateManager.h"

#include <QAction>
#include <QGuiApplication>
#include <QIcon>
#include <QPainter>
#include <QScreen>
#include <QSvgRenderer>
#include <QSystemTrayIcon>
#include <algorithm>
#include <cmath>

using namespace status_bar_detail;

namespace {
using Kind = StatusBarState::Kind;

const QString kTimeoutRequester = QStringLiteral("StatusBarManager-Timeout");

// These texts can be constants because they hold no key that varies, unlike the recording text,
// which is put together anew on each call.
const QString kTranscribingTooltip = QStringLiteral("Transcribing audio...");
const QString kOfflineTooltip = QStringLiteral("Wispertail\n(Offline - Transcription unavailable)");
const QString kOfflineRecordingTooltip = QStringLiteral("🔌 Recording Offline (Release key to stop)");

// The texts name the key bound to the recording's mode as this keyboard has it, asked each
// time: the binding and the keymap may change. "key" alone while none is bound.
QString keyOf(ProcessingMode mode) {
    // An empty name stands for no bound key, so the tooltip then reads "Release key to stop"
    // rather than leaving a gap.
    const QString name = KeyboardShortcutsSettings::keyName(mode);
    return name.isEmpty() ? QStringLiteral("key") : name;
}

QString triggerKey() { return keyOf(ProcessingMode::transcribeOnly); }

QString recordingTooltip() {
    return QStringLiteral("Recording... (Release ") + triggerKey() + QStringLiteral(" to stop) [Transcription Only]");
}

// The program's own drawing of a system symbol, in the panel's text colour.
QImage symbolImage(const QString& name, QSize size, const QColor& ink) {
    // Loads the SVG by symbol name, draws it at the screen's real resolution and then recolours
    // it, so one file serves for whatever ink is asked. A file that is missing or not valid SVG
    // gives a null image, which the caller has to test for.
    const QString path = ResourceBundle::moduleBundle() + QStringLiteral("/Assets/Symbols/") + name +
                         QStringLiteral(".svg");
    QSvgRenderer renderer(path);
    if (!renderer.isValid()) return {};
    const QScreen* screen = QGuiApplication::primaryScreen();
    const qreal dpr = screen ? screen->devicePixelRatio() : 1.0;
    // The image is sized in device pixels and rounded up, so no edge is cut off: a width of 22 at
    // a ratio of 1.25 is 27.5 and becomes 28.
    QImage image(static_cast<int>(std::ceil(size.width() * dpr)), static_cast<int>(std::ceil(size.height() * dpr)),
                 QImage::Format_ARGB32_Premultiplied);
    // With the ratio set, the painter works in logical units, which is why the rectangles below
    // use size and not the pixel size.
    image.setDevicePixelRatio(dpr);
    // A new QImage holds uninitialised memory, so it has to be cleared before anything is blended
    // onto it.
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    renderer.render(&p, QRectF(QPointF(0, 0), QSizeF(size)));
    // SourceIn takes the colour from the fill and the alpha from what is already drawn: the symbol
    // becomes ink-coloured, its smoothed edges stay smooth and the empty area stays transparent.
    p.setCompositionMode(QPainter::CompositionMode_SourceIn);
    p.fillRect(QRectF(QPointF(0, 0), QSizeF(size)), ink);
    return image;
}
}  // namespace

QString StatusBarManager::soundServerTooltipLine() {
    return QStringLiteral("\n⚠️ ") + AudioInput::kUnreachableText + QStringLiteral(" (PulseAudio/PipeWire)");
}

// Takes note of the state at once but draws it later: the fields change during this call, the icon
// and tooltip when the queued updateButton() runs with its own copy of the state. An equal state
// is still drawn, so a caller can force a redraw by passing the current one.
void StatusBarManager::updateStatusBarIcon(const StatusBarState& state) {
    // 1. A change of drawn state re-arms the transcribing guard.
    const bool changed = state != previousState_;
    previousState_ = state;
    // Asking again for the same state leaves a running guard alone; otherwise repeated
    // transcribing requests would keep pushing the timeout back.
    if (changed) setupStateTimeoutProtection(state);

    // 2. The hands-free flag, which the menu shows.
    if (isHandsFree(state.kind()) != isHandsFreeActive_) {
        // Set before the drawing is queued, so that an idle drawing already waiting in the queue
        // finds the flag when applyIdleRule() runs.
        isHandsFreeActive_ = isHandsFree(state.kind());
        refreshMenu();
    }

    // 3. The item itself, on the next turn of the loop.
    QMetaObject::invokeMethod(this, [this, state] { updateButton(state); }, Qt::QueuedConnection);
}

void StatusBarManager::updateButton(const StatusBarState& state) {
    if (!statusBarItem_) {
        Log::line(QStringLiteral("❌ No status bar button available"));
        return;
    }
    stopVisualizer();
    // Where redrawVisualizer() is used, the icon shows what stateManager_ holds at this moment,
    // while the tooltip is made from the state passed in.
    switch (state.kind()) {
    case Kind::idle: applyIdleRule(); break;
    case Kind::waitingForLongPress:
        redrawVisualizer();
        setTooltip(waitingTooltip(state.progress()));
        break;
    case Kind::recording:
        redrawVisualizer();
        setTooltip(recordingTooltip());
        break;
    case Kind::transcribing:
        redrawVisualizer();
        setTooltip(kTranscribingTooltip);
        break;
    case Kind::handsFree:
    case Kind::intentHandsFree:
        redrawVisualizer();
        applyCountdown(state);
        break;
    case Kind::offline:
        // The offline look is asked for outright, whatever isCurrentlyOffline_ holds, because the
        // state itself says so.
        setIcon(drawState(state, true));
        setTooltip(kOfflineTooltip);
        break;
    case Kind::offlineRecording:
        setIcon(visualizer_->createOfflineIcon(MenuBarVisualizer::systemRed()));
        setTooltip(kOfflineRecordingTooltip);
        break;
    }
    emit buttonUpdated(state);
}

void StatusBarManager::applyIdleRule() {
    // A hands-free state drawn after this idle was asked for wins: only the plain idle here.
    const QString soundServer = soundServerUnreachable_ ? soundServerTooltipLine() : QString();
    if (isHandsFreeActive_) {
        setIcon(drawState(StatusBarState::idle(), false));
        setTooltip(kAppName + soundServer);
        return;
    }
    // Clamped as a 64-bit number before the cast, so an outsized stored value cannot wrap into a
    // real mode: 4294967297 becomes 100 here, where a bare cast to a 32-bit int would give 1.
    // Without defaults the mode is 0.
    const int mode = d_.defaults ? static_cast<int>(std::clamp<qint64>(
                                       d_.defaults->intOr(QStringLiteral("ProcessingMode"), 0), -1, 100))
                                 : 0;
    setIcon(drawState(StatusBarState::idle(), isCurrentlyOffline_));
    setTooltip(idleTooltip(mode) + soundServer);
}

void StatusBarManager::applyCountdown(const StatusBarState& state) {
    // Stored first because stopEntryTitle(), called further down, reads the remaining time from
    // this field and not from the state.
    handsFreeTimeRemaining_ = state.timeRemaining();
    if (state.isTranslation()) {
        const QImage globe = symbolImage(QStringLiteral("globe"), QSize(kIconSize, kIconSize), Qt::white);
        // The symbol may have failed to load; the ordinary recording icon then stands in, so the
        // tray is not given an empty image.
        setIcon(globe.isNull() ? drawState(StatusBarState::recording(), false)
                               : MenuBarVisualizer::withRecordingBadge(visualizer_->forPanel(globe)));
    } else {
        // Plain hands-free follows the network; the intent kind is drawn with offline false even
        // when there is no connection.
        const bool offline = state.kind() == Kind::handsFree && isCurrentlyOffline_;
        setIcon(drawState(state, offline));
    }
    // A tray has no title: the countdown stands in the tooltip and in the stop entry.
    if (stopEntry_) {
        // The entry's text is changed in place, without rebuilding the menu, so an open menu stays
        // open while it counts. Times within one second give the same title, for example 12.9 and
        // 12.1 both "00:12", and then nothing is set.
        const QString title = stopEntryTitle();
        if (stopEntry_->text() != title) stopEntry_->setText(title);
    }
    setTooltip(handsFreeTooltip(state));
}

QImage StatusBarManager::drawState(const StatusBarState& state, bool offline) {
    // The panel behind the icon may be light or dark, whatever the palette says.
    return visualizer_->panelIcon(state, offline, QSize(kIconSize, kIconSize));
}

// QImage's == compares pixels but not the device pixel ratio, so the ratio is tested separately:
// equal pixels at ratios 1 and 2 appear at different sizes.
void StatusBarManager::setIcon(const QImage& image) {
    // The tray is told only when the pixels change: frames of a still image cost nothing.
    if (image == currentIcon_ && image.devicePixelRatio() == currentIcon_.devicePixelRatio()) return;
    currentIcon_ = image;
    // Painted from the image itself: an icon made from a pixmap would leave each frame in the pixmap cache.
    if (statusBarItem_) statusBarItem_->setIcon(ImageIconEngine::icon(image));
}

void StatusBarManager::setTooltip(const QString& text) {
    // Both the remembered text and the tray's own text must match before the call is skipped, so a
    // tray item that does not carry the text yet still receives it.
    if (text == currentTooltip_ && statusBarItem_ && statusBarItem_->toolTip() == text) return;
    currentTooltip_ = text;
    if (statusBarItem_) statusBarItem_->setToolTip(text);
}

QString StatusBarManager::currentTooltip() const { return statusBarItem_ ? statusBarItem_->toolTip() : QString(); }

void StatusBarManager::redrawVisualizer() {
    // Without a tray item there is nowhere to draw and without a state manager nothing to ask, so
    // the current icon is left alone.
    if (!statusBarItem_ || !stateManager_) return;
    setIcon(drawState(stateManager_->currentState(), isCurrentlyOffline_));
}

void StatusBarManager::startVisualizer() { stopVisualizer(); }

void StatusBarManager::stopVisualizer() {
    // The icon shows no live level: there is nothing to reset.
}

// The state is read when the queued call runs, not when the style changed, so the redraw shows
// whatever is current by then.
void StatusBarManager::handleMenuBarIconStyleChanged() {
    QMetaObject::invokeMethod(
        this, [this] {
            if (stateManager_) updateStatusBarIcon(stateManager_->currentState());
        },
        Qt::QueuedConnection);
}

void StatusBarManager::handleAudioInputChanged() {
    // The rebuilt menu asks for the input devices and the stored selection again, which is how the
    // microphone submenu catches up.
    QMetaObject::invokeMethod(this, [this] { refreshMenu(); }, Qt::QueuedConnection);
}

QString StatusBarManager::countdownText(double timeRemaining) {
    // Cuts off fractions and does not roll over into hours: 65.9 gives "01:05" and 3600 gives
    // "60:00". Zero, negative, infinite and NaN times all give "00:00". The cap at 1e15 keeps the
    // value well inside the range of qint64.
    const qint64 s = std::isfinite(timeRemaining) && timeRemaining > 0
                         ? CheckedNumber::exactInteger<qint64>(std::trunc(std::min(timeRemaining, 1e15))).value_or(0)
                         : 0;
    return QString::asprintf("%02lld:%02lld", static_cast<long long>(s / 60), static_cast<long long>(s % 60));
}

QString StatusBarManager::warningSuffix(double timeRemaining) {
    // Truncated like the digits in countdownText(), so the warning changes together with them:
    // 31.0 has none, 30.9 counts as 30 and gets the sign, 10.9 counts as 10 and gets "ENDING
    // SOON". A time that is not finite counts as 0.
    const double s = std::isfinite(timeRemaining) ? std::trunc(timeRemaining) : 0;
    if (s > 30) return {};
    if (s > 10) return QStringLiteral(" ⚠️");
    return QStringLiteral(" ⚠️ ENDING SOON");
}

QString StatusBarManager::waitingTooltip(double progress) {
    // Truncated, so 0.456 shows as 45% and 100% does not appear early. NaN or infinity shows as
    // 0%. The clamp below keeps the cast to an integer defined for huge values; it does not limit
    // the text to 0 to 100, so 1.5 shows as 150%.
    const double percent = std::isfinite(progress) ? std::trunc(progress * 100.0) : 0;
    return QStringLiteral("Hold %1... (%2%) [Transcription Only]")
        .arg(triggerKey())
        .arg(static_cast<qint64>(std::clamp(percent, -1e6, 1e6)));
}

QString StatusBarManager::handsFreeTooltip(const StatusBarState& state) {
    // With 25.4 seconds left the text has "00:25 remaining" and ends in the plain warning sign,
    // both taken from the same time.
    const QString countdown = countdownText(state.timeRemaining());
    // The key of the recording's own mode: a translation or intent recording began on its key.
    const QString key = keyOf(state.handsFreeMode().value_or(ProcessingMode::transcribeOnly));
    const QString active = state.kind() == Kind::intentHandsFree
                               ? QStringLiteral("🔵 Intent hands-free recording active • ")
                               : QStringLiteral("🟢 Hands-free recording active • ");
    const QString text = active + countdown + QStringLiteral(" remaining • Tap ") + key + QStringLiteral(" to stop");
    return text + warningSuffix(state.timeRemaining());
}

// With no key bound only the name line remains. The mode matters solely as an addition to the
// processing key's line, so with that key unbound intent mode is not mentioned.
QString StatusBarManager::idleTooltip(int processingMode) {
    const KeyNames keys = KeyNames::current();
    QString text = QStringLiteral("Wispertail");
    // Only the keys that are bound: a mode switched off in Keyboard Shortcuts promises nothing.
    if (const auto key = KeyboardShortcutsSettings::getCurrentTranscriptionKey().keyUsed())
        text += QStringLiteral("\n") + keys.name(*key) + QStringLiteral(": Always transcription only");
    if (const auto key = KeyboardShortcutsSettings::getCurrentProcessingKey().keyUsed()) {
        text += QStringLiteral("\n") + keys.name(*key) + QStringLiteral(": Respects Processing Mode");
        if (processingMode == static_cast<int>(ProcessingMode::detectIntent)) text += QStringLiteral(" (Intent Mode)");
    }
    return text;
}

// MARK: - Transcribing guard and network

bool StatusBarManager::hasTranscribingGuard() const { return d_.clock && d_.clock->isActive(stateTimeoutTimer_); }

void StatusBarManager::setupStateTimeoutProtection(const StatusBarState& state) {
    if (!d_.clock) return;
    // Whatever was pending goes first, so at most one guard runs and leaving transcribing for
    // another state disarms it. Only the transcribing branch sets a new one.
    d_.clock->cancel(stateTimeoutTimer_);
    stateTimeoutTimer_ = 0;
    if (state.kind() == Kind::transcribing) {
        Log::line(QStringLiteral("🔒 Setting up 10-second timeout protection for ") + state.caseName());
        // Kept so that handleStateTimeout() can log how long the state really lasted, which may be
        // more than the timer's interval if the event loop was busy.
        stateTimeoutStartMs_ = d_.clock->monotonicMs();
        stateTimeoutTimer_ = d_.clock->singleShot(kTranscribingTimeoutMs, this, [this, state] {
            // The shot has been fired, so its id is dropped before the handler runs and
            // hasTranscribingGuard() no longer asks about it.
            stateTimeoutTimer_ = 0;
            handleStateTimeout(state);
        });
    } else if (state.kind() == Kind::idle) {
        stateTimeoutStartMs_.reset();
        Log::line(QStringLiteral("✅ Timeout protection cleared - reached idle state"));
    }
}

void StatusBarManager::handleStateTimeout(const StatusBarState& originalState) {
    QString line = QStringLiteral("⏰ State ") + originalState.caseName() +
                   QStringLiteral(" persisted for 10+ seconds - forcing idle");
    // The start time is read here, before it is reset below: 10234 ms later the line ends in
    // "(10.2s elapsed)".
    if (stateTimeoutStartMs_ && d_.clock)
        line += QStringLiteral(" (%1s elapsed)")
                    .arg(static_cast<double>(d_.clock->monotonicMs() - *stateTimeoutStartMs_) / 1000.0, 0, 'f', 1);
    Log::line(line);
    QMetaObject::invokeMethod(
        this, [this] {
            if (!stateManager_) return;
            // Cleared before idle is requested; in the reverse order the new request would be
            // cleared along with the old ones.
            stateManager_->clearAllStates();
            stateManager_->requestIdleState(StatePriority::normal, kTimeoutRequester);
        },
        Qt::QueuedConnection);
    // This runs before the queued call above, which has to wait for the event loop, so the guard's
    // fields are already reset when idle is requested.
    if (d_.clock) d_.clock->cancel(stateTimeoutTimer_);
    stateTimeoutTimer_ = 0;
    stateTimeoutStartMs_.reset();
    Log::line(QStringLiteral("✅ Forced transition to idle due to timeout"));
}

void StatusBarManager::networkStatusDidChange(NetworkStatus to) {
    const bool wasOffline = isCurrentlyOffline_;
    isCurrentlyOffline_ = to == NetworkStatus::offline;  // unknown counts as online
    Log::line(QStringLiteral("🌐 Network status changed: %1 (offline: %2 -> %3)")
                  .arg(description(to), wasOffline ? QStringLiteral("true") : QStringLiteral("false"),
                       isCurrentlyOffline_ ? QStringLiteral("true") : QStringLiteral("false")));
    // A move between online and unknown ends here: both count as online, so neither the icon nor
    // the menu would differ.
    if (wasOffline == isCurrentlyOffline_) return;
    // Drawn directly: the arbiter's state stays as it is, and its next change replaces this.
    updateStatusBarIcon(isCurrentlyOffline_ ? StatusBarState::offline() : StatusBarState::idle());
    if (horizontalWaveformWindow) horizontalWaveformWindow->updateForNetworkStatus();
    // The hands-free entry depends on isCurrentlyOffline_, so the menu has to be rebuilt even if
    // the hands-free flag did not change.
    refreshMenu();
}
