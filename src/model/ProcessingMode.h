#pragma once
#include <QString>
#include <array>
#include <optional>

// What a dictation asks of the service. The integer values are stored settings.
enum class ProcessingMode : int {
    transcribeOnly = 0,
    detectIntent = 1,
    action = 2,
    translation = 3,
    screenIntelligence = 4,
};

namespace ProcessingModes {
inline constexpr std::array<ProcessingMode, 5> allCases{
    ProcessingMode::transcribeOnly, ProcessingMode::detectIntent, ProcessingMode::action,
    ProcessingMode::translation, ProcessingMode::screenIntelligence};

std::optional<ProcessingMode> fromRawValue(qint64 raw);
inline int rawValue(ProcessingMode mode) { return static_cast<int>(mode); }
// The multipart `mode` field.
QString apiModeString(ProcessingMode mode);
// The case identifier, for log lines.
QString caseName(ProcessingMode mode);
}  // namespace ProcessingModes

class Defaults;

// Reads the two older integer settings that hold a mode; keeps no state.
class SettingsManager {
public:
    explicit SettingsManager(Defaults* defaults = nullptr);
    static SettingsManager& shared();

    ProcessingMode getProcessingMode() const;
    ProcessingMode getRightOptionProcessingMode() const;

private:
    Defaults& defaults() const;
    Defaults* defaults_;
};
