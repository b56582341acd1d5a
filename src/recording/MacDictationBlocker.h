#pragma once
#include "model/KeyUsed.h"
#include "platform/Clock.h"

#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>
#include <optional>

class InputSynthesizer;

// Finds out which modifier starts the system's own dictation (a double press of
// that key), so the keyboard monitor can keep a double tap of the same trigger
// key from starting it too, and, in offline mode, can start it on purpose with
// a synthesised double tap. Main thread only.
class MacDictationBlocker {
public:
    enum class DictationModifier {
        leftCommand,
        rightCommand,
        leftControl,
        rightControl,
        leftOption,
        rightOption,
        function,
        unknown,
    };
    // The case identifier, as log lines print it.
    static QString caseName(DictationModifier modifier);
    // The key code to synthesise; none for unknown.
    static std::optional<std::uint16_t> virtualKeyCode(DictationModifier modifier);
    // The trigger key that counts as the same physical key; none for right
    // control and unknown.
    static std::optional<KeyUsed> matchingKey(DictationModifier modifier);

    // The system's symbolic-hotkey preferences as text, or nothing when the
    // system has none (or they could not be read, already reported).
    using PreferencesReader = std::function<std::optional<QString>()>;

    static constexpr double checkInterval = 300;  // seconds between throttled detections
    // Gaps of the synthesised double tap: down, up, pause, down, up.
    static constexpr std::int64_t kKeyHoldMs = 50;
    static constexpr std::int64_t kTapGapMs = 100;

    // `keys` is not owned and must outlive the blocker.
    MacDictationBlocker(Clock& clock, InputSynthesizer* keys, PreferencesReader reader);
    static MacDictationBlocker& shared();

    // Detects unless a throttled detection ran less than checkInterval ago.
    void checkSystemShortcutIfNeeded();
    // Detects now; failures leave the previous key in place.
    void detectSystemShortcut();
    // Detects again and double-taps the detected key. Returns before any key is posted.
    void simulateDictationShortcut();

    std::optional<DictationModifier> detectedDictationKey() const { return detectedDictationKey_; }

    // Reads the dictation entry (164) out of the preferences text.
    void parseDefaultsOutput(const QString& output);
    static DictationModifier mapModifierFromInt(qint64 value);

private:
    void postStep(std::uint16_t keyCode, int step);

    Clock& clock_;
    InputSynthesizer* keys_;
    PreferencesReader reader_;
    std::optional<DictationModifier> detectedDictationKey_;
    std::optional<std::int64_t> lastCheckMs_;  // monotonic, so a clock change cannot stall the check
    QObject timerContext_;  // pending key events die with the blocker
};
