// The recorder outside a dictation: calibration, level sources, devices, and
// the microphone service's decisions.
#include "notify/PermissionService.h"
#include "recording/MicrophoneService.h"
#include "recording/RecorderRig.h"
#include "support/DecodedAudio.h"
#include "support/EventDrain.h"
#include "support/FakePermissions.h"
#include "support/TestRegistry.h"

#include <QSignalSpy>
#include <QTest>

namespace {
// The buffer is mono, so frames and samples are the same count. A constant signal has its own
// value as RMS, which makes the expected results easy to work out: 0.1 gives 20 * log10(0.1) = -20
// dB.
std::shared_ptr<PcmBuffer> constantBuffer(float value, int frames, SampleFormat format = SampleFormat::float32) {
    auto buffer = std::make_shared<PcmBuffer>(AudioFormat{48000, 1, format}, frames);
    std::vector<float> samples(static_cast<size_t>(frames), value);
    buffer->setFromInterleavedFloat(samples.data(), frames);
    return buffer;
}
}  // namespace

// Capturing starts and stops asynchronously, so the tests poll isCapturing() and call settle() on
// each round. The calibration period, in contrast, moves forward through rig.run(), given in
// milliseconds, which lets a test stop 10 ms before its end and look.
class TestRecorderMonitoring : public QObject {
    Q_OBJECT

private slots:
    // The threshold is 2.5 times the loudest noise, held between 0.002 and 0.05. 0.0005 gives
    // 0.00125 and is raised to 0.002, 0.03 gives 0.075 and is cut to 0.05, and 0.004 gives 0.01
    // unchanged.
    void calibrationThreshold_data() {
        QTest::addColumn<float>("noise");
        QTest::addColumn<double>("threshold");
        QTest::addColumn<QString>("logLine");
        QTest::newRow("silent room: at least 0.002")
            << 0.0005f << 0.002 << "🎯 Calibration Complete. Max Noise RMS: 0.0005. New Threshold: 0.002";
        QTest::newRow("noisy room: at most 0.05")
            << 0.03f << 0.05 << "🎯 Calibration Complete. Max Noise RMS: 0.03. New Threshold: 0.05";
        // 0.004 times 2.5 in 32 bits.
        QTest::newRow("typical room: 2.5 times the noise")
            << 0.004f << 0.01 << "🎯 Calibration Complete. Max Noise RMS: 0.004. New Threshold: 0.010000001";
    }
    void calibrationThreshold() {
        QFETCH(float, noise);
        QFETCH(double, threshold);
        QFETCH(QString, logLine);
        RecorderRig rig;
        rig.recorder->startEnvironmentCalibration();
        // The input must be open before the noise is fed, otherwise there is nothing to receive
        // it.
        QVERIFY(QTest::qWaitFor([&] { rig.settle(); return rig.input.isCapturing(); }, 2000));
        rig.feedConstant(1.0, noise);
        // 2490 and 10 ms together are the 2500 ms of a calibration. Nothing may be stored before
        // the end, because a value written early would come from an unfinished measurement.
        rig.run(2490);
        QVERIFY(!rig.env.defaults->containsStored(QStringLiteral("VADThreshold")));
        rig.run(10);
        // The fallback of -1 makes a missing value fail. The tolerance is needed because the
        // product is formed in 32 bits and comes out as 0.010000001 instead of 0.01.
        QVERIFY(qAbs(rig.env.defaults->doubleOr(QStringLiteral("VADThreshold"), -1) - threshold) < 1e-6);
        // A finished calibration sets this flag itself. The startup decision refuses when the flag
        // is set, so a stored result is not measured over again at a later start.
        QCOMPARE(rig.env.defaults->boolOr(QStringLiteral("UserHasCustomizedSensitivity"), false), true);
        QVERIFY(rig.logs.contains("🎯 Starting environment calibration..."));
        QVERIFY2(rig.logs.contains(logLine), qPrintable(rig.logs.lines().filter("Calibration Complete").join('\n')));
        QVERIFY(QTest::qWaitFor([&] { rig.settle(); return !rig.input.isCapturing(); }, 2000));
    }

