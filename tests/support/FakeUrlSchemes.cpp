#include "support/FakeUrlSchemes.h"

UrlSchemes::Result FakeUrlSchemes::registerHandler(const QString& scheme) {
    log << QStringLiteral("register %1").arg(scheme);
    if (!failNextWith.isEmpty()) return {false, std::exchange(failNextWith, QString())};
    defaults_.insert(scheme);
    return {};
}
