/*
 * Serves contact requests from what the test has set, fixing the result at the call and handing it
 * over later from the event loop.
 */
#include "support/FakeContacts.h"

#include <QPointer>

Contacts::AuthorizationStatus FakeContacts::authorizationStatus() { return status; }

void FakeContacts::fetch(int limit, QObject* context, std::function<void(const FetchResult&)> done) {
    fetchLimits << limit;
    FetchResult result;
    result.error = error;
    if (!error) result.contacts = contacts.mid(0, qMax(0, limit));
    // Tells a context never given, which always gets its answer, from one destroyed meanwhile.
    const bool hasContext = context != nullptr;
    QPointer<QObject> guard(context);
    QMetaObject::invokeMethod(
        this,
        [result, hasContext, guard, done] {
            if (hasContext && !guard) return;
            if (done) done(result);
        },
        Qt::QueuedConnection);
}
