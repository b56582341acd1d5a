/*
 * Records scheme registrations under a mutex and answers from the set of schemes that registered
 * successfully.
 */
#include "support/FakeUrlSchemes.h"

UrlSchemes::Result FakeUrlSchemes::registerHandler(const QString& scheme) {
    std::lock_guard lock(mutex_);
    log_ << QStringLiteral("register %1").arg(scheme);
    // The exchange empties failNext_ while returning its text, so one preset error fails one
    // registration and leaves defaults_ unchanged.
    if (!failNext_.isEmpty()) return {false, std::exchange(failNext_, QString())};
    defaults_.insert(scheme);
    return {};
}

bool FakeUrlSchemes::isDefaultHandler(const QString& scheme) const {
    std::lock_guard lock(mutex_);
    return defaults_.contains(scheme);
}

void FakeUrlSchemes::failNextWith(const QString& error) {
    std::lock_guard lock(mutex_);
    failNext_ = error;
}

QStringList FakeUrlSchemes::log() const {
    std::lock_guard lock(mutex_);
    return log_;
}
