// The user's endpoint's answer to the verification ping: success follows the
// status alone, and the text shown is the body itself (less a leading byte-order
// mark), or its head when the body was cut, or "No response body".
#include "FuzzSupport.h"
#include "account/WebhookVerificationReply.h"

FUZZ_INITIALIZE

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    const bool truncated = data[0] & 1;
    const int status = (int(data[1]) << 8) | int(data[2]);
    const QByteArray body = fuzz::bytes(data + 3, size - 3);
    const WebhookVerificationResult r = WebhookVerificationReply::result(status, body, truncated);
    FUZZ_CHECK(r.statusCode == status);
    FUZZ_CHECK(r.success == (status >= 200 && status <= 299));
    FUZZ_CHECK(WebhookVerificationReply::result(status, body, truncated) == r);
    if (r.message == QStringLiteral("No response body")) return 0;
    const QByteArray bom("\xEF\xBB\xBF");
    const QByteArray text = body.startsWith(bom) ? body.mid(bom.size()) : body;
    if (!truncated) {
        FUZZ_CHECK(r.message.toUtf8() == text);
        return 0;
    }
    FUZZ_CHECK(r.message.endsWith(WebhookVerificationReply::kTruncatedMark));
    const QByteArray head = r.message.chopped(WebhookVerificationReply::kTruncatedMark.size()).toUtf8();
    // Only an unfinished character at the cut is left out.
    FUZZ_CHECK(text.startsWith(head));
    FUZZ_CHECK(text.size() - head.size() < 4);
    return 0;
}
