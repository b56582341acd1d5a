/*
 * Maps a colour name to a fixed QColor by a chain of comparisons, so an empty name falls through
 * to cyan.
 */
#include "screen/ScreenIntelligenceSettings.h"

namespace ScreenIntelligenceSettings {
QColor highlightColor(const QString& name) {
    const QString n = name.toLower();
    if (n == u"green") return QColor(Qt::green);
    if (n == u"orange") return QColor(255, 165, 0);
    if (n == u"purple") return QColor(128, 0, 128);
    if (n == u"red") return QColor(Qt::red);
    return QColor(Qt::cyan);
}
}  // namespace ScreenIntelligenceSettings
