#pragma once
#include <QString>
#include <optional>

// The mode a dictation was made in. The raw values are the stored form.
enum class TranscriptionMode { transcription, processing, translation, action, search };

namespace TranscriptionModes {
QString rawValue(TranscriptionMode mode);
// Exact, case-sensitive; anything else is no mode.
std::optional<TranscriptionMode> fromRawValue(const QString& raw);
}  // namespace TranscriptionModes
