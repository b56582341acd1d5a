/*
 * Types text and sends single keys as fake input through the XTEST extension. Characters don't use
 * the keys of the user's layout: typeText() maps each one's keysym onto a spare keycode, one that
 * carries nothing else, and taps that. When the spares run out, the one unused longest is
 * remapped, but not before the focused client has answered a ping or enough time has passed for it
 * to read the earlier key. Public calls lock mutex_ and run ensureConnection() first, and sent
 * keys are recorded in marks_.
 */
#include "platform/linux/XTestInputSynthesizer.h"

#include "platform/Clock.h"
#include "platform/linux/SyntheticKeyMarks.h"
#include "platform/linux/X11KeyCodes.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <thread>

#include <poll.h>

#include <xcb/xcb.h>
#include <xcb/xtest.h>

namespace {
template <typename T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

template <typename T>
Reply<T> own(T* reply) {
    return Reply<T>(reply, &std::free);
}

// These two are numbered like the codes postKey() takes and go through X11KeyCodes::xKeycode
// before use; they are not X keycodes.
constexpr std::uint16_t kReturnKey = 36;
constexpr std::uint16_t kTabKey = 48;
// Levels and groups a character is placed on, so Shift or a second layout group
// still gives the same character.
constexpr int kFilledColumns = 4;

// Ping tokens of ours, apart from the small counters window managers use.
constexpr std::uint32_t kPingTokenBase = 0x57540000;
// Windows walked up from the focus to the client's top-level.
constexpr int kMaxTreeDepth = 16;
constexpr xcb_window_t kNoWindow = XCB_WINDOW_NONE;

// The server handles a connection's requests in order, so once this small question is answered,
// everything sent before it has been carried out. The answer itself doesn't matter.
void roundTrip(xcb_connection_t* c) {
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
}

xcb_atom_t internAtom(xcb_connection_t* c, const char* name) {
    auto reply = own(xcb_intern_atom_reply(
        c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr));
    return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}
}  // namespace

XTestInputSynthesizer::XTestInputSynthesizer(SyntheticKeyMarks& marks) : marks_(marks) {}

XTestInputSynthesizer::~XTestInputSynthesizer() {
    std::lock_guard lock(mutex_);
    if (connection_ && !xcb_connection_has_error(connection_)) {
        refreshSpares();  // leaves alone what someone else remapped meanwhile
        // Takes back the mappings still in place, so that the keycodes are free again for other
        // programs. A keysym of 0 marks a spare that carries nothing.
        for (const Spare& spare : spares_)
            if (spare.keysym) mapKeycode(spare.keycode, 0);
        // Without waiting here, the connection could be closed before the buffered requests reach
        // the server.
        roundTrip(connection_);
    }
    disconnect();
}

void XTestInputSynthesizer::disconnect() {
    if (connection_) xcb_disconnect(connection_);
    connection_ = nullptr;
    // The mappings noted here were made over the old connection and may not exist on the next
    // server, so the list starts empty.
    spares_.clear();
}

// The new connection is stored in connection_ only after XTEST was found, so each failure leaves
// the object without one and the next call tries again.
bool XTestInputSynthesizer::ensureConnection() {
    if (connection_ && !xcb_connection_has_error(connection_)) return true;
    disconnect();
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) return false;
    int screenNumber = 0;
    xcb_connection_t* c = xcb_connect(nullptr, &screenNumber);
    if (!c || xcb_connection_has_error(c)) {
        if (c) xcb_disconnect(c);
        return false;
    }
    const xcb_query_extension_reply_t* test = xcb_get_extension_data(c, &xcb_test_id);
    if (!test || !test->present) {
        xcb_disconnect(c);
        return false;
    }
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(c));
    // The iterator starts at screen 0 and xcb_connect told the default screen's number, so screen
    // 1 takes one step.
    for (int i = 0; i < screenNumber && screens.rem; ++i) xcb_screen_next(&screens);
    root_ = screens.rem ? screens.data->root : kNoWindow;
    protocolsAtom_ = internAtom(c, "WM_PROTOCOLS");
    pingAtom_ = internAtom(c, "_NET_WM_PING");
    // A window id from the old connection may name a different window now.
    unanswered_ = kNoWindow;
    connection_ = c;
    return true;
}

