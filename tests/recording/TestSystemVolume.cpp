/*
 * Exercises SystemVolumeService against a fake output: muting remembers the volume and writes
 * zero, unmuting fades back to it in timed steps. Requests take effect asynchronously, so tests
 * call settle() before looking at the result of a request and run() to let fade time pass. The
 * remembered volume and the muted state last until the final fade step, which is why requests made
 * during a fade get tests of their own.
 */
#include "recording/SystemVolumeService.h"
#include "recording/SoundTestSupport.h"
#include "support/FakeSystemVolume.h"
#include "support/TestEnvironment.h"
#include "support/TestRegistry.h"

#include <QTest>

using sound_test::advance;
using sound_test::settle;

class TestSystemVolume : public QObject {
    Q_OBJECT

    struct Fixture {
        TestEnvironment env;
        LogCapture logs;
        FakeSystemVolume output;
        SystemVolumeService service{output, env.clock};
        // Moves the fake clock and the service forward together. A whole fade takes 10 x 50 = 500
        // ms, so the run(600) used below covers it with some room.
        void run(int ms) { advance(env.clock, service, ms); }
    };

private slots:
    void muteRemembersVolumeAndSilences() {
        Fixture f;
        f.output.setState(0.8f, false);
        f.service.mute();
        settle(f.service);
        QCOMPARE(f.output.currentVolume(), 0.0f);
        QVERIFY(f.service.isMuted());
        QCOMPARE(f.service.originalVolume(), std::optional<float>(0.8f));
        QVERIFY(f.logs.contains("🔊 SystemVolumeService: Captured volume 0.8"));
        QVERIFY(f.logs.contains("🔇 SystemVolumeService: System Muted"));
        QVERIFY(!f.output.currentMuted());  // the hardware mute is left alone
    }

    // Ten steps of T/10, 50 ms apart; in float a step may round past T, so each
    // is capped at T (0.06: 10 x 0.006 rounds to just above 0.06).
    void unmuteFadesInTenSteps_data() {
        QTest::addColumn<float>("target");
        QTest::newRow("0.8") << 0.8f;
        QTest::newRow("0.06, the last step capped") << 0.06f;
    }
    void unmuteFadesInTenSteps() {
        QFETCH(float, target);
        Fixture f;
        f.output.setState(target, false);
        f.service.mute();
        // The write of zero made by the mute has to be finished before the list is cleared;
        // arriving later it would be counted as a fade step.
        settle(f.service);
        f.output.clearWrites();
        f.service.unmute();
        settle(f.service);
        QVERIFY(f.logs.contains(QStringLiteral("🔊 SystemVolumeService: Starting fade-in restoration to %1...")
                                    .arg(double(target), 0, 'g', 6)));
        const float increment = target / 10.0f;
        for (int k = 1; k <= 10; ++k) {
            f.run(49);
            QCOMPARE(f.output.volumeWrites().size(), k - 1);  // not before k x 50 ms
            f.run(1);
            QCOMPARE(f.output.volumeWrites().size(), k);
            // The comparison is exact, so each step must be computed as k times the increment.
            // Adding the increment up step by step could round differently.
            const float expected = std::min(float(k) * increment, target);
            QVERIFY2(f.output.currentVolume() == expected, qPrintable(QString::number(k)));
            // The service counts as muted through step nine and is released by the tenth, when the
            // full volume is back.
            QCOMPARE(f.service.isMuted(), k < 10);
        }
        const QList<float> writes = f.output.volumeWrites();
        for (float v : writes) QVERIFY(v <= target);
        QCOMPARE(f.service.originalVolume(), std::nullopt);
        QVERIFY(f.logs.contains(QStringLiteral("✅ SystemVolumeService: Fade-in complete. Restored to %1")
                                    .arg(double(target), 0, 'g', 6)));
        // No timer may keep running after the tenth step.
        f.run(500);
        QCOMPARE(f.output.volumeWrites().size(), 10);
    }

    void secondMuteIsIgnored() {
        Fixture f;
        f.output.setState(0.7f, false);
        f.service.mute();
        settle(f.service);
        // If the second mute captured this value, the later unmute would restore 0.3 instead of
        // 0.7.
        f.output.setState(0.3f, false);  // someone moves the volume while muted
        f.service.mute();
        settle(f.service);
        QVERIFY(f.logs.contains("🔇 SystemVolumeService: Already muted, ignoring request."));
        QCOMPARE(f.output.currentVolume(), 0.3f);
        f.service.unmute();
        f.run(600);
        QCOMPARE(f.output.currentVolume(), 0.7f);
        QVERIFY(!f.service.isMuted());
    }

    void muteDuringFadeIsIgnoredAndFadeCompletes() {
        Fixture f;
        f.output.setState(0.6f, false);
        f.service.mute();
        f.service.unmute();
        f.run(200);
        // 200 ms falls inside the 500 ms fade, so the service still counts as muted and turns the
        // request down. Capturing here would store a half-restored volume as the original.
        f.service.mute();
        f.run(400);
        QVERIFY(f.logs.contains("🔇 SystemVolumeService: Already muted, ignoring request."));
        QCOMPARE(f.output.currentVolume(), 0.6f);
        QVERIFY(!f.service.isMuted());
    }

