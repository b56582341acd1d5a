#pragma once
#include "platform/Secret.h"

#include <QDateTime>
#include <QHash>
#include <QMutex>
#include <QObject>

class Clock;
class SecretStore;

// The user's own keys for AI providers. Keys live in the keychain; the copy in
// memory lets the upload read them from its worker thread.
class AIKeyValidationService : public QObject {
    Q_OBJECT
public:
    AIKeyValidationService(SecretStore* secrets, Clock& clock, QObject* parent = nullptr);
    static AIKeyValidationService& shared();

    // The stored key for that provider; empty when none. Any thread.
    Secret loadAPIKey(const QString& forProvider) const;
    // Stores the key and records the verification time. Main thread.
    void saveAPIKey(const Secret& key, const QString& forProvider);
    // Reads the stored keys of these providers into memory (start-up).
    void loadStoredKeys(const QStringList& providers);

    static QString secretAccount(const QString& provider) { return QStringLiteral("ai_key_") + provider; }

private:
    SecretStore* secrets_;
    Clock& clock_;
    mutable QMutex mutex_;
    QHash<QString, Secret> keys_;
    QHash<QString, QDateTime> verifiedAt_;
};
