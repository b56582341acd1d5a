/*
 * Runs the shared capture engine against a fake input, a fake clock and captured log lines. A
 * nested Rig wires two fake microphones, stored settings, a device manager and the engine
 * together. A typical test asks the engine to start or stop for a named consumer, waits in
 * settle() until the queued work has drained, and then inspects the input, the format description
 * or the log. Engine calls return before their work is done, so a check made without settling
 * would race with it. Buffers are pushed in by hand and counted right after the feeding call, so
 * delivery to observers has to be finished when that call returns.
 */
#include "recording/AudioDeviceManager.h"
#include "recording/AudioEngineManager.h"
#include "recording/AudioFileWriter.h"
#include "support/DecodedAudio.h"
#include "support/EventDrain.h"
#include "support/FakeAudioInput.h"
#include "support/TestEnvironment.h"
#include "support/TestRegistry.h"

#include <QDeadlineTimer>
#include <QTest>
#include <atomic>
#include <thread>

namespace {

// The samples are interleaved, and the frame count is an integer division by the channel count: 6
// samples on 2 channels make 3 frames, and a trailing sample that fills no frame is dropped. A
// channel count of 0 would divide by zero.
std::shared_ptr<PcmBuffer> floatBuffer(const std::vector<float>& samples, int channels = 1, double rate = 48000) {
    const int frames = static_cast<int>(samples.size()) / channels;
    auto buffer = std::make_shared<PcmBuffer>(AudioFormat{rate, channels, SampleFormat::float32}, frames);
    buffer->setFromInterleavedFloat(samples.data(), frames);
    return buffer;
}

std::shared_ptr<PcmBuffer> int16Buffer(const std::vector<std::int16_t>& samples) {
    const int frames = static_cast<int>(samples.size());
    auto buffer = std::make_shared<PcmBuffer>(AudioFormat{48000, 1, SampleFormat::int16}, frames);
    // The samples go straight into the storage of channel 0, which says nothing about how many
    // frames are valid, so the length has to be set in a separate step afterwards.
    std::copy(samples.begin(), samples.end(), buffer->int16ChannelData(0));
    buffer->setFrameLength(frames);
    return buffer;
}

// Counts whole-line matches, not substrings. The cast to int gives QCOMPARE the same type as the
// plain literals it is handed.
int countOf(const QStringList& lines, const QString& line) { return static_cast<int>(lines.count(line)); }

}  // namespace

// Qt Test runs each private slot as a test of its own; one with a _data partner runs once per
// table row. A fresh Rig is built inside the test body, so no consumer, observer or log line
// carries over from one row to the next.
class TestAudioEngineManager : public QObject {
    Q_OBJECT

    struct Rig {
        // Members are destroyed in reverse order, so the environment, the log capture and the
        // input, declared first, outlive the device manager and the engine that are built from
        // them.
        TestEnvironment env;
        // It has to exist before the engine does, because the engine logs its gain settings while
        // it is being constructed and a test looks for that line.
        LogCapture logs;
        FakeAudioInput input;
        std::unique_ptr<AudioDeviceManager> devices;
        std::unique_ptr<AudioEngineManager> engine;

