#pragma once
#include <cmath>
#include <numbers>
#include <QString>
#include <QStringList>
#include <vector>

// An audio file decoded in full with libavformat/libavcodec, for checking what a
// test wrote: container, codec, format and the first channel's samples.
struct DecodedAudio {
    bool ok = false;
    QString container;  // demuxer name, "wav" or "mov,mp4,m4a,3gp,3g2,mj2"
    QString codec;      // "pcm_s16le", "aac", ...
    QString profile;    // "LC" for AAC-LC; empty when the codec has none
    int sampleRate = 0;
    int channels = 0;
    std::vector<float> samples;  // first channel

    double seconds() const { return sampleRate > 0 ? static_cast<double>(samples.size()) / sampleRate : 0.0; }

    static DecodedAudio decode(const QString& path);
    // The types of an MP4 file's top-level boxes in file order ("ftyp", "moov",
    // "mdat", ...); empty when the file cannot be read.
    static QStringList mp4Boxes(const QString& path);
    // Power of one frequency (Goertzel), for "is this the tone we put in".
    template <typename Sample>
    static double powerAt(const std::vector<Sample>& samples, double hz, double sampleRate) {
        const double k = 2.0 * std::cos(2.0 * std::numbers::pi * hz / sampleRate);
        double s1 = 0, s2 = 0;
        for (Sample v : samples) {
            const double s = double(v) + k * s1 - s2;
            s2 = s1;
            s1 = s;
        }
        return s1 * s1 + s2 * s2 - k * s1 * s2;
    }
    // The strongest frequency between `fromHz` and `toHz` in `stepHz` steps.
    static double dominantFrequency(const std::vector<float>& samples, double sampleRate, double fromHz = 100,
                                    double toHz = 4000, double stepHz = 10);
};
