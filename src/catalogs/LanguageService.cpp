#include "catalogs/LanguageService.h"

#include <QMetaObject>

LanguageService& LanguageService::shared() {
    static LanguageService* instance = new LanguageService;
    return *instance;
}

void LanguageService::fetchLanguages(std::function<void()> done) {
    // Queued even with nothing to fetch: callers rely on `done` never running
    // inside the call, as it will not once the fetch goes to the network.
    if (!done) return;
    QMetaObject::invokeMethod(this, [done = std::move(done)] { done(); }, Qt::QueuedConnection);
}
