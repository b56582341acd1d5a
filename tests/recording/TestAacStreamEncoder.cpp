/*
 * Checks AAC encoding done while a recording is still being written, by comparing it with the WAV
 * written at the same time and with an M4A converted from that WAV afterwards. Synthetic buffers
 * go through a WAV writer whose sample tap feeds the encoder; the results are then decoded again
 * and compared by frame count, codec, box order, size and pitch. Other tests drive the encoder
 * directly, to pin down what finishing, abandoning, destroying and racing it leave on disk. The
 * order is append, then finish or abandon, and whichever comes first settles the outcome.
 */
#include "platform/PcmBuffer.h"
#include "recording/AacStreamEncoder.h"
#include "recording/AudioConverter.h"
#include "recording/AudioFileWriter.h"
#include "recording/LibavLog.h"
#include "support/DecodedAudio.h"
#include "support/EventDrain.h"
#include "support/TestEnvironment.h"
#include "support/TestRegistry.h"

#include <QTemporaryFile>
#include <QTest>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <random>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

extern "C" {
#include <libavutil/log.h>
}

namespace {

// A 500 Hz tone over some noise, in microphone buffers of `format`, 1024
// frames each. The noise keeps a 16-bit copy of the signal about as costly to
// encode as the float original.
std::vector<std::shared_ptr<PcmBuffer>> toneBuffers(const AudioFormat& format, double seconds) {
    std::vector<std::shared_ptr<PcmBuffer>> out;
    // Counts frames, not samples: 2.5 s at 48 kHz is 120000 frames whatever the channel count.
    const auto total = static_cast<long>(seconds * format.sampleRate);
    std::vector<float> interleaved;
    // The fixed seed gives the same noise on each run, so the size and frame comparisons do not
    // vary from run to run.
    std::minstd_rand random(7);
    std::uniform_real_distribution<double> noise(-0.05, 0.05);
    for (long at = 0; at < total; at += 1024) {
        // The last buffer holds what is left: 120000 frames make 117 full buffers and one of 192.
        const int frames = static_cast<int>(std::min<long>(1024, total - at));
        interleaved.assign(static_cast<std::size_t>(frames * format.channelCount), 0.0f);
        for (int i = 0; i < frames; ++i) {
            // The phase comes from the absolute frame `at + i`, so the sine runs on across buffer
            // borders without a click. The peak is at most 0.4 + 0.05, well inside full scale, so
            // a 16-bit copy does not clip.
            const auto v = static_cast<float>(
                0.4 * std::sin(2 * std::numbers::pi * 500.0 * double(at + i) / format.sampleRate) + noise(random));
            for (int c = 0; c < format.channelCount; ++c)
                interleaved[static_cast<std::size_t>(i * format.channelCount + c)] = v;
        }
        // A new buffer for each step, since the list keeps them all until they are written;
        // `interleaved` is reused.
        auto buffer = std::make_shared<PcmBuffer>(format, frames);
        buffer->setFromInterleavedFloat(interleaved.data(), frames);
        out.push_back(buffer);
    }
    return out;
}

// What the recorder does: a writer with the encoder tapped in, every buffer
// written, the writer closed, the encoder finished.
QString record(const QString& wav, AacStreamEncoder& encoder, const std::vector<std::shared_ptr<PcmBuffer>>& buffers) {
    // Opened at 16000, the rate the encoders in these tests are created with, so the tapped
    // samples need no further rate conversion.
    auto writer = AudioFileWriter::create(wav, 16000, 16, 128000);
    if (!writer) return QStringLiteral("no writer");
    // The tap holds the encoder by reference, so the encoder must outlive the writer. It does: the
    // writer is local and the encoder belongs to the caller.
    writer->setSampleTap([&encoder](const float* samples, int frames) { encoder.append(samples, frames); });
    for (const auto& b : buffers) {
        // `write` hands back an error or nothing, so a true value means failure. This early way
        // out closes and finishes in the same order as the normal one.
        if (auto error = writer->write(*b)) {
            writer->close();
            encoder.finish();
            return QStringLiteral("write: ") + error->description;
        }
    }
    // Closing comes first because it can still push the resampler's last samples through the tap.
    // An encoder finished before that would no longer count them and would end shorter than the
    // WAV.
    writer->close();
    return encoder.finish();
}

// Sorted by name, so a result can be compared with a literal list. An exact match also shows that
// no leftover such as `a.m4a.part` lies beside the expected files.
QStringList filesIn(const QTemporaryDir& dir) { return QDir(dir.path()).entryList(QDir::Files, QDir::Name); }

// Standard error redirected into a file for the capture's lifetime.
class StderrCapture {
public:
    // Points descriptor 2 itself at the file, so output from C libraries is caught as well as that
    // of Qt.
    StderrCapture() {
        if (!file_.open()) QTest::qFail("standard error cannot be captured", __FILE__, __LINE__);
        // Text still buffered from before the capture has to go to the old target, or it would
        // turn up in the file.
        std::fflush(stderr);
        // This duplicate is the only way back to the original standard error once `dup2` has
        // replaced it.
        saved_ = ::dup(STDERR_FILENO);
        ::dup2(file_.handle(), STDERR_FILENO);
    }
    // Restores standard error when a failed check returns from the test before `text()` was
    // called.
    ~StderrCapture() { text(); }
    // Ends the capture on the first call and returns what was written. Later calls, the
    // destructor's included, skip the restoring and only read the file again.
    QByteArray text() {
        if (saved_ >= 0) {
            // Flushed while the descriptor still points at the file, so that the last buffered
            // text is captured and not sent to the terminal.
            std::fflush(stderr);
            ::dup2(saved_, STDERR_FILENO);
            ::close(saved_);
            // Marks standard error as restored, so a second call does not use the closed
            // descriptor.
            saved_ = -1;
        }
        // The duplicated descriptor shares its offset with `file_`, so the captured writes have
        // moved the position to the end.
        file_.seek(0);
        return file_.readAll();
    }

private:
    QTemporaryFile file_;
    // Negative while nothing is redirected.
    int saved_ = -1;
};

}  // namespace

