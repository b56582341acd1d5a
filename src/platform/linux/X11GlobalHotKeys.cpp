#include "platform/linux/X11GlobalHotKeys.h"

#include "platform/linux/X11Connection.h"
#include "platform/linux/X11KeyCodes.h"

#include <QSocketNotifier>

#include <cstdlib>
#include <memory>
#include <vector>

#include <xcb/xcb.h>

namespace {
constexpr std::uint16_t kNumLock = XCB_MOD_MASK_2;
constexpr std::uint16_t kIgnored = XCB_MOD_MASK_LOCK | kNumLock;
// Grabs are exact about modifiers, so a combination is also taken with the locks on.
constexpr std::uint16_t kLockVariants[] = {0, XCB_MOD_MASK_LOCK, kNumLock, XCB_MOD_MASK_LOCK | kNumLock};

using Event = std::unique_ptr<xcb_generic_event_t, decltype(&std::free)>;
}  // namespace

X11GlobalHotKeys::X11GlobalHotKeys() = default;

X11GlobalHotKeys::~X11GlobalHotKeys() {
    delete notifier_;
    if (!connection_) return;
    // Closing the connection would release the grabs too, but only once the server
    // notices; ungrab now so the combinations are free when this object is gone.
    if (!xcb_connection_has_error(connection_)) {
        for (const auto& [id, grab] : grabs_)
            for (std::uint16_t variant : kLockVariants)
                xcb_ungrab_key(connection_, grab.keycode, root_, grab.modifiers | variant);
        sync();
    }
    xcb_disconnect(connection_);
}

std::uint16_t X11GlobalHotKeys::xModifiers(std::uint32_t modifiers) {
    std::uint16_t mask = 0;
    if (modifiers & kCommand) mask |= XCB_MOD_MASK_4;
    if (modifiers & kShift) mask |= XCB_MOD_MASK_SHIFT;
    if (modifiers & kOption) mask |= XCB_MOD_MASK_1;
    if (modifiers & kControl) mask |= XCB_MOD_MASK_CONTROL;
    return mask;
}

void X11GlobalHotKeys::setHandler(Handler handler) { handler_ = std::move(handler); }

bool X11GlobalHotKeys::ensureConnection() {
    if (connection_ && !xcb_connection_has_error(connection_)) return true;
    disconnect();
    const std::optional<X11Connection> display = X11Connection::open();
    if (!display) return false;
    xcb_connection_t* c = display->connection;
    connection_ = c;
    root_ = display->root;
    notifier_ = new QSocketNotifier(xcb_get_file_descriptor(c), QSocketNotifier::Read);
    QObject::connect(notifier_, &QSocketNotifier::activated, notifier_, [this] { drain(); });
    return true;
}

bool X11GlobalHotKeys::heldByAnother(std::uint32_t id, const Grab& grab) const {
    for (const auto& [otherId, other] : grabs_)
        if (otherId != id && other.keycode == grab.keycode && other.modifiers == grab.modifiers) return true;
    return false;
}

int X11GlobalHotKeys::registerHotKey(std::uint32_t id, std::uint32_t keyCode, std::uint32_t modifiers) {
    unregisterHotKey(id);
    const std::optional<std::uint8_t> keycode =
        keyCode <= 0xFFFF ? X11KeyCodes::xKeycode(static_cast<std::uint16_t>(keyCode)) : std::nullopt;
    if (!keycode) return kUnknownKey;
    if (!ensureConnection()) return kNoDisplay;
    const Grab grab{*keycode, xModifiers(modifiers)};
    if (!heldByAnother(id, grab)) {
        int status = 0;
        int taken = 0;
        for (std::uint16_t variant : kLockVariants) {
            xcb_generic_error_t* error =
                xcb_request_check(connection_, xcb_grab_key_checked(connection_, 1, root_, grab.modifiers | variant,
                                                                     grab.keycode, XCB_GRAB_MODE_ASYNC,
                                                                     XCB_GRAB_MODE_ASYNC));
            if (error) {
                status = error->error_code;  // BadAccess: another client holds it
                std::free(error);
                break;
            }
            ++taken;
        }
        if (status == 0 && xcb_connection_has_error(connection_)) status = kNoDisplay;
        if (status != 0) {
            for (int i = 0; i < taken; ++i)
                xcb_ungrab_key(connection_, grab.keycode, root_, grab.modifiers | kLockVariants[i]);
            sync();
            scheduleDrain();
            return status;
        }
    }
    grabs_[id] = grab;
    scheduleDrain();
    return 0;
}

