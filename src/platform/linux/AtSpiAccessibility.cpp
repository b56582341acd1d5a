#include "platform/linux/AtSpiAccessibility.h"
#include "platform/linux/GLibContextThread.h"

#include <QStringList>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

// GLib's headers use "signals" as a name; Qt defines it as a keyword macro.
#undef signals
#include <atspi/atspi.h>
#include <dbus/dbus.h>

namespace {
using SteadyClock = std::chrono::steady_clock;

template <typename T>
struct Unref {
    void operator()(T* object) const {
        if (object) g_object_unref(object);
    }
};
template <typename T>
using Ref = std::unique_ptr<T, Unref<T>>;

// One GError slot per call; libatspi wants it empty each time.
class CallError {
public:
    CallError() = default;
    CallError(const CallError&) = delete;
    CallError& operator=(const CallError&) = delete;
    ~CallError() { g_clear_error(&error_); }
    GError** out() {
        g_clear_error(&error_);
        return &error_;
    }
    bool failed() const { return error_ != nullptr; }

private:
    GError* error_ = nullptr;
};

QString takeString(gchar* text) {
    const QString result = text ? QString::fromUtf8(text) : QString();
    g_free(text);
    return result;
}
}  // namespace

// The thread that owns every libatspi call of the process.
class AtSpiAccessibility::Worker {
public:
    struct Request {
        std::function<void(const Request&)> run;
        SteadyClock::time_point deadline;
        mutable std::mutex mutex;
        std::condition_variable finished;
        bool done = false;
        bool abandoned = false;
        mutable bool editing = false;
        // The caller is gone or its time is up: stop between calls. An edit once begun
        // is not: half of it done, with the caller falling back to a paste, would lose
        // or double the text.
        bool expired() const {
            std::lock_guard<std::mutex> lock(mutex);
            return !editing && (abandoned || SteadyClock::now() >= deadline);
        }
        // False when the caller already gave up: nothing may be changed then.
        bool beginEditing() const {
            std::lock_guard<std::mutex> lock(mutex);
            if (abandoned || SteadyClock::now() >= deadline) return false;
            editing = true;
            return true;
        }
    };

    static std::shared_ptr<Worker> shared() {
        static const std::shared_ptr<Worker> worker = std::make_shared<Worker>();
        return worker;
    }

    Worker()
        : thread_(std::make_unique<GLibContextThread>([this](GMainContext* context) { start(context); },
                                                      [this] {
                                                          setFocused(nullptr);
                                                          if (listener_) g_object_unref(listener_);
                                                      })) {}
    // A start that only hands over a link may end while the thread still connects:
    // the stop is kept and waits for that, no longer.
    ~Worker() { thread_.reset(); }
    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;

    // Runs `body` on the thread; `fallback` when the bus is not there or the
    // answer does not come within the deadline.
    template <typename R>
    R call(std::function<R(Worker&, const Request&)> body, R fallback) {
        if (!waitUntilStarted()) return fallback;
        auto request = std::make_shared<Request>();
        auto result = std::make_shared<R>(fallback);
        request->deadline = SteadyClock::now() + std::chrono::milliseconds(kRequestDeadlineMs);
        request->run = [this, body = std::move(body), result](const Request& r) { *result = body(*this, r); };
        post(request);
        std::unique_lock<std::mutex> lock(request->mutex);
        if (!request->finished.wait_until(lock, request->deadline, [&] { return request->done; })) {
            if (!request->editing) {
                request->abandoned = true;
                return fallback;
            }
            // An edit under way: each of its few calls waits at most kReplyTimeoutMs.
            request->finished.wait(lock, [&] { return request->done; });
        }
        return *result;
    }

    // All below run on the worker thread only.
    bool ping();
    std::optional<FocusedText> focusedSelectedText(const Request& request);
    bool replaceSelectedText(const Request& request, const QString& text);
    bool pressMenuItem(const Request& request, qint64 pid, const QString& menu, const QString& item);

private:
    void start(GMainContext* context) {
        context_ = context;
        const bool ready = initialize();
        {
            std::lock_guard<std::mutex> lock(startMutex_);
            started_ = true;
            ready_ = ready;
        }
        startedCondition_.notify_all();
    }

