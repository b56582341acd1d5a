/*
 * Wires an AudioRecorder to its services and drives it through a recording. The constructor sets
 * the defaults, prepares the fakes, builds the services from the bottom up and the recorder last,
 * then goes online and clears the traces of setup. A test usually calls begin(), feeds sound with
 * speak() or silence(), moves the clock with run() and waits with finish(). settle() sits under
 * nearly all of these, because work passes between worker queues and the main loop. Results
 * collect in `delivered` and `results`.
 */
#pragma once
// A whole dictation stack on fakes and the loopback stand-in service: scripted
// microphone, output, sounds, front application and keys, in virtual time.
#include "transcription/NetRig.h"

#include "app/WindowStateManager.h"
#include "delivery/ResponseProcessor.h"
#include "delivery/SelectionManager.h"
#include "history/TranscriptionHistoryManager.h"
#include "recording/AudioDeviceManager.h"
#include "recording/AudioEngineManager.h"
#include "recording/AudioFeedback.h"
#include "recording/AudioRecorder.h"
#include "recording/RecordingsManager.h"
#include "recording/SessionStateManager.h"
#include "recording/SpeechDetectionService.h"
#include "recording/SystemSoundManager.h"
#include "recording/SystemVolumeService.h"
#include "speech/SpeechSynthesisService.h"
#include "statusbar/StatusBarStateManager.h"
#include "support/FakeAudioInput.h"
#include "support/FakeInputSynthesizer.h"
#include "support/FakeSoundPlayer.h"
#include "support/FakeSpeechRecognizer.h"
#include "support/FakeSystemVolume.h"
#include "support/FakeWorkspace.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cmath>
#include <numbers>

struct RecorderRig : NetRig {
    static inline const KeyUsed kKey = KeyUsed::Kind::functionKey;

