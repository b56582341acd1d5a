#pragma once
#include <QString>
#include <array>
#include <optional>

class Defaults;

// Where the recording overlays appear; the raw value is both the stored setting
// "waveform_position" and the label shown in pickers.
enum class WaveformPosition { topLeft, topCenter, topRight, rightCenter, bottomRight, bottomCenter, bottomLeft, leftCenter };

namespace WaveformPositions {
inline constexpr std::array<WaveformPosition, 8> allCases{
    WaveformPosition::topLeft,     WaveformPosition::topCenter,    WaveformPosition::topRight,
    WaveformPosition::rightCenter, WaveformPosition::bottomRight,  WaveformPosition::bottomCenter,
    WaveformPosition::bottomLeft,  WaveformPosition::leftCenter};
inline const QString kDefaultsKey = QStringLiteral("waveform_position");

QString rawValue(WaveformPosition position);
std::optional<WaveformPosition> fromRawValue(const QString& raw);
WaveformPosition current(const Defaults& defaults);
WaveformPosition current();
void save(WaveformPosition position, Defaults& defaults);
void save(WaveformPosition position);
}  // namespace WaveformPositions