// Qt Test runs the private slots as tests. A slot with a `_data` partner runs once for each row
// the partner adds, and a failed check returns from the slot at once, which is why the clean-up
// here sits in destructors.
class TestAacStreamEncoder : public QObject {
    Q_OBJECT

private slots:
    void aStreamedRecordingIsWhatTheConverterWouldMake_data() {
        QTest::addColumn<AudioFormat>("format");
        QTest::addColumn<double>("seconds");
        QTest::newRow("48 kHz mono float microphone") << AudioFormat{48000, 1, SampleFormat::float32} << 2.5;
        QTest::newRow("16 kHz mono float, written unchanged") << AudioFormat{16000, 1, SampleFormat::float32} << 2.0;
        QTest::newRow("44.1 kHz stereo 16-bit") << AudioFormat{44100, 2, SampleFormat::int16} << 1.5;
        // 0.02 s at 48 kHz is 960 frames, about 320 after resampling to 16 kHz, while an AAC LC
        // frame holds 1024. The encoder has to pad and flush a single partial frame.
        QTest::newRow("less than one AAC frame") << AudioFormat{48000, 1, SampleFormat::float32} << 0.02;
    }
    // Records one signal to WAV and M4A together, converts the WAV afterwards, and holds the
    // streamed file against both: the WAV gives the sample count, the converted file the format.
    void aStreamedRecordingIsWhatTheConverterWouldMake() {
        QFETCH(AudioFormat, format);
        QFETCH(double, seconds);
        TestEnvironment env;
        const QString wav = env.dir.filePath("recording-A_1.0.wav");
        const QString m4a = env.dir.filePath("recording-A_1.0.m4a");
        auto encoder = AacStreamEncoder::create(m4a, 16000);
        QVERIFY(encoder);
        // An empty string stands for success in `record`, `finish`, `convertBlocking` and
        // `saveFile`, so a failure prints its own message here.
        QCOMPARE(record(wav, *encoder, toneBuffers(format, seconds)), QString());
        // Listed before the conversion below adds a third file.
        QCOMPARE(filesIn(env.dir), QStringList({"recording-A_1.0.m4a", "recording-A_1.0.wav"}));

        const DecodedAudio pcm = DecodedAudio::decode(wav);
        QVERIFY(pcm.ok);
        // The encoder got exactly what the file got, the resampler's tail included.
        QCOMPARE(encoder->framesAppended(), static_cast<std::int64_t>(pcm.samples.size()));

        const QString converted = env.dir.filePath("converted.m4a");
        QCOMPARE(AudioConverter::convertBlocking(wav, converted), QString());
        const DecodedAudio reference = DecodedAudio::decode(converted);
        const DecodedAudio streamed = DecodedAudio::decode(m4a);
        QVERIFY(reference.ok);
        QVERIFY(streamed.ok);
        QCOMPARE(streamed.codec, QStringLiteral("aac"));
        QCOMPARE(streamed.profile, QStringLiteral("LC"));
        QCOMPARE(streamed.container, reference.container);
        QCOMPARE(streamed.profile, reference.profile);
        QCOMPARE(streamed.sampleRate, 16000);
        QCOMPARE(streamed.channels, 1);
        // The index follows the audio: the finish appends it and moves nothing
        // already written, however long the recording.
        const QStringList boxes = DecodedAudio::mp4Boxes(m4a);
        // `value(0)` gives an empty string for an empty list, so an unreadable file fails the
        // comparison instead of an index assertion.
        QCOMPARE(boxes.value(0), QStringLiteral("ftyp"));
        // `indexOf` gives -1 for a missing box, which `> 0` rejects too. With the boxes ftyp,
        // free, mdat, moov the tests read 2 > 0, 3 == 3 and 3 > 2.
        QVERIFY2(boxes.indexOf("mdat") > 0 && boxes.lastIndexOf("moov") == boxes.size() - 1 &&
                     boxes.indexOf("moov") > boxes.indexOf("mdat"),
                 qPrintable(boxes.join(' ')));
        QCOMPARE(DecodedAudio::mp4Boxes(converted), boxes);
        // Both sizes are made signed before subtracting, since an unsigned difference would wrap
        // when the streamed audio is the shorter.
        const auto difference =
            std::abs(static_cast<long>(streamed.samples.size()) - static_cast<long>(pcm.samples.size()));
        // AAC codes whole frames of 1024 samples, so the decoded length may differ from the source
        // by up to one frame.
        QVERIFY2(difference <= 1024, qPrintable(QString::number(difference)));
        QCOMPARE(streamed.samples.size(), reference.samples.size());
        // Same encoder settings: the same bit rate, so about the same size.
        const double sizeRatio = double(QFileInfo(m4a).size()) / double(QFileInfo(converted).size());
        QVERIFY2(sizeRatio > 0.95 && sizeRatio < 1.05, qPrintable(QString::number(sizeRatio)));
        // Leaves out the 0.02 s row, which holds only ten periods of the tone.
        if (seconds >= 1.0) QCOMPARE(DecodedAudio::dominantFrequency(streamed.samples, 16000), 500.0);
    }