void X11GlobalHotKeys::ungrab(const Grab& grab) {
    for (std::uint16_t variant : kLockVariants)
        xcb_ungrab_key(connection_, grab.keycode, root_, grab.modifiers | variant);
    sync();
    scheduleDrain();
}

// Waits until the server has done what was sent: requests of different clients are
// not ordered, and keys posted next from another connection must find the grab gone.
void X11GlobalHotKeys::sync() {
    std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
}

void X11GlobalHotKeys::unregisterHotKey(std::uint32_t id) {
    const auto it = grabs_.find(id);
    if (it == grabs_.end()) return;
    const Grab grab = it->second;
    grabs_.erase(it);
    if (connection_ && !xcb_connection_has_error(connection_) && !heldByAnother(id, grab)) ungrab(grab);
}

// Replies waited for above can leave events in xcb's queue, where the socket
// notifier does not see them.
void X11GlobalHotKeys::scheduleDrain() {
    if (notifier_) QMetaObject::invokeMethod(notifier_, [this] { drain(); }, Qt::QueuedConnection);
}

void X11GlobalHotKeys::drain() {
    if (!connection_) return;
    std::deque<Event> events;
    auto pull = [&] {
        while (xcb_generic_event_t* e = xcb_poll_for_event(connection_)) events.emplace_back(e, &std::free);
    };
    pull();
    while (!events.empty()) {
        Event event = std::move(events.front());
        events.pop_front();
        const std::uint8_t type = event->response_type & 0x7F;  // 0 is an X error: ignored, never fatal
        if (type == XCB_KEY_PRESS) {
            const auto* key = reinterpret_cast<const xcb_key_press_event_t*>(event.get());
            handlePress(key->detail, key->state);
        } else if (type == XCB_KEY_RELEASE) {
            const auto* key = reinterpret_cast<const xcb_key_release_event_t*>(event.get());
            if (events.empty()) pull();  // its auto-repeat partner may have arrived meanwhile
            // Auto-repeat without detectable repeat: a release and a press of the same
            // key at the same time. Neither is reported.
            if (!events.empty() && (events.front()->response_type & 0x7F) == XCB_KEY_PRESS) {
                const auto* next = reinterpret_cast<const xcb_key_press_event_t*>(events.front().get());
                if (next->detail == key->detail && next->time == key->time) {
                    events.pop_front();
                    continue;
                }
            }
            handleRelease(key->detail);
        }
        if (!connection_) return;
    }
    // The server went away; the next registration connects again.
    if (xcb_connection_has_error(connection_)) disconnect();
}

void X11GlobalHotKeys::disconnect() {
    if (notifier_) {
        notifier_->setEnabled(false);
        notifier_->deleteLater();  // this may run inside its signal
        notifier_ = nullptr;
    }
    if (connection_) xcb_disconnect(connection_);
    connection_ = nullptr;
    grabs_.clear();  // they died with the connection
}

void X11GlobalHotKeys::handlePress(std::uint8_t keycode, std::uint16_t state) {
    const std::uint16_t modifiers = state & 0xFF & ~kIgnored;
    std::vector<std::uint32_t> fired;
    for (auto& [id, grab] : grabs_) {
        if (grab.keycode != keycode || grab.modifiers != modifiers) continue;
        if (grab.pressed) continue;  // auto-repeat
        grab.pressed = true;
        fired.push_back(id);
    }
    const Handler handler = handler_;  // it may register or unregister
    if (handler)
        for (std::uint32_t id : fired) handler(id, true);
}

void X11GlobalHotKeys::handleRelease(std::uint8_t keycode) {
    // By key alone: the modifiers may have been let go first.
    std::vector<std::uint32_t> fired;
    for (auto& [id, grab] : grabs_) {
        if (grab.keycode != keycode || !grab.pressed) continue;
        grab.pressed = false;
        fired.push_back(id);
    }
    const Handler handler = handler_;
    if (handler)
        for (std::uint32_t id : fired) handler(id, false);
}
