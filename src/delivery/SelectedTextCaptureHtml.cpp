// The clipboard's HTML as text, apart from the capture so it builds on its own.
#include "delivery/SelectedTextCapture.h"

#include "platform/Log.h"

#include <QRegularExpression>
#include <QStringDecoder>

std::optional<QString> SelectedTextCapture::extractHTMLContent(Pasteboard& pasteboard) {
    Log::line(QStringLiteral("🔧 Checking for HTML content..."));
    const std::optional<QByteArray> bytes = pasteboard.data(Pasteboard::kHtml);
    QString html;
    if (bytes) {
        // Stateless: markup that ends inside a character is not UTF-8 either.
        QStringDecoder decoder(QStringDecoder::Utf8, QStringConverter::Flag::Stateless);
        html = decoder.decode(*bytes);
        if (decoder.hasError()) html.clear();
    }
    if (html.isEmpty()) {
        Log::line(QStringLiteral("⚠️ No HTML content found"));
        return std::nullopt;
    }
    static const QRegularExpression tag(QStringLiteral("<[^>]+>"));
    html.remove(tag);
    // Ampersand last, so "&amp;lt;" stays "&lt;".
    html.replace(QLatin1String("&nbsp;"), QLatin1String(" "))
        .replace(QLatin1String("&lt;"), QLatin1String("<"))
        .replace(QLatin1String("&gt;"), QLatin1String(">"))
        .replace(QLatin1String("&amp;"), QLatin1String("&"))
        .replace(QLatin1String("&quot;"), QLatin1String("\""))
        .replace(QLatin1String("&#39;"), QLatin1String("'"));
    html = html.trimmed();
    if (html.isEmpty()) {
        Log::line(QStringLiteral("⚠️ No HTML content found"));
        return std::nullopt;
    }
    Log::line(QStringLiteral("✅ Extracted text from HTML"));
    return html;
}
