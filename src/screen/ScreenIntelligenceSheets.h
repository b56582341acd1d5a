#pragma once
#include "notify/PermissionService.h"
#include "platform/Clock.h"

#include <QDialog>
#include <functional>

class QAbstractButton;
class QLabel;
class QStackedWidget;
class PermissionButton;

// The sheet that asks for screen capture when the feature is turned on without it.
// "Allow" checks again; where capture is refused the sheet says why (the check's
// reason) and offers to check again. It watches the permission once a second and,
// as soon as capture works, runs `onGranted` and closes. It changes no setting itself.
class ScreenRecordingPermissionModal : public QDialog {
    Q_OBJECT
public:
    static constexpr int kWidth = 520;
    static constexpr int kHeight = 400;
    static constexpr std::int64_t kPollMs = 1000;

    ScreenRecordingPermissionModal(PermissionService& service, Clock& clock, std::function<void()> onGranted,
                                   QWidget* parent = nullptr);
    ~ScreenRecordingPermissionModal() override;

    bool isDeniedForm() const;
    bool isRequesting() const { return requesting_; }
    QString progressText() const;
    PermissionButton* actionButton() const { return action_; }
    QAbstractButton* notNowButton() const { return notNow_; }
    // The action button's work: a check now.
    void requestPermission();

private:
    void refresh();
    void granted();

    PermissionService& service_;
    Clock& clock_;
    std::function<void()> onGranted_;
    bool requesting_ = false;
    bool done_ = false;
    Clock::TimerId poll_ = Clock::kNoTimer;
    QStackedWidget* card_ = nullptr;
    QLabel* reason_ = nullptr;
    QLabel* progress_ = nullptr;
    PermissionButton* action_ = nullptr;
    QAbstractButton* notNow_ = nullptr;
};

// What screen intelligence does and needs; "Got it" closes it.
class ScreenIntelligenceInfoModal : public QDialog {
    Q_OBJECT
public:
    static constexpr int kWidth = 520;
    static constexpr int kHeight = 450;
    struct Feature {
        const char* symbol;
        const char* text;
    };
    static const QList<Feature>& features();
    explicit ScreenIntelligenceInfoModal(QWidget* parent = nullptr);
    QAbstractButton* gotItButton() const { return gotIt_; }

private:
    QAbstractButton* gotIt_ = nullptr;
};
