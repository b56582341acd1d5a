#include "account/WebhookVerificationReply.h"

#include <QStringDecoder>

WebhookVerificationResult WebhookVerificationReply::result(int status, const QByteArray& body, bool truncated) {
    // Strict: a whole body must end on a character; a cut one may stop inside one.
    QStringDecoder decoder(QStringDecoder::Utf8, truncated ? QStringDecoder::Flag::Default : QStringDecoder::Flag::Stateless);
    QString text = decoder(body);
    if (decoder.hasError()) text = QStringLiteral("No response body");
    else if (truncated) text += kTruncatedMark;
    return WebhookVerificationResult{status >= 200 && status <= 299, status, text};
}
