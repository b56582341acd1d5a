#pragma once
#include <cstdint>
#include <functional>

// System-wide key combinations. Key codes are the program's (13 is W); the
// modifier mask is command 0x100, shift 0x200, option 0x800, control 0x1000.
// Main thread only.
class GlobalHotKeys {
public:
    static constexpr std::uint32_t kCommand = 0x100;
    static constexpr std::uint32_t kShift = 0x200;
    static constexpr std::uint32_t kOption = 0x800;
    static constexpr std::uint32_t kControl = 0x1000;

    // Called on the main thread for a press or release of a registered combination;
    // returns whether the id was handled. A held combination's auto-repeat is not reported.
    using Handler = std::function<bool(std::uint32_t id, bool pressed)>;

    virtual ~GlobalHotKeys() = default;
    virtual void setHandler(Handler handler) = 0;
    // 0 when registered, else the system's failure status (for example when another
    // application holds the combination).
    virtual int registerHotKey(std::uint32_t id, std::uint32_t keyCode, std::uint32_t modifiers) = 0;
    virtual void unregisterHotKey(std::uint32_t id) = 0;
};
