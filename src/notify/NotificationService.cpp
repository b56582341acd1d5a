/*
 * Turns finished results and failed actions into notifications for the user. The methods for
 * single kinds fill in a fixed title and button and go through showNotification, which posts the
 * work to the service's own thread. There the kind's switch and then the global one decide, and a
 * wanted notification plays the sound, emits the signal and goes to the toast manager. Action
 * failures take a separate path that reads no switch. An unset notifier, pasteboard or workspace
 * is looked up in Platform::shared() at each use.
 */
#include "notify/NotificationService.h"

#include "notify/CustomNotificationManager.h"
#include "notify/NotificationSwitches.h"
#include "platform/Defaults.h"
#include "platform/Log.h"
#include "platform/Notifier.h"
#include "platform/Pasteboard.h"
#include "platform/Platform.h"
#include "platform/Workspace.h"
#include "recording/SystemSoundManager.h"

#include <QMetaObject>
#include <QPointer>

NotificationService::NotificationService(Defaults* defaults, QObject* parent)
    : QObject(parent), defaults_(defaults) {}

// The wiring runs inside the initialiser of the static, once, so callers get a service that
// already has its toasts and sounds. It is not deleted before the process ends.
NotificationService& NotificationService::shared() {
    static NotificationService* instance = [] {
        auto* service = new NotificationService;
        service->setToastManager(&CustomNotificationManager::shared());
        service->setSounds(&SystemSoundManager::shared());
        return service;
    }();
    return *instance;
}

Defaults& NotificationService::defaults() const { return defaults_ ? *defaults_ : Defaults::shared(); }

void NotificationService::showTranscriptionNotification(const QString& text) {
    showNotification(QStringLiteral("Transcription Complete"), text, QStringLiteral("Copy Again"), std::nullopt,
                     std::nullopt, NotificationType::transcription);
}

void NotificationService::showProcessingNotification(const QString& text) {
    showNotification(QStringLiteral("Smart Dictation"), text, QStringLiteral("Copy Result"), std::nullopt,
                     std::nullopt, NotificationType::processing);
}

void NotificationService::showTranslationNotification(const QString& text) {
    showNotification(QStringLiteral("Translation Complete"), text, QStringLiteral("Copy Translation"), std::nullopt,
                     std::nullopt, NotificationType::translation);
}

void NotificationService::showActionNotification(const QString& text) {
    showNotification(QStringLiteral("Action Complete"), text, std::nullopt, std::nullopt, std::nullopt,
                     NotificationType::action);
}

void NotificationService::showActionFailureNotification(const QString& text) {
    QPointer<NotificationService> self(this);
    // Queued even if the caller is already on the service's thread, so the method returns before
    // anything is shown. The lambda copies the text because the caller's string may be gone by
    // then.
    QMetaObject::invokeMethod(
        this,
        [self, text] {
            if (!self) return;
            Log::line(QStringLiteral("⚠️ Showing action failure: ") + text);
            emit self->notificationRequested(kActionFailedTitle, text, QString());
            // Serves two cases: no notifier at all, or a post that comes back without an id. It
            // tests self again, so a reply that arrives after the service is gone does nothing.
            auto toast = [self, text] {
                if (self && self->toasts_) self->toasts_->showNotice(kActionFailedTitle, text, 6.0);
            };
            Notifier* notifier = self->notifier_ ? self->notifier_ : Platform::shared().notifier;
            if (!notifier) return toast();
            notifier->post(kActionFailedTitle, text, [toast](std::optional<quint32> id) {
                if (!id) toast();
            });
        },
        Qt::QueuedConnection);
}

void NotificationService::showScreenIntelligenceNotification(const QString& text) {
    showNotification(QStringLiteral("Intelligence"), text, std::nullopt, std::nullopt, std::nullopt,
                     NotificationType::screenIntelligence);
}

// The enum's values all have a key. Only a value outside the enum gives nullopt, which
// shouldShowNotification treats as switched on.
std::optional<QString> NotificationService::switchKey(NotificationType type) {
    switch (type) {
    case NotificationType::transcription: return NotificationSwitches::kTranscript;
    case NotificationType::processing: return kProcessingKey;
    case NotificationType::translation: return kTranslationKey;
    case NotificationType::action: return kActionKey;
    case NotificationType::screenIntelligence: return kScreenIntelligenceKey;
    case NotificationType::system: return NotificationSwitches::kSystem;
    }
    return std::nullopt;
}

// Matches the exact text, so these strings must stay equal to the titles the show methods pass. A
// title changed in one place only would lose its button.
bool NotificationService::isCopyTitle(const QString& title) {
    return title == u"Copy Again" || title == u"Copy Result" || title == u"Copy Translation";
}

