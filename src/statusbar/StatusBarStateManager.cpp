#include "statusbar/StatusBarStateManager.h"

#include "platform/Log.h"
#include "platform/Platform.h"

#include <algorithm>
#include <cmath>

StatusBarStateManager::StatusBarStateManager(Clock& clock, QObject* parent) : QObject(parent), clock_(clock) {}

StatusBarStateManager& StatusBarStateManager::shared() {
    static auto* instance = new StatusBarStateManager(*Platform::shared().clock);
    return *instance;
}

void StatusBarStateManager::requestState(const BasicStateRequest& request) {
    StateContext context{request, clock_.now(), nextOrder_++, Clock::kNoTimer};
    if (request.timeout) {
        const double seconds = std::isfinite(*request.timeout) ? std::max(0.0, *request.timeout) : 0.0;
        const QString requesterId = request.requesterId;
        // A replaced request cancels its timer, so this only ever withdraws its own request.
        context.timer = clock_.singleShot(static_cast<std::int64_t>(std::llround(seconds * 1000.0)), this,
                                          [this, requesterId] { removeStateRequest(requesterId); });
    }
    auto existing = activeStateContexts_.find(request.requesterId);
    if (existing != activeStateContexts_.end()) clock_.cancel(existing->timer);
    activeStateContexts_.insert(request.requesterId, context);
    evaluateAndUpdateState();
}

void StatusBarStateManager::requestIdleState(StatePriority priority, const QString& requesterId) {
    requestState(BasicStateRequest{StatusBarState::idle(), priority, requesterId, std::nullopt});
}

void StatusBarStateManager::requestTranscribingState(const QString& requesterId) {
    requestState(BasicStateRequest{StatusBarState::transcribing(), StatePriority::high, requesterId, std::nullopt});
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

QList<const StatusBarStateManager::StateContext*> StatusBarStateManager::rankedContexts() const {
    QList<const StateContext*> ranked;
    ranked.reserve(activeStateContexts_.size());
    for (const StateContext& context : activeStateContexts_) ranked.append(&context);
    // Higher priority first; among equals the one stored last.
    std::sort(ranked.begin(), ranked.end(), [](const StateContext* a, const StateContext* b) {
        if (a->request.priority != b->request.priority) return a->request.priority > b->request.priority;
        return a->order > b->order;
    });
    return ranked;
}

QList<BasicStateRequest> StatusBarStateManager::requests() const {
    QList<BasicStateRequest> result;
    for (const StateContext* context : rankedContexts()) result.append(context->request);
    return result;
}

void StatusBarStateManager::evaluateAndUpdateState() {
    const QList<const StateContext*> ranked = rankedContexts();
    const StatusBarState winner = ranked.isEmpty() ? StatusBarState::idle() : ranked.first()->request.requestedState;
    if (winner == currentState_) return;
    currentState_ = winner;
    emit stateChanged(currentState_);
}
