/*
 * Reads, writes and removes secrets in the desktop keyring through QtKeychain jobs, and turns
 * their failures into error kinds and sentences for the user. Each operation builds a job,
 * connects its handler and starts it from the event loop; the result arrives later through the
 * done callback, unless the caller's context object has died by then. A job's error code is sorted
 * first, and its text decides only where the code is too general. A read that finds nothing asks
 * the Secret Service over D-Bus whether the item sits in a locked keyring before reporting it as
 * missing.
 */
#include "platform/linux/KeychainSecretStore.h"

#include "platform/Log.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QPointer>
#include <qt6keychain/keychain.h>
#include <QTimer>

namespace {
// Translates only what the code alone settles. The rest becomes other, which tells classify to
// look at the error text.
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
    // The job deletes itself after finished, so handlers take what they need from it while they
    // run and must not keep the pointer for later.
    job->setAutoDelete(true);
    // Without this fallback QtKeychain reports an error when there is no keyring, rather than
    // storing the secret unencrypted in a settings file.
    job->setInsecureFallback(false);
    return job;
}

SecretStore::Error classifyJob(QKeychain::Job* job) {
    return KeychainSecretStore::classify(mapError(job->error()), job->errorString());
}
}  // namespace

// A kind already known from the code wins over the text. The missing-keyring test comes before the
// others, so a message naming the service "org.freedesktop.secrets" gives unavailable even if it
// also mentions a timeout. Object paths are written with slashes and do not match that dotted
// name, so a missing collection still reaches the last test.
SecretStore::Error KeychainSecretStore::classify(Error mapped, const QString& detail) {
    if (mapped != Error::other) return mapped;
    const auto says = [&detail](const char* text) { return detail.contains(QLatin1String(text), Qt::CaseInsensitive); };
    // The daemon missing altogether comes as "other error"; so do a locked keyring, one
    // that did not answer and a cancelled prompt. Each is told apart so the user hears
    // what to do, and none is taken for a missing secret.
    if (meansNoKeyring(detail)) return Error::unavailable;
    if (says("IsLocked") || says("locked")) return Error::locked;
    if (says("NoReply") || says("Timeout") || says("timed out")) return Error::notAnswering;
    if (says("Dismissed") || says("cancelled") || says("canceled")) return Error::dismissed;
    // A new keyring's password prompt cancelled: the default collection was never made.
    if (says("Object does not exist at path") && says("/org/freedesktop/secrets/collection/"))
        return Error::dismissed;
    return Error::other;
}

// An unlocked match means the item could have been read, so it outweighs locked ones: 0 unlocked
// and 1 locked gives true, 1 and 1 gives false, and 0 and 0 gives false.
bool KeychainSecretStore::foundOnlyLocked(const QList<QString>& unlocked, const QList<QString>& locked) {
    return unlocked.isEmpty() && !locked.isEmpty();
}

bool KeychainSecretStore::meansNoKeyring(const QString& detail) {
    // Without a session bus GDBus says "Could not connect: ..."; without a Secret Service
    // on it the bus says the name has no owner.
    static const char* const kNoKeyring[] = {"org.freedesktop.secrets", "ServiceUnknown", "No keychain service",
                                             "not provided by any .service", "Could not connect",
                                             "Failed to connect", "NoServer", "Cannot autolaunch D-Bus"};
    // One matching fragment anywhere in the text is enough, whatever its case, since the wording
    // around it varies.
    for (const char* text : kNoKeyring)
        if (detail.contains(QLatin1String(text), Qt::CaseInsensitive)) return true;
    return false;
}

// Builds one sentence from the operation and the reason, then adds the detail. A read with
// Error::locked and no detail gives "Could not read from the system keyring: it is locked."
// Success gives an empty string, and a missing value has a sentence of its own without the detail.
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
    // The error kind decides first. The text tests further down serve an Error::other that was
    // passed in without going through classify, which would already have picked out the same
    // words.
    if (error == Error::unavailable)
        why = QStringLiteral("no keyring (Secret Service) answers on this desktop");
    else if (error == Error::denied)
        why = QStringLiteral("access was denied");
    else if (error == Error::locked)
        why = QStringLiteral("it is locked");
    else if (error == Error::notAnswering)
        why = QStringLiteral("it did not answer in time");
    else if (error == Error::dismissed)
        why = QStringLiteral("its prompt was cancelled");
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
    // The timer is the job's child, so it cannot outlive the job or fire for a deleted one.
    // Nothing starts until the thread's event loop runs.
    auto* timer = new QTimer(job);
    timer->setSingleShot(true);
    QObject::connect(timer, &QTimer::timeout, job, [job, timer] {
        // The timer is still emitting timeout here, so it is deleted later rather than on the
        // spot.
        timer->deleteLater();
        job->start();
    });
    timer->start(0);
}
}  // namespace

