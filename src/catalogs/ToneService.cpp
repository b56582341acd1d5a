#include "catalogs/ToneService.h"

#include <QMetaObject>

ToneService& ToneService::shared() {
    static ToneService* instance = new ToneService;
    return *instance;
}

void ToneService::fetchTones(std::function<void()> done) {
    // Queued for the same reason as the language fetch: `done` never runs inside the call.
    if (!done) return;
    QMetaObject::invokeMethod(this, [done = std::move(done)] { done(); }, Qt::QueuedConnection);
}
