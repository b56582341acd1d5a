#pragma once
#include "settings/KeyboardShortcutsSettings.h"

// The keyboard shortcuts pane. Until its widgets exist it offers what callers
// outside the settings window read: the key bound to each mode, at the moment
// of the call (nothing is cached).
class KeyboardShortcutsView : public KeyboardShortcutsSettings {
public:
    // The key of transcription; absent or unrecognised gives `function`.
    static HotkeyOption getCurrentTranscriptionKey(const Defaults& defaults);
    static HotkeyOption getCurrentTranscriptionKey();
    // The key of processing; absent or unrecognised gives `none`.
    static HotkeyOption getCurrentProcessingKey(const Defaults& defaults);
    static HotkeyOption getCurrentProcessingKey();
};
