/*
 * Keeps at most one modal shown and a short list of waiting requests in priority order. A new
 * request is ignored if its id is already shown or waiting, shown at once if nothing is up, and
 * queued otherwise. Changes of the shown modal go through setCurrent, which tells the views. A
 * dismissal first clears the shown modal and then takes the next request from the front of the
 * queue; a timeout ends in the same path.
 */
#include "notify/ModalStateManager.h"

#include "platform/Clock.h"
#include "platform/Log.h"
#include "platform/Platform.h"

#include <QPointer>
#include <algorithm>

#include <QStringList>

// There is no default case, so a compiler can warn when a new ModalType has no name here. A value
// outside the enum gives an empty string.
QString modalTypeName(ModalType type) {
    switch (type) {
    case ModalType::onboarding: return QStringLiteral("onboarding");
    case ModalType::settings: return QStringLiteral("settings");
    case ModalType::error: return QStringLiteral("error");
    case ModalType::confirmation: return QStringLiteral("confirmation");
    case ModalType::permission: return QStringLiteral("permission");
    case ModalType::help: return QStringLiteral("help");
    }
    return {};
}

QString modalPriorityName(ModalPriority priority) {
    switch (priority) {
    case ModalPriority::low: return QStringLiteral("low");
    case ModalPriority::normal: return QStringLiteral("normal");
    case ModalPriority::high: return QStringLiteral("high");
    case ModalPriority::critical: return QStringLiteral("critical");
    }
    return {};
}

namespace {
QString boolText(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }
}  // namespace

ModalContext::ModalContext(ModalRequest r, Clock* clock, ModalStateManager* manager) : request(std::move(r)) {
    startTime = clock ? clock->now() : QDateTime::currentDateTime();
    // Without a timeout or a clock no timer is made, and the modal stays until something dismisses
    // it.
    if (!request.timeout || !clock) return;
    timerOwner_ = std::make_unique<QObject>();
    const QString id = request.modalId;
    QPointer<ModalStateManager> owner(manager);
    // Seconds become whole milliseconds with the rest cut off: 2.5 gives 2500. A negative timeout
    // such as -1 is raised to 0, so it is due at once.
    const auto ms = static_cast<std::int64_t>(std::max(0.0, *request.timeout) * 1000.0);
    // The callback holds the id and a guarded pointer, so it does not keep the manager alive and
    // only logs once the manager is gone.
    clock->singleShot(ms, timerOwner_.get(), [owner, id] {
        Log::line(QStringLiteral("⏰ Modal timeout for ") + id);
        if (owner) owner->dismissModal(id);
    });
}

// Destroying the owner takes the pending timer with it.
ModalContext::~ModalContext() = default;

ModalStateManager::ModalStateManager(QObject* parent) : QObject(parent) {
    Log::line(QStringLiteral("🏗️ ModalStateManager: Initialized"));
}

ModalStateManager& ModalStateManager::shared() {
    static auto* instance = new ModalStateManager();
    return *instance;
}

// The counter goes up before the duplicate check, so the numbers in the log count calls, not
// modals shown.
void ModalStateManager::requestModal(const ModalRequest& request) {
    Log::line(QStringLiteral("📱 🔥 MODAL REQUEST #") + QString::number(++requests_) + QStringLiteral(": ID: ") +
              request.modalId +
              QStringLiteral(", Type: ") + modalTypeName(request.modalType) + QStringLiteral(", Priority: ") +
              modalPriorityName(request.priority) + QStringLiteral(", Requester: ") + request.requesterId);
    if (hasDuplicateModal(request)) {
        Log::line(QStringLiteral("⚠️ ModalStateManager: Ignoring duplicate modal request for ") + request.modalId);
        return;
    }
    if (currentModal_)
        queueModal(request);
    else
        showModal(request);
}

// Compares ids only: a repeat with another type or priority is still ignored, and the entry
// already shown or waiting stays as it was.
bool ModalStateManager::hasDuplicateModal(const ModalRequest& request) const {
    if (currentModal_ && currentModal_->request.modalId == request.modalId) return true;
    for (const ModalRequest& waiting : modalQueue_)
        if (waiting.modalId == request.modalId) return true;
    return false;
}

