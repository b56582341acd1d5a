#include "settings/KeyboardShortcutsView.h"

HotkeyOption KeyboardShortcutsView::getCurrentTranscriptionKey(const Defaults& defaults) {
    return KeyboardShortcutsSettings::getCurrentTranscriptionKey(defaults);
}

HotkeyOption KeyboardShortcutsView::getCurrentTranscriptionKey() {
    return KeyboardShortcutsSettings::getCurrentTranscriptionKey();
}

HotkeyOption KeyboardShortcutsView::getCurrentProcessingKey(const Defaults& defaults) {
    return KeyboardShortcutsSettings::getCurrentProcessingKey(defaults);
}

HotkeyOption KeyboardShortcutsView::getCurrentProcessingKey() { return KeyboardShortcutsSettings::getCurrentProcessingKey(); }
