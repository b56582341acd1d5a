#include "model/HotkeyConfiguration.h"

#include "model/KeyNames.h"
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
    const auto flags = CheckedNumber::fromJson<std::uint64_t>(o.value("modifierFlagsRawValue"));
    if (!keyCode || !flags) return {};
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

bool HotkeyConfiguration::saveToUserDefaults(Defaults& defaults) const {
    if (!defaults.set(kDefaultsKey, encoded())) return false;
    return defaults.synchronize();
}

QString HotkeyConfiguration::keyName(std::uint16_t keyCode, const KeyNames& names) {
    // The US layout's characters by key code.
    static const char* const kCharacters[] = {
        "A", "S", "D", "F", "H", "G", "Z", "X", "C", "V", "\u00A7", "B", "Q", "W", "E", "R", "Y", "T", "1", "2", "3",
        "4", "6", "5", "=", "9", "7", "-", "8", "0", "]", "O", "U", "[", "I", "P", nullptr, "L", "J", "'", "K", ";",
        "\\", ",", "/", "N", "M", ".", nullptr, nullptr, "`"};
    if (keyCode < std::size(kCharacters) && kCharacters[keyCode]) return QString::fromUtf8(kCharacters[keyCode]);
    switch (keyCode) {
    case 36: return QStringLiteral("Return");
    case 48: return QStringLiteral("Tab");
    case 49: return QStringLiteral("Space");
    case 51: return QStringLiteral("Delete");
    case 53: return QStringLiteral("Escape");
    case 54: return QStringLiteral("Right Super");
    case 55: return QStringLiteral("Super");
    case 56: return QStringLiteral("Shift");
    case 57: return QStringLiteral("Caps Lock");
    case 58: return QStringLiteral("Alt");
    case 59: return QStringLiteral("Control");
    case 60: return QStringLiteral("Right Shift");
    case 61: return QStringLiteral("Right Alt");
    case 62: return QStringLiteral("Right Control");
    case 63: return names.function();
    case 123: return QStringLiteral("Left Arrow");
    case 124: return QStringLiteral("Right Arrow");
    case 125: return QStringLiteral("Down Arrow");
    case 126: return QStringLiteral("Up Arrow");
    default: break;
    }
    // Codes above the table's are keys this keyboard has and the program has no code for.
    if (keyCode >= 0x1000) return {};
    return QStringLiteral("Key ") + QString::number(keyCode);
}

QString HotkeyConfiguration::getDisplayName(std::uint16_t keyCode, std::uint64_t modifierFlags, const KeyNames& names) {
    QStringList parts;
    if (modifierFlags & kControl) parts << QStringLiteral("Ctrl");
    if (modifierFlags & kOption) parts << QStringLiteral("Alt");
    if (modifierFlags & kShift) parts << QStringLiteral("Shift");
    if (modifierFlags & kCommand) parts << QStringLiteral("Super");
    if (modifierFlags & kFunction) parts << names.function();
    const QString key = keyName(keyCode, names);
    parts << (key.isEmpty() ? QStringLiteral("Key ") + QString::number(keyCode) : key);
    return parts.join(QLatin1Char(' '));
}