// The focused client's window that takes WM_PROTOCOLS messages, if it answers pings.
std::uint32_t XTestInputSynthesizer::pingTarget() {
    xcb_connection_t* c = connection_;
    if (!root_ || !protocolsAtom_ || !pingAtom_) return kNoWindow;
    auto focus = own(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    xcb_window_t window = focus ? focus->focus : kNoWindow;
    // The focus is often on an inner window without protocols, so the walk goes up through the
    // parents. The first window with a WM_PROTOCOLS list decides: if the ping isn't in it, there
    // is no target. The limit bounds the number of round trips.
    for (int depth = 0; depth < kMaxTreeDepth; ++depth) {
        // Focus can also be "none" or "follow the pointer", which are special values and not
        // windows to query.
        if (window == kNoWindow || window == XCB_INPUT_FOCUS_POINTER_ROOT || window == root_) break;
        auto property = own(xcb_get_property_reply(
            c, xcb_get_property(c, 0, window, protocolsAtom_, XCB_ATOM_ATOM, 0, 64), nullptr));
        if (property && property->format == 32 && property->type == XCB_ATOM_ATOM) {
            const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(property.get()));
            const int count = xcb_get_property_value_length(property.get()) / 4;
            return std::find(atoms, atoms + count, pingAtom_) != atoms + count ? window : kNoWindow;
        }
        auto tree = own(xcb_query_tree_reply(c, xcb_query_tree(c, window), nullptr));
        if (!tree) break;
        window = tree->parent;
    }
    return kNoWindow;
}

// Pings the focused client after every key sent so far; true once it answered,
// which it does only after its event loop passed those keys.
bool XTestInputSynthesizer::confirmTargetRead() {
    const xcb_window_t target = pingTarget();
    // A window that let a ping time out isn't asked again as long as it is the one remembered.
    // Otherwise each reused keycode would cost the full timeout in a client that never answers.
    if (target == kNoWindow || target == unanswered_) return false;
    xcb_connection_t* c = connection_;
    // Noted before the ping goes out, because the answer vouches just for the keys sent ahead of
    // it.
    const std::uint64_t upTo = useCounter_;
    // The counter stays in the low 16 bits: the first ping has token 0x57540001, and after 0xFFFF
    // the low part goes on from 0 without touching the base.
    const std::uint32_t token = kPingTokenBase + (++pingToken_ & 0xFFFF);
    // Answers go to the root window; clients differ in the notify mask they send them with.
    const std::uint32_t listen = XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(c, root_, XCB_CW_EVENT_MASK, &listen);
    xcb_client_message_event_t ping{};
    ping.response_type = XCB_CLIENT_MESSAGE;
    ping.format = 32;
    ping.window = target;
    ping.type = protocolsAtom_;
    ping.data.data32[0] = pingAtom_;
    ping.data.data32[1] = token;
    ping.data.data32[2] = target;
    // With an empty event mask the server delivers the event to the client that created the
    // window, whatever events it has selected.
    xcb_send_event(c, 0, target, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&ping));
    xcb_flush(c);
    const bool answered = awaitPong(target, token);
    // Ends the listening again, so that the root window's structure events don't collect in the
    // queue between pings.
    const std::uint32_t quiet = 0;
    xcb_change_window_attributes(c, root_, XCB_CW_EVENT_MASK, &quiet);
    xcb_flush(c);
    if (answered) confirmedOrder_ = upTo;
    unanswered_ = answered ? kNoWindow : target;
    return answered;
}