    void abandoningLeavesNoFile_data() {
        QTest::addColumn<int>("buffers");
        QTest::addColumn<bool>("byDestructor");
        QTest::newRow("before any sample") << 0 << false;
        // 300 appends of 341 samples are 102300 samples, about 6.4 s of audio handed over in a
        // tight loop.
        QTest::newRow("mid-recording, with work still queued") << 300 << false;
        QTest::newRow("dropped without finish") << 300 << true;
    }
    // Gives up an encoder either by `abandon` or by destroying it unfinished, and expects an empty
    // folder after both.
    void abandoningLeavesNoFile() {
        QFETCH(int, buffers);
        QFETCH(bool, byDestructor);
        TestEnvironment env;
        const QString m4a = env.dir.filePath("a.m4a");
        auto encoder = AacStreamEncoder::create(m4a, 16000);
        // 1024 is not a multiple of 341, so the appends do not line up with the AAC frames and the
        // encoder has to carry samples over.
        std::vector<float> samples(341, 0.25f);
        for (int i = 0; i < buffers; ++i) encoder->append(samples.data(), 341);
        if (byDestructor) {
            encoder.reset();
        } else {
            // The second call shows that abandoning twice does no harm.
            encoder->abandon();
            encoder->abandon();
            // An append after the abandon is dropped: the count stays at 300 * 341 = 102300 in the
            // second row and at 0 in the first.
            encoder->append(samples.data(), 341);
            QCOMPARE(encoder->framesAppended(), std::int64_t(buffers) * 341);
            // An abandoned recording must not pass for a finished one, so `finish` reports an
            // error here.
            QVERIFY(!encoder->finish().isEmpty());
        }
        QCOMPARE(filesIn(env.dir), QStringList());
    }

