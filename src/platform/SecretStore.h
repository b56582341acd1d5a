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
    // locked: the keyring is locked (its unlock prompt was cancelled or could not be shown);
    // a read may have found the secret there, unread. notAnswering: the keyring did not
    // answer in time. dismissed: the keyring's prompt (a new keyring's password) was cancelled.
    // None of these says anything about whether the secret exists.
    enum class Error { none, notFound, unavailable, denied, locked, notAnswering, dismissed, other };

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

    // Whether the keyring answers at all just now (a call it answers at once): tells one that
    // waits on its user (an unlock prompt up) from one that is stuck. Answers on the
    // caller's thread.
    virtual void probe(QObject* context, std::function<void(bool answers)> done) {
        (void)context;
        done(true);
    }

    static inline const QString kService = QStringLiteral("com.wispertail.app");
};
