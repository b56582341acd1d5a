/*
 * Turns a key code and modifier bits into the text shown for a hotkey. keyName resolves the key
 * alone, first through a character table indexed by code, then through a switch over the named
 * keys; getDisplayName puts the modifier words in front of that result. Both take the fn wording
 * from the KeyNames passed in, so the same code can read differently on two keyboards.
 */
#include "model/HotkeyConfiguration.h"

#include "model/KeyNames.h"

#include <iterator>

// The names of keys and combinations, apart from the stored form: they read the keymap.
QString HotkeyConfiguration::keyName(std::uint16_t keyCode, const KeyNames& names) {
    // The US layout's characters by key code.
    static const char* const kCharacters[] = {
        "A", "S", "D", "F", "H", "G", "Z", "X", "C", "V", "\u00A7", "B", "Q", "W", "E", "R", "Y", "T", "1", "2", "3",
        "4", "6", "5", "=", "9", "7", "-", "8", "0", "]", "O", "U", "[", "I", "P", nullptr, "L", "J", "'", "K", ";",
        "\\", ",", "/", "N", "M", ".", nullptr, nullptr, "`"};
    // The index is the key code itself, so an entry added or dropped in the middle of the table
    // renames the keys after it; 15 gives "R" by position alone. Null entries (36, 48, 49) and
    // codes from 51 up go on to the switch.
    if (keyCode < std::size(kCharacters) && kCharacters[keyCode]) return QString::fromUtf8(kCharacters[keyCode]);
    switch (keyCode) {
    case 36: return QStringLiteral("Return");
    case 48: return QStringLiteral("Tab");
    case 49: return QStringLiteral("Space");
    case 51: return QStringLiteral("Delete");
    case 53: return QStringLiteral("Escape");
    case 54: return QStringLiteral("Right Super");
    case 55: return QStringLiteral("Super");
    case 56: return QStringLiteral("Shift");
    case 57: return QStringLiteral("Caps Lock");
    case 58: return QStringLiteral("Alt");
    case 59: return QStringLiteral("Control");
    case 60: return QStringLiteral("Right Shift");
    case 61: return QStringLiteral("Right Alt");
    case 62: return QStringLiteral("Right Control");
    case 63: return names.function();
    case 123: return QStringLiteral("Left Arrow");
    case 124: return QStringLiteral("Right Arrow");
    case 125: return QStringLiteral("Down Arrow");
    case 126: return QStringLiteral("Up Arrow");
    default: break;
    }
    // Codes above the table's are keys this keyboard has and the program has no code for.
    if (keyCode >= 0x1000) return {};
    return QStringLiteral("Key ") + QString::number(keyCode);
}

// The words keep this fixed order: 15 with 0x60000, which is kControl and kShift together, gives
// "Ctrl Shift R". Bits outside the five masks add nothing.
QString HotkeyConfiguration::getDisplayName(std::uint16_t keyCode, std::uint64_t modifierFlags, const KeyNames& names) {
    QStringList parts;
    if (modifierFlags & kControl) parts << QStringLiteral("Ctrl");
    if (modifierFlags & kOption) parts << QStringLiteral("Alt");
    if (modifierFlags & kShift) parts << QStringLiteral("Shift");
    if (modifierFlags & kCommand) parts << QStringLiteral("Super");
    if (modifierFlags & kFunction) parts << names.function();
    const QString key = keyName(keyCode, names);
    // keyName is empty from 0x1000 up, but the combination still needs a text for its key, so 4096
    // reads "Key 4096" here.
    parts << (key.isEmpty() ? QStringLiteral("Key ") + QString::number(keyCode) : key);
    return parts.join(QLatin1Char(' '));
}
