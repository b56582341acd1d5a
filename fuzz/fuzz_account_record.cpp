// The account record of POST /api/user, as the account service reads it. A record
// that decodes reads the same again, and its counts went through the checked
// conversions (never negative where the service counts).
#include "FuzzSupport.h"
#include "account/UserAccountResponse.h"

FUZZ_INITIALIZE

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray body = fuzz::bytes(data, size);
    const auto decoded = UserAccountResponse::decode(body);
    if (const auto* error = std::get_if<AccountDecodingError>(&decoded)) {
        FUZZ_CHECK(!error->description().isEmpty());
        return 0;
    }
    const auto again = UserAccountResponse::decode(body);
    FUZZ_CHECK(std::holds_alternative<UserAccountResponse>(again));
    const UserAccountResponse& a = std::get<UserAccountResponse>(decoded);
    const UserAccountResponse& b = std::get<UserAccountResponse>(again);
    FUZZ_CHECK(a.user.uuid == b.user.uuid && a.user.email == b.user.email);
    FUZZ_CHECK(a.usage.allTime.wordsUsed == b.usage.allTime.wordsUsed);
    if (a.user.dictionary) FUZZ_CHECK(b.user.dictionary && a.user.dictionary->entries.size() == b.user.dictionary->entries.size());
    return 0;
}
