// The shared engine against the test desktop's PulseAudio when that does not answer:
// stopped by its pid (a hung server) or not there at all.
#include "platform/linux/LinuxPermissions.h"
#include "platform/linux/PulseAudioInput.h"
#include "platform/linux/SystemClock.h"
#include "recording/AudioDeviceManager.h"
#include "recording/AudioEngineManager.h"
#include "support/EventDrain.h"
#include "support/MainLoopGaps.h"
#include "support/SoundServerPause.h"
#include "support/TestEnvironment.h"
#include "support/TestRegistry.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>

using Failure = AudioEngineManager::StartFailure;

class TestStoppedSoundServer : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        if (!SoundServerPause::serverPid()) QSKIP("needs the private desktop's PulseAudio");
    }

    // The press on a hung server: the engine gives up in about a second and says why,
    // the main loop never waits, and the permission probe names the same cause.
    void aStoppedServerFailsTheStartInAboutASecond() {
        TestEnvironment env;
        LogCapture logs;
        SystemClock clock;
        PulseAudioInput input;
        AudioDeviceManager devices(input);
        AudioEngineManager engine(input, devices, *env.defaults, clock);
        std::vector<AudioInput::Source> listed;
        QString error;
        QVERIFY2(input.sources(&listed, &error), qPrintable(error));  // connected before the stop

        QSignalSpy failed(&engine, &AudioEngineManager::startFailed);
        QSignalSpy started(&engine, &AudioEngineManager::started);
        {
            SoundServerPause pause;
            QVERIFY(pause.isStopped());
            MainLoopGaps gaps;
            QElapsedTimer elapsed;
            elapsed.start();
            engine.startMonitoring(QStringLiteral("AudioRecorder"));
            QTRY_COMPARE_WITH_TIMEOUT(failed.size(), 1, 10000);
            const qint64 took = elapsed.elapsed();
            QVERIFY2(took >= PulseAudioInput::kRequestTimeoutMs - 50 && took < 2500,
                     qPrintable(QString::number(took) + " ms"));
            QVERIFY2(gaps.largestGapMs() < 250, qPrintable(QString::number(gaps.largestGapMs()) + " ms"));
            qInfo("start failed after %lld ms, largest main-loop gap %lld ms", took, gaps.largestGapMs());
            QCOMPARE(failed.first().at(0).value<Failure>(), Failure::soundServerUnreachable);
            QCOMPARE(failed.first().at(1).toString(), QStringLiteral("AudioRecorder"));
            QVERIFY(logs.contains(
                "❌ AudioEngineManager: Sound server not reachable (The sound server does not answer). Aborting start."));
            QVERIFY(!input.isCapturing());

            const PermissionProbe probe = LinuxPermissions(input).probeMicrophone();
            QVERIFY(!probe.available);
            QCOMPARE(probe.reason, AudioInput::kUnreachableText);
            engine.stopMonitoring(QStringLiteral("AudioRecorder"));
            QTRY_VERIFY(engine.isIdle());
        }

        // Resumed: the next start opens the stream on the same connection.
        engine.startMonitoring(QStringLiteral("AudioRecorder"));
        QTRY_COMPARE_WITH_TIMEOUT(started.size(), 1, 10000);
        QTRY_VERIFY(input.isCapturing());
        QCOMPARE(failed.size(), 1);
        engine.stopMonitoring(QStringLiteral("AudioRecorder"));
        QTRY_VERIFY(engine.isIdle());
        QVERIFY(!input.isCapturing());
    }

    // No server at all: the start fails at once for the same reason.
    void aMissingServerFailsTheStartAtOnce() {
        const QByteArray saved = qgetenv("PULSE_SERVER");
        testing_support::ScopeExit restore([saved] {
            if (saved.isNull()) qunsetenv("PULSE_SERVER");
            else qputenv("PULSE_SERVER", saved);
        });
        qputenv("PULSE_SERVER", "unix:/nonexistent/pulse/native");
        TestEnvironment env;
        SystemClock clock;
        PulseAudioInput input;
        AudioDeviceManager devices(input);
        AudioEngineManager engine(input, devices, *env.defaults, clock);
        QSignalSpy failed(&engine, &AudioEngineManager::startFailed);
        QElapsedTimer elapsed;
        elapsed.start();
        engine.startMonitoring(QStringLiteral("AudioRecorder"));
        QTRY_COMPARE_WITH_TIMEOUT(failed.size(), 1, 10000);
        QVERIFY2(elapsed.elapsed() < PulseAudioInput::kRequestTimeoutMs, qPrintable(QString::number(elapsed.elapsed())));
        QCOMPARE(failed.first().at(0).value<Failure>(), Failure::soundServerUnreachable);
        engine.stopMonitoring(QStringLiteral("AudioRecorder"));
        QTRY_VERIFY(engine.isIdle());
    }
};

WT_TEST(TestStoppedSoundServer)
#include "TestStoppedSoundServer.moc"
