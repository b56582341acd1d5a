/*
 * Builds the row of logo, title, back button and step pill once, with the progress bar under it.
 * The step is the one state that changes afterwards: setStep() stores it, rewrites the number and
 * asks for a repaint, and the bar reads the fraction back from the header as it paints. In
 * training the back button and the pill are created all the same but hidden, so setStep() needs no
 * null checks. A click on the button goes out as backRequested() and does not change the step
 * here.
 */
#include "onboarding/OnboardingHeader.h"

#include "model/DesignTokens.h"
#include "model/WindowParts.h"
#include "onboarding/AppLogo.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
QColor withAlpha(QColor c, double alpha) {
    c.setAlphaF(float(alpha));
    return c;
}

QLabel* label(const QString& text, const QFont& font, const QColor& color, QWidget* parent, const char* name) {
    auto* l = new QLabel(text, parent);
    l->setObjectName(QLatin1String(name));
    l->setTextFormat(Qt::PlainText);
    l->setFont(font);
    AppColors::setTextColor(l, color);
    return l;
}

// The 3-point track with the gradient fill over it.
class ProgressBar : public QWidget {
public:
    ProgressBar(const OnboardingHeader* header, QWidget* parent) : QWidget(parent), header_(header) {
        setObjectName(QStringLiteral("progressBar"));
        setFixedHeight(3);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        QPainterPath track;
        track.addRoundedRect(QRectF(rect()), 1.5, 1.5);
        p.fillPath(track, withAlpha(AppColors::secondaryText(), 0.2));
        // `this->` is needed because the local already hides the method of the same name. At a
        // progress of 0.25 a bar 400 wide is filled for 100.
        const double width = this->width() * header_->progress();
        if (width <= 0) return;
        // Spans the filled part and not the track, so even a short fill runs through all five
        // colours.
        QLinearGradient gradient(0, 0, width, 0);
        const QColor stops[] = {QColor::fromRgbF(0, 0.4f, 1), QColor::fromRgbF(0.2f, 0.6f, 1),
                                QColor::fromRgbF(0.4f, 0.8f, 1), QColor::fromRgbF(0.1f, 0.9f, 1),
                                QColor::fromRgbF(0, 0.7f, 1)};
        // Stops at 0, 0.25, 0.5, 0.75 and 1; an integer division would put the first four at 0.
        for (int i = 0; i < 5; ++i) gradient.setColorAt(i / 4.0, stops[i]);
        QPainterPath fill;
        fill.addRoundedRect(QRectF(0, 0, width, height()), 1.5, 1.5);
        p.fillPath(fill, gradient);
    }

private:
    const OnboardingHeader* header_;
};

// 32 device pixels at a ratio of 2 make a picture of 16 by 16, so the path is laid out in 0 to 16
// and fits the button's icon size.
QIcon chevronLeft(const QColor& color) {
    QPixmap pixmap(QSize(32, 32));
    pixmap.setDevicePixelRatio(2.0);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(color, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    QPainterPath path;
    path.moveTo(10.5, 3);
    path.lineTo(5, 8);
    path.lineTo(10.5, 13);
    p.drawPath(path);
    return QIcon(pixmap);
}
}  // namespace

