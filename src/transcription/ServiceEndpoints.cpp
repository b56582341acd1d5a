/*
 * Resolves the service addresses from the settings, with built-in defaults, and decides which URLs
 * may be requested or opened. A caller builds a URL first and then tests it, because building one
 * does not check its scheme or host.
 */
#include "transcription/ServiceEndpoints.h"

#include "platform/Defaults.h"

#include <QHostAddress>

namespace ServiceEndpoints {
namespace {
QString nonEmpty(const Defaults& d, const QString& key, const QString& fallback) {
    // A setting of nothing but spaces counts as unset.
    const QString v = d.stringOr(key).trimmed();
    return v.isEmpty() ? fallback : v;
}

QUrl join(const QString& base, const QString& path) {
    // Slashes are evened out on both sides: "base/" with "health" and "base" with "/health" both
    // give "base/health".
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

bool isLoopbackHost(const QString& host) {
    if (host.compare(QStringLiteral("localhost"), Qt::CaseInsensitive) == 0) return true;
    // Parses address literals only and looks no name up, so a host name other than "localhost"
    // gives a null address and is refused.
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

bool isWebPage(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty() &&
           (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

bool isPermittedRequestUrl(const QUrl& url) {
    if (!url.isValid() || url.host().isEmpty()) return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https")) return true;
    return scheme == QLatin1String("http") && isLoopbackHost(url.host());
}
}  // namespace ServiceEndpoints
