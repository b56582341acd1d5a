// Per-buffer work of the recording overlays for 1024-frame buffers of spoken audio
// (a sentence synthesised with espeak-ng at start, resampled to 48 kHz): what the
// capture thread does (the classic level, the spectrum's throttle and queue, the
// feed both go through, and the recorder's duplicate main-thread delivery), and what
// the spectrum's own worker does per analysed buffer (window, transform, bands).
// Goal: the capture thread's share in the low microseconds, the analysis well under
// the 16 ms between analyses.
#include "overlay/HorizontalAudioMonitor.h"
#include "overlay/OverlayAudioFeed.h"
#include "overlay/WaveformAudioProcessor.h"
#include "platform/Clock.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtEndian>
#include <benchmark/benchmark.h>
#include <cmath>
#include <numbers>
#include <vector>

namespace {
constexpr int kFrames = 1024;
constexpr double kRate = 48000;

// Time that moves only when the benchmark says so; no timers are needed here.
class SteppedClock final : public Clock {
public:
    std::int64_t monotonicMs() const override { return ms; }
    QDateTime now() const override { return QDateTime::fromMSecsSinceEpoch(ms); }
    TimerId singleShot(std::int64_t, QObject*, std::function<void()>) override { return kNoTimer; }
    TimerId repeating(std::int64_t, QObject*, std::function<void()>) override { return kNoTimer; }
    void cancel(TimerId) override {}
    bool isActive(TimerId) const override { return false; }
    std::int64_t ms = 0;
};

// 16-bit mono PCM of a WAV file (any chunk order), and its rate.
std::vector<float> readWav(const QString& path, double* rate) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    const QByteArray b = file.readAll();
    if (b.size() < 12 || !b.startsWith("RIFF") || b.mid(8, 4) != "WAVE") return {};
    std::vector<float> samples;
    int channels = 1;
    for (qsizetype at = 12; at + 8 <= b.size();) {
        const QByteArray id = b.mid(at, 4);
        const auto size = static_cast<qsizetype>(qFromLittleEndian<quint32>(b.constData() + at + 4));
        const char* body = b.constData() + at + 8;
        if (id == "fmt " && size >= 16) {
            channels = qFromLittleEndian<quint16>(body + 2);
            *rate = qFromLittleEndian<quint32>(body + 4);
        } else if (id == "data") {
            const qsizetype count = std::min(size, b.size() - at - 8) / 2;
            for (qsizetype i = 0; i < count; i += channels)
                samples.push_back(static_cast<float>(qFromLittleEndian<qint16>(body + 2 * i)) / 32768.0f);
        }
        at += 8 + size + (size & 1);
    }
    return samples;
}

// Speech without espeak-ng: voiced syllables (a 120 Hz pulse train through two
// formants) with pauses between them.
std::vector<float> speechLikeFallback() {
    std::vector<float> s(static_cast<std::size_t>(kRate * 4));
    for (std::size_t i = 0; i < s.size(); ++i) {
        const double t = static_cast<double>(i) / kRate;
        const double syllable = std::max(0.0, std::sin(2 * std::numbers::pi * 3.2 * t));
        double v = 0;
        for (int h = 1; h <= 30; ++h) {
            const double f = 120.0 * h;
            const double formants = std::exp(-std::pow((f - 700) / 150, 2)) + 0.6 * std::exp(-std::pow((f - 1200) / 200, 2));
            v += formants * std::sin(2 * std::numbers::pi * f * t) / h;
        }
        s[i] = static_cast<float>(0.3 * syllable * v);
    }
    return s;
}

// The buffers of one spoken sentence at 48 kHz, each its own buffer object.
const std::vector<PcmBufferRef>& speechBuffers() {
    static const std::vector<PcmBufferRef> buffers = [] {
        QTemporaryDir dir;
        const QString clip = dir.filePath(QStringLiteral("speech.wav"));
        std::vector<float> source;
        double rate = 0;
        if (QProcess::execute(QStringLiteral("espeak-ng"),
                              {QStringLiteral("-w"), clip,
                               QStringLiteral("Please write down the meeting notes for tomorrow morning and send "
                                              "them to the whole team before lunch")}) == 0)
            source = readWav(clip, &rate);
        if (source.empty() || rate <= 0) {
            std::fprintf(stderr, "espeak-ng not available: a speech-like signal instead\n");
            source = speechLikeFallback();
            rate = kRate;
        }
        // Linear resampling to the engine's usual rate.
        std::vector<float> resampled(static_cast<std::size_t>(static_cast<double>(source.size()) * kRate / rate));
        for (std::size_t i = 0; i < resampled.size(); ++i) {
            const double x = static_cast<double>(i) * rate / kRate;
            const auto k = static_cast<std::size_t>(x);
            const double f = x - static_cast<double>(k);
            const float a = source[std::min(k, source.size() - 1)];
            const float b = source[std::min(k + 1, source.size() - 1)];
            resampled[i] = static_cast<float>(a + (b - a) * f);
        }
        std::vector<PcmBufferRef> out;
        for (std::size_t at = 0; at + kFrames <= resampled.size(); at += kFrames) {
            auto buffer = std::make_shared<PcmBuffer>(AudioFormat{kRate, 1, SampleFormat::float32}, kFrames);
            buffer->setFromInterleavedFloat(resampled.data() + at, kFrames);
            out.push_back(std::move(buffer));
        }
        std::fprintf(stderr, "%zu speech buffers of %d frames\n", out.size(), kFrames);
        return out;
    }();
    return buffers;
}

