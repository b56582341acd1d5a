#pragma once
#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QMetaType>
#include <QString>
#include <optional>

// One model of a provider. `name` equals `id` for every model we build.
struct AIModel {
    QString id;
    QString name;
    QString displayName;

    static AIModel fromIdentifier(const QString& id);
    friend bool operator==(const AIModel&, const AIModel&) = default;
};

// A provider the user may process text with, using a key of their own.
struct AIProvider {
    QString id;
    QString name;
    QString displayName;
    QString endpoint;    // the model-list endpoint a key is checked against
    QString authMethod;  // "Bearer ..." (bearer header) or "...key=..." (query item `key`)
    QList<AIModel> models;

    friend bool operator==(const AIProvider&, const AIProvider&) = default;

    // The stored form (keys exactly the field names; every key required).
    QJsonObject toJson() const;
    static std::optional<AIProvider> fromJson(const QJsonValue& value);
};
Q_DECLARE_METATYPE(AIProvider)

namespace AIProviders {
// The label of a model identifier: "gpt-4o-mini" -> "GPT-4O-MINI", "gemini-1.5-pro" -> "Gemini 1.5 Pro".
QString modelDisplayName(const QString& identifier);

// The service's reply: an object of providers keyed by identifier, each with "name",
// "endpoint", "auth_method" and "models" (texts). None when any of it is missing or
// of the wrong type. Sorted by display name.
std::optional<QList<AIProvider>> decodeReply(const QByteArray& body);

// The copy kept in the settings: a JSON array of providers.
QByteArray encodeCache(const QList<AIProvider>& providers);
std::optional<QList<AIProvider>> decodeCache(const QByteArray& data);

// By display name: Unicode scalar values after canonical composition; stable.
void sortByDisplayName(QList<AIProvider>& providers);

QList<AIProvider> builtInProviders();
inline const QString kOpenAIModelsEndpoint = QStringLiteral("https://api.openai.com/v1/models");
inline const QString kGeminiModelsEndpoint = QStringLiteral("https://generativelanguage.googleapis.com/v1beta/models");
}  // namespace AIProviders