        // The optional callback writes stored settings. It has to run before the engine is made,
        // since the engine takes its gain and its enabled flag from the defaults at construction.
        explicit Rig(std::function<void(Defaults&)> settings = {}) {
            input.addSource(QStringLiteral("mic1"), QStringLiteral("Built-in Microphone"));
            input.addSource(QStringLiteral("mic2"), QStringLiteral("USB Microphone"));
            input.setDefault(QStringLiteral("mic1"));
            // The two microphones differ in both rate and channel count, so the capture format
            // alone tells which of them a stream was opened on.
            input.setFormat(QStringLiteral("mic1"), AudioFormat{48000, 1, SampleFormat::float32});
            input.setFormat(QStringLiteral("mic2"), AudioFormat{44100, 2, SampleFormat::float32});
            if (settings) settings(*env.defaults);
            devices = std::make_unique<AudioDeviceManager>(input);
            engine = std::make_unique<AudioEngineManager>(input, *devices, *env.defaults, env.clock);
        }
        // The engine goes first because it was given a reference to the device manager. A test may
        // already have reset it, in which case this reset does nothing.
        ~Rig() {
            engine.reset();
            devices.reset();
        }
        // Lets queued engine work finish (timers of the clock excepted). The
        // limit only guards against a hang; a loaded machine may need much of it.
        bool settle() {
            const QDeadlineTimer deadline(30000);
            while (!deadline.hasExpired()) {
                // Events are processed before the idle check, so even an engine that is idle on
                // entry gets its already posted events handled once before the wait ends.
                QCoreApplication::processEvents();
                if (engine->isIdle()) return true;
                QTest::qWait(2);
            }
            // A start held behind a device switch keeps the engine busy until the fake clock
            // moves, so calling settle() without advancing the clock ends here after 30 seconds
            // and fails the QVERIFY around it.
            return false;
        }
        // Reduces the input's log to stream starts and stops, leaving out entries such as
        // "setDefault mic2". A start entry carries the rate and channel count, as in "start 48000
        // 1".
        QStringList captureLog() const {
            QStringList out;
            for (const QString& l : input.log())
                if (l.startsWith(QLatin1String("start")) || l == QLatin1String("stop")) out << l;
            return out;
        }
    };

private slots:
    void gainFromSettings_data() {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<float>("gain");
        QTest::addColumn<QString>("logLine");
        // An invalid QVariant stands for a key that was never stored, which is not the same case
        // as a stored 0.
        QTest::newRow("absent gain reads as 1.0") << QVariant() << false << 1.0f
                                                  << "🎚️ AudioEngineManager: Initialized with Gain=1.0x, Enabled=false";
        // Amplification never attenuates: a stored 0.5 is raised to 1.0, and the log shows the
        // corrected value, not the stored one.
        QTest::newRow("gain below 1 becomes 1.0") << QVariant(0.5) << true << 1.0f
                                                  << "🎚️ AudioEngineManager: Initialized with Gain=1.0x, Enabled=true";
        QTest::newRow("gain above 1 is kept") << QVariant(2.5) << true << 2.5f
                                              << "🎚️ AudioEngineManager: Initialized with Gain=2.5x, Enabled=true";
    }
    void gainFromSettings() {
        QFETCH(QVariant, stored);
        QFETCH(bool, enabled);
        QFETCH(float, gain);
        QFETCH(QString, logLine);
        Rig rig([&](Defaults& d) {
            // The key is written only for a valid value, so that the first row really meets a
            // missing entry and not a stored null.
            if (stored.isValid()) d.set(QStringLiteral("MicInputGain"), stored);
            d.set(QStringLiteral("MicAmplificationEnabled"), enabled);
        });
        QCOMPARE(rig.engine->inputGain(), gain);
        QCOMPARE(rig.engine->amplificationEnabled(), enabled);
        // On failure the whole captured log is printed, which shows at once whether the line is
        // absent or merely worded differently.
        QVERIFY2(rig.logs.contains(logLine), qPrintable(rig.logs.lines().join('\n')));
    }

    void amplifiesFloatSamples_data() {
        QTest::addColumn<float>("gain");
        QTest::addColumn<std::vector<float>>("in");
        QTest::addColumn<std::vector<float>>("out");
        QTest::newRow("gain 1 passes unchanged") << 1.0f << std::vector<float>{0.6f, -0.7f, 0.1f}
                                                 << std::vector<float>{0.6f, -0.7f, 0.1f};
        // 0.6 doubled is 1.2 and is held at 1.0, -0.7 becomes -1.4 and is held at -1.0, while 0.25
        // reaches 0.5 and shows that samples inside the range are just scaled.
        QTest::newRow("gain 2 clips to full scale") << 2.0f << std::vector<float>{0.6f, -0.7f, 0.25f}
                                                    << std::vector<float>{1.0f, -1.0f, 0.5f};
    }
    // amplify() is static and changes the buffer in place, so no engine is needed and the input
    // vector remains available as the untouched original.
    void amplifiesFloatSamples() {
        QFETCH(float, gain);
        QFETCH(std::vector<float>, in);
        QFETCH(std::vector<float>, out);
        auto buffer = floatBuffer(in);
        AudioEngineManager::amplify(*buffer, gain);
        for (std::size_t i = 0; i < out.size(); ++i) QCOMPARE(buffer->floatChannelData(0)[i], out[i]);
    }

