/*
 * Keeps one stored request per requester id and reduces that table to a single displayed state.
 * Storing, replacing, removing or timing out a request leads into the same evaluation, which ranks
 * the table, checks the step from what is shown, applies the rate limit and only then commits,
 * signals and draws. A winner that is refused or held back leaves the table untouched, so a later
 * evaluation can still show it. Animated states run a frame timer that re-arms itself, redraws and
 * counts frames for the safety stop. The frame path and the evaluation path share that count and
 * the displayed state, and both take their time from the injected clock.
 */
#include "statusbar/StatusBarStateManager.h"

#include "app/AppConfiguration.h"
#include "model/SessionState.h"
#include "platform/Log.h"
#include "platform/Platform.h"
#include "recording/SessionStateManager.h"
#include "statusbar/StatusBarIconTarget.h"

#include <algorithm>
#include <cmath>

namespace {
const QString kSessionRequester = QStringLiteral("SessionManager_Sync");
const QString kSafetyRequester = QStringLiteral("StatusBarManager-Safety");
// This id and the next are only looked up here, never filed, so the stuck-state guard works just
// for requests stored under exactly these strings.
const QString kKeyboardRequester = QStringLiteral("KeyboardMonitor");
const QString kRecorderRequester = QStringLiteral("AudioRecorder");

using Kind = StatusBarState::Kind;

bool debugEnabled() { return AppConfiguration::Features::Debug::showDebugOptions(); }

QString describe(const StatusBarState& state) {
    switch (state.kind()) {
    case Kind::waitingForLongPress:
        return QStringLiteral("waitingForLongPress(progress: %1)").arg(state.progress());
    case Kind::handsFree:
    case Kind::intentHandsFree:
        return QStringLiteral("%1(timeRemaining: %2, isTranslation: %3)")
            .arg(state.caseName())
            .arg(state.timeRemaining())
            .arg(state.isTranslation() ? QStringLiteral("true") : QStringLiteral("false"));
    default:
        return state.caseName();
    }
}

// Resting states: a change to one of them waits for the rate interval.
bool isRateLimited(Kind kind) {
    // Recording, transcribing and offlineRecording are not listed, so they are shown without
    // waiting for the interval.
    return kind == Kind::idle || kind == Kind::offline || kind == Kind::waitingForLongPress ||
           kind == Kind::handsFree || kind == Kind::intentHandsFree;
}

bool isAnimated(Kind kind) {
    return kind == Kind::waitingForLongPress || kind == Kind::handsFree || kind == Kind::intentHandsFree ||
           kind == Kind::recording || kind == Kind::transcribing;
}

// States that may last long by design: the safety stop leaves them alone.
bool mayLastLong(Kind kind) {
    return kind == Kind::recording || kind == Kind::handsFree || kind == Kind::intentHandsFree;
}

std::int64_t millisecondsFor(double seconds) {
    // NaN, infinity, zero and negative values all become 0, so a timeout with such a value fires
    // at once instead of never. 0.005 gives 5.
    if (!std::isfinite(seconds) || seconds <= 0) return 0;
    // Far beyond any request's life; keeps the conversion defined.
    return static_cast<std::int64_t>(std::llround(std::min(seconds, 1e9) * 1000.0));
}
}  // namespace

// The last change counts as happening at construction, so a resting state other than idle
// requested in the first 5 ms is held back too.
StatusBarStateManager::StatusBarStateManager(Clock& clock, SessionStateManager* sessions, QObject* parent)
    : QObject(parent), clock_(clock), lastStateChangeMs_(clock.monotonicMs()) {
    Log::line(QStringLiteral("📊 StatusBarStateManager initialized"));
    if (sessions) {
        connect(sessions, &SessionStateManager::currentStateChanged, this,
                [this](const SessionState& state) { handleSessionState(state); });
        // The signal reports later changes only; a session already recording at this point would
        // otherwise stay unseen until its next change.
        handleSessionState(sessions->currentState());
    }
}

StatusBarStateManager::~StatusBarStateManager() {
    // These callbacks capture this, so they are cancelled before the members go. Requests without
    // a timeout pass kNoTimer here, which Clock::cancel has to accept.
    for (const StateContext& context : std::as_const(activeStateContexts_)) clock_.cancel(context.timer);
    clock_.cancel(animationTimer_);
    clock_.cancel(deferredEvaluation_);
}

StatusBarStateManager& StatusBarStateManager::shared() {
    // Made on first use and never deleted, so the destructor does not run for it at exit. The
    // platform clock must be set before the first call, because it is dereferenced here.
    static auto* instance = new StatusBarStateManager(*Platform::shared().clock, &SessionStateManager::shared());
    return *instance;
}

