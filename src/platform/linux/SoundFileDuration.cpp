/*
 * Picks a way to measure a sound by its path. A wav suffix, in either case, tries the header
 * reader first and goes on to FFmpeg when that yields nothing. Paths starting with a colon are Qt
 * resources, which FFmpeg cannot open, so they stop before it.
 */
#include "platform/linux/SoundFileDuration.h"

#include <QFile>
#include <QFileInfo>

extern "C" {
#include <libavformat/avformat.h>
}

namespace {
std::optional<double> viaFfmpeg(const QString& path) {
    AVFormatContext* context = nullptr;
    const QByteArray file = QFile::encodeName(path);
    if (avformat_open_input(&context, file.constData(), nullptr, nullptr) < 0) return std::nullopt;
    std::optional<double> seconds;
    // The duration counts in units of AV_TIME_BASE: 2500000 becomes 2.5 seconds.
    if (avformat_find_stream_info(context, nullptr) >= 0 && context->duration != AV_NOPTS_VALUE)
        seconds = static_cast<double>(context->duration) / AV_TIME_BASE;
    avformat_close_input(&context);
    return seconds;
}
}  // namespace

namespace SoundFileDuration {
std::optional<double> measure(const QString& path) {
    if (QFileInfo(path).suffix().compare(QLatin1String("wav"), Qt::CaseInsensitive) == 0) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
        if (std::optional<double> seconds = fromWavHeader(file.readAll())) return seconds;
    }
    if (path.startsWith(QLatin1Char(':'))) return std::nullopt;
    return viaFfmpeg(path);
}
}  // namespace SoundFileDuration
