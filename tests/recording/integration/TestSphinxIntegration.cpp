#include "platform/linux/SphinxSpeechRecognizer.h"
#include "recording/SpeechDetectionService.h"
#include "support/ManualClock.h"
#include "support/TestEnvironment.h"
#include "support/TestRegistry.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>
#include <algorithm>
#include <malloc.h>
#include <atomic>
#include <memory>
#include <mutex>

namespace {
// 16-bit mono samples of a WAV file made by espeak-ng; nothing unless the header
// says 16-bit mono integer PCM.
std::vector<std::int16_t> readWav(const QString& path, int* rate) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    const QByteArray b = f.readAll();
    if (b.size() < 44 || b.left(4) != "RIFF" || b.mid(8, 4) != "WAVE" || b.mid(12, 4) != "fmt ") return {};
    const char* p = b.constData();
    const int channels = qFromLittleEndian<quint16>(p + 22);
    const int bits = qFromLittleEndian<quint16>(p + 34);
    if (qFromLittleEndian<quint16>(p + 20) != 1 || channels != 1 || bits != 16) return {};
    *rate = static_cast<int>(qFromLittleEndian<quint32>(p + 24));
    if (*rate <= 0 || qFromLittleEndian<quint32>(p + 28) != static_cast<quint32>(*rate * 2) ||
        qFromLittleEndian<quint16>(p + 32) != 2)
        return {};
    const int at = b.indexOf("data", 36);
    if (at < 0) return {};
    const auto* s = reinterpret_cast<const std::int16_t*>(b.constData() + at + 8);
    return std::vector<std::int16_t>(s, s + (b.size() - at - 8) / 2);
}
// Lowercase words without punctuation.
QStringList words(const QString& text) {
    QString t = text.toLower();
    for (QChar& c : t)
        if (!c.isLetter() && c != '\'') c = ' ';
    return t.split(' ', Qt::SkipEmptyParts);
}

// Word error: edit distance over words, relative to the reference.
double wordError(const QStringList& ref, const QStringList& hyp) {
    std::vector<int> prev(static_cast<std::size_t>(hyp.size()) + 1), cur(prev.size());
    for (std::size_t j = 0; j < prev.size(); ++j) prev[j] = static_cast<int>(j);
    for (qsizetype i = 1; i <= ref.size(); ++i) {
        cur[0] = static_cast<int>(i);
        for (qsizetype j = 1; j <= hyp.size(); ++j) {
            const auto u = static_cast<std::size_t>(j);
            cur[u] = std::min({prev[u] + 1, cur[u - 1] + 1, prev[u - 1] + (ref[i - 1] != hyp[j - 1] ? 1 : 0)});
        }
        std::swap(prev, cur);
    }
    return double(prev.back()) / double(ref.size());
}

// The last text one session reports for sentences spoken by espeak-ng one by
// one, a second of silence after each (and half a second before the first), fed
// in recorder-sized buffers.
QString recognise(SphinxSpeechRecognizer& recognizer, const QStringList& sentences) {
    std::vector<std::int16_t> samples;
    int rate = 0;
    for (const QString& sentence : sentences) {
        QTemporaryDir dir;
        const QString clip = dir.filePath("clip.wav");
        if (QProcess::execute("espeak-ng", {"-w", clip, sentence}) != 0) return {};
        const std::vector<std::int16_t> spoken = readWav(clip, &rate);
        if (spoken.empty()) return {};
        if (samples.empty()) samples.resize(static_cast<std::size_t>(rate / 2));
        samples.insert(samples.end(), spoken.begin(), spoken.end());
        samples.insert(samples.end(), static_cast<std::size_t>(rate), 0);
    }
    auto text = std::make_shared<QString>();
    auto mutex = std::make_shared<std::mutex>();
    if (recognizer.startListening({"English", "en-US"}, true, [text, mutex](const QString& t, bool, const auto& error) {
            std::lock_guard lock(*mutex);
            if (!error) *text = t;
        }))
        return {};
    for (std::size_t i = 0; i < samples.size(); i += 1024) {
        const int n = static_cast<int>(std::min<std::size_t>(1024, samples.size() - i));
        recognizer.processAudioBuffer(AudioSamples::of(samples.data() + i, n, rate));
    }
    recognizer.waitUntilDecoded();
    recognizer.stopListening();
    std::lock_guard lock(*mutex);
    return *text;
}

// A spoken sentence with half a second of silence in front and a second after.
std::vector<std::int16_t> spokenClip(const QString& sentence, int* rate) {
    QTemporaryDir dir;
    const QString clip = dir.filePath("clip.wav");
    if (QProcess::execute("espeak-ng", {"-v", "en-us+m3", "-s", "140", "-w", clip, sentence}) != 0) return {};
    std::vector<std::int16_t> samples = readWav(clip, rate);
    if (samples.empty()) return {};
    samples.insert(samples.begin(), static_cast<std::size_t>(*rate / 2), 0);
    samples.insert(samples.end(), static_cast<std::size_t>(*rate), 0);
    return samples;
}

