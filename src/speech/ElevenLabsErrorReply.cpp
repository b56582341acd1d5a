/*
 * Turns the body of a failed HTTP reply into one short line for the user, falling back to the
 * status code when the JSON holds no usable text.
 */
#include "speech/ElevenLabsErrorReply.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace {
QString bounded(QString text) {
    if (text.size() <= ElevenLabsErrorReply::kMaxMessageLength) return text;
    qsizetype cut = ElevenLabsErrorReply::kMaxMessageLength;
    // Never between the halves of a character outside the basic plane.
    if (text.at(cut - 1).isHighSurrogate() && text.at(cut).isLowSurrogate()) --cut;
    text.truncate(cut);
    // The ellipsis comes on top of the limit: 600 units become 501, or 500 if the cut stepped
    // back.
    return text + QChar(0x2026);
}
}  // namespace

QString ElevenLabsErrorReply::message(int status, const QByteArray& body) {
    const QJsonDocument doc = QJsonDocument::fromJson(body);
    if (doc.isObject()) {
        const QJsonValue detail = doc.object().value(QLatin1String("detail"));
        // A string detail converts to an empty object, so this lookup yields undefined and the
        // second test below takes over.
        const QJsonValue message = detail.toObject().value(QLatin1String("message"));
        if (message.isString()) return bounded(message.toString());
        if (detail.isString()) return bounded(detail.toString());
    }
    return QStringLiteral("HTTP %1").arg(status);
}
