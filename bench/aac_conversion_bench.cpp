// AAC in M4A from speech recordings (espeak-ng, 16 kHz mono), made at start-up:
//
// SpeechConversion/<seconds>: the whole-file conversion in process against the
//   ffmpeg program on the same WAV, once with the same coder as ours
//   (-aac_coder fast) and once with its default (two-loop search), run in turn
//   and compared pair by pair. ffmpeg's figures include its process start.
// SpeechSizes: the M4A's size against both of ffmpeg's over ten clips of
//   different voices, speeds and texts. Goal: within 10% of ffmpeg's default on
//   every clip (the worst ratio and the clips over it are reported).
// KeyRelease/<seconds>: the work left after the key is released. The clip goes
//   through the recording writer as the microphone delivers it (48 kHz float,
//   1024-frame buffers, paced faster than real time but slowly enough for the
//   encoder to keep up, as it does while recording); then only the close and
//   what follows is timed: the streaming encoder's finish against the old way,
//   a whole-file conversion after the close. Goal: under 30 ms at 300 s, not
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

// sox resamples to this rate, and the clip's length check, feed() and the pacing interval all use
// it. The clip is mono, so one float is one frame.
constexpr int kMicRate = 48000;
// At 48 kHz one buffer holds 1024 / 48000 s, about 21.3 ms of sound.
constexpr int kMicFrames = 1024;
// The microphone's buffers arrive this many times faster than real time.
constexpr int kFeedSpeedUp = 20;

// This is reading 0 of kTexts and also the start of the long clip. makeClip() plays all texts
// three times over and cuts at 300 s, so together they must give at least 100 s of speech; shorter
// texts end in its "shorter than" error.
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

// Ten readings for the size comparison: voice, words per minute, text.
struct Reading {
    // Handed to espeak-ng as its -v argument; a "+" adds a voice variant to the language.
    const char* voice;
    int speed;
    // Index into kTexts, used there without a range check, so it must stay between 0 and 4.
    int text;
};
// The order matters: entry i becomes sizeClips[i], and BM_SpeechSizes walks the two lists in step.
// Each of the five texts appears twice, with a different voice and speed.
constexpr Reading kReadings[] = {
    {"en-us", 175, 0},          {"en-gb", 150, 1},         {"en-gb-scotland", 200, 2}, {"en-gb-x-rp", 130, 3},
    {"en-029", 175, 4},         {"en-us-nyc", 220, 0},     {"en-us+f3", 160, 1},       {"en-gb-x-gbclan", 185, 2},
    {"en-gb-x-gbcwmd", 140, 3}, {"en+m4", 210, 4},
};
const char* const kTexts[] = {
    kText,
    "Dear Thomas, thank you for sending the contract so quickly. I have read it twice and I have three small "
    "questions. First, the second paragraph mentions a delivery date in March, but our order says the end of "
    "February. Second, the price per unit is shown without tax, while the total includes it; could you list both? "
    "Third, who signs on your side if you are away next week? Apart from that everything looks fine, and I would "
    "like to sign before Friday so that the first shipment can leave on time. Best regards, and say hello to the "
    "team in Hamburg.",
    "Add the following to the shopping list: two litres of milk, a dozen eggs, whole wheat bread, three kinds of "
    "cheese, tomatoes, cucumbers, a bag of onions, olive oil, coffee beans, and something for the birthday on "
    "Sunday, maybe a chocolate cake or the apple pie from the bakery on the corner. Also remind me to pick up the "
    "dry cleaning before six, to call grandmother about the train times, and to buy a new charger for the laptop "
    "because the old one stopped working yesterday evening.",
    "The function returns a null pointer when the buffer is empty, so the caller has to check it before reading "
    "the length. In the new version we keep the buffer alive until the worker thread has finished, and we join "
    "the thread in the destructor instead of detaching it. The tests cover the empty input, a single frame, and a "
    "stream of ten thousand frames with random sizes. On the build server the whole suite now runs in four minutes "
    "instead of eleven, mostly because the slow network tests talk to a local stand-in.",
    "Patient reports a mild headache for three days, worse in the morning, no fever, no nausea. Blood pressure one "
    "hundred and thirty over eighty five, pulse seventy two. Recommend more water, less coffee, regular sleep, and "
    "a follow up appointment in two weeks if the symptoms continue. Prescribed nothing for now. Next patient at "
    "half past ten, then the staff meeting at noon, and please send the lab results for Mister Novak to his "
    "family doctor before the end of the day.",
};

