// Key-to-mode table and hands-free recording.
#include "model/HotkeyConfiguration.h"
#include "recording/KeyboardMonitor.h"

#include "platform/Defaults.h"
#include "platform/Log.h"
#include "recording/AudioRecorder.h"
#include "settings/HotkeyOption.h"
#include "settings/KeyboardShortcutsSettings.h"
#include "statusbar/StatusBarStateManager.h"

#include <QList>
#include <cmath>

namespace {
// Gives 600 as "600.0" and 0.1 as "0.10000000000000001". The finite check is needed because
// infinity equals its own floor, and the size limit keeps the integer cast in range.
QString formatSeconds(double seconds) {
    // Whole durations print as Swift prints a Double ("600.0").
    if (std::isfinite(seconds) && seconds == std::floor(seconds) && std::fabs(seconds) < 1e15)
        return QString::number(static_cast<qint64>(seconds)) + QStringLiteral(".0");
    return QString::number(seconds, 'g', 17);
}
}  // namespace

// MARK: - Key assignments

void KeyboardMonitor::updateHotkey(const HotkeyConfiguration& hotkey) {
    Log::line(QStringLiteral("🔄 updateHotkey called (Stub): ") + hotkey.displayName);
    updateKeyAssignments();
}

void KeyboardMonitor::updateKeyAssignments() {
    Log::line(QStringLiteral("🔄 Updating key assignments from settings..."));
    // The settings store must be present here, unlike in isModeActive, which accepts a null one.
    const Defaults& defaults = *d_.defaults;
    QHash<KeyUsed, ProcessingMode> mappings;
    QList<KeyUsed> order;  // for the log, in the order keys were bound
    // The last binding of a key wins, while its place in the log order stays that of the first. If
    // transcription and action share right Option, the key is listed once and maps to action.
    auto bind = [&](const KeyUsed& key, ProcessingMode mode) {
        if (!mappings.contains(key)) order << key;
        mappings.insert(key, mode);
    };

    const HotkeyOption transcription = KeyboardShortcutsSettings::getCurrentTranscriptionKey(defaults);
    // The raw setting is read only for the log. The binding below uses the parsed option.
    const std::optional<QString> raw = defaults.stringValue(QStringLiteral("transcription_mode_key"));
    Log::line(QStringLiteral("   🔍 Checking Transcription: Raw=") + raw.value_or(QStringLiteral("nil")) +
              QStringLiteral(" -> Parsed=") + transcription.displayName());
    if (const std::optional<KeyUsed> key = transcription.keyUsed()) {
        bind(*key, ProcessingMode::transcribeOnly);
        Log::line(QStringLiteral("   ✅ [Mapped] ") + transcription.displayName() + QStringLiteral(" -> ") +
                  key->caseName());
    } else {
        Log::line(QStringLiteral("   ⚠️ [Unmapped] ") + transcription.displayName() +
                  QStringLiteral(" (keyUsed returned nil)"));
    }

    struct Later {
        std::optional<HotkeyOption> option;
        ProcessingMode mode;
        const char* label;
    };
    // The array order decides conflicts: each entry overrides earlier ones on the same key, and
    // all of them override transcription, which was bound first.
    const Later later[] = {
        {KeyboardShortcutsSettings::getCurrentProcessingKey(defaults), ProcessingMode::detectIntent, "   - Processing: "},
        {KeyboardShortcutsSettings::getCurrentActionKey(defaults), ProcessingMode::action, "   - Action: "},
        {KeyboardShortcutsSettings::getCurrentTranslationKey(defaults), ProcessingMode::translation,
         "   - Translation: "},
        {KeyboardShortcutsSettings::getCurrentScreenIntelligenceKey(defaults), ProcessingMode::screenIntelligence,
         "   - Screen Intelligence: "},
    };
    for (const Later& entry : later) {
        // An entry is skipped either because no option is set or, below, because the option stands
        // for no usable key.
        if (!entry.option) continue;
        const std::optional<KeyUsed> key = entry.option->keyUsed();
        if (!key) continue;
        bind(*key, entry.mode);
        Log::line(QString::fromUtf8(entry.label) + entry.option->displayName());
    }

    // The table is built aside from empty and then replaced as a whole, so a key whose setting was
    // removed does not linger.
    keyMappings_ = mappings;
    Log::line(QStringLiteral("✅ Key mappings updated: ") + QString::number(keyMappings_.size()) +
              QStringLiteral(" modes assigned"));
    // QHash has no defined iteration order, so the separate list keeps the log lines in binding
    // order.
    for (const KeyUsed& key : std::as_const(order))
        Log::line(QStringLiteral("   -> [") + key.caseName() + QStringLiteral("] mapped to [") +
                  ProcessingModes::caseName(keyMappings_.value(key)) + QStringLiteral("]"));
    if (keyMappings_.contains(KeyUsed::Kind::functionKey) && d_.keys)
        Log::line(QStringLiteral("   ⌨️ The function key on this keyboard is ") + d_.keys->functionKeyDescription());
}

