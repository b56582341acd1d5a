/*
 * Holds its own xcb connection to the display and uses it to inject key events through XTEST, take
 * key grabs, rewrite the keymap and query server state. Requests without a reply only sit in the
 * connection's buffer, so the methods that send them end in a round trip through sync(). When such
 * a method returns, the server has processed its request, and a test can go straight on to look at
 * the effect.
 */
#pragma once
// Another X client in the test desktop: its keys carry no mark of ours, its grabs
// and keymap changes are another application's.
#include <QString>
#include <QStringList>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <iterator>
#include <vector>

#include <xcb/xcb.h>
#include <xcb/xtest.h>

class OtherXClient {
public:
    OtherXClient() {
        int screenNumber = 0;
        c_ = xcb_connect(nullptr, &screenNumber);
        xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(c_));
        // Walks to the display's default screen, whose root window the grabs and pointer queries
        // use.
        for (int i = 0; i < screenNumber && screens.rem; ++i) xcb_screen_next(&screens);
        root_ = screens.data->root;
    }
    // Disconnecting makes the server drop this client's grabs and its window; a keysym set through
    // setKeysym() stays in the server's keymap.
    ~OtherXClient() { xcb_disconnect(c_); }
    bool ok() const { return !xcb_connection_has_error(c_); }

    void key(std::uint8_t keycode, bool down) {
        xcb_test_fake_input(c_, down ? XCB_KEY_PRESS : XCB_KEY_RELEASE, keycode, XCB_CURRENT_TIME, XCB_NONE, 0, 0,
                            0);
        sync();
    }
    // Presses the keys in order and releases them in reverse.
    void tap(std::initializer_list<std::uint8_t> chord) {
        for (std::uint8_t k : chord) key(k, true);
        for (auto it = std::rbegin(chord); it != std::rend(chord); ++it) key(*it, false);
    }
    // "+64 +108 -108 -64": presses and releases by X keycode.
    void keys(const QString& script) {
        // The first character of a step gives the direction and the rest the keycode; anything but
        // '+' counts as a release.
        for (const QString& step : script.split(' ', Qt::SkipEmptyParts))
            key(static_cast<std::uint8_t>(step.mid(1).toInt()), step[0] == '+');
    }
    // Returns 0 when the grab is taken, else the X error code, such as 10 (BadAccess) when another
    // client already grabs the same key and modifiers. The checked request waits for the server's
    // verdict, so no sync() is needed.
    int grab(std::uint8_t keycode, std::uint16_t modifiers) {
        xcb_generic_error_t* error = xcb_request_check(
            c_, xcb_grab_key_checked(c_, 1, root_, modifiers, keycode, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
        const int code = error ? error->error_code : 0;
        std::free(error);
        return code;
    }
    void ungrabAll(std::uint8_t keycode) {
        // Any modifier mask: one call releases this client's grabs of the key under all
        // combinations.
        xcb_ungrab_key(c_, keycode, root_, XCB_MOD_MASK_ANY);
        sync();
    }
    void setKeysym(std::uint8_t keycode, std::uint32_t keysym) {
        auto* mapping = xcb_get_keyboard_mapping_reply(c_, xcb_get_keyboard_mapping(c_, keycode, 1), nullptr);
        // The row keeps the width the server reports, or 1 without a reply. Only the first column
        // gets the keysym; the others are cleared, so shifted levels lose their old symbols.
        const int per = mapping ? mapping->keysyms_per_keycode : 1;
        std::free(mapping);
        std::vector<xcb_keysym_t> keysyms(per, 0);
        keysyms[0] = keysym;
        xcb_change_keyboard_mapping(c_, 1, keycode, static_cast<std::uint8_t>(per), keysyms.data());
        sync();
    }
    // Keycodes the keymap leaves without any keysym.
    QList<int> emptyKeycodes() {
        const xcb_setup_t* setup = xcb_get_setup(c_);
        const int count = setup->max_keycode - setup->min_keycode + 1;
        auto* mapping = xcb_get_keyboard_mapping_reply(
            c_, xcb_get_keyboard_mapping(c_, setup->min_keycode, static_cast<std::uint8_t>(count)), nullptr);
        QList<int> empty;
        if (!mapping) return empty;
        const xcb_keysym_t* keysyms = xcb_get_keyboard_mapping_keysyms(mapping);
        const int per = mapping->keysyms_per_keycode;
        for (int i = 0; i < count; ++i) {
            bool none = true;
            // The reply is one flat array with `per` keysyms for each keycode. With a lowest
            // keycode of 8 and 7 per key, keycode 10 is i = 2 and takes entries 14 to 20.
            for (int j = 0; j < per; ++j) none = none && keysyms[i * per + j] == 0;
            if (none) empty << setup->min_keycode + i;
        }
        std::free(mapping);
        return empty;
    }
    // The mask holds pressed pointer buttons as well as modifiers, and is 0 when the query fails.
    std::uint16_t modifierState() {
        auto* reply = xcb_query_pointer_reply(c_, xcb_query_pointer(c_, root_), nullptr);
        const std::uint16_t mask = reply ? reply->mask : 0;
        std::free(reply);
        return mask;
    }
    // The server handles one client's requests in order, so a reply to this cheap query proves
    // that the earlier ones are done.
    void sync() { std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr)); }
    // The server's time, read from the notice of a property change on a window of our own.
    std::uint32_t serverTime() {
        // Created on the first call and reused; it is never mapped, and selects property changes
        // so that the server reports them here.
        if (!window_) {
            window_ = xcb_generate_id(c_);
            const std::uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
            xcb_create_window(c_, XCB_COPY_FROM_PARENT, window_, root_, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                              XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &events);
        }
        // Writing zero bytes still raises a PropertyNotify, which carries the server's timestamp.
        // The flush is needed because waiting for an event does not send buffered requests.
        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, window_, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, 0, nullptr);
        xcb_flush(c_);
        while (xcb_generic_event_t* event = xcb_wait_for_event(c_)) {
            // The mask strips the top bit, which marks events sent by another client. Other events
            // are freed and skipped.
            const bool property = (event->response_type & 0x7F) == XCB_PROPERTY_NOTIFY;
            const std::uint32_t time = property ? reinterpret_cast<xcb_property_notify_event_t*>(event)->time : 0;
            std::free(event);
            if (property) return time;
        }
        // Reached when the wait returns null because the connection failed.
        return 0;
    }

private:
    xcb_connection_t* c_ = nullptr;
    xcb_window_t root_ = 0;
    xcb_window_t window_ = 0;
};
