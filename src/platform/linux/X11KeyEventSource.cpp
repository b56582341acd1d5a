#include "platform/linux/X11KeyEventSource.h"

#include "platform/Clock.h"
#include "platform/linux/X11Connection.h"
#include "platform/linux/SyntheticKeyMarks.h"
#include "platform/linux/X11KeyCodes.h"

#include <QSocketNotifier>

#include <cstdlib>
#include <memory>

#include <xcb/xcb.h>
#include <xcb/xinput.h>
#include <xcb/xtest.h>

namespace {
template <typename T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

template <typename T>
Reply<T> own(T* reply) {
    return Reply<T>(reply, &std::free);
}

constexpr std::uint32_t kFnKeysym = 0x100811D0;  // XF86Fn
constexpr std::uint8_t kMinKeycode = 8;

// The keycodes of the modifier families, besides the function key's.
constexpr std::uint8_t kModifierKeycodes[] = {37, 50, 62, 64, 105, 108, 133, 134};
}  // namespace

// ---- X11KeyTranslator

std::uint16_t X11KeyTranslator::programCode(std::uint8_t keycode) const {
    return keycode == functionKeycode_ ? kFunctionCode : X11KeyCodes::programCode(keycode);
}

std::uint64_t X11KeyTranslator::familyFlag(std::uint16_t programCode) { return KeyEvent::familyFlag(programCode); }

bool X11KeyTranslator::isModifier(std::uint16_t programCode) {
    return programCode == 57 || familyFlag(programCode) != 0;
}

std::uint64_t X11KeyTranslator::flags() const {
    std::uint64_t flags = 0;
    for (std::uint8_t keycode : kModifierKeycodes)
        if (down_[keycode]) flags |= familyFlag(programCode(keycode));
    if (down_[functionKeycode_]) flags |= KeyEvent::kFunction;
    return flags;
}

KeyEvent X11KeyTranslator::translate(std::uint8_t keycode, bool pressed, bool repeatFlag) {
    KeyEvent event;
    event.keyCode = programCode(keycode);
    event.autoRepeat = pressed && (repeatFlag || down_[keycode]);
    down_[keycode] = pressed;
    if (isModifier(event.keyCode))
        event.type = KeyEvent::Type::flagsChanged;
    else
        event.type = pressed ? KeyEvent::Type::keyDown : KeyEvent::Type::keyUp;
    event.flags = flags();
    return event;
}

// ---- X11KeyEventSource

X11KeyEventSource::X11KeyEventSource(SyntheticKeyMarks& marks) : marks_(marks) {}

X11KeyEventSource::~X11KeyEventSource() {
    stop();
    delete notifier_;
    notifier_ = nullptr;
    disconnect();
}

void X11KeyEventSource::disconnect() {
    if (notifier_) {
        // May run inside the notifier's own signal (a handler restarting the watch).
        notifier_->setEnabled(false);
        notifier_->deleteLater();
        notifier_ = nullptr;
    }
    if (connection_) xcb_disconnect(connection_);
    connection_ = nullptr;
    capable_ = false;
    running_ = false;
    handler_ = nullptr;
    functionKeys_.reset();
}

bool X11KeyEventSource::ensureConnection() {
    if (connection_ && !xcb_connection_has_error(connection_)) return true;
    disconnect();
    const std::optional<X11Connection> display = X11Connection::open();
    if (!display) return false;
    xcb_connection_t* c = display->connection;
    connection_ = c;
    root_ = display->root;

    const xcb_query_extension_reply_t* input = xcb_get_extension_data(c, &xcb_input_id);
    const xcb_query_extension_reply_t* test = xcb_get_extension_data(c, &xcb_test_id);
    if (input && input->present && test && test->present) {
        inputOpcode_ = input->major_opcode;
        // Announcing 2.2 gets raw events whatever other clients grab (2.1 and later).
        auto version = own(xcb_input_xi_query_version_reply(c, xcb_input_xi_query_version(c, 2, 2), nullptr));
        capable_ = version && (version->major_version > 2 ||
                               (version->major_version == 2 && version->minor_version >= 1));
    }
    const xcb_setup_t* setup = xcb_get_setup(c);
    scanKeymap(setup->min_keycode, setup->max_keycode - setup->min_keycode + 1);

    notifier_ = new QSocketNotifier(xcb_get_file_descriptor(c), QSocketNotifier::Read);
    QObject::connect(notifier_, &QSocketNotifier::activated, notifier_, [this] { drain(); });
    return true;
}

bool X11KeyEventSource::isTrusted() { return ensureConnection() && capable_; }

bool X11KeyEventSource::selectRawKeys(bool on) {
    struct {
        xcb_input_event_mask_t head;
        std::uint32_t bits;
    } mask{{XCB_INPUT_DEVICE_ALL_MASTER, 1}, 0};
    if (on) mask.bits = XCB_INPUT_XI_EVENT_MASK_RAW_KEY_PRESS | XCB_INPUT_XI_EVENT_MASK_RAW_KEY_RELEASE;
    // The master keyboards only: selecting every device delivers each key twice.
    xcb_generic_error_t* error =
        xcb_request_check(connection_, xcb_input_xi_select_events_checked(connection_, root_, 1, &mask.head));
    const bool ok = !error;
    std::free(error);
    return ok;
}

