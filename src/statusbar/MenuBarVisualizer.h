#pragma once
#include "model/SessionState.h"

#include <QImage>
#include <QString>

// Draws the tray icon for a status state in the user's icon style
// (`menuBarIconStyle`). The glyph is monochrome in the palette's window-text
// colour on a transparent background, the panel-theme equivalent of a template
// image: it reads on the panel whatever its theme.
class MenuBarVisualizer {
public:
    // `size` in points; the image is drawn at `devicePixelRatio`, or at the
    // primary screen's when that is 0. Only the "sine-wave" style is drawn so
    // far; every other style falls back to it. The level and speech flag are
    // not shown in the tray. Offline slashes the plain wave (idle, offline);
    // a state with an activity mark shows the mark instead.
    QImage generateIcon(const StatusBarState& state, float audioLevel, bool isSpeechDetected, bool isOffline,
                        int size, const QString& iconStyle = QStringLiteral("sine-wave"),
                        qreal devicePixelRatio = 0) const;
};