    // A second start measures afresh; the first one's end finishes for both.
    void aSecondCalibrationResetsTheMaximum() {
        RecorderRig rig;
        rig.recorder->startEnvironmentCalibration();
        QVERIFY(QTest::qWaitFor([&] { rig.settle(); return rig.input.isCapturing(); }, 2000));
        rig.feedConstant(0.512, 0.03f);  // 24 whole buffers: nothing loud is left over for the next feed
        rig.run(1000);
        // The second start comes 1000 ms after the first. It clears the measured maximum but does
        // not extend the time: 1000 + 1490 + 10 is again 2500 ms from the first start.
        rig.recorder->startEnvironmentCalibration();
        rig.feedConstant(0.512, 0.004f);
        rig.run(1490);
        QVERIFY(!rig.env.defaults->containsStored(QStringLiteral("VADThreshold")));
        rig.run(10);
        QVERIFY(!rig.recorder->isCalibratingEnvironment());
        // 0.01 is 2.5 times the second noise of 0.004. Had the 0.03 from before the restart
        // survived, the result would be the upper limit of 0.05.
        QVERIFY(qAbs(rig.env.defaults->doubleOr(QStringLiteral("VADThreshold"), -1) - 0.01) < 1e-6);
        QVERIFY(QTest::qWaitFor([&] { rig.settle(); return !rig.input.isCapturing(); }, 2000));
    }

    // A dictation begun during a calibration ends it unstored and records whole.
    void recordingDuringCalibration() {
        // Recordings are kept so that there is a file to decode after the dictation has ended.
        RecorderRig rig([](Defaults& d) { d.set(QStringLiteral("keep_audio_recordings"), true); });
        rig.service.enqueue(QStringLiteral("POST"), QStringLiteral("/api/transcribe"),
                            localservice::ScriptedReply::json(500, R"({"success":false,"error":"kept"})"));
        rig.recorder->startEnvironmentCalibration();
        QVERIFY(QTest::qWaitFor([&] { rig.settle(); return rig.input.isCapturing(); }, 2000));
        rig.feedConstant(1.0, 0.01f);
        // 800 ms is well inside the 2500 ms, so the calibration is still measuring when the
        // dictation begins.
        rig.run(800);
        rig.begin();
        QVERIFY(!rig.recorder->isCalibratingEnvironment());
        rig.liveRecognizer.emitSpeechStart();
        // Ten rounds of half a second make 5 s of speech and carry the time past the moment at
        // which the calibration would have ended. If that end were still pending, it would strike
        // in the middle of the recording.
        for (int i = 0; i < 10; ++i) {
            rig.speak(0.5);
            rig.run(500, 50);
        }
        rig.recorder->stopRecording();
        QVERIFY(rig.finish());
        // Noise had been measured by then, but an interrupted calibration must not turn it into a
        // threshold.
        QVERIFY(!rig.env.defaults->containsStored(QStringLiteral("VADThreshold")));
        QVERIFY(!rig.logs.anyStartsWith(QStringLiteral("🎯 Calibration Complete")));
        const QStringList files = rig.recordingFiles();
        QCOMPARE(files.size(), 1);
        const DecodedAudio decoded = DecodedAudio::decode(rig.recordings->recordingsDirectory() + '/' + files.first());
        // The file should hold the whole 5 s. Closing the input or losing the buffers when the
        // calibration time ran out would leave it clearly shorter.
        QVERIFY(qAbs(decoded.seconds() - 5.0) < 0.1);
    }

    // Sources that started during a recording get their buffers back after it,
    // and the microphone closes once they stop.
    void restorationClosesWithItsSources() {
        RecorderRig rig;
        rig.begin();
        // The source is added while the recording has the input, so it has to wait for its buffers
        // until the recording is over.
        rig.recorder->startMonitoring(AudioRecorder::kSettingsSource);
        int levels = 0;
        rig.recorder->addAudioLevelObserver([&levels](float) { ++levels; });
        rig.liveRecognizer.emitSpeechStart();
        rig.speak(0.5);
        rig.recorder->stopRecording();
        QVERIFY(rig.finish());
        QVERIFY(rig.recorder->activeMonitors().contains(AudioRecorder::kRestorationSource));
        // The recording feeds the observers as well, so the counter is reset to count just the
        // levels that arrive after it.
        levels = 0;
        rig.speak(0.2);
        rig.settle();
        QVERIFY(levels > 0);
        QVERIFY(rig.input.isCapturing());
        // The restoration source is never stopped by name. It exists for the sake of the other
        // sources and has to leave with the last of them, or the microphone would stay open with
        // nobody listening.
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
        // Starts and stops within the recording, with half a second of speech before the stop and
        // half a second after it.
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
        // A recording that lost its buffers when the source stopped would end near 0.5 s, well
        // outside the tolerance around 1.0.
        QVERIFY2(qAbs(decoded.seconds() - 1.0) < 0.1, qPrintable(QString::number(decoded.seconds())));
    }

