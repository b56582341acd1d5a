/*
 * Translates key codes in both directions by array lookup. One list of pairs is expanded at
 * compile time into two tables, one per direction, so the two cannot drift apart. Keycodes missing
 * from the list are shifted into a separate range on the way out and shifted back on the way in.
 */
#include "platform/linux/X11KeyCodes.h"

#include <array>
#include <utility>

namespace {
struct Key {
    std::uint8_t x;
    std::uint16_t program;
};

// X keycode (evdev + 8) → program key code.
constexpr Key kKeys[] = {
    // letters
    {38, 0}, {39, 1}, {40, 2}, {41, 3}, {43, 4}, {42, 5}, {52, 6}, {53, 7}, {54, 8}, {55, 9},
    {56, 11}, {24, 12}, {25, 13}, {26, 14}, {27, 15}, {29, 16}, {28, 17}, {32, 31}, {30, 32},
    {31, 34}, {33, 35}, {46, 37}, {44, 38}, {45, 40}, {57, 45}, {58, 46},
    // digits row
    {10, 18}, {11, 19}, {12, 20}, {13, 21}, {14, 23}, {15, 22}, {16, 26}, {17, 28}, {18, 25}, {19, 29},
    // punctuation
    {21, 24}, {20, 27}, {35, 30}, {34, 33}, {48, 39}, {47, 41}, {51, 42}, {59, 43}, {61, 44},
    {60, 47}, {49, 50}, {94, 10},
    // editing
    {36, 36}, {23, 48}, {65, 49}, {22, 51}, {9, 53},
    // modifiers
    {133, 55}, {134, 54}, {50, 56}, {62, 60}, {64, 58}, {108, 61}, {37, 59}, {105, 62}, {66, 57},
    // navigation
    {113, 123}, {114, 124}, {116, 125}, {111, 126}, {110, 115}, {115, 119}, {112, 116}, {117, 121},
    {119, 117}, {118, 114}, {135, 110},
    // function keys
    {67, 122}, {68, 120}, {69, 99}, {70, 118}, {71, 96}, {72, 97}, {73, 98}, {74, 100}, {75, 101},
    {76, 109}, {95, 103}, {96, 111}, {191, 105}, {192, 107}, {193, 113}, {194, 106}, {195, 64},
    {196, 79}, {197, 80}, {198, 90},
    // keypad
    {90, 82}, {87, 83}, {88, 84}, {89, 85}, {83, 86}, {84, 87}, {85, 88}, {79, 89}, {80, 91},
    {81, 92}, {91, 65}, {63, 67}, {86, 69}, {77, 71}, {106, 75}, {104, 76}, {82, 78}, {125, 81},
    // sound
    {121, 74}, {122, 73}, {123, 72},
};

// Zero cannot mark an empty slot, since program code 0 is a real key (keycode 38).
constexpr std::uint16_t kNone = 0xFFFF;
constexpr std::uint8_t kMinKeycode = 8;  // the protocol has no lower keycodes

struct Tables {
    std::array<std::uint16_t, 256> toProgram{};
    std::array<std::uint16_t, 256> toX{};  // indexed by program code; all program codes are < 256
};

// Each keycode and each program code may appear only once in kKeys: a repeat would overwrite the
// earlier entry and break the round trip.
constexpr Tables makeTables() {
    Tables t;
    for (auto& v : t.toProgram) v = kNone;
    for (auto& v : t.toX) v = kNone;
    for (const Key& k : kKeys) {
        t.toProgram[k.x] = k.program;
        t.toX[k.program] = k.x;
    }
    return t;
}

constexpr Tables kTables = makeTables();
}  // namespace

namespace X11KeyCodes {
// Keycode 38 gives 0, while 97, which is not in the list, gives 0x1000 + 97 = 4193.
std::uint16_t programCode(std::uint8_t xKeycode) {
    const std::uint16_t code = kTables.toProgram[xKeycode];
    return code == kNone ? static_cast<std::uint16_t>(kUnmappedBase + xKeycode) : code;
}

std::optional<std::uint8_t> xKeycode(std::uint16_t programCode) {
    if (programCode < kTables.toX.size()) {
        const std::uint16_t x = kTables.toX[programCode];
        if (x == kNone) return std::nullopt;
        return static_cast<std::uint8_t>(x);
    }
    if (programCode >= kUnmappedBase && programCode < kUnmappedBase + 256) {
        const auto x = static_cast<std::uint8_t>(programCode - kUnmappedBase);
        // Accepts only what programCode would have produced: 4193 gives back 97, but 0x1000 + 38 =
        // 4134 is refused because keycode 38 has its own program code. Each key thus has a single
        // name.
        if (x >= kMinKeycode && kTables.toProgram[x] == kNone) return x;
    }
    return std::nullopt;
}
}  // namespace X11KeyCodes