QCoreApplication& app() {
    static int argc = 1;
    static char name[] = "overlay_buffer_bench";
    static char* argv[] = {name, nullptr};
    static QCoreApplication instance(argc, argv);
    return instance;
}

// The classic overlay's level on the capture thread: RMS, level, smoothing.
void BM_ClassicLevel(benchmark::State& state) {
    app();
    SteppedClock clock;
    HorizontalAudioMonitor monitor(clock);
    const auto& buffers = speechBuffers();
    std::size_t i = 0;
    for (auto _ : state) {
        monitor.processAudioBuffer(buffers[i]);
        i = (i + 1) % buffers.size();
    }
    benchmark::DoNotOptimize(monitor.smoothedLevel());
}
BENCHMARK(BM_ClassicLevel)->Unit(benchmark::kMicrosecond);

// The spectrum's share of the capture thread: the duplicate check, the 16 ms
// throttle and the hand-over to its worker (21.3 ms between buffers, as at 48 kHz).
void BM_SpectrumHandOver(benchmark::State& state) {
    app();
    SteppedClock clock;
    WaveformAudioProcessor processor(clock);
    const auto& buffers = speechBuffers();
    std::size_t i = 0;
    int n = 0;
    for (auto _ : state) {
        clock.ms += 21;
        processor.process(buffers[i]);
        i = (i + 1) % buffers.size();
        if (++n % 256 == 0) {
            state.PauseTiming();
            processor.waitForQueuedAnalyses();
            QCoreApplication::sendPostedEvents();
            state.ResumeTiming();
        }
    }
    processor.waitForQueuedAnalyses();
    QCoreApplication::sendPostedEvents();
}
BENCHMARK(BM_SpectrumHandOver)->Unit(benchmark::kMicrosecond);

// The spectrum worker's analysis of one buffer: Hann window, 1024-point real
// transform, sixteen band means, weighting and peak hold.
void BM_SpectrumAnalysis(benchmark::State& state) {
    app();
    SteppedClock clock;
    WaveformAudioProcessor processor(clock);
    WaveformAudioProcessor::Levels levels{};
    const auto& buffers = speechBuffers();
    std::size_t i = 0;
    for (auto _ : state) {
        processor.analyse(*buffers[i], levels);
        benchmark::DoNotOptimize(levels);
        i = (i + 1) % buffers.size();
    }
}
BENCHMARK(BM_SpectrumAnalysis)->Unit(benchmark::kMicrosecond);

// Everything a buffer costs the capture thread with both overlays signed in to the
// feed, plus the recorder's main-thread delivery of the same buffer (dropped as seen).
void BM_FeedBothRoads(benchmark::State& state) {
    app();
    SteppedClock clock;
    HorizontalAudioMonitor monitor(clock);
    WaveformAudioProcessor processor(clock);
    OverlayAudioFeed::shared().setMonitor(&monitor);
    OverlayAudioFeed::shared().setProcessor(&processor);
    const auto& buffers = speechBuffers();
    std::size_t i = 0;
    int n = 0;
    for (auto _ : state) {
        clock.ms += 21;
        OverlayAudioFeed::shared().deliver(buffers[i]);
        monitor.processAudioBuffer(buffers[i]);
        processor.process(buffers[i]);
        i = (i + 1) % buffers.size();
        if (++n % 256 == 0) {
            state.PauseTiming();
            processor.waitForQueuedAnalyses();
            QCoreApplication::sendPostedEvents();
            state.ResumeTiming();
        }
    }
    OverlayAudioFeed::shared().clearMonitor(&monitor);
    OverlayAudioFeed::shared().clearProcessor(&processor);
    processor.waitForQueuedAnalyses();
    QCoreApplication::sendPostedEvents();
}
BENCHMARK(BM_FeedBothRoads)->Unit(benchmark::kMicrosecond);
}  // namespace

BENCHMARK_MAIN();
