#include "platform/linux/X11PrimarySelection.h"

#include <cstdlib>
#include <cstring>
#include <memory>

#include <poll.h>
#include <xcb/res.h>
#include <xcb/xcb.h>

namespace {
using SteadyClock = std::chrono::steady_clock;

template <typename T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

template <typename T>
Reply<T> own(T* reply) {
    return Reply<T>(reply, &std::free);
}

using Event = Reply<xcb_generic_event_t>;

xcb_atom_t internAtom(xcb_connection_t* c, const char* name) {
    auto reply = own(xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::strlen(name), name), nullptr));
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

// A property read and deleted in one request; errors (the owner's window went away) are dropped.
Reply<xcb_get_property_reply_t> takeProperty(xcb_connection_t* c, xcb_window_t window, xcb_atom_t property,
                                             uint32_t maxBytes) {
    xcb_generic_error_t* error = nullptr;
    auto reply = own(xcb_get_property_reply(
        c, xcb_get_property(c, 1, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, maxBytes / 4 + 1), &error));
    std::free(error);
    return reply;
}

// STRING is Latin-1; UTF8_STRING and anything else an owner sends, UTF-8.
QString decode(const QByteArray& data, bool latin1) {
    return latin1 ? QString::fromLatin1(data) : QString::fromUtf8(data);
}

QByteArray bytesOf(const xcb_get_property_reply_t* reply) {
    if (!reply || reply->format != 8) return {};
    return QByteArray(static_cast<const char*>(xcb_get_property_value(reply)), xcb_get_property_value_length(reply));
}
}  // namespace

X11PrimarySelection::X11PrimarySelection() = default;

X11PrimarySelection::~X11PrimarySelection() { disconnect(); }

void X11PrimarySelection::disconnect() {
    if (connection_) xcb_disconnect(connection_);
    connection_ = nullptr;
    window_ = 0;
}

bool X11PrimarySelection::ensureConnection() {
    if (connection_ && !xcb_connection_has_error(connection_)) return true;
    disconnect();
    // Without $DISPLAY xcb would try a default display of its own; there is none to ask.
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) return false;
    int screenNumber = 0;
    xcb_connection_t* c = xcb_connect(nullptr, &screenNumber);
    if (!c || xcb_connection_has_error(c)) {
        if (c) xcb_disconnect(c);
        return false;
    }
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int i = 0; i < screenNumber && screens.rem; ++i) xcb_screen_next(&screens);
    if (!screens.rem) {
        xcb_disconnect(c);
        return false;
    }
    connection_ = c;
    // Never mapped: it only receives the converted selection and the property changes.
    window_ = xcb_generate_id(c);
    const uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_create_window(c, 0, window_, screens.data->root, -10, -10, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                      XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &events);
    utf8Atom_ = internAtom(c, "UTF8_STRING");
    incrAtom_ = internAtom(c, "INCR");
    propertyAtom_ = internAtom(c, "WISPERTAIL_SELECTION");
    pidAtom_ = internAtom(c, "_NET_WM_PID");
    if (utf8Atom_ == XCB_ATOM_NONE || incrAtom_ == XCB_ATOM_NONE || propertyAtom_ == XCB_ATOM_NONE) {
        disconnect();
        return false;
    }
    hasResourceExtension_ = false;
    const xcb_query_extension_reply_t* res = xcb_get_extension_data(c, &xcb_res_id);
    if (res && res->present) {
        // Client ids came with version 1.2.
        auto version = own(xcb_res_query_version_reply(c, xcb_res_query_version(c, 1, 2), nullptr));
        hasResourceExtension_ =
            version && (version->server_major > 1 || (version->server_major == 1 && version->server_minor >= 2));
    }
    return true;
}

void* X11PrimarySelection::waitForEvent(Deadline deadline) {
    xcb_flush(connection_);
    for (;;) {
        if (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) return event;
        if (xcb_connection_has_error(connection_)) return nullptr;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now()).count();
        if (left <= 0) return nullptr;
        pollfd fd{xcb_get_file_descriptor(connection_), POLLIN, 0};
        ::poll(&fd, 1, int(left));
    }
}

std::optional<quint32> X11PrimarySelection::serverTime(Deadline deadline) {
    // A zero-length append changes nothing but reports the server's time, which
    // the owner echoes, so a late answer to an earlier request is told apart.
    xcb_change_property(connection_, XCB_PROP_MODE_APPEND, window_, propertyAtom_, XCB_ATOM_STRING, 8, 0, nullptr);
    while (Event event{static_cast<xcb_generic_event_t*>(waitForEvent(deadline)), &std::free}) {
        if ((event->response_type & 0x7f) != XCB_PROPERTY_NOTIFY) continue;
        const auto* notify = reinterpret_cast<const xcb_property_notify_event_t*>(event.get());
        if (notify->window == window_ && notify->atom == propertyAtom_) return notify->time;
    }
    return std::nullopt;
}

