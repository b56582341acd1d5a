/*
 * Answers questions about windows and applications by reading X properties, and turns a pid and
 * window class into a name through identity_. The X queries lock mutex_, run ensureConnection(),
 * send their requests and then collect the replies, where a window that has gone simply yields no
 * value. The listings of installed applications and single entries come from identity_ alone and
 * need no display. URLs go to an xdg-open process, watched or detached, which uses neither the
 * connection nor the mutex.
 */
#include "platform/linux/X11Workspace.h"

#include "platform/linux/X11Connection.h"
#include "platform/linux/ApplicationIdentity.h"

#include "platform/Clock.h"
#include "platform/Log.h"
#include "platform/Platform.h"

#include <QPointer>
#include <QProcess>
#include <QStandardPaths>
#include <QSet>
#include <QSysInfo>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>

#include <xcb/xcb.h>

namespace {
// xcb allocates replies with malloc, so they have to be released with free, not delete.
template <typename T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

template <typename T>
Reply<T> own(T* reply) {
    return Reply<T>(reply, &std::free);
}

// A reply, with any error it carries dropped (a window that vanished meanwhile answers BadWindow).
Reply<xcb_get_property_reply_t> propertyReply(xcb_connection_t* c, xcb_get_property_cookie_t cookie) {
    xcb_generic_error_t* error = nullptr;
    auto reply = own(xcb_get_property_reply(c, cookie, &error));
    std::free(error);
    return reply;
}

// The first 32-bit item of a property. A property that isn't set comes back with format 0 and
// gives none, as does an empty one. The property's type isn't looked at, which lets activeWindow()
// read a window id with it too.
std::optional<quint32> cardinal(const xcb_get_property_reply_t* reply) {
    if (!reply || reply->format != 32 || xcb_get_property_value_length(reply) < 4) return std::nullopt;
    quint32 value;
    std::memcpy(&value, xcb_get_property_value(reply), sizeof value);
    return value;
}

// A text property (STRING is Latin-1), its parts separated by NUL.
QStringList latin1Strings(const xcb_get_property_reply_t* reply) {
    if (!reply || reply->format != 8) return {};
    const auto* data = static_cast<const char*>(xcb_get_property_value(reply));
    const int length = xcb_get_property_value_length(reply);
    // The bytes "xterm\0XTerm\0" split into "xterm", "XTerm" and an empty tail, which is dropped
    // below. For WM_CLASS this leaves the instance at index 0 and the class at index 1.
    QStringList parts = QString::fromLatin1(data, length).split(QLatin1Char('\0'));
    if (!parts.isEmpty() && parts.last().isEmpty()) parts.removeLast();
    return parts;
}

// Whether a window's WM_CLIENT_MACHINE is this machine, so its pid is one of ours.
bool isThisMachine(const QString& machine) {
    // A client that doesn't name its machine is taken to be local.
    if (machine.isEmpty()) return true;
    const QString host = QSysInfo::machineHostName();
    // One side may carry the domain and the other not: "desk.lan" and "desk" differ as a whole but
    // agree in the part before the first dot.
    auto shortName = [](const QString& name) { return name.section(QLatin1Char('.'), 0, 0); };
    return machine.compare(host, Qt::CaseInsensitive) == 0 ||
           shortName(machine).compare(shortName(host), Qt::CaseInsensitive) == 0;
}

xcb_atom_t internAtom(xcb_connection_t* c, const char* name) {
    auto reply = own(xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::strlen(name), name), nullptr));
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}
}  // namespace

// The identity object is held by reference and must outlive this one.
X11Workspace::X11Workspace(ApplicationIdentity& identity) : identity_(identity) {}

X11Workspace::X11Workspace() : X11Workspace(ApplicationIdentity::shared()) {}

X11Workspace::~X11Workspace() { disconnect(); }

// The atoms keep their old values here; ensureConnection() asks for them again before anything
// uses them on a new connection.
void X11Workspace::disconnect() {
    if (connection_) xcb_disconnect(connection_);
    connection_ = nullptr;
    root_ = 0;
}

