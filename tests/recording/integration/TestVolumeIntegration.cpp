#include "platform/Defaults.h"
#include "platform/linux/PulseSystemVolume.h"
#include "platform/linux/QtSoundPlayer.h"
#include "platform/linux/SystemClock.h"
#include "recording/AudioFeedback.h"
#include "recording/SystemSoundManager.h"
#include "recording/SystemVolumeService.h"
#include "support/TestRegistry.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {
QString sink() { return qEnvironmentVariable("WT_SINK", QStringLiteral("test_sink")); }

QString pactl(const QStringList& args) {
    QProcess p;
    p.start(QStringLiteral("pactl"), args);
    if (!p.waitForFinished(5000) || p.exitCode() != 0) return QStringLiteral("<pactl failed: %1>").arg(args.join(' '));
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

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
            QVERIFY(QTest::qWaitFor([this] { return sounds->durationCache().size() == 6; }, 5000));
            volume = std::make_unique<SystemVolumeService>(output, clock);
            feedback = std::make_unique<AudioFeedback>(defaults, clock, *sounds, *volume);
        }
        ~Rig() {
            feedback.reset();
            volume.reset();
            sounds.reset();
        }
        QTemporaryDir dir;
        Defaults defaults;
        SystemClock clock;
        PulseSystemVolume output;
        QtSoundPlayer player;
        std::unique_ptr<SystemSoundManager> sounds;
        std::unique_ptr<SystemVolumeService> volume;
        std::unique_ptr<AudioFeedback> feedback;
    };

private slots:
    void initTestCase() {
        if (qEnvironmentVariableIsEmpty("QT_MEDIA_BACKEND")) qputenv("QT_MEDIA_BACKEND", "ffmpeg");
        QVERIFY2(!pactl({"info"}).startsWith("<pactl failed"), "no sound server");
    }

    void readsWhatTheServerHolds() {
        pactl({"set-sink-volume", sink(), "45%"});
        pactl({"set-sink-mute", sink(), "1"});
        PulseSystemVolume output;
        QCOMPARE(output.defaultOutputDevice(), std::optional<QString>(sink()));
        const std::optional<float> v = output.volume(sink());
        QVERIFY(v);
        QVERIFY2(qAbs(*v - 0.45f) < 0.005f, qPrintable(QString::number(*v)));
        QCOMPARE(output.isMuted(sink()), std::optional<bool>(true));
        QCOMPARE(output.setMuted(sink(), false), 0);
        QCOMPARE(output.isMuted(sink()), std::optional<bool>(false));
        QVERIFY(output.setVolume(QStringLiteral("no_such_sink"), 0.5f) != 0);
    }

    void dictationCycleRestoresTheSinkExactly_data() {
        QTest::addColumn<QString>("level");
        QTest::addColumn<bool>("muted");
        QTest::newRow("quiet and muted: boosted") << "3%" << true;
        QTest::newRow("loud: capped") << "87%" << false;
    }
    void dictationCycleRestoresTheSinkExactly() {
        QFETCH(QString, level);
        QFETCH(bool, muted);
        pactl({"set-sink-volume", sink(), level});
        pactl({"set-sink-mute", sink(), muted ? "1" : "0"});
        const SinkSnapshot before = SinkSnapshot::now();
        Rig rig;
        rig.defaults.set(QStringLiteral("PlayBeepWhenMuted"), true);
        rig.defaults.set(QStringLiteral("LimitMaxBeepVolume"), true);
        rig.defaults.set(QStringLiteral("MaxBeepVolume"), 0.3);

        rig.feedback->playRecordingStartSound(false);
        QTest::qWait(400);
        QVERIFY(SinkSnapshot::now().volume != before.volume);  // the beep changed it
        rig.volume->mute();
        QTRY_VERIFY(rig.volume->isMuted());
        QTRY_VERIFY(SinkSnapshot::now().volume.contains(QLatin1String(" 0%")));
        QTest::qWait(500);
        bool stopped = false;
        rig.volume->unmute([&] {
            rig.feedback->playRecordingStopSound();
            stopped = true;
        });
        QTRY_VERIFY(stopped);
        QTRY_VERIFY_WITH_TIMEOUT(!rig.volume->isMuted(), 3000);
        QTest::qWait(1200);  // the stop sound's restoration
        const SinkSnapshot after = SinkSnapshot::now();
        QCOMPARE(after.volume, before.volume);
        QCOMPARE(after.mute, before.mute);
    }

    void cancelledBeepRestoresTheSinkExactly() {
        pactl({"set-sink-volume", sink(), "2%"});
        pactl({"set-sink-mute", sink(), "1"});
        const SinkSnapshot before = SinkSnapshot::now();
        Rig rig;
        rig.defaults.set(QStringLiteral("PlayBeepWhenMuted"), true);
        rig.feedback->playRecordingStartSound(false);
        QTest::qWait(80);
        rig.feedback->playErrorSound();  // cancels the start sound before it plays
        QTest::qWait(1500);
        const SinkSnapshot after = SinkSnapshot::now();
        QCOMPARE(after.volume, before.volume);
        QCOMPARE(after.mute, before.mute);
    }
};

WT_TEST(TestVolumeIntegration)
#include "TestVolumeIntegration.moc"
