#include "onboarding/OnboardingWindow.h"

#include "app/ResourceBundle.h"
#include "app/WindowStateManager.h"
#include "model/DesignTokens.h"
#include "model/WindowParts.h"
#include "onboarding/OnboardingService.h"
#include "platform/Defaults.h"
#include "platform/Log.h"

#include <QCloseEvent>
#include <QCursor>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>
#include <QWidget>

namespace {
using WindowParts::bodyTextColor;
using WindowParts::textLabel;

QPointer<OnboardingWindow>& current() {
    static QPointer<OnboardingWindow> window;
    return window;
}
}  // namespace

OnboardingWindow::OnboardingWindow(Defaults& defaults, QObject* parent) : QObject(parent), defaults_(defaults) {}

OnboardingWindow::~OnboardingWindow() = default;

OnboardingWindow& OnboardingWindow::shared() {
    QPointer<OnboardingWindow>& window = current();
    if (window && window->isVisible()) return *window;
    // A closed wizard is not reopened: the next one starts fresh.
    if (window) window->deleteLater();
    window = new OnboardingWindow(Defaults::shared());
    return *window;
}

bool OnboardingWindow::raiseOpenWindow() {
    OnboardingWindow* window = current().data();
    if (!window || !window->isVisible()) return false;
    window->window_->raise();
    window->window_->activateWindow();
    return true;
}

void OnboardingWindow::createWindow() {
    auto* window = new WindowParts::ClosingWindow();
    window->setObjectName(QStringLiteral("onboardingWindow"));
    window->setWindowTitle(QStringLiteral("Welcome to Wispertail"));
    window->setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint);
    window->setFixedSize(kWidth, kHeight);
    window->onClose = [this] {
        if (WindowStateManager::shared().onboardingWindow() == window_.get())
            WindowStateManager::shared().unregisterOnboardingWindow();
        if (completed_ && onCompleted) onCompleted();
    };

    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(40, 32, 40, 28);
    layout->setSpacing(0);
    layout->addStretch(2);

    auto* logo = new QLabel(window);
    logo->setPixmap(QIcon(QStringLiteral(":/") + ResourceBundle::kBundleName +
                          QStringLiteral("/Assets/Icons/wispertail.svg"))
                        .pixmap(96, 96));
    logo->setAlignment(Qt::AlignHCenter);
    layout->addWidget(logo);
    layout->addSpacing(24);

    const QFont headingFont = Typography::font(22, Typography::FontWeight::semibold);
    auto* heading = textLabel(QStringLiteral("Welcome to Wispertail"), headingFont, AppColors::primaryText(), window);
    heading->setObjectName(QStringLiteral("heading"));
    layout->addWidget(heading);
    layout->addSpacing(14);

    const QFont bodyFont = Typography::font(12);
    auto* body = textLabel(QStringLiteral("This setup guide walks you through signing in, granting the permissions "
                                          "dictation needs and trying your first dictation."),
                           bodyFont, bodyTextColor(), window);
    body->setObjectName(QStringLiteral("explanation"));
    layout->addWidget(body);
    layout->addSpacing(18);

    const QFont resumeFont = Typography::font(11, Typography::FontWeight::medium);
    auto* resume = textLabel(QString(), resumeFont, AppColors::primaryText(), window);
    resume->setObjectName(QStringLiteral("resumeStep"));
    resume->setWordWrap(false);
    // A pale tint of the accent behind the accent's text form, as a badge.
    resume->setStyleSheet(QStringLiteral("QLabel { background: rgba(0, 122, 255, 30); border-radius: 12px; padding: 4px 14px; }"));
    AppColors::setTextColor(resume, AppColors::blueText());
    layout->addWidget(resume, 0, Qt::AlignHCenter);
    layout->addStretch(3);

    auto* buttons = new QHBoxLayout();
    buttons->setSpacing(12);
    buttons->addStretch(1);
    auto* closeButton = new QPushButton(QStringLiteral("Close"), window);
    closeButton->setObjectName(QStringLiteral("closeButton"));
    closeButton->setFont(Typography::font(13));
    closeButton->setMinimumSize(110, 34);
    buttons->addWidget(closeButton);
    auto* finishButton = new QPushButton(QStringLiteral("Finish Setup"), window);
    finishButton->setObjectName(QStringLiteral("finishButton"));
    finishButton->setDefault(true);
    finishButton->setMinimumSize(130, 34);
    const QColor accent = colorFromHex(QStringLiteral("#2B6CB0"));
    finishButton->setFont(Typography::font(13, Typography::FontWeight::semibold));
    finishButton->setStyleSheet(
        QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: 6px;"
                       " padding: 6px 18px; }"
                       "QPushButton:hover { background: %2; }"
                       "QPushButton:pressed { background: %3; }")
            .arg(accent.name(), accent.lighter(112).name(), accent.darker(115).name()));
    buttons->addWidget(finishButton);
    layout->addLayout(buttons);

    QObject::connect(closeButton, &QPushButton::clicked, this, [this] { close(); });
    QObject::connect(finishButton, &QPushButton::clicked, this, [this] { finish(); });

    window_.reset(window);
    showResumeStep();
}

void OnboardingWindow::show() {
    if (!window_) createWindow();
    QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (screen) window_->move(screen->availableGeometry().center() - QPoint(kWidth / 2, kHeight / 2));
    window_->show();
    window_->raise();
    window_->activateWindow();
    // No wizard state object exists yet to follow the trigger key.
    if (onShown) onShown(nullptr);
}

void OnboardingWindow::close() {
    if (window_ && window_->isVisible()) window_->close();
}

void OnboardingWindow::setResumeStep(const QString& step) {
    Log::line(QStringLiteral("🔄 OnboardingWindow: Will resume at step '") + step + QStringLiteral("'"));
    resumeStep_ = step;
    showResumeStep();
}

void OnboardingWindow::showResumeStep() {
    if (!window_) return;
    auto* label = window_->findChild<QLabel*>(QStringLiteral("resumeStep"));
    label->setText(QStringLiteral("Resuming at: ") + resumeStep_);
    label->setVisible(!resumeStep_.isEmpty());
}

bool OnboardingWindow::isVisible() const { return window_ && window_->isVisible(); }

QWidget* OnboardingWindow::window() const { return window_.get(); }

void OnboardingWindow::finish() {
    OnboardingService::markOnboardingCompleted(defaults_);
    completed_ = true;
    if (isVisible())
        close();
    else if (onCompleted)
        onCompleted();
}
