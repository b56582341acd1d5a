#pragma once
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QtGlobal>
#include <functional>
#include <optional>

// The application in front, as the recorder and delivery see it.
struct RunningApplication {
    qint64 processIdentifier = 0;
    QString localizedName;     // the .desktop entry's Name (in the user's language), else the WM_CLASS class
    QString bundleIdentifier;  // the .desktop id (file name without ".desktop"), else the WM_CLASS class
    quint32 window = 0;        // the X window that was active when this was read
    friend bool operator==(const RunningApplication&, const RunningApplication&) = default;
};

// An application the picker offers: a running process, or an installed entry.
struct ListedApplication {
    qint64 processIdentifier = 0;  // 0 for an installed entry
    QString localizedName;
    QString bundleIdentifier;  // as RunningApplication's
    QString iconName;          // a theme icon name or a file path; empty: none
    friend bool operator==(const ListedApplication&, const ListedApplication&) = default;
};

// The desktop's window list as far as the front application goes. Called on the
// main thread at every trigger-key press, so an answer costs a few round trips to
// the display server at most.
class Workspace {
public:
    virtual ~Workspace() = default;
    // The application owning the active window; none when there is no active window or it names no process.
    virtual std::optional<RunningApplication> frontmostApplication() = 0;
    // "<pid>_<window id in decimal>" of the window active now, when it belongs to that application's process; else none.
    virtual std::optional<QString> focusedWindowIdentifier(const RunningApplication& app) = 0;
    // The window's WM_CLASS class ("XTerm", "Gnome-terminal"); none when it cannot be read.
    virtual std::optional<QString> windowClass(quint32 window) = 0;
    // Hands an address to the desktop's handler of its scheme (for http, the default
    // browser). True when the handler was started; the caller decides which schemes may go.
    virtual bool openURL(const QUrl& url) = 0;
    // openURL, then tells on the calling thread whether the handler managed: false when it
    // could not be started or ended in failure (no browser to hand the address to); true
    // once it ended well, or still runs after a moment (the browser it started runs in its
    // place). A callback bound to `context` is dropped when the context is gone.
    virtual void openURLWatched(const QUrl& url, QObject* context, std::function<void(bool opened)> done) {
        (void)context;
        done(openURL(url));
    }

    // One entry per process owning a window the window manager lists, skip-taskbar
    // windows left out; in the window manager's order.
    virtual QList<ListedApplication> runningApplications() { return {}; }
    // The applications the desktop's entries offer (hidden and NoDisplay ones left out).
    // Reads folders: call it off the main thread.
    virtual QList<ListedApplication> installedApplications() { return {}; }
    // The application of one entry file the user chose; none when it names none.
    virtual std::optional<ListedApplication> applicationOfEntry(const QString& path) {
        (void)path;
        return std::nullopt;
    }
};
