#include "support/Fakes.h"

#include <QPointer>

namespace {
bool alive(bool hadContext, const QPointer<QObject>& guard) { return !hadContext || !guard.isNull(); }
}  // namespace

void FakeSecretStore::read(const QString& account, QObject* context, std::function<void(ReadResult)> done) {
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

void FakeSecretStore::failWith(Error error, QString message) {
    failure_ = error;
    failureMessage_ = std::move(message);
}

LoginItems::Result FakeLoginItems::registerAtLogin() {
    log << "register";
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
