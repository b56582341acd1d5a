#pragma once
#include <QList>
#include <QString>
#include <optional>

// How a found place is marked on screen. The display name is the stored form.
enum class HighlightStyle {
    circuit,
    ripple,
    solid,
    sonar,
    crosshair,
    implode,
    flash,
    pulse,
    orbit,
    glitch,
    focus,
    boundingBox,
};

QString displayName(HighlightStyle style);
// None for a name that is no style (names are exact).
std::optional<HighlightStyle> highlightStyleFromName(const QString& name);
const QList<HighlightStyle>& allHighlightStyles();
