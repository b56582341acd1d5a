#pragma once
#include <QJsonObject>
#include <QString>
#include <optional>

// One switched-on action as the actions push sends it; the action service builds the list.
struct ActionPreference {
    QString id;
    QString slug;
    QString name;
    QString trigger;
    bool enabled = true;
    std::optional<QString> executionType;
    std::optional<QString> script;

    QJsonObject toJson() const {
        QJsonObject o{{"id", id}, {"slug", slug}, {"name", name}, {"trigger", trigger}, {"enabled", enabled}};
        if (executionType) o.insert("executionType", *executionType);
        if (script) o.insert("script", *script);
        return o;
    }
};