// The session occupies a single table entry: processing replaces the recording request because
// both use the same id, and idle or error removes it, which lets the other requesters' states show
// through.
void StatusBarStateManager::handleSessionState(const SessionState& state) {
    switch (state.kind()) {
    case SessionState::Kind::recording:
        requestState(BasicStateRequest{StatusBarState::recording(), StatePriority::high, kSessionRequester,
                                       std::nullopt});
        break;
    case SessionState::Kind::processing: requestTranscribingState(kSessionRequester); break;
    case SessionState::Kind::idle:
    case SessionState::Kind::error: removeStateRequest(kSessionRequester); break;
    }
}

void StatusBarStateManager::requestState(const BasicStateRequest& request) {
    if (debugEnabled())
        Log::line(QStringLiteral("📊 State request: ") + describe(request.requestedState) +
                  QStringLiteral(" from ") + request.requesterId + QStringLiteral(" (priority: ") +
                  statePriorityName(request.priority) + QStringLiteral(")"));
    StateContext context{request, clock_.now(), nextOrder_++, Clock::kNoTimer};
    if (request.timeout) {
        const QString requesterId = request.requesterId;
        const std::uint64_t order = context.order;
        // The callback carries the id and order rather than a pointer to the entry, because the
        // hash may move or replace its entries before the timer fires.
        context.timer = clock_.singleShot(millisecondsFor(*request.timeout), this,
                                          [this, requesterId, order] { removeTimedOutRequest(requesterId, order); });
    }
    auto existing = activeStateContexts_.find(request.requesterId);
    // The replaced request's timer goes with it; insert below overwrites the entry and its timer
    // id, after which it could no longer be cancelled.
    if (existing != activeStateContexts_.end()) clock_.cancel(existing->timer);
    activeStateContexts_.insert(request.requesterId, context);
    evaluateAndUpdateState();
}

void StatusBarStateManager::removeTimedOutRequest(const QString& requesterId, std::uint64_t order) {
    // Only the request that armed this timer: a newer one of the same requester stays.
    const auto it = activeStateContexts_.constFind(requesterId);
    if (it == activeStateContexts_.constEnd() || it->order != order) return;
    removeStateRequest(requesterId);
}

// Files idle as an ordinary request instead of withdrawing one. It hides requests of lower
// priority and stays in the table until its requester replaces or removes it or the table is
// cleared.
void StatusBarStateManager::requestIdleState(StatePriority priority, const QString& requesterId) {
    const bool debug = debugEnabled();
    if (debug) {
        Log::line(QStringLiteral("📊 Idle state requested by ") + requesterId);
        debugCurrentState();
    }
    requestState(BasicStateRequest{StatusBarState::idle(), priority, requesterId, std::nullopt});
    if (debug) {
        Log::line(QStringLiteral("📊 After idle request from ") + requesterId);
        debugCurrentState();
    }
}

void StatusBarStateManager::requestTranscribingState(const QString& requesterId) {
    const bool debug = debugEnabled();
    if (debug) {
        Log::line(QStringLiteral("📊 Transcribing state requested by ") + requesterId);
        debugCurrentState();
    }
    requestState(BasicStateRequest{StatusBarState::transcribing(), StatePriority::high, requesterId, std::nullopt});
    if (debug) {
        Log::line(QStringLiteral("📊 After transcribing request from ") + requesterId);
        debugCurrentState();
    }
}

void StatusBarStateManager::removeStateRequest(const QString& requesterId) {
    Log::line(QStringLiteral("📊 Removing state request from: ") + requesterId);
    auto existing = activeStateContexts_.find(requesterId);
    if (existing != activeStateContexts_.end()) {
        clock_.cancel(existing->timer);
        activeStateContexts_.erase(existing);
    }
    evaluateAndUpdateState();
}

void StatusBarStateManager::clearAllStates() {
    for (const StateContext& context : std::as_const(activeStateContexts_)) clock_.cancel(context.timer);
    activeStateContexts_.clear();
    // With the table empty the winner is idle, but the rate limit still applies, so the display
    // may follow a few milliseconds later.
    evaluateAndUpdateState();
}

void StatusBarStateManager::debugCurrentState() const {
    if (!debugEnabled()) return;
    Log::line(QStringLiteral("📊 Current state: ") + describe(currentState_) + QStringLiteral(", ") +
              QString::number(activeStateContexts_.size()) + QStringLiteral(" active requests"));
    for (const StateContext* context : rankedContexts())
        Log::line(QStringLiteral("   - ") + context->request.requesterId + QStringLiteral(": ") +
                  describe(context->request.requestedState) + QStringLiteral(" (") +
                  statePriorityName(context->request.priority) + QStringLiteral(")"));
}

