// The recorder outside a dictation: calibration, level sources, devices, and
// the microphone service's decisions.
#include "notify/PermissionService.h"
#include "recording/MicrophoneService.h"
#include "recording/RecorderRig.h"
#include "support/DecodedAudio.h"
#include "support/FakePermissions.h"
#include "support/TestRegistry.h"

#include <QSignalSpy>
#include <QTest>

namespace {
std::shared_ptr<PcmBuffer> constantBuffer(float value, int frames, SampleFormat format = SampleFormat::float32) {
    auto buffer = std::make_shared<PcmBuffer>(AudioFormat{48000, 1, format}, frames);
    std::vector<float> samples(static_cast<size_t>(frames), value);
    buffer->setFromInterleavedFloat(samples.data(), frames);
    return buffer;
}
}  // namespace

class TestRecorderMonitoring : public QObject {
    Q_OBJECT

private slots:
    void calibrationThreshold_data() {
        QTest::addColumn<float>("noise");
        QTest::addColumn<double>("threshold");
        QTest::newRow("silent room: at least 0.002") << 0.0005f << 0.002;
        QTest::newRow("noisy room: at most 0.05") << 0.03f << 0.05;
        QTest::newRow("typical room: 2.5 times the noise") << 0.004f << 0.01;
    }
    void calibrationThreshold() {
        QFETCH(float, noise);
        QFETCH(double, threshold);
        RecorderRig rig;
        rig.recorder->startEnvironmentCalibration();
        QVERIFY(QTest::qWaitFor([&] { rig.settle(); return rig.input.isCapturing(); }, 2000));
        rig.feedConstant(1.0, noise);
        rig.run(2490);
        QVERIFY(!rig.env.defaults->containsStored(QStringLiteral("VADThreshold")));
        rig.run(10);
        QVERIFY(qAbs(rig.env.defaults->doubleOr(QStringLiteral("VADThreshold"), -1) - threshold) < 1e-6);
        QCOMPARE(rig.env.defaults->boolOr(QStringLiteral("UserHasCustomizedSensitivity"), false), true);
        QVERIFY(QTest::qWaitFor([&] { rig.settle(); return !rig.input.isCapturing(); }, 2000));
    }

    // A dictation begun during a calibration ends it unstored and records whole.
    void recordingDuringCalibration() {
        RecorderRig rig([](Defaults& d) { d.set(QStringLiteral("keep_audio_recordings"), true); });
        rig.service.enqueue(QStringLiteral("POST"), QStringLiteral("/api/transcribe"),
                            localservice::ScriptedReply::json(500, R"({"success":false,"error":"kept"})"));
        rig.recorder->startEnvironmentCalibration();
        QVERIFY(QTest::qWaitFor([&] { rig.settle(); return rig.input.isCapturing(); }, 2000));
        rig.feedConstant(1.0, 0.01f);
        rig.run(800);
        rig.begin();
        QVERIFY(!rig.recorder->isCalibratingEnvironment());
        rig.liveRecognizer.emitSpeechStart();
        for (int i = 0; i < 10; ++i) {
            rig.speak(0.5);
            rig.run(500, 50);
        }
        rig.recorder->stopRecording();
        QVERIFY(rig.finish());
        QVERIFY(!rig.env.defaults->containsStored(QStringLiteral("VADThreshold")));
        QVERIFY(!rig.logs.anyStartsWith(QStringLiteral("🎯 Calibration Complete")));
        const QStringList files = rig.recordingFiles();
        QCOMPARE(files.size(), 1);
        const DecodedAudio decoded = DecodedAudio::decode(rig.recordings->recordingsDirectory() + '/' + files.first());
        QVERIFY(qAbs(decoded.seconds() - 5.0) < 0.1);
    }

    // Sources that started during a recording get their buffers back after it,
    // and the microphone closes once they stop.
    void restorationClosesWithItsSources() {
        RecorderRig rig;
        rig.begin();
        rig.recorder->startMonitoring(AudioRecorder::kSettingsSource);
        int levels = 0;
        rig.recorder->addAudioLevelObserver([&levels](float) { ++levels; });
        rig.liveRecognizer.emitSpeechStart();
        rig.speak(0.5);
        rig.recorder->stopRecording();
        QVERIFY(rig.finish());
        QVERIFY(rig.recorder->activeMonitors().contains(AudioRecorder::kRestorationSource));
        levels = 0;
        rig.speak(0.2);
        rig.settle();
        QVERIFY(levels > 0);
        QVERIFY(rig.input.isCapturing());
        rig.recorder->stopMonitoring(AudioRecorder::kSettingsSource);
        QVERIFY(rig.recorder->activeMonitors().isEmpty());
        QVERIFY(QTest::qWaitFor([&] { rig.settle(); return !rig.input.isCapturing(); }, 2000));
    }

