/*
 * Checks the WAV writer by the bytes it leaves on disk, the errors it returns and the lines it
 * logs. Tests generate buffers, often a sine tone, pass them to write(), whose result is empty on
 * success, then call close() and parse the file with a reader of their own. readWav() decodes
 * samples only from a header that is consistent in itself, and headerMismatch() then holds it
 * against the requested rate and depth. Reading the file independently keeps an error in the
 * writer from cancelling itself out.
 */
#include "platform/PcmBuffer.h"
#include "recording/AudioFileWriter.h"
#include "support/DecodedAudio.h"
#include "support/TestEnvironment.h"
#include "support/TestRegistry.h"

#include <QTest>
#include <QtEndian>
#include <atomic>
#include <cmath>
#include <numbers>
#include <thread>

namespace {

// Every field of the 44-byte header, as found in the file.
struct Wav {
    // Becomes true only after every header check has passed. Until then the problem text says why
    // and the samples stay empty, though header fields already read keep their values.
    bool ok = false;
    QString problem;  // why the file is not a well-formed PCM WAV
    QByteArray riffId, waveId, fmtId, dataId;
    quint32 riffSize = 0, fmtSize = 0, byteRate = 0, dataSize = 0;
    int formatTag = 0, channels = 0, rate = 0, blockAlign = 0, bits = 0;
    qint64 fileSize = 0;
    std::vector<double> samples;  // scaled to [-1, 1]
};

// Reads the header at fixed offsets, so a file with additional chunks before the data would be
// reported as malformed. It returns a result on every path and leaves it to the caller to test ok.
Wav readWav(const QString& path) {
    Wav w;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        w.problem = QStringLiteral("cannot open: ") + f.errorString();
        return w;
    }
    const QByteArray b = f.readAll();
    w.fileSize = b.size();
    // The reads below go up to offset 43 without further checks, so a shorter file has to be
    // turned away first.
    if (b.size() < 44) {
        w.problem = QStringLiteral("only %1 bytes").arg(b.size());
        return w;
    }
    const char* p = b.constData();
    w.riffId = b.mid(0, 4);
    w.riffSize = qFromLittleEndian<quint32>(p + 4);
    w.waveId = b.mid(8, 4);
    w.fmtId = b.mid(12, 4);
    w.fmtSize = qFromLittleEndian<quint32>(p + 16);
    w.formatTag = qFromLittleEndian<quint16>(p + 20);
    w.channels = qFromLittleEndian<quint16>(p + 22);
    w.rate = static_cast<int>(qFromLittleEndian<quint32>(p + 24));
    w.byteRate = qFromLittleEndian<quint32>(p + 28);
    w.blockAlign = qFromLittleEndian<quint16>(p + 32);
    w.bits = qFromLittleEndian<quint16>(p + 34);
    w.dataId = b.mid(36, 4);
    w.dataSize = qFromLittleEndian<quint32>(p + 40);
    QStringList problems;
    // Gathers every broken rule instead of stopping at the first, so one failure message shows the
    // whole state of the header.
    auto expect = [&](bool holds, const QString& what) {
        if (!holds) problems << what;
    };
    expect(w.riffId == "RIFF", "RIFF id " + QString::fromLatin1(w.riffId));
    expect(w.waveId == "WAVE", "WAVE id " + QString::fromLatin1(w.waveId));
    expect(w.fmtId == "fmt ", "fmt id " + QString::fromLatin1(w.fmtId));
    expect(w.dataId == "data", "data id " + QString::fromLatin1(w.dataId));
    expect(w.fmtSize == 16, QStringLiteral("fmt size %1").arg(w.fmtSize));
    expect(w.formatTag == 1, QStringLiteral("format tag %1").arg(w.formatTag));
    expect(w.bits == 16 || w.bits == 24 || w.bits == 32, QStringLiteral("bits %1").arg(w.bits));
    expect(w.blockAlign == w.channels * w.bits / 8, QStringLiteral("block align %1").arg(w.blockAlign));
    expect(w.byteRate == static_cast<quint32>(w.rate * w.blockAlign), QStringLiteral("byte rate %1").arg(w.byteRate));
    // The RIFF size leaves out the 8 bytes of its own id and size field. A file of 60 bytes must
    // therefore say 52 here and 16 in its data chunk.
    expect(static_cast<qint64>(w.riffSize) == w.fileSize - 8, QStringLiteral("RIFF size %1").arg(w.riffSize));
    expect(static_cast<qint64>(w.dataSize) == w.fileSize - 44, QStringLiteral("data size %1").arg(w.dataSize));
    // The test for a positive frame size comes first and short-circuits, which keeps a header with
    // block align 0 from causing a division by zero.
    expect(w.blockAlign > 0 && w.dataSize % static_cast<quint32>(w.blockAlign) == 0,
           QStringLiteral("data size %1 is no whole number of frames").arg(w.dataSize));
    w.problem = problems.join(QStringLiteral("; "));
    // Leaving here guarantees a depth of 16, 24 or 32 for the loop below. With a depth under 8 its
    // step would be 0 and it would not end.
    if (!problems.isEmpty()) return w;
    const int bytes = w.bits / 8;
    for (qsizetype i = 44; i + bytes <= b.size(); i += bytes) {
        // Each depth is divided by the magnitude of its most negative value, so -32768 becomes
        // exactly -1.0 while 32767 stays just under 1.0.
        if (w.bits == 16) w.samples.push_back(qFromLittleEndian<qint16>(p + i) / 32768.0);
        if (w.bits == 32) w.samples.push_back(qFromLittleEndian<qint32>(p + i) / 2147483648.0);
        if (w.bits == 24) {
            const auto* u = reinterpret_cast<const uchar*>(p + i);
            qint32 v = u[0] | (u[1] << 8) | (u[2] << 16);
            // Extends the sign of a 24-bit value by hand: 0xFFFFFF has its top bit set, so
            // 16777215 - 16777216 gives -1, and 0x800000 gives -8388608, which scales to -1.0.
            if (v & 0x800000) v -= 0x1000000;
            w.samples.push_back(v / 8388608.0);
        }
    }
    w.ok = true;
    return w;
}

