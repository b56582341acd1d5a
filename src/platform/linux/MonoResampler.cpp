/*
 * Turns mono float or 16-bit buffers into 16-bit samples at one output rate, appending to the
 * caller's vector. append opens the resampler for the first buffer's format and keeps it while the
 * format stays the same. flush must follow the last buffer, or the samples still held in the
 * filter are lost.
 */
#include "platform/linux/MonoResampler.h"

#include <cmath>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
}

MonoResampler::MonoResampler(int outRate) : outRate_(outRate) {}

MonoResampler::~MonoResampler() { reset(); }

void MonoResampler::reset() {
    swr_free(&swr_);
    inRate_ = 0;
}

bool MonoResampler::open(int inRate, bool floats) {
    reset();
    AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
    if (swr_alloc_set_opts2(&swr_, &mono, AV_SAMPLE_FMT_S16, outRate_, &mono,
                            floats ? AV_SAMPLE_FMT_FLT : AV_SAMPLE_FMT_S16, inRate, 0, nullptr) < 0 ||
        swr_init(swr_) < 0) {
        swr_free(&swr_);
        return false;
    }
    inRate_ = inRate;
    inFloats_ = floats;
    return true;
}

bool MonoResampler::convert(const std::uint8_t* in, int frames, std::vector<std::int16_t>& out) {
    const int capacity = swr_get_out_samples(swr_, frames);
    if (capacity < 0) return false;
    if (capacity == 0) return true;
    const std::size_t at = out.size();
    // The capacity is an upper bound, so the vector is grown first and then cut to what was made:
    // with room for 170 and 160 made, the last 10 go.
    out.resize(at + static_cast<std::size_t>(capacity));
    auto* dst = reinterpret_cast<std::uint8_t*>(out.data() + at);
    const std::uint8_t* src[] = {in};
    // A null input tells libswresample to drain its filter.
    const int made = swr_convert(swr_, &dst, capacity, in ? src : nullptr, frames);
    out.resize(at + static_cast<std::size_t>(std::max(made, 0)));
    return made >= 0;
}

bool MonoResampler::append(const AudioSamples& buffer, std::vector<std::int16_t>& out) {
    // Written as a negation so that a NaN rate is refused too.
    if (buffer.frames <= 0 || !(buffer.sampleRate > 0) || (!buffer.floats && !buffer.ints)) return false;
    const int rate = static_cast<int>(std::lround(buffer.sampleRate));
    const bool floats = buffer.floats != nullptr;
    if (!swr_ || rate != inRate_ || floats != inFloats_) {
        // The old filter's tail must land in `out` before samples of the new format.
        if (swr_) flush(out);
        if (!open(rate, floats)) return false;
    }
    const auto* in = floats ? reinterpret_cast<const std::uint8_t*>(buffer.floats)
                            : reinterpret_cast<const std::uint8_t*>(buffer.ints);
    return convert(in, buffer.frames, out);
}

void MonoResampler::flush(std::vector<std::int16_t>& out) {
    if (swr_) convert(nullptr, 0, out);
    reset();
}