    void amplifiesInt16Samples_data() {
        QTest::addColumn<float>("gain");
        QTest::addColumn<std::vector<std::int16_t>>("in");
        QTest::addColumn<std::vector<std::int16_t>>("out");
        // The limits are not symmetric: 40000 stops at 32767 but -40000 stops at -32768.
        // Converting without a clamp would not give these values.
        QTest::newRow("gain 2 clips to the 16-bit range")
            << 2.0f << std::vector<std::int16_t>{20000, -20000} << std::vector<std::int16_t>{32767, -32768};
        // 1001 times 1.5 is 1501.5 and becomes 1501; -1001 gives -1501.5 and becomes -1501.
        // Rounding down would yield -1502, and rounding to nearest would yield 1502 for the first
        // sample.
        QTest::newRow("gain 1.5 truncates toward zero")
            << 1.5f << std::vector<std::int16_t>{1001, -1001} << std::vector<std::int16_t>{1501, -1501};
    }
    void amplifiesInt16Samples() {
        QFETCH(float, gain);
        QFETCH(std::vector<std::int16_t>, in);
        QFETCH(std::vector<std::int16_t>, out);
        auto buffer = int16Buffer(in);
        AudioEngineManager::amplify(*buffer, gain);
        for (std::size_t i = 0; i < out.size(); ++i) QCOMPARE(buffer->int16ChannelData(0)[i], out[i]);
    }

    // 32-bit integer samples are outside what amplify() handles. Doubling 1000000 would still fit
    // the type, so a gain applied by mistake would show up here and not be hidden by clipping.
    void otherSampleTypesPassUnchanged() {
        PcmBuffer buffer(AudioFormat{48000, 1, SampleFormat::int32}, 2);
        buffer.int32ChannelData(0)[0] = 1000000;
        buffer.int32ChannelData(0)[1] = -1000000;
        buffer.setFrameLength(2);
        AudioEngineManager::amplify(buffer, 2.0f);
        QCOMPARE(buffer.int32ChannelData(0)[0], 1000000);
        QCOMPARE(buffer.int32ChannelData(0)[1], -1000000);
    }

    void observersSeeAmplifiedBuffersOnlyWhenEnabled_data() {
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<float>("expected");
        // The delivered sample is 0.25 and the stored gain 2.0, so one pass gives 0.5. A gain
        // applied once per observer would give one of them 1.0.
        QTest::newRow("enabled applies the gain") << true << 0.5f;
        QTest::newRow("disabled leaves samples alone") << false << 0.25f;
    }
    void observersSeeAmplifiedBuffersOnlyWhenEnabled() {
        QFETCH(bool, enabled);
        QFETCH(float, expected);
        Rig rig([&](Defaults& d) {
            d.set(QStringLiteral("MicInputGain"), 2.0);
            d.set(QStringLiteral("MicAmplificationEnabled"), enabled);
        });
        std::vector<float> seenA, seenB;
        std::mutex m;
        rig.engine->registerBufferObserver([&](const PcmBufferRef& b) {
            std::lock_guard lock(m);
            seenA.push_back(b->floatChannelData(0)[0]);
        });
        rig.engine->registerBufferObserver([&](const PcmBufferRef& b) {
            std::lock_guard lock(m);
            seenB.push_back(b->floatChannelData(0)[0]);
        });
        rig.engine->startMonitoring(QStringLiteral("AudioRecorder"));
        QVERIFY(rig.settle());
        // Observers are registered before monitoring starts, and the input accepts a buffer only
        // once the start has been settled.
        QVERIFY(rig.input.deliver(floatBuffer(std::vector<float>(1024, 0.25f))));
        // Both observers saw the buffer once, amplified once.
        QCOMPARE(seenA, std::vector<float>{expected});
        // Comparing the whole vector checks the number of calls as well as the value: a second
        // delivery would make it two elements long.
        QCOMPARE(seenB, std::vector<float>{expected});
    }

