#pragma once
#include "model/KeyUsed.h"

#include <QString>
#include <cstdint>

class KeyEventSource;
struct HotkeyConfiguration;

// How texts name a key on this keyboard: one name per key, the one the Keyboard Shortcuts
// picker shows, so a page never calls one key by two names. The trigger key is "Function
// Key" where the keymap has a key of its own for it (XF86Fn); otherwise Right Control reports
// as fn and the texts say "Right Control". Option and Command read Alt and Super. Only what
// is shown changes: stored values and key codes stay as they are.
class KeyNames {
public:
    explicit KeyNames(bool keymapHasFunctionKey) : hasFunctionKey_(keymapHasFunctionKey) {}
    // As `source` finds the keymap now; without a keyboard watch Right Control stands in.
    static KeyNames of(const KeyEventSource* source);
    // As the platform's keyboard watch finds the keymap now. Ask at the moment of showing:
    // the keymap may change while the program runs.
    static KeyNames current();

    bool keymapHasFunctionKey() const { return hasFunctionKey_; }

    // The trigger key: "Function Key" or "Right Control".
    QString function() const;
    // A key by its name: "Function Key" / "Right Control", "Left Control", "Right Alt",
    // "Left Super", "Right Shift", "Menu", a custom key by its own name.
    QString name(const KeyUsed& key) const;
    // What the key's cap says, for a picture of the key with its name beside it: "fn" /
    // "Ctrl", "Alt", "Super", "Shift".
    QString keyCap(const KeyUsed& key) const;
    // A key by the program's key code (63 fn, 61 right Option, 54 right Command, ...); empty
    // for a code that is not one of the modifier keys.
    QString nameOfCode(std::uint16_t keyCode) const;
    // A recorded hotkey: its key's name where its code is a modifier key, else its stored
    // label with the Option, Command and fn words and symbols read as this keyboard has them.
    QString name(const HotkeyConfiguration& hotkey) const;

private:
    bool hasFunctionKey_;
};