void feed(SpeechRecognizer& recognizer, const std::vector<std::int16_t>& samples, int rate) {
    for (std::size_t i = 0; i < samples.size(); i += 1024) {
        const int n = static_cast<int>(std::min<std::size_t>(1024, samples.size() - i));
        recognizer.processAudioBuffer(AudioSamples::of(samples.data() + i, n, rate));
    }
}

struct Heard {
    bool speech = false;
    QString text;
    bool caughtUp = false;  // no longer warming up once everything is decoded
};

// One whole session on the clip, every buffer handed over at once, as a recording
// does while the decoder is still being built.
Heard listen(SphinxSpeechRecognizer& recognizer, const std::vector<std::int16_t>& samples, int rate) {
    auto heard = std::make_shared<Heard>();
    auto mutex = std::make_shared<std::mutex>();
    if (recognizer.startListening({"English", "en-US"}, true, [heard, mutex](const QString& t, bool, const auto& error) {
            std::lock_guard lock(*mutex);
            if (!error) heard->text = t;
        }))
        return {};
    recognizer.setOnSpeechDetected([heard, mutex] {
        std::lock_guard lock(*mutex);
        heard->speech = true;
    });
    feed(recognizer, samples, rate);
    recognizer.waitUntilDecoded();
    const bool caughtUp = !recognizer.isWarmingUp();
    recognizer.stopListening();
    std::lock_guard lock(*mutex);
    heard->caughtUp = caughtUp;
    return *heard;
}
// Buffers handed over, one at a time and each decoded before the next, until the
// recogniser reports the start of speech; -1 if it never does.
int buffersUntilSpeech(SphinxSpeechRecognizer& recognizer, const std::vector<std::int16_t>& samples, int rate) {
    std::atomic<bool> speech{false};
    if (recognizer.startListening({"English", "en-US"}, true, {})) return -1;
    recognizer.setOnSpeechDetected([&] { speech = true; });
    int fed = 0;
    for (std::size_t i = 0; i < samples.size() && !speech; i += 1024) {
        const int n = static_cast<int>(std::min<std::size_t>(1024, samples.size() - i));
        recognizer.processAudioBuffer(AudioSamples::of(samples.data() + i, n, rate));
        recognizer.waitUntilDecoded();
        ++fed;
    }
    recognizer.stopListening();
    recognizer.waitUntilDecoded();
    return speech ? fed : -1;
}

// Bytes the allocator has handed out, over every thread's heap.
std::size_t heapInUse() {
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}
}  // namespace

// PocketSphinx's own speech detection on a synthesised spoken sentence.
class TestSphinxIntegration : public QObject {
    Q_OBJECT
private slots:
    void detectsSpeechInASpokenClip() {
        if (!QFile::exists(SphinxSpeechRecognizer::kModelDir + "/en-us/mdef")) QSKIP("no en-US model installed");
        QTemporaryDir dir;
        const QString clip = dir.filePath("clip.wav");
        QCOMPARE(QProcess::execute("espeak-ng", {"-w", clip, "hello there, this is a dictation test"}), 0);
        int rate = 0;
        std::vector<std::int16_t> samples = readWav(clip, &rate);
        QVERIFY(!samples.empty());
        // Half a second of silence in front, as a recording would have.
        samples.insert(samples.begin(), static_cast<std::size_t>(rate / 2), 0);

        std::atomic<bool> speech{false};
        std::atomic<int> texts{0};
        auto recognizer = std::make_unique<SphinxSpeechRecognizer>();
        QVERIFY(!recognizer->startListening({"English", "en-US"}, true,
                                            [&](const QString& text, bool, const auto& error) {
                                                if (!error && !text.isEmpty()) ++texts;
                                            }));
        recognizer->setOnSpeechDetected([&] { speech = true; });
        for (std::size_t i = 0; i < samples.size(); i += 1024) {
            const int n = static_cast<int>(std::min<std::size_t>(1024, samples.size() - i));
            recognizer->processAudioBuffer(AudioSamples::of(samples.data() + i, n, rate));
        }
        QTRY_VERIFY_WITH_TIMEOUT(speech.load(), 20000);
        recognizer->stopListening();
        const int seen = texts.load();
        // Destruction runs the decoding still queued and joins its thread: any
        // report after the stop would have come by now.
        recognizer.reset();
        QCOMPARE(texts.load(), seen);  // nothing after stopping

        recognizer = std::make_unique<SphinxSpeechRecognizer>();
        QVERIFY(recognizer->startListening({"Deutsch", "de-DE"}, false, {}).has_value());
    }