    // The engine tracks its consumers by name. The first arrival opens the stream, later ones join
    // it, and only the departure that leaves no consumer closes it.
    void twoConsumersKeepTheEngineOnUntilBothLeave() {
        Rig rig;
        rig.engine->startMonitoring(QStringLiteral("AudioRecorder"));
        rig.engine->startMonitoring(QStringLiteral("Settings"));
        QVERIFY(rig.settle());
        // Two arrivals but a single start entry: the second consumer shares the stream that is
        // already open.
        QCOMPARE(rig.captureLog(), QStringList{"start 48000 1"});
        rig.engine->stopMonitoring(QStringLiteral("AudioRecorder"));
        QVERIFY(rig.settle());
        QVERIFY(rig.input.isCapturing());
        rig.engine->stopMonitoring(QStringLiteral("Settings"));
        QVERIFY(rig.settle());
        QVERIFY(!rig.input.isCapturing());
        QCOMPARE(rig.captureLog(), (QStringList{"start 48000 1", "stop"}));
        // Exactly one such line proves that the first departure, with 'Settings' still present,
        // did not go down the power-down path.
        QCOMPARE(countOf(rig.logs.lines(), "🛑 AudioEngineManager: No active consumers. Powering down."), 1);
        for (const char* line : {"🚀 AudioEngineManager: Powering up shared engine...",
                                 "✅ AudioEngineManager: Tap installed (Format: 48000.0Hz)",
                                 "✅ AudioEngineManager: Engine running (Format: 48000.0Hz)",
                                 "🎧 AudioEngineManager: Adding consumer 'AudioRecorder'",
                                 "🎧 AudioEngineManager: Removing consumer 'Settings'"})
            QVERIFY2(rig.logs.contains(QString::fromUtf8(line)), line);
        // The first start also began watching the device list.
        QVERIFY(rig.devices->isMonitoringDevices());
    }

    // Consumers form a set, not a reference count. Two arrivals under one name are undone by a
    // single departure, so two users sharing a name would cut each other off.
    void aConsumerArrivingTwiceIsRecordedOnce() {
        Rig rig;
        rig.engine->startMonitoring(QStringLiteral("Calibration"));
        rig.engine->startMonitoring(QStringLiteral("Calibration"));
        QVERIFY(rig.settle());
        QCOMPARE(countOf(rig.logs.lines(), "🎧 AudioEngineManager: Adding consumer 'Calibration'"), 1);
        QCOMPARE(rig.input.captureStarts(), 1);
        rig.engine->stopMonitoring(QStringLiteral("Calibration"));
        QVERIFY(rig.settle());
        QVERIFY(!rig.input.isCapturing());
    }

    // A departure checks whether anyone is left, not whether the name was known. With no consumers
    // at all it takes the power-down path and logs it, but there is no removal line because
    // nothing was removed.
    void departureOfAnUnknownNamePowersDownAgain() {
        Rig rig;
        rig.engine->stopMonitoring(QStringLiteral("Nobody"));
        QVERIFY(rig.settle());
        QCOMPARE(countOf(rig.logs.lines(), "🛑 AudioEngineManager: No active consumers. Powering down."), 1);
        QVERIFY(!rig.logs.anyStartsWith("🎧 AudioEngineManager: Removing consumer"));
        QCOMPARE(rig.engine->currentFormatDescription(), QStringLiteral("Inactive"));
    }

    // The description is built from the format of the installed tap, with the rate as a whole
    // number, and falls back to "Inactive" once the last consumer has gone.
    void formatDescriptionFollowsTheEngine() {
        Rig rig;
        QCOMPARE(rig.engine->currentFormatDescription(), QStringLiteral("Inactive"));
        rig.engine->startMonitoring(QStringLiteral("MicCheck"));
        QVERIFY(rig.settle());
        QCOMPARE(rig.engine->currentFormatDescription(), QStringLiteral("48000Hz • 1 ch"));
        rig.engine->stopMonitoring(QStringLiteral("MicCheck"));
        QVERIFY(rig.settle());
        QCOMPARE(rig.engine->currentFormatDescription(), QStringLiteral("Inactive"));
    }

