// The shared engine, the sound players and the whole program against the test desktop's
// PulseAudio when that does not answer: stopped by its pid (a hung server) or not there at all.
#include "LocalService.h"
#include "platform/linux/LinuxPermissions.h"
#include "platform/linux/PulseAudioFilePlayer.h"
#include "platform/linux/PulseAudioInput.h"
#include "platform/linux/PulseSoundPlayer.h"
#include "platform/linux/SystemClock.h"
#include "recording/AudioDeviceManager.h"
#include "recording/AudioEngineManager.h"
#include "recording/AudioRecorder.h"
#include "support/EventDrain.h"
#include "support/MainLoopGaps.h"
#include "support/SoundServerPause.h"
#include "support/TestEnvironment.h"
#include "support/TestRegistry.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>
#include <csignal>

using Failure = AudioEngineManager::StartFailure;

namespace {
// 16 kHz mono 16-bit PCM silence of `seconds`.
bool writeWav(const QString& path, double seconds) {
    const auto bytes = static_cast<quint32>(seconds * 16000) * 2;
    QByteArray header("RIFF");
    auto u32 = [&](quint32 v) { char b[4]; qToLittleEndian(v, b); header.append(b, 4); };
    auto u16 = [&](quint16 v) { char b[2]; qToLittleEndian(v, b); header.append(b, 2); };
    u32(36 + bytes);
    header += "WAVEfmt ";
    u32(16);
    u16(1);
    u16(1);
    u32(16000);
    u32(32000);
    u16(2);
    u16(16);
    header += "data";
    u32(bytes);
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(header + QByteArray(int(bytes), '\0')) == header.size() + bytes;
}
}  // namespace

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

    // Beeps, a sound file and a recording's playback asked for while the server is stopped:
    // the main loop never waits, each gives up within its time and says why; resumed, the same
    // player plays to the end again.
    void soundsGiveUpWithoutBlockingWhileTheServerIsStopped() {
        QTemporaryDir dir;
        const QString recording = dir.filePath("recording.wav");
        QVERIFY(writeWav(recording, 2.0));
        LogCapture logs;
        PulseSoundPlayer sounds;
        PulseAudioFilePlayer recordings;
        // Connected and the beep decoded before the stop, as after a first dictation.
        int played = 0;
        sounds.playSystemSound(1103, [&played] { ++played; });
        QTRY_COMPARE_WITH_TIMEOUT(played, 1, 10000);

        {
            SoundServerPause pause;
            QVERIFY(pause.isStopped());
            MainLoopGaps gaps;
            int beeps = 0;
            for (int i = 0; i < 3; ++i) sounds.playSystemSound(1103, [&beeps] { ++beeps; });
            QString error;
            const std::unique_ptr<SoundPlayer::FilePlayer> file =
                sounds.openFile(PulseSoundPlayer::builtInSound(1054), &error);
            QVERIFY2(file, qPrintable(error));
            std::optional<bool> fileEnded;
            file->setFinishedHandler([&fileEnded](bool ok) { fileEnded = ok; });
            QVERIFY(file->play());
            // A player that never connected meets a handshake that gets no answer.
            auto fresh = std::make_unique<PulseSoundPlayer>();
            int freshDone = 0;
            fresh->playSystemSound(1000, [&freshDone] { ++freshDone; });
            const std::unique_ptr<AudioFilePlayer::Playback> playback = recordings.open(recording, &error);
            QVERIFY2(playback, qPrintable(error));
            QString playbackError;
            playback->setErrorHandler([&playbackError](const QString& text) { playbackError = text; });
            playback->play();

            QTRY_VERIFY_WITH_TIMEOUT(beeps == 3 && fileEnded && freshDone == 1 && !playbackError.isEmpty(), 20000);
            QCOMPARE(*fileEnded, false);
            QVERIFY(!playback->isPlaying());
            QVERIFY2(playbackError.startsWith(AudioInput::kUnreachableText), qPrintable(playbackError));
            QVERIFY(logs.anyStartsWith("⚠️ PulseSoundPlayer: Tink.wav given up: Sound server not reachable"));
            fresh.reset();  // goes without waiting for the server
            qInfo("largest main-loop gap %lld ms over %d ticks", gaps.largestGapMs(), gaps.ticks());
            QVERIFY2(gaps.largestGapMs() < 100, qPrintable(QString::number(gaps.largestGapMs()) + " ms"));
        }

        std::optional<bool> ended;
        QString error;
        const std::unique_ptr<SoundPlayer::FilePlayer> again =
            sounds.openFile(PulseSoundPlayer::builtInSound(1054), &error);
        QVERIFY2(again, qPrintable(error));
        again->setFinishedHandler([&ended](bool ok) { ended = ok; });
        QVERIFY(again->play());
        QTRY_VERIFY_WITH_TIMEOUT(ended, 10000);
        QVERIFY(*ended);
    }

    // The real program: trigger presses while the server is stopped tell the user why nothing
    // records, and SIGTERM still ends it at once.
    void theProgramQuitsAtOnceWhileTheServerIsStopped() {
        const QString program = QStringLiteral(WT_PROGRAM_PATH);
        QVERIFY2(QFile::exists(program), qPrintable(program));
        localservice::LocalService service;
        QVERIFY(service.start());
        QVERIFY(service.startHealthHost() != 0);
        const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + "/Wispertail";
        QVERIFY(QDir().mkpath(config));
        const auto text = [](const QString& v) { return QJsonObject{{"text", v}}; };
        const QJsonObject values{{"service_base_url", text(service.baseUrl())},
                                 {"health_check_base_url", text(service.healthBaseUrl())},
                                 {"APIToken", text("wt-stopped-server-token")},
                                 {"HasLaunchedBefore", QJsonObject{{"bool", true}}},
                                 {"onboardingCompleted", QJsonObject{{"bool", true}}},
                                 {"HotkeyMigrationVersion", QJsonObject{{"int", 2}}},
                                 {"transcription_mode_key", text("function")}};
        QFile settings(config + "/com.wispertail.app.json");
        QVERIFY(settings.open(QIODevice::WriteOnly | QIODevice::Truncate));
        const QByteArray bytes =
            QJsonDocument(QJsonObject{{"domain", "com.wispertail.app"}, {"values", values}, {"large", QJsonArray{}}})
                .toJson();
        QCOMPARE(settings.write(bytes), bytes.size());
        settings.close();

        QProcess process;
        QByteArray output;
        testing_support::ScopeExit end([&] {
            if (QTest::currentTestFailed()) qWarning().noquote() << "program output:\n" << QString::fromUtf8(output);
            if (process.state() != QProcess::NotRunning) {
                process.kill();
                process.waitForFinished(5000);
            }
        });
        const auto saw = [&](const QByteArray& line) {
            output += process.readAll();
            return output.contains(line);
        };
        process.setProcessChannelMode(QProcess::MergedChannels);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove("QT_QPA_PLATFORM");  // the real X display
        process.setProcessEnvironment(env);
        process.start(program);
        QVERIFY(QTest::qWaitFor([&] { return saw("✅ Keyboard monitoring started"); }, 30000));
        // One press while the server answers: its beep and the microphone have used sound.
        QCOMPARE(QProcess::execute("xdotool", {"keydown", "105"}), 0);
        const bool recorded = QTest::qWaitFor([&] { return saw("Step 5: Muted, Waveform Shown & Recording Started"); }, 15000);
        QCOMPARE(QProcess::execute("xdotool", {"keyup", "105"}), 0);
        QVERIFY(recorded);
        QVERIFY(QTest::qWaitFor([&] { return saw("🛑 AudioRecorder: Stopping recording at "); }, 15000));
        // A press this soon after a dictation counts as a double trigger: wait as a user would.
        QTest::qWait(static_cast<int>(AudioRecorder::kDebounceSeconds * 1000) + 300);

        SoundServerPause pause;
        QVERIFY(pause.isStopped());
        // The trigger (Right Control on a keymap without XF86Fn), held past the long press, twice.
        for (int press = 1; press <= 2; ++press) {
            QCOMPARE(QProcess::execute("xdotool", {"keydown", "105"}), 0);
            QTest::qWait(800);
            QCOMPARE(QProcess::execute("xdotool", {"keyup", "105"}), 0);
            QVERIFY(QTest::qWaitFor(
                [&] {
                    saw({});
                    return output.count("The microphone did not open - Sound server not reachable") >= press;
                },
                15000));
        }
        QVERIFY(saw("⚠️ PulseSoundPlayer: "));

        QElapsedTimer elapsed;
        elapsed.start();
        QVERIFY(::kill(static_cast<pid_t>(process.processId()), SIGTERM) == 0);
        QVERIFY2(process.waitForFinished(2000), "SIGTERM was not honoured within 2 s");
        qInfo("ended %lld ms after SIGTERM", elapsed.elapsed());
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), 0);
        QVERIFY(saw("🔴 Shutting down Wispertail..."));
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
