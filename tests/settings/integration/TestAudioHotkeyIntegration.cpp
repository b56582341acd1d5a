// The Microphone pane on the desktop's sound server with two microphones, and the
// hotkey capture window on the real keyboard watch.
#include "catalogs/LanguageMapper.h"
#include "history/FakeAudioFilePlayer.h"
#include "platform/linux/PulseAudioInput.h"
#include "platform/linux/SphinxSpeechRecognizer.h"
#include "platform/linux/SyntheticKeyMarks.h"
#include "platform/linux/SystemClock.h"
#include "platform/linux/TextCatLanguageIdentifier.h"
#include "platform/linux/X11KeyEventSource.h"
#include "recording/AudioFileWriter.h"
#include "recording/KeyboardRig.h"
#include "settings/HotkeySelectionWindow.h"
#include "settings/MicrophoneSettingsView.h"
#include "support/FakePermissions.h"
#include "support/FakeSpeechRecognizer.h"
#include "support/OtherXClient.h"
#include "support/TestRegistry.h"

#include <QProcess>
#include <QPushButton>
#include <atomic>
#include <QTest>
#include <cmath>
#include <numbers>

namespace {
using Type = PermissionService::PermissionType;

// Runs the Microphone pane against the desktop's sound server and the hotkey capture window
// against real X key events. Two null sinks are set up, each with a source fed from its monitor,
// so a clip played into a sink is heard on the matching microphone. The pane test keeps one pane
// through speech test, meter, calibration, microphone switch and hiding, and the order matters
// because each step builds on the state left by the last. Sound plays in real time while the rig's
// clock moves only when the test advances it.
QString run(const QString& program, const QStringList& args) {
    QProcess p;
    p.start(program, args);
    p.waitForFinished(30000);
    // The output is trimmed because it is used as a module number or compared as a name. A program
    // that does not start gives an empty string, and the exit code is not reported.
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// A sine of the given RMS at 16 kHz, as a WAV.
bool writeTone(const QString& path, double rms, double seconds) {
    auto writer = AudioFileWriter::create(path, 16000, 16, 128000);
    if (!writer) return false;
    // Two seconds make 32000 frames.
    const int frames = static_cast<int>(seconds * 16000);
    PcmBuffer buffer(AudioFormat{16000, 1, SampleFormat::float32}, frames);
    float* s = buffer.floatChannelData(0);
    // A sine's peak is its RMS times the square root of two: an RMS of 0.316 peaks at about 0.447,
    // still below full scale at 1.0.
    for (int i = 0; i < frames; ++i)
        s[i] = static_cast<float>(rms * std::sqrt(2.0) * std::sin(2 * std::numbers::pi * 440 * i / 16000.0));
    buffer.setFrameLength(frames);
    // A set result from write means failure, hence the negation.
    const bool ok = !writer->write(buffer);
    // Closed whether or not the write worked, and before the caller plays the file.
    writer->close();
    return ok;
}

// Keycodes, not keysyms: they stand for key positions, so these names hold only under a keymap
// that numbers its keys this way.
constexpr std::uint8_t kSuperL = 133, kShiftL = 50, kR = 27, kControlR = 105;
}  // namespace

class TestAudioHotkeyIntegration : public QObject {
    Q_OBJECT
    QTemporaryDir dir_;
    // Module numbers as printed by pactl, in load order; an empty entry is a load that printed
    // none.
    QStringList modules_;
    QString previousSource_;

private slots:
    void initTestCase() {
        // Read before anything is loaded or switched, so that cleanup can put back the desktop's
        // own default.
        previousSource_ = run("pactl", {"get-default-source"});
        for (const char* name : {"a", "b"}) {
            const QString sink = QStringLiteral("wt_mic_%1_sink").arg(name);
            // The sink has to exist before the next module can name its monitor as master.
            modules_ << run("pactl", {"load-module", "module-null-sink", "sink_name=" + sink, "rate=16000", "channels=1",
                                      "norewinds=1"});
            modules_ << run("pactl", {"load-module", "module-remap-source", QStringLiteral("source_name=wt_mic_%1").arg(name),
                                      "master=" + sink + ".monitor"});
        }
        run("pactl", {"set-default-source", "wt_mic_a"});
        // Since run drops exit codes, asking the server for its default is what shows that the
        // source was created and selected.
        QCOMPARE(run("pactl", {"get-default-source"}), QString("wt_mic_a"));
    }
    void cleanupTestCase() {
        if (!previousSource_.isEmpty()) run("pactl", {"set-default-source", previousSource_});
        // Unloads in reverse, so each remapped source goes before the sink whose monitor it reads.
        for (auto it = modules_.crbegin(); it != modules_.crend(); ++it)
            if (!it->isEmpty()) run("pactl", {"unload-module", *it});
    }