    bool initialize() {
        // 0 is a fresh start; anything else means no bus (or a libatspi set up
        // elsewhere in the process, which this thread must not share).
        if (atspi_init() != 0) return false;
        atspi_set_main_context(context_);
        atspi_set_timeout(kReplyTimeoutMs, -1);
        // libdbus ends the process when its shared session connection (which
        // libatspi asked for the bus address) is lost; a lost desktop bus must
        // only make accessibility unavailable.
        if (DBusConnection* session = dbus_bus_get(DBUS_BUS_SESSION, nullptr)) {
            dbus_connection_set_exit_on_disconnect(session, FALSE);
            dbus_connection_unref(session);
        }
        listener_ = atspi_event_listener_new(&Worker::onEvent, this, nullptr);
        CallError error;
        atspi_event_listener_register(listener_, "object:state-changed:focused", error.out());
        atspi_event_listener_register(listener_, "focus:", error.out());
        return true;
    }

    bool waitUntilStarted() {
        std::unique_lock<std::mutex> lock(startMutex_);
        startedCondition_.wait_for(lock, std::chrono::milliseconds(kStartupDeadlineMs), [this] { return started_; });
        return started_ && ready_;
    }

    void post(const std::shared_ptr<Request>& request) {
        thread_->post([request] {
            if (!request->expired()) request->run(*request);
            {
                std::lock_guard<std::mutex> lock(request->mutex);
                request->done = true;
            }
            request->finished.notify_all();
        });
    }

    static void onEvent(AtspiEvent* event, void* data) {
        auto* self = static_cast<Worker*>(data);
        if (event->source) {
            const bool gained = g_str_has_prefix(event->type, "focus:") || event->detail1 != 0;
            if (gained) self->setFocused(event->source);
            else if (self->focused_ == event->source) self->setFocused(nullptr);
        }
        g_boxed_free(atspi_event_get_type(), event);
    }

    void setFocused(AtspiAccessible* accessible) {
        if (accessible == focused_) return;
        if (accessible) {
            g_object_ref(accessible);
            keepOnThisThread(accessible);
        }
        if (focused_) g_object_unref(focused_);
        focused_ = accessible;
    }

    // libatspi attaches a direct connection to an application (which GTK
    // offers) to the process's default context, which Qt's main thread runs;
    // move it to this thread's context before using the application.
    void keepOnThisThread(AtspiAccessible* accessible) {
        AtspiApplication* app = ATSPI_OBJECT(accessible)->app;
        if (app && app->bus) atspi_dbus_connection_setup_with_g_main(app->bus, context_);
    }

    std::optional<std::vector<AtspiRange>> selections(AtspiText* text, const Request& request);
    bool activateNamed(AtspiAccessible* parent, const QString& name, const Request& request, int depth);
    void findMenuBars(AtspiAccessible* root, const Request& request, std::vector<Ref<AtspiAccessible>>& found);

    std::mutex startMutex_;
    std::condition_variable startedCondition_;
    bool started_ = false;
    bool ready_ = false;
    AtspiEventListener* listener_ = nullptr;
    AtspiAccessible* focused_ = nullptr;  // a reference held; worker thread only
    GMainContext* context_ = nullptr;  // worker thread only
    // After what the thread uses: it starts at once.
    std::unique_ptr<GLibContextThread> thread_;
};

bool AtSpiAccessibility::Worker::ping() {
    DBusConnection* bus = atspi_get_a11y_bus();
    if (!bus || !dbus_connection_get_is_connected(bus)) return false;
    DBusMessage* message =
        dbus_message_new_method_call("org.a11y.atspi.Registry", "/org/a11y/atspi/registry", "org.freedesktop.DBus.Peer", "Ping");
    if (!message) return false;
    DBusError error;
    dbus_error_init(&error);
    DBusMessage* reply = dbus_connection_send_with_reply_and_block(bus, message, kReplyTimeoutMs, &error);
    dbus_message_unref(message);
    const bool answered = reply != nullptr;
    if (reply) dbus_message_unref(reply);
    dbus_error_free(&error);
    return answered;
}

std::optional<std::vector<AtspiRange>> AtSpiAccessibility::Worker::selections(AtspiText* text,
                                                                              const Request& request) {
    CallError error;
    const gint count = atspi_text_get_n_selections(text, error.out());
    if (error.failed()) return std::nullopt;
    std::vector<AtspiRange> ranges;
    for (gint i = 0; i < count; ++i) {
        if (request.expired()) return std::nullopt;
        AtspiRange* range = atspi_text_get_selection(text, i, error.out());
        if (error.failed() || !range) {
            g_free(range);
            return std::nullopt;
        }
        if (range->end_offset > range->start_offset) ranges.push_back(*range);
        g_free(range);
    }
    return ranges;
}

