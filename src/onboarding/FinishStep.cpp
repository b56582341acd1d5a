/*
 * Builds the closing screen from two layers: body_, which holds the logo, texts and button, and a
 * confetti view stacked beneath it. The texts start empty and are filled by refresh, which runs at
 * the end of construction, when the content service reports a change and when the user's name
 * changes. Showing the step replaces the confetti, and resizing stretches both layers over the
 * whole widget.
 */
#include "onboarding/FinishStep.h"

#include "model/DesignTokens.h"
#include "onboarding/AppLogo.h"
#include "onboarding/ConfettiView.h"
#include "onboarding/OnboardingStepStyle.h"
#include "onboarding/OnboardingVideoService.h"
#include "platform/Log.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

using namespace OnboardingStepStyle;

namespace {
// The logo fitted into 150 points (drawn at 110 %), rounded at 30, with a dark shadow.
QPixmap closingLogo(qreal ratio) {
    const QImage image = AppLogo::load().image;
    const double side = 150 * 1.1;
    const double margin = 20;
    // The picture is 165 points wide with a margin of 20 on each side, 205 in all; at a ratio of 2
    // that makes 410 pixels. Once the ratio is set, painting is in points.
    QPixmap pixmap(QSizeF((side + 2 * margin) * ratio, (side + 2 * margin) * ratio).toSize());
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF frame(margin, margin, side, side);
    // Six rings from the widest to the narrowest add up to a soft edge. Integer division gives
    // alphas of 3, 4, 5, 6, 10 and 20, so the shadow darkens towards the logo. The widest reaches
    // 6 points out and is moved 6 down, 12 in all, which stays inside the margin.
    for (int ring = 12; ring >= 1; ring -= 2) {
        QPainterPath shadow;
        shadow.addRoundedRect(frame.translated(0, 6).adjusted(-ring / 2.0, -ring / 2.0, ring / 2.0, ring / 2.0),
                              33 + ring / 2.0, 33 + ring / 2.0);
        p.fillPath(shadow, QColor(0, 0, 0, 40 / ring));
    }
    QPainterPath clip;
    clip.addRoundedRect(frame, 33, 33);
    // Set after the shadow is painted, since the clip would cut away everything outside the logo's
    // own outline.
    p.setClipPath(clip);
    p.drawImage(frame, image);
    return pixmap;
}
}  // namespace

FinishStep::FinishStep(Dependencies dependencies, QWidget* parent) : QWidget(parent), d_(dependencies) {
    setObjectName(QStringLiteral("finishStep"));
    // Placed by resizeEvent and not by a layout, so that the confetti can cover the same area
    // beneath it.
    body_ = new QWidget(this);
    body_->setObjectName(QStringLiteral("finishBody"));
    auto* layout = new QVBoxLayout(body_);
    layout->setContentsMargins(20, 0, 20, 0);
    layout->setSpacing(0);
    layout->addStretch(1);
    auto* logo = new QLabel(body_);
    logo->setObjectName(QStringLiteral("closingLogo"));
    logo->setAlignment(Qt::AlignCenter);
    logo->setPixmap(closingLogo(devicePixelRatioF()));
    layout->addWidget(logo);
    layout->addSpacing(20);
    title_ = text(QString(), stepFont(32, QFont::Bold), AppColors::primaryText(), body_, "finishTitle");
    layout->addWidget(title_);
    layout->addSpacing(16);
    greeting_ = text(QString(), stepFont(15), AppColors::secondaryText(), body_, "finishGreeting");
    // Across the width, so the layout gives it the height its wrapped lines need.
    greeting_->setContentsMargins(40, 0, 40, 0);
    layout->addWidget(greeting_);
    layout->addSpacing(32);
    finish_ = filledButton(QString(), accentBlue(), body_, "finishButton");
    finish_->setFixedSize(336, 63);  // 320 by 60 at 105 %
    finish_->setFont(stepFont(18, QFont::DemiBold));
    setFill(finish_, accentBlue(), false, 16);
    connect(finish_, &QPushButton::clicked, this, &FinishStep::finishRequested);
    layout->addWidget(finish_, 0, Qt::AlignHCenter);
    layout->addStretch(1);

    connect(&content(), &OnboardingVideoService::changed, this, &FinishStep::refresh);
    refresh();
}

OnboardingVideoService& FinishStep::content() const {
    return d_.content ? *d_.content : OnboardingVideoService::shared();
}

void FinishStep::setUserName(const QString& name) {
    if (name == userName_) return;
    userName_ = name;
    refresh();
}

// A message that ends its own sentence gives up its closing mark to the name:
// "…quickly and efficiently, Ada!", never "…efficiently., Ada!".
QString FinishStep::greeting(QString message, const QString& name) {
    // Trimming comes first, so that "Welcome. " ends in its full stop and loses it. A message made
    // only of marks leaves ", Ada!".
    message = message.trimmed();
    while (!message.isEmpty() && QStringLiteral(".!?").contains(message.back())) message.chop(1);
    return message + QStringLiteral(", ") + name + QStringLiteral("!");
}

QString FinishStep::title() const { return title_->text(); }
// isHidden reports only an explicit hide, so the greeting can be read before the step itself is on
// screen.
QString FinishStep::greeting() const { return greeting_->isHidden() ? QString() : greeting_->text(); }
// Takes off the two spaces and the chevron that refresh appends; the two must change together.
QString FinishStep::buttonTitle() const { return finish_->text().chopped(3); }

void FinishStep::refresh() {
    FinalSlide slide;
    // The fallback serves both when no data has arrived and when the data has no final slide.
    const std::optional<FinalSlide> served = content().hasData() ? content().getFinalSlide() : std::nullopt;
    if (served) {
        Log::line(QStringLiteral("📱 Using API data for final slide"));
        slide = *served;
    } else {
        Log::line(QStringLiteral("📱 Using fallback data for final slide"));
        slide = OnboardingVideoService::getFallbackFinalSlide();
    }
    // Each missing field gets its own default, so a served slide may mix both. A field that is
    // present but empty is shown empty.
    title_->setText(slide.title.value_or(QStringLiteral("Congratulations!")));
    greeting_->setText(greeting(slide.welcomeMessage.value_or(QStringLiteral("Welcome")), userName_));
    greeting_->setVisible(!userName_.isEmpty());
    finish_->setText(slide.buttonTitle.value_or(QStringLiteral("Start Using Wispertail")) + QStringLiteral("  ›"));
}

void FinishStep::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A new celebration each time the screen comes on.
    delete confetti_;
    confetti_ = new ConfettiView(d_.clock, this);
    confetti_->setGeometry(rect());
    // A new child lies on top of its siblings and would cover the button.
    confetti_->stackUnder(body_);
    confetti_->show();
}

void FinishStep::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    body_->setGeometry(rect());
    // Null until the first showing, and a resize can come before that.
    if (confetti_) confetti_->setGeometry(rect());
}
