// The direct WAV reader, apart from FFmpeg so it builds on its own.
#include "platform/linux/SoundDecoder.h"

#include <algorithm>
#include <cstring>

namespace {
// Reads a little-endian number by starting at the highest byte and shifting down: 34 12 gives
// 0x1234. The unsigned char cast keeps a byte of 0x80 or more from spilling its sign into the
// upper bits.
quint32 le(const char* p, int bytes) {
    quint32 v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(p[i]);
    return v;
}

// A 16-bit sample from one sample of the file's width (8 bits are unsigned in WAV).
std::int16_t sampleAt(const char* p, int bits, bool isFloat) {
    if (isFloat) {
        float f = 0;
        // Copied rather than cast, since sample data may sit at an unaligned address.
        std::memcpy(&f, p, sizeof f);
        // NaN would pass through the clamp, and converting it to an integer is undefined.
        if (!(f == f)) f = 0;  // NaN
        return static_cast<std::int16_t>(std::clamp(f, -1.0f, 1.0f) * 32767.0f);
    }
    switch (bits) {
    case 8:
        // Moves the midpoint to zero, then widens: 0 gives -32768, 128 gives 0 and 255 gives
        // 32512.
        return static_cast<std::int16_t>((static_cast<int>(static_cast<unsigned char>(p[0])) - 128) * 256);
    case 16:
        return static_cast<std::int16_t>(le(p, 2));
    default:  // 24 and 32: the top 16 bits
        // The offset skips the low bytes, one for 24 bits and two for 32; they are dropped, not
        // rounded.
        return static_cast<std::int16_t>(le(p + bits / 8 - 2, 2));
    }
}

}  // namespace

namespace SoundDecoder {

std::optional<DecodedSound> fromPcmWav(const QByteArray& bytes) {
    if (bytes.size() < 12 || !bytes.startsWith("RIFF") || bytes.mid(8, 4) != "WAVE") return std::nullopt;
    qsizetype pos = 12;
    int tag = 0, channels = 0, bits = 0, blockAlign = 0;
    quint32 rate = 0;
    while (pos + 8 <= bytes.size()) {
        const QByteArray id = bytes.mid(pos, 4);
        const quint32 size = le(bytes.constData() + pos + 4, 4);
        const qsizetype body = pos + 8;
        // A format chunk that is too short or cut off is stepped over like an unknown one, leaving
        // tag at 0.
        if (id == "fmt " && size >= 16 && body + 16 <= bytes.size()) {
            const char* f = bytes.constData() + body;
            tag = static_cast<int>(le(f, 2));
            channels = static_cast<int>(le(f + 2, 2));
            rate = le(f + 4, 4);
            blockAlign = static_cast<int>(le(f + 12, 2));
            bits = static_cast<int>(le(f + 14, 2));
            // The extensible form names the real format in its sub-format's first two bytes.
            if (tag == 0xFFFE && size >= 26 && body + 26 <= bytes.size()) tag = static_cast<int>(le(f + 24, 2));
        } else if (id == "data") {
            const bool isFloat = tag == 3 && bits == 32;
            const bool isPcm = tag == 1 && (bits == 8 || bits == 16 || bits == 24 || bits == 32);
            // Data met before a usable format chunk fails here, as tag is still 0. The last test
            // also keeps the division below from a zero blockAlign: 16-bit stereo must have
            // exactly 4.
            if ((!isFloat && !isPcm) || channels < 1 || channels > 2 || rate == 0 || rate > 384000 ||
                blockAlign != channels * bits / 8)
                return std::nullopt;
            // A truncated file plays what it holds.
            const qint64 available = std::min<qint64>(size, bytes.size() - body);
            // Whole frames only: 10 bytes at 4 per frame give 2.
            const qint64 frames = available / blockAlign;
            // Checked before the resize, so an oversized file costs no allocation.
            if (static_cast<std::size_t>(frames) * static_cast<std::size_t>(channels) > kMaxSamples) return std::nullopt;
            DecodedSound out;
            out.rate = static_cast<int>(rate);
            out.channels = channels;
            out.samples.resize(static_cast<std::size_t>(frames * channels));
            const char* p = bytes.constData() + body;
            const int width = bits / 8;
            for (std::size_t i = 0; i < out.samples.size(); ++i) out.samples[i] = sampleAt(p + i * width, bits, isFloat);
            return out;
        }
        if (size > static_cast<quint32>(bytes.size())) return std::nullopt;
        // Chunks are padded to an even length: a size of 5 moves 6 bytes past the body.
        pos = body + size + (size & 1);
    }
    return std::nullopt;
}

}  // namespace SoundDecoder
