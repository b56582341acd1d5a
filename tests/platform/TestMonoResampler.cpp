/*
 * Feeds sine tones to a resampler that writes 16-bit samples at 16 kHz, and judges the output by
 * its length, zero crossings and loudness, not sample by sample. A tone is cut into pieces that go
 * through append in order, all adding to one output vector, and flush ends the stream before
 * anything is measured. The same resampler object must see all pieces of a stream, since what it
 * keeps between calls joins them.
 */
#include "platform/linux/MonoResampler.h"
#include "support/TestRegistry.h"

#include <QTest>
#include <cmath>
#include <numbers>
#include <vector>

namespace {
// The phase comes from the frame number and is not summed up, so rounding errors do not grow with
// the length. The loudness check in filtersAboveTheNewNyquist divides by the default amplitude of
// 0.5, so the two must change together.
std::vector<float> tone(double frequency, double rate, int frames, float amplitude = 0.5f) {
    std::vector<float> out(static_cast<std::size_t>(frames));
    for (int i = 0; i < frames; ++i)
        out[static_cast<std::size_t>(i)] =
            amplitude * static_cast<float>(std::sin(2.0 * std::numbers::pi * frequency * i / rate));
    return out;
}

// The last piece may be shorter: 22051 frames in pieces of 333 make 66 full ones and one of 73. A
// refused piece gives an empty result, which callers see as a failed length or emptiness check.
std::vector<std::int16_t> resampleInPieces(MonoResampler& resampler, const std::vector<float>& in, double rate,
                                           int piece) {
    std::vector<std::int16_t> out;
    for (std::size_t at = 0; at < in.size(); at += static_cast<std::size_t>(piece)) {
        const int n = static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(piece), in.size() - at));
        if (!resampler.append(AudioSamples::of(in.data() + at, n, rate), out)) return {};
    }
    resampler.flush(out);
    return out;
}

// Root mean square of the middle, away from the filter's start and end.
double middleRms(const std::vector<std::int16_t>& s) {
    // Sums in double, as squares of 16-bit samples would soon overflow an int. Dividing by 32768
    // makes full scale 1. With fewer than two samples the range is empty and the result is NaN, so
    // the caller rules out empty output first.
    double sum = 0;
    const std::size_t from = s.size() / 4, to = s.size() * 3 / 4;
    for (std::size_t i = from; i < to; ++i) sum += double(s[i]) * s[i];
    return std::sqrt(sum / double(to - from)) / 32768.0;
}

// Zero counts as positive, so a wave that lands exactly on zero on its way up or down is still
// counted once.
int zeroCrossings(const std::vector<std::int16_t>& s) {
    int n = 0;
    for (std::size_t i = 1; i < s.size(); ++i) n += (s[i - 1] < 0) != (s[i] < 0);
    return n;
}
}  // namespace

