/*
 * Converts user-made actions between their stored JSON and the Action form used to run them.
 * Reading is strict for a single element but tolerant for the list: fromJson() rejects an element
 * with a missing or mistyped field, and decodeList() sets it aside and goes on. Passing those
 * elements back to encodeList() is what keeps them through a save.
 */
#include "actions/CustomAction.h"

#include "platform/CheckedNumber.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <cmath>

namespace {
// 2001-01-01T00:00:00Z in milliseconds since the Unix epoch.
constexpr qint64 kReferenceMs = 978307200000LL;
// Dates the stored form may carry: far enough for any real date, small enough that
// the millisecond arithmetic stays exact.
constexpr double kMaxSeconds = 1.0e11;
}  // namespace

// "Open My Mail" becomes "open_my_mail". Spaces are replaced one by one, so two in a row give two
// underscores.
QString CustomAction::slugFor(const QString& trigger) {
    return trigger.toLower().replace(QLatin1Char(' '), QLatin1Char('_'));
}

// The "custom_" prefix marks the id as a custom action's, so an id "42" becomes "custom_42". Only
// AppleScript actions ask for a permission here.
Action CustomAction::toAction() const {
    Action a;
    a.id = QStringLiteral("custom_") + id;
    a.slug = slugFor(trigger);
    a.name = title;
    a.trigger = trigger;
    a.description = QStringLiteral("Custom action");
    a.executionType = executionType;
    a.script = script;
    if (executionType == QLatin1String("applescript")) a.permissionsRequired = QStringList{QStringLiteral("accessibility")};
    a.enabled = enabled;
    a.userConfigurable = true;
    return a;
}

QJsonObject CustomAction::toJson() const {
    // Milliseconds survive as the fraction: 978307201500 ms is stored as 1.5. Dates before 2001
    // come out negative.
    const double seconds = static_cast<double>(createdAt.toMSecsSinceEpoch() - kReferenceMs) / 1000.0;
    return QJsonObject{{"id", id},           {"title", title},     {"trigger", trigger},
                       {"script", script},   {"createdAt", seconds}, {"enabled", enabled},
                       {"execution_type", executionType}};
}

std::optional<CustomAction> CustomAction::fromJson(const QJsonValue& value) {
    if (!value.isObject()) return std::nullopt;
    const QJsonObject o = value.toObject();
    const char* const texts[] = {"id", "title", "trigger", "script", "execution_type"};
    for (const char* key : texts)
        if (!o.value(QLatin1String(key)).isString()) return std::nullopt;
    if (!o.value(QLatin1String("enabled")).isBool()) return std::nullopt;
    const std::optional<double> seconds = CheckedNumber::finiteFromJson(o.value(QLatin1String("createdAt")));
    // The limit applies to both signs and is tested before multiplying. At most 1.0e11 seconds
    // gives 1.0e14 ms, well below the 2^53 up to which a double holds every integer.
    if (!seconds || std::fabs(*seconds) > kMaxSeconds) return std::nullopt;
    // Rounding undoes the small error a decimal fraction can pick up in the product, so 1.5 reads
    // back as 1500 ms.
    const std::optional<qint64> ms = CheckedNumber::exactInteger<qint64>(std::round(*seconds * 1000.0));
    if (!ms) return std::nullopt;
    CustomAction c;
    c.id = o.value(QLatin1String("id")).toString();
    c.title = o.value(QLatin1String("title")).toString();
    c.trigger = o.value(QLatin1String("trigger")).toString();
    c.script = o.value(QLatin1String("script")).toString();
    c.executionType = o.value(QLatin1String("execution_type")).toString();
    c.enabled = o.value(QLatin1String("enabled")).toBool();
    c.createdAt = QDateTime::fromMSecsSinceEpoch(*ms + kReferenceMs, Qt::UTC);
    return c;
}

// One bad element does not fail the list; only data that is not a JSON array does.
std::optional<CustomAction::StoredList> CustomAction::decodeList(const QByteArray& data) {
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError || !doc.isArray()) return std::nullopt;
    StoredList list;
    for (const QJsonValue& item : doc.array()) {
        if (std::optional<CustomAction> c = fromJson(item))
            list.actions << std::move(*c);
        else
            list.unreadable.append(item);
    }
    list.whole = list.unreadable.isEmpty();
    return list;
}

// The unreadable elements go to the end, so a stored A, bad, B is written back as A, B, bad.
QByteArray CustomAction::encodeList(const QList<CustomAction>& actions, const QJsonArray& unreadable) {
    QJsonArray array;
    for (const CustomAction& c : actions) array.append(c.toJson());
    for (const QJsonValue& v : unreadable) array.append(v);
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}
