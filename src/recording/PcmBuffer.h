#pragma once
#include <cstdint>
#include <vector>

// One buffer of recorded audio, owning its samples. Channels are stored one
// after the other (planar). Copying a buffer copies its samples, so a buffer
// handed to another thread never aliases the producer's memory.
class PcmBuffer {
public:
    enum class Format { float32, int16, unsupported };

    PcmBuffer() = default;

    // Zero-filled buffer of the given layout.
    PcmBuffer(Format format, int channels, int frames, double sampleRate);

    static PcmBuffer fromFloat(const float* samples, int frames, double sampleRate);
    static PcmBuffer fromInt16(const std::int16_t* samples, int frames, double sampleRate);
    // Splits interleaved samples into planar channels.
    static PcmBuffer fromInterleavedFloat(const float* samples, int frames, int channels, double sampleRate);

    Format format() const { return format_; }
    int channelCount() const { return channels_; }
    int frameCount() const { return frames_; }
    double sampleRate() const { return sampleRate_; }

    // Samples of one channel; nullptr when the buffer holds the other format.
    const float* floatChannel(int channel) const;
    float* floatChannel(int channel);
    const std::int16_t* int16Channel(int channel) const;
    std::int16_t* int16Channel(int channel);

private:
    Format format_ = Format::unsupported;
    int channels_ = 0;
    int frames_ = 0;
    double sampleRate_ = 0;
    std::vector<float> floats_;
    std::vector<std::int16_t> ints_;
};
