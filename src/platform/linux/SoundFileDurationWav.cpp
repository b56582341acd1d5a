// The WAV header's reading, apart from FFmpeg so it builds on its own.
#include "platform/linux/SoundFileDuration.h"

#include <QByteArray>
#include <algorithm>

namespace {
// Each byte is made unsigned and widened before its shift, so the top byte cannot shift into a
// sign bit.
quint32 le32(const char* p) {
    return static_cast<quint32>(static_cast<unsigned char>(p[0])) |
           static_cast<quint32>(static_cast<unsigned char>(p[1])) << 8 |
           static_cast<quint32>(static_cast<unsigned char>(p[2])) << 16 |
           static_cast<quint32>(static_cast<unsigned char>(p[3])) << 24;
}
}  // namespace

namespace SoundFileDuration {
// Walks the chunks, keeping the byte rate until the data chunk gives the length; no samples are
// decoded.
std::optional<double> fromWavHeader(const QByteArray& bytes) {
    if (bytes.size() < 12 || !bytes.startsWith("RIFF") || bytes.mid(8, 4) != "WAVE") return std::nullopt;
    qsizetype pos = 12;
    quint32 byteRate = 0;
    while (pos + 8 <= bytes.size()) {
        const QByteArray id = bytes.mid(pos, 4);
        const quint32 size = le32(bytes.constData() + pos + 4);
        const qsizetype body = pos + 8;
        if (id == "fmt " && size >= 16 && body + 16 <= bytes.size()) {
            byteRate = le32(bytes.constData() + body + 8);
        } else if (id == "data") {
            // Still 0 when no usable format chunk came before the data; this also guards the
            // division.
            if (byteRate == 0) return std::nullopt;
            // A truncated file plays what it holds.
            const qint64 available = std::min<qint64>(size, bytes.size() - body);
            // At 176400 bytes per second, 88200 bytes last 0.5 seconds.
            return static_cast<double>(available) / byteRate;
        }
        // An odd-sized chunk is followed by one padding byte.
        pos = body + size + (size & 1);
    }
    return std::nullopt;
}
}  // namespace SoundFileDuration