    // After a successful finish, further calls of `finish`, `append` and `abandon` and the
    // destruction of the encoder change neither the result nor the file.
    void finishIsFinal() {
        TestEnvironment env;
        const QString m4a = env.dir.filePath("a.m4a");
        auto encoder = AacStreamEncoder::create(m4a, 16000);
        QCOMPARE(encoder->outputPath(), m4a);
        QCOMPARE(record(env.dir.filePath("a.wav"), *encoder, toneBuffers({48000, 1, SampleFormat::float32}, 0.5)),
                 QString());
        // Size and count are taken before the late calls, as the values these must not change.
        const qint64 size = QFileInfo(m4a).size();
        const std::int64_t frames = encoder->framesAppended();
        QCOMPARE(encoder->finish(), QString());
        std::vector<float> more(1024, 0.1f);
        encoder->append(more.data(), 1024);
        // Unlike an abandon in mid-recording, this one must not delete the file.
        encoder->abandon();
        QCOMPARE(encoder->framesAppended(), frames);
        QCOMPARE(QFileInfo(m4a).size(), size);
        // The destructor removes an unfinished recording but has to keep a finished one, so the
        // file is decoded only after the encoder is gone.
        encoder.reset();
        QVERIFY(DecodedAudio::decode(m4a).ok);
        QVERIFY(!QFile::exists(m4a + ".part"));
    }