    void buffersFlowOnlyWhileAConsumerHoldsTheEngine() {
        Rig rig;
        std::atomic<int> received{0}, wrongSize{0};
        // The callback counts wrong sizes instead of checking them on the spot, because a failing
        // QCOMPARE merely returns from the function it stands in, here the lambda, and the test
        // would run on.
        const QUuid id = rig.engine->registerBufferObserver([&](const PcmBufferRef& b) {
            if (b->frameLength() != 1024) ++wrongSize;
            ++received;
        });
        // Registering does not start anything.
        QVERIFY(rig.settle());
        QVERIFY(!rig.input.isCapturing());
        // feedInterleaved() returns how many buffers were delivered. With no stream open that is
        // 0, whatever the amount of data.
        QCOMPARE(rig.input.feedInterleaved(std::vector<float>(2048, 0.1f)), 0);

        rig.engine->startMonitoring(QStringLiteral("AudioRecorder"));
        QVERIFY(rig.settle());
        QCOMPARE(rig.input.framesPerBuffer(), 1024);
        // 2048 mono samples at 1024 frames per buffer make exactly 2 deliveries.
        QCOMPARE(rig.input.feedInterleaved(std::vector<float>(2048, 0.1f)), 2);
        QCOMPARE(received.load(), 2);
        QCOMPARE(wrongSize.load(), 0);

        rig.engine->removeBufferObserver(id);
        rig.engine->removeBufferObserver(QUuid::createUuid());  // unknown: ignored
        // The input still delivers 1 buffer, since the consumer keeps the stream open, but the
        // received count stays at 2 because the observer is gone. Observers and consumers are
        // independent of each other.
        QCOMPARE(rig.input.feedInterleaved(std::vector<float>(1024, 0.1f)), 1);
        QCOMPARE(received.load(), 2);

        rig.engine->stopMonitoring(QStringLiteral("AudioRecorder"));
        QVERIFY(rig.settle());
        QCOMPARE(rig.input.feedInterleaved(std::vector<float>(1024, 0.1f)), 0);
    }

    // Callbacks may call back into the observer registry. Holding a non-recursive lock on the list
    // while calling observers would deadlock here, and changing the list while walking it would
    // break the iteration.
    void anObserverMayRegisterAndRemoveObserversFromItsCallback() {
        Rig rig;
        std::atomic<int> late{0};
        QUuid self;
        std::atomic<bool> added{false};
        // The callback reads its own id through a reference. No buffer can arrive before
        // monitoring starts, so the assignment is complete by the time the id is first used.
        self = rig.engine->registerBufferObserver([&](const PcmBufferRef&) {
            // exchange() returns the previous value, so just the first call registers the late
            // observer. That observer is not called for the buffer being handed out: of 3 buffers
            // it counts 2, where joining at once would give 3.
            if (!added.exchange(true)) rig.engine->registerBufferObserver([&](const PcmBufferRef&) { ++late; });
            rig.engine->removeBufferObserver(self);
        });
        rig.engine->startMonitoring(QStringLiteral("AudioRecorder"));
        QVERIFY(rig.settle());
        QCOMPARE(rig.input.feedInterleaved(std::vector<float>(3072, 0.0f)), 3);
        // The observer added during the first buffer sees the later two.
        QCOMPARE(late.load(), 2);
    }

    void invalidInputFormatAbortsTheStartAndTheNextArrivalRetries_data() {
        QTest::addColumn<AudioFormat>("format");  // sample rate 0: no default input at all
        QTest::newRow("no default input") << AudioFormat{};
        QTest::newRow("no sample rate") << AudioFormat{0, 1, SampleFormat::float32};
        QTest::newRow("no channels") << AudioFormat{48000, 0, SampleFormat::float32};
    }
    void invalidInputFormatAbortsTheStartAndTheNextArrivalRetries() {
        QFETCH(AudioFormat, format);
        Rig rig;
        // Rate and channels both zero marks the row without a default input. The other two rows
        // keep mic1 as the default and spoil one field of its format.
        if (format.sampleRate == 0 && format.channelCount == 0) rig.input.setDefault(std::nullopt);
        else rig.input.setFormat(QStringLiteral("mic1"), format);
        rig.engine->startMonitoring(QStringLiteral("AudioRecorder"));
        QVERIFY(rig.settle());
        // All three rows end in the same log line, so the "0" in the text does not tell which of
        // the two values was bad.
        QVERIFY(rig.logs.contains("❌ AudioEngineManager: Invalid input format (0 Hz/ch). Aborting start."));
        // The consumer stays recorded although nothing was opened. That is what lets a later
        // arrival bring the engine up for both of them.
        QVERIFY(rig.logs.contains("🎧 AudioEngineManager: Adding consumer 'AudioRecorder'"));
        QCOMPARE(rig.input.captureStarts(), 0);
        QCOMPARE(rig.engine->currentFormatDescription(), QStringLiteral("Inactive"));
        rig.input.setDefault(QStringLiteral("mic1"));
        rig.input.setFormat(QStringLiteral("mic1"), AudioFormat{48000, 1, SampleFormat::float32});
        // Repairing the input does not start anything by itself; it takes another arrival, here
        // under a different name, to try again.
        rig.engine->startMonitoring(QStringLiteral("Settings"));
        QVERIFY(rig.settle());
        QVERIFY(rig.input.isCapturing());
    }

