/*
 * Keeps a hotkey as one compact JSON object under a single defaults key. Reading is all or
 * nothing: a missing value, broken JSON or one unusable field gives a default-constructed
 * configuration, never a half-filled one. encoded() must write the same three names that
 * fromUserDefaults() looks up.
 */
#include "model/HotkeyConfiguration.h"

#include "platform/CheckedNumber.h"
#include "platform/Defaults.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>
#include <iterator>
#include <limits>

HotkeyConfiguration HotkeyConfiguration::fromUserDefaults() { return fromUserDefaults(Defaults::shared()); }

HotkeyConfiguration HotkeyConfiguration::fromUserDefaults(const Defaults& defaults) {
    const auto data = defaults.dataValue(kDefaultsKey);
    if (!data) return {};
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(*data, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) return {};
    const QJsonObject o = doc.object();
    // Whole numbers that fit their fields exactly; 2^64 is refused, not wrapped.
    const auto keyCode = CheckedNumber::fromJson<std::uint16_t>(o.value("keyCode"));
    // Read at the full 64 bits, while a key code has 16: 65535 is the largest accepted and 65536
    // discards the whole entry.
    const auto flags = CheckedNumber::fromJson<std::uint64_t>(o.value("modifierFlagsRawValue"));
    if (!keyCode || !flags) return {};
    // Checked by type because toString() would turn a missing or numeric name into an empty text
    // without any sign of failure.
    if (!o.value("displayName").isString()) return {};
    HotkeyConfiguration config;
    config.keyCode = *keyCode;
    config.modifierFlags = *flags;
    config.displayName = o.value("displayName").toString();
    return config;
}

QByteArray HotkeyConfiguration::encoded() const {
    // Written as an exact integer wherever JSON's reader keeps one (up to 2^63 - 1):
    // through a double, flags above 2^53 would come back changed after a save.
    const QJsonValue flags = modifierFlags <= std::uint64_t(std::numeric_limits<qint64>::max())
                                 ? QJsonValue(static_cast<qint64>(modifierFlags))
                                 : QJsonValue(static_cast<double>(modifierFlags));
    QJsonObject o{{"keyCode", int(keyCode)},
                  {"modifierFlagsRawValue", flags},
                  {"displayName", displayName}};
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

// True only if the value was both set and synchronized; when setting fails, synchronizing isn't
// tried.
bool HotkeyConfiguration::saveToUserDefaults(Defaults& defaults) const {
    if (!defaults.set(kDefaultsKey, encoded())) return false;
    return defaults.synchronize();
}

