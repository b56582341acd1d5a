/*
 * Checks that a recording's feedback sounds may change the output's volume and mute while they
 * play, and that the output then returns to what the user had. Real sound, volume and feedback
 * services run over a fake player, a fake output and a test clock, so delays pass only as a test
 * moves the clock. Settings are stored first, then a sound is requested, the clock is run, and the
 * player's list, the output's writes and the captured log are compared. Much of the timing follows
 * one schedule: the sound starts 0.2 s after the request, and restoration follows 0.2 s after the
 * sound's length has passed.
 */
#include "recording/AudioFeedback.h"
#include "recording/SoundTestSupport.h"
#include "recording/SystemSoundManager.h"
#include "recording/SystemVolumeService.h"
#include "support/FakeSoundPlayer.h"
#include "support/FakeSystemVolume.h"
#include "support/TestEnvironment.h"
#include "support/TestRegistry.h"

#include <QDir>
#include <QFile>
#include <QTest>

using sound_test::settle;

// Qt Test runs the private slots as tests, and a slot whose name ends in _data fills the table of
// rows for the slot it is named after. Each test body builds its own Fixture, so settings, writes
// and log lines do not carry over from one row to the next.
class TestRecordingSounds : public QObject {
    Q_OBJECT

    // A catalogue with "Tink" and "Glass" (0.25 s each), a fake output at a
    // chosen volume and mute, and the feedback sounds on top.
    struct Fixture {
        // Builds the services from the bottom up, since feedback is handed both sounds and volume.
        // The player's log and the captured lines are cleared last, so a test sees only what its
        // own requests cause. Without Tink the catalogue holds Glass alone, which is how the
        // fallback to 1103 is reached.
        explicit Fixture(bool withTink = true, double glassDuration = 0.25) {
            QDir(folder.path()).mkpath(QStringLiteral("."));
            if (withTink) touch(QStringLiteral("Tink.wav"));
            touch(QStringLiteral("Glass.wav"));
            // Set before the manager is built, because the manager fills its duration cache from
            // the player after construction. The key is the full path, not the bare file name.
            player.setDuration(folder.path() + QStringLiteral("/Glass.wav"), glassDuration);
            sounds = std::make_unique<SystemSoundManager>(player, *env.defaults, env.clock,
                                                          QStringList{folder.path() + QStringLiteral("/")});
            // The cache gets one entry per file and fills while events are processed, so the
            // fixture waits for it. A request made earlier could find no length for a catalogue
            // sound and take the half second used for unmeasured ones, which would shift the
            // restoration times.
            const int expected = withTink ? 2 : 1;
            QVERIFY(QTest::qWaitFor([&] { return sounds->durationCache().size() == expected; }, 5000));
            volume = std::make_unique<SystemVolumeService>(output, env.clock);
            feedback = std::make_unique<AudioFeedback>(*env.defaults, env.clock, *sounds, *volume);
            QVERIFY(logs.contains("🔊 SystemVolumeService initialized"));
            QVERIFY(logs.contains("🔊 Audio feedback system initialized"));
            player.clearLog();
            logs.clear();
        }
        // Takes the services down in the reverse of the order they were built: feedback refers to
        // the other two, and all of them refer to env, player or output, which are still alive
        // here.
        ~Fixture() {
            feedback.reset();
            volume.reset();
            sounds.reset();
        }
        // Opening for writing is enough to create the file. It stays empty, because lengths come
        // from the fake player and not from the contents.
        void touch(const QString& name) {
            QFile file(folder.path() + QLatin1Char('/') + name);
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        // The name must be in the catalogue, as the result is dereferenced directly. That is why
        // stopSoundChoice asks for Tink only when the fixture was built with it.
        quint32 idOf(const QString& name) const { return sounds->getSoundByName(name)->id; }
        // Calls add up: run(200), run(440) and run(20) leave a test 0.66 s after its start.
        void run(int ms) { sound_test::advance(env.clock, *volume, ms); }
        void set(const QString& key, const QVariant& value) { env.defaults->set(key, value); }

        // The environment and the fakes are declared before the services that refer to them, so
        // that they are also destroyed after them.
        TestEnvironment env;
        LogCapture logs;
        QTemporaryDir folder;
        FakeSoundPlayer player;
        FakeSystemVolume output;
        std::unique_ptr<SystemSoundManager> sounds;
        std::unique_ptr<SystemVolumeService> volume;
        std::unique_ptr<AudioFeedback> feedback;
    };

private slots:
    // Writes are listed in the fake's text form: the kind, the device, then the value, with mute 1
    // for muted and 0 for unmuted. Empty lists mean that the output must not be touched, not
    // merely that it ends up with the same values.
    void beepVolumeRules_data() {
        QTest::addColumn<float>("volume");
        QTest::addColumn<bool>("muted");
        QTest::addColumn<bool>("playWhenMuted");
        QTest::addColumn<bool>("limit");
        QTest::addColumn<QVariant>("maxVolume");
        QTest::addColumn<QStringList>("changes");   // written when preparing
        QTest::addColumn<QStringList>("restores");  // written at restoration
        QTest::newRow("hardware mute switched off for the sound")
            << 0.5f << true << true << false << QVariant() << QStringList{"mute fake_sink 0"}
            << QStringList{"mute fake_sink 1"};
        QTest::newRow("hardware mute kept when not asked")
            << 0.5f << true << false << false << QVariant() << QStringList{} << QStringList{};
        QTest::newRow("quiet output boosted to 0.6")
            << 0.02f << false << true << false << QVariant() << QStringList{"volume fake_sink 0.6"}
            << QStringList{"volume fake_sink 0.02"};
        // The limit for boosting is exclusive: 0.02 is raised to 0.6, while 0.05 itself is left
        // alone.
        QTest::newRow("0.05 is not low")
            << 0.05f << false << true << false << QVariant() << QStringList{} << QStringList{};
        QTest::newRow("quiet output left alone without the setting")
            << 0.02f << false << false << false << QVariant() << QStringList{} << QStringList{};
        QTest::newRow("loud output capped")
            << 0.8f << false << false << true << QVariant(0.3) << QStringList{"volume fake_sink 0.3"}
            << QStringList{"volume fake_sink 0.8"};
        // 0.305 is above the cap of 0.3 but only by 0.005, and a difference has to be more than
        // 0.01 to be worth a write.
        QTest::newRow("within 0.01 of the cap: nothing written")
            << 0.305f << false << false << true << QVariant(0.3) << QStringList{} << QStringList{};
        // 0.015625 + 0.01 is exact in float, so the difference is exactly 0.01: not more.
        QTest::newRow("exactly 0.01 above the cap: nothing written")
            << (0.015625f + 0.01f) << false << false << true << QVariant(0.015625) << QStringList{} << QStringList{};
        QTest::newRow("cap of 0 means no cap")
            << 0.8f << false << false << true << QVariant(0.0) << QStringList{} << QStringList{};
        QTest::newRow("absent cap means no cap")
            << 0.8f << false << false << true << QVariant() << QStringList{} << QStringList{};
        // Boost and cap are worked out before anything is written: 0.02 becomes 0.6, then 0.3, and
        // only 0.3 reaches the output. Restoration puts the volume back before the mute, the
        // reverse of the order in which they were changed.
        QTest::newRow("boost then cap")
            << 0.02f << true << true << true << QVariant(0.3)
            << QStringList{"mute fake_sink 0", "volume fake_sink 0.3"}
            << QStringList{"volume fake_sink 0.02", "mute fake_sink 1"};
    }
    // Follows one request for Glass through its schedule: changes at once, sound at 0.2 s,
    // restoration at 0.65 s. The writes are compared just before and just after that last moment,
    // so a restoration that comes early or late fails as surely as a wrong value.
    void beepVolumeRules() {
        QFETCH(float, volume);
        QFETCH(bool, muted);
        QFETCH(bool, playWhenMuted);
        QFETCH(bool, limit);
        QFETCH(QVariant, maxVolume);
        QFETCH(QStringList, changes);
        QFETCH(QStringList, restores);
        Fixture f;
        f.output.setState(volume, muted);
        f.set(QStringLiteral("PlayBeepWhenMuted"), playWhenMuted);
        f.set(QStringLiteral("LimitMaxBeepVolume"), limit);
        // An invalid variant leaves the key unset, which is how the rows with an absent cap differ
        // from the one that stores 0.
        if (maxVolume.isValid()) f.set(QStringLiteral("MaxBeepVolume"), maxVolume);
        const quint32 glass = f.idOf(QStringLiteral("Glass"));
        f.feedback->playWithVolumeControl(glass, true);
        // No time has passed on the test clock yet, so this shows that the output is changed ahead
        // of the sound and not together with it.
        settle(*f.volume);
        QCOMPARE(f.output.writes(), changes);
        QVERIFY(f.player.played().isEmpty());
        f.run(200);  // the sound starts 0.2 s after preparing
        QCOMPARE(f.player.played(), QStringList{"file Glass.wav"});
        // 200 + 440 = 640 ms, 10 ms short of the restoration at 650 ms; the next step of 20 ms
        // crosses it.
        f.run(440);  // restoration at 0.2 + 0.25 + 0.2 s
        QCOMPARE(f.output.writes(), changes);
        f.run(20);
        QCOMPARE(f.output.writes(), changes + restores);
        QCOMPARE(f.output.currentVolume(), volume);
        QCOMPARE(f.output.currentMuted(), muted);
        // The output must be read and written away from the main thread throughout the request, so
        // a single direct call fails the row.
        QCOMPARE(f.output.mainThreadCalls(), 0);
    }

