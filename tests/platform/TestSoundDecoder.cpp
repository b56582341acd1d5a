// The direct WAV reader the sound players decode beeps with.
#include "platform/linux/SoundDecoder.h"
#include "support/TestRegistry.h"

#include <QTest>
#include <QtEndian>
#include <cstring>

namespace {
// Builds a WAV file in memory from its fields, so a row names only what differs from 16-bit mono
// PCM at 16000 Hz. The fields are not checked against each other, which lets rows describe broken
// headers.
struct Wav {
    int tag = 1;
    int channels = 1;
    quint32 rate = 16000;
    int bits = 16;
    QByteArray data;
    int blockAlign = -1;      // -1: as the format says
    bool extensible = false;  // the real tag in the sub-format
    qint64 declaredData = -1; // -1: the bytes present

    QByteArray bytes() const {
        // The length is given because the literal contains zero bytes. The RIFF size stays 0, so
        // the reader must find its chunks without it.
        QByteArray b("RIFF\0\0\0\0WAVE", 12);
        // Appends the low n bytes, lowest first: put(16000, 4) gives 80 3e 00 00.
        auto put = [&b](quint32 v, int n) {
            for (int i = 0; i < n; ++i) b.append(char((v >> (8 * i)) & 0xff));
        };
        // A chunk before the format that the reader must step over.
        b.append("LIST", 4);
        // Declares 3 bytes but 4 follow, since chunks start at even offsets. A reader that skips
        // only 3 would miss "fmt ".
        put(3, 4);
        b.append("abc\0", 4);  // odd size, one pad byte
        b.append("fmt ", 4);
        // The basic format has 16 bytes; the extensible one adds 2 + 2 + 4 + 16 for a total of 40.
        put(extensible ? 40 : 16, 4);
        put(extensible ? 0xFFFE : quint32(tag), 2);
        put(quint32(channels), 2);
        put(rate, 4);
        // Bytes per frame: 16-bit stereo gives 2 * 16 / 8 = 4.
        const int align = blockAlign >= 0 ? blockAlign : channels * bits / 8;
        put(rate * quint32(align), 4);
        put(quint32(align), 2);
        put(quint32(bits), 2);
        if (extensible) {
            put(22, 2);
            put(quint32(bits), 2);
            put(0, 4);
            // The real tag takes the first two bytes of the 16-byte sub-format, and zeros fill the
            // other 14.
            put(quint32(tag), 2);
            b.append(QByteArray(14, '\0'));
        }
        b.append("data", 4);
        put(declaredData >= 0 ? quint32(declaredData) : quint32(data.size()), 4);
        b.append(data);
        return b;
    }
};

// Signed 16-bit samples, low byte first: -2 becomes fe ff.
QByteArray le16(std::initializer_list<int> values) {
    QByteArray b;
    for (int v : values) {
        char two[2];
        qToLittleEndian(static_cast<qint16>(v), two);
        b.append(two, 2);
    }
    return b;
}

// Copies the floats as the machine stores them, which is the WAV layout on little-endian hosts.
QByteArray floats(std::initializer_list<float> values) {
    QByteArray b;
    for (float v : values) b.append(reinterpret_cast<const char*>(&v), sizeof v);
    return b;
}

using Samples = QList<int>;
}  // namespace

