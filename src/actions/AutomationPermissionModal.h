#pragma once
#include "notify/PermissionService.h"
#include "platform/Clock.h"

#include <QDialog>
#include <functional>
#include <optional>

class QLabel;
class QPushButton;
class QVBoxLayout;

// Asks for the Automation permission voice actions need: "Allow" requests it,
// "Open Settings" (after a refusal) opens the settings. While shown it checks the
// permission once a second on the clock, and it closes once the permission is
// granted, reporting the grant first. Window-modal, 520 by 400.
class AutomationPermissionModal : public QDialog {
    Q_OBJECT
public:
    using Status = PermissionService::PermissionStatus;
    struct Dependencies {
        std::function<std::optional<Status>()> status;                  // the published one
        std::function<void(std::function<void(Status)>)> request;       // answers the outcome
        std::function<void(std::function<void()>)> check;               // done once published
        std::function<void()> openSettings;
        Clock* clock = nullptr;
    };
    static constexpr int kWidth = 520;
    static constexpr int kHeight = 400;
    static constexpr std::int64_t kCheckIntervalMs = 1000;
    // The shared permission service's operations.
    static Dependencies from(PermissionService& service, Clock* clock);

    AutomationPermissionModal(Dependencies dependencies, std::function<void()> onGranted, QWidget* parent = nullptr);
    ~AutomationPermissionModal() override;

    bool isMonitoring() const { return isMonitoring_; }
    bool isRequesting() const { return isRequesting_; }
    bool showsDeniedVariant() const;
    QPushButton* actionButton() const { return actionButton_; }
    QPushButton* notNowButton() const { return notNowButton_; }
    QLabel* statusLine() const { return statusLine_; }
    // The published status changed (the presenter forwards it).
    void statusChanged();
    void startMonitoring();

private:
    void rebuild();
    void scheduleCheck();
    void granted();

    Dependencies d_;
    std::function<void()> onGranted_;
    bool isMonitoring_ = false;
    bool isRequesting_ = false;
    bool closing_ = false;
    Clock::TimerId checkTimer_ = Clock::kNoTimer;
    QWidget* instructions_ = nullptr;
    QVBoxLayout* instructionLayout_ = nullptr;
    QLabel* statusLine_ = nullptr;
    QPushButton* actionButton_ = nullptr;
    QPushButton* notNowButton_ = nullptr;
};
