// The Microphone pane over the recorder's real stack on a scripted sound server.
#include "PaneFit.h"
#include "PaneInWindow.h"
#include "SidebarSelection.h"
#include "catalogs/LanguageMapper.h"
#include "history/FakeAudioFilePlayer.h"
#include "notify/PermissionService.h"
#include "overlay/AudioLevelMeterView.h"
#include "platform/linux/TextCatLanguageIdentifier.h"
#include "recording/RecorderRig.h"
#include "settings/MicCheckView.h"
#include "settings/MicrophoneSettingsView.h"
#include "settings/SettingsPermissionGate.h"
#include "settings/SettingsSpeechTest.h"
#include "support/EnglishTexts.h"
#include "support/SharedControls.h"
#include "support/FakePermissions.h"
#include "support/FakeSpeechRecognizer.h"
#include "support/ScreenShot.h"
#include "support/TestRegistry.h"

#include <QComboBox>
#include <QFileInfo>
#include <QPushButton>
#include <QSlider>
#include <QTest>

using Type = PermissionService::PermissionType;

namespace {
// The recorder rig with a permission service, a scripted player and one pane on top. A test sets
// defaults, devices and permissions first, then calls open(), and from there alternates advance(),
// tone() and settleAll() with its checks.
struct MicRig : RecorderRig {
    // The settings go to the base constructor because the mapper and the permission service below
    // are built from env.defaults, which must exist before these members are initialised.
    explicit MicRig(std::function<void(Defaults&)> settings = {}, bool microphone = true)
        : RecorderRig(std::move(settings)) {
        input.addSource(QStringLiteral("usb"), QStringLiteral("USB Headset"));
        input.setFormat(QStringLiteral("usb"), AudioFormat{48000, 1, SampleFormat::float32});
        // Records the name of each posted notification in order, so count() can tell how often one
        // was sent, or that it was not sent.
        QObject::connect(&notifications, &NotificationCenter::posted,
                         [this](const QString& name, const QVariant&) { posted << name; });
        // The permission has to be set before the statuses are checked, since the check is what
        // carries it into the service. The log is cleared last so that tests match only lines
        // written after setup.
        permissions.setMicrophone(microphone);
        service.checkAllStatuses();
        settlePermissions();
        logs.clear();
    }
    // The pane goes first because it holds raw pointers to the service, mapper, player and
    // recorder. The two settle calls then finish work it may have left behind while those objects
    // still exist. After a test has released the pane to a window, the reset does nothing.
    ~MicRig() {
        pane.reset();
        settlePermissions();
        settle();
    }
    // A finished worker can post an event whose handler starts another worker, so a single wait
    // and drain may stop too early. Ten rounds let such chains of hand-overs run out.
    void settlePermissions() {
        for (int round = 0; round < 10; ++round) {
            service.workers().waitForDone();
            testing_support::drainPostedEvents();
        }
    }
    // Builds the pane from the rig's current state and returns once it is settled, so defaults and
    // devices must be in place before the call. With show false the pane stays hidden, for tests
    // that pass it on to a window.
    MicrophoneSettingsView& open(bool show = true) {
        MicrophonePaneArguments a;
        // This getter answers german whatever the defaults hold, and writes are dropped. A test
        // that needs another language stores SelectedLanguage in the defaults instead.
        a.selectedLanguage = {[] { return QStringLiteral("german"); }, [](const QString&) {}};
        // The binding writes to the rig's own number and not to the defaults, so a test can check
        // the value handed to the binding apart from the stored VADThreshold.
        a.voiceThreshold = {[this] { return threshold; }, [this](const double& v) { threshold = v; }};
        a.micInputGain = doubleSetting(*env.defaults, "MicInputGain", 1.0);
        a.micAmplificationEnabled = boolSetting(*env.defaults, "MicAmplificationEnabled", false);
        // This flag and the microphone below are plain values read once here, unlike the bound
        // settings above. Changing the defaults after open() does not alter them.
        a.speechDetectionEnabled = env.defaults->boolOr("SpeechDetectionEnabled", false);
        a.selectedMicrophone = env.defaults->stringOr("SelectedMicrophone", "Default");
        MicrophoneSettingsView::Dependencies d;
        d.defaults = env.defaults.get();
        d.permissions = &service;
        // The lambda captures the pointer itself, so the pane keeps seeing the recorder that was
        // running when it was opened.
        AudioRecorder* running = recorder.get();
        d.recorder = [running] { return running; };
        d.engine = engine.get();
        d.devices = devices.get();
        d.notifications = &notifications;
        d.languages = &mapper;
        d.clock = &env.clock;
        d.player = &filePlayer;
        // The rig makes only the temporary directory, not this subfolder, so the permissions
        // checked in the mic check test are not ones set here.
        d.micCheckFolder = clips.path() + "/Wispertail";
        // The choice is made on every lookup, so a test can set localize at any time, but texts
        // fetched while the pane is being built need it before open().
        d.localize = [this](const QString& key) { return localize ? localize(key) : englishText(key); };
        d.languageIdentifier = &identifier;
        d.speechLocale = QStringLiteral("en-US");
        d.makeRecognizer = [this] {
            auto made = std::make_unique<FakeSpeechRecognizer>();
            // Ownership passes to the caller and only a raw pointer is kept. It names the newest
            // recognizer and is valid only as long as its owner keeps that object.
            lastRecognizer = made.get();
            return std::unique_ptr<SpeechRecognizer>(std::move(made));
        };
        pane = std::make_unique<MicrophoneSettingsView>(a, d);
        pane->resize(720, 1100);
        if (show) pane->show();
        settleAll();
        return *pane;
    }
    // Looks up the English text for a key. The table is parsed once per process, on first use, and
    // an unknown key comes back unchanged, so a missing entry shows up as its raw key.
    static QString englishText(const QString& key) {
        static QHash<QString, QString> table = [] {
            QHash<QString, QString> t;
            QFile file(QStringLiteral(":/Wispertail_Wispertail.bundle/en.lproj/Localizable.strings"));
            QFile disk(QStringLiteral(WISPERTAIL_SOURCE_DIR "/resources/Wispertail_Wispertail.bundle/en.lproj/Localizable.strings"));
            // The copy in the source tree wins when it exists, and the one compiled into the
            // resources is the fallback.
            QFile& use = disk.exists() ? disk : file;
            if (use.open(QIODevice::ReadOnly)) {
                // Matches one whole line of the form "key" = "value"; and skips everything else.
                // The value runs to the last quote before the semicolon, so it may contain quotes,
                // and any backslash escapes stay as written.
                static const QRegularExpression entry(QStringLiteral("^\"([^\"]+)\"\\s*=\\s*\"(.*)\";\\s*$"));
                for (const QString& line : QString::fromUtf8(use.readAll()).split('\n')) {
                    const auto m = entry.match(line);
                    if (m.hasMatch()) t.insert(m.captured(1), m.captured(2));
                }
            }
            return t;
        }();
        return table.value(key, key);
    }
    // Workers, the engine and the pane's hand-backs, until the pane waits for nothing.
    void settleAll() {
        (void)QTest::qWaitFor(
            [&] {
                settle();
                // With no pane, either before open() finishes or after a release to a window, one
                // pass is enough. The result of the wait is dropped, so a pane that stays busy for
                // five seconds shows up in the test's own checks.
                return !pane || pane->pendingRefreshes() == 0;
            },
            5000);
        // One more pass for whatever the last refresh set off when it reported back.
        settle();
    }
    // Moves the scripted clock in 50 ms steps and settles after each, so a timer started by one
    // step's work can still fire in a later one. Times round up to the next step: 120 runs 150 ms.
    void advance(int ms) {
        for (int done = 0; done < ms; done += 50) {
            env.clock.advance(50);
            settleAll();
        }
    }
    // A sine of the given RMS (amplitude rms·√2), in 0.1 s blocks, settling between.
    void tone(double seconds, double rms) {
        // For example, 0.5 seconds gives 24000 frames. The phase starts at zero on each call, and
        // this function does not move the clock itself, so tests add advance() where timers must
        // run.
        const int frames = static_cast<int>(seconds * 48000);
        std::vector<float> samples(static_cast<size_t>(frames));
        // The factor √2 turns RMS into peak: an RMS of 0.01 makes a sine that peaks at about
        // 0.0141.
        for (int i = 0; i < frames; ++i)
            samples[static_cast<size_t>(i)] = static_cast<float>(rms * std::sqrt(2.0) * std::sin(2 * std::numbers::pi * 440 * i / 48000.0));
        input.feedInterleaved(samples);
        settleAll();
    }