std::optional<QUrl> NotificationService::openableUrl(const std::optional<QString>& actionUrl) {
    if (!actionUrl) return std::nullopt;
    // StrictMode makes a malformed address invalid instead of repairing it. A file or mailto
    // address then fails on its scheme, and http without a host on the last test.
    const QUrl url(*actionUrl, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != u"http" && scheme != u"https") || url.host().isEmpty()) return std::nullopt;
    return url;
}

bool NotificationService::shouldShowNotification(NotificationType type) const {
    const std::optional<QString> key = switchKey(type);
    // Only a stored false switches a kind off; anything else counts as on.
    return !key || NotificationSwitches::isOn(defaults(), *key);
}

void NotificationService::showNotification(const QString& title, const QString& message,
                                           const std::optional<QString>& actionButton,
                                           const std::optional<QString>& actionUrl,
                                           const std::optional<QString>& cancelButton,
                                           NotificationType notificationType) {
    Q_UNUSED(cancelButton);
    // The settings store and the toast manager belong to the main thread: the
    // switches are read there, whoever calls.
    QPointer<NotificationService> self(this);
    QMetaObject::invokeMethod(
        this,
        [self, title, message, actionButton, actionUrl, notificationType] {
            if (self) self->presentOnMainThread(title, message, actionButton, actionUrl, notificationType);
        },
        Qt::QueuedConnection);
}

void NotificationService::presentOnMainThread(const QString& title, const QString& message,
                                              const std::optional<QString>& actionButton,
                                              const std::optional<QString>& actionUrl, NotificationType type) {
    // Both switches are checked before any effect, so a suppressed notification makes no sound and
    // emits no signal.
    if (!shouldShowNotification(type)) {
        Log::line(QStringLiteral("🔕 Notification suppressed - disabled in Settings > Notifications"));
        return;
    }
    // With a toast manager its own flag counts; the stored key is read only when none is set.
    const bool globallyOn = toasts_ ? toasts_->isEnabled()
                                    : NotificationSwitches::isOn(defaults(), NotificationSwitches::kCustomNotifications);
    if (!globallyOn) {
        Log::line(QStringLiteral("🔕 Custom notifications disabled globally. Showing nothing."));
        return;
    }
    // A button only where pressing it does something: a copy, or a web address to open.
    const std::optional<QUrl> url = openableUrl(actionUrl);
    std::optional<QString> button;
    // "Copy Again" gets a button without any address, "Open" gets one only with an address that
    // passed openableUrl, and an empty title gets none.
    if (actionButton && !actionButton->isEmpty() && (isCopyTitle(*actionButton) || url)) button = actionButton;
    playNotificationSound();
    // Comes before the check on toasts_, so listeners hear of a wanted notification even when
    // there is no toast manager.
    emit notificationRequested(title, message, button.value_or(QString()));
    if (!toasts_) return;
    QPointer<NotificationService> self(this);
    // Stays empty when there is no button. Otherwise it holds copies of the title, message and
    // address, because the button is pressed after this method has returned.
    std::function<bool()> onAction;
    if (button)
        onAction = [self, action = *button, message, url] { return self && self->runAction(action, message, url); };
    toasts_->show(title, message, std::nullopt, button, std::move(onAction), 4.0);
}

bool NotificationService::runAction(const QString& actionTitle, const QString& message,
                                    const std::optional<QUrl>& url) {
    // Copy titles win: an address passed along with "Copy Again" is not opened.
    if (isCopyTitle(actionTitle)) {
        Pasteboard* pasteboard = pasteboard_ ? pasteboard_ : Platform::shared().pasteboard;
        if (!pasteboard) return false;
        pasteboard->clearContents();
        return pasteboard->setString(message);
    }
    if (url) {
        if (Workspace* workspace = workspace_ ? workspace_ : Platform::shared().workspace) workspace->openURL(*url);
    }
    return false;
}

void NotificationService::playNotificationSound() {
    if (!sounds_ || !defaults().boolValue(NotificationSwitches::kSound).value_or(false)) return;
    if (const auto sound = sounds_->getSoundByName(QStringLiteral("Glass"))) sounds_->playSound(sound->id, false, [] {});
}

void NotificationService::checkPermission(std::function<void()> done) {
    Notifier* notifier = notifier_ ? notifier_ : Platform::shared().notifier;
    // With no notifier the answer is no, and `done` runs before this method returns.
    if (!notifier) {
        hasPermission_ = false;
        if (done) done();
        return;
    }
    QPointer<NotificationService> self(this);
    // The answer is stored before `done` runs, so `done` can read hasPermission(). It runs even if
    // the service is gone by then; an empty one is skipped, since calling an empty std::function
    // throws.
    notifier->hasPermission([self, done = std::move(done)](bool granted) {
        if (self) self->hasPermission_ = granted;
        if (done) done();
    });
}
