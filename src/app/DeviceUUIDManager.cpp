/*
 * Keeps one identifier for the installation. A request is answered from the cache, then from a
 * valid stored entry, then from the copy kept of a damaged settings file, and only then by making
 * a new one. Whatever source wins fills the cache, and the last two also write the value back to
 * the settings. One mutex covers the whole lookup, so concurrent callers get the same value.
 */
#include "app/DeviceUUIDManager.h"

#include "platform/Defaults.h"
#include "platform/Log.h"

#include <QFile>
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
    // Held to the end, so two threads cannot both miss the cache and create different identifiers.
    // Nothing called from here may call this method again, as QMutex is not recursive.
    QMutexLocker locker(&mutex_);
    if (cachedUUID_) return *cachedUUID_;
    const auto stored = userDefaults_.stringValue(kDefaultsKey);
    if (stored && isValid(*stored)) {
        cachedUUID_ = *stored;
        Log::line(QStringLiteral("📱 Device UUID loaded from UserDefaults: ") + stored->left(8) + "...");
        return *stored;
    }
    // Reached with no stored entry or an invalid one. This must come before a new value is made,
    // which would replace the old identifier.
    if (const auto recovered = recoverFromKeptCopy()) {
        // The settings file was damaged where the identifier stood; its copy still has it.
        userDefaults_.set(kDefaultsKey, *recovered);
        userDefaults_.flush();
        cachedUUID_ = *recovered;
        Log::line(QStringLiteral("📱 Device UUID recovered from the damaged settings copy: ") + recovered->left(8) +
                  "...");
        return *recovered;
    }
    if (stored) Log::line(QStringLiteral("⚠️ Invalid UUID in UserDefaults, generating new one"));
    const QString created = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    userDefaults_.set(kDefaultsKey, created);
    userDefaults_.flush();
    Log::line(QStringLiteral("📱 UUID backed up to UserDefaults"));
    cachedUUID_ = created;
    Log::line(QStringLiteral("🆔 New Device UUID created: ") + created.left(8) + "...");
    return created;
}

std::optional<QString> DeviceUUIDManager::recoverFromKeptCopy() const {
    const Defaults::LoadTrouble trouble = userDefaults_.loadTrouble();
    if (trouble.kind != Defaults::LoadTrouble::Kind::damaged) return std::nullopt;
    QFile copy(trouble.keptCopy);
    if (!copy.open(QIODevice::ReadOnly)) return std::nullopt;
    // The entry itself may be what is damaged: the first identifier shortly after
    // the key counts, whatever stands between.
    static const QRegularExpression re(
        QStringLiteral("\"%1\".{0,120}?\"([0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12})\"")
            .arg(kDefaultsKey),
        QRegularExpression::DotMatchesEverythingOption);
    // fromUtf8 puts replacement characters for broken bytes instead of failing, so a damaged file
    // can still be searched; the lazy gap picks the nearest identifier within 120 characters of
    // the key.
    const QRegularExpressionMatch match = re.match(QString::fromUtf8(copy.readAll()));
    if (!match.hasMatch()) return std::nullopt;
    return match.captured(1);
}

bool DeviceUUIDManager::verifyUUIDIntegrity() const {
    const bool present = userDefaults_.stringValue(kDefaultsKey).has_value();
    Log::line(present ? QStringLiteral("✅ UUID integrity verified") : QStringLiteral("⚠️ No UUID found in UserDefaults"));
    return present;
}
