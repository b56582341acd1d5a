// The localisation tables (`"key" = "value";` with comments and escapes).
#include "FuzzSupport.h"
#include "app/StringsFile.h"

FUZZ_INITIALIZE

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString text = QString::fromUtf8(fuzz::bytes(data, size));
    const QHash<QString, QString> table = StringsFile::parse(text);
    // Every entry costs at least the four quotes and the equals sign.
    FUZZ_CHECK(table.size() * 5 <= text.size());
    return 0;
}