    // Every line of one request, in order, from the call to the restoration.
    void logLinesOfARequest_data() {
        QTest::addColumn<QString>("request");  // "stop" or "start"
        QTest::addColumn<float>("volume");
        QTest::addColumn<bool>("muted");
        QTest::addColumn<QString>("failures");  // "read volume", "writes", "restore"
        QTest::addColumn<QStringList>("expected");
        // The full path of a request that changes both settings. 0.02 is boosted to 0.6 and capped
        // to 0.3, yet a single adjustment is logged. The 0.45 s is the sound's 0.25 s plus 0.2 s,
        // counted from the moment it plays.
        QTest::newRow("boost, cap and unmute, then restore")
            << "stop" << 0.02f << true << ""
            << QStringList{"🎵 Playing recording STOP sound (ID: @Tink)",
                           "🔊 AudioFeedback: Starting playWithVolumeControl for sound @Tink",
                           "🔊 AudioFeedback: Current mute state: 1",
                           "🔊 AudioFeedback: System is hardware muted. Unmuting for beep.",
                           "🔊 AudioFeedback: Current volume: 0.02",
                           "🔊 AudioFeedback: System volume is low/zero. Boosting to 60%.",
                           "🔊 AudioFeedback: Limiting beep volume to 0.3 (was 0.6)",
                           "🔊 AudioFeedback: Adjusting volume: 0.02 -> 0.3",
                           "🔊 AudioFeedback: Playing sound now",
                           "⏳ AudioFeedback: Sound Duration: 0.25s",
                           "🔊 AudioFeedback: Scheduling restoration in 0.45s",
                           "🔊 AudioFeedback: Executing restoration",
                           "🔇 AudioFeedback: Restored volume to 0.02",
                           "🔇 AudioFeedback: Restored hardware mute"};
        // A write that fails is logged and the request goes on, so the sound still plays. As
        // neither change took effect, no length is looked up for the log and no restoration is
        // scheduled.
        QTest::newRow("failed writes leave nothing to restore")
            << "start" << 0.02f << true << "writes"
            << QStringList{"🎵 Playing recording start sound (ID: 1103)",
                           "🔊 AudioFeedback: Starting playWithVolumeControl for sound 1103",
                           "🔊 AudioFeedback: Current mute state: 1",
                           "🔊 AudioFeedback: System is hardware muted. Unmuting for beep.",
                           "⚠️ AudioFeedback: Failed to unmute: 7",
                           "🔊 AudioFeedback: Current volume: 0.02",
                           "🔊 AudioFeedback: System volume is low/zero. Boosting to 60%.",
                           "🔊 AudioFeedback: Limiting beep volume to 0.3 (was 0.6)",
                           "🔊 AudioFeedback: Adjusting volume: 0.02 -> 0.3",
                           "⚠️ AudioFeedback: Failed to set volume: 7",
                           "🔊 AudioFeedback: Playing sound now",
                           "🔊 AudioFeedback: No volume/mute changes to restore (autoRestore=false)"};
        // The writes succeed while preparing and fail only at the restoration. The mute is still
        // tried after the volume has failed.
        QTest::newRow("failed restoration")
            << "stop" << 0.02f << true << "restore"
            << QStringList{"🎵 Playing recording STOP sound (ID: @Tink)",
                           "🔊 AudioFeedback: Starting playWithVolumeControl for sound @Tink",
                           "🔊 AudioFeedback: Current mute state: 1",
                           "🔊 AudioFeedback: System is hardware muted. Unmuting for beep.",
                           "🔊 AudioFeedback: Current volume: 0.02",
                           "🔊 AudioFeedback: System volume is low/zero. Boosting to 60%.",
                           "🔊 AudioFeedback: Limiting beep volume to 0.3 (was 0.6)",
                           "🔊 AudioFeedback: Adjusting volume: 0.02 -> 0.3",
                           "🔊 AudioFeedback: Playing sound now",
                           "⏳ AudioFeedback: Sound Duration: 0.25s",
                           "🔊 AudioFeedback: Scheduling restoration in 0.45s",
                           "🔊 AudioFeedback: Executing restoration",
                           "⚠️ AudioFeedback: Failed to restore volume: 7",
                           "⚠️ AudioFeedback: Failed to restore mute: 7"};
        // With no volume to go by, boost and cap are both skipped and the sound plays at whatever
        // level is set. Nothing was changed, so the request ends with the playing line.
        QTest::newRow("unreadable volume")
            << "stop" << 0.5f << false << "read volume"
            << QStringList{"🎵 Playing recording STOP sound (ID: @Tink)",
                           "🔊 AudioFeedback: Starting playWithVolumeControl for sound @Tink",
                           "🔊 AudioFeedback: Current mute state: 0",
                           "⚠️ AudioFeedback: Failed to get volume",
                           "🔊 AudioFeedback: Playing sound now"};
    }
    void logLinesOfARequest() {
        QFETCH(QString, request);
        QFETCH(float, volume);
        QFETCH(bool, muted);
        QFETCH(QString, failures);
        QFETCH(QStringList, expected);
        Fixture f;
        f.output.setState(volume, muted);
        f.set(QStringLiteral("PlayBeepWhenMuted"), true);
        f.set(QStringLiteral("LimitMaxBeepVolume"), true);
        f.set(QStringLiteral("MaxBeepVolume"), 0.3);
        if (failures == "writes") f.output.setFailures({.writeVolume = true, .writeMute = true});
        if (failures == "read volume") f.output.setFailures({.readVolume = true});
        // Tink's identifier is known only once the fixture's catalogue exists, so the rows carry a
        // placeholder that is replaced here.
        expected.replaceInStrings(QStringLiteral("@Tink"), QString::number(f.idOf(QStringLiteral("Tink"))));
        if (request == "stop") {
            f.feedback->playRecordingStopSound();
        } else {
            f.feedback->playRecordingStartSound(false);
        }
        f.run(300);
        // At 300 ms the sound has started and the restoration at 650 ms is still to come, so
        // failures switched on now reach the restoring writes alone.
        if (failures == "restore") f.output.setFailures({.writeVolume = true, .writeMute = true});
        f.run(1000);
        QStringList lines;
        // Drops lines from other parts, such as the volume service, and keeps the order of the
        // rest. The whole list is compared, so an extra or a missing line fails too.
        for (const QString& line : f.logs.lines())
            if (line.startsWith(QStringLiteral("🎵")) || line.contains(QStringLiteral("AudioFeedback:"))) lines << line;
        QCOMPARE(lines, expected);
    }

