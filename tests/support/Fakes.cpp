/*
 * Keeps secrets and the login registration in memory and runs callbacks directly. With hold set,
 * secret reads, writes and removals are queued as closures, and release() replays them in order
 * through the same methods, so logging, failures and storage take effect at replay time. A failure
 * set by failWith() lasts until it is changed, whereas failNext fails one login item call.
 */
#include "support/Fakes.h"

#include <QPointer>
#include <utility>

namespace {
// A null guard can mean that no context was given or that it was destroyed; hadContext tells the
// two apart.
bool alive(bool hadContext, const QPointer<QObject>& guard) { return !hadContext || !guard.isNull(); }
}  // namespace

void FakeSecretStore::release() {
    // Cleared first, or the replayed calls would queue themselves again. Taking the list out of
    // held_ lets a callback queue new calls without changing the list being looped over.
    hold = false;
    const QList<std::function<void()>> calls = std::exchange(held_, {});
    for (const auto& call : calls) call();
}

void FakeSecretStore::read(const QString& account, QObject* context, std::function<void(ReadResult)> done) {
    if (hold) {
        QPointer<QObject> guard(context);
        const bool hasContext = context != nullptr;
        held_ << [this, account, guard, hasContext, done] {
            // A held read is dropped, unlogged and without its callback, when its context has died
            // in the meantime.
            if (!hasContext || guard) read(account, guard.data(), done);
        };
        return;
    }
    log << "read " + account;
    QPointer<QObject> guard(context);
    if (!alive(context != nullptr, guard)) return;
    ReadResult r;
    if (failure_ != Error::none) {
        r.error = failure_;
        r.message = failureMessage_;
    } else if (auto it = secrets_.constFind(account); it != secrets_.constEnd()) {
        r.secret = *it;
    } else {
        r.error = Error::notFound;
        r.message = QStringLiteral("No saved value was found in the keyring.");
    }
    done(std::move(r));
}

void FakeSecretStore::write(const QString& account, const Secret& secret, QObject*,
                            std::function<void(WriteResult)> done) {
    if (hold) {
        // The context is not kept: a held write runs and reports even if the caller's object is
        // gone.
        held_ << [this, account, secret, done] { write(account, secret, nullptr, done); };
        return;
    }
    log << "write " + account;
    WriteResult r;
    if (failure_ != Error::none) {
        r.error = failure_;
        r.message = failureMessage_;
    } else {
        secrets_.insert(account, secret);
    }
    done(std::move(r));
}

void FakeSecretStore::remove(const QString& account, QObject*, std::function<void(WriteResult)> done) {
    if (hold) {
        held_ << [this, account, done] { remove(account, nullptr, done); };
        return;
    }
    log << "remove " + account;
    WriteResult r;
    if (failure_ != Error::none) {
        r.error = failure_;
        r.message = failureMessage_;
    } else {
        secrets_.remove(account);
    }
    done(std::move(r));
}

void FakeSecretStore::probe(QObject*, std::function<void(bool)> done) {
    // Answers at once even while hold is set or a failure is active.
    log << "probe";
    done(answersProbe);
}

void FakeSecretStore::failWith(Error error, QString message) {
    failure_ = error;
    failureMessage_ = std::move(message);
}

LoginItems::Result FakeLoginItems::registerAtLogin() {
    log << "register";
    // A refused call is already logged, but registered_ keeps its value.
    if (failNext) {
        failNext = false;
        return {false, QStringLiteral("registration refused")};
    }
    registered_ = true;
    return {};
}

LoginItems::Result FakeLoginItems::unregisterAtLogin() {
    log << "unregister";
    if (failNext) {
        failNext = false;
        return {false, QStringLiteral("unregistration refused")};
    }
    registered_ = false;
    return {};
}
