// The stand-in's multipart/form-data reader. The first line is the Content-Type the
// boundary comes from; the rest is the body.
#include "FuzzSupport.h"
#include "LocalService.h"

FUZZ_INITIALIZE

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray input = fuzz::bytes(data, size);
    const qsizetype newline = input.indexOf('\n');
    const QByteArray contentType = newline < 0 ? input : input.left(newline);
    const QByteArray body = newline < 0 ? QByteArray() : input.mid(newline + 1);
    const QByteArray boundary = localservice::multipartBoundary(contentType);
    bool ok = false;
    const QList<localservice::MultipartPart> parts = localservice::parseMultipart(body, boundary, &ok);
    qsizetype total = 0;
    for (const auto& part : parts) total += part.data.size();
    // Parts are pieces of the body, never more than it.
    FUZZ_CHECK(total <= body.size());
    FUZZ_CHECK(ok || !boundary.isEmpty() || parts.isEmpty());
    return 0;
}