    // A stored value counts only if it is a whole number from 0 to 4294967295; anything else gives
    // 1103. 1 << 32 is 4294967296, the first value past the range. Texts beginning with @Glass are
    // placeholders that the test turns into an int, a whole double, or a double with 0.5 added.
    void startSoundChoice_data() {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<QString>("played");
        QTest::newRow("absent: 1103") << QVariant() << "system 1103";
        QTest::newRow("not an integer: 1103") << QVariant("Tink") << "system 1103";
        QTest::newRow("negative: 1103") << QVariant(-4) << "system 1103";
        QTest::newRow("just past 32 bits: 1103") << QVariant(qint64(1) << 32) << "system 1103";
        QTest::newRow("largest identifier") << QVariant(qint64(0xFFFFFFFF)) << "system 4294967295";
        QTest::newRow("a catalogue sound") << QVariant("@Glass") << "file Glass.wav";
        QTest::newRow("a catalogue sound stored as a whole real") << QVariant("@Glass.0") << "file Glass.wav";
        QTest::newRow("a fraction: 1103") << QVariant("@Glass.5") << "system 1103";
        // For the start sound 0 means silence, unlike the stop sound, where a stored 0 leads to
        // the fallback.
        QTest::newRow("0: none") << QVariant(0) << "";
        QTest::newRow("0 as a real: none") << QVariant(0.0) << "";
    }
    void startSoundChoice() {
        QFETCH(QVariant, stored);
        QFETCH(QString, played);
        Fixture f;
        if (stored == QVariant("@Glass")) stored = int(f.idOf(QStringLiteral("Glass")));
        if (stored == QVariant("@Glass.0")) stored = double(f.idOf(QStringLiteral("Glass")));
        if (stored == QVariant("@Glass.5")) stored = f.idOf(QStringLiteral("Glass")) + 0.5;
        if (stored.isValid()) f.set(QStringLiteral("NotificationBeepSound"), stored);
        f.set(QStringLiteral("PlayBeepWhenMuted"), true);
        // Quiet and muted on purpose: a request that goes ahead has to change both, so an empty
        // list of writes shows that a disabled sound stops before touching the output.
        f.output.setState(0.01f, true);
        f.feedback->playRecordingStartSound(false);
        // Long enough for the slowest case: an unmeasured sound such as 1103 is restored at 0.2 +
        // 0.5 + 0.2 = 0.9 s.
        f.run(1000);
        QCOMPARE(f.player.played(), played.isEmpty() ? QStringList{} : QStringList{played});
        if (played.isEmpty()) {
            QVERIFY(f.logs.contains("🎵 Recording start sound disabled by user"));
            QVERIFY(f.output.writes().isEmpty());
        }
        QCOMPARE(f.output.currentVolume(), 0.01f);
        QVERIFY(f.output.currentMuted());
    }

