#pragma once
#include <QObject>
#include <QString>
#include <QUrl>
#include <functional>
#include <optional>

class CustomNotificationManager;
class Defaults;
class Notifier;
class Pasteboard;
class SystemSoundManager;
class Workspace;

// Tells the user that a result was delivered. Decides on the main thread whether
// a toast is wanted (the kind's switch, then the global switch of the toasts),
// plays the notification sound and hands the toast to the toast manager. The
// entry points may be called from any thread and return at once.
class NotificationService : public QObject {
    Q_OBJECT
public:
    enum class NotificationType { transcription, action, processing, translation, screenIntelligence, system };

    static inline const QString kCustomNotificationsKey = QStringLiteral("CustomNotificationsEnabled");
    static inline const QString kProcessingKey = QStringLiteral("ProcessingNotificationsEnabled");
    static inline const QString kTranslationKey = QStringLiteral("TranslationNotificationsEnabled");
    static inline const QString kActionKey = QStringLiteral("ActionNotificationsEnabled");
    static inline const QString kScreenIntelligenceKey = QStringLiteral("ScreenIntelligenceNotificationsEnabled");

    // Without `defaults` the process-wide settings are read.
    explicit NotificationService(Defaults* defaults = nullptr, QObject* parent = nullptr);
    static NotificationService& shared();
    // Where wanted toasts go besides the signal; the shared service uses the shared manager.
    void setToastManager(CustomNotificationManager* toasts) { toasts_ = toasts; }
    // What the action button writes to and opens with; unset: the platform's.
    void setPasteboard(Pasteboard* pasteboard) { pasteboard_ = pasteboard; }
    void setWorkspace(Workspace* workspace) { workspace_ = workspace; }
    // Plays "Glass" when the sound is switched on; unset: no sound.
    void setSounds(SystemSoundManager* sounds) { sounds_ = sounds; }

    void showTranscriptionNotification(const QString& text);
    void showProcessingNotification(const QString& text);
    void showTranslationNotification(const QString& text);
    void showActionNotification(const QString& text);
    // A voice action that was refused or failed: "Action Failed" with the reason. No
    // switch holds it back: the desktop's notification server shows it, or where none
    // takes it, the toast shows it even when the toasts are off.
    void showActionFailureNotification(const QString& text);
    static inline const QString kActionFailedTitle = QStringLiteral("Action Failed");
    void showScreenIntelligenceNotification(const QString& text);
    // The general entry point. `cancelButton` is accepted and not used.
    void showNotification(const QString& title, const QString& message, const std::optional<QString>& actionButton,
                          const std::optional<QString>& actionUrl, const std::optional<QString>& cancelButton,
                          NotificationType notificationType);

    // The key that switches a kind off when it holds false.
    static std::optional<QString> switchKey(NotificationType type);
    // The three titles whose button copies the message.
    static bool isCopyTitle(const QString& title);
    // An action URL the button may open: http or https with a host.
    static std::optional<QUrl> openableUrl(const std::optional<QString>& actionUrl);

    // Whether the desktop would show our notifications. False until something asks
    // the notification server: the start-up report must not claim a grant nobody
    // checked. Main thread.
    bool hasPermission() const { return hasPermission_; }
    // Asks the desktop's notification server (unset: the platform's); granted when one
    // answers. `done` runs on the main thread once `hasPermission` holds the answer.
    void setNotifier(Notifier* notifier) { notifier_ = notifier; }
    void checkPermission(std::function<void()> done = {});

signals:
    // Main thread; `actionTitle` is empty when the toast has no action button.
    void notificationRequested(const QString& title, const QString& text, const QString& actionTitle);

private:
    void presentOnMainThread(const QString& title, const QString& message, const std::optional<QString>& actionButton,
                             const std::optional<QString>& actionUrl, NotificationType type);
    bool shouldShowNotification(NotificationType type) const;
    // Runs the button's action; true only when the message was copied.
    bool runAction(const QString& actionTitle, const QString& message, const std::optional<QUrl>& url);
    void playNotificationSound();
    Defaults& defaults() const;

    Defaults* defaults_;
    CustomNotificationManager* toasts_ = nullptr;
    Pasteboard* pasteboard_ = nullptr;
    Workspace* workspace_ = nullptr;
    SystemSoundManager* sounds_ = nullptr;
    Notifier* notifier_ = nullptr;
    bool hasPermission_ = false;
};
