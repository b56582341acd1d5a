// Press handling: gates, cold start, long press, release, chord, watchdog.
#include "recording/KeyboardMonitor.h"

#include "account/APITokenService.h"
#include "app/LocalizationService.h"
#include "overlay/HorizontalWaveformWindow.h"
#include "overlay/RoundedWaveformWindow.h"
#include "platform/Defaults.h"
#include "platform/Log.h"
#include "recording/AudioRecorder.h"
#include "recording/MacDictationBlocker.h"
#include "screen/ScreenIntelligenceService.h"
#include "speech/SpeechSynthesisService.h"
#include "statusbar/StatusBarStateManager.h"
#include "transcription/APISessionManager.h"
#include "transcription/NetworkMonitor.h"

#include <cmath>

namespace {
// Gives the name used in the Step 2 log line of a cold start; nothing is decided by this text.
QString stepName(ProcessingMode mode) {
    switch (mode) {
    case ProcessingMode::transcribeOnly: return QStringLiteral("Transcription");
    case ProcessingMode::detectIntent: return QStringLiteral("Processing");
    case ProcessingMode::action: return QStringLiteral("Action");
    case ProcessingMode::translation: return QStringLiteral("Translation");
    case ProcessingMode::screenIntelligence: return QStringLiteral("Screen Intelligence");
    }
    // Reached only when the mode holds a value outside the cases above; the log line then ends
    // without a name.
    return {};
}

// Rounds to the nearest millisecond instead of cutting off, so a product that lands just under a
// whole number, such as 299.9999, gives 300 and not 299.
std::int64_t toMs(double seconds) { return static_cast<std::int64_t>(std::llround(seconds * 1000.0)); }
}  // namespace

// The window pointers are tested inside the lambda, so what counts is whether a window exists when
// it runs, not when the message was handed in.
void KeyboardMonitor::showStatusMessageOnOverlays(const QString& message) {
    post([this, message] {
        if (horizontalWaveformWindow_) horizontalWaveformWindow_->showStatusMessage(message, false);
        if (roundedWaveformWindow_) roundedWaveformWindow_->showStatusMessage(message, false);
    });
}

