#pragma once
#include "notify/PermissionService.h"

#include <QWidget>

class Clock;
class HttpSession;
class OnboardingVideoService;
class PermissionButton;
class QLabel;
class SlideVideoCard;
class Workspace;

// The wizard's permissions: a row each for the microphone, speech recognition and
// accessibility, Check Status, the demo video of slide 3 while something is
// missing, and at the bottom exactly one of Continue (all three granted), the
// restart block (accessibility granted, which takes a restart to apply) or a hint.
// Each showing checks accessibility again, and once more 0.2 s later: granted on
// that second look asks for the restart notice.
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
    Bottom bottom() const;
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
};