    // Finished into memory, nothing is on disk until the bytes are saved; saved, they
    // are a whole private M4A of the recording.
    void aRecordingFinishedInMemoryWaitsForItsSaving() {
        // Under 022 a file created with the common mode 0666 would come out as 0644. A result of
        // 600 therefore comes from the code that creates the file and not from the umask.
        const mode_t previous = ::umask(022);
        // The umask belongs to the whole process, so it is put back even when a check fails and
        // returns early.
        testing_support::ScopeExit restore([previous] { ::umask(previous); });
        TestEnvironment env;
        const QString m4a = env.dir.filePath("a.m4a");
        auto encoder = AacStreamEncoder::create(m4a, 16000);
        std::vector<float> samples(16000 * 2);
        for (size_t i = 0; i < samples.size(); ++i) samples[i] = 0.3f * float(std::sin(double(i) * 0.05));
        // 32000 samples make 93 chunks of 341 and a last one of 287.
        for (size_t at = 0; at < samples.size(); at += 341)
            encoder->append(samples.data() + at, int(std::min<size_t>(341, samples.size() - at)));
        QByteArray bytes;
        // Given a byte array, `finish` delivers the M4A there, and the folder stays empty until
        // `saveFile`.
        QCOMPARE(encoder->finish(&bytes), QString());
        QCOMPARE(filesIn(env.dir), QStringList());
        QVERIFY(bytes.size() > 1000);
        QCOMPARE(AacStreamEncoder::saveFile(m4a, bytes), QString());
        QCOMPARE(filesIn(env.dir), QStringList({"a.m4a"}));
        QFile file(m4a);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), bytes);
        struct stat info {};
        QCOMPARE(::stat(QFile::encodeName(m4a).constData(), &info), 0);
        // The mask drops the file type bits and keeps the permission bits, set-ID and sticky
        // included; they are compared in octal.
        QCOMPARE(QString::number(info.st_mode & 07777, 8), QString("600"));
        const DecodedAudio decoded = DecodedAudio::decode(m4a);
        QVERIFY(decoded.ok);
        QVERIFY(std::abs(static_cast<long>(decoded.samples.size()) - static_cast<long>(samples.size())) <= 1024);
    }

    void appendsRacingTheFinishLeaveAValidFile() {
        TestEnvironment env;
        const QString m4a = env.dir.filePath("a.m4a");
        auto encoder = AacStreamEncoder::create(m4a, 16000);
        std::vector<float> samples(341, 0.25f);
        // One append before the thread starts makes sure there is audio, because finishing without
        // samples is an error.
        encoder->append(samples.data(), 341);
        std::atomic<bool> stop{false};
        std::thread microphone;
        // Declared after the thread, so it runs before the thread's destructor, which would end
        // the process if the thread were still joinable. It covers the early returns; on the
        // normal path the thread is already joined.
        const testing_support::ScopeExit joinMicrophone([&] {
            stop = true;
            if (microphone.joinable()) microphone.join();
        });
        microphone = std::thread([&] {
            while (!stop) encoder->append(samples.data(), 341);
        });
        QCOMPARE(encoder->finish(), QString());
        // Read while the other thread may still be appending. The same number after the join shows
        // that appends stop counting once `finish` has returned.
        const std::int64_t frames = encoder->framesAppended();
        stop = true;
        microphone.join();
        QCOMPARE(encoder->framesAppended(), frames);
        const DecodedAudio decoded = DecodedAudio::decode(m4a);
        QVERIFY(decoded.ok);
        QVERIFY(std::abs(static_cast<long>(decoded.samples.size()) - static_cast<long>(frames)) <= 1024);
    }

    void aFailureIsReportedByFinishAndLeavesNothing_data() {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<int>("buffers");
        QTest::newRow("output folder missing") << "missing" << 20;
        // A plain file takes the place of the folder, so no path below it can be opened or
        // created.
        QTest::newRow("output folder is a file") << "file" << 20;
        QTest::newRow("no samples at all") << "" << 0;
    }
    // `create` and `append` give no sign of the trouble; the error appears only in `finish`.
    void aFailureIsReportedByFinishAndLeavesNothing() {
        QFETCH(QString, folder);
        QFETCH(int, buffers);
        TestEnvironment env;
        if (folder == "file") {
            QFile f(env.dir.filePath(folder));
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        // With no folder name the path is a good one, so the lack of samples is the only cause of
        // failure.
        const QString m4a = folder.isEmpty() ? env.dir.filePath("a.m4a") : env.dir.filePath(folder + "/a.m4a");
        auto encoder = AacStreamEncoder::create(m4a, 16000);
        std::vector<float> samples(341, 0.25f);
        for (int i = 0; i < buffers; ++i) encoder->append(samples.data(), 341);
        const QString error = encoder->finish();
        QVERIFY(!error.isEmpty());
        // The error is kept: asking again gives the same text, not a success.
        QCOMPARE(encoder->finish(), error);
        QVERIFY(!QFile::exists(m4a));
        QVERIFY(!QFile::exists(m4a + ".part"));
        QCOMPARE(filesIn(env.dir), folder == "file" ? QStringList({"file"}) : QStringList());
    }

    void libavMessagesGoToTheLogOnly_data() {
        QTest::addColumn<int>("level");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("logged");  // empty: dropped
        QTest::newRow("a warning is one trimmed line")
            << AV_LOG_WARNING << "  Something odd \n" << "⚠️ libav: Something odd";
        // The inner line break becomes a space and the last one is trimmed, which keeps one
        // message on one log line.
        QTest::newRow("an error over two lines is one line")
            << AV_LOG_ERROR << "Broken\nin two\n" << "⚠️ libav: Broken in two";
        QTest::newRow("information is dropped") << AV_LOG_INFO << "Qavg: 1234.000\n" << "";
        QTest::newRow("debugging is dropped") << AV_LOG_DEBUG << "detail\n" << "";
    }
    void libavMessagesGoToTheLogOnly() {
        QFETCH(int, level);
        QFETCH(QString, message);
        QFETCH(QString, logged);
        TestEnvironment env;
        // What an encoder's first encode does before it opens the coder.
        LibavLog::install();
        LogCapture logs;
        StderrCapture err;
        // Passed as an argument to "%s", so a percent sign in a message would not be read as a
        // format.
        av_log(nullptr, level, "%s", message.toUtf8().constData());
        QCOMPARE(err.text(), QByteArray());
        // A dropped message must leave no line at all, which differs from a list holding one empty
        // line.
        QCOMPARE(logs.lines(), logged.isEmpty() ? QStringList() : QStringList{logged});
    }

    void convertingAndStreamingPrintNothingOnTheTerminal() {
        // Left to themselves, the encoder prints "Qavg" and the muxer "Starting
        // second pass" on standard error.
        TestEnvironment env;
        const QString wav = env.dir.filePath("a.wav");
        LogCapture logs;
        StderrCapture err;
        auto encoder = AacStreamEncoder::create(env.dir.filePath("a.m4a"), 16000);
        const QString streamed = record(wav, *encoder, toneBuffers({48000, 2, SampleFormat::float32}, 1.0));
        const QString converted = AudioConverter::convertBlocking(wav, env.dir.filePath("b.m4a"));
        // Taken before the checks, so standard error is back in place when one of them reports a
        // failure.
        const QByteArray printed = err.text();
        QCOMPARE(streamed, QString());
        QCOMPARE(converted, QString());
        QCOMPARE(printed, QByteArray());
        // Nothing goes wrong here, so libav has nothing to say in the log either.
        for (const QString& line : logs.lines()) QVERIFY2(!line.contains("libav"), qPrintable(line));
    }

    // A recording is the user's voice: owner-only under the usual umask, whether
    // written as WAV, streamed to AAC or converted afterwards.
    void recordingsAreOwnerOnlyUnderAnOpenUmask() {
        const mode_t previous = ::umask(022);
        testing_support::ScopeExit restore([previous] { ::umask(previous); });
        TestEnvironment env;
        const QString wav = env.dir.filePath("a.wav");
        auto encoder = AacStreamEncoder::create(env.dir.filePath("a.m4a"), 16000);
        QCOMPARE(record(wav, *encoder, toneBuffers({48000, 1, SampleFormat::float32}, 0.5)), QString());
        QCOMPARE(AudioConverter::convertBlocking(wav, env.dir.filePath("b.m4a")), QString());
        // The three names cover the three ways of writing: the WAV writer, the streaming encoder
        // and the converter.
        for (const QString name : {"a.wav", "a.m4a", "b.m4a"}) {
            struct stat info {};
            QCOMPARE(::stat(QFile::encodeName(env.dir.filePath(name)).constData(), &info), 0);
            QCOMPARE(QString::number(info.st_mode & 07777, 8), QString("600"));
        }
    }
};

// The moc include that follows is needed because a class with Q_OBJECT is defined in a source
// file; its meta-object code has to be compiled here.
WT_TEST(TestAacStreamEncoder)
#include "TestAacStreamEncoder.moc"