    // The line about having nothing to restore belongs to the start sound. The success sound
    // changes nothing either, yet the count must stay at 1 after it.
    void unchangedStartSoundSaysSo() {
        Fixture f;
        f.feedback->playRecordingStartSound(false);
        f.run(300);
        QVERIFY(f.logs.contains("🔊 AudioFeedback: No volume/mute changes to restore (autoRestore=false)"));
        f.feedback->playSuccessSound();
        f.run(300);
        QCOMPARE(f.logs.lines().count("🔊 AudioFeedback: No volume/mute changes to restore (autoRestore=false)"), 1);
    }

    // playStop is stored as the on/off switch and stored as the sound's identifier. An unusable
    // identifier falls back to Tink, and to 1103 when the catalogue has no Tink; the warning names
    // Tink in both cases, with the identifier actually used.
    void stopSoundChoice_data() {
        QTest::addColumn<bool>("withTink");
        QTest::addColumn<QVariant>("playStop");
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<QString>("played");
        QTest::addColumn<QString>("warning");
        QTest::newRow("absent: Tink") << true << QVariant() << QVariant() << "file Tink.wav" << "";
        QTest::newRow("a stored catalogue sound") << true << QVariant() << QVariant("@Glass") << "file Glass.wav" << "";
        QTest::newRow("stored as a whole real") << true << QVariant() << QVariant("@Glass.0") << "file Glass.wav" << "";
        QTest::newRow("a fraction reads as 0: Tink") << true << QVariant() << QVariant("@Glass.5") << "file Tink.wav" << "";
        QTest::newRow("stored sound gone: Tink")
            << true << QVariant() << QVariant(4242) << "file Tink.wav"
            << "⚠️ AudioFeedback: Saved stop sound ID 4242 invalid/missing. Falling back to Tink (ID: @Tink).";
        QTest::newRow("stored sound gone, no Tink: 1103")
            << false << QVariant() << QVariant(4242) << "system 1103"
            << "⚠️ AudioFeedback: Saved stop sound ID 4242 invalid/missing. Falling back to Tink (ID: 1103).";
        QTest::newRow("0 without Tink: 1103") << false << QVariant() << QVariant(0) << "system 1103" << "";
        QTest::newRow("switched off") << true << QVariant(false) << QVariant() << "" << "";
        QTest::newRow("a stored 0 reads as false") << true << QVariant(0) << QVariant() << "" << "";
        QTest::newRow("a stored true keeps it on") << true << QVariant(true) << QVariant() << "file Tink.wav" << "";
    }
    void stopSoundChoice() {
        QFETCH(bool, withTink);
        QFETCH(QVariant, playStop);
        QFETCH(QVariant, stored);
        QFETCH(QString, played);
        QFETCH(QString, warning);
        Fixture f(withTink);
        if (stored == QVariant("@Glass")) stored = int(f.idOf(QStringLiteral("Glass")));
        if (stored == QVariant("@Glass.0")) stored = double(f.idOf(QStringLiteral("Glass")));
        if (stored == QVariant("@Glass.5")) stored = f.idOf(QStringLiteral("Glass")) + 0.5;
        if (withTink) warning.replace(QStringLiteral("@Tink"), QString::number(f.idOf(QStringLiteral("Tink"))));
        if (playStop.isValid()) f.set(QStringLiteral("PlayStopSound"), playStop);
        if (stored.isValid()) f.set(QStringLiteral("NotificationStopSound"), stored);
        f.feedback->playRecordingStopSound();
        // Only the choice of sound matters here, so the clock stops after the start at 0.2 s and
        // before any restoration.
        f.run(300);
        QCOMPARE(f.player.played(), played.isEmpty() ? QStringList{} : QStringList{played});
        // An empty warning means that the row makes no statement about warnings, not that there
        // must be none.
        if (!warning.isEmpty()) QVERIFY2(f.logs.contains(warning), qPrintable(f.logs.lines().join('\n')));
        if (played.isEmpty()) QVERIFY(f.logs.contains("🔊 AudioFeedback: Stop sound disabled by user"));
    }

