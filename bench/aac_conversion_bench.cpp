// AAC in M4A from a 60 s speech recording (espeak-ng, 16 kHz mono), two ways:
//
// SpeechConversion: the whole-file conversion in process against the ffmpeg
//   program on the same WAV, run in turn and compared pair by pair. Goal: at
//   least twice as fast, the M4A within 10% of ffmpeg's size.
// KeyRelease/<seconds>: the work left after the key is released. The clip goes
//   through the recording writer as the microphone delivers it (48 kHz float,
//   1024-frame buffers, paced faster than real time but slowly enough for the
//   encoder to keep up, as it does while recording); then only the close and
//   what follows is timed: the streaming encoder's finish against the old way,
//   a whole-file conversion after the close. Goal: under 30 ms for 60 s, not
//   growing with the length.
//
// Needs espeak-ng and sox (scripts/setup installs both) and ffmpeg.
#include "platform/Log.h"
#include "platform/PcmBuffer.h"
#include "recording/AacStreamEncoder.h"
#include "recording/AudioConverter.h"
#include "recording/AudioFileWriter.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kMicRate = 48000;
constexpr int kMicFrames = 1024;
// The microphone's buffers arrive this many times faster than real time.
constexpr int kFeedSpeedUp = 20;

const char* const kText =
    "Good morning everyone, and thank you for joining the weekly planning call. I would like to start with a short "
    "summary of last week, then go through the open items one by one, and finish with the schedule for the release. "
    "The new build went out to the testers on Tuesday afternoon. Most of the feedback was positive, although two "
    "people reported that the settings window opened behind the main window on their laptops. We reproduced the "
    "problem on Thursday and the fix is already in review. The second topic is the documentation. Maria has "
    "rewritten the installation guide, and it now covers the three supported distributions, the optional packages "
    "and the most common errors. Please read it before Friday and send her your comments, even small ones. Next, "
    "the budget. We spent about seventy percent of the quarter's allowance, which is a little more than planned, "
    "mostly because of the extra test machines. I expect the remaining thirty percent to be enough, but I will "
    "check again at the end of the month. Finally, the release itself. If nothing unexpected happens, we will "
    "freeze the code on the fourteenth, publish the candidate two days later, and ship the final version at the "
    "beginning of next month. Does anyone have questions or concerns about this plan?";

struct Clip {
    QString wav16;             // 60 s, 16 kHz mono 16-bit
    std::vector<float> mic48;  // the same at 48 kHz, float
    QString error;
};

QTemporaryDir* g_dir = nullptr;
Clip* g_clip = nullptr;

bool run(const QString& program, const QStringList& arguments, QString* error) {
    const QString path = QStandardPaths::findExecutable(program);
    if (path.isEmpty()) {
        *error = program + QStringLiteral(" is not installed");
        return false;
    }
    QProcess p;
    p.start(path, arguments);
    if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        *error = program + QStringLiteral(" failed: ") + QString::fromLocal8Bit(p.readAllStandardError());
        return false;
    }
    return true;
}

// espeak-ng reads the text (about 70 s); sox trims it to 60 s, taking a second
// reading should a voice be quicker, and resamples.
Clip makeClip() {
    Clip clip;
    const QString text = g_dir->filePath("speech.txt");
    const QString raw = g_dir->filePath("espeak.wav");
    clip.wav16 = g_dir->filePath("speech16.wav");
    const QString raw48 = g_dir->filePath("speech48.f32");
    QFile t(text);
    if (!t.open(QIODevice::WriteOnly) || t.write(kText) < 0) {
        clip.error = QStringLiteral("cannot write the text");
        return clip;
    }
    t.close();
    if (!run("espeak-ng", {"-w", raw, "-f", text}, &clip.error)) return clip;
    if (!run("sox", {"-R", "-G", raw, raw, "-r", "16000", "-c", "1", "-b", "16", clip.wav16, "trim", "0", "60"},
             &clip.error))
        return clip;
    if (!run("sox", {"-R", clip.wav16, "-r", QString::number(kMicRate), "-e", "floating-point", "-b", "32", "-t", "raw",
                     raw48},
             &clip.error))
        return clip;
    QFile f(raw48);
    if (!f.open(QIODevice::ReadOnly)) {
        clip.error = QStringLiteral("cannot read the 48 kHz clip");
        return clip;
    }
    const QByteArray bytes = f.readAll();
    clip.mic48.resize(static_cast<std::size_t>(bytes.size()) / sizeof(float));
    std::memcpy(clip.mic48.data(), bytes.constData(), clip.mic48.size() * sizeof(float));
    return clip;
}

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double sizeOf(const QString& path) { return static_cast<double>(QFileInfo(path).size()); }

