/*
 * Receives system-wide key events, decides which belong to trigger keys, and passes their presses,
 * releases and chords to the dictation handling. Events flow from the key source into handleEvent,
 * where a true result swallows the event. Modifier changes go on to handleFlagsChanged, which
 * looks the key up in the key-to-mode table. Watching starts only once the system trusts the
 * program; until then a repeating timer checks and calls startMonitoring again. Timer ticks and
 * onboarding notices are queued, so they run after the current event has been answered.
 */
#include "recording/KeyboardMonitor.h"

#include "account/APITokenService.h"
#include "onboarding/OnboardingKeyboardDelegate.h"
#include "overlay/HorizontalWaveformWindow.h"
#include "overlay/RoundedWaveformWindow.h"
#include "platform/Defaults.h"
#include "platform/Log.h"
#include "platform/Platform.h"
#include "recording/AudioRecorder.h"
#include "recording/MacDictationBlocker.h"
#include "screen/ScreenIntelligenceService.h"
#include "speech/SpeechSynthesisService.h"
#include "statusbar/StatusBarStateManager.h"
#include "transcription/APISessionManager.h"
#include "transcription/NetworkMonitor.h"

namespace {
// The modifiers that count for the cold-recording safety net in handleEvent. The function key is
// not among them.
constexpr std::uint64_t kChordModifiers = KeyEvent::kShift | KeyEvent::kControl | KeyEvent::kOption | KeyEvent::kCommand;
constexpr std::uint16_t kKeyW = 13;
}  // namespace

KeyboardMonitor::Dependencies KeyboardMonitor::sharedDependencies() {
    Dependencies d;
    d.defaults = &Defaults::shared();
    d.clock = Platform::shared().clock;
    d.keys = Platform::shared().keyEventSource;
    d.network = &NetworkMonitor::shared();
    d.tokens = &APITokenService::shared();
    d.dictationBlocker = &MacDictationBlocker::shared();
    d.status = &StatusBarStateManager::shared();
    d.screen = &ScreenIntelligenceService::shared();
    d.synthesis = &SpeechSynthesisService::shared();
    d.api = &APISessionManager::shared();
    return d;
}

void KeyboardMonitor::setWaveformWindows(HorizontalWaveformWindow* horizontal, RoundedWaveformWindow* rounded) {
    horizontalWaveformWindow_ = horizontal;
    roundedWaveformWindow_ = rounded;
}

// Only stores its collaborators. Nothing is watched until startMonitoring, and no key triggers
// until updateKeyAssignments has filled the table.
KeyboardMonitor::KeyboardMonitor(AudioRecorder& audioRecorder, HorizontalWaveformWindow* horizontalWaveformWindow,
                                 RoundedWaveformWindow* roundedWaveformWindow, Dependencies dependencies,
                                 QObject* parent)
    : QObject(parent),
      audioRecorder_(audioRecorder),
      horizontalWaveformWindow_(horizontalWaveformWindow),
      roundedWaveformWindow_(roundedWaveformWindow),
      d_(dependencies) {}

KeyboardMonitor::~KeyboardMonitor() {
    // The key source's callback captures this object, so the watch has to end before the object
    // goes.
    if (isMonitoring_ && d_.keys) d_.keys->stop();
    cancelTimer(longPressTimer_);
    cancelTimer(watchdogTimer_);
    cancelTimer(accessibilityCheckTimer_);
    cancelTimer(handsFreeTimer_);
    cancelTimer(handsFreeRestartTimer_);
}

// Takes the field by reference and resets it, so a repeated cancel does nothing and code that
// tests for kNoTimer sees the timer as gone.
void KeyboardMonitor::cancelTimer(Clock::TimerId& timer) {
    if (timer != Clock::kNoTimer) d_.clock->cancel(timer);
    timer = Clock::kNoTimer;
}

bool KeyboardMonitor::hasLongPressTimer() const {
    // A stored identifier alone is not proof of a running timer, so the clock is asked as well.
    return longPressTimer_ != Clock::kNoTimer && d_.clock->isActive(longPressTimer_);
}

bool KeyboardMonitor::hasWatchdog() const {
    return watchdogTimer_ != Clock::kNoTimer && d_.clock->isActive(watchdogTimer_);
}

void KeyboardMonitor::setOnboardingDelegate(QObject* delegate) { onboardingDelegate_ = delegate; }

// MARK: - The watch

