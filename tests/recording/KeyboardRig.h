/*
 * Puts a KeyboardMonitor on top of the recorder stack, so a test can press keys and see what the
 * recorder was asked to do. The base rig is complete before this constructor runs; the blocker,
 * the overlay and then the monitor are built on its parts. press() and release() go through the
 * scripted source and settle all the work that follows. The counters then read the log, which is
 * emptied at the end of setup.
 */
#pragma once
// The recorder's whole stack plus the keyboard monitor on a scripted keyboard.
#include "recording/RecorderRig.h"

#include "overlay/HorizontalWaveformWindow.h"
#include "recording/KeyboardMonitor.h"
#include "recording/MacDictationBlocker.h"
#include "screen/ScreenIntelligenceService.h"
#include "support/FakeKeyEventSource.h"

// Key codes as the monitor names them.
namespace keys {
constexpr std::uint16_t a = 0, c = 8, w = 13;
constexpr std::uint16_t rightCommand = 54, leftCommand = 55, leftShift = 56, leftOption = 58, leftControl = 59,
                        rightShift = 60, rightOption = 61, rightControl = 62, function = 63;
}  // namespace keys

struct KeyboardRig : RecorderRig {
    // `realKeys` replaces the scripted keyboard (the desktop tests' X11 source).
    explicit KeyboardRig(std::function<void(Defaults&)> settings = {}, KeyEventSource* realKeys = nullptr)
        : RecorderRig(std::move(settings)) {
        tokens.saveValidatedToken(Secret(QStringLiteral("wt_test_token")));
        blocker = std::make_unique<MacDictationBlocker>(env.clock, &keys, [] { return std::optional<QString>(); });
        overlay = std::make_unique<HorizontalWaveformWindow>(env.clock, sessionStates);
        KeyboardMonitor::Dependencies d;
        d.defaults = env.defaults.get();
        d.clock = &env.clock;
        // With `realKeys` given, press() and release() still act on `source`, which the monitor
        // then does not listen to.
        d.keys = realKeys ? realKeys : &source;
        d.network = &monitor;
        d.tokens = &tokens;
        d.dictationBlocker = blocker.get();
        d.status = status.get();
        d.screen = &screen;
        d.synthesis = &synthesis;
        d.api = &sessions;
        keyboard = std::make_unique<KeyboardMonitor>(*recorder, overlay.get(), nullptr, d);
        keyboard->updateKeyAssignments();
        keyboard->startMonitoring();
        settle();
        // Drops the lines written during setup, so the counters cover only what the test itself
        // causes.
        logs.clear();
    }
    ~KeyboardRig() {
        settle();
        // The monitor holds bare pointers into both rigs, so it goes first, before the base
        // destructor takes down the recorder.
        keyboard.reset();
    }

    bool press(std::uint16_t key, bool internal = false) {
        // The answer is kept from the moment of the key event; settling afterwards cannot change
        // it.
        const bool swallowed = source.press(key, internal);
        settle();
        return swallowed;
    }
    bool release(std::uint16_t key, bool internal = false) {
        const bool swallowed = source.release(key, internal);
        settle();
        return swallowed;
    }
    // Matches whole lines, so a reworded log line in the recorder reads as zero here;
    // countStarting() serves lines with a varying end.
    int count(const QString& line) const { return static_cast<int>(logs.lines().count(line)); }
    int countStarting(const QString& prefix) const {
        int n = 0;
        for (const QString& l : logs.lines())
            if (l.startsWith(prefix)) ++n;
        return n;
    }
    // What the recorder was asked, read from its own log lines.
    int coldStarts() const { return count(QStringLiteral("⏳ Prepared for cold recording (Waiting for confirm + beep)...")); }
    int confirmations() const { return count(QStringLiteral("✅ Confirming cold recording...")); }
    int cancels() const { return count(QStringLiteral("❌ Canceling recording...")); }
    int stops() const { return countStarting(QStringLiteral("🛑 AudioRecorder: Stopping recording at ")); }
    // Hands out a copy of the first match, which stays valid when the status requests change
    // later.
    std::optional<BasicStateRequest> request(const QString& requester) const {
        for (const BasicStateRequest& r : status->requests())
            if (r.requesterId == requester) return r;
        return std::nullopt;
    }

    FakeKeyEventSource source;
    ScreenIntelligenceService screen;
    std::unique_ptr<MacDictationBlocker> blocker;
    std::unique_ptr<HorizontalWaveformWindow> overlay;
    std::unique_ptr<KeyboardMonitor> keyboard;
};
