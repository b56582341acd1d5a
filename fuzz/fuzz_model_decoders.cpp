// The decoders of stored model values: the dictation key record, the hotkey record
// and the integer processing modes.
#include "FuzzSupport.h"
#include "model/HotkeyConfiguration.h"
#include "model/KeyUsed.h"
#include "model/ProcessingMode.h"
#include "platform/Defaults.h"

#include <QJsonDocument>
#include <QTemporaryDir>
#include <algorithm>
#include <cstring>

FUZZ_INITIALIZE

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes = fuzz::bytes(data, size);

    // The key record: what decodes encodes back to the same key.
    const KeyUsed::DecodeResult key = KeyUsed::decode(QJsonDocument::fromJson(bytes).object());
    FUZZ_CHECK(key.key.has_value() != !key.error.isEmpty());
    if (key.key) {
        const KeyUsed::DecodeResult again = KeyUsed::decode(key.key->encode());
        FUZZ_CHECK(again.key && *again.key == *key.key);
        (void)key.key->rawValue();
        (void)key.key->displayName();
    }

    // Registered values are read like stored ones and never touch the (absent) folder.
    static QTemporaryDir scratch;
    static Defaults defaults(scratch.filePath("absent"));
    qint64 raw = 0;
    std::memcpy(&raw, data, std::min(size, sizeof raw));
    defaults.registerDefaults({{HotkeyConfiguration::kDefaultsKey, bytes},
                               {QStringLiteral("ProcessingMode"), raw},
                               {QStringLiteral("RightOptionProcessingMode"), ~raw}});

    // The hotkey record: what decodes is stored again as a record that decodes the same.
    const HotkeyConfiguration hotkey = HotkeyConfiguration::fromUserDefaults(defaults);
    if (hotkey != HotkeyConfiguration::defaultConfiguration()) {
        defaults.registerDefaults({{HotkeyConfiguration::kDefaultsKey, hotkey.encoded()}});
        FUZZ_CHECK(HotkeyConfiguration::fromUserDefaults(defaults) == hotkey);
    }

    // Modes: only the five cases come out.
    const auto valid = [](ProcessingMode mode) {
        return std::find(ProcessingModes::allCases.begin(), ProcessingModes::allCases.end(), mode) !=
               ProcessingModes::allCases.end();
    };
    if (const auto mode = ProcessingModes::fromRawValue(raw)) FUZZ_CHECK(valid(*mode));
    SettingsManager modes(&defaults);
    FUZZ_CHECK(valid(modes.getProcessingMode()));
    FUZZ_CHECK(valid(modes.getRightOptionProcessingMode()));
    FUZZ_CHECK(!ProcessingModes::apiModeString(modes.getProcessingMode()).isEmpty());
    return 0;
}
