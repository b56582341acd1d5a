// The addresses of a help-video reply, apart from the widget so they build on their own.
#include "onboarding/HelpVideoThumbnail.h"

#include "platform/Log.h"
#include "transcription/ServiceEndpoints.h"

// Strict mode rejects malformed text instead of repairing it. No scheme is required here, so a
// relative "a.png" passes too.
std::optional<QUrl> HelpVideoThumbnail::parsedAddress(const QString& text) {
    const QUrl url(text, QUrl::StrictMode);
    if (text.trimmed().isEmpty() || !url.isValid()) return std::nullopt;
    return url;
}

// Empty or malformed text returns nothing without a log line. For a refused scheme only the scheme
// is logged, not the address.
std::optional<QUrl> HelpVideoThumbnail::webAddress(const QString& text, const QString& what) {
    const std::optional<QUrl> url = parsedAddress(text);
    if (!url) return std::nullopt;
    if (!ServiceEndpoints::isWebPage(*url)) {
        Log::line(QStringLiteral("⚠️ Help video: ignoring a ") + what +
                  QStringLiteral(" address that is not http or https (scheme: \"") + url->scheme() +
                  QStringLiteral("\")"));
        return std::nullopt;
    }
    return url;
}
