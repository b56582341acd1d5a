/*
 * Answers within the call itself and numbers a notification by its place in the list, so the first
 * gets 1.
 */
#include "support/FakeNotifier.h"

void FakeNotifier::post(const QString& summary, const QString& body, std::function<void(std::optional<quint32>)> done) {
    if (serverRuns) posted.append({summary, body});
    if (done) done(serverRuns ? std::optional<quint32>(quint32(posted.size())) : std::nullopt);
}

void FakeNotifier::hasPermission(std::function<void(bool)> done) {
    ++permissionQuestions;
    if (done) done(serverRuns);
}