    // The order of these members matters: the mapper takes the address of supported, and the
    // service takes those of permissions and mapper, so each must be declared after what it uses.
    FakePermissions permissions;
    FakeSpeechRecognizer supported;
    LanguageMapper mapper{*env.defaults, nullptr, &supported};
    PermissionService service{PermissionService::Dependencies{
        &permissions, &mapper, env.defaults.get(), &env.clock,
        [] { return QList<PermissionService::ManagedWindow>{}; }, [](Type, const QString&, const QString&) {},
        [](const QUrl&) { return true; }}};
    FakeAudioFilePlayer filePlayer{env.clock};
    TextCatLanguageIdentifier identifier;
    // Null until the pane first asks for a recognizer.
    FakeSpeechRecognizer* lastRecognizer = nullptr;
    QTemporaryDir clips;
    double threshold = 0.003;
    std::function<QString(const QString&)> localize;  // none: the English table
    std::unique_ptr<MicrophoneSettingsView> pane;
    QStringList posted;
    int count(const QString& name) const { return int(posted.count(name)); }
};
}  // namespace

// Each test builds its own rig, so no defaults, devices or log lines carry over from one to the
// next. Slots ending in _data supply the rows for the test of the same name.
class TestMicrophoneSettingsView : public QObject {
    Q_OBJECT
private slots:
    void thresholdMap_data() {
        QTest::addColumn<double>("rms");
        QTest::addColumn<float>("decibels");
        // The map is linear between its corner points and flat outside them. From 0.001 (-65) to
        // 0.005 (-50), 0.003 lies halfway and gives -57.5. Just under 0.001 it drops straight to
        // -80, and from 0.02 upwards it stays at -30.
        const QList<QPair<double, float>> rows{{0, -80},      {-0.01, -80},   {0.0009, -80}, {0.001, -65},
                                               {0.003, -57.5}, {0.005, -50},  {0.0075, -45}, {0.01, -40},
                                               {0.015, -35},  {0.02, -30},    {0.05, -30}};
        for (const auto& [rms, db] : rows) QTest::addRow("%g", rms) << rms << db;
    }
    void thresholdMap() {
        QFETCH(double, rms);
        QFETCH(float, decibels);
        QCOMPARE(MicrophoneSettingsView::rmsToDecibels(rms), decibels);
        // The meter's marker reads the same map.
        QCOMPARE(AudioLevelMeterView::thresholdDecibels(rms), decibels);
    }

