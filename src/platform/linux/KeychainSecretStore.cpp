#include "platform/linux/KeychainSecretStore.h"

#include <QPointer>
#include <qt6keychain/keychain.h>
#include <QTimer>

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
    if (e == SecretStore::Error::other && KeychainSecretStore::meansNoKeyring(job->errorString()))
        e = SecretStore::Error::unavailable;
    return e;
}
}  // namespace

bool KeychainSecretStore::meansNoKeyring(const QString& detail) {
    // Without a session bus GDBus says "Could not connect: ..."; without a Secret Service
    // on it the bus says the name has no owner.
    static const char* const kNoKeyring[] = {"org.freedesktop.secrets", "ServiceUnknown", "No keychain service",
                                             "not provided by any .service", "Could not connect",
                                             "Failed to connect", "NoServer", "Cannot autolaunch D-Bus"};
    for (const char* text : kNoKeyring)
        if (detail.contains(QLatin1String(text), Qt::CaseInsensitive)) return true;
    return false;
}

QString KeychainSecretStore::describe(Operation operation, Error error, const QString& detail) {
    if (error == Error::none) return {};
    if (error == Error::notFound) return QStringLiteral("No saved value was found in the keyring.");
    QString failed;
    switch (operation) {
    case Operation::read: failed = QStringLiteral("Could not read from the system keyring"); break;
    case Operation::write: failed = QStringLiteral("Could not save to the system keyring"); break;
    case Operation::remove: failed = QStringLiteral("Could not remove from the system keyring"); break;
    }
    QString why;
    const auto says = [&detail](const char* text) { return detail.contains(QLatin1String(text), Qt::CaseInsensitive); };
    if (error == Error::unavailable)
        why = QStringLiteral("no keyring (Secret Service) answers on this desktop");
    else if (error == Error::denied)
        why = QStringLiteral("access was denied");
    else if (says("locked"))
        why = QStringLiteral("it is locked");
    else if (says("NoReply") || says("Timeout") || says("timed out"))
        why = QStringLiteral("it did not answer in time");
    else if (says("Dismissed") || says("cancelled") || says("canceled"))
        why = QStringLiteral("the request was dismissed");
    else
        why = QStringLiteral("it reported an error");
    QString text = failed + QStringLiteral(": ") + why + QLatin1Char('.');
    if (!detail.trimmed().isEmpty()) text += QStringLiteral(" Details: ") + detail.trimmed();
    return text;
}

namespace {
// A job's start asks the desktop which keyring it has (over D-Bus, and the first
// loads a library): on a zero timer, so it runs once the main thread's posted work
// is through rather than prolonging that stretch. Jobs keep their order.
void startWhenIdle(QKeychain::Job* job) {
    auto* timer = new QTimer(job);
    timer->setSingleShot(true);
    QObject::connect(timer, &QTimer::timeout, job, [job, timer] {
        timer->deleteLater();
        job->start();
    });
    timer->start(0);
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
        result.message = describe(Operation::read, result.error, job->errorString());
        if (result.ok()) result.secret = Secret(job->textData());
        done(std::move(result));
    });
    startWhenIdle(job);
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
        result.message = describe(Operation::write, result.error, job->errorString());
        done(std::move(result));
    });
    startWhenIdle(job);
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
        result.message = describe(Operation::remove, result.error, job->errorString());
        done(std::move(result));
    });
    startWhenIdle(job);
}
