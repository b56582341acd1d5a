#pragma once
#include "platform/Clock.h"
#include "statusbar/BasicStateRequest.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <cstdint>

class SessionState;
class SessionStateManager;
class StatusBarIconTarget;

// The status-state arbiter: every component asks for what the status item should
// show under its own requester id; the highest priority wins, the newest among
// equals, and idle shows when nobody asks. Changes that make no sense from what is
// shown are refused, changes back to a resting state come at most every 5 ms, and
// an animated state that stays on screen far too long is cleared. Main thread only.
class StatusBarStateManager : public QObject {
    Q_OBJECT
public:
    static constexpr double kMinStateChangeInterval = 0.005;
    static constexpr int kFramesPerSecond = 30;
    // More frames than this in one non-recording animated state means it is stuck.
    static constexpr int kSafetyFrames = 300;
    static constexpr int kHistoryLimit = 10;
    static constexpr std::int64_t kGuardRemovalDelayMs = 100;

    // With `sessions` the arbiter follows the dictation session's state.
    explicit StatusBarStateManager(Clock& clock, SessionStateManager* sessions = nullptr, QObject* parent = nullptr);
    ~StatusBarStateManager() override;
    static StatusBarStateManager& shared();

    // Replaces the requester's earlier request and decides again.
    void requestState(const BasicStateRequest& request);
    void requestIdleState(StatePriority priority, const QString& requesterId);
    void requestTranscribingState(const QString& requesterId);
    // Decides again whether or not the id had a request.
    void removeStateRequest(const QString& requesterId);
    void clearAllStates();
    // Prints the table when debug options are on.
    void debugCurrentState() const;

    const StatusBarState& currentState() const { return currentState_; }
    // Displayed states that were replaced, oldest first.
    const QList<StatusBarState>& stateHistory() const { return stateHistory_; }
    // The live requests, the winner first.
    QList<BasicStateRequest> requests() const;
    bool isAnimating() const { return animationTimer_ != Clock::kNoTimer; }
    int animationStep() const { return animationStep_; }

    // Whether the display may go from `from` to `to` (two different states).
    static bool isValidTransition(const StatusBarState& from, const StatusBarState& to);

    // The redraw target (the status item); not owned. It clears itself here when it goes.
    StatusBarIconTarget* statusBarManager = nullptr;

signals:
    void currentStateChanged(const StatusBarState& state);

private:
    struct StateContext {
        BasicStateRequest request;
        QDateTime startTime;
        std::uint64_t order = 0;  // storing order: the tie-break when start times are equal
        Clock::TimerId timer = Clock::kNoTimer;
    };
    QList<const StateContext*> rankedContexts() const;
    StatusBarState determineCurrentState();
    void evaluateAndUpdateState();
    void removeTimedOutRequest(const QString& requesterId, std::uint64_t order);
    void handleSessionState(const SessionState& state);

    void startAnimation();
    void stopAnimation();
    void scheduleFrame();
    void animateFrame();
    void updateAnimationFrame();
    void draw(const StatusBarState& state);

    Clock& clock_;
    QHash<QString, StateContext> activeStateContexts_;
    std::uint64_t nextOrder_ = 1;
    Clock::TimerId animationTimer_ = Clock::kNoTimer;
    int animationStep_ = 0;
    std::int64_t animationStartMs_ = 0;
    std::int64_t animationTicks_ = 0;
    std::int64_t lastStateChangeMs_ = 0;
    // A change the rate rule held back is decided again when the interval is over.
    Clock::TimerId deferredEvaluation_ = Clock::kNoTimer;
    StatusBarState currentState_ = StatusBarState::idle();
    QList<StatusBarState> stateHistory_;
};
