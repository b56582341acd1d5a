#include "platform/linux/SphinxSpeechRecognizer.h"
#include "support/TestRegistry.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>

namespace {
// 16-bit mono samples of a WAV file made by espeak-ng.
std::vector<std::int16_t> readWav(const QString& path, int* rate) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    const QByteArray b = f.readAll();
    *rate = static_cast<int>(qFromLittleEndian<quint32>(b.constData() + 24));
    const int at = b.indexOf("data");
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

        SphinxSpeechRecognizer recognizer;
        std::atomic<bool> speech{false};
        std::atomic<int> texts{0};
        QVERIFY(!recognizer.startListening({"English", "en-US"}, true,
                                           [&](const QString& text, bool, const auto& error) {
                                               if (!error && !text.isEmpty()) ++texts;
                                           }));
        recognizer.setOnSpeechDetected([&] { speech = true; });
        for (std::size_t i = 0; i < samples.size(); i += 1024) {
            const int n = static_cast<int>(std::min<std::size_t>(1024, samples.size() - i));
            recognizer.processAudioBuffer(AudioSamples::of(samples.data() + i, n, rate));
        }
        QTRY_VERIFY_WITH_TIMEOUT(speech.load(), 20000);
        recognizer.stopListening();
        const int seen = texts.load();
        QTest::qWait(100);
        QCOMPARE(texts.load(), seen);  // nothing after stopping

        QVERIFY(recognizer.startListening({"Deutsch", "de-DE"}, false, {}).has_value());
    }
};

WT_TEST(TestSphinxIntegration)
#include "TestSphinxIntegration.moc"