    void bandsAndStatus() {
        // The first two rows hold the edge at 0.001 from both sides: the value itself already
        // belongs to the higher band.
        const QList<QPair<double, QString>> bands{
            {0.000999, "Ultra sensitive - picks up whispers and background noise"},
            {0.001, "Very sensitive - picks up quiet speech"},
            {0.003, "Normal sensitivity - balanced detection"},
            {0.008, "Moderate sensitivity - reduces false triggers"},
            {0.015, "Low sensitivity - requires clear, loud speech"}};
        for (const auto& [t, text] : bands) QCOMPARE(MicrophoneSettingsView::voiceThresholdDescription(t), text);
        // Threshold 0.01 is -40 dB.
        QCOMPARE(MicrophoneSettingsView::speechDetectionStatus(true, -28, 0.01).first, QString("🟢 Good Volume"));
        // Measured from the -40 marker, -35 is only 5 dB above and counts as low, while -28 is 12
        // dB above and counts as good.
        QCOMPARE(MicrophoneSettingsView::speechDetectionStatus(true, -35, 0.01).first, QString("🟡 Low Volume (Whisper?)"));
        // One decibel more than the good case, 13 dB above the marker, is enough to change the
        // text.
        QCOMPARE(MicrophoneSettingsView::speechDetectionStatus(true, -27, 0.01).first, QString("🟢 Excellent Volume (Clear)"));
        QCOMPARE(MicrophoneSettingsView::speechDetectionStatus(false, -45, 0.01).first, QString("🔇 Silence / Below Threshold"));
        // Without speech the text changes between 5 dB and 4 dB below the marker: -45 is silence,
        // -44 is noise.
        QCOMPARE(MicrophoneSettingsView::speechDetectionStatus(false, -44, 0.01).first,
                 QString("🔸 Noise Detected (Near Threshold)"));
    }

