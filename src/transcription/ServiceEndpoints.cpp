#include "transcription/ServiceEndpoints.h"

#include "platform/Defaults.h"

namespace ServiceEndpoints {
namespace {
QString nonEmpty(const Defaults& d, const QString& key, const QString& fallback) {
    const QString v = d.stringOr(key).trimmed();
    return v.isEmpty() ? fallback : v;
}

QUrl join(const QString& base, const QString& path) {
    QString b = base;
    while (b.endsWith('/')) b.chop(1);
    return QUrl(b + (path.startsWith('/') ? path : "/" + path));
}
}  // namespace

QString baseUrl(const Defaults& d) { return nonEmpty(d, kBaseUrlKey, kDefaultBaseUrl); }
QString healthBaseUrl(const Defaults& d) { return nonEmpty(d, kHealthBaseUrlKey, kDefaultHealthBaseUrl); }
QString realtimeUrl(const Defaults& d) { return nonEmpty(d, kRealtimeUrlKey, kDefaultRealtimeUrl); }
QString baseUrl() { return baseUrl(Defaults::shared()); }

QUrl apiUrl(const Defaults& d, const QString& path) { return join(baseUrl(d), path); }
QUrl healthUrl(const Defaults& d, const QString& path) { return join(healthBaseUrl(d), path); }
}  // namespace ServiceEndpoints