    void microphonePaneOnTheSoundServer() {
        const QString loud = dir_.filePath("loud.wav"), quiet = dir_.filePath("quiet.wav"), speech = dir_.filePath("speech.wav");
        // The loud tone's RMS is 10^(-10/20), about 0.316, or -10 dB. The quiet one at 0.01 is 20
        // * log10(0.01) = -40 dB, the middle of the -45 to -35 range awaited before calibration.
        QVERIFY(writeTone(loud, std::pow(10.0, -10 / 20.0), 2.0));
        QVERIFY(writeTone(quiet, 0.01, 5.0));
        run("espeak-ng", {"-w", speech, "how are you today?"});
        // A missing or failing espeak-ng shows up here, not later as a speech test that heard
        // nothing.
        QVERIFY(QFileInfo::exists(speech));

        // Declared before the rig, which is given its address, so it is destroyed after it.
        PulseAudioInput pulse;
        RecorderRig rig(
            [](Defaults& d) {
                d.set("SelectedLanguage", "English");
                d.set("SpeechDetectionEnabled", true);
            },
            &pulse);
        // Later steps search the log, so lines from setting up the rig are dropped first.
        rig.logs.clear();
        FakePermissions permissions;
        permissions.setMicrophone(true);
        permissions.setSpeechLocales({"en-US"});
        // This fake serves only the language mapper; the pane's own recognition goes through
        // makeRecognizer to Sphinx.
        FakeSpeechRecognizer supported;
        LanguageMapper mapper(*rig.env.defaults, nullptr, &supported);
        PermissionService service(PermissionService::Dependencies{
            &permissions, &mapper, rig.env.defaults.get(), &rig.env.clock,
            [] { return QList<PermissionService::ManagedWindow>{}; }, [](Type, const QString&, const QString&) {},
            [](const QUrl&) { return true; }});
        service.checkAllStatuses();
        QTRY_VERIFY(service.statusOf(Type::microphone) == PermissionService::PermissionStatus::authorized);
        // The pane schedules its speech test only when it appears with speech recognition allowed.
        QTRY_VERIFY(service.statusOf(Type::speechRecognition) == PermissionService::PermissionStatus::authorized);
        FakeAudioFilePlayer player(rig.env.clock);
        TextCatLanguageIdentifier identifier;

        MicrophonePaneArguments a;
        // The binding captures this local by reference, so it has to outlive the pane.
        double threshold = 0.003;
        // The setter ignores its value, so the language stays english whatever the pane writes.
        a.selectedLanguage = {[] { return QStringLiteral("english"); }, [](const QString&) {}};
        a.voiceThreshold = {[&] { return threshold; }, [&](const double& v) { threshold = v; }};
        a.speechDetectionEnabled = true;
        a.selectedMicrophone = "Default";
        MicrophoneSettingsView::Dependencies d;
        d.defaults = rig.env.defaults.get();
        d.permissions = &service;
        AudioRecorder* recorder = rig.recorder.get();
        d.recorder = [recorder] { return recorder; };
        d.engine = rig.engine.get();
        d.devices = rig.devices.get();
        d.notifications = &rig.notifications;
        d.languages = &mapper;
        d.clock = &rig.env.clock;
        d.player = &player;
        d.micCheckFolder = dir_.filePath("clips");
        d.languageIdentifier = &identifier;
        d.speechLocale = "en-US";
        d.makeRecognizer = [] { return std::unique_ptr<SpeechRecognizer>(std::make_unique<SphinxSpeechRecognizer>()); };
        auto pane = std::make_unique<MicrophoneSettingsView>(a, d);
        pane->show();
        QTRY_VERIFY_WITH_TIMEOUT(pane->pendingRefreshes() == 0, 10000);
        QVERIFY(pane->isMonitoringAudio());
        QTRY_VERIFY_WITH_TIMEOUT(pulse.isCapturing(), 10000);
        QStringList names;
        for (const auto& device : pane->availableMicrophones()) names << device.id;
        QVERIFY2(names.contains("wt_mic_a") && names.contains("wt_mic_b"), qPrintable(names.join(", ")));

        // The speech test hears an espeak clip: what it recognised is logged, with a word of the
        // sentence. It goes first: the packaged model hears espeak-ng poorly, and worse once a
        // session has heard the loud test tone (its live normalisation follows the tone).
        // The test starts half a second after the pane appears.
        rig.env.clock.advance(500);
        if (!QTest::qWaitFor([&] { return pane->isSpeechTestActive(); }, 30000)) {
            // The fragments leave out the first letter so that "Speech" and "speech" both match.
            for (const QString& line : rig.logs.lines())
                if (line.contains("peech") || line.contains("ecogni") || line.contains("Locale")) qInfo().noquote() << line;
            QFAIL("the speech test did not start");
        }
        // One process plays every clip. QProcess refuses a start while it is still running, so
        // each clip is waited for before the next.
        QProcess play;
        play.start("paplay", {"--device=wt_mic_a_sink", speech});
        const auto heardAWord = [&] {
            for (const QString& line : rig.logs.lines()) {
                if (!line.startsWith("📍 bestTranscription.formattedString: '")) continue;
                // Taking everything after the first quote leaves the text and its closing quote,
                // which chopped removes: 'How are you' becomes how, are, you. Whole words are
                // compared, so "area" does not count as "are".
                const QStringList words = line.section('\'', 1).chopped(1).toLower().split(' ', Qt::SkipEmptyParts);
                for (const char* word : {"how", "are", "you", "today"})
                    if (words.contains(QLatin1String(word))) return true;
            }
            return false;
        };
        // The result is kept until the log lines below are printed, because a failing QVERIFY2
        // leaves the function at once.
        const bool heard = QTest::qWaitFor(heardAWord, 30000);
        play.waitForFinished(15000);
        for (const QString& line : rig.logs.lines())
            if (line.startsWith("📍 bestTranscription") || line.startsWith("📍 Detected language") ||
                line.contains("SPEECH RECOGNIZER") || line.startsWith("❌ Speech recognizer"))
                qInfo().noquote() << line;
        QVERIFY2(heard, "the speech test logged no word of the espeak clip");

        // Check 3: a -10 dBFS tone lifts the meter above -20 dB, silence sinks it below -70.
        play.start("paplay", {"--device=wt_mic_a_sink", loud});
        QTRY_VERIFY_WITH_TIMEOUT(pane->audioLevel() > -20, 10000);
        play.waitForFinished(10000);
        // With nothing playing, the null sink's monitor delivers silence.
        QTRY_VERIFY_WITH_TIMEOUT(pane->audioLevel() < -70, 10000);
        // Calibration over a sine of RMS 0.01: 0.025 within 5 %.
        play.start("paplay", {"--device=wt_mic_a_sink", quiet});
        // Calibration must not begin on the silence before the clip, so the meter has to show the
        // tone first.
        QTRY_VERIFY_WITH_TIMEOUT(pane->audioLevel() > -45 && pane->audioLevel() < -35, 10000);
        // Atomic, so the count holds whichever thread calls the observer.
        std::atomic<int> buffers{0};
        const QUuid counter = rig.engine->registerBufferObserver([&buffers](const PcmBufferRef&) { ++buffers; });
        pane->calibrateEnvironment();
        // Buffers of the tone reach the calibration before its (virtual) time is up.
        QTRY_VERIFY_WITH_TIMEOUT(buffers >= 10, 10000);
        // The observer refers to a local counter, so it is removed as soon as the count has
        // served.
        rig.engine->removeBufferObserver(counter);
        // Thirty steps of 100 ms make three virtual seconds. Handling events after each step lets
        // work queued by one step run before the next, which a single jump would not.
        for (int i = 0; i < 30; ++i) {
            rig.env.clock.advance(100);
            QCoreApplication::processEvents();
        }
        play.waitForFinished(10000);
        // A missing key reads as 0, which is 0.025 away from the target and fails the check below.
        const double stored = rig.env.defaults->doubleOr("VADThreshold", 0);
        // Five per cent of 0.025 is 0.00125, so 0.02375 to 0.02625 passes; the target is 2.5 times
        // the tone's RMS of 0.01.
        QVERIFY2(std::abs(stored - 0.025) <= 0.025 * 0.05, qPrintable(QString::number(stored)));
        QTRY_VERIFY(pane->calibrationMessage().startsWith("✅ Calibration complete"));

        // Check 4: the second microphone becomes the server's default and its tone moves the meter.
        pane->pick("wt_mic_b");
        QTRY_COMPARE_WITH_TIMEOUT(pane->microphoneConnectionStatus(), QString("✅ Connected"), 10000);
        // Asks the server itself, since the pane's status text alone would not prove the switch.
        QCOMPARE(run("pactl", {"get-default-source"}), QString("wt_mic_b"));
        rig.env.clock.advance(500);
        QTRY_VERIFY(pane->isMonitoringAudio());
        play.start("paplay", {"--device=wt_mic_b_sink", loud});
        QTRY_VERIFY_WITH_TIMEOUT(pane->audioLevel() > -20, 15000);
        play.waitForFinished(10000);

        // Leaving releases "Settings" and "SettingsSpeechDetector": the microphone closes.
        pane->hide();
        // Checked at once, so hiding must release the monitor before it returns; the capture
        // stream below is given time to close.
        QVERIFY(!rig.recorder->activeMonitors().contains("Settings"));
        QVERIFY(!pane->isSpeechTestActive());
        QTRY_VERIFY_WITH_TIMEOUT(!pulse.isCapturing(), 10000);
        // The pane is gone before the default source changes back, so it cannot react to that
        // change.
        pane.reset();
        run("pactl", {"set-default-source", "wt_mic_a"});
    }