std::optional<Accessibility::FocusedText> AtSpiAccessibility::Worker::focusedSelectedText(const Request& request) {
    if (!focused_) return std::nullopt;
    // An event during a call may replace focused_; keep this one alive meanwhile.
    const Ref<AtspiAccessible> element(static_cast<AtspiAccessible*>(g_object_ref(focused_)));
    keepOnThisThread(element.get());
    CallError error;
    const guint pid = atspi_accessible_get_process_id(element.get(), error.out());
    if (error.failed() || pid == 0 || pid == guint(-1) || request.expired()) return std::nullopt;
    // No text interface (or an application that does not answer): nothing to read.
    const Ref<AtspiText> text(atspi_accessible_get_text_iface(element.get()));
    if (!text || request.expired()) return std::nullopt;
    const std::optional<std::vector<AtspiRange>> ranges = selections(text.get(), request);
    if (!ranges) return std::nullopt;
    QStringList parts;
    for (const AtspiRange& range : *ranges) {
        if (request.expired()) return std::nullopt;
        const QString part = takeString(atspi_text_get_text(text.get(), range.start_offset, range.end_offset, error.out()));
        if (error.failed()) return std::nullopt;
        parts << part;
    }
    FocusedText result;
    result.processIdentifier = pid;
    result.selectedText = parts.join(QLatin1Char('\n'));
    return result;
}

bool AtSpiAccessibility::Worker::replaceSelectedText(const Request& request, const QString& replacement) {
    if (!focused_) return false;
    const Ref<AtspiAccessible> element(static_cast<AtspiAccessible*>(g_object_ref(focused_)));
    keepOnThisThread(element.get());
    const Ref<AtspiEditableText> editable(atspi_accessible_get_editable_text_iface(element.get()));
    const Ref<AtspiText> text(atspi_accessible_get_text_iface(element.get()));
    if (!editable || !text || request.expired()) return false;
    std::optional<std::vector<AtspiRange>> ranges = selections(text.get(), request);
    if (!ranges) return false;
    CallError error;
    // Toolkits read the inserted text's length differently: Qt as UTF-16 units (a longer
    // count pads the text with stray characters), the others, through ATK, as bytes.
    const Ref<AtspiAccessible> application(atspi_accessible_get_application(element.get(), error.out()));
    if (error.failed() || !application) return false;
    const QString toolkit = takeString(atspi_accessible_get_toolkit_name(application.get(), error.out()));
    if (error.failed()) return false;
    const QByteArray utf8 = replacement.toUtf8();
    const gint length = toolkit.compare(QLatin1String("Qt"), Qt::CaseInsensitive) == 0 ? gint(replacement.size())
                                                                                       : gint(utf8.size());
    gint insertAt;
    if (ranges->empty()) {
        // No selection: the text goes in at the caret, as typing would put it.
        insertAt = atspi_text_get_caret_offset(text.get(), error.out());
        if (error.failed() || insertAt < 0) return false;
    } else {
        // From the last range back, so the earlier offsets stay valid.
        std::sort(ranges->begin(), ranges->end(),
                  [](const AtspiRange& a, const AtspiRange& b) { return a.start_offset < b.start_offset; });
        insertAt = ranges->front().start_offset;
    }
    if (!request.beginEditing()) return false;
    if (!ranges->empty()) {
        for (auto it = ranges->rbegin(); it != ranges->rend(); ++it) {
            const gboolean deleted =
                atspi_editable_text_delete_text(editable.get(), it->start_offset, it->end_offset, error.out());
            if (error.failed() || !deleted) return false;
        }
    }
    if (replacement.isEmpty()) return true;
    const gboolean inserted =
        atspi_editable_text_insert_text(editable.get(), insertAt, utf8.constData(), length, error.out());
    return !error.failed() && inserted;
}

// Walks the first levels of an application's tree for its menu bars.
void AtSpiAccessibility::Worker::findMenuBars(AtspiAccessible* root, const Request& request,
                                              std::vector<Ref<AtspiAccessible>>& found) {
    constexpr int kMaxDepth = 5;
    constexpr int kMaxVisited = 400;
    std::deque<std::pair<Ref<AtspiAccessible>, int>> queue;
    queue.emplace_back(static_cast<AtspiAccessible*>(g_object_ref(root)), 0);
    int visited = 0;
    CallError error;
    while (!queue.empty() && visited < kMaxVisited && !request.expired()) {
        auto [node, depth] = std::move(queue.front());
        queue.pop_front();
        ++visited;
        const AtspiRole role = atspi_accessible_get_role(node.get(), error.out());
        if (error.failed()) continue;
        if (role == ATSPI_ROLE_MENU_BAR) {
            found.push_back(std::move(node));
            continue;
        }
        // Menus hold no menu bars; their items can be many.
        if (depth >= kMaxDepth || role == ATSPI_ROLE_MENU || role == ATSPI_ROLE_POPUP_MENU) continue;
        const gint count = atspi_accessible_get_child_count(node.get(), error.out());
        if (error.failed()) continue;
        for (gint i = 0; i < count && !request.expired(); ++i) {
            AtspiAccessible* child = atspi_accessible_get_child_at_index(node.get(), i, error.out());
            if (error.failed() || !child) {
                if (child) g_object_unref(child);
                continue;
            }
            queue.emplace_back(child, depth + 1);
        }
    }
}