    // Outside a recording the detector's level reports feed the level observers;
    // during one the buffer handler feeds them itself.
    void detectorLevelsReachObserversOnlyOutsideARecording() {
        RecorderRig rig;
        QList<float> observed, updated;
        rig.recorder->addAudioLevelObserver([&](float level) { observed << level; });
        rig.recorder->setOnAudioLevelUpdate([&](float level) { updated << level; });
        // The recorder is called directly in the detector's place. The level is passed on through
        // the event queue, so the queue must be drained before the lists are compared.
        rig.recorder->speechDetectionAudioLevel(0.25f, 0.5);
        QVERIFY(testing_support::drainPostedEvents());
        // Both routes, the added observer and the single callback, must get the value exactly
        // once. 0.25 and 0.125 are exact in binary, so comparing for equality works.
        QCOMPARE(observed, QList<float>{0.25f});
        QCOMPARE(updated, QList<float>{0.25f});
        rig.begin();
        QVERIFY(rig.recorder->isRecording());
        // Starting the recording may already have produced levels, so both lists begin empty for
        // the second half.
        observed.clear();
        updated.clear();
        rig.recorder->speechDetectionAudioLevel(0.125f, 1.0);
        QVERIFY(testing_support::drainPostedEvents());
        // Looks for the detector's value instead of an empty list, because the recording may
        // report levels of its own in the meantime.
        QVERIFY(!observed.contains(0.125f));
        QVERIFY(!updated.contains(0.125f));
    }

    void detectionCompleteLogsTheTotal_data() {
        QTest::addColumn<QList<SpeechSegment>>("segments");
        QTest::addColumn<QString>("line");
        QTest::newRow("none") << QList<SpeechSegment>{} << "✅ Speech detection complete - Total: 0.0s";
        // The lengths 1.0 and 0.5 are added. The pause between 1.0 and 2.0 does not count, so the
        // total is 1.5 and not 2.5.
        QTest::newRow("two add up") << QList<SpeechSegment>{{0.0, 1.0}, {2.0, 2.5}}
                                    << "✅ Speech detection complete - Total: 1.5s";
    }
    void detectionCompleteLogsTheTotal() {
        QFETCH(QList<SpeechSegment>, segments);
        QFETCH(QString, line);
        RecorderRig rig;
        rig.recorder->speechDetectionDidComplete(segments);
        QVERIFY2(rig.logs.contains(line), qPrintable(rig.logs.lines().filter("complete").join('\n')));
    }

