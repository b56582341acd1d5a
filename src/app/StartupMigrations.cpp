/*
 * Brings stored settings up to date and fills in missing ones. Registered defaults and stored
 * values are kept apart: the first only answer when nothing is stored, while the migrations and
 * applyMissingDefaults() write real values. Each step tests the stored state before it writes, so
 * running it at every start is harmless to later choices.
 */
#include "app/StartupMigrations.h"

#include "platform/Defaults.h"
#include "platform/Log.h"

namespace {
const QString kIconStyleKey = QStringLiteral("menuBarIconStyle");
const QString kSineWave = QStringLiteral("sine-wave");

bool retiredIconStyle(const QString& style) {
    return style == QLatin1String("squiggle") || style == QLatin1String("visualizer");
}
}  // namespace

namespace StartupMigrations {

void registerDefaults(Defaults& defaults) {
    defaults.registerDefaults({{QStringLiteral("VADThreshold"), 0.0001},
                               {kIconStyleKey, kSineWave}});
}

void migrateHotkeys(Defaults& defaults) {
    const QString versionKey = QStringLiteral("HotkeyMigrationVersion");
    // Absent counts as 0, so 0 and 1 run the migration and 2 skips it. Raising the target alone
    // does not run it again, since a stored 2 already ends here.
    if (defaults.intOr(versionKey, 0) > 1) return;
    Log::line(QStringLiteral("⚙️ Running hotkey migration v%1...").arg(kHotkeyMigrationTarget));
    defaults.set(QStringLiteral("transcription_mode_key"), QStringLiteral("function"));
    for (const char* key : {"processing_mode_key", "action_mode_key", "translation_mode_key",
                            "screen_intelligence_mode_key"})
        defaults.set(QString::fromLatin1(key), QStringLiteral("none"));
    // Written after the keys, so the version is not raised before they have their new values.
    defaults.set(versionKey, kHotkeyMigrationTarget);
    Log::line(QStringLiteral("✅ Hotkey migration complete (v2): Only fn key active, all other modes = None"));
}

void migrateIconStyle(Defaults& defaults) {
    const QString style = defaults.stringOr(kIconStyleKey);
    // Once "sine-wave" has been stored, later starts leave here without writing.
    if (!retiredIconStyle(style)) return;
    Log::line(QStringLiteral("🎨 Migrating icon style from '") + style + QStringLiteral("' to 'sine-wave'"));
    defaults.set(kIconStyleKey, kSineWave);
    defaults.flush();
}

QString iconStyleAfterMigration(const Defaults& defaults) {
    // Before registerDefaults() the registered default is not there to answer.
    const QString style = defaults.stringOr(kIconStyleKey, kSineWave);
    return retiredIconStyle(style) ? kSineWave : style;
}

void applyMissingDefaults(Defaults& defaults) {
    const QString mute = QStringLiteral("MuteSystemVolumeDuringRecording");
    // Asks for a stored value, not for its content, so a user's own false is not turned back to
    // true.
    if (!defaults.containsStored(mute)) {
        defaults.set(mute, true);
        Log::line(QStringLiteral("🔇 Volume muting during recording enabled by default"));
    }
    const QString keep = QStringLiteral("keep_audio_recordings");
    if (!defaults.containsStored(keep)) {
        defaults.set(keep, false);
        Log::line(QStringLiteral("💾 Keep audio recordings disabled by default (Minimal App)"));
    }
}

}  // namespace StartupMigrations
