/*
 * Maps styles to their names and back. displayName holds the names, and highlightStyleFromName
 * searches allHighlightStyles by comparing them, so the two directions cannot drift apart.
 */
#include "screen/HighlightStyle.h"

QString displayName(HighlightStyle style) {
    switch (style) {
    case HighlightStyle::circuit: return QStringLiteral("Circuit");
    case HighlightStyle::ripple: return QStringLiteral("Ripple");
    case HighlightStyle::solid: return QStringLiteral("Solid");
    case HighlightStyle::sonar: return QStringLiteral("Sonar");
    case HighlightStyle::crosshair: return QStringLiteral("Crosshair");
    case HighlightStyle::implode: return QStringLiteral("Implode");
    case HighlightStyle::flash: return QStringLiteral("Flash");
    case HighlightStyle::pulse: return QStringLiteral("Pulse");
    case HighlightStyle::orbit: return QStringLiteral("Orbit");
    case HighlightStyle::glitch: return QStringLiteral("Glitch");
    case HighlightStyle::focus: return QStringLiteral("Focus");
    case HighlightStyle::boundingBox: return QStringLiteral("Bounding Box");
    }
    // Reached just for a value outside the enumeration, which gets an empty name.
    return {};
}

const QList<HighlightStyle>& allHighlightStyles() {
    // Built on the first call and shared afterwards. A new style must be added here as well as in
    // displayName: one left out has a name but is not found by it.
    static const QList<HighlightStyle> styles{
        HighlightStyle::circuit, HighlightStyle::ripple, HighlightStyle::solid,  HighlightStyle::sonar,
        HighlightStyle::crosshair, HighlightStyle::implode, HighlightStyle::flash, HighlightStyle::pulse,
        HighlightStyle::orbit,   HighlightStyle::glitch, HighlightStyle::focus,  HighlightStyle::boundingBox,
    };
    return styles;
}

// The first match wins, so names must stay unique.
std::optional<HighlightStyle> highlightStyleFromName(const QString& name) {
    for (HighlightStyle style : allHighlightStyles())
        if (displayName(style) == name) return style;
    return std::nullopt;
}