    // The first run has to pass 0.2 s before the error sound is requested, since a new request
    // cancels one that has not played yet.
    void resultSoundsUseFixedIdentifiers() {
        Fixture f;
        f.feedback->playSuccessSound();
        f.run(300);
        f.feedback->playErrorSound();
        f.run(300);
        QCOMPARE(f.player.played(), (QStringList{"system 1054", "system 1000"}));
        QVERIFY(f.logs.contains("🎵 Playing success sound (ID: 1054)"));
        QVERIFY(f.logs.contains("🎵 Playing error sound (ID: 1000)"));
    }

    // A sound without a cached length is taken to last 0.5 s, which puts the restoration at 0.9 s.
    // The output is read at 0.89 s, still at the cap of 0.3, and at 0.91 s, back at 0.8.
    void unmeasuredSoundGetsHalfASecond() {
        Fixture f;
        f.output.setState(0.8f, false);
        f.set(QStringLiteral("LimitMaxBeepVolume"), true);
        f.set(QStringLiteral("MaxBeepVolume"), 0.3);
        f.feedback->playErrorSound();  // 1000 is not in the catalogue
        f.run(890);
        QCOMPARE(f.output.currentVolume(), 0.3f);
        f.run(20);  // 0.2 + 0.5 + 0.2 s
        QCOMPARE(f.output.currentVolume(), 0.8f);
        QVERIFY(f.logs.contains("⏳ AudioFeedback: Sound Duration: 0.5s"));
        QVERIFY(f.logs.contains("🔊 AudioFeedback: Scheduling restoration in 0.7s"));
    }

