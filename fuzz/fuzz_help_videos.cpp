// The help-video reply (GET /api/onboarding-videos) and the addresses in it, as the
// help panes read them: a reply that parses parses the same again; an address the
// program would fetch or open is http or https with a host, and parses as itself.
#include "FuzzSupport.h"
#include "onboarding/HelpVideoThumbnail.h"
#include "onboarding/OnboardingVideoService.h"

FUZZ_INITIALIZE

namespace {
void checkAddress(const QString& text) {
    const std::optional<QUrl> parsed = HelpVideoThumbnail::parsedAddress(text);
    FUZZ_CHECK(!parsed || parsed->isValid());
    const std::optional<QUrl> web = HelpVideoThumbnail::webAddress(text, QStringLiteral("thumbnail"));
    if (!web) return;
    FUZZ_CHECK(parsed && *parsed == *web);
    const QString scheme = web->scheme().toLower();
    FUZZ_CHECK(scheme == QLatin1String("http") || scheme == QLatin1String("https"));
    FUZZ_CHECK(!web->host().isEmpty());
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray body = fuzz::bytes(data, size);
    // The whole input as one address too: the reply's strings reach the address reader as they are.
    checkAddress(QString::fromUtf8(body));
    const std::optional<OnboardingVideosResponse> reply = OnboardingVideoCatalog::parse(body);
    if (!reply) return 0;
    FUZZ_CHECK(OnboardingVideoCatalog::parse(body) == reply);
    if (const auto& v = reply->onboardingVideos.dictionarySupport) {
        checkAddress(v->videoThumbnailUrl);
        checkAddress(v->videoUrl);
    }
    if (const auto& v = reply->onboardingVideos.actionsSupport) {
        checkAddress(v->videoThumbnailUrl);
        checkAddress(v->videoUrl);
    }
    if (const auto& config = reply->meta.videoConfig) {
        FUZZ_CHECK(config->defaultWidth >= 0 && config->defaultWidth <= 10'000);
        FUZZ_CHECK(config->shadow.x >= -10'000 && config->shadow.x <= 10'000);
    }
    return 0;
}
