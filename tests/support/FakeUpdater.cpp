/*
 * Keeps the callbacks handed to start() and plays update reports through them; a report whose
 * callback is unset does nothing.
 */
#include "support/FakeUpdater.h"

void FakeUpdater::start(Delegate delegate) {
    log << "start";
    delegate_ = std::move(delegate);
}

void FakeUpdater::reportFound(const QString& version) const {
    if (delegate_.didFindValidUpdate) delegate_.didFindValidUpdate(version);
}

void FakeUpdater::reportNotFound() const {
    if (delegate_.didNotFindUpdate) delegate_.didNotFindUpdate();
}