// What every file of the writer must say: mono integer PCM at the asked rate and
// depth, the rate in bytes and the frame size following from them. Empty when it does.
QString headerMismatch(const Wav& w, int rate, int bits) {
    // A malformed file returns its own problem text, so callers need no separate check of ok;
    // comparing the result with an empty string covers both kinds of failure.
    if (!w.ok) return w.problem;
    QStringList out;
    if (w.formatTag != 1) out << QStringLiteral("format tag %1").arg(w.formatTag);
    if (w.channels != 1) out << QStringLiteral("channels %1").arg(w.channels);
    if (w.rate != rate) out << QStringLiteral("rate %1").arg(w.rate);
    if (w.bits != bits) out << QStringLiteral("bits %1").arg(w.bits);
    // With a single channel a frame is one sample, so 24 bits must give 3 bytes. The byte rate
    // below follows from it: 16000 * 3 is 48000.
    if (w.blockAlign != bits / 8) out << QStringLiteral("block align %1").arg(w.blockAlign);
    if (w.byteRate != static_cast<quint32>(rate * (bits / 8))) out << QStringLiteral("byte rate %1").arg(w.byteRate);
    return out.join(QStringLiteral("; "));
}

// Interleaved sine buffers of `frames` frames each, `count` of them.
std::vector<std::shared_ptr<PcmBuffer>> sineBuffers(AudioFormat format, double hz, int frames, int count,
                                                    double amplitude = 0.5) {
    std::vector<std::shared_ptr<PcmBuffer>> out;
    std::vector<float> interleaved(static_cast<std::size_t>(frames * format.channelCount));
    // Counts frames across all buffers, not per buffer, so the wave continues smoothly over each
    // boundary. Starting again at 0 would put a jump there and spread energy to other frequencies.
    long n = 0;
    for (int b = 0; b < count; ++b) {
        for (int i = 0; i < frames; ++i, ++n) {
            const auto v = static_cast<float>(amplitude * std::sin(2.0 * std::numbers::pi * hz * n / format.sampleRate));
            // All channels carry the same value, so averaging them down to mono keeps the
            // amplitude.
            for (int c = 0; c < format.channelCount; ++c) interleaved[static_cast<std::size_t>(i * format.channelCount + c)] = v;
        }
        auto buffer = std::make_shared<PcmBuffer>(format, frames);
        // The scratch vector is overwritten for the next buffer and gone after the return, so this
        // relies on the call copying the samples.
        buffer->setFromInterleavedFloat(interleaved.data(), frames);
        out.push_back(buffer);
    }
    return out;
}

}  // namespace

