#pragma once
#include <QString>
#include <QUrl>

class Defaults;

// The three endpoint settings. Production values are the defaults; tests and the
// local stand-in service point them elsewhere.
namespace ServiceEndpoints {
inline const QString kBaseUrlKey = QStringLiteral("service_base_url");
inline const QString kHealthBaseUrlKey = QStringLiteral("health_check_base_url");
inline const QString kRealtimeUrlKey = QStringLiteral("realtime_channel_url");

inline const QString kDefaultBaseUrl = QStringLiteral("https://api.wispertail.com");
inline const QString kDefaultHealthBaseUrl = QStringLiteral("https://status.wispertail.com");
inline const QString kDefaultRealtimeUrl = QStringLiteral("wss://realtime.wispertail.com/app");

QString baseUrl(const Defaults& defaults);
QString healthBaseUrl(const Defaults& defaults);
QString realtimeUrl(const Defaults& defaults);
QString baseUrl();

// base URL + path ("/api/transcribe"), without doubling the slash.
QUrl apiUrl(const Defaults& defaults, const QString& path);
QUrl healthUrl(const Defaults& defaults, const QString& path = QStringLiteral("/health"));

// Whether the program may send a request to this URL: https anywhere, plain http
// only to this machine (127.0.0.0/8, ::1, "localhost"). Tokens and keys therefore
// never leave the machine unencrypted.
bool isPermittedRequestUrl(const QUrl& url);
// A page the desktop's browser may be handed: valid, http or https, with a host.
bool isWebPage(const QUrl& url);
// The host is this machine.
bool isLoopbackHost(const QString& host);
}  // namespace ServiceEndpoints
