/*
 * Converts between dictation modes and their stored strings through one table, so both directions
 * agree.
 */
#include "history/TranscriptionMode.h"

#include <array>
#include <utility>

namespace {
// These strings are saved data: processing is kept as "Smart Dictation", and after a rename here
// the old string would read back as no mode.
const std::array<std::pair<TranscriptionMode, const char*>, 5> kRawValues{{
    {TranscriptionMode::transcription, "Transcription"},
    {TranscriptionMode::processing, "Smart Dictation"},
    {TranscriptionMode::translation, "Translation"},
    {TranscriptionMode::action, "Action"},
    {TranscriptionMode::search, "Search"},
}};
}  // namespace

namespace TranscriptionModes {
QString rawValue(TranscriptionMode mode) {
    for (const auto& [m, raw] : kRawValues)
        if (m == mode) return QString::fromLatin1(raw);
    return {};
}

std::optional<TranscriptionMode> fromRawValue(const QString& raw) {
    for (const auto& [m, value] : kRawValues)
        if (raw == QLatin1String(value)) return m;
    return std::nullopt;
}
}  // namespace TranscriptionModes
