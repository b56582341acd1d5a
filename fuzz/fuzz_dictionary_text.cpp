// The bytes of a dictionary file chosen for import, decoded to text as the import
// reads them (a byte-order mark picks UTF-8, UTF-16 or UTF-32; else UTF-8, which
// must be valid). Any text written as UTF-8, or with a mark as UTF-16 or UTF-32,
// decodes back to itself.
#include "FuzzSupport.h"
#include "dictionary/DictionaryImport.h"

#include <QStringEncoder>

FUZZ_INITIALIZE

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes = fuzz::bytes(data, size);
    (void)DictionaryImport::decodeText(bytes);

    QString original = QString::fromUtf8(bytes);
    // A mark at the start of the text itself would be read as the file's mark.
    while (original.startsWith(QChar(0xFEFF))) original.remove(0, 1);
    const std::optional<QString> plain = DictionaryImport::decodeText(original.toUtf8());
    FUZZ_CHECK(plain && *plain == original);
    for (const auto encoding : {QStringConverter::Utf8, QStringConverter::Utf16LE, QStringConverter::Utf16BE,
                                QStringConverter::Utf32LE, QStringConverter::Utf32BE}) {
        // Little-endian UTF-16 of a text that opens with U+0000 starts as the UTF-32 mark does.
        if (encoding == QStringConverter::Utf16LE && original.startsWith(QChar(0))) continue;
        QStringEncoder encoder(encoding, QStringConverter::Flag::WriteBom);
        const QByteArray written = encoder.encode(original);
        const std::optional<QString> back = DictionaryImport::decodeText(written);
        FUZZ_CHECK(back && *back == original);
    }
    return 0;
}
