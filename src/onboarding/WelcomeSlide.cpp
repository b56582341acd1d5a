/*
 * Builds the wizard's welcome page and fills it from the onboarding content service. The
 * constructor lays out the widgets without text, subscribes to the service's change signal, then
 * calls refresh for texts and video and applyEntrance for visibility. Two kinds of visibility stay
 * apart: refresh shows or hides the whole video section by its content, while applyEntrance shows
 * or hides the single parts by the entrance flags. The first show event starts the entrance, and
 * reveal completes it, from the timer or directly.
 */
#include "onboarding/WelcomeSlide.h"

#include "model/DesignTokens.h"
#include "onboarding/AppLogo.h"
#include "onboarding/OnboardingStepStyle.h"
#include "onboarding/OnboardingVideoService.h"
#include "onboarding/SlideVideoCard.h"
#include "platform/Clock.h"
#include "platform/Platform.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

using namespace OnboardingStepStyle;

namespace {
// A hidden widget normally gives up its place in the layout. Retaining it keeps the logo and texts
// from jumping when the later parts appear.
void keepRoom(QWidget* widget) {
    QSizePolicy policy = widget->sizePolicy();
    policy.setRetainSizeWhenHidden(true);
    widget->setSizePolicy(policy);
}
}  // namespace

WelcomeSlide::WelcomeSlide(Dependencies dependencies, QWidget* parent) : QWidget(parent), d_(dependencies) {
    setObjectName(QStringLiteral("welcomeScreen"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 0, 20, 0);
    layout->setSpacing(0);
    layout->addStretch(1);

    logo_ = new QLabel(this);
    logo_->setObjectName(QStringLiteral("logoGroup"));
    logo_->setAlignment(Qt::AlignCenter);
    logo_->setPixmap(AppLogo::logoGroup(AppLogo::load().image, devicePixelRatioF()));
    keepRoom(logo_);
    layout->addWidget(logo_);
    layout->addSpacing(12);
    title_ = text(QString(), stepFont(28, QFont::Bold), AppColors::primaryText(), this, "welcomeTitle");
    keepRoom(title_);
    layout->addWidget(title_);
    layout->addSpacing(24);
    subtitle_ = text(QString(), stepFont(16), AppColors::secondaryText(), this, "welcomeSubtitle");
    keepRoom(subtitle_);
    layout->addWidget(subtitle_);
    layout->addSpacing(24);

    // The section itself does not keep its room, so without a video it collapses together with its
    // 24 px bottom margin. The button then sits 24 px below the subtitle, and with a video 24 px
    // below the card.
    video_ = new QWidget(this);
    video_->setObjectName(QStringLiteral("videoSection"));
    auto* videoLayout = new QVBoxLayout(video_);
    videoLayout->setContentsMargins(0, 0, 0, 24);
    videoLayout->setSpacing(8);
    videoTitle_ = text(QString(), stepFont(16, QFont::Medium), AppColors::primaryText(), video_, "videoTitle");
    videoLayout->addWidget(videoTitle_);
    card_ = new SlideVideoCard(SlideVideoCard::Size::large, d_.session, d_.workspace, video_);
    videoLayout->addWidget(card_, 0, Qt::AlignHCenter);
    keepRoom(videoTitle_);
    keepRoom(card_);
    layout->addWidget(video_);

    start_ = filledButton(QString(), accentBlue(), this, "startButton");
    start_->setFixedSize(180, 50);
    start_->setFont(stepFont(18, QFont::DemiBold));
    setFill(start_, accentBlue(), false);
    keepRoom(start_);
    connect(start_, &QPushButton::clicked, this, &WelcomeSlide::startRequested);
    layout->addWidget(start_, 0, Qt::AlignHCenter);
    layout->addStretch(1);

    connect(&content(), &OnboardingVideoService::changed, this, &WelcomeSlide::refresh);
    refresh();
    // The flags start with the logo and the content both hidden, so nothing shows before the first
    // show event.
    applyEntrance();
}

OnboardingVideoService& WelcomeSlide::content() const {
    return d_.content ? *d_.content : OnboardingVideoService::shared();
}

// Asks for the section's own hidden flag instead of isVisible, which would be false until the
// slide itself is on screen.
bool WelcomeSlide::hasVideo() const { return !video_->isHidden(); }

void WelcomeSlide::refresh() {
    const OnboardingSlide slide = content().slideForDisplay(1);
    title_->setText(slide.title.value_or(QStringLiteral("Welcome to Wispertail")));
    subtitle_->setText(slide.subtitle.value_or(QStringLiteral("Turn your speech into text by holding a key and speaking.")));
    const QString thumbnail = slide.videoThumbnailUrl.value_or(QString());
    const QString video = slide.videoUrl.value_or(QString());
    // Both addresses are needed: a thumbnail without a video, or the reverse, hides the section
    // and leaves the card as it was.
    const bool hasVideo = !thumbnail.isEmpty() && !video.isEmpty();
    video_->setVisible(hasVideo);
    videoTitle_->setText(slide.videoTitle.value_or(QStringLiteral("Watch Demo")));
    if (hasVideo) card_->setVideo(thumbnail, video);
    start_->setText(slide.buttonTitle.value_or(QStringLiteral("Start Now")) + QStringLiteral("  ›"));
}

void WelcomeSlide::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Later show events, such as coming back to this slide, must not run the entrance again.
    if (entranceStarted_) return;
    entranceStarted_ = true;
    isLogoAnimating_ = false;
    applyEntrance();
    Clock* clock = d_.clock ? d_.clock : Platform::shared().clock;
    // Without any clock no timer could end the wait, so the content appears at once.
    if (!clock) return reveal();
    clock->singleShot(kContentDelayMs, this, [this] { reveal(); });
}

void WelcomeSlide::reveal() {
    // Set here too, so that a reveal before the first show event keeps that event from starting
    // the delay. A timer already running only repeats the same assignments.
    entranceStarted_ = true;
    isLogoAnimating_ = false;
    showContent_ = true;
    applyEntrance();
}

void WelcomeSlide::applyEntrance() {
    logo_->setVisible(!isLogoAnimating_);
    for (QWidget* part : {static_cast<QWidget*>(title_), static_cast<QWidget*>(subtitle_), static_cast<QWidget*>(start_)})
        part->setVisible(showContent_);
    videoTitle_->setVisible(showContent_);
    card_->setVisible(showContent_);
}