void KeyboardMonitor::startMonitoring() {
    if (isMonitoring_) return;
    // isMonitoring_ stays false on this path, so the poller's later call to startMonitoring is not
    // turned away by the guard above.
    if (!d_.keys || !d_.keys->isTrusted()) {
        Log::line(QStringLiteral("⚠️ Accessibility permission not granted - skipping event tap creation"));
        Log::line(QStringLiteral("   → User must grant permission via onboarding first. Starting poller..."));
        startAccessibilityPolling();
        return;
    }
    const bool started = d_.keys->start([this](const KeyEvent& event) { return handleEvent(event); });
    if (!started) {
        Log::line(QStringLiteral("❌ Failed to create event tap"));
        return;
    }
    // Set only after a successful start, so a failed attempt can be repeated and stopMonitoring
    // never stops a watch that did not begin.
    isMonitoring_ = true;
    Log::line(QStringLiteral("✅ Keyboard monitoring started successfully (eventTap active)"));
}

void KeyboardMonitor::stopMonitoring() {
    if (!isMonitoring_) return;
    d_.keys->stop();
    isMonitoring_ = false;
    Log::line(QStringLiteral("🛑 Keyboard monitoring stopped"));
}

void KeyboardMonitor::startAccessibilityPolling() {
    Log::line(QStringLiteral("⏳ Starting accessibility permission polling..."));
    // Replaces a poller that is already running, so repeated calls do not stack timers.
    cancelTimer(accessibilityCheckTimer_);
    accessibilityCheckTimer_ = d_.clock->repeating(kAccessibilityPollMs, this, [this] {
        post([this] {
            if (accessibilityCheckTimer_ == Clock::kNoTimer) return;  // a tick already queued when it was granted
            if (d_.keys && d_.keys->isTrusted()) {
                Log::line(QStringLiteral("✅ Accessibility permission detected! Starting keyboard monitoring..."));
                // The order matters: startMonitoring may start a new poller if trust is lost
                // again, and cancelling afterwards would kill that new timer.
                cancelTimer(accessibilityCheckTimer_);
                startMonitoring();
            } else {
                Log::line(QStringLiteral("⏳ Waiting for Accessibility permission..."));
            }
        });
    });
}

// MARK: - Classification

std::optional<KeyUsed> KeyboardMonitor::getKeyUsed(std::uint16_t keyCode) {
    // Left and right keys stay distinct so each can carry its own mode. Codes 63 and 179 both
    // count as the function key, and a code outside this list gives no value.
    switch (keyCode) {
    case 54: return KeyUsed::Kind::rightCommandKey;
    case 55: return KeyUsed::Kind::leftCommandKey;
    case 56: return KeyUsed::Kind::leftShiftKey;
    case 58: return KeyUsed::Kind::leftOptionKey;
    case 59: return KeyUsed::Kind::leftControlKey;
    case 60: return KeyUsed::Kind::rightShiftKey;
    case 61: return KeyUsed::Kind::rightOptionKey;
    case 62: return KeyUsed::Kind::rightControlKey;
    case 63:
    case 179: return KeyUsed::Kind::functionKey;
    default: return std::nullopt;
    }
}

std::uint64_t KeyboardMonitor::familyFlag(std::uint16_t keyCode) { return KeyEvent::familyFlag(keyCode); }

