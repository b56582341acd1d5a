#pragma once
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>

class Defaults;
class NotificationCenter;
class BrowserFallback;
class QLineEdit;
class QWindow;
class QWidget;
class QUrl;
class Workspace;

// The one sign-in window: says what it is for, offers the browser sign-in or the
// token field of the settings window, and closes; also when a sign-in succeeds by
// any other route. An ordinary window with a taskbar entry, raised above the wizard
// when both show. `onDismiss` runs once whenever the window closes (by the user or
// after a sign-in) and is then cleared. Main thread only.
class LoginWindow {
public:
    static constexpr int kWidth = 350;
    static constexpr int kHeight = 400;

    static inline const QString kShowTokenDialog = QStringLiteral("ShowTokenDialog");

    struct Dependencies {
        Defaults* defaults = nullptr;
        Workspace* workspace = nullptr;              // opens the sign-in page; none: the platform's
        NotificationCenter* notifications = nullptr;  // asks for the token field; none: the process-wide one
        // Runs before the token field is asked for, so the settings window can come
        // above a floating wizard.
        std::function<void()> beforeTokenField;
    };
    explicit LoginWindow(Dependencies dependencies);
    ~LoginWindow();
    static LoginWindow& shared();

    std::function<void()> onDismiss;

    // Centres the window's frame on the whole screen under the mouse pointer (else
    // the primary screen), raises and activates it.
    void show();
    // "Enter API Token Manually": closes the window, then asks for the token field.
    void enterTokenManually();
    // The registered wizard leaves the floating level (the shared window's step before the token field).
    static void lowerOnboardingWindow();
    // Closes it whether or not it is open; runs `onDismiss` once.
    void close();
    // The wizard opened after this window: this one, when shown, comes back above it.
    void raiseAboveOnboardingWindow();
    bool isVisible() const;
    QWidget* window() const;

    // The browser sign-in page: `/auth/google?source=desktop` on the service's base URL.
    QString signInUrl() const;

private:
    void createWindow();
    // "Continue with Google": the browser, else the address shown for the user to open.
    void openSignInPage();
    void showBrowserError(const QUrl& url);
    // Transient for `over` (none: a window of its own); while hidden.
    void placeOver(QWindow* over);
    void dismissed();

    Defaults& defaults() const;
    Workspace* workspace() const;

    Dependencies d_;
    std::unique_ptr<QWidget> window_;
    BrowserFallback* browserError_ = nullptr;
    QObject watcher_;  // the sign-in notifications' context
};
