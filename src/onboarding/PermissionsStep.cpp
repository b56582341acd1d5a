#include "onboarding/PermissionsStep.h"

#include "model/DesignTokens.h"
#include "notify/PermissionRow.h"
#include "onboarding/OnboardingStepStyle.h"
#include "onboarding/OnboardingVideoService.h"
#include "onboarding/SlideVideoCard.h"
#include "platform/Clock.h"
#include "platform/Log.h"
#include "platform/Platform.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

using namespace OnboardingStepStyle;
using Type = PermissionService::PermissionType;

PermissionsStep::PermissionsStep(Dependencies dependencies, QWidget* parent) : QWidget(parent), d_(dependencies) {
    setObjectName(QStringLiteral("permissionsStep"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 0, 20, 0);
    layout->setSpacing(0);
    layout->addStretch(1);
    title_ = text(QString(), stepFont(24, QFont::Medium), AppColors::primaryText(), this, "permissionsTitle");
    layout->addWidget(title_);
    layout->addSpacing(18);

    auto* rows = new QWidget(this);
    rows->setObjectName(QStringLiteral("permissionRows"));
    rows->setMaximumWidth(520);
    auto* rowLayout = new QVBoxLayout(rows);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    rowLayout->setSpacing(6);
    // Continue needs speech recognition too, so it has its row here.
    for (Type type : {Type::microphone, Type::speechRecognition, Type::accessibility})
        rowLayout->addWidget(new PermissionRow(type, permissions(), rows));
    layout->addWidget(rows, 0, Qt::AlignHCenter);

    auto* check = new PermissionButton(
        QStringLiteral("Check Status"),
        PermissionButton::Look{[] {
                                   QColor c = AppColors::secondaryText();
                                   c.setAlphaF(0.1f);
                                   return c;
                               }(),
                               AppColors::primaryText(),
                               [] {
                                   QColor c = AppColors::secondaryText();
                                   c.setAlphaF(0.2f);
                                   return c;
                               }(),
                               12, 12, 5, Typography::font(12), QStringLiteral("arrow.triangle.2.circlepath"), false},
        this);
    check->setObjectName(QStringLiteral("checkStatusButton"));
    check->setToolTip(QStringLiteral("Force refresh permission statuses"));
    check->setCursor(Qt::PointingHandCursor);
    connect(check, &QAbstractButton::clicked, this, &PermissionsStep::checkStatus);
    checkStatus_ = new QWidget(this);
    auto* checkLayout = new QVBoxLayout(checkStatus_);
    checkLayout->setContentsMargins(0, 10, 0, 0);
    checkLayout->addWidget(check, 0, Qt::AlignHCenter);
    layout->addWidget(checkStatus_);

    video_ = new QWidget(this);
    video_->setObjectName(QStringLiteral("videoBlock"));
    auto* videoLayout = new QVBoxLayout(video_);
    videoLayout->setContentsMargins(0, 14, 0, 0);
    videoLayout->setSpacing(8);
    videoTitle_ = text(QString(), stepFont(14, QFont::Medium), AppColors::primaryText(), video_, "videoTitle");
    videoLayout->addWidget(videoTitle_);
    card_ = new SlideVideoCard(SlideVideoCard::Size::small, d_.session, d_.workspace, video_);
    videoLayout->addWidget(card_, 0, Qt::AlignHCenter);
    layout->addWidget(video_);
    layout->addSpacing(16);

    auto* go = filledButton(QStringLiteral("Continue  ›"), accentBlue(), this, "continueButton");
    go->setFixedSize(160, 44);
    go->setFont(stepFont(16, QFont::Medium));
    setFill(go, accentBlue(), false);
    connect(go, &QPushButton::clicked, this, &PermissionsStep::continueRequested);
    continue_ = go;
    layout->addWidget(go, 0, Qt::AlignHCenter);

    restart_ = new QWidget(this);
    restart_->setObjectName(QStringLiteral("restartBlock"));
    auto* restartLayout = new QVBoxLayout(restart_);
    restartLayout->setContentsMargins(0, 0, 0, 0);
    restartLayout->setSpacing(12);
    restartLayout->addWidget(text(QStringLiteral("✅ Accessibility Permission Granted!"), stepFont(16, QFont::Medium),
                                  successGreen(), restart_, "grantedText"));
    restartLayout->addWidget(text(QStringLiteral("To enable features, please restart the app."), stepFont(14),
                                  AppColors::secondaryText(), restart_, "restartText"));
    auto* restartNow = filledButton(QStringLiteral("Restart Now"), idleGrey(), restart_, "restartButton");
    restartNow->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border: none;"
                                             " border-radius: 6px; padding: 6px 16px; }")
                                  .arg(AppColors::buttonFill(idleGrey()).name()));
    connect(restartNow, &QPushButton::clicked, this, &PermissionsStep::restartRequested);
    restartLayout->addWidget(restartNow, 0, Qt::AlignHCenter);
    layout->addWidget(restart_);

    hint_ = text(QStringLiteral("Please grant all permissions above to continue"), stepFont(14),
                 AppColors::secondaryText(), this, "permissionsHint");
    layout->addWidget(hint_);
    layout->addStretch(1);

    connect(&permissions(), &PermissionService::statusChanged, this, &PermissionsStep::refresh);
    connect(&content(), &OnboardingVideoService::changed, this, &PermissionsStep::refreshVideo);
    refreshVideo();
}

