/*
 * Runs the volume and beep code against a live PulseAudio server and checks the result from
 * outside with the pactl command. The tests set a sink to a known level and mute state, let the
 * feedback code change it, and compare pactl's text before and after. Volume work runs on a worker
 * queue while playback needs the main loop, so the tests alternate between draining the queue and
 * spinning the event loop. Log lines, collected under a lock, tell them when a step has been
 * reached.
 */
#include "platform/Defaults.h"
#include "platform/linux/PulseSystemVolume.h"
#include "platform/linux/PulseSoundPlayer.h"
#include "platform/linux/SystemClock.h"
#include "recording/AudioFeedback.h"
#include "recording/SystemSoundManager.h"
#include "recording/SystemVolumeService.h"
#include "platform/Log.h"
#include "support/TestRegistry.h"

#include <QProcess>
#include <mutex>
#include <QTemporaryDir>
#include <QDir>
#include <QTest>

namespace {
QString sink() { return qEnvironmentVariable("WT_SINK", QStringLiteral("test_sink")); }

// Blocks for up to 5 s and returns the trimmed output, or a marker text starting with "<pactl
// failed" on a timeout or non-zero exit. pactlSucceeds() recognises failure by that prefix, so the
// two must change together.
QString pactl(const QStringList& args) {
    QProcess p;
    p.start(QStringLiteral("pactl"), args);
    if (!p.waitForFinished(5000) || p.exitCode() != 0) return QStringLiteral("<pactl failed: %1>").arg(args.join(' '));
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

bool pactlSucceeds(const QStringList& args) { return !pactl(args).startsWith(QLatin1String("<pactl failed")); }

// The volume worker logs while the test reads, so the lines are guarded.
class SharedLog {
public:
    // The sink is process-wide and captures this object, so there may be one instance at a time,
    // it can't be copied, and the destructor has to take the sink away again.
    SharedLog() {
        Log::setSink([this](const QString& line) {
            std::lock_guard<std::mutex> lock(mutex_);
            lines_ << line;
        });
    }
    ~SharedLog() { Log::setSink(nullptr); }
    SharedLog(const SharedLog&) = delete;
    SharedLog& operator=(const SharedLog&) = delete;
    // Compares whole lines, not parts of them: the text a test looks for has to be the complete
    // log line.
    qsizetype count(const QString& line) const {
        std::lock_guard<std::mutex> lock(mutex_);
        return lines_.count(line);
    }
    bool contains(const QString& line) const { return count(line) > 0; }

private:
    mutable std::mutex mutex_;
    QStringList lines_;
};

// Keeps pactl's own wording instead of parsed numbers, so a difference in any channel or rounding
// step shows up in the comparison.
struct SinkSnapshot {
    QString volume;
    QString mute;
    static SinkSnapshot now() {
        return {pactl({"get-sink-volume", sink()}), pactl({"get-sink-mute", sink()})};
    }
};
}  // namespace

// Mute, beep and restore against a real sound server: the sink ends exactly as it began.
class TestVolumeIntegration : public QObject {
    Q_OBJECT

