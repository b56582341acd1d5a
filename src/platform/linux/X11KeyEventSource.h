#pragma once
#include "platform/KeyEventSource.h"

#include <bitset>
#include <cstdint>

class QSocketNotifier;
class SyntheticKeyMarks;
struct xcb_connection_t;

// Raw X key presses and releases as the program's key events: keys by physical
// keycode, modifiers as flag changes, family flags from the keys held down.
// Holds only the set of keys down, never a history of what was typed.
class X11KeyTranslator {
public:
    static constexpr std::uint8_t kRightControl = 105;
    static constexpr std::uint16_t kFunctionCode = 63;

    // The keycode that reports as the function key: XF86Fn's, else Right Control.
    void setFunctionKeycode(std::uint8_t keycode) { functionKeycode_ = keycode; }
    std::uint8_t functionKeycode() const { return functionKeycode_; }

    KeyEvent translate(std::uint8_t keycode, bool pressed, bool repeatFlag);
    // Keys already down when watching starts.
    void reset(const std::bitset<256>& down = {}) { down_ = down; }

    std::uint16_t programCode(std::uint8_t keycode) const;
    // The family bit a modifier key sets, 0 for other keys (Caps Lock sets none).
    static std::uint64_t familyFlag(std::uint16_t programCode);
    static bool isModifier(std::uint16_t programCode);

private:
    std::uint64_t flags() const;

    std::bitset<256> down_;
    std::uint8_t functionKeycode_ = kRightControl;
};

// The system-wide key watch on X11: XInput2 raw key events of the master keyboards,
// selected on the root window of a connection of its own and read on the main
// thread. The program's own posts are recognised through SyntheticKeyMarks.
class X11KeyEventSource final : public KeyEventSource {
public:
    explicit X11KeyEventSource(SyntheticKeyMarks& marks);
    ~X11KeyEventSource() override;
    X11KeyEventSource(const X11KeyEventSource&) = delete;
    X11KeyEventSource& operator=(const X11KeyEventSource&) = delete;

    // The display answers, XInput 2.1 or later and XTest are there.
    bool isTrusted() override;
    bool start(Handler handler) override;
    void stop() override;
    // Whether the keymap, as last read, has an XF86Fn key.
    bool hasFunctionKey() const override;

private:
    bool ensureConnection();
    void disconnect();
    bool selectRawKeys(bool on);
    void drain();
    void handle(const void* event);  // an xcb_generic_event_t
    // Notes which keycodes carry XF86Fn in [first, first + count).
    void scanKeymap(std::uint8_t first, int count);

    SyntheticKeyMarks& marks_;
    xcb_connection_t* connection_ = nullptr;
    std::uint32_t root_ = 0;
    std::uint8_t inputOpcode_ = 0;
    bool capable_ = false;  // XInput 2.1+ and XTest on this connection
    QSocketNotifier* notifier_ = nullptr;
    Handler handler_;
    bool running_ = false;
    std::bitset<256> functionKeys_;
    X11KeyTranslator translator_;
};