void BM_SpeechConversion(benchmark::State& state) {
    if (!g_clip->error.isEmpty()) {
        state.SkipWithError(g_clip->error.toUtf8().constData());
        return;
    }
    const QString ffmpeg = QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
    if (ffmpeg.isEmpty()) {
        state.SkipWithError("ffmpeg is not installed");
        return;
    }
    const QString in = g_clip->wav16;
    const QString ours = g_dir->filePath("inprocess.m4a");
    const QString theirs = g_dir->filePath("ffmpeg.m4a");
    std::vector<double> inProcess, program, ratios;
    for (auto _ : state) {
        auto start = Clock::now();
        if (!AudioConverter::convertBlocking(in, ours).isEmpty()) {
            state.SkipWithError("conversion failed");
            return;
        }
        const double a = secondsSince(start);
        state.SetIterationTime(a);
        start = Clock::now();
        QProcess p;
        p.start(ffmpeg, {"-nostdin", "-y", "-loglevel", "error", "-i", in, "-c:a", "aac", "-b:a", "48k", theirs});
        if (!p.waitForFinished(120000) || p.exitCode() != 0) {
            state.SkipWithError("ffmpeg failed");
            return;
        }
        const double b = secondsSince(start);
        inProcess.push_back(a);
        program.push_back(b);
        ratios.push_back(b / a);
    }
    state.counters["inprocess_ms"] = median(inProcess) * 1000;
    state.counters["ffmpeg_ms"] = median(program) * 1000;
    state.counters["speedup"] = median(ratios);
    state.counters["wav_bytes"] = sizeOf(in);
    state.counters["m4a_bytes"] = sizeOf(ours);
    state.counters["ffmpeg_m4a_bytes"] = sizeOf(theirs);
    state.counters["size_vs_ffmpeg"] = sizeOf(ours) / sizeOf(theirs);
}
BENCHMARK(BM_SpeechConversion)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(7);

// Feeds the first `seconds` of the 48 kHz clip to `writer` in microphone
// buffers, every `interval` (none: as fast as possible).
void feed(AudioFileWriter& writer, int seconds, Clock::duration interval) {
    const std::size_t total = std::min(g_clip->mic48.size(), static_cast<std::size_t>(seconds) * kMicRate);
    PcmBuffer buffer(AudioFormat{kMicRate, 1, SampleFormat::float32}, kMicFrames);
    const auto start = Clock::now();
    std::size_t n = 0;
    for (std::size_t at = 0; at < total; at += kMicFrames, ++n) {
        const int frames = static_cast<int>(std::min<std::size_t>(kMicFrames, total - at));
        std::memcpy(buffer.floatChannelData(0), g_clip->mic48.data() + at, static_cast<std::size_t>(frames) * 4);
        buffer.setFrameLength(frames);
        if (interval.count() > 0) std::this_thread::sleep_until(start + interval * static_cast<long>(n));
        writer.write(buffer);
    }
}

void BM_KeyRelease(benchmark::State& state) {
    if (!g_clip->error.isEmpty()) {
        state.SkipWithError(g_clip->error.toUtf8().constData());
        return;
    }
    const int seconds = static_cast<int>(state.range(0));
    const auto interval = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(static_cast<double>(kMicFrames) / kMicRate / kFeedSpeedUp));
    std::vector<double> streamed, converted, ratios;
    double streamedBytes = 0, convertedBytes = 0;
    int iteration = 0;
    for (auto _ : state) {
        const QString stem = g_dir->filePath(QStringLiteral("release-%1").arg(iteration++));
        // Now: the encoder follows the recording.
        auto writer = AudioFileWriter::create(stem + "-s.wav", 16000, 16, 128000);
        auto encoder = AacStreamEncoder::create(stem + "-s.m4a", 16000);
        writer->setSampleTap([encoder](const float* samples, int frames) { encoder->append(samples, frames); });
        feed(*writer, seconds, interval);
        auto start = Clock::now();
        writer->close();
        if (!encoder->finish().isEmpty()) {
            state.SkipWithError("streaming encoder failed");
            return;
        }
        const double a = secondsSince(start);
        state.SetIterationTime(a);

        // Before: the whole file is converted after the close.
        auto oldWriter = AudioFileWriter::create(stem + "-c.wav", 16000, 16, 128000);
        feed(*oldWriter, seconds, Clock::duration::zero());
        start = Clock::now();
        oldWriter->close();
        if (!AudioConverter::convertBlocking(stem + "-c.wav", stem + "-c.m4a").isEmpty()) {
            state.SkipWithError("conversion failed");
            return;
        }
        const double b = secondsSince(start);
        streamed.push_back(a);
        converted.push_back(b);
        ratios.push_back(b / a);
        streamedBytes = sizeOf(stem + "-s.m4a");
        convertedBytes = sizeOf(stem + "-c.m4a");
        for (const char* suffix : {"-s.wav", "-s.m4a", "-c.wav", "-c.m4a"}) QFile::remove(stem + suffix);
    }
    state.counters["streamed_ms"] = median(streamed) * 1000;
    state.counters["convert_after_ms"] = median(converted) * 1000;
    state.counters["speedup"] = median(ratios);
    state.counters["streamed_m4a_bytes"] = streamedBytes;
    state.counters["converted_m4a_bytes"] = convertedBytes;
}
BENCHMARK(BM_KeyRelease)->Arg(10)->Arg(60)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(7);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    Log::setSink([](const QString&) {});  // the writer's lines would drown the figures
    QTemporaryDir dir;
    g_dir = &dir;
    Clip clip = makeClip();
    g_clip = &clip;
    if (!clip.error.isEmpty()) std::fprintf(stderr, "No speech clip: %s\n", qPrintable(clip.error));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