    struct Rig {
        Rig() : defaults(dir.path()) {
            sounds = std::make_unique<SystemSoundManager>(player, defaults, clock,
                                                          QStringList{SystemSoundManager::ownSoundsFolder()});
            // Every bundled sound measured, however many the bundle holds.
            const qsizetype bundled =
                QDir(SystemSoundManager::ownSoundsFolder()).entryList({QStringLiteral("*.wav")}, QDir::Files).size();
            QVERIFY(bundled >= 6);
            // The sounds are measured while the event loop runs. Waiting until there is one
            // duration per .wav file keeps that work from overlapping with the beeps under test.
            QVERIFY(QTest::qWaitFor([this, bundled] { return sounds->durationCache().size() == bundled; }, 5000));
            volume = std::make_unique<SystemVolumeService>(output, clock);
            feedback = std::make_unique<AudioFeedback>(defaults, clock, *sounds, *volume);
        }
        // The feedback goes first because it was given references to the sounds and the volume
        // service, which in turn use the members above them.
        ~Rig() {
            feedback.reset();
            volume.reset();
            sounds.reset();
        }
        // Has to stay above the defaults: members are initialised in declaration order, and the
        // defaults are built from this directory's path.
        QTemporaryDir dir;
        Defaults defaults;
        SystemClock clock;
        PulseSystemVolume output;
        PulseSoundPlayer player;
        std::unique_ptr<SystemSoundManager> sounds;
        std::unique_ptr<SystemVolumeService> volume;
        std::unique_ptr<AudioFeedback> feedback;
    };

private slots:
    void initTestCase() {
        // QtTest runs no test function after a failed initTestCase, so a missing server gives one
        // clear failure.
        QVERIFY2(pactlSucceeds({"info"}), "no sound server");
    }

    void readsWhatTheServerHolds() {
        QVERIFY(pactlSucceeds({"set-sink-volume", sink(), "45%"}));
        QVERIFY(pactlSucceeds({"set-sink-mute", sink(), "1"}));
        PulseSystemVolume output;
        QCOMPARE(output.defaultOutputDevice(), std::optional<QString>(sink()));
        const std::optional<float> v = output.volume(sink());
        QVERIFY(v);
        // Half a percentage point of tolerance: 45% may come back as 0.4501, but not as 44% or
        // 46%.
        QVERIFY2(qAbs(*v - 0.45f) < 0.005f, qPrintable(QString::number(*v)));
        QCOMPARE(output.isMuted(sink()), std::optional<bool>(true));
        // Zero means success here; the unknown sink at the end must give another value.
        QCOMPARE(output.setMuted(sink(), false), 0);
        QCOMPARE(output.isMuted(sink()), std::optional<bool>(false));
        QVERIFY(output.setVolume(QStringLiteral("no_such_sink"), 0.5f) != 0);
    }

    // The server says when it starts playing a sound, before the sound's end: what the
    // recorder's wait for the start sound counts from.
    void aSoundSaysWhenItIsHeard() {
        PulseSoundPlayer player;
        QString error;
        const std::unique_ptr<SoundPlayer::FilePlayer> file =
            player.openFile(PulseSoundPlayer::builtInSound(1103), &error);
        QVERIFY2(file, qPrintable(error));
        QStringList events;
        file->setStartedHandler([&] { events << QStringLiteral("started"); });
        file->setFinishedHandler(
            [&](bool ok) { events << (ok ? QStringLiteral("finished") : QStringLiteral("failed")); });
        QVERIFY(file->play());
        // Comparing the whole list checks the order and that each handler ran once; a failed
        // playback would leave "failed" in it and never match.
        QTRY_COMPARE(events, (QStringList{QStringLiteral("started"), QStringLiteral("finished")}));
    }

