/*
 * Turns the stored binding of a processing mode into a key option, and an option into the name
 * shown to the user. Reads go through readOption, which yields nothing for an absent or unknown
 * value, and readOr, which puts the mode's fallback in that place. The overloads without a
 * Defaults argument forward to the same code with the shared settings, so both forms resolve a
 * binding alike. Nothing here writes to storage or caches a value, so a changed binding shows at
 * the next call.
 */
#include "settings/KeyboardShortcutsSettings.h"

#include "model/KeyNames.h"
#include "platform/Defaults.h"

namespace {
// An absent value and a text that is no option's raw value both come out as nullopt, so callers
// cannot tell the two apart.
std::optional<HotkeyOption> readOption(const Defaults& defaults, const QString& key) {
    const std::optional<QString> stored = defaults.stringValue(key);
    if (!stored) return std::nullopt;
    return HotkeyOption::fromRawValue(*stored);
}

HotkeyOption readOr(const Defaults& defaults, const QString& key, HotkeyOption fallback) {
    return readOption(defaults, key).value_or(fallback);
}
}  // namespace

HotkeyOption KeyboardShortcutsSettings::getCurrentTranscriptionKey(const Defaults& defaults) {
    return readOr(defaults, kTranscriptionModeKey, HotkeyOption::Kind::function);
}

HotkeyOption KeyboardShortcutsSettings::getCurrentTranscriptionKey() {
    return getCurrentTranscriptionKey(Defaults::shared());
}

HotkeyOption KeyboardShortcutsSettings::getCurrentProcessingKey(const Defaults& defaults) {
    return readOr(defaults, kProcessingModeKey, HotkeyOption::Kind::none);
}

HotkeyOption KeyboardShortcutsSettings::getCurrentProcessingKey() { return getCurrentProcessingKey(Defaults::shared()); }

HotkeyOption KeyboardShortcutsSettings::getCurrentTranslationKey(const Defaults& defaults) {
    return readOr(defaults, kTranslationModeKey, HotkeyOption::Kind::none);
}

HotkeyOption KeyboardShortcutsSettings::getCurrentTranslationKey() {
    return getCurrentTranslationKey(Defaults::shared());
}

HotkeyOption KeyboardShortcutsSettings::getCurrentScreenIntelligenceKey(const Defaults& defaults) {
    return readOr(defaults, kScreenIntelligenceModeKey, HotkeyOption::Kind::none);
}

HotkeyOption KeyboardShortcutsSettings::getCurrentScreenIntelligenceKey() {
    return getCurrentScreenIntelligenceKey(Defaults::shared());
}

// Returns the optional itself instead of going through readOr, so an unset action key stays
// distinct from one stored as none.
std::optional<HotkeyOption> KeyboardShortcutsSettings::getCurrentActionKey(const Defaults& defaults) {
    return readOption(defaults, kActionModeKey);
}

std::optional<HotkeyOption> KeyboardShortcutsSettings::getCurrentActionKey() {
    return getCurrentActionKey(Defaults::shared());
}

// An option without a key gives an empty string, which callers must handle before putting it into
// a sentence.
QString KeyboardShortcutsSettings::keyName(HotkeyOption option, const KeyNames& names) {
    const std::optional<KeyUsed> key = option.keyUsed();
    return key ? names.name(*key) : QString();
}

QString KeyboardShortcutsSettings::keyName(ProcessingMode mode, const Defaults& defaults, const KeyNames& names) {
    switch (mode) {
    case ProcessingMode::transcribeOnly: return keyName(getCurrentTranscriptionKey(defaults), names);
    case ProcessingMode::detectIntent: return keyName(getCurrentProcessingKey(defaults), names);
    case ProcessingMode::action: {
        // Unset and none both end as an empty name here, although getCurrentActionKey keeps them
        // apart.
        const std::optional<HotkeyOption> action = getCurrentActionKey(defaults);
        return action ? keyName(*action, names) : QString();
    }
    case ProcessingMode::translation: return keyName(getCurrentTranslationKey(defaults), names);
    case ProcessingMode::screenIntelligence: return keyName(getCurrentScreenIntelligenceKey(defaults), names);
    }
    // Reached only when `mode` holds a value outside the cases above; the result then reads like
    // an unbound mode.
    return {};
}

QString KeyboardShortcutsSettings::keyName(ProcessingMode mode) {
    return keyName(mode, Defaults::shared(), KeyNames::current());
}

QString KeyboardShortcutsSettings::transcriptionKeyName(const Defaults& defaults, const KeyNames& names) {
    return keyName(ProcessingMode::transcribeOnly, defaults, names);
}

QString KeyboardShortcutsSettings::transcriptionKeyName() {
    return transcriptionKeyName(Defaults::shared(), KeyNames::current());
}
