#pragma once
#include "settings/PrivacyModeConfirmationSheet.h"

#include <QPointer>
#include <QString>
#include <QWidget>

class Defaults;
class NotificationService;
class QLabel;
class ToggleSwitch;

namespace AccountPaneParts {
class Symbol;
class TintedBox;
}  // namespace AccountPaneParts

// One protection of privacy mode: green symbol and normal text while in force, grey otherwise.
class PrivacyFeatureRow : public QWidget {
    Q_OBJECT
public:
    PrivacyFeatureRow(const QString& icon, const QString& text, bool isEnabled, QWidget* parent = nullptr);
    void setEnabledLook(bool isEnabled);
    bool isEnabledLook() const { return isEnabled_; }

private:
    AccountPaneParts::Symbol* symbol_ = nullptr;
    QLabel* text_ = nullptr;
    bool isEnabled_ = false;
};

// The Privacy pane: privacy mode on (after a confirmation) or off (at once), what
// it means, and a toast for every stored change.
class PrivacySettingsView : public QWidget {
    Q_OBJECT
public:
    static inline const QString kKey = QStringLiteral("PrivacyModeEnabled");
    static inline const QString kEnabledMessage = QStringLiteral("Privacy Mode is now active. Your data will not be saved.");
    static inline const QString kDisabledMessage =
        QStringLiteral("Privacy Mode is now disabled. Transcriptions will be saved to history.");

    // On the process-wide settings and notification service.
    PrivacySettingsView();
    // `notifications` none: the process-wide one, when a notice goes out.
    PrivacySettingsView(Defaults* defaults, NotificationService* notifications, QWidget* parent = nullptr);

    bool privacyModeEnabled() const { return privacyModeEnabled_; }
    bool showConfirmationSheet() const { return sheet_ != nullptr; }
    PrivacyModeConfirmationSheet* confirmationSheet() const { return sheet_; }
    ToggleSwitch* toggle() const { return switch_; }
    void showPrivacyModeNotification(bool enabled);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void switchRequested(bool on);
    void confirm();
    void cancel();
    void refresh();

    Defaults* defaults_;
    NotificationService* notifications_;
    bool privacyModeEnabled_ = false;
    bool pendingPrivacyState_ = false;
    QPointer<PrivacyModeConfirmationSheet> sheet_;
    QPointer<QWidget> watchedWindow_;

    ToggleSwitch* switch_ = nullptr;
    QLabel* stateLine_ = nullptr;
    AccountPaneParts::TintedBox* card_ = nullptr;
    QList<PrivacyFeatureRow*> rows_;
    struct Status {
        AccountPaneParts::Symbol* symbol;
        QLabel* line;
    };
    Status recordings_{}, transcriptions_{}, wordCount_{};
};