// Reads events until the matching answer comes, the connection breaks or the deadline passes.
// Events that don't match are thrown away.
bool XTestInputSynthesizer::awaitPong(std::uint32_t target, std::uint32_t token) {
    xcb_connection_t* c = connection_;
    const std::int64_t deadline = marks_.clock().monotonicMs() + kPingTimeoutMs;
    for (;;) {
        while (xcb_generic_event_t* event = xcb_poll_for_event(c)) {
            bool pong = false;
            if ((event->response_type & 0x7F) == XCB_CLIENT_MESSAGE) {
                const auto* message = reinterpret_cast<const xcb_client_message_event_t*>(event);
                // The answer is the ping sent back with the root as its window. Token and target
                // are compared as well, so a late answer to an earlier ping isn't taken for this
                // one.
                pong = message->window == root_ && message->type == protocolsAtom_ && message->format == 32 &&
                       message->data.data32[0] == pingAtom_ && message->data.data32[1] == token &&
                       message->data.data32[2] == target;
            }
            std::free(event);
            if (pong) return true;
        }
        if (xcb_connection_has_error(c)) return false;
        const std::int64_t left = deadline - marks_.clock().monotonicMs();
        if (left <= 0) return false;
        // Sleeps until data comes, but 100 ms at most: with 250 ms left and silence it waits 100,
        // 100 and about 50 ms. The queue is emptied before each sleep, since events xcb has
        // already read no longer make the descriptor readable.
        pollfd readable{xcb_get_file_descriptor(c), POLLIN, 0};
        ::poll(&readable, 1, static_cast<int>(std::min<std::int64_t>(left, 100)));
    }
}

// Nothing reads this connection's events (mapping notices, errors of requests
// nobody waits on); drop them so they do not pile up.
void XTestInputSynthesizer::discardEvents() {
    while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) std::free(event);
}

// Printable Latin-1 characters are their own keysyms, so "A" stays 0x41. Others are offset: U+20AC
// becomes 0x010020AC. Control characters, surrogates and values beyond Unicode give 0, which
// typeText() skips.
std::uint32_t XTestInputSynthesizer::keysymFor(char32_t codePoint) {
    if ((codePoint >= 0x20 && codePoint <= 0x7E) || (codePoint >= 0xA0 && codePoint <= 0xFF)) return codePoint;
    if (codePoint < 0x100 || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF)) return 0;
    return 0x01000000 + codePoint;
}

// Rebuilds spares_ from the server's present keyboard map, since the layout may have changed or
// another program may have used a keycode. If either reply is missing, the old list stays.
void XTestInputSynthesizer::refreshSpares() {
    xcb_connection_t* c = connection_;
    const xcb_setup_t* setup = xcb_get_setup(c);
    const int first = setup->min_keycode;
    // Both ends are included: keycodes 8 to 255 make 248.
    const int count = setup->max_keycode - setup->min_keycode + 1;
    const auto mappingCookie = xcb_get_keyboard_mapping(c, setup->min_keycode, static_cast<std::uint8_t>(count));
    const auto modifierCookie = xcb_get_modifier_mapping(c);
    auto mapping = own(xcb_get_keyboard_mapping_reply(c, mappingCookie, nullptr));
    auto modifiers = own(xcb_get_modifier_mapping_reply(c, modifierCookie, nullptr));
    if (!mapping || !modifiers) return;

    // A keycode bound to a modifier is never used as a spare, even if it has no keysym, because
    // tapping it would switch that modifier.
    bool isModifier[256] = {};
    const xcb_keycode_t* modifierKeys = xcb_get_modifier_mapping_keycodes(modifiers.get());
    for (int i = 0; i < xcb_get_modifier_mapping_keycodes_length(modifiers.get()); ++i)
        isModifier[modifierKeys[i]] = true;

    // Holds the earlier spares by keycode, so their time and order of last use survive the
    // rebuild.
    std::map<std::uint8_t, Spare> known;
    for (const Spare& spare : spares_) known.emplace(spare.keycode, spare);

    keysymsPerKeycode_ = mapping->keysyms_per_keycode;
    const int per = keysymsPerKeycode_;
    const xcb_keysym_t* keysyms = xcb_get_keyboard_mapping_keysyms(mapping.get());
    const int length = xcb_get_keyboard_mapping_keysyms_length(mapping.get());
    std::vector<Spare> spares;
    for (int i = 0; i < count && (i + 1) * per <= length; ++i) {
        const auto keycode = static_cast<std::uint8_t>(first + i);
        if (isModifier[keycode]) continue;
        // The one keysym the keycode carries (0: none), or -1 for a real key's several.
        std::int64_t only = 0;
        for (int j = 0; j < per; ++j) {
            const xcb_keysym_t sym = keysyms[i * per + j];
            if (!sym) continue;
            // A key with "a" and "A" ends up at -1 and stays there. A keycode with the same keysym
            // in four columns and 0 in the rest keeps that keysym, which is how mapKeycode()
            // leaves it.
            if (only == 0) only = sym;
            else if (only != sym) only = -1;
        }
        const auto it = known.find(keycode);
        if (only == 0) {
            Spare spare{keycode};
            // Someone cleared a mapping made here: the keycode is empty again but keeps its record
            // of use.
            if (it != known.end()) spare = it->second, spare.keysym = 0;
            spares.push_back(spare);
        } else if (it != known.end() && it->second.keysym && only == it->second.keysym) {
            spares.push_back(it->second);  // still the mapping we made
        }
    }
    spares_ = std::move(spares);
}

