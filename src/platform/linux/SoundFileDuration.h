#pragma once
#include <QString>
#include <optional>

// Duration of a sound file in seconds: WAV headers are read directly (also from
// compiled-in resources), other formats through FFmpeg. None when unreadable.
namespace SoundFileDuration {
std::optional<double> measure(const QString& path);
std::optional<double> fromWavHeader(const QByteArray& bytes);
}  // namespace SoundFileDuration
