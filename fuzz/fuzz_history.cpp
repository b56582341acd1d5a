// The stored history (one JSON array of records), as the history store reads it.
// Whatever it reads writes back so that it reads again the same, and writes again
// byte for byte the same: every decoded record (dates keep their stored seconds)
// and every record kept undecoded.
#include "FuzzSupport.h"
#include "history/TranscriptionHistoryItem.h"

FUZZ_INITIALIZE

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray stored = fuzz::bytes(data, size);
    const auto decoded = TranscriptionHistoryItem::decodeList(stored);
    if (!decoded) return 0;
    const QByteArray encoded = TranscriptionHistoryItem::encodeList(decoded->items, decoded->undecoded);
    const auto again = TranscriptionHistoryItem::decodeList(encoded);
    FUZZ_CHECK(again.has_value());
    FUZZ_CHECK(again->items.size() == decoded->items.size());
    FUZZ_CHECK(again->undecoded == decoded->undecoded);
    for (qsizetype i = 0; i < decoded->items.size(); ++i)
        FUZZ_CHECK(decoded->items.at(i).encode() == again->items.at(i).encode());
    FUZZ_CHECK(TranscriptionHistoryItem::encodeList(again->items, again->undecoded) == encoded);
    return 0;
}
