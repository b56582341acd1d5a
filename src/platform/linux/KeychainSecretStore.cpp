#include "platform/linux/KeychainSecretStore.h"

#include <QPointer>
#include <qt6keychain/keychain.h>

namespace {
SecretStore::Error mapError(QKeychain::Error error) {
    switch (error) {
    case QKeychain::NoError:
        return SecretStore::Error::none;
    case QKeychain::EntryNotFound:
        return SecretStore::Error::notFound;
    case QKeychain::AccessDenied:
    case QKeychain::AccessDeniedByUser:
        return SecretStore::Error::denied;
    case QKeychain::NoBackendAvailable:
    case QKeychain::NotImplemented:
        return SecretStore::Error::unavailable;
    default:
        return SecretStore::Error::other;
    }
}

QString describe(SecretStore::Error error, const QString& detail) {
    switch (error) {
    case SecretStore::Error::none:
        return {};
    case SecretStore::Error::notFound:
        return QStringLiteral("No saved value was found in the keyring.");
    case SecretStore::Error::unavailable:
        return QStringLiteral("The system keyring (Secret Service) is not available: %1").arg(detail);
    case SecretStore::Error::denied:
        return QStringLiteral("Access to the system keyring was denied.");
    case SecretStore::Error::other:
        break;
    }
    return QStringLiteral("The system keyring reported an error: %1").arg(detail);
}

template <typename Job>
Job* makeJob(const QString& service) {
    auto* job = new Job(service);
    job->setAutoDelete(true);
    job->setInsecureFallback(false);
    return job;
}

// Secret Service answers "other error" when the daemon is missing altogether;
// those are reported as unavailable so callers can tell the user what to do.
SecretStore::Error classify(QKeychain::Job* job) {
    SecretStore::Error e = mapError(job->error());
    if (e == SecretStore::Error::other) {
        const QString text = job->errorString();
        if (text.contains("org.freedesktop.secrets", Qt::CaseInsensitive) ||
            text.contains("ServiceUnknown", Qt::CaseInsensitive) ||
            text.contains("No keychain service", Qt::CaseInsensitive) ||
            text.contains("not provided by any .service", Qt::CaseInsensitive))
            e = SecretStore::Error::unavailable;
    }
    return e;
}
}  // namespace

KeychainSecretStore::KeychainSecretStore(QString service) : service_(std::move(service)) {}

void KeychainSecretStore::read(const QString& account, QObject* context, std::function<void(ReadResult)> done) {
    auto* job = makeJob<QKeychain::ReadPasswordJob>(service_);
    job->setKey(account);
    const bool hasContext = context != nullptr;
    QPointer<QObject> guard(context);
    QObject::connect(job, &QKeychain::Job::finished, [job, hasContext, guard, done = std::move(done)] {
        if (hasContext && guard.isNull()) return;
        ReadResult result;
        result.error = classify(job);
        result.message = describe(result.error, job->errorString());
        if (result.ok()) result.secret = Secret(job->textData());
        done(std::move(result));
    });
    job->start();
}

void KeychainSecretStore::write(const QString& account, const Secret& secret, QObject* context,
                                std::function<void(WriteResult)> done) {
    auto* job = makeJob<QKeychain::WritePasswordJob>(service_);
    job->setKey(account);
    job->setTextData(secret.reveal());
    const bool hasContext = context != nullptr;
    QPointer<QObject> guard(context);
    QObject::connect(job, &QKeychain::Job::finished, [job, hasContext, guard, done = std::move(done)] {
        if (hasContext && guard.isNull()) return;
        WriteResult result;
        result.error = classify(job);
        result.message = describe(result.error, job->errorString());
        done(std::move(result));
    });
    job->start();
}

void KeychainSecretStore::remove(const QString& account, QObject* context, std::function<void(WriteResult)> done) {
    auto* job = makeJob<QKeychain::DeletePasswordJob>(service_);
    job->setKey(account);
    const bool hasContext = context != nullptr;
    QPointer<QObject> guard(context);
    QObject::connect(job, &QKeychain::Job::finished, [job, hasContext, guard, done = std::move(done)] {
        if (hasContext && guard.isNull()) return;
        WriteResult result;
        result.error = classify(job);
        if (result.error == Error::notFound) result.error = Error::none;
        result.message = describe(result.error, job->errorString());
        done(std::move(result));
    });
    job->start();
}
