// The dictionary file's decoding, apart from the import so it builds on its own.
#include "dictionary/DictionaryImport.h"

#include <QStringDecoder>

std::optional<QString> DictionaryImport::decodeText(const QByteArray& bytes) {
    const auto encoding = QStringConverter::encodingForData(bytes);
    // Drops the byte-order mark. Stateless: a file that ends inside a character is
    // not text, rather than text with its last character silently lost.
    QStringDecoder decoder(encoding.value_or(QStringConverter::Utf8), QStringConverter::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError()) return std::nullopt;
    return text;
}