// The pointers refer to entries inside the hash, so the list is only good until the table next
// changes; callers copy out what they need.
QList<const StatusBarStateManager::StateContext*> StatusBarStateManager::rankedContexts() const {
    QList<const StateContext*> ranked;
    ranked.reserve(activeStateContexts_.size());
    for (const StateContext& context : activeStateContexts_) ranked.append(&context);
    // Higher priority first; among equals the one stored later.
    std::sort(ranked.begin(), ranked.end(), [](const StateContext* a, const StateContext* b) {
        if (a->request.priority != b->request.priority) return a->request.priority > b->request.priority;
        if (a->startTime != b->startTime) return a->startTime > b->startTime;
        // Orders are unique, so the ranking never depends on the hash's iteration order. Two
        // requests of equal priority stored in the same millisecond with orders 7 and 8 rank 8
        // first.
        return a->order > b->order;
    });
    return ranked;
}

QList<BasicStateRequest> StatusBarStateManager::requests() const {
    QList<BasicStateRequest> result;
    for (const StateContext* context : rankedContexts()) result.append(context->request);
    return result;
}

// Picks the state to show, before any check of whether it may be shown now. The recorder and
// keyboard pair is tested ahead of the ranking, so the recorder's idle wins there whatever the
// priorities are, even over a third requester.
StatusBarState StatusBarStateManager::determineCurrentState() {
    if (activeStateContexts_.isEmpty()) return StatusBarState::idle();
    const auto recorder = activeStateContexts_.constFind(kRecorderRequester);
    const auto keyboard = activeStateContexts_.constFind(kKeyboardRequester);
    if (recorder != activeStateContexts_.constEnd() && keyboard != activeStateContexts_.constEnd() &&
        recorder->request.requestedState.kind() == Kind::idle &&
        keyboard->request.requestedState.kind() == Kind::recording) {
        Log::line(QStringLiteral(
            "🚨 STATE VALIDATION: AudioRecorder idle overrides KeyboardMonitor recording - clearing stuck state"));
        // Removal is put off because removeStateRequest evaluates again and would re-enter this
        // method from within the running evaluation. Until then the returned idle keeps the
        // keyboard's recording off the display.
        clock_.singleShot(kGuardRemovalDelayMs, this, [this] { removeStateRequest(kKeyboardRequester); });
        return StatusBarState::idle();
    }
    // The empty table returned above, so first() has an entry.
    return rankedContexts().first()->request.requestedState;
}

// Idle and the offline and hands-free kinds can be entered from anywhere; the other three depend
// on what is shown. Transcribing cannot go straight to recording, for example: idle or a
// hands-free state has to be displayed in between.
bool StatusBarStateManager::isValidTransition(const StatusBarState& from, const StatusBarState& to) {
    const Kind f = from.kind();
    switch (to.kind()) {
    case Kind::idle:
    case Kind::offline:
    case Kind::offlineRecording:
    case Kind::handsFree:
    case Kind::intentHandsFree: return true;
    case Kind::waitingForLongPress: return f == Kind::idle || f == Kind::waitingForLongPress;
    case Kind::recording:
        return f == Kind::idle || f == Kind::waitingForLongPress || f == Kind::handsFree ||
               f == Kind::intentHandsFree;
    case Kind::transcribing:
        return f == Kind::idle || f == Kind::recording || f == Kind::handsFree || f == Kind::intentHandsFree;
    }
    return false;
}

