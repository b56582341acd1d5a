#include "app/DeviceUUIDManager.h"

#include "platform/Defaults.h"
#include "platform/Log.h"

#include <QRegularExpression>
#include <QUuid>

DeviceUUIDManager::DeviceUUIDManager(Defaults& defaults) : userDefaults_(defaults) { getOrCreateDeviceUUID(); }

DeviceUUIDManager& DeviceUUIDManager::shared() {
    // Function-local static: created exactly once even under concurrent first use.
    static DeviceUUIDManager instance(Defaults::shared());
    return instance;
}

bool DeviceUUIDManager::isValid(const QString& text) {
    static const QRegularExpression re(QStringLiteral(
        "^[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}$"));
    // QRegularExpression's $ also matches before a final newline; the identifier must match in full.
    return !text.endsWith('\n') && re.match(text).hasMatch();
}

QString DeviceUUIDManager::getOrCreateDeviceUUID() {
    QMutexLocker locker(&mutex_);
    if (cachedUUID_) return *cachedUUID_;
    const auto stored = userDefaults_.stringValue(kDefaultsKey);
    if (stored && isValid(*stored)) {
        cachedUUID_ = *stored;
        Log::line(QStringLiteral("📱 Device UUID loaded from UserDefaults: ") + stored->left(8) + "...");
        return *stored;
    }
    if (stored) Log::line(QStringLiteral("⚠️ Invalid UUID in UserDefaults, generating new one"));
    const QString created = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    userDefaults_.set(kDefaultsKey, created);
    userDefaults_.synchronize();
    Log::line(QStringLiteral("📱 UUID backed up to UserDefaults"));
    cachedUUID_ = created;
    Log::line(QStringLiteral("🆔 New Device UUID created: ") + created.left(8) + "...");
    return created;
}

bool DeviceUUIDManager::verifyUUIDIntegrity() const {
    const bool present = userDefaults_.stringValue(kDefaultsKey).has_value();
    Log::line(present ? QStringLiteral("✅ UUID integrity verified") : QStringLiteral("⚠️ No UUID found in UserDefaults"));
    return present;
}
