#pragma once
#include "model/SessionState.h"
#include "recording/ActivityToken.h"

#include <QObject>

// Publishes what the dictation session is doing. The recording controller
// changes it only through activities: starting one publishes its state; when
// its token is dropped the state returns to idle, unless a later activity has
// replaced it meanwhile. Main thread only.
class SessionStateManager : public QObject {
    Q_OBJECT
public:
    explicit SessionStateManager(QObject* parent = nullptr);
    static SessionStateManager& shared();

    const SessionState& currentState() const { return currentState_; }

    [[nodiscard]] ActivityTokenRef startActivity(const SessionState& state);
    void endActivity(const SessionState& state);

signals:
    void currentStateChanged(const SessionState& state);

private:
    void setCurrentState(const SessionState& state);
    SessionState currentState_ = SessionState::idle();
};