    void levelInDecibels_data() {
        QTest::addColumn<float>("value");
        QTest::addColumn<int>("frames");
        QTest::addColumn<int>("format");
        QTest::addColumn<int>("pattern");  // 0: every frame holds the value; 1: only frames 0, 4, 8, ...; 2: all others
        QTest::addColumn<float>("level");
        QTest::newRow("full scale is 0 dB") << 1.0f << 1024 << int(SampleFormat::float32) << 0 << 0.0f;
        QTest::newRow("0.1 is -20 dB") << 0.1f << 1024 << int(SampleFormat::float32) << 0 << -20.0f;
        // The logarithm of zero has no finite value, so silence needs a floor; -180 dB corresponds
        // to an amplitude of 1e-9.
        QTest::newRow("silence is floored at -180 dB") << 0.0f << 1024 << int(SampleFormat::float32) << 0 << -180.0f;
        // A buffer that cannot be measured gives a fixed -80. As float samples 0.5 would be about
        // -6 dB, so this row and the next show that the samples are not looked at.
        QTest::newRow("16-bit samples give -80") << 0.5f << 1024 << int(SampleFormat::int16) << 0 << -80.0f;
        QTest::newRow("no frames give -80") << 0.5f << 0 << int(SampleFormat::float32) << 0 << -80.0f;
        // Only every fourth frame is measured.
        QTest::newRow("loud on the measured frames only is 0 dB")
            << 1.0f << 1024 << int(SampleFormat::float32) << 1 << 0.0f;
        // Three quarters of the frames are at full scale here, yet the result is silence.
        // Averaging over all frames would give about -1.2 dB.
        QTest::newRow("loud between the measured frames only is -180 dB")
            << 1.0f << 1024 << int(SampleFormat::float32) << 2 << -180.0f;
    }
    void levelInDecibels() {
        QFETCH(float, value);
        QFETCH(int, frames);
        QFETCH(int, format);
        QFETCH(int, pattern);
        QFETCH(float, level);
        // At least one frame is allocated even in the row without frames; the length is set to
        // zero further down.
        const auto buffer = constantBuffer(value, std::max(frames, 1), static_cast<SampleFormat>(format));
        // The two comparisons agree where the value belongs. With pattern 1, frame 4 gives true ==
        // true and is loud, while frame 5 gives false == true and is silent; with pattern 2 it is
        // the other way round. The patterns write through the float channel, so they may be used
        // with float32 rows only.
        if (pattern > 0)
            for (int i = 0; i < frames; ++i)
                buffer->floatChannelData(0)[i] = (i % 4 == 0) == (pattern == 1) ? value : 0.0f;
        buffer->setFrameLength(frames);
        QVERIFY(qAbs(AudioRecorder::calculateLevel(*buffer) - level) < 0.01f);
    }

    void selectedMicrophoneUnplugged() {
        RecorderRig rig([](Defaults& d) { d.set(QStringLiteral("SelectedMicrophone"), QStringLiteral("mic1")); });
        // The spy has to exist before the device goes away, as it records just what is posted from
        // now on.
        QSignalSpy posted(&rig.notifications, &NotificationCenter::posted);
        rig.recorder->startMonitoring(AudioRecorder::kSettingsSource);
        QVERIFY(QTest::qWaitFor([&] { rig.settle(); return rig.input.isCapturing(); }, 2000));
        // Losing a device that is not in use must leave the selection alone.
        rig.recorder->audioDeviceWasDisconnected(QStringLiteral("other"));
        QVERIFY(rig.recorder->selectedMicrophoneID());
        rig.recorder->audioDeviceWasDisconnected(QStringLiteral("mic1"));
        rig.settle();
        // Once the selected device is gone, memory and storage must agree: no identifier is held
        // and "Default" is stored, so a later start does not look for the missing microphone.
        QVERIFY(!rig.recorder->selectedMicrophoneID());
        QCOMPARE(rig.env.defaults->stringOr(QStringLiteral("SelectedMicrophone")), QStringLiteral("Default"));
        // Other notifications may be posted as well, so they are filtered by name. Exactly one is
        // expected, since a second would make listeners handle the same change twice.
        int changed = 0;
        for (const auto& args : posted)
            if (args.at(0).toString() == QLatin1String("AudioInputChanged")) ++changed;
        QCOMPARE(changed, 1);
        QVERIFY(QTest::qWaitFor([&] { rig.settle(); return !rig.input.isCapturing(); }, 2000));
    }

