// On-device recognition of a whole recording: a ~10 s espeak-ng reading (made
// here) as WAV and as M4A, decoded by FFmpeg to 16 kHz mono and recognised on the
// file decoder, which is built for each file (loading the model) and released after
// it. A tenth of a second of silence measures that build alone; the real-time factor
// without it is the file's time less the build's. Prints the resident memory too.
// Pin it to one core to read one core's figure:
//   taskset -c 2 build/ci/bench/speech_file_recognition
#include "platform/linux/SphinxSpeechRecognizer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>

namespace {
const char* const kText =
    "The small library on the corner of the market square opens early on weekdays. Most mornings a few "
    "regular visitors wait outside the door with their coffee, talking about the weather.";

long rssKb() {
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ')[0].toLong();
    return -1;
}

double seconds(const QString& wav) {
    QProcess p;
    p.start(QStringLiteral("soxi"), {QStringLiteral("-D"), wav});
    p.waitForFinished();
    return p.readAllStandardOutput().trimmed().toDouble();
}
}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const QString wav = dir.filePath(QStringLiteral("clip.wav"));
    const QString m4a = dir.filePath(QStringLiteral("clip.m4a"));
    const QString silence = dir.filePath(QStringLiteral("silence.wav"));
    if (QProcess::execute(QStringLiteral("sox"), {"-n", "-r", "16000", "-c", "1", "-b", "16", silence, "trim", "0", "0.1"}) != 0)
        return 1;
    if (QProcess::execute(QStringLiteral("espeak-ng"), {"-v", "en-us+m3", "-s", "140", "-w", wav, kText}) != 0 ||
        QProcess::execute(QStringLiteral("ffmpeg"), {"-loglevel", "error", "-y", "-i", wav, "-c:a", "aac", m4a}) != 0) {
        std::fprintf(stderr, "espeak-ng and ffmpeg are needed\n");
        return 1;
    }
    const double audio = seconds(wav);
    std::printf("clip: %.2f s of speech\n", audio);
    std::printf("RSS before the recogniser: %.1f MB\n", double(rssKb()) / 1024.0);
    SphinxSpeechRecognizer recognizer;
    const struct {
        const char* label;
        QString path;
    } runs[] = {{"0.1 s of silence (the decoder's build)", silence}, {"WAV", wav}, {"M4A", m4a},
                {"0.1 s of silence again", silence},          {"WAV again", wav}};
    double build = 0;
    for (const auto& run : runs) {
        QElapsedTimer timer;
        timer.start();
        const auto result = recognizer.recognizeFile(run.path, {QStringLiteral("English"), QStringLiteral("en-US")});
        const double taken = double(timer.nsecsElapsed()) / 1e9;
        if (run.path == silence) {
            build = taken;
            std::printf("%-44s %6.3f s  RSS after %.1f MB\n", run.label, taken, double(rssKb()) / 1024.0);
            continue;
        }
        if (result.error) {
            std::fprintf(stderr, "%s: error %d %s\n", run.label, result.error->code, qPrintable(result.error->message));
            return 1;
        }
        std::printf("%-44s %6.3f s  RTF %.3fx with the build, %.3fx without  RSS after %.1f MB  (%lld words)\n",
                    run.label, taken, taken / audio, (taken - build) / audio, double(rssKb()) / 1024.0,
                    static_cast<long long>(result.text.split(' ').size()));
    }
    return 0;
}
