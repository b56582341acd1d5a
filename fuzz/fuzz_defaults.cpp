// The settings file: the bytes as the main file of a fresh folder, then as the file
// of a large value the main file lists; every stored key is read back in every type,
// and the settings that decode further (hotkey, modes) are decoded.
#include "FuzzSupport.h"
#include "model/HotkeyConfiguration.h"
#include "model/ProcessingMode.h"
#include "platform/Defaults.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

FUZZ_INITIALIZE

namespace {
void write(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    FUZZ_CHECK(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    FUZZ_CHECK(file.write(bytes) == bytes.size());
}

void readEverything(const QString& folder) {
    Defaults defaults(folder);
    for (const QString& key : defaults.storedKeys()) {
        FUZZ_CHECK(defaults.containsStored(key));
        (void)defaults.value(key);
        (void)defaults.boolValue(key);
        (void)defaults.intValue(key);
        (void)defaults.doubleValue(key);
        (void)defaults.stringValue(key);
        (void)defaults.dataValue(key);
        (void)defaults.arrayValue(key);
        (void)defaults.dictionaryValue(key);
    }
    (void)HotkeyConfiguration::fromUserDefaults(defaults);
    SettingsManager modes(&defaults);
    (void)modes.getProcessingMode();
    (void)modes.getRightOptionProcessingMode();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static QTemporaryDir scratch;
    FUZZ_CHECK(scratch.isValid());
    const QByteArray bytes = fuzz::bytes(data, size);
    const QString folder = scratch.filePath("settings");
    const QString mainFile = Defaults::kDomain + ".json";
    const QString valuesDir = Defaults::kDomain + ".values";

    QDir(folder).removeRecursively();
    FUZZ_CHECK(QDir().mkpath(folder));
    write(QDir(folder).filePath(mainFile), bytes);
    readEverything(folder);

    QDir(folder).removeRecursively();
    FUZZ_CHECK(QDir().mkpath(QDir(folder).filePath(valuesDir)));
    write(QDir(folder).filePath(mainFile), R"({"values":{"small":{"int":1}},"large":["history"]})");
    write(QDir(folder).filePath(valuesDir + "/history.json"), bytes);
    readEverything(folder);
    return 0;
}