// Each test works in the temporary directory of its own TestEnvironment, so file names may repeat
// between tests without one seeing another's output.
class TestAudioFileWriter : public QObject {
    Q_OBJECT

    QString pathIn(const QTemporaryDir& dir, const char* name = "recording.wav") { return dir.filePath(name); }

private slots:
    void validatesTheBitDepth_data() {
        QTest::addColumn<int>("depth");
        QTest::addColumn<bool>("created");
        // A refused depth yields a null writer and a filled-in error with code -1, so the pointer
        // has to be tested before use.
        QTest::newRow("8 bits are refused") << 8 << false;
        QTest::newRow("0 bits are refused") << 0 << false;
        QTest::newRow("16 bits") << 16 << true;
        QTest::newRow("24 bits") << 24 << true;
        QTest::newRow("32 bits") << 32 << true;
    }
    void validatesTheBitDepth() {
        QFETCH(int, depth);
        QFETCH(bool, created);
        TestEnvironment env;
        LogCapture logs;
        AudioFileWriterError error;
        auto writer = AudioFileWriter::create(env.dir.filePath("a.wav"), 16000, depth, 128000, &error);
        QCOMPARE(writer != nullptr, created);
        if (!created) {
            QCOMPARE(error.domain, QStringLiteral("AudioFileWriter"));
            QCOMPARE(error.code, -1);
            QCOMPARE(error.description, QStringLiteral("Invalid bit depth: %1. Must be 16, 24, or 32.").arg(depth));
        } else {
            QVERIFY(logs.contains("📝 AudioFileWriter initialized for: a.wav"));
            QVERIFY(logs.contains("   Target format: 16000.0 Hz"));
            QVERIFY(logs.contains(QStringLiteral("   Encoding: PCM @ %1-bit").arg(depth)));
            // Nothing is on disk before the first buffer.
            QVERIFY(!QFile::exists(env.dir.filePath("a.wav")));
        }
    }

    void sizesTheOutputFromTheRateRatio() {
        // The expected size is the scaled frame count, cut to a whole number, plus 1024 spare
        // frames: 1024 * 16000 / 48000 is 341.33, so 341 + 1024 = 1365. At equal rates it is 1024
        // + 1024 = 2048.
        QCOMPARE(AudioFileWriter::outputCapacity(16000, 48000, 1024), 1365);
        QCOMPARE(AudioFileWriter::outputCapacity(16000, 16000, 1024), 2048);
        QCOMPARE(AudioFileWriter::outputCapacity(16000, 44100, 1024), 371 + 1024);
    }

    // Mono float at the target rate needs no converter, just a change to integers. The samples can
    // therefore be compared exactly instead of within a tolerance.
    void writesMatchingBuffersUnchanged() {
        TestEnvironment env;
        LogCapture logs;
        auto writer = AudioFileWriter::create(env.dir.filePath("a.wav"), 16000, 16, 128000);
        PcmBuffer buffer(AudioFormat{16000, 1, SampleFormat::float32}, 4);
        const float samples[] = {0.5f, -0.5f, 0.25f, 1.0f};
        buffer.setFromInterleavedFloat(samples, 4);
        QVERIFY(!writer->write(buffer));
        QVERIFY(!writer->write(buffer));
        // The count includes the 44 header bytes. Two writes of 4 frames at 2 bytes each add 16,
        // and the finished file must have the same size.
        QCOMPARE(writer->writtenBytes(), qint64(44 + 16));
        writer->close();
        QVERIFY(logs.contains("📝 Audio file created:"));
        QVERIFY(logs.anyStartsWith("   Input:  16000.0 Hz, "));
        QVERIFY(logs.anyStartsWith("   Processing Format: 16000.0 Hz, "));
        QVERIFY(logs.contains("✅ No conversion needed - formats match"));
        QVERIFY(!logs.contains("🔄 Audio converter created (high quality resampling)"));
        QVERIFY(logs.contains("💾 AudioFileWriter closed: a.wav"));
        const Wav wav = readWav(env.dir.filePath("a.wav"));
        QVERIFY2(wav.ok, qPrintable(wav.problem));
        QCOMPARE(wav.fileSize, qint64(44 + 16));
        QCOMPARE(wav.riffSize, 36u + 16u);
        QCOMPARE(wav.fmtSize, 16u);
        QCOMPARE(wav.formatTag, 1);
        QCOMPARE(wav.channels, 1);
        QCOMPARE(wav.rate, 16000);
        QCOMPARE(wav.byteRate, 32000u);
        QCOMPARE(wav.blockAlign, 2);
        QCOMPARE(wav.bits, 16);
        QCOMPARE(wav.dataSize, 16u);
        // 0.5 is 16384 / 32768 and comes back unchanged, but 1.0 would need 32768, which 16 bits
        // cannot hold, so it is stored as 32767.
        const std::vector<double> expected{0.5, -0.5, 0.25, 32767.0 / 32768.0, 0.5, -0.5, 0.25, 32767.0 / 32768.0};
        QCOMPARE(wav.samples, expected);
    }

