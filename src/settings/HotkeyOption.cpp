/*
 * Keeps one fixed table of the key options and answers every question about an option from it: its
 * stored text, its label, its key-cap symbol and the physical key. An option holds nothing but its
 * kind, whose number picks the table row. The way back, from stored text to option, walks the list
 * of all cases and compares their raw values.
 */
#include "settings/HotkeyOption.h"

namespace {
struct CaseInfo {
    const char* raw;
    const char* display;  // UTF-8
    const char* symbol;   // UTF-8
    std::optional<KeyUsed::Kind> key;
};

// The rows must stand in the order of HotkeyOption::Kind, because info() uses the kind's number as
// the index without a check: rightShift is 7 and reads the last row.
const std::array<CaseInfo, 8> kCases{{
    {"none", "None (Disabled)", "\u2014", std::nullopt},
    {"function", "Function Key (fn)", "fn", KeyUsed::Kind::functionKey},
    {"left_control", "Left Control (\u2303)", "\u2303", KeyUsed::Kind::leftControlKey},
    {"left_option", "Left Option (\u2325)", "\u2325", KeyUsed::Kind::leftOptionKey},
    {"left_command", "Left Command (\u2318)", "\u2318", KeyUsed::Kind::leftCommandKey},
    {"right_command", "Right Command (\u2318)", "\u2318", KeyUsed::Kind::rightCommandKey},
    {"right_option", "Right Option (\u2325)", "\u2325", KeyUsed::Kind::rightOptionKey},
    {"right_shift", "Right Shift (\u21E7)", "\u21E7", KeyUsed::Kind::rightShiftKey},
}};

const CaseInfo& info(HotkeyOption::Kind kind) { return kCases[static_cast<std::size_t>(kind)]; }
}  // namespace

QString HotkeyOption::rawValue() const { return QString::fromLatin1(info(kind_).raw); }

QString HotkeyOption::displayName() const { return QString::fromUtf8(info(kind_).display); }

QString HotkeyOption::keySymbol() const { return QString::fromUtf8(info(kind_).symbol); }

std::optional<KeyUsed> HotkeyOption::keyUsed() const {
    if (const auto key = info(kind_).key) return KeyUsed(*key);
    return std::nullopt;
}

const std::array<HotkeyOption, 8>& HotkeyOption::allCases() {
    static const std::array<HotkeyOption, 8> cases{Kind::none,         Kind::function,     Kind::leftControl,
                                                   Kind::leftOption,   Kind::leftCommand,  Kind::rightCommand,
                                                   Kind::rightOption,  Kind::rightShift};
    return cases;
}

// An empty, unknown or differently cased text gives nullopt, not none, so the caller picks the
// fallback.
std::optional<HotkeyOption> HotkeyOption::fromRawValue(const QString& raw) {
    for (HotkeyOption option : allCases())
        if (option.rawValue() == raw) return option;
    return std::nullopt;
}
