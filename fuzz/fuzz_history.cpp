// The stored history (one JSON array of records), as the history store reads it.
// Whatever it reads writes back so that it reads again the same: every decoded
// record and every record kept undecoded.
#include "FuzzSupport.h"
#include "history/TranscriptionHistoryItem.h"

FUZZ_INITIALIZE

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray stored = fuzz::bytes(data, size);
    const auto decoded = TranscriptionHistoryItem::decodeList(stored);
    if (!decoded) return 0;
    const std::optional<QByteArray> encoded = TranscriptionHistoryItem::encodeList(decoded->items, decoded->undecoded);
    FUZZ_CHECK(encoded.has_value());
    const auto again = TranscriptionHistoryItem::decodeList(*encoded);
    FUZZ_CHECK(again.has_value());
    FUZZ_CHECK(again->items.size() == decoded->items.size());
    FUZZ_CHECK(again->undecoded == decoded->undecoded);
    for (qsizetype i = 0; i < decoded->items.size(); ++i) {
        const auto first = decoded->items.at(i).encode();
        const auto second = again->items.at(i).encode();
        FUZZ_CHECK(first && second && *first == *second);
    }
    return 0;
}
