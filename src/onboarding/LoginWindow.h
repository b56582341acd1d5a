#pragma once
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>

class Defaults;
class QWidget;
class QUrl;

// The one sign-in window: says what it is for, offers the browser sign-in and
// closes. `onDismiss` runs once whenever the window closes (by the user or after
// a sign-in) and is then cleared. Main thread only.
class LoginWindow {
public:
    static constexpr int kWidth = 350;
    static constexpr int kHeight = 400;

    // `openUrl` opens a web page in the default browser (only http/https pages are handed to it).
    LoginWindow(Defaults& defaults, std::function<void(const QUrl&)> openUrl);
    ~LoginWindow();
    static LoginWindow& shared();

    std::function<void()> onDismiss;

    // Centres the window on the screen under the mouse pointer, raises and activates it.
    void show();
    // Closes it whether or not it is open; runs `onDismiss` once.
    void close();
    bool isVisible() const;
    QWidget* window() const;

    // The browser sign-in page: `/auth/google?source=desktop` on the service's base URL.
    QString signInUrl() const;

private:
    void createWindow();
    void dismissed();

    Defaults& defaults_;
    std::function<void(const QUrl&)> openUrl_;
    std::unique_ptr<QWidget> window_;
};