    void openingKeepsWhatIsStored() {
        // System audio, and dictation's speech detection on for a language the test cannot serve.
        MicRig rig([](Defaults& d) {
            d.set("audio_input_source", "system");
            d.set("SelectedMicrophone", "SYSTEM_AUDIO");
            d.set("SelectedLanguage", "German");
        });
        MicrophoneSettingsView& pane = rig.open();
        QVERIFY(pane.isShowingSettings());
        const QStringList platformLook = platformLookControls(&pane);  // the shared switch and drop-down only
        QVERIFY2(platformLook.isEmpty(), qPrintable(platformLook.join(", ")));
        QCOMPARE(pane.selectedMicrophone(), QString("SYSTEM_AUDIO"));
        QCOMPARE(pane.currentMicrophoneName(), QString("System Audio"));
        QCOMPARE(pane.picker()->currentText(), QString("System Audio"));
        QCOMPARE(rig.env.defaults->stringOr("audio_input_source"), QString("system"));
        QCOMPARE(rig.env.defaults->stringOr("SelectedMicrophone"), QString("SYSTEM_AUDIO"));
        QVERIFY(rig.logs.contains("❌ Speech detection disabled - not supported for language: german"));
        // The pane turns off only its own speech test. The stored flag checked next belongs to
        // dictation and must survive opening the pane.
        QVERIFY(!pane.speechDetectionEnabled());
        QCOMPARE(rig.env.defaults->boolOr("SpeechDetectionEnabled", false), true);
        QVERIFY(pane.isMonitoringAudio());
        // Showing the stored choice in the picker must not count as picking it, or merely opening
        // the settings would announce a device switch.
        QCOMPARE(rig.count("AudioInputChanged"), 0);
        // The device list came from the server.
        QCOMPARE(int(pane.availableMicrophones().size()), 2);
    }

    void switchingAndRefusal() {
        MicRig rig;
        MicrophoneSettingsView& pane = rig.open();
        QCOMPARE(pane.currentMicrophoneName(), QString("Default (System)"));
        QVERIFY(pane.isMonitoringAudio());
        pane.pick("usb");
        // The switch completes through the event loop, so the result is polled for and not read
        // straight after pick().
        QTRY_COMPARE(pane.microphoneConnectionStatus(), QString("✅ Connected"));
        QTRY_COMPARE(rig.count("AudioInputChanged"), 2);  // the pane's and the recorder's
        QCOMPARE(rig.env.defaults->stringOr("SelectedMicrophone"), QString("usb"));
        QCOMPARE(rig.env.defaults->stringOr("audio_input_source"), QString("mic"));
        // The choice also has to reach the sound server as its default source, not just the stored
        // settings.
        QCOMPARE(rig.input.defaultSource(nullptr), std::optional<QString>("usb"));
        QCOMPARE(pane.text("usingDevice"), QString("Using: USB Headset"));
        // Monitoring pauses during a switch and resumes on a timer. The clock moves only when the
        // test advances it, so the pause can be observed here and its end 500 ms later.
        QVERIFY(!pane.isMonitoringAudio());
        rig.advance(500);
        QVERIFY(pane.isMonitoringAudio());
        rig.advance(1500);
        // The success message is gone 2000 ms after the switch, counting both advances.
        QCOMPARE(pane.microphoneConnectionStatus(), QString());

        // The server refuses the built-in microphone: the headset stays chosen and shown.
        rig.input.failSetDefaultWith("refused");
        pane.pick("mic1");
        QTRY_COMPARE(pane.microphoneConnectionStatus(), QString("❌ Failed to connect"));
        QCOMPARE(rig.env.defaults->stringOr("SelectedMicrophone"), QString("usb"));
        QCOMPARE(pane.selectedMicrophone(), QString("usb"));
        // The drop-down had already moved to the refused entry, so it has to be set back to the
        // headset as well as the stored choice.
        QCOMPARE(pane.picker()->currentData().toString(), QString("usb"));
        QVERIFY(pane.picker()->isEnabled());
        rig.advance(500);
        QVERIFY(pane.isMonitoringAudio());
        // The failure message is given longer than the success message: its removal is checked
        // after 3000 ms in total.
        rig.advance(2500);
        QCOMPARE(pane.microphoneConnectionStatus(), QString());
    }

