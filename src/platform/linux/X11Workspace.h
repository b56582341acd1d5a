#pragma once
#include "platform/Workspace.h"

#include <mutex>

class ApplicationIdentity;
struct xcb_connection_t;

// The front application from the window manager's _NET_ACTIVE_WINDOW, the
// window's _NET_WM_PID and WM_CLASS, named through ApplicationIdentity. Keeps an
// X connection of its own, opened on first use and again after the server went
// away; without a display every answer is none. Thread-safe.
class X11Workspace final : public Workspace {
public:
    explicit X11Workspace(ApplicationIdentity& identity);
    X11Workspace();  // with ApplicationIdentity::shared()
    ~X11Workspace() override;
    X11Workspace(const X11Workspace&) = delete;
    X11Workspace& operator=(const X11Workspace&) = delete;

    std::optional<RunningApplication> frontmostApplication() override;
    std::optional<QString> focusedWindowIdentifier(const RunningApplication& app) override;
    std::optional<QString> windowClass(quint32 window) override;
    // Through xdg-open, which starts the user's handler of the scheme.
    bool openURL(const QUrl& url) override;
    // xdg-open's exit status decides: it starts and fails alike when it finds no browser.
    void openURLWatched(const QUrl& url, QObject* context, std::function<void(bool opened)> done) override;
    // How long xdg-open may run before it counts as having started the browser.
    static constexpr int kOpenerSettleMs = 3000;
    // _NET_CLIENT_LIST with _NET_WM_PID; identities by ApplicationIdentity.
    QList<ListedApplication> runningApplications() override;
    QList<ListedApplication> installedApplications() override;
    std::optional<ListedApplication> applicationOfEntry(const QString& path) override;

private:
    // All with mutex_ held.
    bool ensureConnection();
    void disconnect();
    std::optional<quint32> activeWindow();

    ApplicationIdentity& identity_;
    std::mutex mutex_;
    xcb_connection_t* connection_ = nullptr;
    quint32 root_ = 0;
    quint32 activeWindowAtom_ = 0;
    quint32 pidAtom_ = 0;
    quint32 clientListAtom_ = 0;
    quint32 stateAtom_ = 0;
    quint32 skipTaskbarAtom_ = 0;
};