    // An invalid QVariant means that nothing is stored at all, which must give the same result as
    // the stored word "Default". The system audio values are accepted although they are no
    // devices.
    void microphoneSwitch_data() {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("message");
        QTest::newRow("nothing stored") << QVariant() << true << QStringLiteral("Using system default");
        QTest::newRow("Default") << QVariant(QStringLiteral("Default")) << true << QStringLiteral("Using system default");
        QTest::newRow("system audio needs no switch")
            << QVariant(QStringLiteral("SYSTEM_AUDIO")) << true << QStringLiteral("System Audio mode selected");
        QTest::newRow("system audio with the microphone needs no switch either")
            << QVariant(QStringLiteral("SYSTEM_AUDIO_WITH_MIC")) << true << QStringLiteral("System Audio mode selected");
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
        // Empty until the callback has run, which may be after the call returns. The wait below
        // therefore looks for a result and not for a successful one, so that the failing row
        // finishes too.
        std::optional<std::pair<bool, QString>> result;
        rig.recorder->updateSelectedMicrophoneAsync(
            {}, [&](bool success, const std::optional<QString>& text) { result = {success, text.value_or(QString())}; });
        QVERIFY(QTest::qWaitFor([&] { return result.has_value(); }, 3000));
        QCOMPARE(result->first, ok);
        QCOMPARE(result->second, message);
        // Even without a switch the mode stays selected under its own name, and the input's log
        // must show no attempt to change the default device.
        if (message == QLatin1String("System Audio mode selected")) {
            QCOMPARE(rig.recorder->selectedMicrophoneID(), std::optional<QString>(stored.toString()));
            QVERIFY(!rig.input.log().join('\n').contains(QStringLiteral("setDefault")));
        }
    }

    void calibrationDecision_data() {
        QTest::addColumn<bool>("onboarded");
        QTest::addColumn<bool>("microphone");
        QTest::addColumn<bool>("speech");
        QTest::addColumn<bool>("accessibility");
        QTest::addColumn<bool>("customized");
        QTest::addColumn<bool>("should");
        QTest::addColumn<QStringList>("lines");
        // Lines that must not appear. They catch a reason given for a refusal that had another
        // cause.
        QTest::addColumn<QStringList>("absent");
        // Each refusing row differs from the first by one condition only.
        QTest::newRow("all granted")
            << true << true << true << true << false << true
            << QStringList{"📊 Startup Calibration Check:", "   🎬 Onboarding Completed: ✅ Yes",
                           "   🔐 Required Permissions: ✅ All Granted", "   🎯 Should Calibrate: ✅ Yes"}
            << QStringList{"      Reason: User has customized sensitivity"};
        // With all permissions granted and onboarding done, the customized flag alone refuses and
        // is named as the reason. A value the user has chosen is not to be overwritten.
        QTest::newRow("customized sensitivity")
            << true << true << true << true << true << false
            << QStringList{"   🔐 Required Permissions: ✅ All Granted", "   🎯 Should Calibrate: ❌ No",
                           "      Reason: User has customized sensitivity"}
            << QStringList{};
        QTest::newRow("microphone missing")
            << true << false << true << true << false << false
            << QStringList{"   🔐 Required Permissions: ❌ Missing", "      Missing: microphone",
                           "   🎯 Should Calibrate: ❌ No"}
            << QStringList{"      Reason: User has customized sensitivity"};
        // On-device recognition is an extra: a language without a model still calibrates.
        QTest::newRow("no on-device model")
            << true << true << false << true << false << true
            << QStringList{"   🔐 Required Permissions: ✅ All Granted", "   🎯 Should Calibrate: ✅ Yes"}
            << QStringList{"      Missing: speech recognition"};
        QTest::newRow("accessibility missing")
            << true << true << true << false << false << false
            << QStringList{"   🔐 Required Permissions: ❌ Missing", "      Missing: accessibility"} << QStringList{};
        // Missing permissions share one line, with the microphone before accessibility and a comma
        // between them.
        QTest::newRow("two missing are joined")
            << true << false << true << false << false << false
            << QStringList{"      Missing: microphone, accessibility"} << QStringList{};
        QTest::newRow("onboarding not finished")
            << false << true << true << true << false << false
            << QStringList{"   🎬 Onboarding Completed: ❌ No", "   🔐 Required Permissions: ✅ All Granted",
                           "   🎯 Should Calibrate: ❌ No"}
            << QStringList{};
    }
    void calibrationDecision() {
        QFETCH(bool, onboarded);
        QFETCH(bool, microphone);
        QFETCH(bool, speech);
        QFETCH(bool, accessibility);
        QFETCH(bool, customized);
        QFETCH(bool, should);
        QFETCH(QStringList, lines);
        QFETCH(QStringList, absent);
        TestEnvironment env;
        LogCapture logs;
        FakePermissions probes;
        probes.setMicrophone(microphone);
        probes.setAccessibility(accessibility);
        // An empty list of locales stands for a system on which no language can be recognised on
        // the device.
        if (!speech) probes.setSpeechLocales({});
        LanguageMapper languages(*env.defaults);
        PermissionService permissions(probes, languages);
        int answered = 0;
        for (auto type : {PermissionService::PermissionType::microphone, PermissionService::PermissionType::speechRecognition,
                          PermissionService::PermissionType::accessibility})
            permissions.checkStatus(type, [&] { ++answered; });
        // Answers arrive later through callbacks, so all three must be in before the decision is
        // asked for. An open one would count as missing and spoil the rows that expect a grant.
        QTRY_COMPARE_WITH_TIMEOUT(answered, 3, 10000);
        env.defaults->set(QStringLiteral("onboardingCompleted"), onboarded);
        env.defaults->set(QStringLiteral("UserHasCustomizedSensitivity"), customized);
        MicrophoneService service(*env.defaults, env.clock, permissions);
        QCOMPARE(service.shouldPerformStartupCalibration(), should);
        for (const QString& line : lines) QVERIFY2(logs.contains(line), qPrintable(logs.lines().join('\n')));
        for (const QString& line : absent) QVERIFY2(!logs.contains(line), qPrintable(line));
        // This covers the row without a model too: missing speech recognition must not be reported
        // as a missing permission.
        if (microphone && accessibility) QVERIFY(!logs.anyStartsWith("      Missing: "));
    }