    // `realInput` replaces the scripted microphone (the desktop tests' sound server).
    explicit RecorderRig(std::function<void(Defaults&)> settings = {}, AudioInput* realInput = nullptr) {
        // Set before the `settings` callback so a test can override them, and before any service
        // is built on the defaults.
        env.defaults->set(QStringLiteral("SpeechDetectionEnabled"), true);
        env.defaults->set(QStringLiteral("MuteSystemVolumeDuringRecording"), true);
        if (settings) settings(*env.defaults);
        input.addSource(QStringLiteral("mic1"), QStringLiteral("Built-in Microphone"));
        input.setDefault(QStringLiteral("mic1"));
        // speak() and feedConstant() count their frames at the same 48000 and feed one channel, so
        // they must change together with this format.
        input.setFormat(QStringLiteral("mic1"), AudioFormat{48000, 1, SampleFormat::float32});
        output.setState(0.6f, false);
        QDir(soundFolder.path()).mkpath(QStringLiteral("."));
        // An empty file is enough: its length comes from the player, which is told 0.12 for this
        // same path.
        if (!QFile(soundFolder.path() + QStringLiteral("/Tink.wav")).open(QIODevice::WriteOnly))
            QTest::qFail("the start sound's file cannot be made", __FILE__, __LINE__);
        player.setDuration(soundFolder.path() + QStringLiteral("/Tink.wav"), 0.12);
        // Sounds are over as they play, so a recording starts with the start sound's
        // playback, 0.2 s after the confirmation; the start sound's own wait is tested
        // with the sounds under the test's control.
        player.setPlaysInstantly(true);
        // Devices and engine must share one microphone. With `realInput` they use that one, while
        // speak() and feedConstant() still feed the scripted `input`.
        AudioInput& microphone = realInput ? *realInput : static_cast<AudioInput&>(input);
        devices = std::make_unique<AudioDeviceManager>(microphone);
        engine = std::make_unique<AudioEngineManager>(microphone, *devices, *env.defaults, env.clock);
        recordings = std::make_unique<RecordingsManager>(env.clock, dataDir.path());
        // The wait after this gives the duration cache up to 5 s of real time to get an entry, and
        // setup goes on either way.
        sounds = std::make_unique<SystemSoundManager>(player, *env.defaults, env.clock,
                                                      QStringList{soundFolder.path() + QStringLiteral("/")});
        (void)QTest::qWaitFor([&] { return !sounds->durationCache().isEmpty(); }, 5000);
        volume = std::make_unique<SystemVolumeService>(output, env.clock);
        feedback = std::make_unique<AudioFeedback>(*env.defaults, env.clock, *sounds, *volume);
        history = std::make_unique<TranscriptionHistoryManager>(*env.defaults, env.clock, notifications);
        status = std::make_unique<StatusBarStateManager>(env.clock);
        offline.setStreamingRecognizer(&streamingRecognizer);
        front.processIdentifier = 4242;
        front.localizedName = QStringLiteral("Text Editor");
        front.bundleIdentifier = QStringLiteral("org.example.Editor");
        front.window = 77;
        workspace.setFrontmostApplication(front);
        // Built from the process identifier 4242 and the window 77 set above; keep the three in
        // step.
        workspace.setFocusedWindowIdentifier(4242, QStringLiteral("4242_77"));

        // These are bare pointers, so everything named here has to outlive the recorder.
        AudioRecorder::Dependencies d;
        d.defaults = env.defaults.get();
        d.clock = &env.clock;
        d.engine = engine.get();
        d.devices = devices.get();
        d.recordings = recordings.get();
        d.feedback = feedback.get();
        d.volume = volume.get();
        d.sounds = sounds.get();
        d.sessions = &sessionStates;
        d.network = &monitor;
        d.languages = &languages;
        d.liveRecognition = &liveRecognizer;
        d.offline = &offline;
        d.synthesis = &synthesis;
        d.status = status.get();
        d.history = history.get();
        d.responses = &responses;
        d.selection = &selection;
        d.workspace = &workspace;
        d.api = &sessions;
        d.timingLog = &timingLog;
        d.notifications = &notifications;
        d.windows = &windows;
        recorder = std::make_unique<AudioRecorder>(client(), nullptr, d);
        responses.setRoute([this](const TranscriptionResponse& r) { delivered << r; });
        recorder->onTranscriptionResult = [this](const QString& text) { results << text; };
        goOnline();
        settle();
        // Forgets what setup played and wrote, so played() and the output's writes start empty for
        // the test.
        player.clearLog();
        output.clearWrites();
    }
    // Work in flight is finished first. Then the recorder goes before the engine it points to, and
    // the engine before the devices it was built on.
    ~RecorderRig() {
        settle();
        recorder.reset();
        engine.reset();
        devices.reset();
    }

    // Lets the workers and the main loop hand work back and forth until all are idle.
    void settle() {
        // One round may post work that only the next can pick up, hence the repeats. Events are
        // delivered twice a round: once for what the queues posted, once for what arrived while
        // waiting for the engine. Only the recorder may be null here; volume and engine must
        // exist.
        for (int i = 0; i < 6; ++i) {
            recorder ? recorder->audioQueue().drain() : void();
            volume->queue().drain();
            QCoreApplication::processEvents();
            (void)QTest::qWaitFor([&] { return engine->isIdle(); }, 1000);
            QCoreApplication::processEvents();
        }
    }
    // Virtual time in small steps, settling in between.
    void run(int ms, int stepMs = 10) {
        settle();
        // The last step is cut to fit, so run(25) advances 10, 10 and 5. `stepMs` must be above
        // zero or the loop never ends; with `ms` at zero it only settles.
        for (int done = 0; done < ms; done += stepMs) {
            env.clock.advance(std::min(stepMs, ms - done));
            settle();
        }
    }

    // Press, hold past the long press, wait for the start sound: recording.
    void begin(ProcessingMode mode = ProcessingMode::transcribeOnly) {
        // No virtual time passes between start and confirmation. run(200) covers the 0.2 s until
        // capture, and the wait after it is in real time, since virtual time does not move the
        // engine's worker. Its outcome is not reported, so a test that depends on capture should
        // check `input` itself.
        recorder->startColdRecording(kKey, mode);
        recorder->confirmColdRecording(mode, kKey);
        run(200);
        (void)QTest::qWaitFor([&] { return input.isCapturing(); }, 2000);
    }

