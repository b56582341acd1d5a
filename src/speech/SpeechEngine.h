#pragma once
#include <QString>
#include <QStringList>
#include <optional>

// Which voice reads results aloud; the raw value is the stored `speechEngine` setting.
enum class SpeechEngine { apple, elevenlabs };

namespace SpeechEngines {
inline QString rawValue(SpeechEngine engine) {
    return engine == SpeechEngine::apple ? QStringLiteral("apple") : QStringLiteral("elevenlabs");
}
// Exact spelling only: "ElevenLabs" is no engine.
inline std::optional<SpeechEngine> fromRawValue(const QString& raw) {
    if (raw == QLatin1String("apple")) return SpeechEngine::apple;
    if (raw == QLatin1String("elevenlabs")) return SpeechEngine::elevenlabs;
    return std::nullopt;
}
inline QList<SpeechEngine> allCases() { return {SpeechEngine::apple, SpeechEngine::elevenlabs}; }
}  // namespace SpeechEngines
