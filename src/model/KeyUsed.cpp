/*
 * Holds the fixed texts of each key kind in one table and converts keys to and from their JSON
 * form. rawValue, displayName and caseName look a kind up by its position, while decode searches
 * the same table by case name, so what encode writes is what decode recognises. Custom keys carry
 * a name of their own and take a separate branch wherever that name matters.
 */
#include "model/KeyUsed.h"

#include <array>

namespace {
// The pointers refer to string literals, so a row owns nothing and can be copied freely.
struct CaseInfo {
    KeyUsed::Kind kind;
    const char* caseName;
    const char* raw;
    const char* display;
};

// Rows must stand in the order of KeyUsed::Kind, because info uses the enum value as the index. A
// new kind needs its row at the same position and a larger array size; swapping two rows would
// swap the texts of two keys.
constexpr std::array<CaseInfo, 11> kCases{{
    {KeyUsed::Kind::functionKey, "functionKey", "function_key", "Function Key"},
    {KeyUsed::Kind::rightOptionKey, "rightOptionKey", "right_option_key", "Right Option Key"},
    {KeyUsed::Kind::leftControlKey, "leftControlKey", "left_control_key", "Left Control Key"},
    {KeyUsed::Kind::rightControlKey, "rightControlKey", "right_control_key", "Right Control Key"},
    {KeyUsed::Kind::rightCommandKey, "rightCommandKey", "right_command_key", "Right Command Key"},
    {KeyUsed::Kind::rightShiftKey, "rightShiftKey", "right_shift_key", "Right Shift Key"},
    {KeyUsed::Kind::leftOptionKey, "leftOptionKey", "left_option_key", "Left Option Key"},
    {KeyUsed::Kind::leftCommandKey, "leftCommandKey", "left_command_key", "Left Command Key"},
    {KeyUsed::Kind::leftShiftKey, "leftShiftKey", "left_shift_key", "Left Shift Key"},
    {KeyUsed::Kind::menu, "menu", "menu", "Menu"},
    {KeyUsed::Kind::custom, "custom", "custom_", "Custom ("},
}};

const CaseInfo& info(KeyUsed::Kind kind) { return kCases[static_cast<size_t>(kind)]; }
}  // namespace

QString KeyUsed::rawValue() const {
    // Custom is handled before the table, since its row holds only the fixed beginning: the name
    // "F13" gives "custom_F13".
    if (kind_ == Kind::custom) return QStringLiteral("custom_") + name_;
    return QString::fromLatin1(info(kind_).raw);
}

QString KeyUsed::displayName() const {
    if (kind_ == Kind::custom) return QStringLiteral("Custom (") + name_ + QStringLiteral(")");
    return QString::fromLatin1(info(kind_).display);
}

QString KeyUsed::caseName() const { return QString::fromLatin1(info(kind_).caseName); }

QJsonObject KeyUsed::encode() const {
    QJsonObject payload;
    // Other kinds keep an empty object as payload rather than null, which decode requires.
    if (kind_ == Kind::custom) payload.insert("_0", name_);
    return QJsonObject{{caseName(), payload}};
}

KeyUsed::DecodeResult KeyUsed::decode(const QJsonObject& object) {
    const CaseInfo* found = nullptr;
    QJsonValue payload;
    int matches = 0;
    for (auto it = object.begin(); it != object.end(); ++it) {
        for (const CaseInfo& c : kCases) {
            // Keys that are no case name are passed over and not counted, so {"menu":{},"x":1}
            // still decodes as menu.
            if (it.key() == QLatin1String(c.caseName)) {
                found = &c;
                payload = it.value();
                ++matches;
            }
        }
    }
    // Zero matches and two or more both fail here, so found is non-null and payload belongs to it
    // from this point on.
    if (matches != 1) return {std::nullopt, QStringLiteral("Invalid number of keys found, expected one.")};
    if (!payload.isObject())
        return {std::nullopt, QStringLiteral("Expected to decode Dictionary<String, Any> but found another type.")};
    // Whatever the payload object of a fixed kind contains is ignored; it only has to be an
    // object.
    if (found->kind != Kind::custom) return {KeyUsed(found->kind), {}};
    const QJsonValue name = payload.toObject().value("_0");
    // A missing "_0" and one of the wrong type give different messages, so the undefined check has
    // to come first: an undefined value is not a string either. An empty string passes as a name.
    if (name.isUndefined()) return {std::nullopt, QStringLiteral("No value associated with key \"_0\".")};
    if (!name.isString()) return {std::nullopt, QStringLiteral("Expected to decode String but found another type.")};
    return {KeyUsed::custom(name.toString()), {}};
}
