#pragma once
#include <QObject>
#include <QString>
#include <optional>

class Defaults;

// Tells the user that a result was delivered. Decides whether a notification
// is wanted (the kind's switch, then the global switch of the in-app
// notifications) and asks for it on the main thread. Until the toasts exist
// the request is the `notificationRequested` signal.
// The entry points may be called from any thread and return at once.
class NotificationService : public QObject {
    Q_OBJECT
public:
    enum class NotificationType { transcription, action, processing, translation, screenIntelligence };

    static inline const QString kCustomNotificationsKey = QStringLiteral("CustomNotificationsEnabled");
    static inline const QString kProcessingKey = QStringLiteral("ProcessingNotificationsEnabled");
    static inline const QString kTranslationKey = QStringLiteral("TranslationNotificationsEnabled");
    static inline const QString kActionKey = QStringLiteral("ActionNotificationsEnabled");
    static inline const QString kScreenIntelligenceKey = QStringLiteral("ScreenIntelligenceNotificationsEnabled");

    // Without `defaults` the process-wide settings are read.
    explicit NotificationService(Defaults* defaults = nullptr, QObject* parent = nullptr);
    static NotificationService& shared();

    void showTranscriptionNotification(const QString& text);
    void showProcessingNotification(const QString& text);
    void showTranslationNotification(const QString& text);
    void showActionNotification(const QString& text);
    void showScreenIntelligenceNotification(const QString& text);

    // The key that switches a kind off when it holds false; none for a kind without a switch.
    static std::optional<QString> switchKey(NotificationType type);

    // Whether the desktop would show our notifications. False until something asks
    // the notification server: the start-up report must not claim a grant nobody
    // checked. Main thread.
    bool hasPermission() const { return hasPermission_; }

signals:
    // Main thread; `actionTitle` is empty when the notification has no action.
    void notificationRequested(const QString& title, const QString& text, const QString& actionTitle);

private:
    void showNotification(const QString& title, const QString& text, const QString& actionTitle,
                          NotificationType type);
    bool shouldShowNotification(NotificationType type) const;
    Defaults& defaults() const;

    Defaults* defaults_;
    bool hasPermission_ = false;
};
