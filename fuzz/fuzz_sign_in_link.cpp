// The sign-in link (wispertail://auth?token=…) handed to the program by the
// browser or another start. What the log shows of a link has no query or fragment
// in it; a link that ends the handling gives no token; and any token written into
// a link with percent-encoding reads back as itself.
#include "FuzzSupport.h"
#include "app/URLCallbackHandler.h"

#include <QUrl>

FUZZ_INITIALIZE

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString text = QString::fromUtf8(fuzz::bytes(data, size));
    bool stop = false;
    const std::optional<QString> token = URLCallbackHandler::extractToken(text, &stop);
    FUZZ_CHECK(!(stop && token));
    const QString shown = URLCallbackHandler::loggable(text);
    FUZZ_CHECK(!shown.contains(QLatin1Char('?')) && !shown.contains(QLatin1Char('#')));

    const QString link = QStringLiteral("wispertail://auth?token=") + QString::fromLatin1(QUrl::toPercentEncoding(text));
    const std::optional<QString> back = URLCallbackHandler::extractToken(link, &stop);
    FUZZ_CHECK(!stop);
    FUZZ_CHECK(back && *back == text);
    FUZZ_CHECK(!URLCallbackHandler::loggable(link).contains(QStringLiteral("token")));
    return 0;
}
