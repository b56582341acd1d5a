/*
 * Finds out which modifier key starts the system's dictation and can press that key twice in its
 * place. A reader supplies the settings as text; a pattern picks out one number, and its bits are
 * mapped to a modifier, which is remembered. A read that yields nothing usable leaves the
 * remembered modifier as it was. The double tap runs as a chain of timers, so the call that starts
 * it returns before the keys are posted.
 */
#include "recording/MacDictationBlocker.h"

#include "platform/CheckedNumber.h"
#include "platform/InputSynthesizer.h"
#include "platform/Log.h"
#include "platform/Platform.h"

#include <QRegularExpression>
#include <array>

namespace {
struct ModifierInfo {
    const char* caseName;
    int keyCode;  // -1: none
    // Empty when no KeyUsed kind stands for this modifier; matchingKey() then finds no match.
    std::optional<KeyUsed::Kind> key;
};

// Indexed by the enum's value, so the rows must stay in the order of DictationModifier. A new case
// needs its row at the same place.
const std::array<ModifierInfo, 8> kModifiers{{
    {"leftCommand", 55, KeyUsed::Kind::leftCommandKey},
    {"rightCommand", 54, KeyUsed::Kind::rightCommandKey},
    {"leftControl", 59, KeyUsed::Kind::leftControlKey},
    {"rightControl", 62, std::nullopt},
    {"leftOption", 58, KeyUsed::Kind::leftOptionKey},
    {"rightOption", 61, KeyUsed::Kind::rightOptionKey},
    {"function", 63, KeyUsed::Kind::functionKey},
    {"unknown", -1, std::nullopt},
}};

const ModifierInfo& info(MacDictationBlocker::DictationModifier modifier) {
    return kModifiers[static_cast<std::size_t>(modifier)];
}

// The sequence of the double tap: delay before each event, and whether it is a press.
struct KeyStep {
    std::int64_t delayMs;
    bool down;
};
// The waits add up: with a hold of 50 ms and a gap of 100 ms, the events would fall at 0, 50, 150
// and 200 ms.
constexpr std::array<KeyStep, 4> kDoubleTap{{
    {0, true},
    {MacDictationBlocker::kKeyHoldMs, false},
    {MacDictationBlocker::kTapGapMs, true},
    {MacDictationBlocker::kKeyHoldMs, false},
}};

constexpr qint64 kCommandBit = 0x100000;
constexpr qint64 kControlBit = 0x40000;
constexpr qint64 kOptionBit = 0x80000;
// Compared as a whole value, unlike the three masks above, so the same bit together with others
// does not count as function.
constexpr qint64 kFunctionAlone = 0x800000;
}  // namespace

QString MacDictationBlocker::caseName(DictationModifier modifier) {
    return QString::fromLatin1(info(modifier).caseName);
}

std::optional<std::uint16_t> MacDictationBlocker::virtualKeyCode(DictationModifier modifier) {
    const int code = info(modifier).keyCode;
    // Without this test the -1 would turn into key code 65535.
    if (code < 0) return std::nullopt;
    return static_cast<std::uint16_t>(code);
}

std::optional<KeyUsed> MacDictationBlocker::matchingKey(DictationModifier modifier) {
    if (const auto kind = info(modifier).key) return KeyUsed(*kind);
    return std::nullopt;
}

MacDictationBlocker::MacDictationBlocker(Clock& clock, InputSynthesizer* keys, PreferencesReader reader)
    : clock_(clock), keys_(keys), reader_(std::move(reader)) {}

MacDictationBlocker& MacDictationBlocker::shared() {
    // This desktop has no system dictation, hence no shortcut to read: detection
    // finds nothing and the triggering path says so.
    static MacDictationBlocker* instance = new MacDictationBlocker(
        *Platform::shared().clock, Platform::shared().inputSynthesizer, [] { return std::optional<QString>(); });
    return *instance;
}

void MacDictationBlocker::checkSystemShortcutIfNeeded() {
    const std::int64_t now = clock_.monotonicMs();
    // The first call goes through because no time is stored yet.
    if (lastCheckMs_ && now - *lastCheckMs_ < static_cast<std::int64_t>(checkInterval * 1000)) return;
    detectSystemShortcut();
    // Stored even when nothing was found, so a failing read is not repeated before the interval
    // has passed.
    lastCheckMs_ = now;
}