    void resamplesAndKeepsTheTail_data() {
        QTest::addColumn<AudioFormat>("format");
        QTest::addColumn<int>("buffers");
        QTest::newRow("48 kHz mono float") << AudioFormat{48000, 1, SampleFormat::float32} << 10;
        QTest::newRow("48 kHz stereo float") << AudioFormat{48000, 2, SampleFormat::float32} << 10;
        QTest::newRow("44.1 kHz mono 16-bit") << AudioFormat{44100, 1, SampleFormat::int16} << 12;
        // The rate already matches, but two channels have to become one, so the converter is
        // needed even though nothing is resampled.
        QTest::newRow("16 kHz stereo float needs a converter") << AudioFormat{16000, 2, SampleFormat::float32} << 4;
        QTest::newRow("one short buffer") << AudioFormat{48000, 1, SampleFormat::float32} << 1;
    }
    void resamplesAndKeepsTheTail() {
        QFETCH(AudioFormat, format);
        QFETCH(int, buffers);
        TestEnvironment env;
        LogCapture logs;
        const QString path = env.dir.filePath("r.wav");
        auto writer = AudioFileWriter::create(path, 16000, 16, 128000);
        // The row with a single buffer uses 300 frames, which become about 100 at 16000 Hz. In so
        // short a recording, samples left behind in the resampler would be a large share of the
        // whole.
        const int frames = buffers == 1 ? 300 : 1024;
        for (const auto& b : sineBuffers(format, 440.0, frames, buffers)) QVERIFY(!writer->write(*b));
        // The count the recorder judges a recording by, taken without a flush, is what the file gets.
        const qint64 counted = writer->writtenBytes();
        writer->flush();
        QCOMPARE(QFileInfo(path).size(), counted);
        writer->close();
        QVERIFY(logs.contains("🔄 Audio converter created (high quality resampling)"));
        QVERIFY(!logs.contains("✅ No conversion needed - formats match"));
        QVERIFY(logs.anyStartsWith(QStringLiteral("   Input:  %1 Hz, ").arg(QString::number(format.sampleRate, 'f', 1))));
        QVERIFY(logs.anyStartsWith("   Processing Format: 16000.0 Hz, "));
        const Wav wav = readWav(path);
        QCOMPARE(headerMismatch(wav, 16000, 16), QString());
        // Every input frame is accounted for, the resampler's last samples included.
        const double expected = frames * buffers * 16000.0 / format.sampleRate;
        QVERIFY2(std::abs(static_cast<double>(wav.samples.size()) - expected) <= 2.0,
                 qPrintable(QStringLiteral("%1 frames, expected %2").arg(wav.samples.size()).arg(expected)));
        // The tone survives: 440 Hz dominates its neighbours, at its amplitude.
        if (wav.samples.size() < 1000) return;
        const double tone = DecodedAudio::powerAt(wav.samples, 440.0, 16000);
        // 880 Hz is the first overtone, where distortion would appear, and 300 Hz is an unrelated
        // frequency nearby. Both must hold less than a fiftieth of the tone's power.
        QVERIFY(tone > 50.0 * DecodedAudio::powerAt(wav.samples, 880.0, 16000));
        QVERIFY(tone > 50.0 * DecodedAudio::powerAt(wav.samples, 300.0, 16000));
        double peak = 0;
        for (double v : wav.samples) peak = std::max(peak, std::abs(v));
        // The source amplitude is 0.5. Adding two equal channels without halving the sum would
        // give a peak near 1.0, so this also checks how stereo is mixed down.
        QVERIFY2(peak > 0.45 && peak < 0.55, qPrintable(QString::number(peak)));
    }

