#pragma once
#include <cstdint>
#include <optional>

// The physical keys of an X keyboard (evdev key numbers plus 8, the same whatever
// the layout) named by the program's key codes (the classic ANSI virtual key codes:
// 13 is W, 55 left Command = left Super, 61 right Option = right Alt).
namespace X11KeyCodes {
// X keycodes without a program code report as this plus the keycode, above every
// program code, so they never read as a known key.
constexpr std::uint16_t kUnmappedBase = 0x1000;

std::uint16_t programCode(std::uint8_t xKeycode);
// The inverse, including kUnmappedBase + keycode for keycodes outside the table.
// None for a code no physical key has (63, the function key, depends on the keymap).
std::optional<std::uint8_t> xKeycode(std::uint16_t programCode);
}  // namespace X11KeyCodes