// MARK: - Hands-free recording

bool KeyboardMonitor::isHandsFreeAllowedForMode(ProcessingMode mode) const {
    // The master switch counts as off when it was never saved, whereas the per-mode switches below
    // count as on. Turning on the master alone therefore enables translation, processing and
    // transcription.
    if (!d_.defaults->boolOr(QStringLiteral("hands_free_enabled"), false)) {
        Log::line(QStringLiteral("👐 Hands-Free blocked: Master toggle is OFF"));
        return false;
    }
    auto allowed = [this](const char* key, const char* blocked) {
        if (d_.defaults->boolValue(QString::fromLatin1(key)).value_or(true)) return true;
        Log::line(QString::fromUtf8(blocked));
        return false;
    };
    switch (mode) {
    case ProcessingMode::translation:
        return allowed("hands_free_translation", "👐 Hands-Free blocked: Translation mode is OFF");
    case ProcessingMode::detectIntent:
        return allowed("hands_free_processing", "👐 Hands-Free blocked: Processing mode is OFF");
    case ProcessingMode::transcribeOnly:
        return allowed("hands_free_transcription", "👐 Hands-Free blocked: Transcription mode is OFF");
    case ProcessingMode::action:
    // These two modes have no hands-free setting and are refused whatever the switches say.
    case ProcessingMode::screenIntelligence: return false;
    }
    return false;
}

void KeyboardMonitor::startHandsFreeRecording(ProcessingMode mode, const KeyUsed& keyUsed, double duration) {
    // Stops the pending long press, so the same press cannot also be confirmed by its timer.
    cancelTimer(longPressTimer_);
    isHandsFreeActive_ = true;
    // Must be set before the countdown starts, because updateHandsFreeStatus computes the time
    // left from it straight away.
    currentHandsFreeDuration_ = duration;
    Log::line(QStringLiteral("👐 Hands-Free Mode Started | Duration: ") + formatSeconds(duration) +
              QStringLiteral("s"));
    startHandsFreeTimer(mode);
    requestHandsFreeState(mode, duration);
    post([this, keyUsed, mode] {
        audioRecorder_.startColdRecording(keyUsed, mode);
        // Confirming right after the cold start skips the long-press wait, since no key has to be
        // held.
        audioRecorder_.confirmColdRecording(mode, keyUsed);
    });
}

void KeyboardMonitor::requestHandsFreeState(ProcessingMode mode, double timeLeft) {
    // The state is built now and captured by value, so the queued request shows the time left at
    // this moment. Its last value is one second more than that: 600 gives 601.
    const StatusBarState state = StatusBarState::handsFreeIn(mode, timeLeft);
    post([this, state, timeLeft] {
        d_.status->requestState(
            BasicStateRequest{state, StatePriority::critical, kHandsFreeRequesterID, timeLeft + 1.0});
    });
}

void KeyboardMonitor::startHandsFreeTimer(ProcessingMode mode) {
    cancelTimer(handsFreeTimer_);
    // The monotonic clock keeps the countdown correct if the system time is changed during a
    // recording.
    handsFreeStartTimeMs_ = d_.clock->monotonicMs();
    // Shows the first value at once instead of after the first one-second tick.
    updateHandsFreeStatus(mode);
    handsFreeTimer_ = d_.clock->repeating(1000, this, [this, mode] { post([this, mode] { updateHandsFreeStatus(mode); }); });
}

void KeyboardMonitor::updateHandsFreeStatus(ProcessingMode mode) {
    // A tick that was already queued when the recording stopped finds no start time and must not
    // request the state again.
    if (!handsFreeStartTimeMs_) return;
    // Elapsed time is measured from the start rather than counted in ticks, so late ticks cause no
    // drift. With a start at 5000 ms, a reading of 65000 ms and a duration of 600, 60 seconds have
    // passed and 540 remain.
    const double elapsed = static_cast<double>(d_.clock->monotonicMs() - *handsFreeStartTimeMs_) / 1000.0;
    const double timeLeft = std::max(0.0, currentHandsFreeDuration_ - elapsed);
    // The exact comparison works because the line above clamps to zero: a tick arriving at 601 of
    // 600 seconds also lands here.
    if (timeLeft == 0) {
        Log::line(QStringLiteral("🛑 Hands-Free Timer Expired"));
        stopHandsFreeRecording();
        return;
    }
    requestHandsFreeState(mode, timeLeft);
}

