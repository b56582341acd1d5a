#include "account/APITokenService.h"

#include "platform/Platform.h"
#include "platform/SecretStore.h"

APITokenService::APITokenService(SecretStore* secrets, QObject* parent) : QObject(parent), secrets_(secrets) {}

APITokenService& APITokenService::shared() {
    static APITokenService* instance = new APITokenService(Platform::shared().secrets);
    return *instance;
}

void APITokenService::saveValidatedToken(const Secret& token) {
    token_ = token;
    if (secrets_) secrets_->write(kSecretAccount, token, this, [](SecretStore::WriteResult) {});
    emit tokenChanged();
}

void APITokenService::removeStoredToken() {
    token_.reset();
    if (secrets_) secrets_->remove(kSecretAccount, this, [](SecretStore::WriteResult) {});
    emit tokenChanged();
}

void APITokenService::loadStoredToken(std::function<void()> done) {
    if (!secrets_) {
        if (done) done();
        return;
    }
    secrets_->read(kSecretAccount, this, [this, done](SecretStore::ReadResult result) {
        if (result.secret) {
            token_ = *result.secret;
            emit tokenChanged();
        }
        if (done) done();
    });
}
