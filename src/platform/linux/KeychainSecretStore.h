#pragma once
#include "platform/SecretStore.h"

// Secrets in the desktop's Secret Service through QtKeychain. When no Secret
// Service answers, operations fail with `unavailable`; there is no plain-file
// fallback.
class KeychainSecretStore final : public SecretStore {
public:
    explicit KeychainSecretStore(QString service = kService);

    void read(const QString& account, QObject* context, std::function<void(ReadResult)> done) override;
    void write(const QString& account, const Secret& secret, QObject* context,
               std::function<void(WriteResult)> done) override;
    void remove(const QString& account, QObject* context, std::function<void(WriteResult)> done) override;
    // A D-Bus ping of the Secret Service, given kProbeTimeoutMs.
    void probe(QObject* context, std::function<void(bool answers)> done) override;
    static constexpr int kProbeTimeoutMs = 2000;

    enum class Operation { read, write, remove };
    // The user's text of a failure: what failed and why in words, then the keyring's own
    // (D-Bus) text as the detail: "Could not save to the system keyring: it is locked.
    // Details: GDBus.Error:org.freedesktop.Secret.Error.IsLocked: ...". Empty for none.
    static QString describe(Operation operation, Error error, const QString& detail);
    // Whether the keyring's text of an otherwise unnamed failure means no keyring answers
    // at all (no session bus, no Secret Service on it).
    static bool meansNoKeyring(const QString& detail);
    // The failure a job's error and the keyring's text make together: no keyring at all,
    // a locked one, one that did not answer, a prompt the user cancelled, else `mapped`.
    static Error classify(Error mapped, const QString& detail);
    // Whether a Secret Service search answer (its unlocked and locked item lists) means a
    // lookup that found nothing only found the item locked.
    static bool foundOnlyLocked(const QList<QString>& unlocked, const QList<QString>& locked);

private:
    QString service_;
};
