#pragma once
#include <QColor>
#include <QString>
#include <QStringList>

// The stored settings of screen intelligence with the one default each reader uses.
namespace ScreenIntelligenceSettings {
inline const QString kEnabledKey = QStringLiteral("allow_screenshot_for_screen_intelligence");
inline const QString kSuccessSoundKey = QStringLiteral("screen_intelligence_success_sound");
inline const QString kErrorSoundKey = QStringLiteral("screen_intelligence_error_sound");
inline const QString kMovementKey = QStringLiteral("cursor_movement_type");
inline const QString kColorKey = QStringLiteral("cursor_highlight_color");
inline const QString kStyleKey = QStringLiteral("cursor_highlight_style");

inline const QString kDefaultSuccessSound = QStringLiteral("Purr");
inline const QString kDefaultErrorSound = QStringLiteral("Bottle");
inline const QString kDefaultMovement = QStringLiteral("instant");
inline const QString kDefaultColor = QStringLiteral("cyan");
inline const QString kDefaultStyle = QStringLiteral("Bounding Box");

// The pickers' choices, shown and stored alike.
inline const QStringList kSuccessSounds{"Glass", "Hero", "Morse", "Ping", "Pop", "Purr"};
inline const QStringList kErrorSounds{"Basso", "Blow", "Bottle", "Frog", "Funk", "Sosumi"};
inline const QStringList kColorNames{"cyan", "green", "orange", "purple", "red"};

// One of the five highlight colours by its stored name, compared after lowercasing;
// anything else is cyan.
QColor highlightColor(const QString& name);
}  // namespace ScreenIntelligenceSettings
