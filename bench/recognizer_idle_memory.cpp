// Resident memory of the live recogniser over its idle release: before the first
// session, after 1 and after N sessions on one WAV clip (16-bit mono, any rate,
// fed in 1024-frame buffers), and once the idle time has passed; then the time the
// next session waits for its decoder to be built again. `speech-start` measures the
// recogniser that reports only the start of speech (the one dictations use).
//   recognizer_idle_memory clip.wav [sessions=10] [text|speech-start]
#include "platform/Clock.h"
#include "platform/linux/SphinxSpeechRecognizer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QPointer>
#include <QtEndian>
#include <cstdio>
#include <map>
#include <vector>

namespace {
// Every rejection comes back as an empty vector, so the caller has a single test to make; a
// well-formed clip with no samples in it ends the same way.
std::vector<std::int16_t> readWav(const QString& path, int* rate) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    const QByteArray b = f.readAll();
    if (b.size() < 44 || b.left(4) != "RIFF" || b.mid(8, 4) != "WAVE") return {};
    const char* p = b.constData();
    // Channel count at byte 22 and bits per sample at byte 34, where a WAV whose format chunk
    // comes first keeps them. The 44-byte minimum checked above keeps these reads inside the
    // buffer.
    if (qFromLittleEndian<quint16>(p + 22) != 1 || qFromLittleEndian<quint16>(p + 34) != 16) return {};
    *rate = static_cast<int>(qFromLittleEndian<quint32>(p + 24));
    // Searches rather than assuming byte 36, since other chunks may stand between the format and
    // the samples.
    const int at = b.indexOf("data", 36);
    if (at < 0 || *rate <= 0) return {};
    const auto* s = reinterpret_cast<const std::int16_t*>(b.constData() + at + 8);
    // The count comes from the file's length, not from the chunk's own size field: 32,044 bytes
    // with the marker at 36 give (32044 - 36 - 8) / 2 = 16,000 samples.
    return std::vector<std::int16_t>(s, s + (b.size() - at - 8) / 2);
}

// Pass the field with its colon: the name is cut off, the padding trimmed and the first word read,
// so "VmRSS:    5120 kB" gives 5120. Returns -1 when the file can't be opened or has no such line.
long statusKb(const char* field) {
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(field)) return line.mid(static_cast<qsizetype>(qstrlen(field))).trimmed().split(' ')[0].toLong();
    return -1;
}

// Time that moves only when told, so the idle release comes without waiting for it.
class SteppedClock final : public Clock {
public:
    std::int64_t monotonicMs() const override { return nowMs_; }
    QDateTime now() const override { return QDateTime::fromMSecsSinceEpoch(nowMs_, Qt::UTC); }
    TimerId singleShot(std::int64_t delayMs, QObject* context, std::function<void()> callback) override {
        // The due time is absolute, and even a delay of 0 waits for the next advance().
        timers_[nextId_] = {nowMs_ + delayMs, context, std::move(callback)};
        return nextId_++;
    }
    TimerId repeating(std::int64_t, QObject*, std::function<void()>) override { return kNoTimer; }
    void cancel(TimerId id) override { timers_.erase(id); }
    bool isActive(TimerId id) const override { return timers_.count(id) != 0; }
    // Time jumps the whole step before any callback runs, so callbacks read the final time. Due
    // timers fire in the order they were set, not by due time.
    void advance(std::int64_t ms) {
        nowMs_ += ms;
        for (auto it = timers_.begin(); it != timers_.end();) {
            if (it->second.due > nowMs_) {
                ++it;
                continue;
            }
            // Taken out of the map before the call, so isActive() is already false for this timer
            // inside its own callback.
            Timer timer = std::move(it->second);
            it = timers_.erase(it);
            // The QPointer turns null when its object is destroyed, which drops the callback
            // instead of running it for a dead object.
            if (timer.context) timer.callback();
        }
    }

private:
    struct Timer {
        std::int64_t due;
        QPointer<QObject> context;
        std::function<void()> callback;
    };
    std::int64_t nowMs_ = 0;
    TimerId nextId_ = 1;
    std::map<TimerId, Timer> timers_;
};

