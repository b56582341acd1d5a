#pragma once
#include "platform/Secret.h"

#include <QObject>
#include <optional>

class SecretStore;

// The single place through which every subsystem reads the API token in use.
// Main thread only. Validation with the service and the account record come
// with the account subsystem; this holds the token in use and its storage.
class APITokenService : public QObject {
    Q_OBJECT
public:
    static inline const QString kSecretAccount = QStringLiteral("api_token");

    explicit APITokenService(SecretStore* secrets, QObject* parent = nullptr);
    static APITokenService& shared();

    // The token in use, or none. No emptiness test: callers test for both.
    std::optional<Secret> currentValidatedToken() const { return token_; }

    // Makes the token the one in use and stores it.
    void saveValidatedToken(const Secret& token);
    // Drops the token in use and deletes the stored one (every sign-out).
    void removeStoredToken();
    // Reads the stored token into memory (start-up); `done` runs when it is known.
    void loadStoredToken(std::function<void()> done = {});

signals:
    void tokenChanged();

private:
    SecretStore* secrets_;
    std::optional<Secret> token_;
};