class TestSoundDecoder : public QObject {
    Q_OBJECT
private slots:
    void readsPcmWav_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("rate");
        QTest::addColumn<int>("channels");
        QTest::addColumn<Samples>("samples");
        Wav w;
        w.data = le16({1, -2, 32767, -32768});
        QTest::newRow("16-bit mono, every sample as it stands") << w.bytes() << 16000 << 1 << Samples{1, -2, 32767, -32768};
        Wav stereo;
        stereo.channels = 2;
        stereo.rate = 44100;
        stereo.data = le16({5, 6, 7, 8});
        QTest::newRow("stereo keeps its interleaving and rate") << stereo.bytes() << 44100 << 2 << Samples{5, 6, 7, 8};
        Wav eight;
        eight.bits = 8;
        eight.data = QByteArray("\x80\xff\x00", 3);
        // 0x80 is the midpoint, so a sample is (byte - 128) * 256: 0xff gives 127 * 256 and 0x00
        // gives -32768.
        QTest::newRow("8-bit is unsigned") << eight.bytes() << 16000 << 1 << Samples{0, 127 * 256, -32768};
        Wav deep;
        deep.bits = 24;
        // Low byte first, 00 34 12 is 0x123400, and dropping the lowest byte leaves 0x1234. ff ff
        // ff is -1 and must keep its sign.
        deep.data = QByteArray("\x00\x34\x12\xff\xff\xff", 6);
        QTest::newRow("24-bit keeps its top 16 bits") << deep.bytes() << 16000 << 1 << Samples{0x1234, -1};
        Wav wide;
        wide.bits = 32;
        wide.data = QByteArray("\x00\x00\x34\x12", 4);
        QTest::newRow("32-bit keeps its top 16 bits") << wide.bytes() << 16000 << 1 << Samples{0x1234};
        Wav real;
        real.tag = 3;
        real.bits = 32;
        // The scale is 32767 with the fraction cut off: 0.5 gives 16383.5 and so 16383, -1 gives
        // -32767. 2.0 is beyond the range and stops at 32767.
        real.data = floats({0.5f, -1.0f, 2.0f, std::numeric_limits<float>::quiet_NaN()});
        QTest::newRow("float is scaled and clamped, NaN is silence") << real.bytes() << 16000 << 1
                                                                      << Samples{16383, -32767, 32767, 0};
        Wav ext;
        ext.extensible = true;
        ext.data = le16({9});
        QTest::newRow("extensible form with PCM inside") << ext.bytes() << 16000 << 1 << Samples{9};
        Wav cut;
        // Five bytes are present while the header declares 1000: two whole samples, and a stray
        // byte that must not become a third.
        cut.data = le16({3, 4}) + QByteArray(1, '\x01');
        cut.declaredData = 1000;
        QTest::newRow("truncated: the whole frames present") << cut.bytes() << 16000 << 1 << Samples{3, 4};
    }
    void readsPcmWav() {
        QFETCH(QByteArray, bytes);
        QFETCH(int, rate);
        QFETCH(int, channels);
        QFETCH(Samples, samples);
        const std::optional<DecodedSound> sound = SoundDecoder::fromPcmWav(bytes);
        QVERIFY(sound);
        QCOMPARE(sound->rate, rate);
        QCOMPARE(sound->channels, channels);
        QCOMPARE(Samples(sound->samples.begin(), sound->samples.end()), samples);
        // A frame holds one sample per channel, so the four stereo samples make 2 frames.
        QCOMPARE(sound->frames(), qint64(samples.size() / channels));
    }

    // What the direct reader leaves to FFmpeg (or refuses outright).
    void leavesOtherFilesAlone_data() {
        QTest::addColumn<QByteArray>("bytes");
        Wav adpcm;
        adpcm.tag = 2;
        // Four bits in one channel make a block align of 4 / 8 = 0, in addition to the tag that is
        // not PCM.
        adpcm.bits = 4;
        adpcm.data = QByteArray(8, '\0');
        QTest::newRow("compressed") << adpcm.bytes();
        Wav many;
        many.channels = 3;
        many.data = le16({1, 2, 3});
        QTest::newRow("more than two channels") << many.bytes();
        Wav odd;
        // 16-bit mono needs 2 bytes per frame, so 3 contradicts the other fields although the tag
        // is supported.
        odd.blockAlign = 3;
        odd.data = le16({1, 2});
        QTest::newRow("block align that is not the format's") << odd.bytes();
        Wav noRate;
        noRate.rate = 0;
        noRate.data = le16({1});
        QTest::newRow("no rate") << noRate.bytes();
        QByteArray noData = Wav{}.bytes();
        // Cuts just before the chunk's name, leaving an intact format chunk with no samples after
        // it.
        noData.truncate(noData.indexOf("data"));
        QTest::newRow("no data chunk") << noData;
        QTest::newRow("not RIFF") << QByteArray("OggS and more bytes");
    }
    void leavesOtherFilesAlone() {
        QFETCH(QByteArray, bytes);
        // A refusal is an empty optional, not a sound without samples, so the caller can tell the
        // two apart.
        QVERIFY(!SoundDecoder::fromPcmWav(bytes));
    }
};

WT_TEST(TestSoundDecoder)
#include "TestSoundDecoder.moc"
