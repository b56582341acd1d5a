#pragma once
#include "platform/AudioFormat.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

// A block of PCM audio that owns its samples: one array per channel, room for
// `frameCapacity()` frames of which the first `frameLength()` are valid.
// Buffers cross threads by shared pointer; once handed to observers they are
// read-only, so every observer sees the same samples.
class PcmBuffer {
public:
    PcmBuffer(const AudioFormat& format, int frameCapacity);

    const AudioFormat& format() const { return format_; }
    int frameCapacity() const { return capacity_; }
    int frameLength() const { return length_; }
    // Clamped to [0, frameCapacity()].
    void setFrameLength(int frames);

    // Channel data of the buffer's own sample type, or nullptr when the buffer
    // holds another type or `channel` is out of range.
    float* floatChannelData(int channel);
    const float* floatChannelData(int channel) const;
    std::int16_t* int16ChannelData(int channel);
    const std::int16_t* int16ChannelData(int channel) const;
    std::int32_t* int32ChannelData(int channel);
    const std::int32_t* int32ChannelData(int channel) const;

    // Raw bytes of one channel (frameCapacity() * bytesPerSample() long).
    std::byte* channelBytes(int channel);
    const std::byte* channelBytes(int channel) const;

    // Fills the buffer from interleaved float samples (frames * channels values),
    // converting to the buffer's sample type; the frame length becomes `frames`
    // (at most the capacity).
    void setFromInterleavedFloat(const float* samples, int frames);

private:
    AudioFormat format_;
    int capacity_ = 0;
    int length_ = 0;
    std::vector<std::byte> bytes_;
};

using PcmBufferRef = std::shared_ptr<const PcmBuffer>;
