/*
 * Turns overlay positions into text and back, and keeps the chosen one in Defaults under a single
 * key. fromRawValue() searches the results of rawValue(), so the one switch defines both
 * directions. The overloads without a Defaults argument work on the shared instance.
 */
#include "model/WaveformPosition.h"

#include "platform/Defaults.h"

namespace WaveformPositions {
// These texts are what gets stored: rewording one makes settings saved with the old text
// unreadable.
QString rawValue(WaveformPosition position) {
    switch (position) {
    case WaveformPosition::topLeft:
        return QStringLiteral("Top Left");
    case WaveformPosition::topCenter:
        return QStringLiteral("Top Center");
    case WaveformPosition::topRight:
        return QStringLiteral("Top Right");
    case WaveformPosition::rightCenter:
        return QStringLiteral("Right Center");
    case WaveformPosition::bottomRight:
        return QStringLiteral("Bottom Right");
    case WaveformPosition::bottomCenter:
        return QStringLiteral("Bottom Center");
    case WaveformPosition::bottomLeft:
        return QStringLiteral("Bottom Left");
    case WaveformPosition::leftCenter:
        return QStringLiteral("Left Center");
    }
    return {};
}

std::optional<WaveformPosition> fromRawValue(const QString& raw) {
    // The comparison is exact, so "top left" finds nothing.
    for (WaveformPosition p : allCases)
        if (rawValue(p) == raw) return p;
    return std::nullopt;
}

WaveformPosition current(const Defaults& defaults) {
    const auto stored = defaults.stringValue(kDefaultsKey);
    if (!stored) return WaveformPosition::topCenter;
    // Unknown text counts as no setting.
    return fromRawValue(*stored).value_or(WaveformPosition::topCenter);
}

WaveformPosition current() { return current(Defaults::shared()); }

void save(WaveformPosition position, Defaults& defaults) { defaults.set(kDefaultsKey, rawValue(position)); }

void save(WaveformPosition position) { save(position, Defaults::shared()); }
}  // namespace WaveformPositions