    // A request made before the previous one played cancels its sound, and
    // the output still ends exactly as it was before the first.
    void cancelledRequestIsStillUndone_data() {
        QTest::addColumn<float>("volume");
        QTest::addColumn<bool>("muted");
        QTest::addColumn<bool>("limit");
        QTest::newRow("boosted and unmuted") << 0.02f << true << false;
        QTest::newRow("capped") << 0.9f << false << true;
    }
    // At 0.1 s the first request has already changed the output, but its sound is due only at 0.2
    // s. The second request therefore finds 0.6 or 0.3 instead of the user's 0.02 or 0.9, and must
    // not take that as the level to return to.
    void cancelledRequestIsStillUndone() {
        QFETCH(float, volume);
        QFETCH(bool, muted);
        QFETCH(bool, limit);
        Fixture f;
        f.output.setState(volume, muted);
        f.set(QStringLiteral("PlayBeepWhenMuted"), true);
        f.set(QStringLiteral("LimitMaxBeepVolume"), limit);
        f.set(QStringLiteral("MaxBeepVolume"), 0.3);
        f.feedback->playRecordingStartSound(false);
        f.run(100);
        f.feedback->playErrorSound();  // e.g. the start was refused
        f.run(2000);
        QCOMPARE(f.player.played(), QStringList{"system 1000"});
        QCOMPARE(f.output.currentVolume(), volume);
        QCOMPARE(f.output.currentMuted(), muted);
    }

