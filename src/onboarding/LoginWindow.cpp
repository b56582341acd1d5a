#include "onboarding/LoginWindow.h"

#include "onboarding/AppLogo.h"

#include "model/DesignTokens.h"
#include "model/WindowParts.h"
#include "app/NotificationCenter.h"
#include "app/WindowStateManager.h"
#include "platform/Defaults.h"
#include "platform/Log.h"
#include "platform/Platform.h"
#include "platform/ScreenGeometry.h"
#include "platform/Workspace.h"
#include "transcription/ServiceEndpoints.h"

#include <QCloseEvent>
#include <QCursor>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QUrl>
#include <QVBoxLayout>
#include <QWindow>
#include <QWidget>
#include <utility>

namespace {
using WindowParts::bodyTextColor;
using WindowParts::textLabel;
}  // namespace

LoginWindow::LoginWindow(Dependencies dependencies) : d_(std::move(dependencies)) {}

LoginWindow::~LoginWindow() = default;

LoginWindow& LoginWindow::shared() {
    static LoginWindow* instance = [] {
        Dependencies d;
        d.beforeTokenField = lowerOnboardingWindow;
        return new LoginWindow(std::move(d));
    }();
    return *instance;
}

// The wizard floats above ordinary windows; the settings window opened for the
// token must come above it, so the wizard drops to the ordinary level.
void LoginWindow::lowerOnboardingWindow() {
    QWidget* wizard = WindowStateManager::shared().onboardingWindow();
    if (!wizard || !wizard->isVisible() || !wizard->windowHandle()) return;
    // Through the QWindow: the widget's own setWindowFlags would hide it.
    wizard->windowHandle()->setFlags(wizard->windowHandle()->flags() & ~Qt::WindowStaysOnTopHint);
    Log::line(QStringLiteral("🪟 Sign-in: the wizard steps back for the token field"));
}

Defaults& LoginWindow::defaults() const { return d_.defaults ? *d_.defaults : Defaults::shared(); }

Workspace* LoginWindow::workspace() const { return d_.workspace ? d_.workspace : Platform::shared().workspace; }

QString LoginWindow::signInUrl() const {
    return ServiceEndpoints::apiUrl(defaults(), QStringLiteral("/auth/google?source=desktop")).toString();
}