    // The tap is installed before the engine is started, so a failing start leaves the tap's
    // format behind while no capture is running.
    void aFailedStartIsLoggedAndRetriedByTheNextArrival() {
        Rig rig;
        rig.input.failStartWith(QStringLiteral("Device or resource busy"));
        rig.engine->startMonitoring(QStringLiteral("AudioRecorder"));
        QVERIFY(rig.settle());
        QVERIFY(rig.logs.contains("❌ AudioEngineManager: Failed to start engine: Device or resource busy"));
        // The tap's format stays as installed.
        QCOMPARE(rig.engine->currentFormatDescription(), QStringLiteral("48000Hz • 1 ch"));
        rig.input.failStartWith({});
        // The name is already recorded, yet its arrival still triggers a new start attempt. The
        // check at the end shows that the second arrival adds no second consumer line.
        rig.engine->startMonitoring(QStringLiteral("AudioRecorder"));
        QVERIFY(rig.settle());
        QVERIFY(rig.input.isCapturing());
        QCOMPARE(countOf(rig.logs.lines(), "🎧 AudioEngineManager: Adding consumer 'AudioRecorder'"), 1);
    }

    // When the stream ends from outside, the engine logs a configuration change but does not
    // reopen the stream itself: the start count stays at 1. 'AudioRecorder' has not left, and the
    // next arrival raises the count to 2.
    void aStreamEndedByTheServerRestartsAtTheNextArrival() {
        Rig rig;
        rig.engine->startMonitoring(QStringLiteral("AudioRecorder"));
        QVERIFY(rig.settle());
        rig.input.endCapture();
        QVERIFY(rig.settle());
        QVERIFY(rig.logs.contains("⚠️ AudioEngineManager: Configuration Change Detected"));
        QCOMPARE(rig.input.captureStarts(), 1);
        rig.engine->startMonitoring(QStringLiteral("Restoration"));
        QVERIFY(rig.settle());
        QCOMPARE(rig.input.captureStarts(), 2);
        QVERIFY(rig.input.isCapturing());
    }

    void configurationChangeKeepsOrReopensTheStream_data() {
        QTest::addColumn<AudioFormat>("format");  // the default input's format after the change
        QTest::addColumn<QString>("logLine");      // empty: nothing after the detection line
        QTest::addColumn<QString>("description");
        QTest::newRow("same rate and channels: ignored")
            << AudioFormat{48000, 1, SampleFormat::float32}
            << "🛑 AudioEngineManager: Ignoring configuration change (Format unchanged: 48000.0Hz)."
            << "48000Hz • 1 ch";
        // Only rate and channel count decide whether the tap is replaced. A different sample type
        // with the same two values counts as unchanged.
        QTest::newRow("same rate and channels in another sample type: ignored")
            << AudioFormat{48000, 1, SampleFormat::int16}
            << "🛑 AudioEngineManager: Ignoring configuration change (Format unchanged: 48000.0Hz)."
            << "48000Hz • 1 ch";
        QTest::newRow("rate and channels changed")
            << AudioFormat{44100, 2, SampleFormat::float32}
            << "🔄 AudioEngineManager: Re-installing tap for new format: 44100.0Hz" << "44100Hz • 2 ch";
        // A change in either value is enough: here the rate stays at 48000 and just the channel
        // count moves from 1 to 2.
        QTest::newRow("channel count alone changed")
            << AudioFormat{48000, 2, SampleFormat::float32}
            << "🔄 AudioEngineManager: Re-installing tap for new format: 48000.0Hz" << "48000Hz • 2 ch";
        QTest::newRow("rate alone changed")
            << AudioFormat{16000, 1, SampleFormat::float32}
            << "🔄 AudioEngineManager: Re-installing tap for new format: 16000.0Hz" << "16000Hz • 1 ch";
        // A rate of 0 is no usable format, so the tap and its description stay as they were. An
        // empty log line in this table means that just the detection line is expected.
        QTest::newRow("a rate of 0 is left alone silently")
            << AudioFormat{0, 1, SampleFormat::float32} << QString() << "48000Hz • 1 ch";
    }
    void configurationChangeKeepsOrReopensTheStream() {
        QFETCH(AudioFormat, format);
        QFETCH(QString, logLine);
        QFETCH(QString, description);
        Rig rig;
        rig.engine->startMonitoring(QStringLiteral("AudioRecorder"));
        QVERIFY(rig.settle());
        // Drops the start-up lines, so that the log can later be compared as a complete list.
        rig.logs.clear();
        rig.input.setFormat(QStringLiteral("mic2"), format);
        // The stream was opened on mic1. Making mic2 the default with the row's format changes
        // what the engine finds when it looks up the input after the notification.
        rig.input.setDefault(QStringLiteral("mic2"));
        rig.input.fireConfigurationChange();
        QVERIFY(rig.settle());
        QStringList expected{QStringLiteral("⚠️ AudioEngineManager: Configuration Change Detected")};
        if (!logLine.isEmpty()) expected << logLine;
        // The row's log line doubles as the switch for the outcome: its leading symbol tells
        // whether a new tap, and with it a second log line, is expected.
        const bool reopened = logLine.startsWith(QStringLiteral("🔄"));
        if (reopened) expected << QStringLiteral("✅ AudioEngineManager: Tap installed (Format: %1Hz)")
                                      .arg(QString::number(format.sampleRate, 'f', 1));
        // Comparing the full list in order also rules out extra lines, for instance the power-up
        // line that a complete restart would write.
        QCOMPARE(rig.logs.lines(), expected);
        QCOMPARE(rig.engine->currentFormatDescription(), description);
        QVERIFY(rig.input.isCapturing());
        // The engine is not restarted; only the tap follows the new format.
        QCOMPARE(rig.input.captureStarts(), reopened ? 2 : 1);
        if (reopened) QCOMPARE(rig.input.captureFormat(), format);
    }