// The gates run in a fixed order: key already held, network, token. State changes only after them,
// so a refused press leaves isHotkeyPressed_ false and its release has nothing to stop. The result
// is true for a refused press, and for a hands-free start on the key that is also the system's
// dictation key; otherwise it is false.
bool KeyboardMonitor::triggerHotkey(ProcessingMode mode, const KeyUsed& keyUsed) {
    // A second press while the key is held must change nothing, or it would restart the timers and
    // could pass for a double tap.
    if (isHotkeyPressed_) return false;

    if (d_.network->currentStatus() == NetworkStatus::offline) {
        const QString blocking = QStringLiteral("🚫 Offline Mode: Blocking ") + ProcessingModes::caseName(mode);
        // Only plain transcription has an offline substitute, so the other modes end here without
        // the preference being read.
        if (mode != ProcessingMode::transcribeOnly) {
            Log::line(blocking + QStringLiteral(" - Network unavailable"));
            showStatusMessageOnOverlays(QStringLiteral("Network Offline"));
            return true;
        }
        if (d_.defaults->boolOr(QStringLiteral("OfflineModeEnabled"), false)) {
            // This call runs detection again before it returns, so the key asked for below
            // reflects the present attempt.
            d_.dictationBlocker->simulateDictationShortcut();
            // Without a system dictation to hand over to, the press must still say why nothing records.
            const auto detected = d_.dictationBlocker->detectedDictationKey();
            if (!detected || *detected == MacDictationBlocker::DictationModifier::unknown)
                showStatusMessageOnOverlays(QStringLiteral("Network Offline"));
            return true;
        }
        Log::line(blocking + QStringLiteral(" - Network unavailable & Native Fallback disabled"));
        showStatusMessageOnOverlays(QStringLiteral("Network Offline"));
        return true;
    }

    const std::optional<Secret> token = d_.tokens->currentValidatedToken();
    if (!token || token->isEmpty()) {
        // A keyring that has not given the token says nothing of whether there is one.
        using S = APITokenService::TokenState;
        const S state = d_.tokens->tokenState();
        if (state == S::keyringLocked || state == S::keyringNotAnswering || state == S::reading) {
            Log::line(QStringLiteral("🚫 No API Key yet: the keyring has not given the stored token"));
            showStatusMessageOnOverlays(LocalizationService::shared().localizedString(
                state == S::keyringLocked ? QStringLiteral("keyring_locked_overlay")
                                          : QStringLiteral("keyring_waiting_overlay")));
            return true;
        }
        Log::line(QStringLiteral("🚫 No API Key: Cannot start recording without a valid API token"));
        showStatusMessageOnOverlays(QStringLiteral("API Key Required"));
        // Called only when the token is really absent or empty; the keyring states above return
        // earlier, since asking for a new token would be wrong while a stored one may still
        // arrive.
        if (onTokenMissing) post(onTokenMissing);
        return true;
    }

    // One reading of the clock serves both the double-tap comparison and the stored press time, so
    // the two cannot disagree.
    const std::int64_t now = d_.clock->monotonicMs();
    isHotkeyPressed_ = true;
    // A chord left over from an earlier press would otherwise make the release of this one be
    // ignored.
    wasKeyUsedInChord_ = false;
    post([this] {
        d_.screen->hideAllHighlights(false);
        d_.status->requestState(BasicStateRequest{StatusBarState::waitingForLongPress(0), StatePriority::normal,
                                                  kRequesterID, std::nullopt});
    });

    // Measured from press to press, with a strict comparison. If the threshold were 0.3 s, presses
    // at 1000 and 1250 ms would be a double tap (250 < 300), but presses at 1000 and 1300 ms would
    // not.
    if (mode != ProcessingMode::action && mode != ProcessingMode::screenIntelligence &&
        isHandsFreeAllowedForMode(mode) && lastKeyPressTimeMs_ && now - *lastKeyPressTimeMs_ < toMs(doubleTapThreshold)) {
        Log::line(QStringLiteral("👐 Double Tap Detected! Starting Hands-Free Mode"));
        bool blocking = false;
        if (d_.defaults->boolOr(QStringLiteral("block_mac_dictation_shortcut"), false)) {
            d_.dictationBlocker->checkSystemShortcutIfNeeded();
            if (const auto detected = d_.dictationBlocker->detectedDictationKey()) {
                const std::optional<KeyUsed> matching = MacDictationBlocker::matchingKey(*detected);
                // Modifiers without a matching KeyUsed, such as rightControl, give no value here
                // and so never block.
                blocking = matching && *matching == keyUsed;
            }
        }
        startHandsFreeRecording(mode, keyUsed, currentHandsFreeDuration_);
        // Hands-free shows its own state; the press's waiting state would otherwise outlive it.
        post([this] { d_.status->removeStateRequest(kRequesterID); });
        // Forgetting the time keeps a quick third tap from counting as another double tap.
        // isHotkeyPressed_ stays set until the key is released.
        lastKeyPressTimeMs_.reset();
        return blocking;
    }

    // This press only ends hands-free mode. It returns before its time is stored, so it cannot
    // become the first tap of a new double tap.
    if (isHandsFreeActive_) {
        Log::line(QStringLiteral("🛑 Stopping Hands-Free Mode via Hotkey"));
        stopHandsFreeRecording();
        post([this] { d_.status->removeStateRequest(kRequesterID); });
        isHotkeyPressed_ = false;
        return false;
    }

    lastKeyPressTimeMs_ = now;
    Log::line(QStringLiteral("---- PHASE 1 FLOW START ----"));
    Log::line(QStringLiteral("Step 1: Hotkey Pressed - Mode Determined: ") + stepName(mode));
    Log::line(QStringLiteral("Step 2: Starting Cold Recording (Immediate)"));
    // Recording begins before it is known whether the press is a long one. The timer below
    // confirms it later; an early release or a chord ends it.
    post([this, keyUsed, mode] { audioRecorder_.startColdRecording(keyUsed, mode); });
    cancelTimer(longPressTimer_);
    longPressTimer_ = d_.clock->singleShot(toMs(longPressDelay), this, [this, mode, keyUsed] {
        // The handle is cleared first because hotkeyReleased takes a pending timer to mean that
        // the key was let go too early.
        longPressTimer_ = Clock::kNoTimer;
        post([this, mode, keyUsed] { longPressCompleted(mode, keyUsed); });
    });
    checkAndStopSpeech();
    // Only a cold start gets this watchdog here, as both hands-free branches have returned by now.
    startRecordingWatchdog();
    return false;
}