bool X11Workspace::ensureConnection() {
    if (connection_ && !xcb_connection_has_error(connection_)) return true;
    disconnect();
    const std::optional<X11Connection> display = X11Connection::open();
    if (!display) return false;
    xcb_connection_t* c = display->connection;
    connection_ = c;
    root_ = display->root;
    activeWindowAtom_ = internAtom(c, "_NET_ACTIVE_WINDOW");
    pidAtom_ = internAtom(c, "_NET_WM_PID");
    clientListAtom_ = internAtom(c, "_NET_CLIENT_LIST");
    stateAtom_ = internAtom(c, "_NET_WM_STATE");
    skipTaskbarAtom_ = internAtom(c, "_NET_WM_STATE_SKIP_TASKBAR");
    // Without these two no front application can be told, so the connection is given up and the
    // next call tries again. The other three atoms may be missing: runningApplications() checks
    // for the client list itself.
    if (activeWindowAtom_ == XCB_ATOM_NONE || pidAtom_ == XCB_ATOM_NONE) {
        disconnect();
        return false;
    }
    return true;
}

// The window the window manager names as active on the root window. With no such property, or a
// value of 0 because nothing is active, there is none. Needs a live connection and the mutex, both
// seen to by the caller.
std::optional<quint32> X11Workspace::activeWindow() {
    auto reply = propertyReply(connection_,
                               xcb_get_property(connection_, 0, root_, activeWindowAtom_, XCB_ATOM_WINDOW, 0, 1));
    const std::optional<quint32> window = cardinal(reply.get());
    if (!window || *window == XCB_WINDOW_NONE) return std::nullopt;
    return window;
}

std::optional<RunningApplication> X11Workspace::frontmostApplication() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!ensureConnection()) return std::nullopt;
    const std::optional<quint32> window = activeWindow();
    if (!window) return std::nullopt;

    // One round trip for the three properties.
    xcb_connection_t* c = connection_;
    // The lengths in these requests count units of 4 bytes: 1 is a single number, and 256 allows a
    // class of up to 1024 bytes.
    const auto pidCookie = xcb_get_property(c, 0, *window, pidAtom_, XCB_ATOM_CARDINAL, 0, 1);
    // Some clients store these as UTF8_STRING; either type reads the same for the ASCII they hold.
    const auto classCookie = xcb_get_property(c, 0, *window, XCB_ATOM_WM_CLASS, XCB_GET_PROPERTY_TYPE_ANY, 0, 256);
    const auto machineCookie =
        xcb_get_property(c, 0, *window, XCB_ATOM_WM_CLIENT_MACHINE, XCB_GET_PROPERTY_TYPE_ANY, 0, 64);
    const auto pidReply = propertyReply(c, pidCookie);
    const auto classReply = propertyReply(c, classCookie);
    const auto machineReply = propertyReply(c, machineCookie);

    const std::optional<quint32> pid = cardinal(pidReply.get());
    // Without a pid the window can't be tied to a process, so there is no answer, even when its
    // class is known.
    if (!pid || *pid == 0) return std::nullopt;
    const QStringList wmClass = latin1Strings(classReply.get());
    const QStringList machine = latin1Strings(machineReply.get());
    const bool local = isThisMachine(machine.value(0));

    // A pid from another machine could belong to an unrelated process here. Such a window is
    // identified with pid 0, leaving its class names to go by, while the result below still
    // carries the pid the window gave.
    const ApplicationIdentity::Identity identity =
        identity_.identify(local ? qint64(*pid) : 0, wmClass.value(0), wmClass.value(1));
    RunningApplication app;
    app.processIdentifier = *pid;
    app.localizedName = identity.localizedName;
    app.bundleIdentifier = identity.bundleIdentifier;
    app.window = *window;
    return app;
}

// Asks for the active window anew, since the focus may have moved after `app` was determined. If
// the window now belongs to another process the answer is none. Pid 4242 with window 6291465 gives
// "4242_6291465", which tells apart two windows of one process.
std::optional<QString> X11Workspace::focusedWindowIdentifier(const RunningApplication& app) {
    if (app.processIdentifier <= 0) return std::nullopt;
    std::lock_guard<std::mutex> lock(mutex_);
    if (!ensureConnection()) return std::nullopt;
    const std::optional<quint32> window = activeWindow();
    if (!window) return std::nullopt;
    const auto reply =
        propertyReply(connection_, xcb_get_property(connection_, 0, *window, pidAtom_, XCB_ATOM_CARDINAL, 0, 1));
    const std::optional<quint32> pid = cardinal(reply.get());
    if (!pid || qint64(*pid) != app.processIdentifier) return std::nullopt;
    return QStringLiteral("%1_%2").arg(*pid).arg(*window);
}

