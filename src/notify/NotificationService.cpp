#include "notify/NotificationService.h"

#include "platform/Defaults.h"
#include "platform/Log.h"

#include <QMetaObject>

NotificationService::NotificationService(Defaults* defaults, QObject* parent)
    : QObject(parent), defaults_(defaults) {}

NotificationService& NotificationService::shared() {
    static NotificationService* instance = new NotificationService;
    return *instance;
}

Defaults& NotificationService::defaults() const { return defaults_ ? *defaults_ : Defaults::shared(); }

void NotificationService::showTranscriptionNotification(const QString& text) {
    showNotification(QStringLiteral("Transcription Complete"), text, QStringLiteral("Copy Again"),
                     NotificationType::transcription);
}

void NotificationService::showProcessingNotification(const QString& text) {
    showNotification(QStringLiteral("Smart Dictation"), text, QStringLiteral("Copy Result"),
                     NotificationType::processing);
}

void NotificationService::showTranslationNotification(const QString& text) {
    showNotification(QStringLiteral("Translation Complete"), text, QStringLiteral("Copy Translation"),
                     NotificationType::translation);
}

void NotificationService::showActionNotification(const QString& text) {
    showNotification(QStringLiteral("Action Complete"), text, {}, NotificationType::action);
}

void NotificationService::showScreenIntelligenceNotification(const QString& text) {
    showNotification(QStringLiteral("Intelligence"), text, {}, NotificationType::screenIntelligence);
}

std::optional<QString> NotificationService::switchKey(NotificationType type) {
    switch (type) {
    case NotificationType::transcription: return std::nullopt;
    case NotificationType::processing: return kProcessingKey;
    case NotificationType::translation: return kTranslationKey;
    case NotificationType::action: return kActionKey;
    case NotificationType::screenIntelligence: return kScreenIntelligenceKey;
    }
    return std::nullopt;
}

bool NotificationService::shouldShowNotification(NotificationType type) const {
    const std::optional<QString> key = switchKey(type);
    // Only a stored false switches a kind off; anything else counts as on.
    return !key || defaults().boolValue(*key).value_or(true);
}

void NotificationService::showNotification(const QString& title, const QString& text, const QString& actionTitle,
                                           NotificationType type) {
    if (!shouldShowNotification(type)) {
        Log::line(QStringLiteral("🔕 Notification suppressed - disabled in Settings > Notifications"));
        return;
    }
    if (!defaults().boolOr(kCustomNotificationsKey, false)) {
        Log::line(QStringLiteral("🔕 Custom notifications disabled globally. Showing nothing."));
        return;
    }
    QMetaObject::invokeMethod(
        this, [this, title, text, actionTitle] { emit notificationRequested(title, text, actionTitle); },
        Qt::QueuedConnection);
}
