/*
 * Converts processing modes between stored integers, service strings and log names, and reads the
 * two settings that hold a mode. Both getters pass the stored number through fromRawValue, which
 * refuses values outside the enum, and each supplies its own fallback for a refused one.
 */
#include "model/ProcessingMode.h"

#include "platform/Defaults.h"

namespace ProcessingModes {
std::optional<ProcessingMode> fromRawValue(qint64 raw) {
    // Checked at the full 64-bit width before the cast, so a large stored number cannot be cut
    // down to a valid mode. The upper bound must move along with the enum: 4 is accepted, 5 is
    // not.
    if (raw < 0 || raw > 4) return std::nullopt;
    return static_cast<ProcessingMode>(raw);
}

QString apiModeString(ProcessingMode mode) {
    switch (mode) {
    case ProcessingMode::transcribeOnly:
        return QStringLiteral("transcription");
    case ProcessingMode::detectIntent:
        // The service's word differs from the case name here, so caseName cannot stand in for this
        // function.
        return QStringLiteral("processing");
    case ProcessingMode::action:
        return QStringLiteral("action");
    case ProcessingMode::translation:
        return QStringLiteral("translation");
    case ProcessingMode::screenIntelligence:
        return QStringLiteral("screen_intelligence");
    }
    return QStringLiteral("transcription");
}

QString caseName(ProcessingMode mode) {
    switch (mode) {
    case ProcessingMode::transcribeOnly:
        return QStringLiteral("transcribeOnly");
    case ProcessingMode::detectIntent:
        return QStringLiteral("detectIntent");
    case ProcessingMode::action:
        return QStringLiteral("action");
    case ProcessingMode::translation:
        return QStringLiteral("translation");
    case ProcessingMode::screenIntelligence:
        return QStringLiteral("screenIntelligence");
    }
    return {};
}
}  // namespace ProcessingModes

SettingsManager::SettingsManager(Defaults* defaults) : defaults_(defaults) {}

// Built on first use without a Defaults, so it reads through Defaults::shared().
SettingsManager& SettingsManager::shared() {
    static SettingsManager instance;
    return instance;
}

// The shared settings are looked up at each call when no object was given. A given one is not
// owned and must outlive the manager.
Defaults& SettingsManager::defaults() const { return defaults_ ? *defaults_ : Defaults::shared(); }

ProcessingMode SettingsManager::getProcessingMode() const {
    // Absent reads as 0; anything outside 0...4 is plain transcription.
    return ProcessingModes::fromRawValue(defaults().intOr("ProcessingMode", 0))
        .value_or(ProcessingMode::transcribeOnly);
}

ProcessingMode SettingsManager::getRightOptionProcessingMode() const {
    const qint64 raw = defaults().intOr("RightOptionProcessingMode", 0);
    // Only an out-of-range number gives detectIntent: 7 does, while 0 is a valid mode and gives
    // transcribeOnly.
    return ProcessingModes::fromRawValue(raw).value_or(ProcessingMode::detectIntent);
}
