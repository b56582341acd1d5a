// Converting a 60 s 16 kHz mono recording to AAC in M4A: in process, against
// running the ffmpeg program on the same file. Goal: at least twice as fast,
// the M4A at most a quarter of the WAV.
#include "platform/PcmBuffer.h"
#include "recording/AudioConverter.h"
#include "recording/AudioFileWriter.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cmath>
#include <numbers>
#include <random>

namespace {

QTemporaryDir* g_dir = nullptr;

// Speech-like material: a gliding, amplitude-modulated voice with noise.
QString sixtySecondWav() {
    const QString path = g_dir->filePath("in.wav");
    if (QFileInfo::exists(path)) return path;
    constexpr int rate = 16000, frames = 60 * rate;
    PcmBuffer buffer(AudioFormat{rate, 1, SampleFormat::float32}, frames);
    std::mt19937 rng(7);
    std::normal_distribution<float> noise(0.0f, 0.02f);
    double phase = 0;
    for (int i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / rate;
        const double pitch = 140 + 40 * std::sin(2 * std::numbers::pi * 0.7 * t);
        phase += 2 * std::numbers::pi * pitch / rate;
        const double envelope = 0.5 * (1 + std::sin(2 * std::numbers::pi * 3.0 * t));
        double v = 0;
        for (int h = 1; h <= 8; ++h) v += std::sin(h * phase) / h;
        buffer.floatChannelData(0)[i] = static_cast<float>(0.2 * envelope * v) + noise(rng);
    }
    buffer.setFrameLength(frames);
    auto writer = AudioFileWriter::create(path, rate, 16, 128000);
    writer->write(buffer);
    writer->close();
    return path;
}

void report(benchmark::State& state, const QString& in, const QString& out) {
    const double wav = static_cast<double>(QFileInfo(in).size());
    const double m4a = static_cast<double>(QFileInfo(out).size());
    state.counters["wav_bytes"] = wav;
    state.counters["m4a_bytes"] = m4a;
    state.counters["m4a_share"] = wav > 0 ? m4a / wav : 0;
}

void BM_InProcess(benchmark::State& state) {
    const QString in = sixtySecondWav();
    const QString out = g_dir->filePath("inprocess.m4a");
    for (auto _ : state) {
        if (!AudioConverter::convertBlocking(in, out).isEmpty()) state.SkipWithError("conversion failed");
    }
    report(state, in, out);
}
BENCHMARK(BM_InProcess)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FfmpegProgram(benchmark::State& state) {
    const QString ffmpeg = QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
    if (ffmpeg.isEmpty()) {
        state.SkipWithError("ffmpeg not installed");
        return;
    }
    const QString in = sixtySecondWav();
    const QString out = g_dir->filePath("program.m4a");
    for (auto _ : state) {
        QProcess p;
        p.start(ffmpeg, {"-nostdin", "-y", "-loglevel", "error", "-i", in, "-c:a", "aac", out});
        if (!p.waitForFinished(60000) || p.exitCode() != 0) state.SkipWithError("ffmpeg failed");
    }
    report(state, in, out);
}
BENCHMARK(BM_FfmpegProgram)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    g_dir = &dir;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
