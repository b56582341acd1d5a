// The service's answer to an upload, read as the transcription service reads it:
// the same bytes as a 200, a pending 201, a non-HTTP answer and an error status.
#include "FuzzSupport.h"
#include "transcription/TranscriptionReply.h"

FUZZ_INITIALIZE

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray body = fuzz::bytes(data, size);
    const QList<QPair<QByteArray, QByteArray>> headers{{"Content-Type", "application/json"}};
    const auto mode = ProcessingModes::allCases[size % ProcessingModes::allCases.size()];
    const TranscriptionReply::Corrections upper = [](const QString& text) { return text.toUpper(); };
    struct Call {
        std::optional<int> status;
        bool privacy;
        TranscriptionReply::Corrections corrections;
    };
    for (const Call& call : {Call{200, false, upper}, Call{201, true, nullptr}, Call{std::nullopt, true, upper},
                             Call{500, false, nullptr}}) {
        const auto outcome = TranscriptionReply::parseResponse(body, call.status, headers, "local-1", mode,
                                                               call.privacy, call.corrections);
        // Exactly one of a result and an error; totals only with a result.
        FUZZ_CHECK(outcome.response.has_value() != outcome.error.has_value());
        FUZZ_CHECK(!outcome.allTimeStats || outcome.response);
    }
    return 0;
}