    // A recogniser that reports only the start of speech hears it after as much of
    // each clip as the full one does, never reports a text, and its live decoder is
    // a small part of the full one's heap.
    void speechStartOnlyHearsTheStartAsTheFullOneWithLittleHeap() {
        if (!QFile::exists(SphinxSpeechRecognizer::kModelDir + "/en-us/mdef")) QSKIP("no en-US model installed");
        int rate = 0;
        const std::vector<std::int16_t> clip = spokenClip("hello world. please call the office tomorrow morning.", &rate);
        QVERIFY(!clip.empty());
        const std::vector<std::int16_t> word = spokenClip("yes", &rate);
        QVERIFY(!word.empty());

        SphinxSpeechRecognizer full;
        std::size_t before = heapInUse();
        const Heard fullHeard = listen(full, clip, rate);
        const std::size_t fullHeap = heapInUse() - std::min(before, heapInUse());
        QVERIFY(fullHeard.speech);
        QVERIFY(!fullHeard.text.isEmpty());

        ManualClock clock;
        SphinxSpeechRecognizer lean(SphinxSpeechRecognizer::kModelDir, &clock,
                                    SphinxSpeechRecognizer::LiveReports::speechStartOnly);
        before = heapInUse();
        const Heard leanHeard = listen(lean, clip, rate);
        const std::size_t leanHeap = heapInUse() - std::min(before, heapInUse());
        QVERIFY(lean.holdsLiveDecoder());
        QVERIFY(leanHeard.speech);
        QVERIFY(leanHeard.caughtUp);
        QVERIFY2(leanHeard.text.isEmpty(), qPrintable(leanHeard.text));
        qInfo("live decoder's heap: %.1f MB with words, %.1f MB for the start of speech", fullHeap / 1048576.0,
              leanHeap / 1048576.0);
        QVERIFY2(fullHeap > 40u << 20, qPrintable(QString::number(fullHeap)));
        QVERIFY2(leanHeap < 10u << 20, qPrintable(QString::number(leanHeap)));

        for (const auto* samples : {&clip, &word}) {
            const int fullAt = buffersUntilSpeech(full, *samples, rate);
            QVERIFY(fullAt > 0);
            QCOMPARE(buffersUntilSpeech(lean, *samples, rate), fullAt);
        }

        // A handler set once speech has begun still hears of it: the start is all
        // such a recogniser reports.
        std::atomic<bool> late{false};
        QVERIFY(!lean.startListening({"English", "en-US"}, true, {}));
        const auto middle = clip.begin() + static_cast<std::ptrdiff_t>(clip.size() / 2);
        feed(lean, {clip.begin(), middle}, rate);
        lean.waitUntilDecoded();
        lean.setOnSpeechDetected([&] { late = true; });
        feed(lean, {middle, clip.end()}, rate);
        lean.waitUntilDecoded();
        lean.stopListening();
        QVERIFY(late.load());

        // Released when idle and built again the same way.
        clock.advance(SphinxSpeechRecognizer::kReleaseAfterIdleMs);
        lean.waitUntilDecoded();
        QVERIFY(!lean.holdsLiveDecoder());
        QCOMPARE(buffersUntilSpeech(lean, clip, rate), buffersUntilSpeech(full, clip, rate));
    }

    // Sentences apart by pauses are decoded as utterances of their own: the
    // session's text is all of them in order, about as many words as the
    // sentences give alone, and the next session starts empty. (The packaged
    // model hears espeak-ng poorly; only the fourth sentence comes out right.)
    void decodesEverySentenceOfALongerClip() {
        if (!QFile::exists(SphinxSpeechRecognizer::kModelDir + "/en-us/mdef")) QSKIP("no en-US model installed");
        const QStringList sentences = {"the weather was cold and wet all morning.",
                                       "the children walked to school along the river.",
                                       "after lunch the rain stopped and the sun came out.",
                                       "how are you today?", "we will meet again at the station tomorrow evening."};
        SphinxSpeechRecognizer recognizer;
        QStringList alone;
        for (const QString& sentence : sentences) alone += words(recognise(recognizer, {sentence}));
        const QString text = recognise(recognizer, sentences);
        const QStringList heard = words(text);
        qInfo("heard %lld words, %lld from the sentences alone; word difference %.2f",
              static_cast<long long>(heard.size()), static_cast<long long>(alone.size()), wordError(alone, heard));
        QVERIFY(alone.size() >= 3 * sentences.size());
        QVERIFY2(heard.size() >= alone.size() * 3 / 4, qPrintable(text));
        QVERIFY2(heard.size() <= alone.size() * 5 / 4, qPrintable(text));
        const qsizetype at = heard.join(' ').indexOf("how are you");
        QVERIFY2(at > 0, qPrintable(text));
        // Three sentences before it, one after.
        QVERIFY2(heard.join(' ').left(at).split(' ', Qt::SkipEmptyParts).size() >= alone.size() / 3, qPrintable(text));
        QVERIFY2(heard.join(' ').mid(at).split(' ').size() >= 5, qPrintable(text));

        const QString next = recognise(recognizer, {"how are you today?"});
        QVERIFY2(words(next).size() <= 4, qPrintable(next));
    }

