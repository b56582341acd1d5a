// The history's playback on the test desktop's sound server:
// a 10 s M4A plays, seeks and ends; a file that is no audio fails.
#include "app/NotificationCenter.h"
#include "history/TranscriptionHistoryManager.h"
#include "platform/Log.h"
#include "platform/linux/PulseAudioFilePlayer.h"
#include "platform/linux/SystemClock.h"
#include "recording/AudioConverter.h"
#include "recording/RecordingsManager.h"
#include "support/TestEnvironment.h"
#include "support/TestRegistry.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>
#include <cmath>
#include <numbers>

namespace {
// 16 kHz mono 16-bit PCM: a quiet tone of `seconds`.
bool writeWav(const QString& path, double seconds) {
    // For 10 s this gives 160000 frames, 320000 data bytes and a RIFF size of 320036. The player
    // and the converter find the samples through these sizes, so a change to the format has to
    // keep the header fields in step with the loop.
    const int rate = 16000;
    const auto frames = static_cast<quint32>(seconds * rate);
    // The buffer may start uninitialized because the loop writes both bytes of each frame, at
    // offsets 2i and 2i + 1.
    QByteArray data(int(frames * 2), Qt::Uninitialized);
    for (quint32 i = 0; i < frames; ++i) {
        const auto v = static_cast<qint16>(3000 * std::sin(2 * std::numbers::pi * 440.0 * i / rate));
        qToLittleEndian(v, data.data() + 2 * i);
    }
    QByteArray header;
    auto u32 = [&](quint32 v) { char b[4]; qToLittleEndian(v, b); header.append(b, 4); };
    auto u16 = [&](quint16 v) { char b[2]; qToLittleEndian(v, b); header.append(b, 2); };
    header += "RIFF";
    u32(36 + quint32(data.size()));
    header += "WAVEfmt ";
    u32(16);
    u16(1);  // PCM
    u16(1);
    u32(rate);
    // Bytes per second: 16000 frames of one 2-byte sample make 32000. The next two fields are the
    // bytes per frame and the bits per sample.
    u32(rate * 2);
    u16(2);
    u16(16);
    header += "data";
    u32(quint32(data.size()));
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(header + data) == header.size() + data.size();
}
}  // namespace

// Two of the tests go through the history, which tracks the playing item and its progress; the
// seek before loading talks to the player directly, because it needs a playback that has not
// started yet.
class TestHistoryPlaybackIntegration : public QObject {
    Q_OBJECT
private slots:
    void aRecordingPlaysSeeksAndEnds() {
        TestEnvironment env;
        QTemporaryDir data;
        SystemClock clock;
        RecordingsManager recordings(clock, data.path());
        const QString wav = QDir(recordings.recordingsDirectory()).filePath("recording-1.wav");
        const QString m4a = QDir(recordings.recordingsDirectory()).filePath("recording-1.m4a");
        QVERIFY(writeWav(wav, 10.0));
        QCOMPARE(AudioConverter::convertBlocking(wav, m4a), QString());
        PulseAudioFilePlayer player;
        NotificationCenter notifications;
        TranscriptionHistoryManager history(*env.defaults, clock, notifications, &recordings, &player);
        // Loading continues after construction, so the item is added once it is over.
        QTRY_VERIFY(!history.isLoading());
        const TranscriptionHistoryItem item = history.addPendingItem("U", TranscriptionMode::transcription, m4a, 10);

        // Capturing begins before playAudio, so that a failure logged during the call itself is
        // seen too.
        LogCapture logs;
        history.playAudio(item);
        QTRY_VERIFY_WITH_TIMEOUT(history.isPlaying(), 10000);
        QCOMPARE(history.currentlyPlayingItemID(), std::optional<QUuid>(item.id));
        // Progress above zero shows that the playback advances by itself before the seek moves it.
        QTRY_VERIFY_WITH_TIMEOUT(history.playbackProgress() > 0.0, 10000);
        history.seekPlayback(9.0);
        QVERIFY2(history.playbackPosition() >= 9.0 - 0.01, qPrintable(QString::number(history.playbackPosition())));
        // 9 s of 10 s is 0.9. The 0.01 of slack still accepts a decoded length slightly over 10 s:
        // 9 / 10.1 is about 0.891.
        QTRY_VERIFY(history.playbackProgress() >= 0.9 - 0.01);
        // About 1 s is left after the seek, so the playback has to end by itself well within this
        // limit.
        QTRY_VERIFY_WITH_TIMEOUT(!history.isPlaying(), 15000);
        // At the end the progress goes back to 0 and does not stay at 1.
        QCOMPARE(history.playbackProgress(), 0.0);
        QVERIFY(!history.currentlyPlayingItemID());
        // A failed playback would also stop and clear the item, so the log is what tells a normal
        // end from an error.
        QVERIFY2(!logs.anyStartsWith("Failed to play audio: "), qPrintable(logs.lines().join('\n')));
    }

    // A position set before the file has loaded applies once it has.
    void aSeekBeforeLoadingApplies() {
        TestEnvironment env;
        QTemporaryDir data;
        const QString wav = data.filePath("tone.wav");
        QVERIFY(writeWav(wav, 10.0));
        PulseAudioFilePlayer player;
        QString error;
        std::unique_ptr<AudioFilePlayer::Playback> playback = player.open(wav, &error);
        QVERIFY2(playback, qPrintable(error));
        playback->setCurrentTime(2.5);
        playback->play();
        // No event loop has run since play(), so this reads the requested position back before
        // loading can have reported anything through it.
        QCOMPARE(playback->currentTime(), 2.5);
        QTRY_VERIFY_WITH_TIMEOUT(playback->isPlaying(), 10000);
        // The duration is polled because it becomes known with loading, and rounded because a
        // decoder need not report exactly 10 s.
        QTRY_COMPARE_WITH_TIMEOUT(std::round(playback->duration()), 10.0, 10000);
        // Checked after the duration is known: loading must not have put the position back to 0.
        QVERIFY2(playback->currentTime() >= 2.5 - 0.01, qPrintable(QString::number(playback->currentTime())));
        playback->stop();
    }

    void aFileThatIsNoAudioFails() {
        TestEnvironment env;
        QTemporaryDir data;
        SystemClock clock;
        RecordingsManager recordings(clock, data.path());
        const QString garbage = QDir(recordings.recordingsDirectory()).filePath("recording-2.m4a");
        {
            // The inner scope closes the file, which flushes it, before the player reads it. The
            // file exists and has content, so the failure has to come from decoding and not from a
            // missing or empty file.
            QFile f(garbage);
            QVERIFY(f.open(QIODevice::WriteOnly));
            QVERIFY(f.write(QByteArray(4096, '\x5a')) == 4096);
        }
        PulseAudioFilePlayer player;
        NotificationCenter notifications;
        TranscriptionHistoryManager history(*env.defaults, clock, notifications, &recordings, &player);
        QTRY_VERIFY(!history.isLoading());
        const TranscriptionHistoryItem item =
            history.addPendingItem("G", TranscriptionMode::transcription, garbage, 1);
        LogCapture logs;
        history.playAudio(item);
        // The error may arrive after playAudio has returned, so the log is polled; the state is
        // checked once the failure is known.
        QTRY_VERIFY_WITH_TIMEOUT(logs.anyStartsWith("Failed to play audio: "), 10000);
        QTRY_VERIFY(!history.isPlaying());
        QVERIFY(!history.currentlyPlayingItemID());
        QCOMPARE(history.playbackProgress(), 0.0);
    }
};

WT_TEST(TestHistoryPlaybackIntegration)
#include "TestHistoryPlaybackIntegration.moc"