    void failedReadsAndMissingDevices() {
        MicRig rig([](Defaults& d) { d.set("SelectedMicrophone", "usb"); });
        MicrophoneSettingsView& pane = rig.open();
        QCOMPARE(pane.selectedMicrophone(), QString("usb"));
        // A read that fails keeps list and choice.
        rig.input.failListingWith("server gone");
        pane.refreshMicrophones();
        rig.settleAll();
        // A failed read must not be taken for an empty list, which would make the headset look
        // unplugged and lose the stored choice.
        QCOMPARE(int(pane.availableMicrophones().size()), 2);
        QCOMPARE(pane.selectedMicrophone(), QString("usb"));
        QCOMPARE(rig.env.defaults->stringOr("SelectedMicrophone"), QString("usb"));
        // The headset unplugged: a good read falls back to Default, no switch.
        rig.input.failListingWith(QString());
        rig.input.removeSource("usb");
        pane.refreshMicrophones();
        rig.settleAll();
        QCOMPARE(pane.selectedMicrophone(), QString("Default"));
        QCOMPARE(rig.env.defaults->stringOr("SelectedMicrophone"), QString("Default"));
        QVERIFY(rig.logs.contains("⚠️ Current mic selection 'usb' invalid/missing. Falling back to Default."));
        // An empty status shows that the fallback did not go through the connection steps that
        // report success or failure.
        QCOMPARE(pane.microphoneConnectionStatus(), QString());
    }

    void levelAndCalibration() {
        MicRig rig;
        MicrophoneSettingsView& pane = rig.open();
        // Dividing by √2 undoes the factor in tone(), which leaves a peak of 0.316, and
        // 20·log10(0.316) is about -10 dB.
        rig.tone(0.3, 0.316 / std::sqrt(2.0));  // a -10 dBFS sine (peak)
        QVERIFY2(pane.audioLevel() > -20, qPrintable(QString::number(pane.audioLevel())));
        rig.tone(0.3, 0);
        QVERIFY2(pane.audioLevel() < -70, qPrintable(QString::number(pane.audioLevel())));

        // Calibration over a sine of RMS 0.01: 2.5 × 0.01 stored by the recorder.
        pane.calibrateEnvironment();
        QVERIFY(pane.isCalibrating());
        QVERIFY(!pane.calibrateButton()->isEnabled());
        rig.tone(0.5, 0.01);
        // Only 500 ms of scripted time have passed, so the calibration must still be listening.
        // The later 2500 ms bring the total to 3000 ms, by which it has finished.
        rig.advance(500);
        QCOMPARE(pane.calibrationMessage(), QString("🎤 Listening to room noise... (Please stay silent)"));
        rig.tone(1.5, 0.01);
        rig.advance(2500);
        const double stored = rig.env.defaults->doubleOr("VADThreshold", 0);
        // The 5 percent tolerance accepts 0.02375 to 0.02625 around the expected 0.025.
        QVERIFY2(std::abs(stored - 0.025) < 0.025 * 0.05, qPrintable(QString::number(stored)));
        QCOMPARE(pane.voiceThreshold(), stored);
        QCOMPARE(pane.calibrationMessage(), QString("✅ Calibration complete - Threshold set to ") + QString::asprintf("%.4f", stored));
        // One slider step is 0.0001, so a threshold of 0.025 puts the slider at 250.
        QCOMPARE(pane.thresholdSlider()->value(), int(std::lround(stored * 10000)));
        rig.advance(3000);
        QCOMPARE(pane.calibrationMessage(), QString());

        // A dictation cuts the next one short: nothing stored, and the pane says so.
        rig.env.defaults->set("VADThreshold", 0.004);
        pane.calibrateEnvironment();
        rig.advance(1000);
        // Even a recording that is cancelled at once ends the calibration. The next advance passes
        // the 3000 ms at which an undisturbed run would have stored its result.
        rig.recorder->startColdRecording(RecorderRig::kKey, ProcessingMode::transcribeOnly);
        rig.recorder->cancelRecording(false);
        rig.advance(2000);
        QCOMPARE(rig.env.defaults->doubleOr("VADThreshold", 0), 0.004);
        QCOMPARE(pane.calibrationMessage(), QString("❌ Calibration stopped by a recording - threshold unchanged"));
    }

