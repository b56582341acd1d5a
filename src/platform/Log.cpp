/*
 * Sends each log line to an installed sink, or to standard output as UTF-8 plus a newline, flushed
 * at once; one mutex covers both writing and swapping the sink.
 */
#include "platform/Log.h"

#include <QMutex>
#include <cstdio>

namespace {
QMutex g_mutex;
Log::Sink g_sink;
}  // namespace

namespace Log {
void line(const QString& text) {
    QMutexLocker locker(&g_mutex);
    // The sink runs with the non-recursive mutex held, so it must not call line() or setSink()
    // itself.
    if (g_sink) {
        g_sink(text);
        return;
    }
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

QString lengthOf(const QString& privateText) { return QStringLiteral("<%1 chars>").arg(privateText.size()); }

void setSink(Sink sink) {
    QMutexLocker locker(&g_mutex);
    g_sink = std::move(sink);
}
}  // namespace Log
