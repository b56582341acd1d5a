#pragma once
#include "platform/GlobalHotKeys.h"

#include <cstdint>
#include <deque>
#include <map>

class QSocketNotifier;
struct xcb_connection_t;

// Global key combinations as passive key grabs on the root window, on an X
// connection of its own read on the main thread. Command is Super (Mod4), Option
// is Alt (Mod1). Each combination is grabbed also with Num Lock and Caps Lock on.
class X11GlobalHotKeys final : public GlobalHotKeys {
public:
    // Failures that are not X errors (those come back as their X error code,
    // 10 when another client holds the combination).
    static constexpr int kNoDisplay = -1;
    static constexpr int kUnknownKey = -2;

    X11GlobalHotKeys();
    ~X11GlobalHotKeys() override;
    X11GlobalHotKeys(const X11GlobalHotKeys&) = delete;
    X11GlobalHotKeys& operator=(const X11GlobalHotKeys&) = delete;

    void setHandler(Handler handler) override;
    int registerHotKey(std::uint32_t id, std::uint32_t keyCode, std::uint32_t modifiers) override;
    void unregisterHotKey(std::uint32_t id) override;

    // The X modifier mask of a combination (Command → Mod4, Shift, Option → Mod1, Control).
    static std::uint16_t xModifiers(std::uint32_t modifiers);

private:
    struct Grab {
        std::uint8_t keycode;
        std::uint16_t modifiers;  // X mask, without Lock and Num Lock
        bool pressed = false;
    };

    bool ensureConnection();
    void disconnect();
    void ungrab(const Grab& grab);
    bool heldByAnother(std::uint32_t id, const Grab& grab) const;
    void drain();
    void handlePress(std::uint8_t keycode, std::uint16_t state);
    void handleRelease(std::uint8_t keycode);
    void scheduleDrain();
    void sync();

    xcb_connection_t* connection_ = nullptr;
    std::uint32_t root_ = 0;
    QSocketNotifier* notifier_ = nullptr;
    Handler handler_;
    std::map<std::uint32_t, Grab> grabs_;
};
