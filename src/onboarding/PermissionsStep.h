#pragma once
#include "notify/PermissionService.h"

#include <QWidget>

class Clock;
class HttpSession;
class OnboardingVideoService;
class PermissionButton;
class PermissionRow;
class QLabel;
class SlideVideoCard;
class Workspace;

// The wizard's permissions: a row each for the microphone, on-device recognition (an
// extra that only says what the dictation language gets) and accessibility, Check
// Status and the demo video of slide 3 while something is missing, and at the bottom
// Continue (microphone and accessibility granted) or the hint; the restart block
// joins them once accessibility turned granted while the step was there, since only
// such a change takes a restart to apply. Each showing checks accessibility again,
// and once more 0.2 s later: granted on that second look asks for the restart notice.
class PermissionsStep : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSecondCheckMs = 200;
    enum class Bottom { continueButton, restartBlock, hint };
    struct Dependencies {
        PermissionService* permissions = nullptr;  // none: the process-wide ones
        OnboardingVideoService* content = nullptr;
        Clock* clock = nullptr;
        HttpSession* session = nullptr;
        Workspace* workspace = nullptr;
    };
    explicit PermissionsStep(Dependencies dependencies, QWidget* parent = nullptr);

    // Microphone and accessibility granted (speech recognition is not part of it).
    bool allPermissionsGranted() const;
    // Continue when it is offered, else the restart block when it shows, else the hint.
    Bottom bottom() const;
    bool offersRestart() const { return accessibilityTurnedOn_ && granted(PermissionService::PermissionType::accessibility); }
    PermissionRow* row(PermissionService::PermissionType type) const;
    QString title() const;
    bool hasVideo() const;
    bool hasCheckStatus() const;
    SlideVideoCard* videoCard() const { return card_; }

    // "Check Status": every status asked again.
    void checkStatus();

signals:
    void continueRequested();
    void restartRequested();
    // Accessibility turned out granted on the second look.
    void restartNoticeRequested();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void refresh();
    void accessibilityAnswered();
    void refreshVideo();
    bool granted(PermissionService::PermissionType type) const;
    PermissionService& permissions() const;
    OnboardingVideoService& content() const;

    Dependencies d_;
    quint64 showing_ = 0;  // the showing whose re-check counts
    QLabel* title_ = nullptr;
    QWidget* checkStatus_ = nullptr;
    QWidget* video_ = nullptr;
    QLabel* videoTitle_ = nullptr;
    SlideVideoCard* card_ = nullptr;
    QWidget* continue_ = nullptr;
    QWidget* restart_ = nullptr;
    QLabel* hint_ = nullptr;
    bool slideHasVideo_ = false;
    // The desktop said accessibility is missing while the step was there, and then
    // said it is granted: a real change, which a restart applies.
    bool accessibilitySeenMissing_ = false;
    bool accessibilityTurnedOn_ = false;
    QList<PermissionRow*> rows_;
};
