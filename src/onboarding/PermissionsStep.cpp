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
#include <QScrollArea>
#include <QVBoxLayout>

using namespace OnboardingStepStyle;
using Type = PermissionService::PermissionType;

PermissionsStep::PermissionsStep(Dependencies dependencies, QWidget* parent) : QWidget(parent), d_(dependencies) {
    setObjectName(QStringLiteral("permissionsStep"));
    // Too little height scrolls rather than squeezing rows into each other.
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("permissionsScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    auto* body = new QWidget(scroll);
    body->setObjectName(QStringLiteral("permissionsBody"));
    body->setAutoFillBackground(false);
    scroll->setWidget(body);
    outer->addWidget(scroll);

    auto* layout = new QVBoxLayout(body);
    layout->setContentsMargins(20, 0, 20, 0);
    layout->setSpacing(0);
    layout->addStretch(1);
    // Bold as every other step's title: the desktop font draws no medium, which reads as regular.
    title_ = text(QString(), stepFont(24, QFont::Bold), AppColors::primaryText(), body, "permissionsTitle");
    layout->addWidget(title_);
    layout->addSpacing(18);

    auto* rows = new QWidget(body);
    rows->setObjectName(QStringLiteral("permissionRows"));
    // A fixed width, so wrapped texts get the height they need at the width they have.
    rows->setFixedWidth(540);
    auto* rowLayout = new QVBoxLayout(rows);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    rowLayout->setSpacing(6);
    // On-device recognition has its row to say what the dictation language gets; it holds nothing up.
    for (Type type : {Type::microphone, Type::speechRecognition, Type::accessibility}) {
        auto* row = new PermissionRow(type, permissions(), rows);
        // The wizard has no modal host: what to do shows under the row.
        row->setExplainsInRow(true);
        rows_ << row;
        rowLayout->addWidget(row);
    }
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
        body);
    check->setObjectName(QStringLiteral("checkStatusButton"));
    check->setToolTip(QStringLiteral("Force refresh permission statuses"));
    check->setCursor(Qt::PointingHandCursor);
    connect(check, &QAbstractButton::clicked, this, &PermissionsStep::checkStatus);
    checkStatus_ = new QWidget(body);
    auto* checkLayout = new QVBoxLayout(checkStatus_);
    checkLayout->setContentsMargins(0, 10, 0, 0);
    checkLayout->addWidget(check, 0, Qt::AlignHCenter);
    layout->addWidget(checkStatus_);

    video_ = new QWidget(body);
    video_->setObjectName(QStringLiteral("videoBlock"));
    auto* videoLayout = new QVBoxLayout(video_);
    videoLayout->setContentsMargins(0, 14, 0, 0);
    videoLayout->setSpacing(8);
    videoTitle_ = text(QString(), stepFont(14, QFont::Medium), AppColors::primaryText(), video_, "videoTitle");
    videoLayout->addWidget(videoTitle_);
    card_ = new SlideVideoCard(SlideVideoCard::Size::small, d_.session, d_.workspace, video_);
    videoLayout->addWidget(card_, 0, Qt::AlignHCenter);
    // What moves the step on comes before the video, so it is seen without scrolling.
    layout->addSpacing(16);

    auto* go = filledButton(QStringLiteral("Continue  ›"), accentBlue(), body, "continueButton");
    go->setFixedSize(160, 44);
    go->setFont(stepFont(16, QFont::Medium));
    setFill(go, accentBlue(), false);
    connect(go, &QPushButton::clicked, this, &PermissionsStep::continueRequested);
    continue_ = go;
    layout->addWidget(go, 0, Qt::AlignHCenter);

    restart_ = new QWidget(body);
    restart_->setObjectName(QStringLiteral("restartBlock"));
    auto* restartLayout = new QVBoxLayout(restart_);
    restartLayout->setContentsMargins(0, 12, 0, 0);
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
                 AppColors::secondaryText(), body, "permissionsHint");
    layout->addWidget(hint_);
    layout->addWidget(video_);
    layout->addStretch(1);

    connect(&permissions(), &PermissionService::statusChanged, this, [this](Type type) {
        if (type == Type::accessibility) accessibilityAnswered();
        refresh();
    });
    accessibilityAnswered();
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

PermissionRow* PermissionsStep::row(Type type) const {
    for (PermissionRow* row : rows_)
        if (row->type() == type) return row;
    return nullptr;
}

PermissionsStep::Bottom PermissionsStep::bottom() const {
    if (allPermissionsGranted()) return Bottom::continueButton;
    if (offersRestart()) return Bottom::restartBlock;
    return Bottom::hint;
}

// Only an answer of the desktop counts: the table's start value before any probe is no reading.
void PermissionsStep::accessibilityAnswered() {
    const PermissionService::PermissionStatus now = permissions().statusOf(Type::accessibility);
    if (now == PermissionService::PermissionStatus::authorized) {
        if (accessibilitySeenMissing_) accessibilityTurnedOn_ = true;
        return;
    }
    if (now != PermissionService::PermissionStatus::checking && !permissions().reason(Type::accessibility).isEmpty())
        accessibilitySeenMissing_ = true;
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
    // Not beside Continue: there the wizard's notice offers the restart, and one place is enough.
    restart_->setVisible(now == Bottom::restartBlock);
    hint_->setVisible(now == Bottom::hint);
}

void PermissionsStep::checkStatus() {
    QPointer<PermissionsStep> self(this);
    permissions().checkAllStatuses([self] {
        if (self) self->accessibilityAnswered();
    });
}

void PermissionsStep::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    refresh();
    // The language may have changed since the last look (the profile part chooses it),
    // and with it what on-device recognition offers.
    permissions().checkStatus(Type::speechRecognition);
    const quint64 showing = ++showing_;
    QPointer<PermissionsStep> self(this);
    permissions().checkStatus(Type::accessibility, [self, showing] {
        // An unchanged answer is published by nobody: take the reading here.
        if (self) self->accessibilityAnswered();
        if (!self || showing != self->showing_ || self->granted(Type::accessibility)) return;
        Clock* clock = self->d_.clock ? self->d_.clock : Platform::shared().clock;
        auto again = [self, showing] {
            if (!self || showing != self->showing_) return;
            self->permissions().checkStatus(Type::accessibility, [self, showing] {
                if (self) self->accessibilityAnswered();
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