    void writesWiderSamples_data() {
        QTest::addColumn<int>("rate");
        QTest::addColumn<int>("depth");
        QTest::addColumn<quint32>("byteRate");
        // One mono frame takes depth / 8 bytes: 3 * 16000 = 48000, 4 * 16000 = 64000 and 2 * 8000
        // = 16000.
        QTest::newRow("24 bits at 16 kHz") << 16000 << 24 << 48000u;
        QTest::newRow("32 bits at 16 kHz") << 16000 << 32 << 64000u;
        QTest::newRow("16 bits at 8 kHz") << 8000 << 16 << 16000u;
    }
    void writesWiderSamples() {
        QFETCH(int, rate);
        QFETCH(int, depth);
        QFETCH(quint32, byteRate);
        TestEnvironment env;
        const QString path = env.dir.filePath("w.wav");
        auto writer = AudioFileWriter::create(path, rate, depth, 128000);
        QVERIFY(writer);
        PcmBuffer buffer(AudioFormat{static_cast<double>(rate), 1, SampleFormat::float32}, 3);
        // These values are exact at all three depths. -1.0 is the lowest value of each integer
        // range, so unlike +1.0 it needs no limiting.
        const float samples[] = {0.5f, -0.25f, -1.0f};
        buffer.setFromInterleavedFloat(samples, 3);
        QVERIFY(!writer->write(buffer));
        writer->close();
        const Wav wav = readWav(path);
        QCOMPARE(headerMismatch(wav, rate, depth), QString());
        QCOMPARE(wav.byteRate, byteRate);
        QCOMPARE(wav.dataSize, static_cast<quint32>(3 * depth / 8));
        QCOMPARE(wav.samples, (std::vector<double>{0.5, -0.25, -1.0}));
    }

    // The file is opened by the first write, not by create(), so a missing folder is reported as
    // error -4 from write(). The failure does not stick: once the folder exists, the same writer
    // opens the file and carries on.
    void aFileThatCannotBeCreatedFailsEachWriteUntilItCan() {
        TestEnvironment env;
        const QString folder = env.dir.filePath("missing");
        auto writer = AudioFileWriter::create(folder + "/r.wav", 16000, 16, 128000);
        auto buffer = sineBuffers(AudioFormat{48000, 1, SampleFormat::float32}, 440, 1024, 1).front();
        const auto error = writer->write(*buffer);
        QVERIFY(error);
        QCOMPARE(error->code, -4);
        // The description must be longer than its fixed prefix, which means that a reason was
        // appended; the wording of that reason is left open.
        QVERIFY2(error->description.startsWith("Failed to create audio file: ") &&
                     error->description.size() > QStringLiteral("Failed to create audio file: ").size(),
                 qPrintable(error->description));
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(!writer->write(*buffer));
        writer->close();
        QCOMPARE(headerMismatch(readWav(folder + "/r.wav"), 16000, 16), QString());
    }

    // 100 channels make the converter impossible. The first write reports -5 for the failed
    // creation. The second, in the same format, does not try again but reports -2 for the missing
    // converter.
    void aConverterThatCannotBeMadeLeavesTheFileOpen() {
        TestEnvironment env;
        const QString path = env.dir.filePath("c.wav");
        auto writer = AudioFileWriter::create(path, 16000, 16, 128000);
        PcmBuffer odd(AudioFormat{48000, 100, SampleFormat::float32}, 16);
        odd.setFrameLength(16);
        auto first = writer->write(odd);
        QVERIFY(first);
        QCOMPARE(first->code, -5);
        QCOMPARE(first->description, QStringLiteral("Failed to create audio converter"));
        auto second = writer->write(odd);
        QVERIFY(second);
        QCOMPARE(second->code, -2);
        QCOMPARE(second->description, QStringLiteral("Audio converter not initialized"));
        writer->close();
        // The file was opened before the converter failed, so closing leaves a valid header
        // without samples. readWav() accepts that, since a data size of 0 is a whole number of
        // frames.
        QCOMPARE(headerMismatch(readWav(path), 16000, 16), QString());
    }