    // Stopping a source while recording must not take the recording's buffers.
    void sourceStoppedDuringRecordingKeepsTheFile() {
        RecorderRig rig([](Defaults& d) { d.set(QStringLiteral("keep_audio_recordings"), true); });
        rig.service.enqueue(QStringLiteral("POST"), QStringLiteral("/api/transcribe"),
                            localservice::ScriptedReply::json(500, R"({"success":false,"error":"kept"})"));
        rig.begin();
        rig.recorder->startMonitoring(AudioRecorder::kSettingsSource);
        rig.liveRecognizer.emitSpeechStart();
        rig.speak(0.5);
        rig.recorder->stopMonitoring(AudioRecorder::kSettingsSource);
        rig.speak(0.5);
        rig.settle();
        rig.recorder->stopRecording();
        QVERIFY(rig.finish());
        const QStringList files = rig.recordingFiles();
        QCOMPARE(files.size(), 1);
        // Both halves reached the file.
        const DecodedAudio decoded = DecodedAudio::decode(rig.recordings->recordingsDirectory() + '/' + files.first());
        QVERIFY2(qAbs(decoded.seconds() - 1.0) < 0.1, qPrintable(QString::number(decoded.seconds())));
    }

    void levelInDecibels_data() {
        QTest::addColumn<float>("value");
        QTest::addColumn<int>("frames");
        QTest::addColumn<int>("format");
        QTest::addColumn<float>("level");
        QTest::newRow("full scale is 0 dB") << 1.0f << 1024 << int(SampleFormat::float32) << 0.0f;
        QTest::newRow("0.1 is -20 dB") << 0.1f << 1024 << int(SampleFormat::float32) << -20.0f;
        QTest::newRow("silence is floored at -180 dB") << 0.0f << 1024 << int(SampleFormat::float32) << -180.0f;
        QTest::newRow("16-bit samples give -80") << 0.5f << 1024 << int(SampleFormat::int16) << -80.0f;
        QTest::newRow("no frames give -80") << 0.5f << 0 << int(SampleFormat::float32) << -80.0f;
    }
    void levelInDecibels() {
        QFETCH(float, value);
        QFETCH(int, frames);
        QFETCH(int, format);
        QFETCH(float, level);
        const auto buffer = constantBuffer(value, std::max(frames, 1), static_cast<SampleFormat>(format));
        buffer->setFrameLength(frames);
        QVERIFY(qAbs(AudioRecorder::calculateLevel(*buffer) - level) < 0.01f);
    }

    void selectedMicrophoneUnplugged() {
        RecorderRig rig([](Defaults& d) { d.set(QStringLiteral("SelectedMicrophone"), QStringLiteral("mic1")); });
        QSignalSpy posted(&rig.notifications, &NotificationCenter::posted);
        rig.recorder->startMonitoring(AudioRecorder::kSettingsSource);
        QVERIFY(QTest::qWaitFor([&] { rig.settle(); return rig.input.isCapturing(); }, 2000));
        rig.recorder->audioDeviceWasDisconnected(QStringLiteral("other"));
        QVERIFY(rig.recorder->selectedMicrophoneID());
        rig.recorder->audioDeviceWasDisconnected(QStringLiteral("mic1"));
        rig.settle();
        QVERIFY(!rig.recorder->selectedMicrophoneID());
        QCOMPARE(rig.env.defaults->stringOr(QStringLiteral("SelectedMicrophone")), QStringLiteral("Default"));
        int changed = 0;
        for (const auto& args : posted)
            if (args.at(0).toString() == QLatin1String("AudioInputChanged")) ++changed;
        QCOMPARE(changed, 1);
        QVERIFY(QTest::qWaitFor([&] { rig.settle(); return !rig.input.isCapturing(); }, 2000));
    }

