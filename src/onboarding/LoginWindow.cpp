#include "onboarding/LoginWindow.h"

#include "app/ResourceBundle.h"
#include "model/DesignTokens.h"
#include "model/WindowParts.h"
#include "platform/Defaults.h"
#include "platform/Log.h"
#include "transcription/ServiceEndpoints.h"

#include <QCloseEvent>
#include <QCursor>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QUrl>
#include <QVBoxLayout>
#include <QWidget>
#include <utility>

namespace {
using WindowParts::bodyTextColor;
using WindowParts::textLabel;
}  // namespace

LoginWindow::LoginWindow(Defaults& defaults, std::function<void(const QUrl&)> openUrl)
    : defaults_(defaults), openUrl_(std::move(openUrl)) {}

LoginWindow::~LoginWindow() = default;

LoginWindow& LoginWindow::shared() {
    static LoginWindow* instance =
        new LoginWindow(Defaults::shared(), [](const QUrl& url) { QDesktopServices::openUrl(url); });
    return *instance;
}

QString LoginWindow::signInUrl() const {
    return ServiceEndpoints::apiUrl(defaults_, QStringLiteral("/auth/google?source=desktop")).toString();
}

void LoginWindow::createWindow() {
    auto* window = new WindowParts::ClosingWindow();
    window->setObjectName(QStringLiteral("loginWindow"));
    window->setWindowTitle(QStringLiteral("Sign In"));
    window->setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    window->setFixedSize(kWidth, kHeight);
    window->onClose = [this] { dismissed(); };

    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(32, 36, 32, 28);
    layout->setSpacing(0);

    auto* logo = new QLabel(window);
    logo->setObjectName(QStringLiteral("logo"));
    logo->setPixmap(QIcon(QStringLiteral(":/") + ResourceBundle::kBundleName +
                          QStringLiteral("/Assets/Icons/wispertail.svg"))
                        .pixmap(72, 72));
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

    QObject::connect(signIn, &QPushButton::clicked, window, [this] {
        const QUrl url(signInUrl());
        if (!ServiceEndpoints::isWebPage(url)) {
            Log::line(QStringLiteral("⚠️ Sign-in page not opened: the service address is not a web address"));
            return;
        }
        if (openUrl_) openUrl_(url);
        close();
    });
    QObject::connect(closeButton, &QPushButton::clicked, window, [this] { close(); });

    window_.reset(window);
}

void LoginWindow::show() {
    if (!window_) createWindow();
    QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (screen) {
        const QRect area = screen->availableGeometry();
        window_->move(area.center() - QPoint(kWidth / 2, kHeight / 2));
    }
    window_->show();
    window_->raise();
    window_->activateWindow();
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
