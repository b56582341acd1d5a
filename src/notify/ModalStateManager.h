#pragma once
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QVariantMap>
#include <memory>
#include <optional>

enum class ModalType { onboarding, settings, error, confirmation, permission, help };
enum class ModalPriority { low = 0, normal = 1, high = 2, critical = 3 };

QString modalTypeName(ModalType type);
QString modalPriorityName(ModalPriority priority);

// What a pane asks to be shown over the settings window.
struct ModalRequest {
    QString modalId;  // identity: duplicates and dismissal go by it
    ModalType modalType = ModalType::help;
    ModalPriority priority = ModalPriority::normal;
    QString requesterId;  // only logged
    std::optional<double> timeout;
    QVariantMap contextData;
};

class Clock;
class ModalStateManager;

// One shown modal; views that are handed it keep it while they exist. Its
// timeout timer lives exactly as long as it does, so a modal dismissed early
// never times out later.
struct ModalContext {
    // Starts the timeout, if the request has one, on `clock` (none: no timer).
    ModalContext(ModalRequest request, Clock* clock, ModalStateManager* manager);
    ~ModalContext();
    ModalContext(const ModalContext&) = delete;
    ModalContext& operator=(const ModalContext&) = delete;

    ModalRequest request;
    QDateTime startTime;
    bool hasTimer() const { return timerOwner_ != nullptr; }

private:
    std::unique_ptr<QObject> timerOwner_;
};

// The one queue of modal requests: at most one is shown, up to five wait by
// priority (equal priorities in arrival order). Only the dismiss calls and a
// request's own timeout end the shown one. Main thread only.
class ModalStateManager : public QObject {
    Q_OBJECT
public:
    static constexpr int maxQueueSize = 5;

    explicit ModalStateManager(QObject* parent = nullptr);
    static ModalStateManager& shared();
    // Timeouts run on this clock; without one the platform's clock is used.
    void setClock(Clock* clock) { clock_ = clock; }

    void requestModal(const ModalRequest& request);
    // Closes the shown modal; the next waiting one is shown within the same call.
    void dismissCurrentModal();
    // The shown one when it has that id, else removes it from the queue.
    void dismissModal(const QString& modalId);
    void logCurrentState() const;

    std::shared_ptr<const ModalContext> currentModal() const { return currentModal_; }
    bool isModalPresented() const { return isModalPresented_; }
    const QList<ModalRequest>& modalQueue() const { return modalQueue_; }

signals:
    // After `currentModal` and `isModalPresented` have both been set.
    void currentModalChanged();

private:
    bool hasDuplicateModal(const ModalRequest& request) const;
    void queueModal(const ModalRequest& request);
    void showModal(const ModalRequest& request);
    void processQueue();
    void setCurrent(std::shared_ptr<const ModalContext> context);

    Clock* clock_ = nullptr;
    quint64 requests_ = 0;  // numbers the requests in the log
    std::shared_ptr<const ModalContext> currentModal_;
    bool isModalPresented_ = false;
    QList<ModalRequest> modalQueue_;
};
