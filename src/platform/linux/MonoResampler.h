#pragma once
#include "recording/AudioSamples.h"

#include <cstdint>
#include <vector>

struct SwrContext;

// One channel of recorded audio as 16-bit samples at a fixed rate, through
// libswresample: its filter keeps what lies above the new Nyquist frequency from
// folding back into the speech band. The filter state carries over from buffer
// to buffer; a buffer of another rate or sample type flushes and starts afresh.
// Not thread-safe.
class MonoResampler {
public:
    explicit MonoResampler(int outRate);
    ~MonoResampler();
    MonoResampler(const MonoResampler&) = delete;
    MonoResampler& operator=(const MonoResampler&) = delete;

    // Appends the converted samples of `buffer` to `out`; false for a buffer
    // without samples or rate, or when libswresample refuses.
    bool append(const AudioSamples& buffer, std::vector<std::int16_t>& out);
    // Appends what the filter still holds and starts afresh.
    void flush(std::vector<std::int16_t>& out);
    // Drops what the filter holds.
    void reset();

private:
    bool open(int inRate, bool floats);
    bool convert(const std::uint8_t* in, int frames, std::vector<std::int16_t>& out);

    int outRate_;
    SwrContext* swr_ = nullptr;
    int inRate_ = 0;
    bool inFloats_ = false;
};
