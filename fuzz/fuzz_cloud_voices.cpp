// The cloud voice vendor's voice list and the cached copy of it: what decodes
// encodes back to the same voices.
#include "FuzzSupport.h"
#include "speech/ElevenLabsVoice.h"

#include <QJsonDocument>

FUZZ_INITIALIZE

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QJsonDocument doc = QJsonDocument::fromJson(fuzz::bytes(data, size));
    // The cache file: a bare array.
    if (const auto voices = ElevenLabsVoice::listFromJson(doc.isArray() ? QJsonValue(doc.array()) : QJsonValue())) {
        const auto again = ElevenLabsVoice::listFromJson(ElevenLabsVoice::listToJson(*voices));
        FUZZ_CHECK(again && *again == *voices);
    }
    // The vendor's reply: {"voices": [...]}, and a model record.
    const QJsonObject object = doc.object();
    if (const auto voices = ElevenLabsVoice::listFromJson(object.value(QLatin1String("voices"))))
        for (const ElevenLabsVoice& v : *voices) FUZZ_CHECK(ElevenLabsVoice::fromJson(v.toJson()) == v);
    if (const auto model = ElevenLabsModel::fromJson(object)) FUZZ_CHECK(ElevenLabsModel::fromJson(model->toJson()) == model);
    return 0;
}
