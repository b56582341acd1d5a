/*
 * Builds audio buffers from raw sample pointers and hands out per-channel views into them. The
 * factories go through the sizing constructor, which allocates one zeroed block in the vector
 * matching the format, and then copy the samples in. The views are plain pointers into that block,
 * valid only as long as the buffer keeps its storage.
 */
#include "recording/PcmBuffer.h"

#include <algorithm>
#include <utility>

PcmBuffer::PcmBuffer(Format format, int channels, int frames, double sampleRate)
    : format_(format), channels_(std::max(0, channels)), frames_(std::max(0, frames)), sampleRate_(sampleRate) {
    // Negative counts were clamped to 0 above, and widening before the multiplication keeps large
    // products from overflowing int. An unsupported format allocates neither vector.
    const auto count = static_cast<std::size_t>(channels_) * static_cast<std::size_t>(frames_);
    if (format_ == Format::float32) floats_.assign(count, 0.0f);
    if (format_ == Format::int16) ints_.assign(count, 0);
}

PcmBuffer PcmBuffer::fromFloat(const float* samples, int frames, double sampleRate) {
    PcmBuffer buffer(Format::float32, 1, frames, sampleRate);
    // A null pointer leaves the requested number of frames as silence.
    if (samples && frames > 0) std::copy(samples, samples + frames, buffer.floats_.begin());
    return buffer;
}

PcmBuffer PcmBuffer::fromInt16(const std::int16_t* samples, int frames, double sampleRate) {
    PcmBuffer buffer(Format::int16, 1, frames, sampleRate);
    if (samples && frames > 0) std::copy(samples, samples + frames, buffer.ints_.begin());
    return buffer;
}

PcmBuffer PcmBuffer::fromInterleavedFloat(const float* samples, int frames, int channels, double sampleRate) {
    PcmBuffer buffer(Format::float32, channels, frames, sampleRate);
    if (!samples) return buffer;
    for (int c = 0; c < buffer.channels_; ++c) {
        float* out = buffer.floatChannel(c);
        // With 2 channels, frame 3 of channel 1 is read from index 3 * 2 + 1 = 7.
        for (int i = 0; i < buffer.frames_; ++i) out[i] = samples[static_cast<std::size_t>(i) * buffer.channels_ + c];
    }
    return buffer;
}

const float* PcmBuffer::floatChannel(int channel) const {
    if (format_ != Format::float32 || channel < 0 || channel >= channels_) return nullptr;
    // With 480 frames per channel, channel 1 starts at index 480.
    return floats_.data() + static_cast<std::size_t>(channel) * frames_;
}

float* PcmBuffer::floatChannel(int channel) {
    return const_cast<float*>(std::as_const(*this).floatChannel(channel));
}

const std::int16_t* PcmBuffer::int16Channel(int channel) const {
    if (format_ != Format::int16 || channel < 0 || channel >= channels_) return nullptr;
    return ints_.data() + static_cast<std::size_t>(channel) * frames_;
}

std::int16_t* PcmBuffer::int16Channel(int channel) {
    return const_cast<std::int16_t*>(std::as_const(*this).int16Channel(channel));
}
