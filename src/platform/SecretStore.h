#pragma once
#include "platform/Secret.h"

#include <QObject>
#include <QString>
#include <functional>
#include <optional>

// The keychain: secrets the user supplies live here, never in the settings file.
// Operations complete asynchronously on the caller's thread; a callback bound to
// `context` is dropped when the context is gone.
class SecretStore {
public:
    enum class Error { none, notFound, unavailable, denied, other };

    struct ReadResult {
        Error error = Error::none;
        QString message;  // user-facing when error != none
        std::optional<Secret> secret;
        bool ok() const { return error == Error::none; }
    };
    struct WriteResult {
        Error error = Error::none;
        QString message;
        bool ok() const { return error == Error::none; }
    };

    virtual ~SecretStore() = default;

    // `account` names the secret within the program's service ("api_token", ...).
    virtual void read(const QString& account, QObject* context, std::function<void(ReadResult)> done) = 0;
    virtual void write(const QString& account, const Secret& secret, QObject* context,
                       std::function<void(WriteResult)> done) = 0;
    // Removing a secret that does not exist succeeds.
    virtual void remove(const QString& account, QObject* context, std::function<void(WriteResult)> done) = 0;

    static inline const QString kService = QStringLiteral("com.wispertail.app");
};