// Conversion of recorded audio to the recogniser's 16 kHz.
class TestMonoResampler : public QObject {
    Q_OBJECT
private slots:
    void keepsRateAndLength_data() {
        QTest::addColumn<double>("rate");
        QTest::addColumn<int>("frames");
        QTest::addColumn<int>("piece");
        QTest::addColumn<bool>("integers");
        QTest::newRow("22050 in odd pieces") << 22050.0 << 66150 << 1000 << true;
        // 22051 frames come to about 16000.73 output samples, so rounding either way stays within
        // the tolerance of one.
        QTest::newRow("22050 not a whole output") << 22050.0 << 22051 << 333 << false;
        QTest::newRow("44100 floats") << 44100.0 << 44100 << 1024 << false;
        QTest::newRow("48000 one piece") << 48000.0 << 48000 * 3 << 48000 * 3 << false;
        QTest::newRow("16000 passes through") << 16000.0 << 16000 << 512 << true;
        QTest::newRow("8000 upward") << 8000.0 << 8000 << 160 << true;
    }
    void keepsRateAndLength() {
        QFETCH(double, rate);
        QFETCH(int, frames);
        QFETCH(int, piece);
        QFETCH(bool, integers);
        MonoResampler resampler(16000);
        const std::vector<float> in = tone(440, rate, frames);
        std::vector<std::int16_t> out;
        if (integers) {
            std::vector<std::int16_t> ints(in.size());
            // The same tone as integers: a peak of 0.5 becomes 16383, well inside 16 bits. This
            // takes the 16-bit overload of AudioSamples::of, which the float rows never reach.
            for (std::size_t i = 0; i < in.size(); ++i) ints[i] = static_cast<std::int16_t>(in[i] * 32767);
            for (std::size_t at = 0; at < ints.size(); at += static_cast<std::size_t>(piece)) {
                const int n = static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(piece), ints.size() - at));
                QVERIFY(resampler.append(AudioSamples::of(ints.data() + at, n, rate), out));
            }
            resampler.flush(out);
        } else {
            out = resampleInPieces(resampler, in, rate, piece);
        }
        const double expected = frames * 16000.0 / rate;
        QVERIFY2(std::abs(double(out.size()) - expected) <= 1.0,
                 qPrintable(QString("%1 samples for %2").arg(out.size()).arg(expected)));
        // A 440 Hz tone crosses zero 880 times a second at the new rate too.
        const double seconds = double(out.size()) / 16000.0;
        // The margin is three crossings plus one percent: 880 ± 11.8 for one second, 2640 ± 29.4
        // for three. This catches a wrong pitch that the length check alone would let through.
        QVERIFY(std::abs(zeroCrossings(out) - 880.0 * seconds) <= 3.0 + 0.01 * 880.0 * seconds);
    }

    // What lies above 8 kHz must not fold back into the speech band.
    void filtersAboveTheNewNyquist_data() {
        QTest::addColumn<double>("rate");
        QTest::addColumn<double>("frequency");
        QTest::addColumn<bool>("passes");
        QTest::newRow("1 kHz from 44.1 kHz") << 44100.0 << 1000.0 << true;
        QTest::newRow("6 kHz from 48 kHz") << 48000.0 << 6000.0 << true;
        // Sampled at 16 kHz without a filter, a tone above 8 kHz returns mirrored: 10 kHz as 6
        // kHz, 9.5 as 6.5 and 14 as 2. The loudness of the output therefore shows whether it was
        // removed first.
        QTest::newRow("10 kHz from 44.1 kHz") << 44100.0 << 10000.0 << false;
        QTest::newRow("9.5 kHz from 22.05 kHz") << 22050.0 << 9500.0 << false;
        QTest::newRow("14 kHz from 48 kHz") << 48000.0 << 14000.0 << false;
    }
    void filtersAboveTheNewNyquist() {
        QFETCH(double, rate);
        QFETCH(double, frequency);
        QFETCH(bool, passes);
        MonoResampler resampler(16000);
        const std::vector<std::int16_t> out = resampleInPieces(resampler, tone(frequency, rate, int(rate)), rate, 1024);
        QVERIFY(!out.empty());
        // A sine of amplitude 0.5 has a root mean square of about 0.354, so the ratio is the gain:
        // 1 means unchanged. A tone in the band must keep over 90 percent, one above it less than
        // 2 percent, about 34 dB down.
        const double ratio = middleRms(out) / (0.5 / std::sqrt(2.0));
        if (passes) QVERIFY2(ratio > 0.9, qPrintable(QString::number(ratio)));
        else QVERIFY2(ratio < 0.02, qPrintable(QString::number(ratio)));
    }

    void aChangeOfRateKeepsBothParts() {
        MonoResampler resampler(16000);
        // Both parts last a tenth of a second and give 1600 samples each, 3200 together. No flush
        // comes between them, so the end of the first part must survive the change of rate. The
        // tolerance allows one sample per part.
        const std::vector<float> a = tone(440, 48000, 4800), b = tone(440, 22050, 2205);
        std::vector<std::int16_t> out;
        QVERIFY(resampler.append(AudioSamples::of(a.data(), int(a.size()), 48000), out));
        QVERIFY(resampler.append(AudioSamples::of(b.data(), int(b.size()), 22050), out));
        resampler.flush(out);
        QVERIFY2(std::abs(double(out.size()) - 3200.0) <= 2.0, qPrintable(QString::number(out.size())));
    }

    void refusesBuffersWithoutSamples() {
        MonoResampler resampler(16000);
        const std::vector<float> s = tone(440, 48000, 64);
        std::vector<std::int16_t> out;
        // No frames, no rate and no data are each refused by a false return, and the output stays
        // untouched. The last case is built by hand to have a frame count without any sample
        // pointer.
        QVERIFY(!resampler.append(AudioSamples::of(s.data(), 0, 48000), out));
        QVERIFY(!resampler.append(AudioSamples::of(s.data(), 64, 0), out));
        QVERIFY(!resampler.append(AudioSamples{nullptr, nullptr, 64, 48000}, out));
        QVERIFY(out.empty());
    }
};

WT_TEST(TestMonoResampler)
#include "TestMonoResampler.moc"
