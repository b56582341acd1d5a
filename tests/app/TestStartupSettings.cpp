/*
 * Runs the settings steps of a start one at a time against a test store and checks what they leave
 * behind. Each test writes the values an earlier run might have left, calls the step, then
 * compares the values read back and, for most steps, the log. The distinction that matters
 * throughout is between a stored value and a registered default, which is readable but not stored.
 * Reopening the store plays the part of the next process: what was only registered is gone, and
 * what was saved is still there.
 */
#include "app/LaunchContext.h"
#include "app/StartupMigrations.h"
#include "support/TestEnvironment.h"
#include "support/TestRegistry.h"

#include <QTest>

// The settings work of every start: registered defaults, the two migrations,
// the defaults filled only when absent, and the relaunch record.
class TestStartupSettings : public QObject {
    Q_OBJECT
private slots:
    // Anything below 2 migrates, and a missing version counts as older than that. An invalid
    // QVariant stands for the missing key.
    void hotkeyMigration_data() {
        QTest::addColumn<QVariant>("storedVersion");
        QTest::addColumn<bool>("migrates");
        QTest::newRow("absent version migrates") << QVariant() << true;
        QTest::newRow("version 1 migrates") << QVariant(1) << true;
        QTest::newRow("version 2 is left alone") << QVariant(2) << false;
        QTest::newRow("a later version is left alone") << QVariant(3) << false;
    }
    void hotkeyMigration() {
        QFETCH(QVariant, storedVersion);
        QFETCH(bool, migrates);
        TestEnvironment env;
        LogCapture logs;
        Defaults& d = *env.defaults;
        // The row without a version must leave the key absent, not store an empty value under it.
        if (storedVersion.isValid()) d.set("HotkeyMigrationVersion", storedVersion);
        // The starting values differ from both results of the migration, "function" and "none", so
        // a key that was missed, or one changed without need, shows up.
        d.set("transcription_mode_key", "right_option");
        for (const char* key : {"processing_mode_key", "action_mode_key", "translation_mode_key",
                                "screen_intelligence_mode_key"})
            d.set(key, "left_option");
        StartupMigrations::migrateHotkeys(d);
        if (migrates) {
            QCOMPARE(d.stringOr("transcription_mode_key"), QString("function"));
            for (const char* key : {"processing_mode_key", "action_mode_key", "translation_mode_key",
                                    "screen_intelligence_mode_key"})
                QCOMPARE(d.stringOr(key), QString("none"));
            // The step records its own version. At the next start this is the case of the row for
            // version 2, so keys the user has chosen since then are not reset.
            QCOMPARE(d.intValue("HotkeyMigrationVersion"), std::optional<qint64>(2));
            QCOMPARE(logs.lines(), QStringList({"⚙️ Running hotkey migration v2...",
                                              "✅ Hotkey migration complete (v2): Only fn key active, all other "
                                              "modes = None"}));
        } else {
            QCOMPARE(d.stringOr("transcription_mode_key"), QString("right_option"));
            QCOMPARE(d.stringOr("action_mode_key"), QString("left_option"));
            QVERIFY(logs.lines().isEmpty());
        }
    }

    // Only the two exact old names are replaced; "Squiggle" with a capital stays as it is. An
    // empty first column means that nothing is stored.
    void iconStyleMigration_data() {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("expected");
        QTest::newRow("squiggle becomes sine-wave") << "squiggle" << "sine-wave";
        QTest::newRow("visualizer becomes sine-wave") << "visualizer" << "sine-wave";
        QTest::newRow("other case stays") << "Squiggle" << "Squiggle";
        QTest::newRow("waveform stays") << "waveform" << "waveform";
        QTest::newRow("nothing stored: the registered default") << "" << "sine-wave";
    }
    void iconStyleMigration() {
        QFETCH(QString, stored);
        QFETCH(QString, expected);
        TestEnvironment env;
        LogCapture logs;
        if (!stored.isEmpty()) env.defaults->set("menuBarIconStyle", stored);
        // Asked ahead, before anything is registered or migrated (the tray icon's style).
        QCOMPARE(StartupMigrations::iconStyleAfterMigration(*env.defaults), expected);
        // From here on the default is registered. The question above had to give the same answer
        // without it, so the early caller and the later migration cannot disagree about the style.
        StartupMigrations::registerDefaults(*env.defaults);
        StartupMigrations::migrateIconStyle(*env.defaults);
        QCOMPARE(env.defaults->stringOr("menuBarIconStyle"), expected);
        QCOMPARE(StartupMigrations::iconStyleAfterMigration(*env.defaults), expected);
        // Both directions are checked with this flag: the log line must appear for the two old
        // names and must be absent for the other rows.
        const bool migrated = stored == "squiggle" || stored == "visualizer";
        QCOMPARE(logs.contains("🎨 Migrating icon style from '" + stored + "' to 'sine-wave'"), migrated);
        // Only a migration writes; the registered default is never stored.
        QCOMPARE(env.defaults->containsStored("menuBarIconStyle"), !stored.isEmpty());
    }

