#include "platform/linux/SphinxSpeechRecognizer.h"
#include "support/TestRegistry.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>
#include <atomic>
#include <memory>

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
};

WT_TEST(TestSphinxIntegration)
#include "TestSphinxIntegration.moc"
