#include "platform/linux/PulseAudioInput.h"
#include "platform/linux/SystemClock.h"
#include "recording/AudioConverter.h"
#include "recording/AudioDeviceManager.h"
#include "recording/AudioEngineManager.h"
#include "recording/AudioFileWriter.h"
#include "support/DecodedAudio.h"
#include "support/EventDrain.h"
#include "support/TestEnvironment.h"
#include "support/TestRegistry.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTest>
#include <atomic>
#include <cmath>
#include <numbers>

namespace {

const QString kVirtualMic = QStringLiteral("wt_virtual_mic");

// The two names must belong together: a clip played into the sink is heard only on that sink's own
// monitor.
QString sinkName() { return qEnvironmentVariable("WT_SINK", "test_sink"); }
QString monitorName() { return qEnvironmentVariable("WT_SOURCE", "test_sink.monitor"); }

// Blocks the calling thread for up to 15 s. The output is trimmed so that pactl's trailing newline
// does not spoil comparisons with source names, and a crashed program yields -1 rather than its
// exit code.
QString run(const QString& program, const QStringList& args, int* exitCode = nullptr) {
    QProcess p;
    p.start(program, args);
    p.waitForFinished(15000);
    if (exitCode) *exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// A clip of silence, a tone, silence, as a 16 kHz mono 16-bit WAV.
[[nodiscard]] bool writeClip(const QString& path, double hz, double toneSeconds) {
    auto writer = AudioFileWriter::create(path, 16000, 16, 128000);
    if (!writer) return false;
    // Counted in frames at 16 kHz: 1600 is 0.1 s of silence on either side. A 1.5 s tone is 24000
    // frames, so the whole clip has 27200 frames, or 1.7 s.
    const int lead = 1600, tone = static_cast<int>(toneSeconds * 16000), tail = 1600;
    PcmBuffer buffer(AudioFormat{16000, 1, SampleFormat::float32}, lead + tone + tail);
    float* s = buffer.floatChannelData(0);
    for (int i = 0; i < lead + tone + tail; ++i) s[i] = 0.0f;
    // Amplitude 0.5 gives an RMS of about 0.35, well above the 0.1 that toneSeconds takes as loud.
    for (int i = 0; i < tone; ++i) s[lead + i] = static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * hz * i / 16000.0));
    buffer.setFrameLength(lead + tone + tail);
    // write() gives back something that tests true on failure, hence the negation; the recording
    // observer counts failures the same way.
    const bool written = !writer->write(buffer);
    writer->close();
    return written;
}

// Seconds of 20 ms windows that carry the tone, and the samples of those windows.
double toneSeconds(const std::vector<float>& samples, std::vector<float>* tonePart) {
    // 320 samples are 20 ms at 16 kHz, so input at any other rate would be measured wrongly. A
    // last window that is not full is left out.
    const std::size_t window = 320;
    int loud = 0;
    for (std::size_t start = 0; start + window <= samples.size(); start += window) {
        double sum = 0;
        for (std::size_t i = start; i < start + window; ++i) sum += samples[i] * samples[i];
        if (std::sqrt(sum / window) > 0.1) {
            ++loud;
            if (tonePart) tonePart->insert(tonePart->end(), samples.begin() + static_cast<std::ptrdiff_t>(start),
                                           samples.begin() + static_cast<std::ptrdiff_t>(start + window));
        }
    }
    // A 1.5 s tone fills 75 windows. When it starts inside a window, both edge windows may count,
    // giving 76 and 1.52 s, which is why callers allow 0.1 s either way.
    return loud * 0.02;
}

// Keeps the callbacks as strings in order of arrival, so a test can wait for one and then look for
// another.
class ListDelegate : public QObject, public AudioDeviceChangeDelegate {
public:
    void audioDeviceListChanged() override { calls << QStringLiteral("listChanged"); }
    void audioDeviceWasDisconnected(const QString& id) override { calls << QStringLiteral("disconnected ") + id; }
    QStringList calls;
};

}  // namespace

