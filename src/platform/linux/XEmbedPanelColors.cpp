/*
 * Follows the colour that the tray's owner publishes, without ever blocking on the X server.
 * start() sends the first requests, and from then on the socket notifier drives everything through
 * readable(), which hands events to handleEvent() and answers to handleReplies(). The chain runs
 * from the atom names to the selection's owner, then to its colour property, and ends in report().
 * An event about a new tray, a changed property or a destroyed owner enters that chain again at
 * the matching step. A cookie of 0 means that no answer is awaited.
 */
#include "platform/linux/XEmbedPanelColors.h"

#include "platform/linux/X11Connection.h"

#include <QMetaObject>
#include <QSocketNotifier>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include <xcb/xcb.h>
#include <xcb/xcbext.h>

namespace {
// Keeps just the sequence number of the request, which is all that answered() needs to look for
// the reply later.
unsigned int internAtom(xcb_connection_t* c, const std::string& name) {
    return xcb_intern_atom(c, 0, static_cast<std::uint16_t>(name.size()), name.c_str()).sequence;
}

// The reply to `cookie` when it has come, without waiting; `cookie` is cleared once answered
// (by a reply or an error).
template <class Reply>
Reply* answered(xcb_connection_t* c, unsigned int& cookie) {
    if (!cookie) return nullptr;
    void* reply = nullptr;
    xcb_generic_error_t* error = nullptr;
    // Zero means that the answer is still on its way: the cookie stays set, and the caller tries
    // again on the next pass. Callers tell this null from that of a failed request by looking at
    // the cookie.
    if (!xcb_poll_for_reply(c, cookie, &reply, &error)) return nullptr;
    cookie = 0;
    std::free(error);
    return static_cast<Reply*>(reply);
}
}  // namespace

XEmbedPanelColors::~XEmbedPanelColors() { stop(true); }

// The first three values are red, green and blue, so 0xFFFF, 0, 0 gives full red. The range is
// checked first because the casts would otherwise cut a value such as 0x10000 down to 0.
std::optional<QColor> XEmbedPanelColors::symbolColor(const std::uint32_t* values, std::size_t count) {
    if (!values || count < 3) return std::nullopt;
    for (std::size_t i = 0; i < 3; ++i)
        if (values[i] > 0xFFFF) return std::nullopt;
    return QColor::fromRgba64(static_cast<quint16>(values[0]), static_cast<quint16>(values[1]),
                              static_cast<quint16>(values[2]));
}

// Replaces the earlier watcher. The first call with a handler opens the connection, and the colour
// arrives once the tray has answered. Later calls reuse the connection and pass on the last
// result, if there is one. An empty handler ends the notifications but leaves the connection open.
void XEmbedPanelColors::watch(QObject* context, std::function<void(std::optional<QColor>)> changed) {
    context_ = context;
    changed_ = std::move(changed);
    if (!changed_) return;
    if (!connection_) {
        start();
        if (connection_) return;
        // Without a display there is no tray to ask: no colour.
        reported_ = true;
        last_ = std::nullopt;
    }
    // What is known already, on the next turn (bound to the context: it may go first).
    if (reported_ && context_) {
        // Handler and colour are copied into the queued call, as changed_ and last_ may be
        // different by the time it runs.
        const auto handler = changed_;
        const std::optional<QColor> known = last_;
        QMetaObject::invokeMethod(context_, [handler, known] { handler(known); }, Qt::QueuedConnection);
    }
}

void XEmbedPanelColors::start() {
    const std::optional<X11Connection> display = X11Connection::open();
    if (!display) return;
    connection_ = display->connection;
    root_ = display->root;
    // A new tray says so to the root window's structure listeners.
    const std::uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    xcb_change_window_attributes(connection_, root_, XCB_CW_EVENT_MASK, &mask);
    // Each screen has its own tray selection; on screen 0 the name is _NET_SYSTEM_TRAY_S0.
    selectionCookie_ = internAtom(connection_, "_NET_SYSTEM_TRAY_S" + std::to_string(display->screen));
    coloursNameCookie_ = internAtom(connection_, "_NET_SYSTEM_TRAY_COLORS");
    managerCookie_ = internAtom(connection_, "MANAGER");
    // xcb only buffers requests. Since nothing here waits for a reply, they would not leave
    // without a flush, and the notifier would have nothing to wake up for.
    xcb_flush(connection_);
    notifier_ = new QSocketNotifier(xcb_get_file_descriptor(connection_), QSocketNotifier::Read);
    QObject::connect(notifier_, &QSocketNotifier::activated, notifier_, [this] { readable(); });
}

void XEmbedPanelColors::stop(bool now) {
    // From the notifier's own signal it may only go later.
    if (now)
        delete notifier_;
    else if (notifier_) {
        // Disabled at once, because the descriptor it watches is closed below while the notifier
        // lives on until the event loop deletes it.
        notifier_->setEnabled(false);
        notifier_->deleteLater();
    }
    notifier_ = nullptr;
    if (connection_) xcb_disconnect(connection_);
    connection_ = nullptr;
}