    // A second sound while the first still plays: the first's restoration
    // must not put back the second's starting point.
    void overlappingRequestsEndAtTheUsersVolume() {
        // The second request comes at 0.3 s and finds the output at 0.6 and unmuted by the first.
        // The original 0.02 and mute must survive from the first request to the second's
        // restoration at 0.95 s.
        Fixture f;
        f.output.setState(0.02f, true);
        f.set(QStringLiteral("PlayBeepWhenMuted"), true);
        const quint32 glass = f.idOf(QStringLiteral("Glass"));
        f.feedback->playWithVolumeControl(glass, true);
        f.run(300);  // playing; restoration due at 0.65 s
        f.feedback->playWithVolumeControl(glass, true);
        f.run(300);  // 0.6 s: second sound playing at the boosted volume
        QCOMPARE(f.output.currentVolume(), 0.6f);
        QCOMPARE(f.player.played().size(), 2);
        f.run(200);  // 0.8 s: the first restoration passed without undoing the second sound's level
        QCOMPARE(f.output.currentVolume(), 0.6f);
        f.run(300);  // 1.1 s: the second restoration (0.3 + 0.65 s) has run
        QCOMPARE(f.output.currentVolume(), 0.02f);
        QVERIFY(f.output.currentMuted());
    }

    void failedOutputStillPlaysTheSound_data() {
        QTest::addColumn<bool>("noDevice");
        QTest::addColumn<QString>("warning");
        QTest::newRow("no device") << true << "⚠️ AudioFeedback: Failed to get default output device";
        QTest::newRow("unreadable") << false << "⚠️ AudioFeedback: Failed to get mute state";
    }
    // Either way the state before the sound is unknown, so nothing may be written that could not
    // be put back. The mute state is read before the volume, which is why its warning is the one
    // expected when both reads fail.
    void failedOutputStillPlaysTheSound() {
        QFETCH(bool, noDevice);
        QFETCH(QString, warning);
        Fixture f;
        f.set(QStringLiteral("PlayBeepWhenMuted"), true);
        if (noDevice) {
            f.output.setDefaultDevice(std::nullopt);
        } else {
            f.output.setFailures({.readVolume = true, .readMute = true});
        }
        f.feedback->playRecordingStopSound();
        f.run(1000);
        QVERIFY(f.logs.contains(warning));
        QCOMPARE(f.player.played(), QStringList{"file Tink.wav"});
        QVERIFY(f.output.writes().isEmpty());
    }

    // The two changes are tracked separately: unmuting fails, but the boost from 0.01 to 0.6 still
    // goes ahead and is undone on its own.
    void failedWriteIsNotRestored() {
        Fixture f;
        f.output.setState(0.01f, true);
        f.set(QStringLiteral("PlayBeepWhenMuted"), true);
        f.output.setFailures({.writeMute = true});
        f.feedback->playSuccessSound();
        f.run(1000);
        QVERIFY(f.logs.contains("⚠️ AudioFeedback: Failed to unmute: 7"));
        // Only the volume change succeeded, so only it is put back.
        QCOMPARE(f.output.writes(), (QStringList{"volume fake_sink 0.6", "volume fake_sink 0.01"}));
    }

