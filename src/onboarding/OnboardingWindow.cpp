#include "onboarding/OnboardingWindow.h"

#include "app/AppDelegate.h"
#include "app/FixedWindow.h"
#include "app/WindowStateManager.h"
#include "notify/PermissionService.h"
#include "onboarding/OnboardingService.h"
#include "onboarding/OnboardingStateManager.h"
#include "platform/Defaults.h"
#include "platform/Log.h"
#include "recording/KeyboardMonitor.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QVBoxLayout>
#include <QWindow>

namespace {
QString flag(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }

std::function<OnboardingWindow*()>& factory() {
    static std::function<OnboardingWindow*()> make;
    return make;
}
}  // namespace

OnboardingWindow::OnboardingWindow(bool isTrainingMode, Dependencies dependencies, QWidget* parent)
    : QWidget(parent, FixedWindow::flags()),
      isTrainingMode_(isTrainingMode),
      d_(std::move(dependencies)) {
    setObjectName(QStringLiteral("onboardingWindow"));
    FixedWindow::apply(this, QStringLiteral("Welcome to Wispertail"), QSize(kWidth, kHeight));
    setAttribute(Qt::WA_DeleteOnClose, false);
    setAttribute(Qt::WA_QuitOnClose, false);
    setAutoFillBackground(true);
    stateManager_ = new OnboardingStateManager(d_.view.defaults, this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    view_ = new OnboardingView(this, *stateManager_, isTrainingMode_, d_.view, this);
    layout->addWidget(view_);
}

OnboardingWindow::~OnboardingWindow() {
    bool present = false;
    if (keyboardDelegate(&present) == stateManager_ && present) setKeyboardDelegate(nullptr);
}

OnboardingWindow& OnboardingWindow::shared() {
    // No portable call stack here: the line alone.
    Log::line(QStringLiteral("📍 OnboardingWindow.shared() called from:"));
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (QWidget* widget : windows)
        if (auto* wizard = qobject_cast<OnboardingWindow*>(widget)) {
            Log::line(QStringLiteral("📘 Found existing Wispertail OnboardingWindow, reusing it (visible: ") +
                      flag(wizard->isVisible()) + QStringLiteral(", key: ") + flag(wizard->isActiveWindow()) +
                      QStringLiteral(")"));
            return *wizard;
        }
    Log::line(QStringLiteral("🆕 Creating new OnboardingWindow instance - THIS SHOULD NOT HAPPEN DURING ONBOARDING!"));
    Log::line(QStringLiteral("🔍 Current windows count: ") + QString::number(windows.size()));
    for (QWidget* widget : windows)
        Log::line(QStringLiteral("  - ") + QString::fromLatin1(widget->metaObject()->className()) +
                  QStringLiteral(": visible=") + flag(widget->isVisible()));
    return factory() ? *factory()() : *new OnboardingWindow(false);
}

void OnboardingWindow::setWindowFactory(std::function<OnboardingWindow*()> make) { factory() = std::move(make); }

bool OnboardingWindow::raiseOpenWindow() {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* wizard = qobject_cast<OnboardingWindow*>(widget); wizard && wizard->isVisible()) {
            wizard->raise();
            wizard->activateWindow();
            return true;
        }
    return false;
}

namespace {
KeyboardMonitor* applicationMonitor() {
    AppDelegate* app = AppDelegate::shared();
    return app ? app->keyboardMonitor() : nullptr;
}
}  // namespace

QObject* OnboardingWindow::keyboardDelegate(bool* present) const {
    if (d_.keyboardDelegate) {
        *present = true;
        return d_.keyboardDelegate();
    }
    KeyboardMonitor* monitor = applicationMonitor();
    *present = monitor != nullptr;
    return monitor ? monitor->onboardingDelegate() : nullptr;
}

void OnboardingWindow::setKeyboardDelegate(QObject* delegate) const {
    if (d_.setKeyboardDelegate)
        d_.setKeyboardDelegate(delegate);
    else if (KeyboardMonitor* monitor = applicationMonitor())
        monitor->setOnboardingDelegate(delegate);
}

void OnboardingWindow::show() {
    QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (screen) move(screen->availableGeometry().center() - QPoint(kWidth / 2, kHeight / 2));
    // An ordinary window, not a floating one: the sign-in window and the alerts the
    // wizard leads to must be able to come above it.
    QWidget::show();
    raise();
    activateWindow();
    QPointer<OnboardingWindow> self(this);
    QMetaObject::invokeMethod(
        this, [self] {
            if (!self || !self->isVisible()) return;
            self->raise();
            self->activateWindow();
            self->view_->setFocus();
        },
        Qt::QueuedConnection);
    bool present = false;
    keyboardDelegate(&present);
    if (present) {
        setKeyboardDelegate(stateManager_);
        Log::line(QStringLiteral("✅ Connected onboarding to KeyboardMonitor"));
    }
}

void OnboardingWindow::showTraining(OnboardingStep step) {
    Log::line(QStringLiteral("🎓 Training requested to start from step: ") + OnboardingSteps::rawValue(step));
    stateManager_->trainingStartStep = step;
    show();
}

void OnboardingWindow::setResumeStep(const QString& step) {
    Log::line(QStringLiteral("🔄 OnboardingWindow: Will resume at step '") + step + QStringLiteral("'"));
    pendingResumeStep_ = step;
}

std::optional<QString> OnboardingWindow::takePendingResumeStep() {
    std::optional<QString> step = std::move(pendingResumeStep_);
    pendingResumeStep_.reset();
    return step;
}

void OnboardingWindow::closeEvent(QCloseEvent* event) {
    event->accept();
    QWidget::closeEvent(event);
    windowWillClose();
    decideCompletion();
}

void OnboardingWindow::windowWillClose() {
    WindowStateManager::shared().unregisterOnboardingWindow();
    Log::line(QStringLiteral("📝 Unregistered onboarding window from WindowStateManager"));
}

void OnboardingWindow::decideCompletion() {
    PermissionService& service = d_.view.permissions ? *d_.view.permissions : PermissionService::shared();
    using Type = PermissionService::PermissionType;
    const QList<Type> missing = OnboardingService::getMissingPermissions(service);
    const bool complete = missing.isEmpty();
    Defaults& defaults = d_.view.defaults ? *d_.view.defaults : Defaults::shared();
    if (complete) {
        defaults.set(QStringLiteral("onboardingCompleted"), true);
        Log::line(QStringLiteral("✅ Onboarding completed with all permissions granted"));
    } else {
        Log::line(QStringLiteral("⚠️ Onboarding closed but not all permissions were granted"));
        Log::line(QStringLiteral("   🎤 Microphone: ") + flag(!missing.contains(Type::microphone)));
        Log::line(QStringLiteral("   ♿ Accessibility: ") + flag(!missing.contains(Type::accessibility)));
    }
    // Only our own state object; a wizard still open gets the reports back.
    bool present = false;
    if (keyboardDelegate(&present) == stateManager_ && present) {
        OnboardingStateManager* other = nullptr;
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* wizard = qobject_cast<OnboardingWindow*>(widget); wizard && wizard != this && wizard->isVisible())
                other = wizard->stateManager();
        setKeyboardDelegate(other);
        Log::line(QStringLiteral("✅ Disconnected onboarding from KeyboardMonitor"));
    }
    if (!complete) return;
    if (d_.completeAppSetup)
        d_.completeAppSetup();
    else if (AppDelegate* app = AppDelegate::shared())
        app->completeAppSetupAfterOnboarding();
}