std::optional<QString> X11Workspace::windowClass(quint32 window) {
    if (window == 0) return std::nullopt;
    std::lock_guard<std::mutex> lock(mutex_);
    if (!ensureConnection()) return std::nullopt;
    const auto reply = propertyReply(
        connection_, xcb_get_property(connection_, 0, window, XCB_ATOM_WM_CLASS, XCB_GET_PROPERTY_TYPE_ANY, 0, 256));
    const QStringList wmClass = latin1Strings(reply.get());
    // The class is the second part, so a value with just the instance name counts as having none.
    if (wmClass.size() < 2 || wmClass.value(1).isEmpty()) return std::nullopt;
    return wmClass.value(1);
}

bool X11Workspace::openURL(const QUrl& url) {
    if (!url.isValid() || url.scheme().isEmpty()) return false;
    const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (opener.isEmpty()) return false;
    // The address is one argument; with a scheme in front it cannot be read as an option.
    return QProcess::startDetached(opener, {url.toString(QUrl::FullyEncoded)});
}

// Starts xdg-open and calls `done` at most once: with false when it can't be started or fails,
// with true when it ends well or is still running after kOpenerSettleMs. Bad input is answered
// before this returns, the other results from the event loop or from within start().
void X11Workspace::openURLWatched(const QUrl& url, QObject* context, std::function<void(bool)> done) {
    // A QPointer is null both when no context was given and when the context has been destroyed.
    // This flag tells the two apart: without a context the answer is still given, after its
    // destruction it is dropped.
    const bool hasContext = context != nullptr;
    QPointer<QObject> guard(context);
    // Each connection below holds its own copy of the lambda, so the flag has to be shared between
    // them for the first answer to silence the later ones.
    auto answered = std::make_shared<bool>(false);
    auto answer = [hasContext, guard, answered, done = std::move(done)](bool opened) {
        if (std::exchange(*answered, true)) return;
        if (hasContext && !guard) return;
        done(opened);
    };
    const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (!url.isValid() || url.scheme().isEmpty() || opener.isEmpty()) {
        answer(false);
        return;
    }
    // Owned by nobody but itself: it must outlive the caller, and a QProcess that is
    // destroyed ends its process. It goes once xdg-open has ended.
    auto* process = new QProcess;
    process->setProgram(opener);
    process->setArguments({url.toString(QUrl::FullyEncoded)});
    // Its words ("no method available for opening ...") belong in the log.
    process->setProcessChannelMode(QProcess::ForwardedChannels);
    process->setStandardInputFile(QProcess::nullDevice());
    // Other errors, such as a crash, are followed by finished(), which answers and cleans up.
    // After FailedToStart no finished() comes, so both must be done here.
    QObject::connect(process, &QProcess::errorOccurred, process, [process, answer](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart) return;
        Log::line(QStringLiteral("❌ xdg-open could not be started"));
        answer(false);
        process->deleteLater();
    });
    QObject::connect(process, &QProcess::finished, process,
                     [process, answer](int code, QProcess::ExitStatus status) {
                         // A crash may leave any exit code, so the code counts only after a normal
                         // exit.
                         const bool ok = status == QProcess::NormalExit && code == 0;
                         if (!ok) Log::line(QStringLiteral("❌ xdg-open ended with status %1").arg(code));
                         answer(ok);
                         process->deleteLater();
                     });
    // Started after the signals are connected, because a failure to start can be reported from
    // within this call.
    process->start();
    // An xdg-open that ends with code 3 after one second has answered false by then, and this
    // timer changes nothing. One that still runs after 3000 ms counts as opened, and a later
    // failure is merely logged.
    if (Clock* clock = Platform::shared().clock)
        clock->singleShot(kOpenerSettleMs, process, [answer] { answer(true); });
}