// The first element titled `name` among the children and, below each child,
// the grandchildren (a menu's items sit one level down in some toolkits), runs
// its first action.
bool AtSpiAccessibility::Worker::activateNamed(AtspiAccessible* parent, const QString& name, const Request& request,
                                               int depth) {
    CallError error;
    const gint count = atspi_accessible_get_child_count(parent, error.out());
    if (error.failed()) return false;
    for (gint i = 0; i < count && !request.expired(); ++i) {
        const Ref<AtspiAccessible> child(atspi_accessible_get_child_at_index(parent, i, error.out()));
        if (error.failed() || !child) continue;
        const QString title = takeString(atspi_accessible_get_name(child.get(), error.out()));
        if (!error.failed() && title == name) {
            const Ref<AtspiAction> action(atspi_accessible_get_action_iface(child.get()));
            if (!action) return false;
            const gint actions = atspi_action_get_n_actions(action.get(), error.out());
            if (error.failed() || actions < 1) return false;
            const gboolean done = atspi_action_do_action(action.get(), 0, error.out());
            return !error.failed() && done;
        }
        if (depth > 0 && activateNamed(child.get(), name, request, depth - 1)) return true;
    }
    return false;
}

bool AtSpiAccessibility::Worker::pressMenuItem(const Request& request, qint64 pid, const QString& menu,
                                               const QString& item) {
    if (pid <= 0) return false;
    const Ref<AtspiAccessible> desktop(atspi_get_desktop(0));
    if (!desktop) return false;
    CallError error;
    const gint apps = atspi_accessible_get_child_count(desktop.get(), error.out());
    if (error.failed()) return false;
    for (gint i = 0; i < apps && !request.expired(); ++i) {
        const Ref<AtspiAccessible> app(atspi_accessible_get_child_at_index(desktop.get(), i, error.out()));
        if (error.failed() || !app) continue;
        const guint appPid = atspi_accessible_get_process_id(app.get(), error.out());
        if (error.failed() || qint64(appPid) != pid) continue;
        keepOnThisThread(app.get());
        std::vector<Ref<AtspiAccessible>> bars;
        findMenuBars(app.get(), request, bars);
        for (const Ref<AtspiAccessible>& bar : bars) {
            const gint menus = atspi_accessible_get_child_count(bar.get(), error.out());
            if (error.failed()) continue;
            for (gint m = 0; m < menus && !request.expired(); ++m) {
                const Ref<AtspiAccessible> entry(atspi_accessible_get_child_at_index(bar.get(), m, error.out()));
                if (error.failed() || !entry) continue;
                if (takeString(atspi_accessible_get_name(entry.get(), error.out())) != menu || error.failed()) continue;
                if (activateNamed(entry.get(), item, request, 1)) return true;
            }
        }
    }
    return false;
}

AtSpiAccessibility::AtSpiAccessibility() : worker_(Worker::shared()) {}

AtSpiAccessibility::~AtSpiAccessibility() = default;

bool AtSpiAccessibility::isAvailable() {
    return worker_->call<bool>([](Worker& w, const Worker::Request&) { return w.ping(); }, false);
}

std::optional<Accessibility::FocusedText> AtSpiAccessibility::focusedSelectedText() {
    return worker_->call<std::optional<FocusedText>>(
        [](Worker& w, const Worker::Request& r) { return w.focusedSelectedText(r); }, std::nullopt);
}

bool AtSpiAccessibility::replaceFocusedSelectedText(const QString& text) {
    return worker_->call<bool>([text](Worker& w, const Worker::Request& r) { return w.replaceSelectedText(r, text); },
                               false);
}

bool AtSpiAccessibility::pressMenuItem(qint64 processIdentifier, const QString& menu, const QString& item) {
    return worker_->call<bool>(
        [=](Worker& w, const Worker::Request& r) { return w.pressMenuItem(r, processIdentifier, menu, item); }, false);
}