    void sliderWritesAndLoadsDoNot() {
        MicRig rig;
        MicrophoneSettingsView& pane = rig.open();
        // Opening the pane places the slider at the stored threshold. That must not look like a
        // change by the user, so the key has to be absent until the slider is really moved.
        QVERIFY(!rig.env.defaults->contains("UserHasCustomizedSensitivity"));
        pane.thresholdSlider()->setValue(31);
        // The recorder's setting holds the value after rounding to float, which differs slightly
        // from the double 0.0031, hence the double cast. The binding checked below receives the
        // unrounded value.
        QCOMPARE(rig.env.defaults->doubleOr("VADThreshold", 0), double(float(0.0031)));
        QCOMPARE(rig.env.defaults->boolOr("UserHasCustomizedSensitivity", false), true);
        QCOMPARE(rig.threshold, 0.0031);
    }

    void leavingReleasesTheMicrophone() {
        MicRig rig([](Defaults& d) {
            d.set("SelectedLanguage", "English");
            d.set("SpeechDetectionEnabled", true);
        });
        // The rig has already checked the statuses once in its constructor, so a locale added now
        // needs a second check, settled before the pane opens.
        rig.permissions.setSpeechLocales({"en-US"});
        rig.service.checkAllStatuses();
        rig.settlePermissions();
        MicrophoneSettingsView& pane = rig.open();
        QVERIFY(rig.recorder->activeMonitors().contains("Settings"));
        rig.advance(500);
        QTRY_VERIFY(pane.isSpeechTestActive());
        QVERIFY(rig.lastRecognizer && rig.lastRecognizer->isListening());
        // A result reaches the log with its language.
        rig.lastRecognizer->emitResult(
            "hello this is a test of the microphone and I am speaking clearly so that every word I say can be understood",
            true);
        QTRY_VERIFY_WITH_TIMEOUT(rig.logs.anyStartsWith("📍 Detected language: "), 3000);
        QVERIFY(rig.logs.contains("📍 Detected language: en"));
        // The pane is hidden and not destroyed, so the microphone must be released by the hiding
        // itself and not by a destructor.
        pane.hide();
        rig.settleAll();
        QVERIFY(!rig.recorder->activeMonitors().contains("Settings"));
        QVERIFY(!pane.isSpeechTestActive());
        QVERIFY(!pane.isMonitoringAudio());
        QVERIFY(rig.logs.contains("🛑 Settings: Speech detector stopped"));
    }

