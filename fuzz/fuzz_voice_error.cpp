// The voice vendor's error body: any bytes give a message the pane can show. The
// message found in the body comes through whole when it fits, else its head, cut
// between characters and marked; a body without one gives "HTTP <status>".
#include "FuzzSupport.h"
#include "speech/ElevenLabsErrorReply.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <optional>

FUZZ_INITIALIZE

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const int status = (int(data[0]) << 8) | int(data[1]);
    const QByteArray body = fuzz::bytes(data + 2, size - 2);
    const QString message = ElevenLabsErrorReply::message(status, body);
    FUZZ_CHECK(ElevenLabsErrorReply::message(status, body) == message);

    // The two shapes the vendor sends, read independently.
    std::optional<QString> found;
    const QJsonDocument doc = QJsonDocument::fromJson(body);
    if (doc.isObject()) {
        const QJsonValue detail = doc.object().value(QLatin1String("detail"));
        const QJsonValue nested = detail.toObject().value(QLatin1String("message"));
        if (nested.isString()) found = nested.toString();
        else if (detail.isString()) found = detail.toString();
    }
    const qsizetype limit = ElevenLabsErrorReply::kMaxMessageLength;
    if (!found) {
        FUZZ_CHECK(message == QStringLiteral("HTTP %1").arg(status));
    } else if (found->size() <= limit) {
        FUZZ_CHECK(message == *found);
    } else {
        FUZZ_CHECK(message.endsWith(QChar(0x2026)));
        const QString kept = message.chopped(1);
        FUZZ_CHECK(kept.size() == limit || kept.size() == limit - 1);
        FUZZ_CHECK(found->startsWith(kept));
        FUZZ_CHECK(!(kept.back().isHighSurrogate() && found->at(kept.size()).isLowSurrogate()));
    }
    return 0;
}
