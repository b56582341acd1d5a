/*
 * Gives keys their shown names from one fact, whether the keymap has a function key of its own.
 * That flag is taken once, when the object is made through of or current, and the naming methods
 * only read it. Key codes are first mapped to a KeyUsed kind, so a name by code and a name by key
 * come from the same switch. A recorded hotkey tries its code first and falls back to rewriting
 * its stored label.
 */
#include "model/KeyNames.h"

#include "model/HotkeyConfiguration.h"
#include "platform/KeyEventSource.h"
#include "platform/Platform.h"

#include <QRegularExpression>
#include <optional>

namespace {
using Kind = KeyUsed::Kind;

// The key a program key code stands for; the function family has two codes.
std::optional<Kind> kindOfCode(std::uint16_t keyCode) {
    switch (keyCode) {
    case 54: return Kind::rightCommandKey;
    case 55: return Kind::leftCommandKey;
    case 56: return Kind::leftShiftKey;
    case 58: return Kind::leftOptionKey;
    case 59: return Kind::leftControlKey;
    case 60: return Kind::rightShiftKey;
    case 61: return Kind::rightOptionKey;
    case 62: return Kind::rightControlKey;
    case 63:
    case 179: return Kind::functionKey;
    // nullopt separates the modifier keys from the rest: 15 ends here, so nameOfCode returns empty
    // text and the hotkey overload of name goes on to the label.
    default: return std::nullopt;
    }
}
}  // namespace

// A null source counts as a keymap without a function key. The answer is copied into the result,
// so a KeyNames that is kept does not follow a later keymap change.
KeyNames KeyNames::of(const KeyEventSource* source) { return KeyNames(source && source->hasFunctionKey()); }

KeyNames KeyNames::current() { return of(Platform::shared().keyEventSource); }

QString KeyNames::function() const { return name(KeyUsed(Kind::functionKey)); }

QString KeyNames::name(const KeyUsed& key) const {
    switch (key.kind()) {
    // Without a function key this gives the same text as rightControlKey below, so the two kinds
    // cannot be told apart by name; compare kinds, not names.
    case Kind::functionKey: return hasFunctionKey_ ? QStringLiteral("Function Key") : QStringLiteral("Right Control");
    case Kind::rightOptionKey: return QStringLiteral("Right Alt");
    case Kind::leftControlKey: return QStringLiteral("Left Control");
    case Kind::rightControlKey: return QStringLiteral("Right Control");
    case Kind::rightCommandKey: return QStringLiteral("Right Super");
    case Kind::rightShiftKey: return QStringLiteral("Right Shift");
    case Kind::leftOptionKey: return QStringLiteral("Left Alt");
    case Kind::leftCommandKey: return QStringLiteral("Left Super");
    case Kind::leftShiftKey: return QStringLiteral("Left Shift");
    case Kind::menu: return QStringLiteral("Menu");
    case Kind::custom: return key.customName();
    }
    // Reached only by a value outside the enum. With no default case, a compiler can warn when a
    // new kind is left out.
    return {};
}

// Left and right share one text here, unlike in name: leftOptionKey gives "Alt", where name gives
// "Left Alt".
QString KeyNames::keyCap(const KeyUsed& key) const {
    switch (key.kind()) {
    case Kind::functionKey: return hasFunctionKey_ ? QStringLiteral("fn") : QStringLiteral("Ctrl");
    case Kind::leftControlKey:
    case Kind::rightControlKey: return QStringLiteral("Ctrl");
    case Kind::leftOptionKey:
    case Kind::rightOptionKey: return QStringLiteral("Alt");
    case Kind::leftCommandKey:
    case Kind::rightCommandKey: return QStringLiteral("Super");
    case Kind::leftShiftKey:
    case Kind::rightShiftKey: return QStringLiteral("Shift");
    case Kind::menu: return QStringLiteral("Menu");
    case Kind::custom: return key.customName();
    }
    return {};
}

QString KeyNames::nameOfCode(std::uint16_t keyCode) const {
    const std::optional<Kind> kind = kindOfCode(keyCode);
    return kind ? name(KeyUsed(*kind)) : QString();
}

QString KeyNames::name(const HotkeyConfiguration& hotkey) const {
    // A modifier key's code wins over the label: a hotkey with code 61 reads "Right Alt" whatever
    // its displayName holds.
    const QString key = nameOfCode(hotkey.keyCode);
    if (!key.isEmpty()) return key;
    // Whole words only: "Options" or "fnord" in a label stay as they are.
    struct Word {
        const char* pattern;
        QString replacement;
    };
    // fn last: the trigger key's name may hold "Control", which is not the label's word.
    const Word words[] = {
        {"\\bOption\\b", QStringLiteral("Alt")}, {"\\bCommand\\b", QStringLiteral("Super")},
        {"\\bControl\\b", QStringLiteral("Ctrl")}, {"\u2325", QStringLiteral("Alt+")},
        {"\u2318", QStringLiteral("Super+")}, {"\u2303", QStringLiteral("Ctrl+")}, {"\u21E7", QStringLiteral("Shift+")},
        {"\\bfn Function\\b", function()}, {"\\bfn\\b", function()},
    };
    QString label = hotkey.displayName;
    for (const Word& word : words)
        label.replace(QRegularExpression(QString::fromUtf8(word.pattern)), word.replacement);
    return label;
}
