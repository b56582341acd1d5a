#pragma once
#include "model/ProcessingMode.h"
#include "settings/HotkeyOption.h"

#include <QString>
#include <optional>

class Defaults;
class KeyNames;

// Reads the key bound to each processing mode. The readers are static so that
// services use them without a pane; the keyboard shortcuts pane derives from
// this class and reads through the same functions. A value that is absent, not
// a text or not an option's raw value reads as the mode's fallback and is left
// as it is in storage.
class KeyboardShortcutsSettings {
public:
    static inline const QString kTranscriptionModeKey = QStringLiteral("transcription_mode_key");
    static inline const QString kProcessingModeKey = QStringLiteral("processing_mode_key");
    static inline const QString kActionModeKey = QStringLiteral("action_mode_key");
    static inline const QString kTranslationModeKey = QStringLiteral("translation_mode_key");
    static inline const QString kScreenIntelligenceModeKey = QStringLiteral("screen_intelligence_mode_key");

    // Fallback function.
    static HotkeyOption getCurrentTranscriptionKey(const Defaults& defaults);
    static HotkeyOption getCurrentTranscriptionKey();
    // Fallback none.
    static HotkeyOption getCurrentProcessingKey(const Defaults& defaults);
    static HotkeyOption getCurrentProcessingKey();
    static HotkeyOption getCurrentTranslationKey(const Defaults& defaults);
    static HotkeyOption getCurrentTranslationKey();
    static HotkeyOption getCurrentScreenIntelligenceKey(const Defaults& defaults);
    static HotkeyOption getCurrentScreenIntelligenceKey();
    // The action key has no fallback of its own: absent or unknown gives nothing,
    // and the caller decides.
    static std::optional<HotkeyOption> getCurrentActionKey(const Defaults& defaults);
    static std::optional<HotkeyOption> getCurrentActionKey();

    // The key bound to `option` by the name the Keyboard Shortcuts picker gives it on this
    // keyboard ("Right Control", "Right Alt"); empty for none.
    static QString keyName(HotkeyOption option, const KeyNames& names);
    // The key bound to `mode`, by that name; empty when none is bound.
    static QString keyName(ProcessingMode mode, const Defaults& defaults, const KeyNames& names);
    static QString keyName(ProcessingMode mode);
    // The trigger key: the one bound to transcription, by that name; empty when none is bound.
    static QString transcriptionKeyName(const Defaults& defaults, const KeyNames& names);
    static QString transcriptionKeyName();

protected:
    KeyboardShortcutsSettings() = default;
    ~KeyboardShortcutsSettings() = default;
};
