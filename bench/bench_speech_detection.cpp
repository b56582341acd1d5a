// Per-buffer cost of the level detector on the audio thread: one 1024-frame
// 48 kHz buffer through the RMS, confidence, segment and trigger steps.
#include "platform/Defaults.h"
#include "platform/Log.h"
#include "platform/linux/SystemClock.h"
#include "recording/SpeechDetectionService.h"

#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cmath>
#include <vector>

namespace {
// Two sines at 48 kHz: 0.07 radians a sample is about 535 Hz and 0.9 is about 6,875 Hz. Together
// they never exceed 0.06.
std::vector<float> speechLikeSamples(int frames) {
    std::vector<float> samples(static_cast<std::size_t>(frames));
    for (int i = 0; i < frames; ++i)
        samples[static_cast<std::size_t>(i)] = 0.05f * std::sin(0.07f * static_cast<float>(i)) +
                                               0.01f * std::sin(0.9f * static_cast<float>(i));
    return samples;
}

void BM_LevelAndDetection(benchmark::State& state) {
    // Log lines are discarded during the run so that printing them does not count as detection
    // time.
    Log::setSink([](const QString&) {});
    QTemporaryDir dir;
    Defaults defaults(dir.path());
    SystemClock clock;
    SpeechDetectionService service(defaults, clock, nullptr);
    service.startDetection({QStringLiteral("English"), QStringLiteral("en-US")}, KeyUsed(), clock.now(), false, true);
    const std::vector<float> samples = speechLikeSamples(1024);
    // Built from a pointer into `samples`, which is declared first and so outlives it.
    const AudioSamples buffer = AudioSamples::of(samples.data(), 1024, 48000);
    // Detection stays on between iterations, so the service meets one long, steady signal and not
    // a fresh start each time.
    for (auto _ : state) {
        service.analyzeAudioForSpeech(buffer);
        benchmark::DoNotOptimize(service.maxRMS());
    }
    service.stopDetection();
    Log::setSink(nullptr);
}
BENCHMARK(BM_LevelAndDetection)->Unit(benchmark::kMicrosecond);
}  // namespace

BENCHMARK_MAIN();