    // Switching from 48000 Hz mono to 44100 Hz stereo needs a different converter. What the first
    // one still holds has to reach the file before it is replaced, or the recording would lose
    // samples at the seam.
    void aFormatChangeMidRecordingKeepsEveryPart() {
        TestEnvironment env;
        const QString path = env.dir.filePath("m.wav");
        auto writer = AudioFileWriter::create(path, 16000, 16, 128000);
        for (const auto& b : sineBuffers(AudioFormat{48000, 1, SampleFormat::float32}, 440, 1024, 6))
            QVERIFY(!writer->write(*b));
        for (const auto& b : sineBuffers(AudioFormat{44100, 2, SampleFormat::float32}, 440, 1024, 6))
            QVERIFY(!writer->write(*b));
        writer->close();
        const Wav wav = readWav(path);
        QCOMPARE(headerMismatch(wav, 16000, 16), QString());
        // 6144 / 3 is 2048 frames, and 6144 * 16000 / 44100 is about 2229.1, together about
        // 4277.1. The margin is 4, twice that of a single format, because two conversions are
        // rounded.
        const double expected = 6 * 1024 / 3.0 + 6 * 1024 * 16000.0 / 44100.0;
        QVERIFY2(std::abs(static_cast<double>(wav.samples.size()) - expected) <= 4.0,
                 qPrintable(QString::number(wav.samples.size())));
    }

    // Without a write no file is opened, so the byte count is 0 and not the 44 of a bare header.
    // close() is still valid and logs its line.
    void noBufferLeavesNoFile() {
        TestEnvironment env;
        LogCapture logs;
        auto writer = AudioFileWriter::create(env.dir.filePath("none.wav"), 16000, 16, 128000);
        QCOMPARE(writer->writtenBytes(), qint64(0));
        writer->close();
        QVERIFY(!QFile::exists(env.dir.filePath("none.wav")));
        QVERIFY(logs.contains("💾 AudioFileWriter closed: none.wav"));
    }

    void aWriteAfterCloseLeavesTheFileAlone() {
        TestEnvironment env;
        const QString path = env.dir.filePath("closed.wav");
        auto writer = AudioFileWriter::create(path, 16000, 16, 128000);
        const auto buffers = sineBuffers(AudioFormat{48000, 1, SampleFormat::float32}, 440, 1024, 3);
        QVERIFY(!writer->write(*buffers[0]));
        writer->close();
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray before = f.readAll();
        f.close();
        // The refusal has its own code, -6, which lets a caller tell a late buffer from a real
        // write failure. The bytes read before and after show that the finished file was not
        // touched.
        const auto error = writer->write(*buffers[1]);
        QVERIFY(error);
        QCOMPARE(error->code, -6);
        writer->close();  // a second close does nothing
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), before);
    }

    // Lets one thread write while another closes. A write must either be complete before the
    // header is finished or be refused, so that the sizes in the header match the data on disk.
    void aWriteRacingTheCloseLeavesAValidFile() {
        TestEnvironment env;
        for (int round = 0; round < 20; ++round) {
            const QString path = env.dir.filePath(QStringLiteral("race%1.wav").arg(round));
            auto writer = AudioFileWriter::create(path, 16000, 16, 128000);
            const auto buffers = sineBuffers(AudioFormat{48000, 2, SampleFormat::float32}, 440, 1024, 4);
            // A first write before the race makes sure that the file exists even in a round where
            // the close comes before the other thread's first write.
            QVERIFY(!writer->write(*buffers[0]));
            std::atomic<bool> go{false};
            std::atomic<int> failed{0};
            // Declared after everything it refers to, so it is destroyed first, and a std::jthread
            // joins when destroyed.
            std::jthread tap([&] {
                while (!go) std::this_thread::yield();
                // Before the close every write succeeds; after it each is refused as closed.
                for (int i = 0; i < 200; ++i)
                    if (auto e = writer->write(*buffers[static_cast<std::size_t>(i % 4)]); e && e->code != -6) ++failed;
            });
            go = true;
            // The delay grows from 0 to 950 microseconds over the 20 rounds, which moves the close
            // to different places in the run of writes.
            QThread::usleep(static_cast<unsigned long>(round * 50));
            writer->close();
            // The thread has to be finished before its failure count is read; it may go on making
            // refused writes for a while after the close.
            tap.join();
            QCOMPARE(failed.load(), 0);
            // The header describes exactly the samples on disk, whatever was cut off.
            const Wav wav = readWav(path);
            QCOMPARE(headerMismatch(wav, 16000, 16), QString());
            QCOMPARE(static_cast<qint64>(wav.dataSize), QFileInfo(path).size() - 44);
            QCOMPARE(wav.samples.size() * 2, static_cast<std::size_t>(wav.dataSize));
            QVERIFY(writer->isClosed());
        }
    }
};

WT_TEST(TestAudioFileWriter)
#include "TestAudioFileWriter.moc"
