/*
 * Checks the conversion of a finished WAV into an AAC file in an M4A container, both through the
 * blocking call and through the asynchronous one with a completion. The input is a tone written by
 * the recording writer, and the output is decoded again to check format, length and pitch. The
 * asynchronous tests must keep the event loop running, because the completion is posted to the
 * thread of a context object. They also pin down that a failure leaves no output and that a
 * destroyed context gets no call.
 */
#include "platform/PcmBuffer.h"
#include "recording/AudioConverter.h"
#include "recording/AudioFileWriter.h"
#include "support/DecodedAudio.h"
#include "support/TestEnvironment.h"
#include "support/TestRegistry.h"

#include <QSignalSpy>
#include <QTest>
#include <QThreadPool>
#include <cmath>
#include <numbers>

namespace {

// A 16 kHz mono 16-bit WAV of a 500 Hz tone, written by the recording writer.
[[nodiscard]] bool writeTone(const QString& path, double seconds) {
    auto writer = AudioFileWriter::create(path, 16000, 16, 128000);
    if (!writer) return false;
    // 3.0 s gives 48000 frames, and 0.01 s gives 160.
    const int frames = static_cast<int>(seconds * 16000);
    PcmBuffer buffer(AudioFormat{16000, 1, SampleFormat::float32}, frames);
    for (int i = 0; i < frames; ++i)
        buffer.floatChannelData(0)[i] = static_cast<float>(0.4 * std::sin(2 * std::numbers::pi * 500.0 * i / 16000.0));
    buffer.setFrameLength(frames);
    // `write` returns an error or nothing, so the negation means success.
    const bool written = !writer->write(buffer);
    // Closed on both outcomes, and before the caller opens the file to read it.
    writer->close();
    return written;
}

}  // namespace

class TestAudioConverter : public QObject {
    Q_OBJECT

private slots:
    void convertsAWavToAacInM4a() {
        TestEnvironment env;
        const QString wav = env.dir.filePath("recording-A_1.0.wav");
        const QString m4a = env.dir.filePath("recording-A_1.0.m4a");
        QVERIFY(writeTone(wav, 3.0));
        LogCapture logs;
        QObject context;
        std::optional<bool> result;
        QThread* thread = nullptr;
        // The lambda writes to locals by reference, so the test must not go on to its end before
        // the completion has run; the wait below sees to that.
        AudioConverter::convertAudio(wav, m4a, &context, [&](bool ok) {
            result = ok;
            thread = QThread::currentThread();
        });
        // Processes events while waiting. A plain sleep would block the posted completion and run
        // into the timeout.
        QTRY_VERIFY_WITH_TIMEOUT(result.has_value(), 20000);
        QVERIFY(*result);
        QCOMPARE(thread, QThread::currentThread());  // posted back to the context's thread
        QVERIFY(logs.contains("🔄 Starting Audio Conversion (AVAssetExportSession)..."));
        QVERIFY(logs.contains("✨ Conversion Successful: recording-A_1.0.m4a"));
        // 48000 samples of two bytes are 96000 bytes, and the WAV header adds 44.
        QVERIFY(logs.anyStartsWith("📊 Conversion Stats: 96044b -> "));
        const DecodedAudio p = DecodedAudio::decode(m4a);
        QVERIFY(p.ok);
        QCOMPARE(p.codec, QStringLiteral("aac"));
        QVERIFY2(p.container.contains("mp4"), qPrintable(p.container));
        QCOMPARE(p.sampleRate, 16000);
        QCOMPARE(p.channels, 1);
        // Padding to whole AAC frames adds up to 1024 samples, 0.064 s at 16 kHz, which the
        // tolerance of 0.1 s covers.
        QVERIFY2(std::abs(p.seconds() - 3.0) < 0.1, qPrintable(QString::number(p.seconds())));
        QCOMPARE(DecodedAudio::dominantFrequency(p.samples, 16000), 500.0);
        // The M4A has to stay below a quarter of the WAV, here 24011 bytes.
        QVERIFY(QFileInfo(m4a).size() * 4 < QFileInfo(wav).size());
        // The conversion leaves the input alone and no temporary file behind.
        QVERIFY(QFile::exists(wav));
        QCOMPARE(QDir(env.dir.path()).entryList(QDir::Files).size(), 2);
    }

    // 160 samples fill less than a sixth of an AAC frame, so the file exists only if the encoder
    // pads and flushes it.
    void aTinyRecordingStillConverts() {
        TestEnvironment env;
        const QString wav = env.dir.filePath("short.wav");
        QVERIFY(writeTone(wav, 0.01));
        QCOMPARE(AudioConverter::convertBlocking(wav, env.dir.filePath("short.m4a")), QString());
        QVERIFY(DecodedAudio::decode(env.dir.filePath("short.m4a")).ok);
    }

    void aMissingInputFailsAndLeavesNothing_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("missing file") << QByteArray();
        QTest::newRow("not audio") << QByteArray("this is not a WAV file at all");
    }
    void aMissingInputFailsAndLeavesNothing() {
        QFETCH(QByteArray, content);
        TestEnvironment env;
        const QString wav = env.dir.filePath("in.wav");
        // The empty row creates no file at all, which makes it the missing input; the other row
        // writes text under a WAV name.
        if (!content.isEmpty()) {
            QFile f(wav);
            QVERIFY(f.open(QIODevice::WriteOnly));
            QCOMPARE(f.write(content), qint64(content.size()));
        }
        LogCapture logs;
        std::optional<bool> result;
        QObject context;
        AudioConverter::convertAudio(wav, env.dir.filePath("out.m4a"), &context, [&](bool ok) { result = ok; });
        QTRY_VERIFY_WITH_TIMEOUT(result.has_value(), 20000);
        QVERIFY(!*result);
        QVERIFY(logs.anyStartsWith("❌ Conversion Failed: "));
        QVERIFY(!QFile::exists(env.dir.filePath("out.m4a")));
        // The partial file must be gone too, not just the final name.
        QVERIFY(!QFile::exists(env.dir.filePath("out.m4a.part")));
    }

    void aGoneContextGetsNoCompletion() {
        TestEnvironment env;
        const QString wav = env.dir.filePath("a.wav");
        QVERIFY(writeTone(wav, 0.5));
        bool called = false;
        auto context = std::make_unique<QObject>();
        AudioConverter::convertAudio(wav, env.dir.filePath("a.m4a"), context.get(), [&](bool) { called = true; });
        // Destroyed before this thread has processed events again, so a completion posted to the
        // context cannot have run yet.
        context.reset();
        // The output file shows that the conversion itself went on without its context.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(env.dir.filePath("a.m4a")), 20000);
        // The file can appear before the completion is posted. Draining the thread pool and then
        // the event queue gives a late call its chance to arrive before the flag is checked.
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();
        QVERIFY(!called);
    }
};

WT_TEST(TestAudioConverter)
#include "TestAudioConverter.moc"