    // A permission whose answer has not come yet counts as missing, not as granted.
    void anUnansweredPermissionIsMissing_data() {
        QTest::addColumn<int>("unchecked");
        QTest::addColumn<QString>("missing");
        QTest::newRow("microphone") << int(PermissionService::PermissionType::microphone) << "microphone";
        QTest::newRow("accessibility") << int(PermissionService::PermissionType::accessibility) << "accessibility";
    }
    void anUnansweredPermissionIsMissing() {
        QFETCH(int, unchecked);
        QFETCH(QString, missing);
        TestEnvironment env;
        LogCapture logs;
        FakePermissions probes;
        LanguageMapper languages(*env.defaults);
        PermissionService permissions(probes, languages);
        int answered = 0;
        // Asks for all but one permission. The fake would grant that one as well, so it is the
        // absent answer, not a refusal, that is reported.
        for (auto type : {PermissionService::PermissionType::microphone, PermissionService::PermissionType::speechRecognition,
                          PermissionService::PermissionType::accessibility})
            if (int(type) != unchecked) permissions.checkStatus(type, [&] { ++answered; });
        // Two answers are expected, as the third question was never put.
        QTRY_COMPARE_WITH_TIMEOUT(answered, 2, 10000);
        env.defaults->set(QStringLiteral("onboardingCompleted"), true);
        MicrophoneService service(*env.defaults, env.clock, permissions);
        QVERIFY(!service.shouldPerformStartupCalibration());
        QVERIFY2(logs.contains("      Missing: " + missing), qPrintable(logs.lines().join('\n')));
    }

    void startupCalibrationRunsThroughTheRecorder() {
        {
            TestEnvironment env;
            LogCapture logs;
            FakePermissions probes;
            LanguageMapper languages(*env.defaults);
            PermissionService permissions(probes, languages);
            MicrophoneService service(*env.defaults, env.clock, permissions);
            bool done = false;
            // No recorder is set. The completion must still run, and before the call returns, or a
            // caller waiting for it would hang. The log must hold the error and nothing else.
            service.performStartupCalibration([&] { done = true; });
            QVERIFY(done);
            QCOMPARE(logs.lines(),
                     QStringList{QStringLiteral("❌ MicrophoneService: AudioRecorder not available for calibration")});
        }
        RecorderRig rig;
        FakePermissions probes;
        LanguageMapper languages(*rig.env.defaults);
        PermissionService permissions(probes, languages);
        MicrophoneService service(*rig.env.defaults, rig.env.clock, permissions);
        // A plain pointer that the service does not own. The rig is declared before the service
        // and so lives longer.
        service.audioRecorder = rig.recorder.get();
        rig.logs.clear();
        bool done = false;
        service.performStartupCalibration([&] { done = true; });
        QVERIFY(rig.recorder->isCalibratingEnvironment());
        QVERIFY(rig.logs.contains("🎯 Starting automatic environment calibration..."));
        QVERIFY(rig.logs.contains("🔇 Learning ambient noise levels for optimal voice detection"));
        // Stops 10 ms short of the 2500 ms. The completion and the success line belong to the end
        // of the calibration, not to its start, so neither may be there yet.
        rig.run(2490);
        QVERIFY(!done);
        QVERIFY(!rig.logs.contains("✅ Startup calibration complete - voice detection optimized!"));
        rig.run(10);
        QVERIFY(done);
        QVERIFY(rig.logs.contains("✅ Startup calibration complete - voice detection optimized!"));
        QVERIFY(!rig.recorder->isCalibratingEnvironment());
    }