// Confirms the recording that is already running, with the mode and key captured at the press.
void KeyboardMonitor::longPressCompleted(ProcessingMode mode, const KeyUsed& keyUsed) {
    Log::line(QStringLiteral("Step 3: Long Press Confirmed (~") + QString::asprintf("%.2f", longPressDelay) +
              QStringLiteral("s elapsed)"));
    post([this, mode, keyUsed] { audioRecorder_.confirmColdRecording(mode, keyUsed); });
}

void KeyboardMonitor::hotkeyReleased(const KeyUsed&) {
    // Tested before everything else, because a hands-free recording must go on after the key is
    // let go.
    if (isHandsFreeActive_) {
        Log::line(QStringLiteral("👐 Ignoring key release in Hands-Free Mode"));
        isHotkeyPressed_ = false;
        return;
    }
    if (!isHotkeyPressed_) return;
    // handleChordDetection has already cancelled the recording and both timers, so only the flags
    // remain to be reset.
    if (wasKeyUsedInChord_) {
        Log::line(QStringLiteral("🎹 Key used in chord (shortcut) - Ignoring release"));
        isHotkeyPressed_ = false;
        wasKeyUsedInChord_ = false;
        return;
    }
    Log::line(QStringLiteral("🛑 Hotkey Released"));
    d_.api->markKeyRelease();
    isHotkeyPressed_ = false;
    // A short press takes the same stopRecording() path as a long one; only the pending
    // confirmation is dropped in addition.
    if (hasLongPressTimer()) {
        cancelTimer(longPressTimer_);
        Log::line(QStringLiteral("❌ Key released before long press confirmation. Cancelling."));
    }
    post([this] {
        audioRecorder_.stopRecording();
        d_.status->removeStateRequest(kRequesterID);
    });
    cancelTimer(watchdogTimer_);
}

// Leaves isHotkeyPressed_ set, as the key is still down. The flag set here tells the coming
// release that there is nothing left to stop.
void KeyboardMonitor::handleChordDetection(const KeyEvent&) {
    Log::line(QStringLiteral("🎹 Chord Detected! Cancelling pending recording."));
    wasKeyUsedInChord_ = true;
    cancelTimer(longPressTimer_);
    post([this] {
        audioRecorder_.cancelRecording(false);
        d_.status->removeStateRequest(kRequesterID);
    });
    cancelTimer(watchdogTimer_);
}

void KeyboardMonitor::startRecordingWatchdog() {
    cancelTimer(watchdogTimer_);
    watchdogTimer_ = d_.clock->singleShot(toMs(maxRecordingDuration), this, [this] {
        watchdogTimer_ = Clock::kNoTimer;
        Log::line(QStringLiteral("🚨 Watchdog triggered: Max recording duration exceeded"));
        post([this] {
            audioRecorder_.stopRecording();
            // With the flag cleared, the late release of a key still held returns early and does
            // not stop the recorder a second time.
            isHotkeyPressed_ = false;
            d_.status->removeStateRequest(kRequesterID);
        });
    });
}

void KeyboardMonitor::checkAndStopSpeech() {
    if (!d_.defaults->boolOr(QStringLiteral("stopSpeechOnHotkey"), true)) return;
    post([this] {
        d_.synthesis->stopSpeaking();
        Log::line(QStringLiteral("🔇 Hotkey pressed - Stopping active speech"));
    });
}
