#pragma once
#include "catalogs/AIProvider.h"
#include "platform/Secret.h"

#include <QDateTime>
#include <QHash>
#include <QMutex>
#include <QObject>
#include <QSet>
#include <QStringList>
#include <functional>
#include <optional>

class Clock;
class Defaults;
class HttpSession;
class SecretStore;
struct HttpRequest;

// The user's own keys for AI providers: checking a key against its provider, the
// keys themselves (in the keychain, one item per provider) and the time of each
// provider's last successful check. Keys found are also kept in memory, so the
// upload can read them from its worker thread.
class AIKeyValidationService : public QObject {
    Q_OBJECT
public:
    struct ValidationResult {
        enum class Kind { valid, invalid, networkError };
        Kind kind = Kind::invalid;
        QString message;  // networkError only

        static ValidationResult valid() { return {Kind::valid, {}}; }
        static ValidationResult invalid() { return {Kind::invalid, {}}; }
        static ValidationResult networkError(QString message) { return {Kind::networkError, std::move(message)}; }
        friend bool operator==(const ValidationResult&, const ValidationResult&) = default;
    };
    using ValidationCompletion = std::function<void(ValidationResult)>;

    struct Dependencies {
        SecretStore* secrets = nullptr;
        Clock* clock = nullptr;
        Defaults* defaults = nullptr;
        HttpSession* session = nullptr;  // none: the program's plain shared session
        // Hosts a key may be sent to besides this computer's own.
        QStringList providerHosts = builtInProviderHosts();
    };

    static inline const QString kLegacyKeyPrefix = QStringLiteral("ai_api_key_");
    static inline const QString kVerifiedPrefix = QStringLiteral("ai_api_key_verified_");
    static constexpr int kTimeoutMs = 60'000;

    explicit AIKeyValidationService(Dependencies dependencies, QObject* parent = nullptr);
    // The settings are the installed platform's.
    AIKeyValidationService(SecretStore* secrets, Clock& clock, QObject* parent = nullptr);
    static AIKeyValidationService& shared();

    static QStringList builtInProviderHosts();

    // Asks the provider's model list whether it accepts the key. `done` runs on the
    // main loop, never inside this call, unless `context` is gone first.
    void validateAPIKey(const Secret& key, const AIProvider& provider, QObject* context, ValidationCompletion done);

    std::optional<QDateTime> getLastVerified(const QString& providerId) const;
    std::optional<QString> getLastVerifiedString(const QString& providerId) const;
    void saveLastVerified(const QString& providerId);
    // The time stands for the key that was checked; another key forgets it.
    void forgetLastVerified(const QString& providerId);

    // The key known for that provider; empty when none. Any thread. A key still in
    // the old settings value is returned and moved into the keychain.
    Secret loadAPIKey(const QString& forProvider) const;
    // Reads the keychain item (moving an old settings value into it first when the
    // keychain holds none); `done` gets the key, empty when there is none. Main thread.
    void loadAPIKey(const QString& forProvider, QObject* context, std::function<void(Secret)> done);
    // Stores the key, replacing any earlier one. Does not touch the verification time. Main thread.
    void saveAPIKey(const Secret& key, const QString& forProvider);
    // Reads the stored keys of these providers into memory (start-up). Main thread.
    void loadStoredKeys(const QStringList& providers);

    static QString secretAccount(const QString& provider) { return QStringLiteral("ai_key_") + provider; }

private:
    // None, with the reason in `why`, when the key may not be sent.
    std::optional<HttpRequest> createValidationRequest(const Secret& key, const AIProvider& provider,
                                                       QString* why = nullptr) const;
    QString refusal(const QUrl& url) const;
    void readStored(const QString& provider, std::function<void(Secret)> then);
    void remember(const QString& provider, const Secret& key);
    quint64 generation(const QString& provider) const;
    HttpSession& session() const;
    // The process-wide instance asks for the installed settings and keychain at each use.
    Defaults* defaults() const;
    SecretStore* secrets() const;
    bool followInstalled_ = false;

    SecretStore* secrets_;
    Clock& clock_;
    Defaults* defaults_;
    HttpSession* session_;
    QStringList providerHosts_;

    mutable QMutex mutex_;
    QHash<QString, Secret> keys_;
    QHash<QString, quint64> generations_;  // bumped by each save, so older reads do not win
    QSet<QString> absent_;                 // the keychain answered that it holds no key
    mutable QSet<QString> pendingReads_;   // main thread only
};
