/*
 * Checks the sound files found in the program's own sounds folder, the identifiers
 * PulseSoundPlayer gives them and the way SoundFileDuration works out a length. The folder from
 * SystemSoundManager is joined with a file name, and the resulting path is what gets measured or
 * registered. Header parsing is tested apart from real files, on byte arrays built in memory, so
 * that truncated and damaged input can be covered.
 */
#include "platform/linux/PulseSoundPlayer.h"
#include "platform/linux/SoundFileDuration.h"
#include "recording/SystemSound.h"
#include "recording/SystemSoundManager.h"
#include "support/TestRegistry.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

// The sounds the program ships and how the Linux player numbers them.
class TestOwnSounds : public QObject {
    Q_OBJECT
private slots:
    void shippedSoundsHaveTheirNames_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("display");
        QTest::addColumn<double>("seconds");
        QTest::newRow("start and stop") << "Tink.wav" << "Tink" << 0.12;
        QTest::newRow("success") << "Success.wav" << "Success" << 0.31;
        QTest::newRow("error") << "Error.wav" << "Error" << 0.36;
        QTest::newRow("toasts") << "Glass.wav" << "Glass" << 0.6;
        QTest::newRow("result success") << "Purr.wav" << "Purr" << 0.45;
        QTest::newRow("result error") << "Bottle.wav" << "Bottle" << 0.35;
    }
    void shippedSoundsHaveTheirNames() {
        QFETCH(QString, file);
        QFETCH(QString, display);
        QFETCH(double, seconds);
        // The name is appended without a separator, so ownSoundsFolder() has to end with a slash.
        const QString path = SystemSoundManager::ownSoundsFolder() + file;
        QVERIFY2(QFileInfo::exists(path), qPrintable(path));
        QCOMPARE((SystemSound{1, file, path}.displayName()), display);
        const std::optional<double> measured = SoundFileDuration::measure(path);
        QVERIFY(measured);
        // Allows 5 ms either way: for 0.12 a measured length between 0.115 and 0.125 passes.
        QVERIFY2(qAbs(*measured - seconds) < 0.005, qPrintable(QString::number(*measured)));
    }

    // Three sounds have fixed numbers; Glass has none and takes the first dynamic one. Registering
    // its path again must not use up another number, and a file that does not exist gets none.
    void fixedIdentifiersNameTheShippedSounds() {
        PulseSoundPlayer player;
        const QString folder = SystemSoundManager::ownSoundsFolder();
        QCOMPARE(player.registerSound(folder + "Tink.wav"), std::optional<quint32>(1103));
        QCOMPARE(player.registerSound(folder + "Success.wav"), std::optional<quint32>(1054));
        QCOMPARE(player.registerSound(folder + "Error.wav"), std::optional<quint32>(1000));
        const std::optional<quint32> glass = player.registerSound(folder + "Glass.wav");
        QCOMPARE(glass, std::optional<quint32>(PulseSoundPlayer::kFirstDynamicID));
        QCOMPARE(player.registerSound(folder + "Glass.wav"), glass);  // same path, same id
        QCOMPARE(player.registerSound(folder + "Missing.wav"), std::nullopt);
        // The reverse lookup works on the class without a player, and an unknown number gives an
        // empty path.
        QCOMPARE(PulseSoundPlayer::builtInSound(1054), folder + "Success.wav");
        QVERIFY(PulseSoundPlayer::builtInSound(42).isEmpty());
    }

    // Files other than WAV open too: they are decoded when played.
    void otherFormatsOpenForPlayback() {
        QTemporaryDir dir;
        QFile file(dir.path() + QStringLiteral("/chime.oga"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Four bytes are no playable sound, so success here means that opening does not depend on
        // decoding the content.
        QCOMPARE(file.write("OggS", 4), qint64(4));
        file.close();
        PulseSoundPlayer player;
        QString error;
        const std::unique_ptr<SoundPlayer::FilePlayer> opened = player.openFile(file.fileName(), &error);
        QVERIFY2(opened, qPrintable(error));
        QVERIFY(!opened->isPlaying());
    }

    void wavHeaderDuration_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<double>("seconds");  // < 0: unreadable
        // dataSize is what the header claims and present is how many bytes really follow, so the
        // two can disagree.
        auto wav = [](quint32 byteRate, quint32 dataSize, int present) {
            // The length is given because the literal contains zero bytes, at which a plain C
            // string would end.
            QByteArray b("RIFF\0\0\0\0WAVEfmt ", 16);
            // Appends the lowest byte first, as WAV requires: 32000 is 0x7D00 and becomes 00 7D 00
            // 00 in four bytes.
            auto le = [&b](quint32 v, int n) {
                for (int i = 0; i < n; ++i) b.append(char((v >> (8 * i)) & 0xff));
            };
            // The fields are format size 16, PCM, one channel, sample rate, byte rate, 2 bytes per
            // frame and 16 bits. The sample rate is half the byte rate because a frame takes two
            // bytes.
            le(16, 4);
            le(1, 2);
            le(1, 2);
            le(byteRate / 2, 4);
            le(byteRate, 4);
            le(2, 2);
            le(16, 2);
            b.append("data", 4);
            le(dataSize, 4);
            b.append(QByteArray(present, '\0'));
            return b;
        };
        QTest::newRow("one second") << wav(32000, 32000, 32000) << 1.0;
        QTest::newRow("zero length") << wav(32000, 0, 0) << 0.0;
        // The header promises 2 s, but 16000 bytes at 32000 per second last 0.5 s. The smaller
        // amount counts.
        QTest::newRow("truncated data plays what it holds") << wav(32000, 64000, 16000) << 0.5;
        // Dividing by this rate would be meaningless, so no duration is expected at all.
        QTest::newRow("no byte rate") << wav(0, 100, 100) << -1.0;
        QTest::newRow("not a wav") << QByteArray("OggS plus some bytes") << -1.0;
    }
    void wavHeaderDuration() {
        QFETCH(QByteArray, bytes);
        QFETCH(double, seconds);
        const std::optional<double> measured = SoundFileDuration::fromWavHeader(bytes);
        if (seconds < 0) {
            QVERIFY(!measured);
        } else {
            QVERIFY(measured);
            QCOMPARE(*measured, seconds);
        }
    }
};

WT_TEST(TestOwnSounds)
#include "TestOwnSounds.moc"
