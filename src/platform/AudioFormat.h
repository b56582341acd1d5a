#pragma once
#include <QString>

// Layout of PCM samples as the audio layer hands them around: one array per
// channel ("deinterleaved"), every sample of one type.
enum class SampleFormat { float32, int16, int32 };

struct AudioFormat {
    double sampleRate = 0.0;
    int channelCount = 0;
    SampleFormat sampleFormat = SampleFormat::float32;

    // A usable format has a rate and at least one channel.
    bool isValid() const { return sampleRate > 0.0 && channelCount > 0; }
    int bytesPerSample() const;
    // "Float32, 2 ch, deinterleaved": the sample layout, for log lines.
    QString sampleFormatDescription() const;

    friend bool operator==(const AudioFormat&, const AudioFormat&) = default;
};