OnboardingHeader::OnboardingHeader(bool isTrainingMode, QWidget* parent)
    : QWidget(parent), isTrainingMode_(isTrainingMode) {
    setObjectName(QStringLiteral("onboardingHeader"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    auto* row = new QHBoxLayout();
    row->setSpacing(0);

    auto* logo = new QLabel(this);
    logo->setObjectName(QStringLiteral("headerLogo"));
    logo->setFixedSize(34, 34);
    const QImage image = AppLogo::load().image;
    if (!image.isNull()) {
        const qreal ratio = devicePixelRatioF();
        // Drawn at the screen's own density: at a ratio of 1.5 the pixmap is 51 pixels wide, while
        // the painting below stays in units of 34.
        QPixmap pixmap(QSize(34, 34) * ratio);
        pixmap.setDevicePixelRatio(ratio);
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        QPainterPath clip;
        clip.addRoundedRect(QRectF(0, 0, 34, 34), 7, 7);
        p.setClipPath(clip);
        p.drawImage(QRectF(0, 0, 34, 34), image);
        // The painter must let go of the pixmap before the label takes it.
        p.end();
        logo->setPixmap(pixmap);
    } else {
        logo->setText(QStringLiteral("🎙"));
        logo->setFont(Typography::font(20));
    }
    row->addWidget(logo);
    row->addSpacing(8);
    row->addWidget(label(QStringLiteral("Wispertail"), Typography::font(15, QFont::Medium), AppColors::primaryText(),
                         this, "headerTitle"));
    row->addStretch(1);

    back_ = new QToolButton(this);
    back_->setObjectName(QStringLiteral("backButton"));
    back_->setAutoRaise(true);
    back_->setCursor(Qt::PointingHandCursor);
    // The chevron is a picture in the palette's secondary text: drawn again under a new palette.
    const auto drawBack = [back = back_] { back->setIcon(chevronLeft(AppColors::secondaryText())); };
    drawBack();
    WindowParts::whenPaletteChanges(back_, drawBack);
    back_->setIconSize(QSize(16, 16));
    back_->setAccessibleName(QStringLiteral("Back"));
    back_->setStyleSheet(QStringLiteral("QToolButton { border: none; padding: 4px; }"));
    connect(back_, &QToolButton::clicked, this, &OnboardingHeader::backRequested);
    row->addWidget(back_);
    row->addSpacing(10);

    indicator_ = new QWidget(this);
    // The style sheet below selects by this name, which keeps the pill's background off the labels
    // inside it.
    indicator_->setObjectName(QStringLiteral("stepIndicator"));
    indicator_->setAttribute(Qt::WA_StyledBackground);
    QColor pill = AppColors::secondaryText();
    pill.setAlphaF(0.1f);
    indicator_->setStyleSheet(QStringLiteral("#stepIndicator { background: rgba(%1, %2, %3, %4); border-radius: 6px; }")
                                  .arg(pill.red())
                                  .arg(pill.green())
                                  .arg(pill.blue())
                                  .arg(pill.alphaF()));
    auto* pillRow = new QHBoxLayout(indicator_);
    pillRow->setContentsMargins(10, 4, 10, 4);
    pillRow->setSpacing(4);
    const QFont words = Typography::font(13);
    const QFont numbers = Typography::font(13, QFont::DemiBold);
    pillRow->addWidget(label(QStringLiteral("Step"), words, AppColors::secondaryText(), indicator_, "stepWord"));
    number_ = label(QStringLiteral("2"), numbers, AppColors::primaryText(), indicator_, "stepNumber");
    pillRow->addWidget(number_);
    pillRow->addWidget(label(QStringLiteral("of"), words, AppColors::secondaryText(), indicator_, "stepOf"));
    // The 4 is fixed here, in indicatorText() and as the divisor in progress(); the three must
    // change together.
    pillRow->addWidget(label(QStringLiteral("4"), numbers, AppColors::primaryText(), indicator_, "stepCount"));
    row->addWidget(indicator_);
    column->addLayout(row);

    bar_ = new ProgressBar(this, this);
    column->addWidget(bar_);

    back_->setVisible(!isTrainingMode_);
    indicator_->setVisible(!isTrainingMode_);
    // Comes last because it uses `number_` and `bar_`, which must exist by now; it also replaces
    // the number's starting text.
    setStep(step_);
}

void OnboardingHeader::setStep(OnboardingStep step) {
    // Stored before the repaint is asked for, as the bar reads it through progress(). An ordinal
    // of 1 shows as step 2 with the bar a quarter full.
    step_ = step;
    number_->setText(QString::number(static_cast<int>(step) + 1));
    bar_->update();
}

// Tells the mode and not isVisible(), so the answer also holds before the window is shown.
bool OnboardingHeader::hasBackButton() const { return !isTrainingMode_; }
bool OnboardingHeader::hasStepIndicator() const { return !isTrainingMode_; }

QString OnboardingHeader::indicatorText() const {
    // In training `number_` still holds a text, so the mode has to decide.
    if (!hasStepIndicator()) return {};
    return QStringLiteral("Step ") + number_->text() + QStringLiteral(" of 4");
}