bool X11KeyEventSource::start(Handler handler) {
    if (!isTrusted()) return false;
    if (!running_) {
        if (!selectRawKeys(true)) return false;
        std::bitset<256> down;
        if (auto keys = own(xcb_query_keymap_reply(connection_, xcb_query_keymap(connection_), nullptr))) {
            for (int i = 0; i < 256; ++i)
                if (keys->keys[i / 8] & (1u << (i % 8))) down.set(static_cast<std::size_t>(i));
        }
        translator_.reset(down);
        running_ = true;
    }
    handler_ = std::move(handler);
    // The replies above may have pulled events into xcb's queue, where the socket
    // notifier cannot see them.
    QMetaObject::invokeMethod(notifier_, [this] { drain(); }, Qt::QueuedConnection);
    return true;
}

void X11KeyEventSource::stop() {
    if (!running_) return;
    running_ = false;
    handler_ = nullptr;
    translator_.reset();
    if (connection_ && !xcb_connection_has_error(connection_)) {
        selectRawKeys(false);
        xcb_flush(connection_);
    }
}

bool X11KeyEventSource::hasFunctionKey() const { return functionKeys_.any(); }

void X11KeyEventSource::scanKeymap(std::uint8_t first, int count) {
    if (count <= 0) return;
    auto reply = own(xcb_get_keyboard_mapping_reply(
        connection_, xcb_get_keyboard_mapping(connection_, first, static_cast<std::uint8_t>(count)), nullptr));
    if (!reply) return;
    const int perKeycode = reply->keysyms_per_keycode;
    const xcb_keysym_t* keysyms = xcb_get_keyboard_mapping_keysyms(reply.get());
    const int length = xcb_get_keyboard_mapping_keysyms_length(reply.get());
    for (int i = 0; i < count && first + i < 256; ++i) {
        bool fn = false;
        for (int j = 0; j < perKeycode && i * perKeycode + j < length; ++j)
            fn = fn || keysyms[i * perKeycode + j] == kFnKeysym;
        functionKeys_[static_cast<std::size_t>(first + i)] = fn;
    }
    std::uint8_t keycode = X11KeyTranslator::kRightControl;
    for (int k = kMinKeycode; k < 256; ++k) {
        if (functionKeys_[static_cast<std::size_t>(k)]) {
            keycode = static_cast<std::uint8_t>(k);
            break;
        }
    }
    translator_.setFunctionKeycode(keycode);
}

void X11KeyEventSource::drain() {
    // Taken before reading: what the program posted well before it is in hand once
    // the queue is empty, so the notes of events that never came can go.
    const std::int64_t startedMs = marks_.clock().monotonicMs();
    // xcb_poll_for_event hands out what earlier replies queued before reading the socket.
    while (connection_) {
        xcb_generic_event_t* event = xcb_poll_for_event(connection_);
        if (!event) {
            marks_.readThrough(startedMs);
            break;
        }
        handle(event);
        std::free(event);
    }
    if (connection_ && xcb_connection_has_error(connection_)) {
        // The server went away: stop listening; the next start() connects again.
        disconnect();
    }
}

void X11KeyEventSource::handle(const void* any) {
    const auto* event = static_cast<const xcb_generic_event_t*>(any);
    const std::uint8_t type = event->response_type & 0x7F;
    if (type == XCB_MAPPING_NOTIFY) {
        const auto* mapping = reinterpret_cast<const xcb_mapping_notify_event_t*>(event);
        if (mapping->request == XCB_MAPPING_KEYBOARD) scanKeymap(mapping->first_keycode, mapping->count);
        return;
    }
    if (type != XCB_GE_GENERIC || !running_) return;
    const auto* generic = reinterpret_cast<const xcb_ge_generic_event_t*>(event);
    if (generic->extension != inputOpcode_) return;
    if (generic->event_type != XCB_INPUT_RAW_KEY_PRESS && generic->event_type != XCB_INPUT_RAW_KEY_RELEASE) return;
    const auto* raw = reinterpret_cast<const xcb_input_raw_key_press_event_t*>(event);
    if (raw->detail < kMinKeycode || raw->detail > 255) return;
    const auto keycode = static_cast<std::uint8_t>(raw->detail);
    const bool pressed = generic->event_type == XCB_INPUT_RAW_KEY_PRESS;
    KeyEvent keyEvent = translator_.translate(keycode, pressed, raw->flags & XCB_INPUT_KEY_EVENT_FLAGS_KEY_REPEAT);
    keyEvent.internal = marks_.consume(keycode, pressed);
    // A copy: the handler may stop or restart the watch.
    const Handler handler = handler_;
    if (handler) handler(keyEvent);
}