class TestPulseRecording : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    // Path set by the first recording test and read by the conversion test; Qt Test runs the slots
    // in the order they are declared.
    QString recording_;

    // Records through the shared engine while the clip plays into the sink.
    void recordClip(AudioEngineManager& engine, const QString& clip, const QString& out, double* elapsedSeconds,
                    int* wrongSizedBuffers, int* mainThreadBuffers) {
        auto writer = AudioFileWriter::create(out, 16000, 16, 128000);
        QVERIFY(writer);
        // Atomic because the observer counts on the capture side while this thread polls the
        // values.
        std::atomic<int> buffers{0}, wrongSize{0}, onMain{0}, failedWrites{0};
        QThread* mainThread = QThread::currentThread();
        const QUuid id = engine.registerBufferObserver([&](const PcmBufferRef& b) {
            if (b->frameLength() != AudioEngineManager::kBufferFrames) ++wrongSize;
            if (QThread::currentThread() == mainThread) ++onMain;
            if (writer->write(*b)) ++failedWrites;
            ++buffers;
        });
        // A failed check returns early: the observer, which holds these locals,
        // must not outlive them.
        bool stopped = false;
        // Declared after the writer and the counters, so it is destroyed before them and detaches
        // the observer while they still exist.
        const testing_support::ScopeExit detach([&] {
            if (!stopped) engine.stopMonitoring(QStringLiteral("AudioRecorder"));
            engine.removeBufferObserver(id);
        });
        QElapsedTimer timer;
        timer.start();
        engine.startMonitoring(QStringLiteral("AudioRecorder"));
        // Capture must already be running before the clip starts, or the beginning of the tone
        // could be missed.
        QTRY_VERIFY_WITH_TIMEOUT(buffers >= 3, 10000);
        const int startBuffers = buffers;
        int code = -1;
        // This blocks the main thread until playback ends, yet buffers keep being counted because
        // the observer does not run on it.
        run(QStringLiteral("paplay"), {QStringLiteral("--device=") + sinkName(), clip}, &code);
        QCOMPARE(code, 0);
        // The clip's tail is still on its way through the server: record about
        // 0.3 s more before stopping.
        const int afterPlay = buffers;
        QTRY_VERIFY_WITH_TIMEOUT(buffers >= afterPlay + 5, 10000);
        engine.stopMonitoring(QStringLiteral("AudioRecorder"));
        stopped = true;
        // The writer is closed only after the engine is idle and the observer removed, so that no
        // late buffer is written to a closed file.
        QTRY_VERIFY_WITH_TIMEOUT(engine.isIdle(), 5000);
        engine.removeBufferObserver(id);
        writer->close();
        QCOMPARE(failedWrites.load(), 0);
        *elapsedSeconds = (buffers - startBuffers) * 1024 / 16000.0;
        *wrongSizedBuffers = wrongSize;
        *mainThreadBuffers = onMain;
    }