// VmRSS, and its anonymous and file-backed parts.
void printRss(const char* label) {
    // Three separate reads of the status file, and shared memory is in neither part, so the two
    // parts need not add up to the total.
    std::printf("%s_kb %ld (anon %ld, file %ld)\n", label, statusKb("VmRSS:"), statusKb("RssAnon:"),
                statusKb("RssFile:"));
}

// A result from startListening that tests true means failure. The waiting comes before
// stopListening, so each session decodes the whole clip.
bool session(SphinxSpeechRecognizer& recognizer, const std::vector<std::int16_t>& samples, int rate) {
    if (recognizer.startListening({QStringLiteral("English"), QStringLiteral("en-US")}, true, {})) return false;
    for (std::size_t i = 0; i < samples.size(); i += 1024) {
        // The last buffer may be short: 32,000 samples make 31 full buffers and one of 256.
        const int n = static_cast<int>(std::min<std::size_t>(1024, samples.size() - i));
        recognizer.processAudioBuffer(AudioSamples::of(samples.data() + i, n, rate));
    }
    recognizer.waitUntilDecoded();
    recognizer.stopListening();
    return true;
}
}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc < 2 || argc > 4 || (argc == 4 && qstrcmp(argv[3], "text") != 0 && qstrcmp(argv[3], "speech-start") != 0)) {
        std::fprintf(stderr, "usage: recognizer_idle_memory clip.wav [sessions] [text|speech-start]\n");
        return 2;
    }
    // atoi gives 0 for text that is no number, so "abc", "0" and "-3" all mean one session.
    const int sessions = argc >= 3 ? std::max(1, std::atoi(argv[2])) : 10;
    const auto live = argc == 4 && qstrcmp(argv[3], "speech-start") == 0
                          ? SphinxSpeechRecognizer::LiveReports::speechStartOnly
                          : SphinxSpeechRecognizer::LiveReports::textAndSpeechStart;
    int rate = 0;
    std::vector<std::int16_t> samples = readWav(QString::fromLocal8Bit(argv[1]), &rate);
    if (samples.empty()) {
        std::fprintf(stderr, "not a 16-bit mono WAV: %s\n", argv[1]);
        return 2;
    }
    // One second of silence at the clip's own rate, for example 48,000 zeros at 48 kHz.
    samples.insert(samples.end(), static_cast<std::size_t>(rate), 0);

    // Declared before the recogniser that holds its address, so it is destroyed after it.
    SteppedClock clock;
    SphinxSpeechRecognizer recognizer(SphinxSpeechRecognizer::kModelDir, &clock, live);
    printRss("before");
    for (int i = 1; i <= sessions; ++i) {
        if (!session(recognizer, samples, rate)) {
            std::fprintf(stderr, "no en-US model\n");
            return 1;
        }
        // With 25 sessions this prints after 1, 10 and 25; with 10 the tenth counts as the last,
        // and with 1 only the first label appears.
        if (i == 1 || i == 10 || i == sessions)
            printRss(i == 1 ? "after_1_session" : i == sessions ? "after_last_session" : "after_10_sessions");
    }
    // The clock has stood at 0 until now, so a timer set for exactly this delay is due: advance()
    // skips only those still later than the new time.
    clock.advance(SphinxSpeechRecognizer::kReleaseAfterIdleMs);
    recognizer.waitUntilDecoded();
    printRss(recognizer.holdsLiveDecoder() ? "idle_decoder_kept" : "idle_decoder_released");

    QElapsedTimer build;
    // No audio is fed before the wait, so the figure holds the start and the decoder's build but
    // no decoding of the clip.
    build.start();
    if (recognizer.startListening({QStringLiteral("English"), QStringLiteral("en-US")}, true, {})) return 1;
    recognizer.waitUntilDecoded();
    std::printf("rebuild_ms %lld\n", static_cast<long long>(build.elapsed()));
    recognizer.stopListening();
    std::printf("hwm_kb %ld\n", statusKb("VmHWM:"));
    return 0;
}