std::optional<QByteArray> X11PrimarySelection::readIncrementally(Deadline deadline) {
    // Each new value of the property is the next piece; an empty one ends it.
    QByteArray data;
    while (Event event{static_cast<xcb_generic_event_t*>(waitForEvent(deadline)), &std::free}) {
        if ((event->response_type & 0x7f) != XCB_PROPERTY_NOTIFY) continue;
        const auto* notify = reinterpret_cast<const xcb_property_notify_event_t*>(event.get());
        if (notify->window != window_ || notify->atom != propertyAtom_ || notify->state != XCB_PROPERTY_NEW_VALUE)
            continue;
        const auto piece = takeProperty(connection_, window_, propertyAtom_, kMaxBytes);
        if (!piece) return std::nullopt;
        if (xcb_get_property_value_length(piece.get()) == 0) return data;
        data += bytesOf(piece.get());
        if (data.size() > kMaxBytes) return std::nullopt;
    }
    return std::nullopt;
}

std::optional<QString> X11PrimarySelection::convert(quint32 target, quint32 time, Deadline deadline) {
    xcb_delete_property(connection_, window_, propertyAtom_);
    xcb_convert_selection(connection_, window_, XCB_ATOM_PRIMARY, target, propertyAtom_, time);
    while (Event event{static_cast<xcb_generic_event_t*>(waitForEvent(deadline)), &std::free}) {
        if ((event->response_type & 0x7f) != XCB_SELECTION_NOTIFY) continue;
        const auto* notify = reinterpret_cast<const xcb_selection_notify_event_t*>(event.get());
        if (notify->requestor != window_ || notify->selection != XCB_ATOM_PRIMARY || notify->target != target ||
            notify->time != time)
            continue;
        if (notify->property == XCB_ATOM_NONE) return std::nullopt;  // the owner cannot give this form
        const auto reply = takeProperty(connection_, window_, propertyAtom_, kMaxBytes);
        if (!reply) return std::nullopt;
        if (reply->type == incrAtom_) {
            const std::optional<QByteArray> data = readIncrementally(deadline);
            if (!data) return std::nullopt;
            return decode(*data, target == XCB_ATOM_STRING);
        }
        if (reply->bytes_after > 0) return std::nullopt;  // over the cap
        return decode(bytesOf(reply.get()), reply->type == XCB_ATOM_STRING);
    }
    return std::nullopt;
}

std::optional<qint64> X11PrimarySelection::ownerProcess(quint32 owner) {
    if (hasResourceExtension_) {
        xcb_res_client_id_spec_t spec{owner, XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID};
        auto reply = own(xcb_res_query_client_ids_reply(connection_, xcb_res_query_client_ids(connection_, 1, &spec),
                                                        nullptr));
        if (reply) {
            for (auto it = xcb_res_query_client_ids_ids_iterator(reply.get()); it.rem; xcb_res_client_id_value_next(&it)) {
                if (!(it.data->spec.mask & XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID)) continue;
                if (xcb_res_client_id_value_value_length(it.data) < 1) continue;
                const uint32_t pid = *xcb_res_client_id_value_value(it.data);
                if (pid > 0) return qint64(pid);
            }
        }
    }
    if (pidAtom_ == XCB_ATOM_NONE) return std::nullopt;
    xcb_generic_error_t* error = nullptr;
    auto reply = own(xcb_get_property_reply(
        connection_, xcb_get_property(connection_, 0, owner, pidAtom_, XCB_ATOM_CARDINAL, 0, 1), &error));
    std::free(error);
    if (!reply || reply->format != 32 || xcb_get_property_value_length(reply.get()) < 4) return std::nullopt;
    uint32_t pid;
    std::memcpy(&pid, xcb_get_property_value(reply.get()), sizeof pid);
    if (pid == 0) return std::nullopt;
    return qint64(pid);
}

std::optional<PrimarySelection::Selection> X11PrimarySelection::read() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!ensureConnection()) return std::nullopt;
    const Deadline deadline = SteadyClock::now() + std::chrono::milliseconds(kDeadlineMs);
    // Whatever arrived since the last read belongs to it.
    while (xcb_generic_event_t* stale = xcb_poll_for_event(connection_)) std::free(stale);

    auto ownerReply =
        own(xcb_get_selection_owner_reply(connection_, xcb_get_selection_owner(connection_, XCB_ATOM_PRIMARY), nullptr));
    if (!ownerReply) {
        if (xcb_connection_has_error(connection_)) disconnect();
        return std::nullopt;
    }
    const quint32 owner = ownerReply->owner;
    if (owner == XCB_WINDOW_NONE) return std::nullopt;

    std::optional<QString> text;
    if (const std::optional<quint32> time = serverTime(deadline)) {
        text = convert(utf8Atom_, *time, deadline);
        if (!text && SteadyClock::now() < deadline) text = convert(XCB_ATOM_STRING, *time, deadline);
    }
    if (xcb_connection_has_error(connection_)) {
        disconnect();
        return std::nullopt;
    }
    if (!text) return std::nullopt;
    Selection selection;
    selection.text = *text;
    selection.ownerProcessIdentifier = ownerProcess(owner);
    return selection;
}