PermissionService& PermissionsStep::permissions() const {
    return d_.permissions ? *d_.permissions : PermissionService::shared();
}
OnboardingVideoService& PermissionsStep::content() const {
    return d_.content ? *d_.content : OnboardingVideoService::shared();
}

bool PermissionsStep::granted(Type type) const {
    return permissions().statusOf(type) == PermissionService::PermissionStatus::authorized;
}

bool PermissionsStep::allPermissionsGranted() const { return granted(Type::microphone) && granted(Type::accessibility); }

PermissionsStep::Bottom PermissionsStep::bottom() const {
    if (granted(Type::microphone) && granted(Type::accessibility) && granted(Type::speechRecognition))
        return Bottom::continueButton;
    if (granted(Type::accessibility)) return Bottom::restartBlock;
    return Bottom::hint;
}

QString PermissionsStep::title() const { return title_->text(); }
bool PermissionsStep::hasVideo() const { return !video_->isHidden(); }
bool PermissionsStep::hasCheckStatus() const { return !checkStatus_->isHidden(); }

void PermissionsStep::refreshVideo() {
    const OnboardingSlide slide = content().slideForDisplay(3);
    const QString thumbnail = slide.videoThumbnailUrl.value_or(QString());
    const QString video = slide.videoUrl.value_or(QString());
    slideHasVideo_ = !thumbnail.isEmpty() && !video.isEmpty();
    videoTitle_->setText(slide.videoTitle.value_or(QStringLiteral("Watch Demo")));
    if (slideHasVideo_) card_->setVideo(thumbnail, video);
    refresh();
}

void PermissionsStep::refresh() {
    const bool all = allPermissionsGranted();
    title_->setText(all ? QStringLiteral("Permissions") : QStringLiteral("Please grant the following permissions"));
    checkStatus_->setVisible(!all);
    video_->setVisible(!all && slideHasVideo_);
    const Bottom now = bottom();
    continue_->setVisible(now == Bottom::continueButton);
    restart_->setVisible(now == Bottom::restartBlock);
    hint_->setVisible(now == Bottom::hint);
}

void PermissionsStep::checkStatus() { permissions().checkAllStatuses(); }

void PermissionsStep::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    refresh();
    const quint64 showing = ++showing_;
    QPointer<PermissionsStep> self(this);
    permissions().checkStatus(Type::accessibility, [self, showing] {
        if (!self || showing != self->showing_ || self->granted(Type::accessibility)) return;
        Clock* clock = self->d_.clock ? self->d_.clock : Platform::shared().clock;
        auto again = [self, showing] {
            if (!self || showing != self->showing_) return;
            self->permissions().checkStatus(Type::accessibility, [self, showing] {
                if (!self || showing != self->showing_ || !self->granted(Type::accessibility)) return;
                Log::line(QStringLiteral("✅ Accessibility permission detected on second check!"));
                emit self->restartNoticeRequested();
            });
        };
        if (clock)
            clock->singleShot(kSecondCheckMs, self, again);
        else
            again();
    });
}