    // A whole dictation: start sound, the recording's mute, its fade-in and
    // the stop sound leave the output exactly as it was before.
    void dictationLeavesOutputAsItWas_data() {
        QTest::addColumn<float>("volume");
        QTest::addColumn<bool>("muted");
        QTest::addColumn<bool>("limit");
        QTest::addColumn<double>("stopDuration");
        QTest::newRow("quiet and muted, long stop sound") << 0.02f << true << false << 0.5;
        QTest::newRow("quiet and muted, short stop sound") << 0.02f << true << false << 0.05;
        QTest::newRow("loud and capped") << 0.9f << false << true << 0.25;
        QTest::newRow("unchanged output") << 0.5f << false << false << 0.25;
    }
    // The mute arrives at 0.4 s, before the start sound's restoration at 0.9 s, so it finds the
    // output boosted or capped. The user's volume has to be carried through the mute, the unmute
    // and the stop sound's own changes: in the first row 0.02 must come back, not 0.6.
    void dictationLeavesOutputAsItWas() {
        QFETCH(float, volume);
        QFETCH(bool, muted);
        QFETCH(bool, limit);
        QFETCH(double, stopDuration);
        Fixture f(true, stopDuration);
        f.output.setState(volume, muted);
        f.set(QStringLiteral("PlayBeepWhenMuted"), true);
        f.set(QStringLiteral("LimitMaxBeepVolume"), limit);
        f.set(QStringLiteral("MaxBeepVolume"), 0.3);
        f.set(QStringLiteral("NotificationStopSound"), int(f.idOf(QStringLiteral("Glass"))));
        // Confirms that the row's length reached the cache; otherwise the long and short rows
        // would not test different restoration times.
        QCOMPARE(f.sounds->durationCache().value(f.idOf(QStringLiteral("Glass"))), stopDuration);

        f.feedback->playRecordingStartSound(false);
        f.run(400);          // start sound played, recorder's wait over
        f.volume->mute();
        f.run(2000);         // recording
        // The start sound's restoration time has long passed, so a volume of 0 also shows that it
        // did not bring the sound back during the recording.
        QCOMPARE(f.output.currentVolume(), 0.0f);
        // The stop sound is requested from the callback of unmute, so that lifting the recording's
        // mute and the sound's own changes follow one another.
        f.volume->unmute([&f] { f.feedback->playRecordingStopSound(); });
        f.run(2000);
        QCOMPARE(f.player.played(), (QStringList{"system 1103", "file Glass.wav"}));
        QCOMPARE(f.output.currentVolume(), volume);
        QCOMPARE(f.output.currentMuted(), muted);
        QVERIFY(!f.volume->isMuted());
    }

    // While the recording's mute is in force the sound's restoration stands back:
    // the hardware mute switched off for the start sound stays off while recording.
    void recordingMuteHoldsBackTheRestoration() {
        // 0.5 is not low, so the start sound only switches the hardware mute off and the volume
        // write of 0 is the recording's. A restoration at 0.9 s would add a third write, setting
        // the mute again; at 1 s there must be none.
        Fixture f;
        f.output.setState(0.5f, true);
        f.set(QStringLiteral("PlayBeepWhenMuted"), true);
        f.feedback->playRecordingStartSound(false);
        f.run(300);
        f.volume->mute();
        f.run(700);  // past the restoration at 0.2 + 0.5 + 0.2 s
        QVERIFY(f.logs.contains("🤫 AudioFeedback: System is globally muted - mute requested"));
        QVERIFY(!f.logs.contains("🔊 AudioFeedback: Executing restoration"));
        QCOMPARE(f.output.writes(), (QStringList{"mute fake_sink 0", "volume fake_sink 0"}));
        QVERIFY(!f.output.currentMuted());
    }

    // The start sound plays, then the recording never starts: nothing mutes,
    // and the sound's own restoration puts the output back.
    void refusedStartLeavesOutputAsItWas() {
        // Here the error sound comes at 0.3 s, after the start sound has begun, so nothing is
        // cancelled and two restorations fall due, at 0.9 s and 1.2 s. 0.03 counts as low, so both
        // the boost and the unmuting have to be undone.
        Fixture f;
        f.output.setState(0.03f, true);
        f.set(QStringLiteral("PlayBeepWhenMuted"), true);
        f.feedback->playRecordingStartSound(false);
        f.run(300);
        f.feedback->playErrorSound();
        f.run(2000);
        QCOMPARE(f.output.currentVolume(), 0.03f);
        QVERIFY(f.output.currentMuted());
    }
};

// The include that follows is needed because a Q_OBJECT class defined in a .cpp file must have its
// generated moc code compiled in the same file.
WT_TEST(TestRecordingSounds)
#include "TestRecordingSounds.moc"