    void unmuteDuringFadeEndsAtTheSameVolume() {
        Fixture f;
        f.output.setState(0.5f, false);
        f.service.mute();
        f.service.unmute();
        f.run(200);
        // The remembered volume is still held during a fade, so a second unmute has the same
        // target. The 800 ms that follow would be enough even for a complete new fade.
        f.service.unmute();
        f.run(800);
        QCOMPARE(f.output.currentVolume(), 0.5f);
        QVERIFY(!f.service.isMuted());
    }

    void unmuteWithoutMuteLogsAndCompletes() {
        Fixture f;
        bool completed = false;
        // The completion has to run even with nothing to restore, or a caller waiting for it would
        // hang.
        f.service.unmute([&completed] { completed = true; });
        settle(f.service);
        QVERIFY(completed);
        QVERIFY(f.logs.contains("⚠️ SystemVolumeService: Cannot unmute - originalVolume is nil"));
        f.run(600);
        QVERIFY(f.output.writes().isEmpty());
    }

    void completionRunsBeforeTheFadeEnds() {
        Fixture f;
        f.output.setState(0.9f, false);
        f.service.mute();
        float volumeAtCompletion = -1;
        // The completion reports that the request was taken up, not that the volume is back: it
        // sees 0, ahead of the first step at 50 ms. Code that needs the full volume must not rely
        // on it.
        f.service.unmute([&] { volumeAtCompletion = f.output.currentVolume(); });
        settle(f.service);
        QCOMPARE(volumeAtCompletion, 0.0f);
        QVERIFY(f.service.isMuted());
    }

    void zeroVolumeIsKeptAsZero() {
        Fixture f;
        f.output.setState(0.0f, false);
        f.service.mute();
        settle(f.service);
        QVERIFY(f.logs.contains("⚠️ SystemVolumeService: Current volume is 0, nothing to capture."));
        // A stored zero differs from no stored value. With nullopt, unmute would take the
        // cannot-unmute path and the service would stay muted.
        QCOMPARE(f.service.originalVolume(), std::optional<float>(0.0f));
        f.service.unmute();
        f.run(600);
        QCOMPARE(f.output.currentVolume(), 0.0f);
        QVERIFY(!f.service.isMuted());
        QCOMPARE(f.service.originalVolume(), std::nullopt);
    }

    // Silencing an output whose volume cannot be read could never be undone.
    void unreadableVolumeRefusesTheMute_data() {
        QTest::addColumn<bool>("noDevice");
        QTest::newRow("volume unreadable") << false;
        QTest::newRow("no output device") << true;
    }
    void unreadableVolumeRefusesTheMute() {
        QFETCH(bool, noDevice);
        Fixture f;
        f.output.setState(0.4f, false);
        if (noDevice) {
            f.output.setDefaultDevice(std::nullopt);
        } else {
            f.output.setFailures({.readVolume = true});
        }
        f.service.mute();
        settle(f.service);
        QVERIFY(!f.service.isMuted());
        QVERIFY(f.logs.contains("⚠️ SystemVolumeService: Cannot read the output volume - not muting."));
        QVERIFY(f.output.writes().isEmpty());
        QCOMPARE(f.output.currentVolume(), 0.4f);
        // The refused mute stored nothing, so an unmute must not write to the output either.
        f.service.unmute();
        f.run(600);
        QVERIFY(f.output.writes().isEmpty());
        // Once the volume reads again, a mute works and is undone.
        f.output.setDefaultDevice(FakeSystemVolume::kDevice);
        // Both faults are reset whichever row is running, which lets the rest of the test serve
        // both.
        f.output.setFailures({});
        f.service.mute();
        settle(f.service);
        QVERIFY(f.service.isMuted());
        f.service.unmute();
        f.run(600);
        QCOMPARE(f.output.currentVolume(), 0.4f);
        QVERIFY(!f.service.isMuted());
    }

    void failedWritesDuringFadeStillEndTheFade() {
        Fixture f;
        f.output.setState(0.5f, false);
        f.service.mute();
        settle(f.service);
        // Set after the mute has settled, so that the fade's writes are the ones to fail. The fade
        // still has to run through its steps and clear the state; left muted, the service would
        // ignore every later mute as a repeat.
        f.output.setFailures({.writeVolume = true});
        f.service.unmute();
        f.run(600);
        QVERIFY(!f.service.isMuted());
        QCOMPARE(f.service.originalVolume(), std::nullopt);
    }

    void mainThreadNeverTalksToTheSoundServer() {
        Fixture f;
        f.output.setState(0.5f, false);
        f.service.mute();
        f.service.unmute();
        f.run(600);
        QCOMPARE(f.output.mainThreadCalls(), 0);
        // Guards the zero above: it would also hold if the service had not touched the output at
        // all.
        QVERIFY(!f.output.writes().isEmpty());
    }
};

WT_TEST(TestSystemVolume)
#include "TestSystemVolume.moc"
