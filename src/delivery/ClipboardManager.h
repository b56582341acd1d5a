#pragma once
#include "platform/Clock.h"
#include "platform/Pasteboard.h"

#include <QObject>
#include <QString>
#include <cstdint>
#include <optional>

class InputSynthesizer;
class Workspace;

// Puts a text on the clipboard, pastes it into the application in front with a
// synthetic paste shortcut and then puts the user's clipboard back.
// Main thread only; the restore runs later on the Clock.
//
// An X11 target fetches the text only when it handles the keys, so the restore
// waits until the text was requested (at the restore delay when that already
// happened, else as soon as it happens, at most kRequestWaitLimitMs after the
// paste). Overlapping pastes restore the clipboard the user had before the first
// one; a clipboard another client took after our paste is left alone.
class ClipboardManager : public QObject {
    Q_OBJECT
public:
    static constexpr int kRestoreDelayMs = 200;
    static constexpr int kRequestWaitLimitMs = 1000;
    static constexpr int kRequestPollMs = 20;

    // Program key codes of the paste shortcut.
    static constexpr std::uint16_t kControlKey = 59;
    static constexpr std::uint16_t kShiftKey = 56;
    static constexpr std::uint16_t kVKey = 9;

    ClipboardManager(Pasteboard* pasteboard, InputSynthesizer* input, Workspace* workspace, Clock& clock,
                     QObject* parent = nullptr);
    ~ClipboardManager() override;
    // Built from Platform::shared() on first use.
    static ClipboardManager& shared();

    // Pastes with the restore after kRestoreDelayMs.
    void paste(const QString& text);
    // The same with another restore delay (the selection fallback uses 500 ms).
    // False when the clipboard refused the text: then it is restored at once and
    // no key was posted.
    bool pasteWithRestore(const QString& text, int restoreDelayMs);

    // Every listed format that has data; a later entry for a type replaces an earlier one.
    static Pasteboard::Snapshot preserveContent(Pasteboard& pasteboard);
    static void restoreContent(Pasteboard& pasteboard, const Pasteboard::Snapshot& snapshot);
    // Control+V, or Control+Shift+V when the front window is a terminal.
    void simulatePasteCommand();

    // Whether a restore is still to come.
    bool isRestorePending() const { return pending_.has_value(); }

private:
    struct Pending {
        Pasteboard::Snapshot original;
        qint64 ownChangeCount = 0;   // the change count right after our write
        std::int64_t pastedAtMs = 0;
        std::int64_t giveUpAtMs = 0;
        Clock::TimerId timer = Clock::kNoTimer;
    };

    bool frontWindowIsTerminal();
    void checkRestore();
    void postPasteKeys(bool terminal);

    Pasteboard* pasteboard_;
    InputSynthesizer* input_;
    Workspace* workspace_;
    Clock& clock_;
    std::optional<Pending> pending_;
};
