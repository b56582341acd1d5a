#pragma once
#include <QWidget>

class CheckboxToggle;
class CustomNotificationManager;
class Defaults;
class QAbstractButton;
class QComboBox;
class QPushButton;

// The pane of the program's own toasts: the master switch, then (while it is on)
// corner, style and sound, the kinds that raise a toast, and a sample toast. The
// ticks read the same absent-key rule the notification service uses.
class NotificationSettingsView : public QWidget {
    Q_OBJECT
public:
    struct Kind {
        const char* label;
        QString key;
    };
    static const QList<Kind>& kinds();
    static inline const QString kTestTitle = QStringLiteral("Notification Test");
    static inline const QString kTestMessage = QStringLiteral(
        "This is a sample notification to verify your style and position settings. Click the chevron to expand.");

    // Without arguments: the shared manager and the process-wide settings.
    explicit NotificationSettingsView(CustomNotificationManager* toasts = nullptr, Defaults* defaults = nullptr,
                                      QWidget* parent = nullptr);

    QAbstractButton* masterSwitch() const { return master_; }
    QWidget* details() const { return details_; }
    QComboBox* positionMenu() const { return position_; }
    QComboBox* styleMenu() const { return style_; }
    QAbstractButton* soundBox() const { return sound_; }
    CheckboxToggle* kindToggle(const QString& key) const;
    QPushButton* testButton() const { return test_; }

private:
    void refresh();

    CustomNotificationManager* toasts_;
    Defaults* defaults_;
    QAbstractButton* master_ = nullptr;
    QWidget* details_ = nullptr;
    QComboBox* position_ = nullptr;
    QComboBox* style_ = nullptr;
    QAbstractButton* sound_ = nullptr;
    QList<CheckboxToggle*> toggles_;
    QPushButton* test_ = nullptr;
};
