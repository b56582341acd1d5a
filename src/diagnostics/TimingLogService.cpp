#include "diagnostics/TimingLogService.h"

#include "platform/Clock.h"
#include "platform/Defaults.h"
#include "platform/Log.h"
#include "platform/Platform.h"

#include <QDir>
#include <QFile>
#include <QStringList>
#include <QThread>

TimingLogService::TimingLogService(Clock& clock, QString filePath, QObject* parent)
    : QObject(parent), clock_(clock), filePath_(std::move(filePath)) {
    fileQueue_.setMaxThreadCount(1);
}

TimingLogService::~TimingLogService() { fileQueue_.waitForDone(); }

TimingLogService& TimingLogService::shared() {
    static TimingLogService* instance =
        new TimingLogService(*Platform::shared().clock, Defaults::standardDirectory() + QStringLiteral("/timing_log.txt"));
    return *instance;
}

void TimingLogService::log(const QString& message, const QString& category) {
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(this, [this, message, category] { write(message, category); }, Qt::QueuedConnection);
        return;
    }
    write(message, category);
}

void TimingLogService::write(const QString& message, const QString& category) {
    const QString line =
        "[" + clock_.now().toString(Qt::ISODateWithMs) + "] [" + category + "] " + message;
    Log::line(line);
    emit lineLogged(category, message);
    if (filePath_.isEmpty()) return;
    const QString path = filePath_;
    fileQueue_.start([path, line] {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        if (file.open(QIODevice::Append | QIODevice::Text)) file.write(line.toUtf8() + '\n');
    });
}

void TimingLogService::logE2ESummary(std::optional<std::int64_t> conversion, std::optional<std::int64_t> api,
                                     std::optional<std::int64_t> postApi, std::optional<std::int64_t> total) {
    QStringList parts;
    if (conversion) parts << QStringLiteral("Conversion: %1ms").arg(*conversion);
    if (api) parts << QStringLiteral("API: %1ms").arg(*api);
    if (postApi) parts << QStringLiteral("Post-API: %1ms").arg(*postApi);
    if (total) parts << QStringLiteral("Total: %1ms").arg(*total);
    log(QStringLiteral("━━━ E2E SUMMARY: ") + parts.join(QStringLiteral(" | ")), QStringLiteral("E2E"));
}

void TimingLogService::flush() { fileQueue_.waitForDone(); }
