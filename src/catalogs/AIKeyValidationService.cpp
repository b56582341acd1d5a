#include "catalogs/AIKeyValidationService.h"

#include "platform/Clock.h"
#include "platform/Platform.h"
#include "platform/SecretStore.h"

AIKeyValidationService::AIKeyValidationService(SecretStore* secrets, Clock& clock, QObject* parent)
    : QObject(parent), secrets_(secrets), clock_(clock) {}

AIKeyValidationService& AIKeyValidationService::shared() {
    static AIKeyValidationService* instance =
        new AIKeyValidationService(Platform::shared().secrets, *Platform::shared().clock);
    return *instance;
}

Secret AIKeyValidationService::loadAPIKey(const QString& forProvider) const {
    QMutexLocker locker(&mutex_);
    return keys_.value(forProvider);
}

void AIKeyValidationService::saveAPIKey(const Secret& key, const QString& forProvider) {
    {
        QMutexLocker locker(&mutex_);
        keys_.insert(forProvider, key);
        verifiedAt_.insert(forProvider, clock_.now());
    }
    if (secrets_) secrets_->write(secretAccount(forProvider), key, this, [](SecretStore::WriteResult) {});
}

void AIKeyValidationService::loadStoredKeys(const QStringList& providers) {
    if (!secrets_) return;
    for (const QString& provider : providers) {
        secrets_->read(secretAccount(provider), this, [this, provider](SecretStore::ReadResult result) {
            if (!result.secret) return;
            QMutexLocker locker(&mutex_);
            keys_.insert(provider, *result.secret);
        });
    }
}