    // Registered defaults can be read like stored values but live only as long as the open store.
    // That is why they have to be registered again at each start.
    void registeredDefaultsAreVolatile() {
        TestEnvironment env;
        StartupMigrations::registerDefaults(*env.defaults);
        QCOMPARE(env.defaults->doubleValue("VADThreshold"), std::optional<double>(0.0001));
        QVERIFY(!env.defaults->containsStored("VADThreshold"));
        env.reopenDefaults();
        QVERIFY(!env.defaults->contains("VADThreshold"));
    }

    // The two passes swap roles: first the mute setting is stored and the recordings setting is
    // missing, then the reverse. Each setting is thus seen both kept and filled.
    void missingDefaultsNeverOverwrite() {
        TestEnvironment env;
        LogCapture logs;
        // The stored value is false on purpose. The step must go by whether the key exists; a test
        // for a true value would overwrite the user's choice with the default, true.
        env.defaults->set("MuteSystemVolumeDuringRecording", false);
        StartupMigrations::applyMissingDefaults(*env.defaults);
        QCOMPARE(env.defaults->boolValue("MuteSystemVolumeDuringRecording"), std::optional<bool>(false));
        QCOMPARE(env.defaults->boolValue("keep_audio_recordings"), std::optional<bool>(false));
        QVERIFY(!logs.contains("🔇 Volume muting during recording enabled by default"));
        QVERIFY(logs.contains("💾 Keep audio recordings disabled by default (Minimal App)"));

        env.defaults->remove("MuteSystemVolumeDuringRecording");
        // The opposite of the default that the first pass filled in, so overwriting it would be
        // noticed.
        env.defaults->set("keep_audio_recordings", true);
        logs.clear();
        StartupMigrations::applyMissingDefaults(*env.defaults);
        QCOMPARE(env.defaults->boolValue("MuteSystemVolumeDuringRecording"), std::optional<bool>(true));
        QCOMPARE(env.defaults->boolValue("keep_audio_recordings"), std::optional<bool>(true));
        // One line only: the setting that was already there is neither changed nor reported.
        QCOMPARE(logs.lines(), QStringList({"🔇 Volume muting during recording enabled by default"}));
    }

    // These strings are what gets saved, so they must survive the way to the enum and back
    // unchanged. Matching is exact: case and trailing spaces count, and an unknown text gives an
    // empty optional, not a default.
    void launchContextRawValues_data() {
        QTest::addColumn<QString>("raw");
        QTest::addColumn<bool>("known");
        for (const char* raw : {"normal", "onboarding", "onboardingPermissions", "onboardingAPIToken",
                                "settingsPermissions"})
            QTest::newRow(raw) << raw << true;
        QTest::newRow("other case is unknown") << "Onboarding" << false;
        QTest::newRow("empty is unknown") << "" << false;
        QTest::newRow("trailing space is unknown") << "normal " << false;
    }
    void launchContextRawValues() {
        QFETCH(QString, raw);
        QFETCH(bool, known);
        const auto context = LaunchContexts::fromRawValue(raw);
        QCOMPARE(context.has_value(), known);
        // The optional is read only for the known rows, as it is empty for the others.
        if (known) QCOMPARE(LaunchContexts::rawValue(*context), raw);
    }

    // The context and the step are two separate keys. A save without a step writes the context
    // alone, so the log says 'none' while the earlier step 'permissions' is still stored and is
    // loaded along with the new context.
    void launchContextSaveLoadClear() {
        TestEnvironment env;
        LogCapture logs;
        LaunchContexts::save(*env.defaults, LaunchContext::onboardingPermissions, QStringLiteral("permissions"));
        QVERIFY(logs.contains("💾 LaunchContext: Saved context 'onboardingPermissions' step 'permissions'"));
        // Saved without a step: the earlier step stays.
        LaunchContexts::save(*env.defaults, LaunchContext::onboarding);
        QVERIFY(logs.contains("💾 LaunchContext: Saved context 'onboarding' step 'none'"));
        // Written to disk at once: the next process reads it.
        env.reopenDefaults();
        const auto loaded = LaunchContexts::load(*env.defaults);
        QCOMPARE(loaded.context, std::optional<LaunchContext>(LaunchContext::onboarding));
        QCOMPARE(loaded.step, std::optional<QString>("permissions"));
        LaunchContexts::clear(*env.defaults);
        QVERIFY(logs.contains("🧹 LaunchContext: Cleared pending context"));
        // Reopened once more to show that the removal of both keys has reached the disk too;
        // otherwise the next start would find the old context again.
        env.reopenDefaults();
        QVERIFY(!env.defaults->containsStored("pendingLaunchContext"));
        QVERIFY(!env.defaults->containsStored("pendingOnboardingStep"));
    }
};

WT_TEST(TestStartupSettings)
#include "TestStartupSettings.moc"