    // The notification is logged even when idle, but with no consumer present it opens no stream
    // and installs no tap.
    void configurationChangeWhileStoppedChangesNothing() {
        Rig rig;
        rig.input.fireConfigurationChange();
        QVERIFY(rig.settle());
        QVERIFY(rig.logs.contains("⚠️ AudioEngineManager: Configuration Change Detected"));
        QCOMPARE(rig.input.captureStarts(), 0);
        QCOMPARE(rig.engine->currentFormatDescription(), QStringLiteral("Inactive"));
    }

    // One thread keeps switching the default input and firing notifications while the test queues
    // starts and stops. A reopening that slipped in after the last stop would leave a stream
    // running with nobody using it.
    void configurationChangesAreOrderedWithStartsAndStops() {
        Rig rig;
        rig.input.setFormat(QStringLiteral("mic2"), AudioFormat{16000, 1, SampleFormat::float32});
        std::atomic<bool> done{false};
        std::thread notifier;
        // A failed check returns early; the notifier must still be stopped and joined.
        const testing_support::ScopeExit joinNotifier([&] {
            done = true;
            // On the normal path the thread has been joined by then, and joining again would
            // throw. On an early return it is still running, and destroying a running std::thread
            // ends the process.
            if (notifier.joinable()) notifier.join();
        });
        notifier = std::thread([&] {
            bool flip = false;
            while (!done) {
                // The two inputs differ in rate, 48000 against 16000, so switching between them
                // can call for a new tap and not just for an ignored change.
                rig.input.setDefault(flip ? QStringLiteral("mic1") : QStringLiteral("mic2"));
                flip = !flip;
                rig.input.fireConfigurationChange();
                std::this_thread::yield();
            }
        });
        // There is no settling between the calls, so starts, stops and notifications pile up and
        // mix. The pairs are balanced, which leaves no consumer at the end.
        for (int i = 0; i < 200; ++i) {
            rig.engine->startMonitoring(QStringLiteral("AudioRecorder"));
            rig.engine->stopMonitoring(QStringLiteral("AudioRecorder"));
        }
        QVERIFY(rig.settle());
        done = true;
        notifier.join();
        // Notifications fired just before the join may still be queued, so the engine has to
        // settle once more with the notifier gone.
        QVERIFY(rig.settle());
        // However the changes interleaved, the last departure closed the stream for good.
        QVERIFY(!rig.input.isCapturing());
        QCOMPARE(rig.engine->currentFormatDescription(), QStringLiteral("Inactive"));
    }