    // Voiced, speech-like sound: a few harmonics of a gliding pitch.
    void speak(double seconds, double amplitude = 0.3) {
        const int frames = static_cast<int>(seconds * 48000);
        std::vector<float> samples(static_cast<size_t>(frames));
        for (int i = 0; i < frames; ++i) {
            // Time continues from the speech fed before, so two calls in a row join without a jump
            // in the wave.
            const double t = (fed_ + i) / 48000.0;
            const double pitch = 150 + 30 * std::sin(2 * std::numbers::pi * 0.8 * t);
            double v = 0;
            // Harmonic h has weight 1/h, so the sum stays within 1 + 1/2 + 1/3 + 1/4 + 1/5, about
            // 2.28. At the default amplitude samples stay within 0.3 * 0.5 * 2.28, about 0.34; an
            // amplitude above about 0.87 could pass 1.0.
            for (int h = 1; h <= 5; ++h) v += std::sin(2 * std::numbers::pi * pitch * h * t) / h;
            samples[static_cast<size_t>(i)] = static_cast<float>(amplitude * 0.5 * v);
        }
        fed_ += frames;
        input.feedInterleaved(samples);
    }
    // Leaves `fed_` alone, so speech after a pause takes up the wave where it stopped.
    void feedConstant(double seconds, float value) {
        const int frames = static_cast<int>(seconds * 48000);
        input.feedInterleaved(std::vector<float>(static_cast<size_t>(frames), value));
    }
    void silence(double seconds) { feedConstant(seconds, 0.0f); }

    // The pipeline's background steps and the upload are done.
    bool finish(int timeoutMs = 10000) {
        // Waits in real time and never advances the virtual clock; anything due on a timer needs
        // run() first. False means the recorder was still busy at the timeout.
        const bool done = QTest::qWaitFor(
            [&] {
                settle();
                return recorder->isIdleForTesting();
            },
            timeoutMs);
        settle();
        return done;
    }

    QStringList recordingFiles() const {
        return QDir(recordings->recordingsDirectory()).entryList(QDir::Files | QDir::NoDotAndDotDot);
    }
    QList<localservice::RecordedRequest> uploads() const {
        return service.requests(QStringLiteral("POST"), QStringLiteral("/api/transcribe"));
    }
    QStringList played() const { return player.log(); }
    bool hasStatusRequest(const QString& requester) const {
        for (const BasicStateRequest& r : status->requests())
            if (r.requesterId == requester) return true;
        return false;
    }

    // Members are destroyed in reverse order, so the fakes stand before the services built on
    // them.
    FakeAudioInput input;
    FakeSoundPlayer player;
    FakeSystemVolume output;
    FakeSpeechRecognizer liveRecognizer;
    FakeSpeechRecognizer streamingRecognizer;
    FakeInputSynthesizer keys;
    FakeWorkspace workspace;
    RunningApplication front;
    QTemporaryDir dataDir;
    QTemporaryDir soundFolder;
    std::unique_ptr<AudioDeviceManager> devices;
    std::unique_ptr<AudioEngineManager> engine;
    std::unique_ptr<RecordingsManager> recordings;
    std::unique_ptr<SystemSoundManager> sounds;
    std::unique_ptr<SystemVolumeService> volume;
    std::unique_ptr<AudioFeedback> feedback;
    std::unique_ptr<TranscriptionHistoryManager> history;
    std::unique_ptr<StatusBarStateManager> status;
    SessionStateManager sessionStates;
    SpeechSynthesisService synthesis;
    ResponseProcessor responses;
    SelectionManager selection{&keys};
    WindowStateManager windows;
    QList<TranscriptionResponse> delivered;
    QStringList results;
    std::unique_ptr<AudioRecorder> recorder;

private:
    // Frames of speech fed so far, the time base of speak().
    std::int64_t fed_ = 0;
};
