// Per-buffer work of a recording: one 1024-frame 48 kHz stereo buffer taken
// from the sound server, amplified, handed to observers, resampled into the
// 16 kHz WAV and measured for the level meter. Goal: well under 0.5 ms.
#include "platform/AudioInput.h"
#include "platform/Defaults.h"
#include "platform/linux/SystemClock.h"
#include "recording/AudioDeviceManager.h"
#include "recording/AudioEngineManager.h"
#include "recording/AudioFileWriter.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QThread>
#include <benchmark/benchmark.h>
#include <cmath>
#include <numbers>

namespace {

const AudioFormat kFormat{48000, 2, SampleFormat::float32};
// At 48 kHz 1024 frames last about 21.3 ms, which is how often a live recording would have to do
// this work.
constexpr int kFrames = 1024;

// Left and right samples alternate and are equal. The peak of 0.3 leaves headroom: with the gain
// of 1.5 set in Rig it reaches 0.45, still below full scale.
std::vector<float> interleavedSine() {
    std::vector<float> s(kFrames * 2);
    for (int i = 0; i < kFrames; ++i)
        s[static_cast<std::size_t>(2 * i)] = s[static_cast<std::size_t>(2 * i + 1)] =
            static_cast<float>(0.3 * std::sin(2 * std::numbers::pi * 440.0 * i / 48000.0));
    return s;
}

std::shared_ptr<PcmBuffer> sineBuffer() {
    // The sine is computed on the first call only, so later calls cost the allocation and the
    // copy.
    static const std::vector<float> samples = interleavedSine();
    auto b = std::make_shared<PcmBuffer>(kFormat, kFrames);
    b->setFromInterleavedFloat(samples.data(), kFrames);
    return b;
}

// The recorder's level: RMS of every fourth sample of the first channel, in dB.
float levelDb(const PcmBuffer& b) {
    // A full buffer gives 1024 / 4 = 256 samples. For the test sine the RMS is about 0.3 / sqrt(2)
    // = 0.212, or roughly -13.5 dB. Silence is held at 1e-9, which is -180 dB, because the
    // logarithm of 0 has no finite value.
    const float* s = b.floatChannelData(0);
    double sum = 0;
    int n = 0;
    for (int i = 0; i < b.frameLength(); i += 4, ++n) sum += s[i] * s[i];
    return 20.0f * std::log10(std::max(static_cast<float>(std::sqrt(sum / n)), 1e-9f));
}

// A sound server stand-in whose capture callback the benchmark drives.
class DrivenInput final : public AudioInput {
public:
    bool sources(std::vector<Source>* out, QString*) override {
        *out = {{"bench", "Bench", false}};
        return true;
    }
    std::optional<QString> defaultSource(QString*) override { return QStringLiteral("bench"); }
    bool setDefaultSource(const QString&, QString*) override { return true; }
    AudioFormat defaultSourceFormat(QString*) override { return kFormat; }
    // Only keeps the callback; no sound arrives until a benchmark calls it, on the benchmark's own
    // thread.
    bool startCapture(const AudioFormat&, int, CaptureCallback callback, QString*) override {
        callback_ = std::move(callback);
        return true;
    }
    void stopCapture() override { callback_ = nullptr; }
    bool isCapturing() const override { return static_cast<bool>(callback_); }
    bool watchSources(std::function<void()>, QString*) override { return true; }
    void setConfigurationChangeHandler(std::function<void()>) override {}
    // Public so that the benchmarks can call it directly. It is empty before startCapture() and
    // after stopCapture(), so it may be called only in between.
    CaptureCallback callback_;
};

// The engine is built from references to the members above it. Members are destroyed in reverse
// order, so those must stay declared before it.
struct Rig {
    QTemporaryDir dir;
    Defaults defaults{dir.path()};
    SystemClock clock;
    DrivenInput input;
    AudioDeviceManager devices{input};
    std::unique_ptr<AudioEngineManager> engine;
    std::shared_ptr<AudioFileWriter> writer;

    explicit Rig(bool amplify) {
        defaults.set(QStringLiteral("MicInputGain"), 1.5);
        defaults.set(QStringLiteral("MicAmplificationEnabled"), amplify);
        engine = std::make_unique<AudioEngineManager>(input, devices, defaults, clock);
        writer = AudioFileWriter::create(dir.filePath("bench.wav"), 16000, 16, 128000);
        // The wait that follows lets the engine finish starting before a benchmark calls the
        // input's callback.
        engine->startMonitoring(QStringLiteral("AudioRecorder"));
        while (!engine->isIdle()) QThread::msleep(1);
    }
    ~Rig() {
        writer->close();
        engine.reset();
    }
};

void BM_Amplify(benchmark::State& state) {
    auto b = sineBuffer();
    for (auto _ : state) {
        // The same buffer is amplified in place again and again, so the gain sits very close to 1:
        // a thousand rounds multiply the samples by only about 1.105.
        AudioEngineManager::amplify(*b, 1.0001f);
        benchmark::DoNotOptimize(b->floatChannelData(0)[0]);
    }
}
BENCHMARK(BM_Amplify);

void BM_CopyFromServer(benchmark::State& state) {
    const std::vector<float> samples = interleavedSine();
    for (auto _ : state) {
        // The allocation belongs to the measured work, since a new buffer is made for each
        // delivery.
        auto b = std::make_shared<PcmBuffer>(kFormat, kFrames);
        b->setFromInterleavedFloat(samples.data(), kFrames);
        benchmark::DoNotOptimize(b.get());
    }
}
BENCHMARK(BM_CopyFromServer);

void BM_Distribute(benchmark::State& state) {
    Rig rig(true);
    int seen = 0;
    for (int i = 0; i < 3; ++i) rig.engine->registerBufferObserver([&](const PcmBufferRef&) { ++seen; });
    // The time includes making the buffer in sineBuffer(), so compare it with BM_CopyFromServer to
    // see the cost of handing it out.
    for (auto _ : state) rig.input.callback_(sineBuffer());
    benchmark::DoNotOptimize(seen);
}
BENCHMARK(BM_Distribute);

void BM_ResampleAndWrite(benchmark::State& state) {
    QTemporaryDir dir;
    auto writer = AudioFileWriter::create(dir.filePath("w.wav"), 16000, 16, 128000);
    auto b = sineBuffer();
    // The buffer is only read, so one serves all iterations, while the WAV keeps being written to
    // until the close below.
    for (auto _ : state) writer->write(*b);
    writer->close();
}
BENCHMARK(BM_ResampleAndWrite);

void BM_Level(benchmark::State& state) {
    auto b = sineBuffer();
    for (auto _ : state) benchmark::DoNotOptimize(levelDb(*b));
}
BENCHMARK(BM_Level);

// Everything one buffer goes through, from the server's samples to the file.
void BM_WholeBuffer(benchmark::State& state) {
    Rig rig(true);
    float level = 0;
    // One observer does both the file write and the level, so the loop covers both if the engine
    // calls it before the callback returns.
    rig.engine->registerBufferObserver([&](const PcmBufferRef& b) {
        rig.writer->write(*b);
        level = levelDb(*b);
    });
    const std::vector<float> samples = interleavedSine();
    for (auto _ : state) {
        auto b = std::make_shared<PcmBuffer>(kFormat, kFrames);
        b->setFromInterleavedFloat(samples.data(), kFrames);
        rig.input.callback_(std::move(b));
    }
    benchmark::DoNotOptimize(level);
}
BENCHMARK(BM_WholeBuffer);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