    void dictationCycleRestoresTheSinkExactly_data() {
        QTest::addColumn<QString>("level");
        QTest::addColumn<bool>("muted");
        QTest::addColumn<QString>("lastChange");  // the last write of the cycle; empty: the fade-in's
        // Both levels are ones the beep has to alter under the 0.3 limit set below: 3% is raised,
        // 87% is lowered.
        QTest::newRow("quiet and muted: boosted") << "3%" << true << "🔇 AudioFeedback: Restored hardware mute";
        QTest::newRow("loud: capped") << "87%" << false << "";
    }
    void dictationCycleRestoresTheSinkExactly() {
        QFETCH(QString, level);
        QFETCH(bool, muted);
        QFETCH(QString, lastChange);
        QVERIFY(pactlSucceeds({"set-sink-volume", sink(), level}));
        QVERIFY(pactlSucceeds({"set-sink-mute", sink(), muted ? "1" : "0"}));
        const SinkSnapshot before = SinkSnapshot::now();
        // Declared before the rig so that it outlives it: the rig's worker may still log while it
        // is being torn down.
        SharedLog logs;
        Rig rig;
        rig.defaults.set(QStringLiteral("PlayBeepWhenMuted"), true);
        rig.defaults.set(QStringLiteral("LimitMaxBeepVolume"), true);
        rig.defaults.set(QStringLiteral("MaxBeepVolume"), 0.3);

        rig.feedback->playRecordingStartSound(false);
        QTRY_VERIFY(logs.contains("🔊 AudioFeedback: Playing sound now"));
        rig.volume->queue().drain();  // the preparation has had the server's answer
        QVERIFY(SinkSnapshot::now().volume != before.volume);  // the beep changed it
        rig.volume->mute();
        QTRY_VERIFY(rig.volume->isMuted());
        // The leading space matters: " 30%" and " 100%" also end in "0%", but neither contains "
        // 0%".
        QTRY_VERIFY(SinkSnapshot::now().volume.contains(QLatin1String(" 0%")));
        // The start sound's restoration meets the recording's mute.
        QTRY_VERIFY(logs.contains("🤫 AudioFeedback: System is globally muted - mute requested"));
        bool stopped = false;
        // The stop sound is asked for from within the callback, so its own volume change overlaps
        // with the restoration after the recording's mute.
        rig.volume->unmute([&] {
            rig.feedback->playRecordingStopSound();
            stopped = true;
        });
        QTRY_VERIFY(stopped);
        QTRY_VERIFY_WITH_TIMEOUT(!rig.volume->isMuted(), 3000);
        // The stop sound has played and its worker step has run, so whatever it
        // changed has its restoration under way.
        QTRY_COMPARE(logs.count("🔊 AudioFeedback: Playing sound now"), qsizetype(2));
        rig.volume->queue().drain();
        if (!lastChange.isEmpty()) QTRY_VERIFY_WITH_TIMEOUT(logs.contains(lastChange), 3000);
        // The log line or the cleared mute flag can come before the last write has been answered;
        // draining once more makes the snapshot final.
        rig.volume->queue().drain();
        const SinkSnapshot after = SinkSnapshot::now();
        QCOMPARE(after.volume, before.volume);
        QCOMPARE(after.mute, before.mute);
    }

    void cancelledBeepRestoresTheSinkExactly() {
        // Quiet and muted, so the start sound has to lift the mute before it can be heard, which
        // gives the cancellation something to undo.
        QVERIFY(pactlSucceeds({"set-sink-volume", sink(), "2%"}));
        QVERIFY(pactlSucceeds({"set-sink-mute", sink(), "1"}));
        const SinkSnapshot before = SinkSnapshot::now();
        SharedLog logs;
        Rig rig;
        rig.defaults.set(QStringLiteral("PlayBeepWhenMuted"), true);
        rig.feedback->playRecordingStartSound(false);
        rig.volume->queue().drain();  // the start sound's changes are on the server
        QVERIFY(SinkSnapshot::now().mute != before.mute);
        // The main loop has not run since, so the start sound's playback is still pending.
        rig.feedback->playErrorSound();
        QTRY_VERIFY_WITH_TIMEOUT(logs.contains("🔇 AudioFeedback: Restored hardware mute"), 3000);
        rig.volume->queue().drain();
        // Two sounds were asked for but one playing line appears: the pending start sound was
        // dropped, yet its changes to the sink were still undone.
        QCOMPARE(logs.count("🔊 AudioFeedback: Playing sound now"), qsizetype(1));
        const SinkSnapshot after = SinkSnapshot::now();
        QCOMPARE(after.volume, before.volume);
        QCOMPARE(after.mute, before.mute);
    }
};

// The class lives in a .cpp file, so the moc output has to be included here as well; without it
// the Q_OBJECT class would not link.
WT_TEST(TestVolumeIntegration)
#include "TestVolumeIntegration.moc"
