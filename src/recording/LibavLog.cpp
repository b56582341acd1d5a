#include "recording/LibavLog.h"

#include "platform/Log.h"

#include <QString>
#include <cstdarg>
#include <mutex>

extern "C" {
#include <libavutil/log.h>
}

namespace {

void handle(void* context, int level, const char* format, va_list args) {
    // The low byte is the severity; libav may set colour hints above it.
    if (level < 0 || (level & 0xff) > AV_LOG_WARNING) return;
    // libav prints the "[aac @ 0x...]" prefix only at the start of a message;
    // whether the next piece starts one is kept per thread.
    thread_local int printPrefix = 1;
    char text[1024];
    if (av_log_format_line2(context, level, format, args, text, sizeof text, &printPrefix) < 0) return;
    const QString message = QString::fromUtf8(text).simplified();
    if (!message.isEmpty()) Log::line(QStringLiteral("⚠️ libav: ") + message);
}

}  // namespace

namespace LibavLog {

void install() {
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_callback(handle); });
}

}  // namespace LibavLog