// The one place where requests become a displayed change. The order matters: a refused transition
// must not arm the deferred timer, and the change time, history and state are updated only once
// both checks have passed.
void StatusBarStateManager::evaluateAndUpdateState() {
    const StatusBarState winner = determineCurrentState();
    if (winner == currentState_) {
        // Nothing changes, but an animated state is redrawn at once; the frame count is not
        // advanced by this.
        updateAnimationFrame();
        return;
    }
    if (!isValidTransition(currentState_, winner)) {
        Log::line(QStringLiteral("⚠️ Invalid state transition from ") + describe(currentState_) +
                  QStringLiteral(" to ") + describe(winner) + QStringLiteral(" - blocking"));
        // The old state stays on screen even if its own request is gone. The refused request is
        // kept and gets another chance whenever the table is evaluated again.
        return;
    }
    const std::int64_t now = clock_.monotonicMs();
    const std::int64_t minIntervalMs = millisecondsFor(kMinStateChangeInterval);
    // With the last change at 1000 ms and now at 1002, a change to idle waits 1000 + 5 - 1002 = 3
    // ms. One pending timer is enough, since it decides from the table as it stands when it fires,
    // not from the winner held back here.
    if (isRateLimited(winner.kind()) && now - lastStateChangeMs_ < minIntervalMs) {
        // Held back, not dropped: nothing else may come to decide again.
        if (deferredEvaluation_ == Clock::kNoTimer)
            deferredEvaluation_ = clock_.singleShot(lastStateChangeMs_ + minIntervalMs - now, this, [this] {
                deferredEvaluation_ = Clock::kNoTimer;
                evaluateAndUpdateState();
            });
        return;
    }
    if (debugEnabled())
        Log::line(QStringLiteral("📊 State changing from ") + describe(currentState_) + QStringLiteral(" to ") +
                  describe(winner));
    lastStateChangeMs_ = now;
    stateHistory_.append(currentState_);
    while (stateHistory_.size() > kHistoryLimit) stateHistory_.removeFirst();
    // Set before the signal, so a slot that reads currentState() sees the new state.
    currentState_ = winner;
    // The stuck-state count starts again with every displayed change.
    animationStep_ = 0;
    emit currentStateChanged(currentState_);
    if (isAnimated(winner.kind()))
        startAnimation();
    else
        stopAnimation();
    draw(currentState_);
}

// A running timer is left alone, so going from recording to transcribing keeps the frame rhythm;
// the evaluation has already reset the step count for the new state.
void StatusBarStateManager::startAnimation() {
    if (animationTimer_ != Clock::kNoTimer) return;
    animationStep_ = 0;
    animationStartMs_ = clock_.monotonicMs();
    animationTicks_ = 0;
    scheduleFrame();
    Log::line(QStringLiteral("🎬 Animation started by StatusBarStateManager (30fps)"));
}

void StatusBarStateManager::stopAnimation() {
    if (animationTimer_ == Clock::kNoTimer) return;
    clock_.cancel(animationTimer_);
    animationTimer_ = Clock::kNoTimer;
    animationStep_ = 0;
    Log::line(QStringLiteral("🛑 Animation stopped by StatusBarStateManager"));
}

void StatusBarStateManager::scheduleFrame() {
    // Frame k falls at k/30 s after the start, so whole milliseconds never drift.
    const std::int64_t due =
        animationStartMs_ + static_cast<std::int64_t>(std::llround((animationTicks_ + 1) * 1000.0 / kFramesPerSecond));
    // A frame that is already overdue gets a delay of 0. From the start, frames are due at 33, 67
    // and 100 ms, whereas a fixed 33 ms step would reach only 99 by the third.
    animationTimer_ = clock_.singleShot(std::max<std::int64_t>(0, due - clock_.monotonicMs()), this, [this] {
        ++animationTicks_;
        // The next frame is armed before this one is handled, so that a stop inside animateFrame
        // cancels it. Armed afterwards, it would restart an animation that had just been stopped.
        scheduleFrame();
        animateFrame();
    });
}

// Steps count frames since the last displayed change and feed the safety stop, while ticks count
// since the animation started and set the due times.
void StatusBarStateManager::animateFrame() {
    ++animationStep_;
    if (activeStateContexts_.isEmpty()) {
        Log::line(QStringLiteral("⚠️ Animation running with no active contexts - stopping animation"));
        stopAnimation();
        // Goes to idle directly, past the transition check, the rate limit and the history.
        currentState_ = StatusBarState::idle();
        emit currentStateChanged(currentState_);
        draw(currentState_);
        return;
    }
    updateAnimationFrame();
}

void StatusBarStateManager::updateAnimationFrame() {
    // Frame 301 in the same state trips this, about 10 seconds at 30 frames per second. Of the
    // animated kinds, only waitingForLongPress and transcribing can be stopped this way.
    if (animationStep_ > kSafetyFrames && !mayLastLong(currentState_.kind())) {
        Log::line(QStringLiteral("⚠️ Animation running too long - likely stuck state, stopping"));
        // Stopping also zeroes the step count, so the evaluations started by the next two calls do
        // not land in this branch again.
        stopAnimation();
        clearAllStates();
        requestIdleState(StatePriority::normal, kSafetyRequester);
        return;
    }
    if (isAnimated(currentState_.kind())) draw(currentState_);
}

void StatusBarStateManager::draw(const StatusBarState& state) {
    // Without a target the drawing is skipped, but state, signal and timers carry on as usual.
    if (statusBarManager) statusBarManager->updateStatusBarIcon(state);
}