private slots:
    void initTestCase() {
        QVERIFY(dir_.isValid());
        // Recording tests that choose no device rely on the default source being the monitor, so a
        // wrong setup stops the run here.
        QCOMPARE(run("pactl", {"get-default-source"}), monitorName());
    }

    void recordsAPlayedClipAt16kHzMono() {
        TestEnvironment env;
        LogCapture logs;
        SystemClock clock;
        PulseAudioInput input;
        AudioDeviceManager devices(input);
        AudioEngineManager engine(input, devices, *env.defaults, clock);
        const QString clip = dir_.filePath("clip.wav");
        QVERIFY(writeClip(clip, 700, 1.5));
        recording_ = dir_.filePath("recording.wav");
        double seconds = 0;
        int wrongSize = 0, onMain = 0;
        recordClip(engine, clip, recording_, &seconds, &wrongSize, &onMain);
        QVERIFY(logs.contains("✅ AudioEngineManager: Engine running (Format: 16000.0Hz)"));
        QCOMPARE(wrongSize, 0);
        QCOMPARE(onMain, 0);
        QVERIFY(!input.isCapturing());  // closed once the last consumer left

        const DecodedAudio wav = DecodedAudio::decode(recording_);
        QVERIFY(wav.ok);
        QCOMPARE(wav.codec, QStringLiteral("pcm_s16le"));
        QCOMPARE(wav.sampleRate, 16000);
        QCOMPARE(wav.channels, 1);
        // The clip (1.7 s) and the wait after it are all there.
        QVERIFY2(wav.seconds() >= 1.9 && wav.seconds() < 4.0, qPrintable(QString::number(wav.seconds())));
        std::vector<float> tone;
        const double heard = toneSeconds(wav.samples, &tone);
        QVERIFY2(std::abs(heard - 1.5) <= 0.1, qPrintable(QString::number(heard)));
        QCOMPARE(DecodedAudio::dominantFrequency(tone, 16000), 700.0);
    }

    void convertsTheRecordingToAPlayableM4a() {
        QVERIFY(!recording_.isEmpty());
        const QString m4a = dir_.filePath("recording.m4a");
        // Empty until the callback runs, which keeps "not finished yet" apart from "finished and
        // failed".
        std::optional<bool> result;
        QObject context;
        AudioConverter::convertAudio(recording_, m4a, &context, [&](bool ok) { result = ok; });
        QTRY_VERIFY_WITH_TIMEOUT(result.has_value(), 20000);
        QVERIFY(*result);
        const DecodedAudio wav = DecodedAudio::decode(recording_);
        const DecodedAudio aac = DecodedAudio::decode(m4a);
        QVERIFY(aac.ok);
        QCOMPARE(aac.codec, QStringLiteral("aac"));
        // AAC works in whole frames and adds padding, so the lengths are compared with a
        // tolerance.
        QVERIFY2(std::abs(aac.seconds() - wav.seconds()) < 0.1,
                 qPrintable(QStringLiteral("%1 vs %2").arg(aac.seconds()).arg(wav.seconds())));
        std::vector<float> tone;
        QVERIFY(std::abs(toneSeconds(aac.samples, &tone) - 1.5) <= 0.1);
        QCOMPARE(DecodedAudio::dominantFrequency(tone, 16000), 700.0);
        // Played by the desktop's own player.
        int code = -1;
        run("ffprobe", {"-v", "error", m4a}, &code);
        QCOMPARE(code, 0);
    }

    void listsAndWatchesInputDevices() {
        TestEnvironment env;
        LogCapture logs;
        PulseAudioInput input;
        AudioDeviceManager devices(input);
        ListDelegate delegate;
        devices.setDeviceChangeDelegate(&delegate);
        devices.startDeviceMonitoring();
        QVERIFY(devices.isMonitoringDevices());
        const QSet<QString> before = devices.currentDevices();
        QVERIFY(!before.contains(monitorName()));  // a monitor is no microphone

        int code = -1;
        // The remapped source carries the monitor's audio under a name that is not a monitor's, so
        // it can be listed as a microphone and still hear the sink. pactl prints the module's
        // index, which is needed to unload it.
        const QString module = run("pactl", {"load-module", "module-remap-source", "source_name=" + kVirtualMic,
                                             "master=" + monitorName(),
                                             "source_properties=device.description=Wispertail_Test_Mic"},
                                   &code);
        QCOMPARE(code, 0);
        QTRY_VERIFY_WITH_TIMEOUT(delegate.calls.contains("listChanged"), 10000);
        QVERIFY(devices.currentDevices().contains(kVirtualMic));

        const auto listed = devices.getInputDevices();
        auto it = std::find_if(listed.begin(), listed.end(), [](const auto& d) { return d.id == kVirtualMic; });
        QVERIFY(it != listed.end());
        QCOMPARE(it->name, QStringLiteral("Wispertail_Test_Mic"));
        QVERIFY(!it->isDefault);
        QCOMPARE(devices.getDeviceName(kVirtualMic), std::optional<QString>("Wispertail_Test_Mic"));

        QVERIFY(devices.setInputDevice(kVirtualMic));
        QCOMPARE(run("pactl", {"get-default-source"}), kVirtualMic);
        QCOMPARE(devices.getDefaultInputDevice(), std::optional<QString>(kVirtualMic));
        // Selecting the current device again must still succeed, but by the path that skips the
        // switch, as the log line shows.
        QVERIFY(devices.setInputDevice(kVirtualMic));
        QVERIFY(logs.contains("✅ Input device already set to ID: " + kVirtualMic +
                              " - skipping switch (Optimization)"));
        QVERIFY(!devices.setInputDevice(monitorName()));

        // Recording from the chosen microphone, switched through the engine.
        SystemClock clock;
        {
            // Puts the default back on the monitor, so that finding the virtual microphone as
            // default after the recording proves the engine made the switch.
            run("pactl", {"set-default-source", monitorName()});
            AudioEngineManager engine(input, devices, *env.defaults, clock);
            engine.setInputDevice(kVirtualMic);
            const QString clip = dir_.filePath("clip2.wav");
            // A different pitch and length from the first clip, so the two recordings cannot be
            // mistaken for each other.
            QVERIFY(writeClip(clip, 1000, 1.0));
            double seconds = 0;
            int wrongSize = 0, onMain = 0;
            recordClip(engine, clip, dir_.filePath("virtual.wav"), &seconds, &wrongSize, &onMain);
            QCOMPARE(run("pactl", {"get-default-source"}), kVirtualMic);
            const DecodedAudio wav = DecodedAudio::decode(dir_.filePath("virtual.wav"));
            std::vector<float> tone;
            QVERIFY2(std::abs(toneSeconds(wav.samples, &tone) - 1.0) <= 0.1,
                     qPrintable(QString::number(toneSeconds(wav.samples, nullptr))));
            QCOMPARE(DecodedAudio::dominantFrequency(tone, 16000), 1000.0);
        }

        // Moves the default off the virtual microphone before it disappears, and the calls are
        // cleared so that the earlier listChanged cannot satisfy the wait below.
        run("pactl", {"set-default-source", monitorName()});
        delegate.calls.clear();
        run("pactl", {"unload-module", module}, &code);
        QCOMPARE(code, 0);
        QTRY_VERIFY_WITH_TIMEOUT(delegate.calls.contains("listChanged"), 10000);
        // Checked without a wait of its own: the disconnection has to be reported by the time the
        // list change has been seen.
        QVERIFY(delegate.calls.contains("disconnected " + kVirtualMic));
        QVERIFY(!devices.currentDevices().contains(kVirtualMic));
    }
};

WT_TEST(TestPulseRecording)
#include "TestPulseRecording.moc"
