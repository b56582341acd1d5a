/*
 * Keeps PCM samples in one byte block, channel after channel, and gives typed access to it. The
 * typed accessors check the sample format and leave the range check and offset to channelBytes();
 * setFromInterleavedFloat() writes through them and then sets the valid length.
 */
#include "platform/PcmBuffer.h"

#include <algorithm>
#include <cmath>

PcmBuffer::PcmBuffer(const AudioFormat& format, int frameCapacity)
    : format_(format), capacity_(std::max(0, frameCapacity)) {
    const auto channels = static_cast<std::size_t>(std::max(0, format_.channelCount));
    // Sized once for the full capacity and zero-filled; negative counts become 0. The frame length
    // stays 0 until it is set.
    bytes_.resize(channels * static_cast<std::size_t>(capacity_) * static_cast<std::size_t>(format_.bytesPerSample()));
}

void PcmBuffer::setFrameLength(int frames) { length_ = std::clamp(frames, 0, capacity_); }

std::byte* PcmBuffer::channelBytes(int channel) {
    if (channel < 0 || channel >= format_.channelCount) return nullptr;
    // Channels are spaced by capacity, not by valid length, so changing the length moves no data.
    // With 2-byte samples and capacity 480, channel 1 starts at byte 960.
    return bytes_.data() + static_cast<std::size_t>(channel) * static_cast<std::size_t>(capacity_) *
                               static_cast<std::size_t>(format_.bytesPerSample());
}

const std::byte* PcmBuffer::channelBytes(int channel) const {
    return const_cast<PcmBuffer*>(this)->channelBytes(channel);
}

float* PcmBuffer::floatChannelData(int channel) {
    if (format_.sampleFormat != SampleFormat::float32) return nullptr;
    return reinterpret_cast<float*>(channelBytes(channel));
}
const float* PcmBuffer::floatChannelData(int channel) const {
    return const_cast<PcmBuffer*>(this)->floatChannelData(channel);
}
std::int16_t* PcmBuffer::int16ChannelData(int channel) {
    if (format_.sampleFormat != SampleFormat::int16) return nullptr;
    return reinterpret_cast<std::int16_t*>(channelBytes(channel));
}
const std::int16_t* PcmBuffer::int16ChannelData(int channel) const {
    return const_cast<PcmBuffer*>(this)->int16ChannelData(channel);
}
std::int32_t* PcmBuffer::int32ChannelData(int channel) {
    if (format_.sampleFormat != SampleFormat::int32) return nullptr;
    return reinterpret_cast<std::int32_t*>(channelBytes(channel));
}
const std::int32_t* PcmBuffer::int32ChannelData(int channel) const {
    return const_cast<PcmBuffer*>(this)->int32ChannelData(channel);
}

void PcmBuffer::setFromInterleavedFloat(const float* samples, int frames) {
    frames = std::clamp(frames, 0, capacity_);
    const int channels = format_.channelCount;
    for (int c = 0; c < channels; ++c) {
        // Starts at the channel's first sample and steps by the channel count: in stereo, frame 2
        // of channel 1 is samples[5].
        const float* in = samples + c;
        switch (format_.sampleFormat) {
        case SampleFormat::float32: {
            float* out = floatChannelData(c);
            for (int i = 0; i < frames; ++i) out[i] = in[static_cast<std::ptrdiff_t>(i) * channels];
            break;
        }
        case SampleFormat::int16: {
            std::int16_t* out = int16ChannelData(c);
            for (int i = 0; i < frames; ++i) {
                // Clamped before rounding because 1.0 scales to 32768, one above the int16
                // maximum, and becomes 32767; -1.0 gives exactly -32768.
                const float v = std::clamp(in[static_cast<std::ptrdiff_t>(i) * channels] * 32768.0f, -32768.0f, 32767.0f);
                out[i] = static_cast<std::int16_t>(std::lrint(v));
            }
            break;
        }
        case SampleFormat::int32: {
            std::int32_t* out = int32ChannelData(c);
            for (int i = 0; i < frames; ++i) {
                // Computed in double because float cannot represent 2147483647, the upper limit
                // that 1.0 is clamped to.
                const double v = std::clamp(static_cast<double>(in[static_cast<std::ptrdiff_t>(i) * channels]) * 2147483648.0,
                                            -2147483648.0, 2147483647.0);
                out[i] = static_cast<std::int32_t>(std::llrint(v));
            }
            break;
        }
        }
    }
    length_ = frames;
}