    void aDeviceSwitchHoldsTheNextStartFor200ms() {
        Rig rig;
        rig.engine->setInputDevice(QStringLiteral("mic2"));
        rig.engine->startMonitoring(QStringLiteral("AudioRecorder"));
        // The timer is created by queued work, hence the polling. settle() would not help, since
        // the engine does not become idle until the clock is advanced.
        QTRY_COMPARE(rig.env.clock.pendingTimers(), 1);
        QVERIFY(rig.logs.contains("🎤 AudioEngineManager: Switching input device to mic2"));
        QVERIFY(rig.input.log().contains("setDefault mic2"));
        // One millisecond short of the 200, so the timer must still be pending. Time moves only
        // through advance(), which makes the boundary exact on a machine of any speed.
        rig.env.clock.advance(199);
        // The gate opens only from the clock's timer, and the start is queued behind it.
        QCOMPARE(rig.env.clock.pendingTimers(), 1);
        QVERIFY(!rig.engine->isIdle());
        QCOMPARE(rig.input.captureStarts(), 0);
        rig.env.clock.advance(1);
        QVERIFY(rig.settle());
        QCOMPARE(rig.input.captureStarts(), 1);
        // The start ran on the new device.
        QCOMPARE(rig.input.captureFormat(), (AudioFormat{44100, 2, SampleFormat::float32}));
    }

    // Sends a clip through the input, the engine and an observer into a file writer, then compares
    // samples. All stages run at 16000 Hz, so no resampling stands in the way of an exact
    // comparison.
    void aRecordingFedFromAFileReachesTheWriterIntact() {
        Rig rig;
        rig.input.setFormat(QStringLiteral("mic1"), AudioFormat{16000, 1, SampleFormat::float32});
        // A 16 kHz clip of 5 whole buffers and a partial one.
        const QString clip = rig.env.dir.filePath("clip.wav");
        {
            auto w = AudioFileWriter::create(clip, 16000, 16, 128000);
            QVERIFY(w);
            // 5 * 1024 + 100 is 5220 frames. The last 100 do not fill a buffer and are not
            // delivered, so 5120 frames are expected in the result.
            PcmBuffer b(AudioFormat{16000, 1, SampleFormat::float32}, 5 * 1024 + 100);
            // The values are multiples of 1/256 between -100/256 and 99/256. In 16 bits each is a
            // whole number, for example 99/256 * 32768 = 12672, so writing the clip rounds
            // nothing.
            for (int i = 0; i < b.frameCapacity(); ++i) b.floatChannelData(0)[i] = static_cast<float>((i % 200) - 100) / 256.0f;
            b.setFrameLength(b.frameCapacity());
            QVERIFY(!w->write(b));
            w->close();
        }
        const QString out = rig.env.dir.filePath("out.wav");
        auto writer = AudioFileWriter::create(out, 16000, 16, 128000);
        QVERIFY(writer);
        std::atomic<int> failedWrites{0};
        rig.engine->registerBufferObserver([&](const PcmBufferRef& b) {
            if (writer->write(*b)) ++failedWrites;
        });
        rig.engine->startMonitoring(QStringLiteral("AudioRecorder"));
        QVERIFY(rig.settle());
        QCOMPARE(rig.input.feedWavFile(clip), 5);
        // Capture is stopped and settled before the writer is closed, because a buffer arriving
        // after the close would be refused and counted as a failed write.
        rig.engine->stopMonitoring(QStringLiteral("AudioRecorder"));
        QVERIFY(rig.settle());
        writer->close();
        QCOMPARE(failedWrites.load(), 0);
        const DecodedAudio in = DecodedAudio::decode(clip);
        const DecodedAudio got = DecodedAudio::decode(out);
        QCOMPARE(got.samples.size(), std::size_t(5 * 1024));
        // The loop runs over the shorter result, so the clip's undelivered tail is not looked at;
        // the size check just before makes sure that nothing else is missing.
        QVERIFY(std::equal(got.samples.begin(), got.samples.end(), in.samples.begin()));
    }

    // The start is still waiting for a timer that never fires, as the clock is not advanced.
    // Destroying the engine has to release that wait instead of sitting it out.
    void destructionDuringADeviceSwitchDoesNotHang() {
        Rig rig;
        rig.engine->setInputDevice(QStringLiteral("mic2"));
        rig.engine->startMonitoring(QStringLiteral("AudioRecorder"));
        QTRY_COMPARE(rig.env.clock.pendingTimers(), 1);
        // Reset inside the test so that the input can be examined afterwards; the Rig's destructor
        // then finds an empty pointer.
        rig.engine.reset();
        QVERIFY(!rig.input.isCapturing());
    }
};

WT_TEST(TestAudioEngineManager)
#include "TestAudioEngineManager.moc"