    // The decoder goes once the recogniser has been idle a while, never while a
    // session runs or when a new one started since, and the next session builds it
    // again without losing its first words or its start of speech.
    void releasesTheIdleDecoderAndBuildsItAgain() {
        if (!QFile::exists(SphinxSpeechRecognizer::kModelDir + "/en-us/mdef")) QSKIP("no en-US model installed");
        int rate = 0;
        const std::vector<std::int16_t> clip = spokenClip("hello world. please call the office tomorrow morning.", &rate);
        QVERIFY(!clip.empty());
        ManualClock clock;
        SphinxSpeechRecognizer recognizer(SphinxSpeechRecognizer::kModelDir, &clock);
        QVERIFY(!recognizer.holdsLiveDecoder());
        const Heard first = listen(recognizer, clip, rate);
        QVERIFY(first.speech);
        QVERIFY(first.caughtUp);
        QVERIFY2(words(first.text).value(0) == "hello", qPrintable(first.text));
        QVERIFY(recognizer.holdsLiveDecoder());

        // A session started before the idle time is up keeps the decoder past it,
        // however long it runs.
        clock.advance(SphinxSpeechRecognizer::kReleaseAfterIdleMs / 2);
        QVERIFY(!recognizer.startListening({"English", "en-US"}, true, {}));
        clock.advance(SphinxSpeechRecognizer::kReleaseAfterIdleMs * 2);
        recognizer.waitUntilDecoded();
        QVERIFY(recognizer.holdsLiveDecoder());
        recognizer.stopListening();
        // Idle time counts from the last session's end, not from an earlier one's.
        clock.advance(SphinxSpeechRecognizer::kReleaseAfterIdleMs / 2);
        QVERIFY(!recognizer.startListening({"English", "en-US"}, true, {}));
        recognizer.stopListening();

        clock.advance(SphinxSpeechRecognizer::kReleaseAfterIdleMs - 1);
        recognizer.waitUntilDecoded();
        QVERIFY(recognizer.holdsLiveDecoder());
        clock.advance(1);
        recognizer.waitUntilDecoded();
        QVERIFY(!recognizer.holdsLiveDecoder());

        // Right after the release: the audio waits for the new decoder and is heard
        // as the first session heard it.
        const Heard rebuilt = listen(recognizer, clip, rate);
        QVERIFY(recognizer.holdsLiveDecoder());
        QVERIFY(rebuilt.speech);
        QCOMPARE(rebuilt.text, first.text);
        QVERIFY(rebuilt.caughtUp);
    }

    // A dictation that ends while the decoder is still being built keeps its
    // verdict: the level detector decides until the recogniser has caught up.
    void shortDictationWhileTheDecoderIsBuiltIsSpeech() {
        if (!QFile::exists(SphinxSpeechRecognizer::kModelDir + "/en-us/mdef")) QSKIP("no en-US model installed");
        int rate = 0;
        const std::vector<std::int16_t> clip = spokenClip("hello world.", &rate);
        QVERIFY(!clip.empty());
        TestEnvironment env;
        env.defaults->set(QStringLiteral("SpeechDetectionEnabled"), true);
        SphinxSpeechRecognizer recognizer(SphinxSpeechRecognizer::kModelDir, &env.clock);
        SpeechDetectionService detection(*env.defaults, env.clock, &recognizer);
        detection.startDetection({"English", "en-US"}, KeyUsed(), env.clock.now(), true, false);
        QVERIFY(detection.isUsingInternalRecognizer());
        QVERIFY(recognizer.isWarmingUp());
        for (std::size_t i = 0; i < clip.size(); i += 1024) {
            const int n = static_cast<int>(std::min<std::size_t>(1024, clip.size() - i));
            const AudioSamples buffer = AudioSamples::of(clip.data() + i, n, rate);
            env.clock.advance(1000 * n / rate);
            detection.analyzeAudioForSpeech(buffer);
            if (!detection.isSpeechDetected()) recognizer.processAudioBuffer(buffer);
        }
        detection.stopDetection();
        QVERIFY(detection.isSpeechDetected());
        recognizer.waitUntilDecoded();
    }
};

WT_TEST(TestSphinxIntegration)
#include "TestSphinxIntegration.moc"
