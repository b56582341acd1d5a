#pragma once
#include <cstdint>

// The first channel of one recorded buffer, as the speech detector and the
// recogniser read it. It points into the caller's buffer and is read during
// the call, on the caller's thread; whatever keeps samples beyond the call
// (the recogniser's worker) copies them.
struct AudioSamples {
    const float* floats = nullptr;       // 32-bit float samples, or
    const std::int16_t* ints = nullptr;  // 16-bit integer samples; neither: unsupported
    int frames = 0;
    double sampleRate = 0;

    static AudioSamples of(const float* samples, int frames, double sampleRate) {
        return {samples, nullptr, frames, sampleRate};
    }
    static AudioSamples of(const std::int16_t* samples, int frames, double sampleRate) {
        return {nullptr, samples, frames, sampleRate};
    }
};
