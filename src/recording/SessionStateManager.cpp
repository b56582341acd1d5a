/*
 * Keeps one current state and ties its end to a token's lifetime. Starting an activity publishes
 * its state and returns a token whose callback leads back to endActivity.
 */
#include "recording/SessionStateManager.h"

#include "platform/Log.h"

#include <QPointer>

SessionStateManager::SessionStateManager(QObject* parent) : QObject(parent) {}

SessionStateManager& SessionStateManager::shared() {
    static SessionStateManager* instance = new SessionStateManager();
    return *instance;
}

ActivityTokenRef SessionStateManager::startActivity(const SessionState& state) {
    Log::line(QStringLiteral("🏗️ SessionManager: Starting activity ") + state.description());
    setCurrentState(state);
    // The token may outlive the manager; the guarded pointer turns null then, and the callback
    // does nothing.
    QPointer<SessionStateManager> self(this);
    return std::make_shared<ActivityToken>([self, state] {
        if (self) self->endActivity(state);
    });
}

void SessionStateManager::endActivity(const SessionState& state) {
    Log::line(QStringLiteral("🏗️ SessionManager: Ending activity ") + state.description());
    // If activity A is replaced by a different B, dropping A's token finds B here and leaves it
    // alone.
    if (currentState_ == state) {
        Log::line(QStringLiteral("   ✅ Reverting to .idle"));
        setCurrentState(SessionState::idle());
    } else {
        Log::line(QStringLiteral("   ⚠️ State already changed to ") + currentState_.description() +
                  QStringLiteral(" - ignoring endActivity"));
    }
}

void SessionStateManager::setCurrentState(const SessionState& state) {
    currentState_ = state;
    emit currentStateChanged(currentState_);
}