void XTestInputSynthesizer::mapKeycode(std::uint8_t keycode, std::uint32_t keysym) {
    if (!keysymsPerKeycode_) return;
    // With 7 keysyms per keycode the first 4 get the character and the other 3 stay 0. A keysym of
    // 0 empties the whole keycode. The request isn't flushed here: it leaves with the tap that
    // follows, and the server handles it before that key.
    std::vector<xcb_keysym_t> keysyms(keysymsPerKeycode_, 0);
    for (int j = 0; j < kFilledColumns && j < keysymsPerKeycode_; ++j) keysyms[static_cast<std::size_t>(j)] = keysym;
    xcb_change_keyboard_mapping(connection_, 1, keycode, keysymsPerKeycode_, keysyms.data());
}

// Finds a keycode that gives the keysym, and remaps one if needed. None only when the keyboard has
// no spare keycode. In "é€é" the second "é" finds the mapping of the first, so nothing is changed
// for it.
std::optional<std::uint8_t> XTestInputSynthesizer::keycodeFor(std::uint32_t keysym) {
    if (spares_.empty()) return std::nullopt;
    for (Spare& spare : spares_)
        if (spare.keysym == keysym) return spare.keycode;
    // An empty keycode if there is one, else the one unused longest.
    Spare* pick = nullptr;
    for (Spare& spare : spares_) {
        if (!spare.keysym) {
            pick = &spare;
            break;
        }
        if (!pick || spare.lastUseOrder < pick->lastUseOrder) pick = &spare;
    }
    // A client translates a keycode when it reads the event, so remapping too early would turn the
    // earlier character into the new one. No wait is needed for an empty keycode or for a use that
    // an answered ping already covers; otherwise the client is pinged.
    if (pick->keysym && pick->lastUseOrder > confirmedOrder_ && !confirmTargetRead()) {
        // Without an answer the key is given time instead: if it was last used 30 ms ago, the
        // sleep lasts kSpareReuseMs less 30 ms.
        const std::int64_t age = marks_.clock().monotonicMs() - pick->lastUseMs;
        if (age >= 0 && age < kSpareReuseMs)
            std::this_thread::sleep_for(std::chrono::milliseconds(kSpareReuseMs - age));
    }
    mapKeycode(pick->keycode, keysym);
    pick->keysym = keysym;
    return pick->keycode;
}

