#include "model/HotkeyConfiguration.h"

#include "platform/Defaults.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <cmath>

namespace {
// A JSON number that is a whole number within [0, max].
bool wholeNumber(const QJsonValue& v, double max, double* out) {
    if (!v.isDouble()) return false;
    const double d = v.toDouble();
    if (d < 0 || d > max || std::floor(d) != d) return false;
    *out = d;
    return true;
}
}  // namespace

HotkeyConfiguration HotkeyConfiguration::fromUserDefaults() { return fromUserDefaults(Defaults::shared()); }

HotkeyConfiguration HotkeyConfiguration::fromUserDefaults(const Defaults& defaults) {
    const auto data = defaults.dataValue(kDefaultsKey);
    if (!data) return {};
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(*data, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) return {};
    const QJsonObject o = doc.object();
    double keyCode = 0;
    double flags = 0;
    if (!wholeNumber(o.value("keyCode"), 65535, &keyCode)) return {};
    if (!wholeNumber(o.value("modifierFlagsRawValue"), 18446744073709551615.0, &flags)) return {};
    if (!o.value("displayName").isString()) return {};
    HotkeyConfiguration config;
    config.keyCode = static_cast<std::uint16_t>(keyCode);
    config.modifierFlags = static_cast<std::uint64_t>(flags);
    config.displayName = o.value("displayName").toString();
    return config;
}

QByteArray HotkeyConfiguration::encoded() const {
    QJsonObject o{{"keyCode", int(keyCode)},
                  {"modifierFlagsRawValue", static_cast<double>(modifierFlags)},
                  {"displayName", displayName}};
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}