    void captureTakesKeysOnlyWhileActive() {
        // Each object here is handed to the next, so this order keeps the clock, marks and source
        // alive longer than the rig.
        SystemClock clock;
        SyntheticKeyMarks marks{clock};
        X11KeyEventSource source{marks};
        KeyboardRig rig({}, &source);
        // Without a running watch the later check that nothing was captured would pass for the
        // wrong reason.
        QVERIFY(rig.keyboard->isMonitoring());
        HotkeySelectionWindow::Dependencies d;
        d.defaults = rig.env.defaults.get();
        KeyboardMonitor* monitor = rig.keyboard.get();
        d.keyboardMonitor = [monitor] { return monitor; };
        d.pauseGlobalShortcuts = [](bool) {};
        HotkeySelectionWindow window(d);
        window.show();
        window.activateWindow();
        QTRY_VERIFY_WITH_TIMEOUT(window.isActiveWindow(), 10000);
        window.captureButton()->click();
        QVERIFY(window.isCapturing());

        // Another window is active: its keys are its own.
        QWidget other;
        other.resize(300, 200);
        other.show();
        other.activateWindow();
        // Both conditions matter: the keys must find the other window active and the capture
        // window inactive.
        QTRY_VERIFY_WITH_TIMEOUT(other.isActiveWindow() && !window.isActiveWindow(), 10000);
        OtherXClient keys;
        keys.tap({kSuperL, kShiftL, kR});
        // The trigger key after it: the watch handles it as always, so the combination went by uncaptured.
        keys.key(kControlR, true);
        // X delivers events in order, so once the trigger has started a dictation the earlier
        // combination has been handled too. Only then does the missing capture below mean
        // something.
        QTRY_COMPARE_WITH_TIMEOUT(rig.coldStarts(), 1, 10000);
        // The release is sent apart from the press so that the start and the stop can each be
        // counted.
        keys.key(kControlR, false);
        QTRY_COMPARE_WITH_TIMEOUT(rig.stops(), 1, 10000);
        QVERIFY(!window.capturedHotkey());
        // Losing activation only pauses the capture; it goes on when the window is active again,
        // without another click.
        QVERIFY(window.isCapturing());

        window.activateWindow();
        QTRY_VERIFY_WITH_TIMEOUT(window.isActiveWindow(), 10000);
        keys.tap({kSuperL, kShiftL, kR});
        QTRY_VERIFY_WITH_TIMEOUT(window.capturedHotkey().has_value(), 10000);
        // The tap lists Super before Shift, yet the name puts Shift first, so it does not follow
        // that order.
        QCOMPARE(window.capturedHotkey()->displayName, QString("Shift Super R"));
        // R was sent as X keycode 27, so the hotkey stores a key number of its own and not the
        // server's.
        QCOMPARE(window.capturedHotkey()->keyCode, std::uint16_t(15));
        // Nothing of the capture started a dictation.
        QCOMPARE(rig.coldStarts(), 1);
    }
};

WT_TEST(TestAudioHotkeyIntegration)
#include "TestAudioHotkeyIntegration.moc"