void XTestInputSynthesizer::sendKey(std::uint8_t keycode, bool down) {
    marks_.record(keycode, down);  // before the event can arrive
    xcb_test_fake_input(connection_, down ? XCB_KEY_PRESS : XCB_KEY_RELEASE, keycode, XCB_CURRENT_TIME, XCB_NONE, 0,
                        0, 0);
}

// Presses and releases a key, and notes when a spare was last used. The count goes up only for
// spares, as Return and Tab are on real keys that are never remapped.
void XTestInputSynthesizer::tap(std::uint8_t keycode) {
    sendKey(keycode, true);
    sendKey(keycode, false);
    xcb_flush(connection_);
    for (Spare& spare : spares_) {
        if (spare.keycode != keycode) continue;
        spare.lastUseMs = marks_.clock().monotonicMs();
        spare.lastUseOrder = ++useCounter_;
    }
}

// Sends one half of a keystroke, so the caller has to send the release as well. A code without an
// X keycode is ignored.
void XTestInputSynthesizer::postKey(std::uint16_t virtualKey, bool keyDown) {
    const std::optional<std::uint8_t> keycode = X11KeyCodes::xKeycode(virtualKey);
    if (!keycode) return;
    std::lock_guard lock(mutex_);
    if (!ensureConnection()) return;
    discardEvents();
    sendKey(*keycode, keyDown);
    xcb_flush(connection_);
}

QList<std::uint16_t> XTestInputSynthesizer::modifiersDown() {
    std::lock_guard lock(mutex_);
    if (!ensureConnection()) return {};
    xcb_query_keymap_reply_t* reply = xcb_query_keymap_reply(connection_, xcb_query_keymap(connection_), nullptr);
    if (!reply) return {};
    QList<std::uint16_t> down;
    // The reply has one bit for each keycode, 8 to a byte: keycode 50 is bit 2 of byte 6. The
    // result lists the codes of this loop, not the X keycodes.
    for (std::uint16_t code = 54; code <= 62; ++code) {
        const std::optional<std::uint8_t> keycode = X11KeyCodes::xKeycode(code);
        if (keycode && (reply->keys[*keycode / 8] & (1u << (*keycode % 8)))) down << code;
    }
    std::free(reply);
    return down;
}

bool XTestInputSynthesizer::movePointer(int x, int y) {
    std::lock_guard lock(mutex_);
    if (!ensureConnection()) return false;
    // Absolute motion on the root window of the default screen.
    xcb_test_fake_input(connection_, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root_, static_cast<std::int16_t>(x),
                        static_cast<std::int16_t>(y), 0);
    // True means that the request was written to the server, not that the pointer has arrived.
    return xcb_flush(connection_) > 0;
}

void XTestInputSynthesizer::typeText(const QString& text) {
    if (text.isEmpty()) return;
    std::lock_guard lock(mutex_);
    if (!ensureConnection()) return;
    discardEvents();
    // Done once for each text, before the first character, so that the mappings rely on the
    // current keyboard map.
    refreshSpares();
    // Code points, so a character outside the basic plane is one key, not two halves.
    const QList<uint> codePoints = text.toUcs4();
    for (qsizetype i = 0; i < codePoints.size(); ++i) {
        const char32_t cp = codePoints[i];
        // Of a "\r\n" pair only the "\n" is typed, which makes one Return and not two. A "\r" on
        // its own is a Return too.
        if (cp == U'\r' && i + 1 < codePoints.size() && codePoints[i + 1] == U'\n') continue;
        if (cp == U'\n' || cp == U'\r') {
            tap(*X11KeyCodes::xKeycode(kReturnKey));
            continue;
        }
        if (cp == U'\t') {
            tap(*X11KeyCodes::xKeycode(kTabKey));
            continue;
        }
        const std::uint32_t keysym = keysymFor(cp);
        if (!keysym) continue;
        // With no spare keycode the character is left out and typing goes on with the next.
        if (const std::optional<std::uint8_t> keycode = keycodeFor(keysym)) tap(*keycode);
    }
}
