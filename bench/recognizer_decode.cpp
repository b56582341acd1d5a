// The on-device recogniser on one WAV clip (16-bit mono, any rate), fed the way
// the recorder feeds it: 1024-frame buffers at the clip's own rate, then a second
// of silence. Prints the session's last text and the process's peak resident
// memory once the model is loaded and after decoding. One clip per process, so
// the peak belongs to that clip. Run by bench/recognizer-bench.sh.
//   recognizer_decode clip.wav
#include "platform/linux/SphinxSpeechRecognizer.h"

#include <QCoreApplication>
#include <QFile>
#include <QtEndian>
#include <cstdio>
#include <mutex>
#include <vector>

namespace {
std::vector<std::int16_t> readWav(const QString& path, int* rate) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    const QByteArray b = f.readAll();
    if (b.size() < 44 || b.left(4) != "RIFF" || b.mid(8, 4) != "WAVE") return {};
    const char* p = b.constData();
    if (qFromLittleEndian<quint16>(p + 22) != 1 || qFromLittleEndian<quint16>(p + 34) != 16) return {};
    *rate = static_cast<int>(qFromLittleEndian<quint32>(p + 24));
    const int at = b.indexOf("data", 36);
    if (at < 0 || *rate <= 0) return {};
    const auto* s = reinterpret_cast<const std::int16_t*>(b.constData() + at + 8);
    return std::vector<std::int16_t>(s, s + (b.size() - at - 8) / 2);
}

long statusKb(const char* field) {
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(field)) return line.mid(static_cast<qsizetype>(qstrlen(field))).trimmed().split(' ')[0].toLong();
    return -1;
}
}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: recognizer_decode clip.wav\n");
        return 2;
    }
    int rate = 0;
    std::vector<std::int16_t> samples = readWav(QString::fromLocal8Bit(argv[1]), &rate);
    if (samples.empty()) {
        std::fprintf(stderr, "not a 16-bit mono WAV: %s\n", argv[1]);
        return 2;
    }
    samples.insert(samples.end(), static_cast<std::size_t>(rate), 0);

    SphinxSpeechRecognizer recognizer;
    std::mutex mutex;
    QString text;
    bool failed = false;
    if (recognizer.startListening({QStringLiteral("English"), QStringLiteral("en-US")}, true,
                                  [&](const QString& t, bool, const auto& error) {
                                      std::lock_guard lock(mutex);
                                      if (error) failed = true;
                                      else text = t;
                                  })) {
        std::fprintf(stderr, "no en-US model\n");
        return 1;
    }
    recognizer.waitUntilDecoded();
    const long loadedKb = statusKb("VmHWM:");
    constexpr int kBuffer = 1024;
    for (std::size_t i = 0; i < samples.size(); i += kBuffer) {
        const int n = static_cast<int>(std::min<std::size_t>(kBuffer, samples.size() - i));
        recognizer.processAudioBuffer(AudioSamples::of(samples.data() + i, n, rate));
        // Keep pace with the decoder about once a second of audio, as a live
        // recording would, so queued input does not count as decoder memory.
        if ((i / kBuffer) % 32 == 31) recognizer.waitUntilDecoded();
    }
    recognizer.waitUntilDecoded();
    const long peakKb = statusKb("VmHWM:");
    recognizer.stopListening();
    std::lock_guard lock(mutex);
    if (failed) {
        std::fprintf(stderr, "the model could not be loaded\n");
        return 1;
    }
    std::printf("seconds %.1f\nloaded_hwm_kb %ld\npeak_hwm_kb %ld\ntext %s\n",
                static_cast<double>(samples.size()) / rate - 1.0, loadedKb, peakKb, text.toUtf8().constData());
    return 0;
}
