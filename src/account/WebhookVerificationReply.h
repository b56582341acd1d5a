#pragma once
#include <QByteArray>
#include <QString>

struct WebhookVerificationResult {
    bool success = false;
    int statusCode = 0;
    QString message;
    friend bool operator==(const WebhookVerificationResult&, const WebhookVerificationResult&) = default;
};

// The user's endpoint's answer to the verification ping: outside input, shown as
// text, never parsed further.
namespace WebhookVerificationReply {
inline const QString kTruncatedMark = QStringLiteral("\n… (truncated)");

// What the pane shows of an HTTP answer: success for 2xx, the status, and the
// body as UTF-8 text ("No response body" when it is not UTF-8). A `truncated`
// body is the head of a longer one: it may stop inside a character, and is marked.
WebhookVerificationResult result(int status, const QByteArray& body, bool truncated);
}  // namespace WebhookVerificationReply