void MacDictationBlocker::detectSystemShortcut() {
    if (!reader_) return;
    if (const std::optional<QString> output = reader_()) parseDefaultsOutput(*output);
}

void MacDictationBlocker::parseDefaultsOutput(const QString& output) {
    // Unicode properties, so \d and \s mean what they mean to the system's own reader.
    static const QRegularExpression pattern(
        QStringLiteral(R"(164\s*=\s*\{[^\}]*parameters\s*=\s*\(\s*(\d+))"),
        QRegularExpression::DotMatchesEverythingOption | QRegularExpression::UseUnicodePropertiesOption);
    if (!pattern.isValid()) {
        Log::line(QStringLiteral("❌ DictationBlocker: Regex error: ") + pattern.errorString());
        return;
    }
    const QRegularExpressionMatch match = pattern.match(output);
    if (!match.hasMatch() || match.capturedStart(1) < 0) {
        Log::line(QStringLiteral("⚠️ DictationBlocker: Could not find Dictation (164) config in defaults output"));
        return;
    }
    const std::optional<qint64> parsed = CheckedNumber::fromText<qint64>(match.capturedView(1));
    // Digits that do not convert to a qint64 leave the earlier result in place.
    if (!parsed) return;
    const qint64 value = *parsed;
    const DictationModifier modifier = mapModifierFromInt(value);
    detectedDictationKey_ = modifier;
    Log::line(QStringLiteral("🔍 DictationBlocker: Detected System Key: %1 (Raw: %2)").arg(caseName(modifier)).arg(value));
}

// The first match wins, so command goes before control and control before option: 0xC0000, with
// both of the latter set, gives leftControl. For command the low bits tell the side: 0x100008 is
// left, 0x100010 is right, and with neither it is taken as right.
MacDictationBlocker::DictationModifier MacDictationBlocker::mapModifierFromInt(qint64 value) {
    if (value & kCommandBit) {
        if (value & 0x10) return DictationModifier::rightCommand;
        if (value & 0x08) return DictationModifier::leftCommand;
        return DictationModifier::rightCommand;
    }
    if (value & kControlBit) return DictationModifier::leftControl;
    if (value & kOptionBit) return DictationModifier::leftOption;
    if (value == 0 || value == 65535 || value == kFunctionAlone) return DictationModifier::function;
    return DictationModifier::unknown;
}

void MacDictationBlocker::simulateDictationShortcut() {
    // Reads the setting directly, without the interval of checkSystemShortcutIfNeeded(), so a
    // shortcut changed a moment ago is used.
    detectSystemShortcut();
    if (!detectedDictationKey_) {
        Log::line(QStringLiteral("❌ DictationBlocker: Cannot simulate - no shortcut detected"));
        return;
    }
    const std::optional<std::uint16_t> code = virtualKeyCode(*detectedDictationKey_);
    if (!code) {
        Log::line(QStringLiteral("❌ DictationBlocker: Cannot simulate - unknown key code for ") +
                  caseName(*detectedDictationKey_));
        return;
    }
    Log::line(QStringLiteral("🎙️ [Offline] Simulating Mac Dictation Shortcut: Double Tap %1 (Code: %2)")
                  .arg(caseName(*detectedDictationKey_))
                  .arg(*code));
    postStep(*code, 0);
}

// Each timer posts its event and then sets the next one, so the presses and releases cannot change
// order. The chain ends at step 4, past the last entry.
void MacDictationBlocker::postStep(std::uint16_t keyCode, int step) {
    if (step >= static_cast<int>(kDoubleTap.size())) return;
    // Each wait is measured from the event before it, as a sequence of pauses would be.
    clock_.singleShot(kDoubleTap[step].delayMs, &timerContext_, [this, keyCode, step] {
        // Without a synthesizer the steps still run to the end but post nothing.
        if (keys_) keys_->postKey(keyCode, kDoubleTap[step].down);
        postStep(keyCode, step + 1);
    });
}
