#pragma once
#include "platform/LoginItems.h"
#include "platform/SecretStore.h"

#include <QHash>
#include <QStringList>

// In-memory keychain. Callbacks run at once; `failWith` makes every later call fail.
// With `hold` set, calls are answered only by release() (a keyring that does not
// answer: stalled, or waiting on its unlock prompt).
class FakeSecretStore final : public SecretStore {
public:
    void read(const QString& account, QObject* context, std::function<void(ReadResult)> done) override;
    void write(const QString& account, const Secret& secret, QObject* context,
               std::function<void(WriteResult)> done) override;
    void remove(const QString& account, QObject* context, std::function<void(WriteResult)> done) override;

    void failWith(Error error, QString message = QStringLiteral("The system keyring is not available."));
    // What probe() answers: a held keyring that answers is waiting on its user, one that
    // does not is stuck.
    void probe(QObject* context, std::function<void(bool answers)> done) override;
    bool answersProbe = true;
    bool hold = false;
    // Stops holding and answers the held calls in order, as the store stands now.
    void release();
    qsizetype heldCalls() const { return held_.size(); }
    bool contains(const QString& account) const { return secrets_.contains(account); }
    QStringList log;  // "read api_token", "write api_token", "remove api_token"

private:
    QHash<QString, Secret> secrets_;
    Error failure_ = Error::none;
    QString failureMessage_;
    QList<std::function<void()>> held_;
};

// Records registrations instead of touching the desktop.
class FakeLoginItems final : public LoginItems {
public:
    Result registerAtLogin() override;
    Result unregisterAtLogin() override;
    bool isRegistered() const override { return registered_; }

    bool failNext = false;
    QStringList log;  // "register", "unregister"

private:
    bool registered_ = false;
};
