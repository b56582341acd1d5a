#pragma once
#include <QString>
#include <QVariant>

class Defaults;

// The stored switches of the toasts and what an absent key means. The service
// and the notification pane read through here, so the pane ticks exactly what
// will show.
namespace NotificationSwitches {
inline const QString kTranscript = QStringLiteral("TranscriptNotificationsEnabled");
inline const QString kProcessing = QStringLiteral("ProcessingNotificationsEnabled");
inline const QString kAction = QStringLiteral("ActionNotificationsEnabled");
inline const QString kTranslation = QStringLiteral("TranslationNotificationsEnabled");
inline const QString kScreenIntelligence = QStringLiteral("ScreenIntelligenceNotificationsEnabled");
inline const QString kSystem = QStringLiteral("SystemNotificationsEnabled");
inline const QString kSound = QStringLiteral("NotificationSoundEnabled");
inline const QString kCustomNotifications = QStringLiteral("CustomNotificationsEnabled");

// The value an absent key stands for: the kinds are on, the sound and the toasts off.
bool absentValue(const QString& key);
// A stored Boolean is its value; absent, or stored as another type, is `absentValue`.
bool isOn(const Defaults& defaults, const QString& key);
}  // namespace NotificationSwitches
