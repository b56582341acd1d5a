#pragma once
#include <QString>
#include <cstdint>
#include <functional>

// One key event of any application, with keys named by the program's key codes
// (55 left Command, 61 right Option, 63 fn, 13 W, ...) whatever the layout.
struct KeyEvent {
    enum class Type { keyDown = 10, keyUp = 11, flagsChanged = 12 };

    // Device-independent modifier bits; a family's bit is set while either of its keys is down.
    static constexpr std::uint64_t kShift = 0x20000;
    static constexpr std::uint64_t kControl = 0x40000;
    static constexpr std::uint64_t kOption = 0x80000;
    static constexpr std::uint64_t kCommand = 0x100000;
    static constexpr std::uint64_t kFunction = 0x800000;

    // The family bit of a modifier key code (both keys of a family share it); 0 for other keys.
    static constexpr std::uint64_t familyFlag(std::uint16_t keyCode) {
        switch (keyCode) {
        case 54:
        case 55: return kCommand;
        case 56:
        case 60: return kShift;
        case 58:
        case 61: return kOption;
        case 59:
        case 62: return kControl;
        case 63:
        case 179: return kFunction;
        default: return 0;
        }
    }

    Type type = Type::keyDown;
    std::uint16_t keyCode = 0;
    std::uint64_t flags = 0;   // the modifier state after this event
    bool autoRepeat = false;   // a press of a key that is already down
    bool internal = false;     // posted by this program's InputSynthesizer
};

// The system-wide keyboard watch. Events arrive on the main thread.
class KeyEventSource {
public:
    // True asks to swallow the event. A source that can only observe ignores it.
    using Handler = std::function<bool(const KeyEvent&)>;

    virtual ~KeyEventSource() = default;
    // Whether the desktop lets the program watch and synthesise keys at all. Quick; main thread.
    virtual bool isTrusted() = 0;
    // Starts delivering events to `handler`. False when the watch could not be set up.
    virtual bool start(Handler handler) = 0;
    virtual void stop() = 0;
    // Whether the keymap has a key of its own that reports as the function key (63),
    // XF86Fn; without one Right Control stands in for it.
    virtual bool hasFunctionKey() const = 0;
    // The physical key that reports as the function key, for the log.
    QString functionKeyDescription() const {
        return hasFunctionKey() ? QStringLiteral("Fn") : QStringLiteral("Right Control");
    }
};
