#include "platform/linux/X11SelectionReader.h"

#include "platform/linux/X11Connection.h"

#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>

#include <poll.h>
#include <xcb/xcb.h>

namespace {
template <typename T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

template <typename T>
Reply<T> own(T* reply) {
    return Reply<T>(reply, &std::free);
}

// The next event the predicate accepts, dropping others; none when the deadline passes first.
Reply<xcb_generic_event_t> waitForEvent(xcb_connection_t* c, QDeadlineTimer deadline,
                                        const std::function<bool(const xcb_generic_event_t*)>& accept) {
    for (;;) {
        while (auto event = own(xcb_poll_for_event(c))) {
            if (accept(event.get())) return event;
        }
        if (xcb_connection_has_error(c) || deadline.hasExpired()) return own<xcb_generic_event_t>(nullptr);
        pollfd fd{xcb_get_file_descriptor(c), POLLIN, 0};
        const qint64 left = deadline.remainingTime();
        ::poll(&fd, 1, left < 0 ? 1000 : int(qMin<qint64>(left, 1000)));
    }
}

std::uint8_t eventType(const xcb_generic_event_t* e) { return e->response_type & 0x7f; }
}  // namespace

X11SelectionReader::X11SelectionReader() = default;

X11SelectionReader::~X11SelectionReader() { disconnect(); }

void X11SelectionReader::disconnect() {
    if (connection_) xcb_disconnect(connection_);
    connection_ = nullptr;
    window_ = 0;
    atoms_.clear();
    names_.clear();
}

bool X11SelectionReader::ensureConnection() {
    if (connection_ && !xcb_connection_has_error(connection_)) return true;
    disconnect();
    const std::optional<X11Connection> display = X11Connection::open();
    if (!display) return false;
    connection_ = display->connection;
    window_ = xcb_generate_id(connection_);
    const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window_, display->root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &mask);
    clipboard_ = atom("CLIPBOARD");
    property_ = atom("_WISPERTAIL_SELECTION");
    incr_ = atom("INCR");
    xcb_flush(connection_);
    return clipboard_ && property_;
}

unsigned X11SelectionReader::atom(const QByteArray& name) {
    if (const auto found = atoms_.constFind(name); found != atoms_.constEnd()) return *found;
    auto reply = own(xcb_intern_atom_reply(
        connection_, xcb_intern_atom(connection_, 0, std::uint16_t(name.size()), name.constData()), nullptr));
    const unsigned value = reply ? unsigned(reply->atom) : unsigned(XCB_ATOM_NONE);
    if (value) atoms_.insert(name, value);
    return value;
}

QString X11SelectionReader::atomName(unsigned value) {
    if (const auto found = names_.constFind(value); found != names_.constEnd()) return *found;
    auto reply = own(xcb_get_atom_name_reply(connection_, xcb_get_atom_name(connection_, value), nullptr));
    if (!reply) return {};
    const QString name =
        QString::fromLatin1(xcb_get_atom_name_name(reply.get()), xcb_get_atom_name_name_length(reply.get()));
    names_.insert(value, name);
    return name;
}

bool X11SelectionReader::hasOwner() {
    if (!ensureConnection()) return false;
    auto reply = own(xcb_get_selection_owner_reply(connection_, xcb_get_selection_owner(connection_, clipboard_),
                                                   nullptr));
    return reply && reply->owner != XCB_WINDOW_NONE;
}

bool X11SelectionReader::readProperty(QByteArray* bytes, unsigned* type) {
    // The whole value at once; reading it with delete tells an INCR owner to go on.
    auto reply = own(xcb_get_property_reply(
        connection_,
        xcb_get_property(connection_, 1, window_, property_, XCB_GET_PROPERTY_TYPE_ANY, 0, UINT32_MAX / 4),
        nullptr));
    if (!reply) return false;
    *type = reply->type;
    const int length = xcb_get_property_value_length(reply.get());
    *bytes = QByteArray(static_cast<const char*>(xcb_get_property_value(reply.get())), length);
    return true;
}

X11SelectionReader::Result X11SelectionReader::convert(const QString& target, QDeadlineTimer deadline) {
    Result result;
    if (!ensureConnection()) return result;
    const unsigned targetAtom = atom(target.toLatin1());
    if (!hasOwner()) {
        result.outcome = Outcome::noOwner;
        return result;
    }
    xcb_delete_property(connection_, window_, property_);
    xcb_convert_selection(connection_, window_, clipboard_, targetAtom, property_, XCB_CURRENT_TIME);
    xcb_flush(connection_);

    auto notify = waitForEvent(connection_, deadline, [&](const xcb_generic_event_t* e) {
        if (eventType(e) != XCB_SELECTION_NOTIFY) return false;
        const auto* n = reinterpret_cast<const xcb_selection_notify_event_t*>(e);
        return n->requestor == window_ && n->selection == clipboard_ && n->target == targetAtom;
    });
    const auto timedOut = [&] {
        // A late answer must not be taken for the next request's: start afresh.
        disconnect();
        result.outcome = Outcome::timedOut;
        return result;
    };
    if (!notify) return timedOut();
    if (reinterpret_cast<const xcb_selection_notify_event_t*>(notify.get())->property == XCB_ATOM_NONE) {
        result.outcome = Outcome::refused;
        return result;
    }

    unsigned type = 0;
    QByteArray chunk;
    if (!readProperty(&chunk, &type)) return timedOut();
    if (type != incr_) {
        result.outcome = Outcome::data;
        result.bytes = chunk;
        result.type = atomName(type);
        return result;
    }
    // Incremental: each new value is the next piece; an empty one ends the transfer.
    xcb_flush(connection_);
    for (;;) {
        auto event = waitForEvent(connection_, deadline, [&](const xcb_generic_event_t* e) {
            if (eventType(e) != XCB_PROPERTY_NOTIFY) return false;
            const auto* p = reinterpret_cast<const xcb_property_notify_event_t*>(e);
            return p->window == window_ && p->atom == property_ && p->state == XCB_PROPERTY_NEW_VALUE;
        });
        if (!event || !readProperty(&chunk, &type)) return timedOut();
        xcb_flush(connection_);
        if (chunk.isEmpty()) break;
        result.bytes += chunk;
    }
    result.outcome = Outcome::data;
    result.type = atomName(type);
    return result;
}

QStringList X11SelectionReader::targets(QDeadlineTimer deadline, Outcome* outcome) {
    const Result answer = convert(QStringLiteral("TARGETS"), deadline);
    if (outcome) *outcome = answer.outcome;
    QStringList names;
    if (answer.outcome != Outcome::data) return names;
    const int count = int(answer.bytes.size() / sizeof(std::uint32_t));
    for (int i = 0; i < count; ++i) {
        std::uint32_t value;
        std::memcpy(&value, answer.bytes.constData() + i * sizeof value, sizeof value);
        if (value == XCB_ATOM_NONE) continue;
        const QString name = atomName(value);
        if (!name.isEmpty() && !names.contains(name)) names << name;
    }
    return names;
}