void LoginWindow::createWindow() {
    auto* window = new WindowParts::ClosingWindow();
    window->setObjectName(QStringLiteral("loginWindow"));
    window->setWindowTitle(QStringLiteral("Sign In"));
    window->setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint);
    window->setFixedSize(kWidth, kHeight);
    window->onClose = [this] { dismissed(); };

    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(32, 36, 32, 28);
    layout->setSpacing(0);

    auto* logo = new QLabel(window);
    logo->setObjectName(QStringLiteral("logo"));
    // The same lookup as the wizard's, so both windows show one logo (or the microphone when no icon is found).
    const qreal ratio = window->devicePixelRatioF();
    QPixmap picture = QPixmap::fromImage(AppLogo::load().image.scaled(QSize(72, 72) * ratio, Qt::KeepAspectRatio,
                                                                       Qt::SmoothTransformation));
    picture.setDevicePixelRatio(ratio);
    logo->setPixmap(picture);
    logo->setAlignment(Qt::AlignHCenter);
    layout->addWidget(logo);
    layout->addSpacing(20);

    const QFont headingFont = Typography::font(18, Typography::FontWeight::semibold);
    auto* heading = textLabel(QStringLiteral("Sign in to Wispertail"), headingFont, AppColors::primaryText(), window);
    heading->setObjectName(QStringLiteral("heading"));
    layout->addWidget(heading);
    layout->addSpacing(12);

    const QFont bodyFont = Typography::font(11);
    auto* body = textLabel(QStringLiteral("Your account connects dictation to the transcription service. "
                                          "Sign-in happens in your browser, which then returns you here."),
                           bodyFont, bodyTextColor(), window);
    body->setObjectName(QStringLiteral("explanation"));
    layout->addWidget(body);
    layout->addStretch(1);

    auto* signIn = new QPushButton(QStringLiteral("Sign In with Browser"), window);
    signIn->setObjectName(QStringLiteral("signInButton"));
    signIn->setDefault(true);
    signIn->setMinimumHeight(36);
    const QColor accent = colorFromHex(QStringLiteral("#2B6CB0"));
    signIn->setFont(Typography::font(13, Typography::FontWeight::semibold));
    signIn->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: 6px;"
                                         " padding: 6px 16px; }"
                                         "QPushButton:hover { background: %2; }"
                                         "QPushButton:pressed { background: %3; }")
                              .arg(accent.name(), accent.lighter(112).name(), accent.darker(115).name()));
    layout->addWidget(signIn);
    layout->addSpacing(8);

    auto* closeButton = new QPushButton(QStringLiteral("Close"), window);
    closeButton->setObjectName(QStringLiteral("closeButton"));
    closeButton->setFont(Typography::font(13));
    closeButton->setMinimumHeight(32);
    closeButton->setFlat(true);
    layout->addWidget(closeButton);
    layout->addSpacing(4);

    auto* manual = new QPushButton(QStringLiteral("Enter API Token Manually"), window);
    manual->setObjectName(QStringLiteral("manualTokenLink"));
    manual->setFlat(true);
    manual->setCursor(Qt::PointingHandCursor);
    QFont linkFont = Typography::font(11);
    linkFont.setUnderline(true);
    manual->setFont(linkFont);
    // The colour through the palette, not the style sheet, so it follows a light or dark desktop.
    manual->setStyleSheet(QStringLiteral("QPushButton { border: none; }"));
    AppColors::setTextColor(manual, AppColors::secondaryText());
    layout->addWidget(manual, 0, Qt::AlignHCenter);

    QObject::connect(signIn, &QPushButton::clicked, window, [this] {
        const QUrl url(signInUrl());
        if (!ServiceEndpoints::isWebPage(url)) {
            Log::line(QStringLiteral("⚠️ Sign-in page not opened: the service address is not a web address"));
            return;
        }
        if (Workspace* desktop = workspace()) desktop->openURL(url);
        // On the next turn, after the browser was asked.
        QMetaObject::invokeMethod(window_.get(), [this] { close(); }, Qt::QueuedConnection);
    });
    QObject::connect(closeButton, &QPushButton::clicked, window, [this] { close(); });
    QObject::connect(manual, &QPushButton::clicked, window, [this] { enterTokenManually(); });

    window_.reset(window);
}

void LoginWindow::show() {
    if (!window_) {
        createWindow();
        // Out of the taskbar and pager: a small floating helper, not a window of its own.
        window_->winId();
        if (ScreenGeometry* geometry = Platform::shared().screenGeometry)
            geometry->keepOutOfTaskbarAndPager(window_->winId());
    }
    QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (screen) {
        // The whole screen, not its work area; the frame, title bar included.
        const QRect full = screen->geometry();
        const QSize frame = window_->frameGeometry().size();
        const int x = full.x() + (full.width() - frame.width()) / 2;
        const int y = full.y() + (full.height() - frame.height()) / 2;
        window_->move(x, y);
        Log::line(QStringLiteral("📍 Centered window on screen: ") + screen->name() + QStringLiteral(" at (") +
                  QString::number(x) + QStringLiteral(", ") + QString::number(y) + QStringLiteral(")"));
    }
    window_->show();
    window_->raise();
    window_->activateWindow();
}

void LoginWindow::enterTokenManually() {
    close();
    if (d_.beforeTokenField) d_.beforeTokenField();
    NotificationCenter& center = d_.notifications ? *d_.notifications : NotificationCenter::shared();
    center.post(kShowTokenDialog);
}

void LoginWindow::close() {
    // An open window runs the dismissal from its close event; a closed one runs it here.
    if (window_ && window_->isVisible())
        window_->close();
    else
        dismissed();
}

bool LoginWindow::isVisible() const { return window_ && window_->isVisible(); }

QWidget* LoginWindow::window() const { return window_.get(); }

void LoginWindow::dismissed() {
    // Cleared before the call, so the action may install the next one.
    std::function<void()> action = std::exchange(onDismiss, nullptr);
    if (action) action();
}
