#include "onboarding/LoginWindow.h"

#include "app/FixedWindow.h"
#include "app/LocalizationService.h"
#include "onboarding/AppLogo.h"

#include "account/APITokenService.h"
#include "app/SymbolIcons.h"

#include "model/BrowserFallback.h"
#include "model/DesignTokens.h"
#include "model/WindowParts.h"
#include "app/NotificationCenter.h"
#include "app/WindowStateManager.h"
#include "platform/Defaults.h"
#include "platform/Log.h"
#include "platform/Pasteboard.h"
#include "platform/Platform.h"
#include "platform/Workspace.h"
#include "transcription/ServiceEndpoints.h"

#include <QCloseEvent>
#include <QCursor>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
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

LoginWindow::LoginWindow(Dependencies dependencies) : d_(std::move(dependencies)) {
    // A sign-in made anywhere (the wizard, the Account pane, a link) leaves nothing to ask here.
    NotificationCenter& center = d_.notifications ? *d_.notifications : NotificationCenter::shared();
    QObject::connect(&center, &NotificationCenter::posted, &watcher_, [this](const QString& name, const QVariant&) {
        if (name != APITokenService::kTokenUpdated || !isVisible()) return;
        Log::line(QStringLiteral("🔑 Signed in elsewhere: the sign-in window closes"));
        close();
    });
}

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
    // An ordinary window with a taskbar entry: it needs the user, so it must stay reachable.
    FixedWindow::apply(window, LocalizationService::shared().localizedString(QStringLiteral("Sign In")), QSize(kWidth, kHeight));
    window->onClose = [this] { dismissed(); };

    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(32, 20, 32, 20);
    layout->setSpacing(0);
    layout->addStretch(1);

    auto* logo = new QLabel(window);
    logo->setObjectName(QStringLiteral("logo"));
    // The same lookup as the wizard's, so both windows show one logo (or the microphone when no icon is found).
    const qreal ratio = window->devicePixelRatioF();
    QPixmap picture = QPixmap::fromImage(AppLogo::load().image.scaled(QSize(80, 80) * ratio, Qt::KeepAspectRatio,
                                                                       Qt::SmoothTransformation));
    picture.setDevicePixelRatio(ratio);
    logo->setPixmap(picture);
    logo->setAlignment(Qt::AlignHCenter);
    layout->addWidget(logo);
    layout->addSpacing(16);

    auto* heading = textLabel(LocalizationService::shared().localizedString(QStringLiteral("Welcome to Wispertail")), Typography::font(17, Typography::FontWeight::bold),
                              AppColors::primaryText(), window);
    heading->setObjectName(QStringLiteral("heading"));
    layout->addWidget(heading);
    layout->addSpacing(8);

    auto* body = textLabel(LocalizationService::shared().localizedString(QStringLiteral("Sign in to sync your settings and history")), Typography::font(13),
                           bodyTextColor(), window);
    body->setObjectName(QStringLiteral("explanation"));
    layout->addWidget(body);
    layout->addSpacing(24);

    auto* signIn = new QPushButton(LocalizationService::shared().localizedString(QStringLiteral("Continue with Google")), window);
    signIn->setObjectName(QStringLiteral("signInButton"));
    signIn->setDefault(true);
    signIn->setFixedHeight(44);
    signIn->setFont(Typography::font(14, Typography::FontWeight::medium));
    signIn->setIconSize(QSize(18, 18));
    const auto paintGlobe = [signIn] { signIn->setIcon(SymbolIcons::icon(QStringLiteral("globe"), 18, AppColors::primaryText())); };
    paintGlobe();
    WindowParts::whenPaletteChanges(signIn, paintGlobe);
    layout->addWidget(signIn);

    // Shown when no browser could be opened: the address, selectable, for the user to open by hand.
    browserError_ = new BrowserFallback(
        LocalizationService::shared().localizedString(
            QStringLiteral("No web browser could be opened. Open this address in a browser to sign in:")),
        LocalizationService::shared().localizedString(QStringLiteral("Copy Address")), window);
    layout->addWidget(browserError_);
    layout->addSpacing(24);

    auto* manual = new QPushButton(LocalizationService::shared().localizedString(QStringLiteral("Enter API Token Manually")), window);
    manual->setObjectName(QStringLiteral("manualTokenLink"));
    manual->setFlat(true);
    manual->setCursor(Qt::PointingHandCursor);
    QFont linkFont = Typography::font(11);
    linkFont.setUnderline(true);
    manual->setFont(linkFont);
    AppColors::setTextColor(manual, AppColors::secondaryText());
    layout->addWidget(manual, 0, Qt::AlignHCenter);
    layout->addSpacing(20);
    layout->addStretch(1);

    QObject::connect(signIn, &QPushButton::clicked, window, [this] { openSignInPage(); });
    QObject::connect(manual, &QPushButton::clicked, window, [this] { enterTokenManually(); });

    window_.reset(window);
}

void LoginWindow::openSignInPage() {
    const QUrl url(signInUrl());
    if (!ServiceEndpoints::isWebPage(url)) {
        Log::line(QStringLiteral("⚠️ Sign-in page not opened: the service address is not a web address"));
        return;
    }
    Workspace* desktop = workspace();
    if (!desktop) {
        showBrowserError(url);
        return;
    }
    // The opener's own verdict decides: it starts, and then fails, when there is no browser.
    desktop->openURLWatched(url, window_.get(), [this, url](bool opened) {
        if (!opened) {
            showBrowserError(url);
            return;
        }
        browserError_->hide();
        // On the next turn, after the browser was asked.
        QMetaObject::invokeMethod(window_.get(), [this] { close(); }, Qt::QueuedConnection);
    });
}

void LoginWindow::showBrowserError(const QUrl& url) {
    // The window stays: closing it would leave the user with nothing.
    Log::line(QStringLiteral("❌ Sign-in page not opened: no web browser could be started"));
    browserError_->showFor(url);
}

void LoginWindow::placeOver(QWindow* over) {
    QWindow* native = window_->windowHandle();
    if (native->transientParent() == over) return;
    // Only a dialog's parent reaches the window manager; alone it is an ordinary window.
    native->setFlags((native->flags() & ~Qt::WindowType_Mask) | (over ? Qt::Dialog : Qt::Window));
    native->setTransientParent(over);
}

void LoginWindow::raiseAboveOnboardingWindow() {
    if (!isVisible()) return;
    QWidget* wizard = WindowStateManager::shared().onboardingWindow();
    if (!wizard || !wizard->isVisible() || !wizard->windowHandle()) return;
    QWindow* native = window_->windowHandle();
    if (native->transientParent() == wizard->windowHandle()) {
        window_->raise();
        return;
    }
    // The window manager reads the parent when the window maps: shown again, over the
    // wizard. Hiding is no close, so the dismissal does not run.
    window_->hide();
    placeOver(wizard->windowHandle());
    window_->show();
    window_->raise();
    window_->activateWindow();
    Log::line(QStringLiteral("🪟 Sign-in: kept above the wizard"));
}

void LoginWindow::show() {
    if (!window_) {
        createWindow();
        // The native window first, so the frame measured below is the real one.
        window_->winId();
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
    // Above the wizard for as long as both show (the window manager keeps a transient
    // window over its parent); on its own otherwise.
    QWidget* wizard = WindowStateManager::shared().onboardingWindow();
    if (!window_->isVisible()) placeOver(wizard && wizard->isVisible() ? wizard->windowHandle() : nullptr);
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
