// Colours from hexadecimal text, as the design tokens read them.
#include "FuzzSupport.h"
#include "model/DesignTokens.h"

FUZZ_INITIALIZE

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray raw = fuzz::bytes(data, size);
    for (const QString& text : {QString::fromUtf8(raw), QString::fromLatin1(raw)}) {
        const QColor colour = colorFromHex(text);
        FUZZ_CHECK(colour.isValid());
    }
    return 0;
}