    void micCheckRecordsIntoAPrivateFolder() {
        MicRig rig;
        MicrophoneSettingsView& pane = rig.open();
        MicCheckView* card = pane.micCheck();
        card->startRecording();
        QVERIFY(card->isRecording());
        rig.tone(0.3, 0.1);
        QVERIFY2(card->isSpeaking(), "an RMS of 0.1 speaks");
        QVERIFY(std::abs(card->audioLevel() - 0.723f) < 0.02f);
        rig.advance(300);
        card->stopRecording();
        rig.settleAll();
        QVERIFY(card->recordingURL());
        const QFileInfo clip(*card->recordingURL());
        // A plain WAV header takes 44 bytes, so a larger file holds actual samples.
        QVERIFY(clip.exists() && clip.size() > 44);
        QCOMPARE(clip.fileName(), QString("mic_check_temp.wav"));
        // Keeps just the group and other bits of the folder's permissions; the result must be
        // empty, meaning nobody but the owner can list or enter it that way.
        QCOMPARE(QFileInfo(clip.path()).permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::ExeOther),
                 QFileDevice::Permissions());
        // The scripted player gets a length of 0.3 s, so the 400 ms advance below runs past the
        // end of playback.
        rig.filePlayer.setDuration(*card->recordingURL(), 0.3);
        card->startPlayback();
        QVERIFY(card->isPlaying());
        QVERIFY(!card->recordButton()->isEnabled());
        rig.advance(400);
        QVERIFY(!card->isPlaying());
        // The 15-second limit.
        card->startRecording();
        // 151 ticks of 100 ms make 15.1 s, just past the limit. The clock is moved directly
        // because settling after every step is not needed here.
        for (int tick = 0; tick < 151; ++tick) rig.env.clock.advance(100);
        QVERIFY(!card->isRecording());
        // Seconds are cut off and not rounded, so the display never runs ahead of the recording.
        QCOMPARE(MicCheckView::timeString(14.99), QString("00:14"));
        // Three samples are too few to measure: even at a loud 0.5 they give level zero and no
        // speech.
        const std::vector<float> few(3, 0.5f);
        QCOMPARE(MicCheckView::levelOf(few.data(), 3), std::make_pair(0.0f, false));
    }

    void gateAndScreenShots() {
        // Microphone access is refused from the start, so the pane must show its gate and leave
        // the microphone alone.
        MicRig gated({}, false);
        MicrophoneSettingsView& gate = gated.open();
        QVERIFY(!gate.isShowingSettings());
        QVERIFY(!gate.isMonitoringAudio());
        gate.resize(700, 520);
        QApplication::processEvents();
        screen_shot::save(&gate, "settings", "MicrophoneGate");
        QCOMPARE(screen_shot::problems(&gate, {"Microphone Access Required", "Open Settings", "Check Permission"}),
                 QStringList());

        MicRig rig([](Defaults& d) { d.set("SelectedMicrophone", "usb"); });
        // Clears the rig's devices, including the headset added by the constructor, so that the
        // picture lists just the two named next.
        rig.input.setSources({});
        rig.input.addSource("builtin", "Built-in Audio");
        rig.input.addSource("usb", "USB Headset");
        rig.input.setDefault("usb");
        rig.threshold = 0.003;
        MicrophoneSettingsView& pane = rig.open();
        // Recording and calibration run at the same time so that one picture shows both states.
        pane.micCheck()->startRecording();
        rig.tone(0.2, 0.05);
        rig.advance(2100);
        rig.tone(0.3, 0.0316);  // −30 dB
        pane.calibrateEnvironment();
        rig.advance(600);
        // The pane takes its full preferred height so that no card is cut off in the picture.
        pane.resize(700, pane.sizeHint().height());
        QApplication::processEvents();
        screen_shot::save(&pane, "settings", "Microphone");
        QCOMPARE(screen_shot::problems(&pane, {"Input Device", "Using: USB Headset", "Sound Monitor", "Voice Detection",
                                                "Mic Check", "Stop Recording",
                                                "🎤 Listening to room noise... (Please stay silent)", "0.0030"}),
                 QStringList());
        QCOMPARE(screen_shot::styleProblems(&pane), QStringList());
        pane.micCheck()->stopRecording();
    }

    // Inside the window at its smallest size the pane's cards keep within its width, every figure whole.
    void theWindowHoldsThePane() {
        MicRig rig([](Defaults& d) { d.set("SelectedMicrophone", "usb"); });
        rig.input.setSources({});
        rig.input.addSource("usb", "USB Headset");
        rig.input.setDefault("usb");
        rig.threshold = 0.002;
        rig.open(false);
        // The window takes ownership through release(), which leaves rig.pane null. Being declared
        // after the rig, the window is destroyed first, so the pane goes while the services it
        // points to still exist.
        PaneInWindow window(rig.env, "Microphone", [&rig] { return rig.pane.release(); });
        QVERIFY(window.exposed);
        rig.settleAll();
        // Layout changes wait as posted events. Without sending them now, the checks below could
        // measure outdated positions.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        screen_shot::save(window.view.get(), "settings/window", "Microphone");
        QStringList problems = paneFitProblems(*window.view);
        problems << selectedRowProblems(window.view.get(), *window.view);
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join("\n")));
        for (const char* text : {"Input Device", "0.0020"}) {
            QWidget* holder = screen_shot::holderOf(window.view.get(), QString::fromUtf8(text));
            QVERIFY2(holder, text);
            // Each text is scrolled into view before it is checked, since the smallest window need
            // not show the whole pane at once.
            window.view->detailArea()->ensureWidgetVisible(holder);
            QCOMPARE(screen_shot::problems(window.view.get(), {QString::fromUtf8(text)}), QStringList());
        }
    }

    // The pane in the German interface, inside the window, idle, while it records and calibrates, and
    // with the microphone refused: no English text.
    void showsOnlyGerman_data() {
        QTest::addColumn<QString>("scene");
        for (const char* scene : {"idle", "recording and calibrating", "microphone refused"}) QTest::newRow(scene) << scene;
    }
    void showsOnlyGerman() {
        QFETCH(QString, scene);
        testing_support::German german;
        MicRig rig([](Defaults& d) { d.set("SelectedMicrophone", "usb"); }, scene != "microphone refused");
        // Must be set before open(), because the pane fetches texts while it is built.
        rig.localize = &testing_support::German::localize;
        rig.input.setSources({});
        rig.input.addSource("usb", "USB Headset");
        rig.input.setDefault("usb");
        // The reference stays valid after the release below, since only ownership moves and the
        // object lives as long as the window.
        MicrophoneSettingsView& pane = rig.open(false);
        PaneInWindow window(rig.env, "Microphone", [&rig] { return rig.pane.release(); }, &testing_support::German::localize);
        QVERIFY(window.exposed);
        rig.settleAll();
        if (scene == "recording and calibrating") {
            pane.micCheck()->startRecording();
            rig.tone(0.2, 0.05);
            rig.advance(2100);
            pane.calibrateEnvironment();
            rig.advance(600);
        }
        QCoreApplication::processEvents();
        QStringList shown = testing_support::shownTexts(window.view.get());
        shown << window.view->title();
        const QStringList english =
            testing_support::englishTexts(shown, QStringList{"USB Headset"} + testing_support::catalogueData());
        QVERIFY2(english.isEmpty(), qPrintable(english.join("\n")));
        if (scene == "recording and calibrating") pane.micCheck()->stopRecording();
    }

    void textLanguages_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("code");
        QTest::newRow("English")
            << "hello this is a test of the microphone and I am speaking clearly so that every word I say can be understood"
            << "en";
        QTest::newRow("German") << "Das Wetter ist heute wunderschön und wir machen einen langen Spaziergang im Park"
                                << "de";
    }
    void textLanguages() {
        QFETCH(QString, text);
        QFETCH(QString, code);
        TextCatLanguageIdentifier identifier;
        const auto guess = identifier.dominantLanguage(text);
        // A missing guess becomes an empty code, so the row fails with a readable mismatch and the
        // empty optional is not dereferenced.
        QCOMPARE(guess ? guess->code : QString(), code);
        if (guess) QVERIFY(guess->confidence > 0 && guess->confidence <= 1);
        // Two candidates share the confidence, so each gets 1/2. The two words checked below are
        // the classifier's answers when it has no language to offer, and must give no guess.
        QCOMPARE(TextCatLanguageIdentifier::fromClassification("[de--utf8][nl--utf8]")->confidence, 0.5);
        QVERIFY(!TextCatLanguageIdentifier::fromClassification("SHORT"));
        QVERIFY(!TextCatLanguageIdentifier::fromClassification("UNKNOWN"));
    }
};

WT_TEST(TestMicrophoneSettingsView)
#include "TestMicrophoneSettingsView.moc"