// The gates run in a fixed order: capture first, then auto-repeat, then the program's own injected
// events. A capture therefore sees repeats but not injected events, and an event it declines
// continues through normal handling.
bool KeyboardMonitor::handleEvent(const KeyEvent& event) {
    if (keyCapture_ && !event.internal) {
        // The capture may end itself from inside: it is called on a copy.
        const KeyCapture capture = keyCapture_;
        if (capture(event)) return true;
    }
    // A held key keeps sending key-down events, which would otherwise look like fresh presses.
    if (event.autoRepeat) return false;
    if (event.internal) {
        Log::line(QStringLiteral("🛡️ Ignoring internal injected event (Context Capture)"));
        return false;
    }
    switch (event.type) {
    case KeyEvent::Type::flagsChanged:
        if (handleFlagsChanged(event)) {
            Log::line(QStringLiteral("🚫 Swallowing event to block macOS Dictation"));
            return true;
        }
        return false;
    case KeyEvent::Type::keyUp:
        // A release is passed on to other applications even when it ends a dictation.
        if (const auto key = getKeyUsed(event.keyCode)) hotkeyReleased(*key);
        return false;
    case KeyEvent::Type::keyDown: {
        // Normally a key-down counts as a chord only while a trigger is held. The check below adds
        // one case: with no trigger marked as pressed, a key struck with Shift held during an
        // unconfirmed cold recording is treated as a chord too.
        bool chord = isHotkeyPressed_;
        if ((event.flags & kChordModifiers) && !isHotkeyPressed_ && audioRecorder_.isRecording() &&
            !audioRecorder_.isColdRecordingConfirmed()) {
            Log::line(QStringLiteral("🛡️ Safety Net: Modifier held during Cold Recording - Triggering Chord Detection"));
            chord = true;
        }
        if (chord) handleChordDetection(event);

        if (event.keyCode == kKeyW && (event.flags & KeyEvent::kShift) && (event.flags & KeyEvent::kCommand)) {
            Log::line(QStringLiteral("🎹 Global Shortcut Detected: Cmd+Shift+W -> Show Correction Window"));
            return true;
        }
        const std::optional<KeyUsed> key = getKeyUsed(event.keyCode);
        // Of the trigger keys, only the function key can start a dictation from a key-down. The
        // others start theirs through flagsChanged.
        if (!key || key->kind() != KeyUsed::Kind::functionKey) return false;
        const auto mode = keyMappings_.constFind(*key);
        if (mode == keyMappings_.constEnd() || !isModeActive(*mode)) return false;
        // The event is swallowed only if the press was accepted, so a refused one keeps its usual
        // effect in the system.
        if (triggerHotkey(*mode, *key)) {
            Log::line(QStringLiteral("🎹 KeyDown Triggered Successfully! Blocking event."));
            return true;
        }
        Log::line(QStringLiteral("🎹 KeyDown Trigger FAILED."));
        return false;
    }
    }
    return false;
}

bool KeyboardMonitor::isModeActive(ProcessingMode mode) const {
    // Modes other than translation are active whatever the settings say. Translation is active too
    // when there is no settings store or no saved value.
    if (mode != ProcessingMode::translation || !d_.defaults) return true;
    return d_.defaults->boolOr(QStringLiteral("translation_mode_enabled"), true);
}

bool KeyboardMonitor::handleFlagsChanged(const KeyEvent& event) {
    const std::optional<KeyUsed> key = getKeyUsed(event.keyCode);
    if (!key) return false;
    // A flagsChanged event does not say whether the key went down or up, so that is read from the
    // family bit. For code 61, right Option, a set bit means a press and a clear bit a release.
    const bool pressed = (event.flags & familyFlag(event.keyCode)) != 0;
    const auto mode = keyMappings_.constFind(*key);
    if (mode == keyMappings_.constEnd()) return false;
    // Only a press asks: a release still ends a dictation the key started.
    if (pressed && !isModeActive(*mode)) return false;
    if (pressed) {
        const bool swallow = triggerHotkey(*mode, *key);
        // Among modifier changes only a function key press can be swallowed. The other triggers
        // still reach applications, so they keep working as modifiers.
        if (key->kind() == KeyUsed::Kind::functionKey && swallow) return true;
    } else {
        hotkeyReleased(*key);
    }
    notifyOnboarding(pressed, *key);
    return false;
}

void KeyboardMonitor::notifyOnboarding(bool isPressed, const KeyUsed& keyUsed) {
    QString keyType;
    switch (keyUsed.kind()) {
    case KeyUsed::Kind::functionKey: keyType = QStringLiteral("function"); break;
    case KeyUsed::Kind::rightOptionKey: keyType = QStringLiteral("right_option"); break;
    case KeyUsed::Kind::leftControlKey: keyType = QStringLiteral("left_control"); break;
    case KeyUsed::Kind::rightCommandKey: keyType = QStringLiteral("right_command"); break;
    case KeyUsed::Kind::rightShiftKey: keyType = QStringLiteral("right_shift"); break;
    case KeyUsed::Kind::leftOptionKey: keyType = QStringLiteral("left_option"); break;
    case KeyUsed::Kind::leftCommandKey: keyType = QStringLiteral("left_command"); break;
    // Left Shift and right Control have no name of their own here and are reported as a plain
    // hotkey.
    default: keyType = QStringLiteral("hotkey"); break;
    }
    post([this, isPressed, keyType] {
        // The delegate is looked up when the queued call runs. If it was cleared or destroyed
        // meanwhile, the pointer is null, the cast gives null and the notice is dropped.
        if (auto* delegate = dynamic_cast<OnboardingKeyboardDelegate*>(onboardingDelegate_.data()))
            delegate->onKeyStateChanged(isPressed, keyType);
    });
}
