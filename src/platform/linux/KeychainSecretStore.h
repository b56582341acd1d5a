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

private:
    QString service_;
};
