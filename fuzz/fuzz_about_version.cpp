// The about reply (GET /api/about) and the version reply (POST /api/version): the
// same bytes through both readers. A reply that decodes decodes the same again.
#include "FuzzSupport.h"
#include "account/AboutService.h"
#include "account/VersionService.h"

FUZZ_INITIALIZE

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray body = fuzz::bytes(data, size);
    if (const std::optional<AboutInfo> about = AboutInfo::decode(body)) {
        FUZZ_CHECK(AboutInfo::decode(body) == about);
        for (const ChangelogEntry& entry : about->changelog) FUZZ_CHECK(entry.logs.size() >= 0);
    }
    if (const std::optional<VersionResponse> version = VersionResponse::decode(body))
        FUZZ_CHECK(VersionResponse::decode(body) == version);
    return 0;
}