void ModalStateManager::queueModal(const ModalRequest& request) {
    // The limit comes before priority: with five waiting, even a critical request is dropped and
    // no waiting one makes room for it.
    if (modalQueue_.size() >= maxQueueSize) {
        Log::line(QStringLiteral("⚠️ ModalStateManager: Queue full, dropping modal request ") + request.modalId);
        return;
    }
    const QString priority = modalPriorityName(request.priority);
    for (qsizetype i = 0; i < modalQueue_.size(); ++i) {
        // Strictly lower, so equal priorities keep their arrival order. With critical, normal and
        // low waiting, a new normal passes the first two and goes in at position 2, ahead of low.
        if (modalQueue_.at(i).priority < request.priority) {
            modalQueue_.insert(i, request);
            Log::line(QStringLiteral("📋 ModalStateManager: Queued modal %1 at position %2 (priority: %3)")
                          .arg(request.modalId)
                          .arg(i)
                          .arg(priority));
            return;
        }
    }
    modalQueue_.append(request);
    Log::line(QStringLiteral("📋 ModalStateManager: Queued modal %1 at end (priority: %2)").arg(request.modalId, priority));
}

void ModalStateManager::showModal(const ModalRequest& request) {
    Log::line(QStringLiteral("🎭 ModalStateManager: Showing modal ") + request.modalId);
    // The clock is picked at each showing, so setClock affects modals shown later, not a timer
    // that is already running.
    Clock* clock = clock_ ? clock_ : Platform::shared().clock;
    setCurrent(std::make_shared<const ModalContext>(request, clock, this));
    Log::line(QStringLiteral("🎭 ModalStateManager: Modal state set - currentModal: ") +
              boolText(currentModal_ != nullptr) + QStringLiteral(", isModalPresented: ") +
              boolText(isModalPresented_));
}

// Sets both fields before the signal, so a slot that reads them sees a matching pair.
void ModalStateManager::setCurrent(std::shared_ptr<const ModalContext> context) {
    currentModal_ = std::move(context);
    isModalPresented_ = currentModal_ != nullptr;
    emit currentModalChanged();
}

void ModalStateManager::processQueue() {
    if (modalQueue_.isEmpty()) {
        Log::line(QStringLiteral("📋 ModalStateManager: Queue empty, no more modals to show"));
        return;
    }
    const ModalRequest next = modalQueue_.takeFirst();
    Log::line(QStringLiteral("📋 ModalStateManager: Processing next modal from queue: ") + next.modalId);
    showModal(next);
}

void ModalStateManager::dismissCurrentModal() {
    Log::line(QStringLiteral("🔧 ModalStateManager: Dismissing current modal"));
    if (!currentModal_) {
        Log::line(QStringLiteral("⚠️ ModalStateManager: No modal to dismiss"));
        return;
    }
    Log::line(QStringLiteral("✅ ModalStateManager: Dismissed modal ") + currentModal_->request.modalId);
    setCurrent(nullptr);
    // With a request waiting, currentModalChanged fires twice in one dismissal: first with no
    // modal, then with the next one.
    processQueue();
}

// Only the shown modal takes the full dismissal path. Removing a waiting request leaves the screen
// as it is and emits no signal.
void ModalStateManager::dismissModal(const QString& modalId) {
    if (currentModal_ && currentModal_->request.modalId == modalId) {
        dismissCurrentModal();
        return;
    }
    modalQueue_.removeIf([&](const ModalRequest& r) { return r.modalId == modalId; });
    Log::line(QStringLiteral("🗑️ ModalStateManager: Removed modal ") + modalId + QStringLiteral(" from queue"));
}

void ModalStateManager::logCurrentState() const {
    if (!currentModal_) {
        Log::line(QStringLiteral("🎭 ModalStateManager State: No active modal, Queue: %1 items").arg(modalQueue_.size()));
        return;
    }
    QStringList waiting;
    for (const ModalRequest& r : modalQueue_)
        waiting << QLatin1Char('"') + r.modalId + QStringLiteral(" (") + modalTypeName(r.modalType) +
                       QStringLiteral(")\"");
    Log::line(QStringLiteral("🎭 ModalStateManager State:"));
    Log::line(QStringLiteral("   Current: ") + currentModal_->request.modalId + QStringLiteral(" (") +
              modalTypeName(currentModal_->request.modalType) + QLatin1Char(')'));
    Log::line(QStringLiteral("   Queue: [") + waiting.join(QStringLiteral(", ")) + QLatin1Char(']'));
}