// Filled once by makeClip() before the benchmarks run and only read afterwards. When `error` is
// set the other fields may be empty or half filled, so a benchmark has to look at `error` first.
struct Clip {
    QString wav16;             // 300 s, 16 kHz mono 16-bit
    // 300 s at 48 kHz are 14,400,000 floats, about 58 MB. They stay in memory so that feed()
    // copies from here and does not read a file while it keeps the pace.
    std::vector<float> mic48;  // the same at 48 kHz, float
    // Entry i is the recording of kReadings[i].
    QStringList sizeClips;     // the readings, 16 kHz mono 16-bit
    // Empty when every step worked, otherwise the message of the step that failed.
    QString error;
};

// The longest length a benchmark may ask for. BM_KeyRelease prints its goal verdict at this length
// only.
constexpr int kLongestSeconds = 300;

// Both pointers refer to local variables of main(), which stay alive until the benchmarks have
// finished. g_dir has to be set before makeClip() is called, because that builds its paths from
// it.
QTemporaryDir* g_dir = nullptr;
Clip* g_clip = nullptr;

// Runs a program to its end and returns true only for a normal exit with code 0. On failure
// `error` gets a message, with the program's own error output where it ran.
bool run(const QString& program, const QStringList& arguments, QString* error) {
    const QString path = QStandardPaths::findExecutable(program);
    // Looking the program up first gives a clear message for a missing installation, apart from a
    // program that ran and failed.
    if (path.isEmpty()) {
        *error = program + QStringLiteral(" is not installed");
        return false;
    }
    QProcess p;
    p.start(path, arguments);
    // The limit is 300,000 ms, five minutes. waitForFinished() also returns false when the process
    // could not start, so the exit status and code are looked at only for a process that has
    // ended.
    if (!p.waitForFinished(300000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        *error = program + QStringLiteral(" failed: ") + QString::fromLocal8Bit(p.readAllStandardError());
        return false;
    }
    return true;
}

// A short write counts as a failure too. The file is closed when `t` goes out of scope, so the
// text is on its way out of Qt's buffer before espeak-ng opens the path.
bool writeText(const QString& path, const QByteArray& text, QString* error) {
    QFile t(path);
    if (!t.open(QIODevice::WriteOnly) || t.write(text) != text.size()) {
        *error = QStringLiteral("cannot write ") + path;
        return false;
    }
    return true;
}

// espeak-ng reads all texts in turn (about five minutes); sox repeats the
// reading up to 300 s, trims and resamples. Then the ten readings of the size
// comparison, each as long as it is.
Clip makeClip() {
    // Each step reads the file the step before it wrote, so the first failure returns the clip at
    // once with `error` set.
    Clip clip;
    const QString text = g_dir->filePath("speech.txt");
    const QString raw = g_dir->filePath("espeak.wav");
    clip.wav16 = g_dir->filePath("speech16.wav");
    const QString raw48 = g_dir->filePath("speech48.f32");
    QByteArray all;
    // The space keeps the last word of one text apart from the first of the next: "plan? Dear"
    // instead of "plan?Dear".
    for (const char* t : kTexts) all += QByteArray(t) + ' ';
    if (!writeText(text, all, &clip.error)) return clip;
    if (!run("espeak-ng", {"-w", raw, "-f", text}, &clip.error)) return clip;
    // Naming the input three times makes sox join three copies, which trim then cuts at 300 s. The
    // format options stand before the output file and so apply to it. -R keeps the dither the same
    // from run to run, and -G guards against clipping.
    if (!run("sox", {"-R", "-G", raw, raw, raw, "-r", "16000", "-c", "1", "-b", "16", clip.wav16, "trim", "0",
                     QString::number(kLongestSeconds)},
             &clip.error))
        return clip;
    // The microphone signal is made from the finished 16 kHz clip, so both carry the same speech.
    // Raw output has no header, which lets the bytes be copied straight into floats below.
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
    // The division drops an incomplete float at the end, and the copy uses the rounded size: 10
    // bytes would give 2 floats and copy 8 bytes.
    clip.mic48.resize(static_cast<std::size_t>(bytes.size()) / sizeof(float));
    std::memcpy(clip.mic48.data(), bytes.constData(), clip.mic48.size() * sizeof(float));
    // At least 300 * 48000 = 14,400,000 samples are required. feed() relies on this and does not
    // check the clip's end itself.
    if (clip.mic48.size() < static_cast<std::size_t>(kLongestSeconds) * kMicRate) {
        clip.error = QStringLiteral("the speech clip is shorter than %1 s").arg(kLongestSeconds);
        return clip;
    }
    int i = 0;
    for (const Reading& r : kReadings) {
        const QString t = g_dir->filePath(QStringLiteral("reading-%1.txt").arg(i));
        const QString w = g_dir->filePath(QStringLiteral("reading-%1-raw.wav").arg(i));
        const QString out = g_dir->filePath(QStringLiteral("reading-%1.wav").arg(i));
        // Raised only after the three names are built, so they carry the index of the reading in
        // kReadings.
        ++i;
        if (!writeText(t, kTexts[r.text], &clip.error)) return clip;
        if (!run("espeak-ng", {"-v", r.voice, "-s", QString::number(r.speed), "-w", w, "-f", t}, &clip.error))
            return clip;
        if (!run("sox", {"-R", "-G", w, "-r", "16000", "-c", "1", "-b", "16", out}, &clip.error)) return clip;
        // Added only once both programs have succeeded, which keeps the list in the order of
        // kReadings without gaps.
        clip.sizeClips << out;
    }
    return clip;
}

// A 16 kHz WAV of the first `seconds` of the long clip.
QString cut(int seconds) {
    // The length is the only thing that tells the cuts apart, which is enough because they all
    // come from the one long clip.
    const QString out = g_dir->filePath(QStringLiteral("cut-%1.wav").arg(seconds));
    // A benchmark function can be called more than once for the same length; later calls reuse the
    // file.
    if (QFileInfo::exists(out)) return out;
    QString error;
    // The message is dropped here. An empty path is the sign of failure, and the caller must test
    // for it.
    if (!run("sox", {g_clip->wav16, out, "trim", "0", QString::number(seconds)}, &error)) return {};
    return out;
}

// ffmpeg's AAC encoder at our bit rate; `coder` empty: its default.
bool ffmpegConvert(const QString& in, const QString& out, const QString& coder) {
    // -nostdin keeps ffmpeg from reading the terminal, and -y lets it overwrite the output of the
    // previous iteration instead of refusing.
    QStringList args{"-nostdin", "-y", "-loglevel", "error", "-i", in, "-c:a", "aac", "-b:a", "48k"};
    if (!coder.isEmpty()) args << "-aac_coder" << coder;
    args << out;
    QProcess p;
    // The lookup is not checked here because haveMaterial() has already made sure that ffmpeg can
    // be found. It is part of the time the callers measure.
    p.start(QStandardPaths::findExecutable(QStringLiteral("ffmpeg")), args);
    return p.waitForFinished(300000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// Takes a copy because it sorts. With five values it returns v[2]; with ten, the mean of v[4] and
// v[5]. An empty list gives 0.
double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// The steady clock is not moved by changes to the system time, so the difference cannot turn
// negative.
double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Returned as a double so that the size ratios are not integer divisions. A missing file counts as
// 0 bytes. A new QFileInfo each time avoids a remembered size, since the benchmarks overwrite the
// same paths.
double sizeOf(const QString& path) { return static_cast<double>(QFileInfo(path).size()); }

// SkipWithError() only marks the run and does not leave the function, so callers must return when
// this gives false.
bool haveMaterial(benchmark::State& state) {
    if (!g_clip->error.isEmpty()) {
        state.SkipWithError(g_clip->error.toUtf8().constData());
        return false;
    }
    if (QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty()) {
        state.SkipWithError("ffmpeg is not installed");
        return false;
    }
    return true;
}

void BM_SpeechConversion(benchmark::State& state) {
    if (!haveMaterial(state)) return;
    const int seconds = static_cast<int>(state.range(0));
    // Cut before the loop, so sox's work is in none of the measured times.
    const QString in = cut(seconds);
    if (in.isEmpty()) {
        state.SkipWithError("cannot cut the clip");
        return;
    }
    const QString ours = g_dir->filePath("inprocess.m4a");
    const QString fast = g_dir->filePath("ffmpeg-fast.m4a");
    const QString twoloop = g_dir->filePath("ffmpeg-default.m4a");
    std::vector<double> inProcess, programFast, programDefault, ratiosFast, ratiosDefault;
    for (auto _ : state) {
        // The three conversions run back to back in each iteration, so a change in the machine's
        // load tends to touch all of them and their ratios stay comparable.
        auto start = Clock::now();
        // convertBlocking() reports an error text; an empty one means success.
        if (!AudioConverter::convertBlocking(in, ours).isEmpty()) {
            state.SkipWithError("conversion failed");
            return;
        }
        const double a = secondsSince(start);
        // Only the in-process time becomes the benchmark's own figure. The two ffmpeg times appear
        // as counters.
        state.SetIterationTime(a);
        start = Clock::now();
        if (!ffmpegConvert(in, fast, QStringLiteral("fast"))) {
            state.SkipWithError("ffmpeg failed");
            return;
        }
        const double b = secondsSince(start);
        start = Clock::now();
        if (!ffmpegConvert(in, twoloop, QString())) {
            state.SkipWithError("ffmpeg failed");
            return;
        }
        const double c = secondsSince(start);
        inProcess.push_back(a);
        programFast.push_back(b);
        programDefault.push_back(c);
        // Above 1 means the in-process conversion was faster: 0.9 s against 0.3 s gives 3.
        ratiosFast.push_back(b / a);
        ratiosDefault.push_back(c / a);
    }
    state.counters["inprocess_ms"] = median(inProcess) * 1000;
    state.counters["ffmpeg_fast_ms"] = median(programFast) * 1000;
    state.counters["ffmpeg_default_ms"] = median(programDefault) * 1000;
    // This is the median of the pairwise ratios, not the ratio of the two medians, so one
    // disturbed pair moves it little.
    state.counters["speedup_vs_fast"] = median(ratiosFast);
    state.counters["speedup_vs_default"] = median(ratiosDefault);
    // The outputs are overwritten in each iteration, so the sizes are those of the last one.
    state.counters["m4a_bytes"] = sizeOf(ours);
    state.counters["size_vs_fast"] = sizeOf(ours) / sizeOf(fast);
    state.counters["size_vs_default"] = sizeOf(ours) / sizeOf(twoloop);
}
// Manual time makes the library use the value given to SetIterationTime(). With five iterations
// the medians are the third value in order.
BENCHMARK(BM_SpeechConversion)->Arg(60)->Arg(300)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

// One pass over the readings; prints a line per clip.
void BM_SpeechSizes(benchmark::State& state) {
    if (!haveMaterial(state)) return;
    std::vector<double> vsFast, vsDefault;
    for (auto _ : state) {
        // Cleared so that the figures after the loop describe a single pass, even if the iteration
        // count is raised.
        vsFast.clear();
        vsDefault.clear();
        int i = 0;
        for (const QString& in : g_clip->sizeClips) {
            const Reading& r = kReadings[i++];
            const QString ours = g_dir->filePath("size-ours.m4a");
            const QString fast = g_dir->filePath("size-fast.m4a");
            const QString twoloop = g_dir->filePath("size-default.m4a");
            if (!AudioConverter::convertBlocking(in, ours).isEmpty() ||
                !ffmpegConvert(in, fast, QStringLiteral("fast")) || !ffmpegConvert(in, twoloop, QString())) {
                state.SkipWithError("a conversion failed");
                return;
            }
            vsFast.push_back(sizeOf(ours) / sizeOf(fast));
            vsDefault.push_back(sizeOf(ours) / sizeOf(twoloop));
            // 16,000 samples of 2 bytes make 32,000 bytes a second, so the input's size divided by
            // that is its length; the WAV header adds next to nothing.
            std::fprintf(stderr,
                         "size %-15s %3d wpm text %d, %5.1f s: ours %7.0f B | vs ffmpeg fast %.3f | vs default %.3f%s\n",
                         r.voice, r.speed, r.text, sizeOf(in) / 32000.0, sizeOf(ours), vsFast.back(), vsDefault.back(),
                         vsDefault.back() > 1.10 ? "  over 10%" : "");
        }
    }
    // The limit itself still passes: a ratio of exactly 1.10 is not counted as over.
    const auto over = std::count_if(vsDefault.begin(), vsDefault.end(), [](double v) { return v > 1.10; });
    state.counters["clips"] = static_cast<double>(vsDefault.size());
    state.counters["median_vs_fast"] = median(vsFast);
    // max_element() needs at least one value. haveMaterial() lets only a clip without an error
    // through, and that one has all its readings.
    state.counters["worst_vs_fast"] = *std::max_element(vsFast.begin(), vsFast.end());
    state.counters["median_vs_default"] = median(vsDefault);
    state.counters["worst_vs_default"] = *std::max_element(vsDefault.begin(), vsDefault.end());
    state.counters["clips_over_10pct"] = static_cast<double>(over);
    // A single clip over the limit fails the goal, however good the median is.
    std::fprintf(stderr, "size goal (within 10%% of ffmpeg's default on every clip): %s\n", over ? "FAIL" : "PASS");
}
BENCHMARK(BM_SpeechSizes)->Unit(benchmark::kMillisecond)->Iterations(1);

// Feeds the first `seconds` of the 48 kHz clip to `writer` in microphone
// buffers, every `interval` (none: as fast as possible).
void feed(AudioFileWriter& writer, int seconds, Clock::duration interval) {
    const std::size_t total = static_cast<std::size_t>(seconds) * kMicRate;  // the clip is at least this long
    PcmBuffer buffer(AudioFormat{kMicRate, 1, SampleFormat::float32}, kMicFrames);
    const auto start = Clock::now();
    std::size_t n = 0;
    for (std::size_t at = 0; at < total; at += kMicFrames, ++n) {
        // The last buffer may be short. For 10 s there are 480,000 frames: 468 full buffers hold
        // 479,232, and buffer 469 takes the remaining 768.
        const int frames = static_cast<int>(std::min<std::size_t>(kMicFrames, total - at));
        // The 4 is the size of one 32-bit float sample.
        std::memcpy(buffer.floatChannelData(0), g_clip->mic48.data() + at, static_cast<std::size_t>(frames) * 4);
        buffer.setFrameLength(frames);
        // Waiting for a point counted from the start, not for a fixed pause, keeps late wake-ups
        // from adding up. After a slow write the next buffers follow without a wait until the
        // schedule is met again.
        if (interval.count() > 0) std::this_thread::sleep_until(start + interval * static_cast<long>(n));
        writer.write(buffer);
    }
}

void BM_KeyRelease(benchmark::State& state) {
    // haveMaterial() is not used here because this benchmark does not need ffmpeg.
    if (!g_clip->error.isEmpty()) {
        state.SkipWithError(g_clip->error.toUtf8().constData());
        return;
    }
    const int seconds = static_cast<int>(state.range(0));
    // feed() copies from the clip without a check of its own, so a longer request has to stop
    // here.
    if (static_cast<std::size_t>(seconds) * kMicRate > g_clip->mic48.size()) {
        state.SkipWithError("the clip is shorter than asked");
        return;
    }
    // 1024 / 48000 / 20 s is about 1.07 ms between buffers, so the paced feed of 300 s takes about
    // 15 s for each iteration.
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
        // Set before the first buffer is fed, or the start of the recording would be missing from
        // the M4A. The lambda captures the encoder by value and does not depend on the local
        // variable.
        writer->setSampleTap([encoder](const float* samples, int frames) { encoder->append(samples, frames); });
        feed(*writer, seconds, interval);
        // The clock starts after the feed, so only the close and the encoder's finish count.
        // finish() comes second so that samples passed on during the close can still reach the
        // encoder.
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
        // No pacing is needed here, since no encoder runs alongside and the feed is outside the
        // measured time.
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
        // Removed in each iteration so that the recordings do not pile up in the temporary
        // directory; the sizes have to be read before this.
        for (const char* suffix : {"-s.wav", "-s.m4a", "-c.wav", "-c.m4a"}) QFile::remove(stem + suffix);
    }
    state.counters["streamed_ms"] = median(streamed) * 1000;
    state.counters["convert_after_ms"] = median(converted) * 1000;
    state.counters["speedup"] = median(ratios);
    state.counters["streamed_m4a_bytes"] = streamedBytes;
    state.counters["converted_m4a_bytes"] = convertedBytes;
    if (seconds == kLongestSeconds)
        std::fprintf(stderr, "key release goal (finish under 30 ms at %d s, median %.1f ms): %s\n", seconds,
                     median(streamed) * 1000, median(streamed) * 1000 < 30 ? "PASS" : "FAIL");
}
// Comparing streamed_ms across the three lengths shows whether the finish grows with the
// recording. Of seven iterations the median is the fourth value in order.
BENCHMARK(BM_KeyRelease)->Arg(10)->Arg(60)->Arg(300)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(7);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    Log::setSink([](const QString&) {});  // the writer's lines would drown the figures
    QTemporaryDir dir;
    g_dir = &dir;
    // g_dir is already set, as makeClip() needs it. The directory and everything made in it are
    // deleted when main() returns.
    Clip clip = makeClip();
    g_clip = &clip;
    // The run goes on after a failure: each benchmark then reports the same message as its reason
    // for being skipped.
    if (!clip.error.isEmpty()) std::fprintf(stderr, "No speech clip: %s\n", qPrintable(clip.error));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