void XEmbedPanelColors::askOwner() {
    ownerCookie_ = xcb_get_selection_owner(connection_, selectionAtom_).sequence;
    xcb_flush(connection_);
}

void XEmbedPanelColors::askColours() {
    propertyCookie_ = xcb_get_property(connection_, 0, owner_, coloursAtom_, XCB_ATOM_CARDINAL, 0, 12).sequence;
    xcb_flush(connection_);
}

void XEmbedPanelColors::readable() {
    // Reading a reply may bring events into xcb's queue and the other way round: until a pass finds nothing.
    bool progress = true;
    while (connection_ && progress) {
        progress = false;
        while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
            progress = true;
            handleEvent(event);
            std::free(event);
        }
        progress = handleReplies() || progress;
        // A broken connection is reported as no colour. stop() clears connection_, which also ends
        // the loop unless the handler called by report() has started a new watch.
        if (xcb_connection_has_error(connection_)) {
            stop(false);
            report(std::nullopt);
        }
    }
}

void XEmbedPanelColors::handleEvent(const xcb_generic_event_t* event) {
    // The top bit marks events that a client sent instead of the server. It is masked out, since a
    // tray's MANAGER announcement arrives in just that way.
    const std::uint8_t type = event->response_type & 0x7F;
    if (type == XCB_PROPERTY_NOTIFY) {
        const auto* e = reinterpret_cast<const xcb_property_notify_event_t*>(event);
        if (owner_ && e->window == owner_ && e->atom == coloursAtom_) askColours();
    } else if (type == XCB_CLIENT_MESSAGE) {
        const auto* e = reinterpret_cast<const xcb_client_message_event_t*>(event);
        // The second number of the announcement is the selection taken, so a tray on another
        // screen is ignored.
        if (managerAtom_ && e->type == managerAtom_ && e->format == 32 && e->data.data32[1] == selectionAtom_)
            askOwner();
    } else if (type == XCB_DESTROY_NOTIFY) {
        const auto* e = reinterpret_cast<const xcb_destroy_notify_event_t*>(event);
        if (owner_ && e->window == owner_) {
            owner_ = 0;
            // An answer still under way would describe the old window. Forgetting the cookie keeps
            // it from being reported as the colour of the next owner, who is asked for right away
            // in case one has already taken over.
            propertyCookie_ = 0;
            report(std::nullopt);
            askOwner();
        }
    }
}

// Takes up whatever answers have come and sends the requests that follow from them. True tells
// readable() to make another pass, because reading may have queued further events.
bool XEmbedPanelColors::handleReplies() {
    bool progress = false;
    for (auto [cookie, atom] : {std::pair{&selectionCookie_, &selectionAtom_}, std::pair{&coloursNameCookie_, &coloursAtom_},
                                std::pair{&managerCookie_, &managerAtom_}}) {
        if (!*cookie) continue;
        if (auto* reply = answered<xcb_intern_atom_reply_t>(connection_, *cookie)) {
            *atom = reply->atom;
            std::free(reply);
        }
        // The atoms start at 0, so on the first connection the test below holds just once, with
        // the last of the three answers.
        if (!*cookie) {
            progress = true;
            // All three names known: the first question to the tray.
            if (selectionAtom_ && coloursAtom_ && managerAtom_) askOwner();
        }
    }
    if (ownerCookie_) {
        auto* reply = answered<xcb_get_selection_owner_reply_t>(connection_, ownerCookie_);
        if (!ownerCookie_) {
            progress = true;
            owner_ = reply ? reply->owner : 0;
            if (owner_) {
                // Listening starts before the property is requested: a change made between the two
                // then arrives as an event instead of going unnoticed.
                const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
                xcb_change_window_attributes(connection_, owner_, XCB_CW_EVENT_MASK, &mask);
                askColours();
            } else {
                report(std::nullopt);
            }
        }
        std::free(reply);
    }
    if (propertyCookie_) {
        auto* reply = answered<xcb_get_property_reply_t>(connection_, propertyCookie_);
        if (!propertyCookie_) {
            progress = true;
            // No reply: the owner went before it answered, and has no colour.
            const bool cardinals = reply && reply->format == 32 && reply->type == XCB_ATOM_CARDINAL;
            // The length is in bytes: the full 48 bytes make 12 numbers. Any other type or format
            // counts as 0 numbers, for which symbolColor() gives none.
            const auto count = cardinals ? static_cast<std::size_t>(xcb_get_property_value_length(reply)) / 4 : 0;
            report(symbolColor(cardinals ? static_cast<const std::uint32_t*>(xcb_get_property_value(reply)) : nullptr,
                               count));
        }
        std::free(reply);
    }
    return progress;
}

void XEmbedPanelColors::report(std::optional<QColor> colour) {
    // Repeated values are dropped, except for the first report. That one must get through even if
    // it is none, which equals the initial last_.
    if (reported_ && colour == last_) return;
    reported_ = true;
    last_ = colour;
    // The value has been stored by now, so a watcher set later still learns it.
    if (!context_ || !changed_) return;
    // A copy: the handler may set another watcher.
    const auto handler = changed_;
    handler(colour);
}