    void microphoneSwitch_data() {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("message");
        QTest::newRow("nothing stored") << QVariant() << true << QStringLiteral("Using system default");
        QTest::newRow("Default") << QVariant(QStringLiteral("Default")) << true << QStringLiteral("Using system default");
        QTest::newRow("system audio needs no switch")
            << QVariant(QStringLiteral("SYSTEM_AUDIO")) << true << QStringLiteral("System Audio mode selected");
        QTest::newRow("a known microphone") << QVariant(QStringLiteral("mic1")) << true << QStringLiteral("Microphone updated");
        QTest::newRow("an unknown device fails")
            << QVariant(QStringLiteral("nope")) << false << QStringLiteral("Failed to set input device");
    }
    void microphoneSwitch() {
        QFETCH(QVariant, stored);
        QFETCH(bool, ok);
        QFETCH(QString, message);
        RecorderRig rig;
        if (stored.isValid()) rig.env.defaults->set(QStringLiteral("SelectedMicrophone"), stored);
        std::optional<std::pair<bool, QString>> result;
        rig.recorder->updateSelectedMicrophoneAsync(
            {}, [&](bool success, const std::optional<QString>& text) { result = {success, text.value_or(QString())}; });
        QVERIFY(QTest::qWaitFor([&] { return result.has_value(); }, 3000));
        QCOMPARE(result->first, ok);
        QCOMPARE(result->second, message);
    }

    void calibrationDecision_data() {
        QTest::addColumn<bool>("onboarded");
        QTest::addColumn<bool>("accessibility");
        QTest::addColumn<bool>("customized");
        QTest::addColumn<bool>("should");
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("all granted") << true << true << false << true
                                     << QStringList{"   🎬 Onboarding Completed: ✅ Yes", "   🔐 Required Permissions: ✅ All Granted",
                                                    "   🎯 Should Calibrate: ✅ Yes"};
        QTest::newRow("customized sensitivity") << true << true << true << false
                                                << QStringList{"   🎯 Should Calibrate: ❌ No",
                                                               "      Reason: User has customized sensitivity"};
        QTest::newRow("accessibility missing") << true << false << false << false
                                               << QStringList{"   🔐 Required Permissions: ❌ Missing",
                                                              "      Missing: accessibility"};
        QTest::newRow("onboarding not finished") << false << true << false << false
                                                 << QStringList{"   🎬 Onboarding Completed: ❌ No"};
    }
    void calibrationDecision() {
        QFETCH(bool, onboarded);
        QFETCH(bool, accessibility);
        QFETCH(bool, customized);
        QFETCH(bool, should);
        QFETCH(QStringList, lines);
        TestEnvironment env;
        LogCapture logs;
        FakePermissions probes;
        probes.setAccessibility(accessibility);
        LanguageMapper languages(*env.defaults);
        PermissionService permissions(probes, languages);
        for (auto type : {PermissionService::PermissionType::microphone, PermissionService::PermissionType::speechRecognition,
                          PermissionService::PermissionType::accessibility})
            permissions.checkStatus(type);
        QVERIFY(QTest::qWaitFor([&] {
            return permissions.statusOf(PermissionService::PermissionType::accessibility) !=
                   PermissionService::PermissionStatus::checking;
        }, 3000));
        QTest::qWait(50);
        env.defaults->set(QStringLiteral("onboardingCompleted"), onboarded);
        env.defaults->set(QStringLiteral("UserHasCustomizedSensitivity"), customized);
        MicrophoneService service(*env.defaults, env.clock, permissions);
        QCOMPARE(service.shouldPerformStartupCalibration(), should);
        for (const QString& line : lines) QVERIFY2(logs.contains(line), qPrintable(logs.lines.join('\n')));
    }

    void microphoneAccessPolicy() {
        TestEnvironment env;
        LogCapture logs;
        FakePermissions probes;
        LanguageMapper languages(*env.defaults);
        PermissionService permissions(probes, languages);
        MicrophoneService service(*env.defaults, env.clock, permissions);
        QVERIFY(service.canUseMicrophone());
        env.defaults->set(QStringLiteral("audio_input_source"), QStringLiteral("mic"));
        QVERIFY(service.canUseMicrophone());
        env.defaults->set(QStringLiteral("audio_input_source"), QStringLiteral("system"));
        QVERIFY(!service.canUseMicrophone());
        QVERIFY(logs.contains(QStringLiteral("🚫 MicrophoneService: Access DENIED (Strict System Audio Mode)")));
    }
};

WT_TEST(TestRecorderMonitoring)
#include "TestRecorderMonitoring.moc"
