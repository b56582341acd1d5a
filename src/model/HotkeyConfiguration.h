#pragma once
#include <QString>
#include <cstdint>

class Defaults;
class KeyNames;

// A recording hotkey: key code, modifier-flag bits and a label, stored as one
// JSON record under "RecordingHotkey".
struct HotkeyConfiguration {
    // Modifier bits as stored.
    static constexpr std::uint64_t kControl = 0x40000;
    static constexpr std::uint64_t kOption = 0x80000;
    static constexpr std::uint64_t kShift = 0x20000;
    static constexpr std::uint64_t kCommand = 0x100000;
    static constexpr std::uint64_t kFunction = 0x800000;
    static inline const QString kDefaultsKey = QStringLiteral("RecordingHotkey");

    std::uint16_t keyCode = 63;
    std::uint64_t modifierFlags = kFunction;
    QString displayName = QStringLiteral("fn Function");

    static HotkeyConfiguration defaultConfiguration() { return {}; }
    // Never fails and never writes: absent or undecodable gives the default.
    static HotkeyConfiguration fromUserDefaults(const Defaults& defaults);
    static HotkeyConfiguration fromUserDefaults();
    // The stored bytes (CodableHotkeyConfiguration).
    QByteArray encoded() const;
    // Stores the record; false when the settings could not take it or write it.
    bool saveToUserDefaults(Defaults& defaults) const;

    // "Ctrl Alt Shift Super fn" as far as the flags hold them, then the key: the US
    // layout's character for letters, digits and punctuation ("R" for 15), a name for
    // the named keys, else "Key " and the code. Modifier and fn words as this keyboard
    // names them.
    static QString getDisplayName(std::uint16_t keyCode, std::uint64_t modifierFlags, const KeyNames& names);
    // The key's part of that name; empty for a code no key of the table has.
    static QString keyName(std::uint16_t keyCode, const KeyNames& names);

    friend bool operator==(const HotkeyConfiguration&, const HotkeyConfiguration&) = default;
};