    void delayedCalibrationAsksFirst_data() {
        QTest::addColumn<bool>("customized");
        QTest::newRow("never customised: runs") << false;
        QTest::newRow("customised: stays away") << true;
    }
    void delayedCalibrationAsksFirst() {
        QFETCH(bool, customized);
        // The settings are written while the rig is being built, so they are in place before the
        // recorder or the service reads them.
        RecorderRig rig([&](Defaults& d) {
            d.set(QStringLiteral("onboardingCompleted"), true);
            d.set(QStringLiteral("UserHasCustomizedSensitivity"), customized);
        });
        FakePermissions probes;
        LanguageMapper languages(*rig.env.defaults);
        PermissionService permissions(probes, languages);
        int answered = 0;
        for (auto type : {PermissionService::PermissionType::microphone, PermissionService::PermissionType::speechRecognition,
                          PermissionService::PermissionType::accessibility})
            permissions.checkStatus(type, [&] { ++answered; });
        // The delayed start asks the same question as shouldPerformStartupCalibration(), so the
        // permissions must be answered first; otherwise the row that should run would be refused.
        QTRY_COMPARE_WITH_TIMEOUT(answered, 3, 10000);
        MicrophoneService service(*rig.env.defaults, rig.env.clock, permissions);
        service.audioRecorder = rig.recorder.get();
        rig.logs.clear();
        service.triggerDelayedCalibration();
        QVERIFY(rig.logs.lines().isEmpty());  // returns at once; the decision comes later
        // The decision waits in the event queue, and draining it runs the check without real
        // waiting.
        QVERIFY(testing_support::drainPostedEvents());
        QVERIFY(rig.logs.contains("📊 Startup Calibration Check:"));
        // The check is logged in both rows, but the trigger line and the calibration itself appear
        // just where the sensitivity was never customized.
        QCOMPARE(rig.logs.contains("🎯 Triggering delayed startup calibration..."), !customized);
        QCOMPARE(rig.recorder->isCalibratingEnvironment(), !customized);
    }

    void microphoneAccessPolicy() {
        TestEnvironment env;
        LogCapture logs;
        FakePermissions probes;
        LanguageMapper languages(*env.defaults);
        PermissionService permissions(probes, languages);
        MicrophoneService service(*env.defaults, env.clock, permissions);
        // With nothing stored the microphone is allowed, so a fresh installation is not locked
        // out.
        QVERIFY(service.canUseMicrophone());
        env.defaults->set(QStringLiteral("audio_input_source"), QStringLiteral("mic"));
        QVERIFY(service.canUseMicrophone());
        // Only "system" forbids; any other source allows.
        env.defaults->set(QStringLiteral("audio_input_source"), QStringLiteral("system_and_mic"));
        // The value begins with "system" but is not equal to it, so a comparison by prefix would
        // wrongly refuse here.
        QVERIFY(service.canUseMicrophone());
        // Checked before the refusing value is set: a permitted request must not leave a denial in
        // the log.
        QVERIFY(!logs.anyStartsWith(QStringLiteral("🚫 MicrophoneService")));
        env.defaults->set(QStringLiteral("audio_input_source"), QStringLiteral("system"));
        QVERIFY(!service.canUseMicrophone());
        QVERIFY(logs.contains(QStringLiteral("🚫 MicrophoneService: Access DENIED (Strict System Audio Mode)")));
    }
};

WT_TEST(TestRecorderMonitoring)
#include "TestRecorderMonitoring.moc"
