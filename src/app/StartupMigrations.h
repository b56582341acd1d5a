#pragma once

#include <QString>

class Defaults;

// The settings work of every start, before any service reads them.
namespace StartupMigrations {
inline constexpr int kHotkeyMigrationTarget = 2;

// The only two registered (volatile) defaults: VADThreshold and menuBarIconStyle.
void registerDefaults(Defaults& defaults);
// While HotkeyMigrationVersion is 1 or less: only the function key dictates.
void migrateHotkeys(Defaults& defaults);
// "squiggle" and "visualizer" became "sine-wave".
void migrateIconStyle(Defaults& defaults);
// The icon style in force once the two steps above have run, asked before they run
// (the tray icon is drawn ahead of them).
QString iconStyleAfterMigration(const Defaults& defaults);
// Fills MuteSystemVolumeDuringRecording and keep_audio_recordings when absent.
void applyMissingDefaults(Defaults& defaults);
}  // namespace StartupMigrations
