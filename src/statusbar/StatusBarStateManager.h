#pragma once
#include "platform/Clock.h"
#include "statusbar/BasicStateRequest.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <cstdint>

// The status-state arbiter: every component asks for what the status item should
// show under its own requester id; the highest-priority request wins, the newest
// among equals, and idle shows when nobody asks. Main thread only.
class StatusBarStateManager : public QObject {
    Q_OBJECT
public:
    explicit StatusBarStateManager(Clock& clock, QObject* parent = nullptr);
    static StatusBarStateManager& shared();

    // Replaces the requester's earlier request.
    void requestState(const BasicStateRequest& request);
    void requestIdleState(StatePriority priority, const QString& requesterId);
    void requestTranscribingState(const QString& requesterId);
    // An id without a request is ignored.
    void removeStateRequest(const QString& requesterId);

    const StatusBarState& currentState() const { return currentState_; }
    // The live requests, the winner first.
    QList<BasicStateRequest> requests() const;

signals:
    void stateChanged(const StatusBarState& state);

private:
    struct StateContext {
        BasicStateRequest request;
        QDateTime startTime;
        std::uint64_t order = 0;  // storing order; breaks ties between equal start times
        Clock::TimerId timer = Clock::kNoTimer;
    };
    QList<const StateContext*> rankedContexts() const;
    void evaluateAndUpdateState();

    Clock& clock_;
    QHash<QString, StateContext> activeStateContexts_;
    std::uint64_t nextOrder_ = 1;
    StatusBarState currentState_ = StatusBarState::idle();
};