void KeyboardMonitor::stopHandsFreeRecording() {
    Log::line(QStringLiteral("🛑 Stopping Hands-Free Recording"));
    // The flag and the start time change at once, so code later in the same event already sees
    // hands-free as ended, while the recorder and status work waits in the queue.
    isHandsFreeActive_ = false;
    cancelTimer(handsFreeTimer_);
    handsFreeStartTimeMs_.reset();
    // Queued like the start, so a stop issued right after a start reaches the recorder after that
    // start and not before it.
    post([this] {
        audioRecorder_.stopRecording();
        d_.status->removeStateRequest(kHandsFreeRequesterID);
    });
    cancelTimer(watchdogTimer_);
}

void KeyboardMonitor::toggleHandsFreeMode() {
    if (isHandsFreeActive_) {
        stopHandsFreeRecording();
        return;
    }
    // A start still waiting for the previous dictation to end is stopped before it begins.
    if (isHandsFreeStartPending()) {
        Log::line(QStringLiteral("🛑 Hands-Free start cancelled before it began"));
        cancelTimer(handsFreeRestartTimer_);
        return;
    }
    // Checked only after the two stopping cases, so a running or waiting session can still be
    // ended once the master switch has been turned off.
    if (!d_.defaults->boolOr(QStringLiteral("hands_free_enabled"), false)) {
        Log::line(QStringLiteral("👐 Hands-Free toggle blocked: Master toggle is OFF"));
        return;
    }
    startHandsFreeMode(kToggleDuration);
}

void KeyboardMonitor::startHandsFreeMode(double duration) {
    // A menu start is always transcription, so it needs both the master switch and the
    // transcription switch.
    if (!isHandsFreeAllowedForMode(ProcessingMode::transcribeOnly)) {
        Log::line(QStringLiteral("👐 Hands-Free blocked: Transcription mode is not allowed"));
        return;
    }
    Log::line(QStringLiteral("🔄 Starting Hands-Free Mode from Menu: ") + formatSeconds(duration) + QStringLiteral("s"));
    currentHandsFreeDuration_ = duration;
    // A newer request replaces one still waiting: if 600 seconds were asked for and then 300, only
    // the 300-second session starts.
    cancelTimer(handsFreeRestartTimer_);
    // A start the recorder still has pending counts as running too, because isRecording alone
    // could miss it.
    const bool dictationRunning = isHandsFreeActive_ || isHotkeyPressed_ || audioRecorder_.isRecording() ||
                                  audioRecorder_.hasPendingStart();
    if (!dictationRunning) {
        // No key was pressed for a menu start, so the function key is passed to fill the key the
        // recorder expects.
        startHandsFreeRecording(ProcessingMode::transcribeOnly, KeyUsed::Kind::functionKey, duration);
        return;
    }
    // A second recording must not start over the running one: that one ends
    // normally (its text is delivered) and hands-free follows.
    endRunningDictation();
    handsFreeRestartTimer_ = d_.clock->singleShot(kRestartDelayMs, this, [this, duration] {
        // Cleared before the start, because isHandsFreeStartPending tests this field. A stale
        // identifier would make a toggle after the session cancel a start that had already
        // happened instead of beginning a new one.
        handsFreeRestartTimer_ = Clock::kNoTimer;
        startHandsFreeRecording(ProcessingMode::transcribeOnly, KeyUsed::Kind::functionKey, duration);
    });
}

void KeyboardMonitor::endRunningDictation() {
    // Hands-free and key-held dictations use different status requester names, so each branch
    // withdraws its own.
    if (isHandsFreeActive_) {
        stopHandsFreeRecording();
        return;
    }
    cancelTimer(longPressTimer_);
    cancelTimer(watchdogTimer_);
    // Saved before the field is reset, because the queued closure runs later and would otherwise
    // always read false.
    const bool wasChorded = wasKeyUsedInChord_;
    // The key may still be down: its release then finds hands-free running and is ignored.
    isHotkeyPressed_ = false;
    wasKeyUsedInChord_ = false;
    post([this, wasChorded] {
        // A press already used in a chord gets no stopRecording from here; only its status request
        // is withdrawn.
        if (!wasChorded) audioRecorder_.stopRecording();
        d_.status->removeStateRequest(kRequesterID);
    });
}