// Works in two passes: the window data is gathered under the mutex, then the lock is released and
// the applications are identified. That way the identity lookups don't hold up other callers that
// need the connection.
QList<ListedApplication> X11Workspace::runningApplications() {
    struct Window {
        quint32 pid;
        QStringList wmClass;
        bool local;
    };
    QList<Window> windows;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!ensureConnection() || clientListAtom_ == XCB_ATOM_NONE) return {};
        xcb_connection_t* c = connection_;
        // The length is in 4-byte units, so up to 4096 windows are read.
        const auto list = propertyReply(c, xcb_get_property(c, 0, root_, clientListAtom_, XCB_ATOM_WINDOW, 0, 4096));
        if (!list || list->format != 32) return {};
        const int count = xcb_get_property_value_length(list.get()) / 4;
        const auto* ids = static_cast<const quint32*>(xcb_get_property_value(list.get()));
        struct Cookies {
            xcb_get_property_cookie_t pid, cls, machine, state;
        };
        QList<Cookies> cookies;
        // All requests are sent before the first reply is read. With 50 windows these are 200
        // requests, which would otherwise each wait for the server in turn.
        for (int i = 0; i < count; ++i)
            cookies << Cookies{xcb_get_property(c, 0, ids[i], pidAtom_, XCB_ATOM_CARDINAL, 0, 1),
                               xcb_get_property(c, 0, ids[i], XCB_ATOM_WM_CLASS, XCB_GET_PROPERTY_TYPE_ANY, 0, 256),
                               xcb_get_property(c, 0, ids[i], XCB_ATOM_WM_CLIENT_MACHINE, XCB_GET_PROPERTY_TYPE_ANY, 0, 64),
                               xcb_get_property(c, 0, ids[i], stateAtom_, XCB_ATOM_ATOM, 0, 64)};
        // All four replies are collected before a window may be skipped; a reply left unclaimed
        // would stay in xcb's memory.
        for (const Cookies& k : cookies) {
            const auto pid = propertyReply(c, k.pid);
            const auto cls = propertyReply(c, k.cls);
            const auto machine = propertyReply(c, k.machine);
            const auto state = propertyReply(c, k.state);
            bool skip = false;
            // A window may carry several states at once, so the whole list is searched for the one
            // that keeps it off the taskbar.
            if (state && state->format == 32) {
                const int n = xcb_get_property_value_length(state.get()) / 4;
                const auto* atoms = static_cast<const quint32*>(xcb_get_property_value(state.get()));
                for (int i = 0; i < n; ++i) skip = skip || atoms[i] == skipTaskbarAtom_;
            }
            const std::optional<quint32> p = cardinal(pid.get());
            // Left out are windows that don't want to be listed and those without a usable pid, as
            // the pid is what the next pass groups by.
            if (skip || !p || *p == 0) continue;
            windows << Window{*p, latin1Strings(cls.get()), isThisMachine(latin1Strings(machine.get()).value(0))};
        }
    }
    QList<ListedApplication> out;
    // One entry for each process, made from its first listed window: pids 10, 20, 10 give two
    // entries, in the order 10, 20. The class of the later window of pid 10 isn't considered.
    QSet<quint32> seen;
    for (const Window& w : windows) {
        if (seen.contains(w.pid)) continue;
        seen.insert(w.pid);
        const ApplicationIdentity::Identity identity =
            identity_.identify(w.local ? qint64(w.pid) : 0, w.wmClass.value(0), w.wmClass.value(1));
        out << ListedApplication{qint64(w.pid), identity.localizedName, identity.bundleIdentifier, identity.iconName};
    }
    return out;
}

// These entries have pid 0, since they stand for desktop entries and not for processes.
QList<ListedApplication> X11Workspace::installedApplications() {
    QList<ListedApplication> out;
    for (const ApplicationIdentity::Listed& entry : identity_.applications())
        out << ListedApplication{0, entry.name, entry.id, entry.iconName};
    return out;
}

std::optional<ListedApplication> X11Workspace::applicationOfEntry(const QString& path) {
    const auto entry = identity_.readEntry(path);
    if (!entry) return std::nullopt;
    return ListedApplication{0, entry->name, entry->id, entry->iconName};
}