namespace {
// The Secret Service's SearchItems for the item QtKeychain keeps a secret in (attributes
// "server" and "user"); it neither unlocks nor prompts. `done(false)` when no Secret Service
// answers or the item is not there locked.
void askWhetherLocked(const QString& service, const QString& account, std::function<void(bool)> done) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    // Here done runs before the function returns; with a bus it runs later, from the watcher.
    if (!bus.isConnected()) {
        done(false);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.secrets"), QStringLiteral("/org/freedesktop/secrets"),
        QStringLiteral("org.freedesktop.Secret.Service"), QStringLiteral("SearchItems"));
    QMap<QString, QString> attributes{{QStringLiteral("server"), service}, {QStringLiteral("user"), account}};
    call << QVariant::fromValue(attributes);
    // No activation: a keyring that is not running holds nothing locked.
    call.setAutoStartService(false);
    constexpr int kSearchTimeoutMs = 5000;
    // The call does not block the thread. No reply within 5000 ms arrives as an error, which
    // counts as not locked.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, kSearchTimeoutMs));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [watcher, done] {
        watcher->deleteLater();
        const QDBusPendingReply<QList<QDBusObjectPath>, QList<QDBusObjectPath>> reply = *watcher;
        if (reply.isError()) {
            done(false);
            return;
        }
        // The reply holds two lists of object paths, the unlocked matches first and the locked
        // ones second; swapping them would invert the answer.
        QList<QString> unlocked, locked;
        for (const QDBusObjectPath& p : reply.argumentAt<0>()) unlocked << p.path();
        for (const QDBusObjectPath& p : reply.argumentAt<1>()) locked << p.path();
        done(KeychainSecretStore::foundOnlyLocked(unlocked, locked));
    });
}
}  // namespace

// Reports whether a process answers under the Secret Service's name, not whether its keyring is
// unlocked. Without a session bus done(false) is called at once, before this returns.
void KeychainSecretStore::probe(QObject* context, std::function<void(bool)> done) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        done(false);
        return;
    }
    QDBusMessage ping = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.secrets"),
                                                       QStringLiteral("/org/freedesktop/secrets"),
                                                       QStringLiteral("org.freedesktop.DBus.Peer"), QStringLiteral("Ping"));
    // The ping must not start the service it asks about, so one that is not running counts as
    // absent.
    ping.setAutoStartService(false);
    // A null guard alone could mean either that no context was given or that it has died. The flag
    // keeps them apart: without a context done is still called, with a dead one it is not.
    const bool hasContext = context != nullptr;
    QPointer<QObject> guard(context);
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(ping, kProbeTimeoutMs));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [watcher, hasContext, guard, done] {
        watcher->deleteLater();
        if (hasContext && !guard) return;
        done(!watcher->isError());
    });
}

KeychainSecretStore::KeychainSecretStore(QString service) : service_(std::move(service)) {}

// Up to two asynchronous steps: the keyring job, then the locked check when nothing was found.
// Either way done is called at most once.
void KeychainSecretStore::read(const QString& account, QObject* context, std::function<void(ReadResult)> done) {
    auto* job = makeJob<QKeychain::ReadPasswordJob>(service_);
    job->setKey(account);
    const bool hasContext = context != nullptr;
    QPointer<QObject> guard(context);
    // Copied so that the handler does not touch this store, which may be gone when the job
    // finishes.
    const QString service = service_;
    QObject::connect(job, &QKeychain::Job::finished, [job, hasContext, guard, service, account, done = std::move(done)] {
        if (hasContext && guard.isNull()) return;
        ReadResult result;
        result.error = classifyJob(job);
        result.message = describe(Operation::read, result.error, job->errorString());
        if (result.ok()) result.secret = Secret(job->textData());
        if (result.error != Error::notFound) {
            done(std::move(result));
            return;
        }
        // A lookup whose unlock prompt was cancelled finds nothing, the same answer as for
        // no secret: ask the keyring, without unlocking, whether it holds the item locked.
        askWhetherLocked(service, account, [hasContext, guard, result, done](bool locked) {
            // The context may have died during the second wait, so the first check does not cover
            // this one.
            if (hasContext && guard.isNull()) return;
            ReadResult r = result;
            if (locked) {
                Log::line(QStringLiteral("🔐 Keyring: the secret is there, in a locked keyring"));
                r.error = Error::locked;
                // The job's own text speaks of a missing entry and would contradict the new
                // reason, so no detail is passed.
                r.message = describe(Operation::read, Error::locked, QString());
            }
            done(std::move(r));
        });
    });
    // Started last, with the handler already connected, so the result cannot be missed.
    startWhenIdle(job);
}

void KeychainSecretStore::write(const QString& account, const Secret& secret, QObject* context,
                                std::function<void(WriteResult)> done) {
    auto* job = makeJob<QKeychain::WritePasswordJob>(service_);
    job->setKey(account);
    // The job carries its own plain copy of the secret, because it starts only after this method
    // has returned.
    job->setTextData(secret.reveal());
    const bool hasContext = context != nullptr;
    QPointer<QObject> guard(context);
    QObject::connect(job, &QKeychain::Job::finished, [job, hasContext, guard, done = std::move(done)] {
        if (hasContext && guard.isNull()) return;
        WriteResult result;
        result.error = classifyJob(job);
        result.message = describe(Operation::write, result.error, job->errorString());
        done(std::move(result));
    });
    startWhenIdle(job);
}

// Removing an absent secret counts as success, so a repeated remove reports no error.
void KeychainSecretStore::remove(const QString& account, QObject* context, std::function<void(WriteResult)> done) {
    auto* job = makeJob<QKeychain::DeletePasswordJob>(service_);
    job->setKey(account);
    const bool hasContext = context != nullptr;
    QPointer<QObject> guard(context);
    QObject::connect(job, &QKeychain::Job::finished, [job, hasContext, guard, done = std::move(done)] {
        if (hasContext && guard.isNull()) return;
        WriteResult result;
        result.error = classifyJob(job);
        // This must come before describe, which then returns an empty message for none instead of
        // the sentence about a missing value.
        if (result.error == Error::notFound) result.error = Error::none;
        result.message = describe(Operation::remove, result.error, job->errorString());
        done(std::move(result));
    });
    startWhenIdle(job);
}
