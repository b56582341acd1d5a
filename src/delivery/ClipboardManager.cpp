/*
 * Works in two halves joined by pending_. The paste saves the old content, writes the text, notes
 * the change count and posts the keys; checkRestore later runs from a timer and compares that
 * count to see whether the clipboard is still ours. It re-arms itself until the text was requested
 * or the deadline passes, then writes the saved content back. An empty pending_ means no restore
 * is due, and a new paste cancels the old timer first, so there is one restore at a time.
 */
#include "delivery/ClipboardManager.h"

#include "delivery/TerminalApplications.h"
#include "platform/InputSynthesizer.h"
#include "platform/Log.h"
#include "platform/Platform.h"
#include "platform/Workspace.h"

#include <algorithm>

ClipboardManager::ClipboardManager(Pasteboard* pasteboard, InputSynthesizer* input, Workspace* workspace,
                                   Clock& clock, QObject* parent)
    : QObject(parent), pasteboard_(pasteboard), input_(input), workspace_(workspace), clock_(clock) {}

ClipboardManager::~ClipboardManager() {
    // The timer's callback captures this object, so it must not fire after destruction. The saved
    // clipboard is then not put back.
    if (pending_) clock_.cancel(pending_->timer);
}

ClipboardManager& ClipboardManager::shared() {
    // Kept until the process ends: a destructor run at exit would cancel its
    // restore timer on a clock that is already gone.
    static auto* instance = new ClipboardManager(Platform::shared().pasteboard, Platform::shared().inputSynthesizer,
                                                 Platform::shared().workspace, *Platform::shared().clock);
    return *instance;
}

void ClipboardManager::paste(const QString& text) { pasteWithRestore(text, kRestoreDelayMs); }

bool ClipboardManager::pasteWithRestore(const QString& text, int restoreDelayMs) {
    if (!pasteboard_) return false;
    Pasteboard& board = *pasteboard_;
    // Asked before the write, so the keys follow it without a pause.
    const bool terminal = frontWindowIsTerminal();

    // While a restore is pending the clipboard holds our own text; the user's
    // clipboard is the one kept from the first paste, unless someone copied since.
    Pasteboard::Snapshot original;
    // Say the user has X and pastes A, then B before the restore: the count is unchanged, so X is
    // carried over, where reading the board now would save A. If Y was copied in between, the
    // counts differ and Y is saved instead.
    if (pending_) {
        clock_.cancel(pending_->timer);
        if (board.changeCount() == pending_->ownChangeCount) original = std::move(pending_->original);
        else original = preserveContent(board);
        // Reset before the write, so a refused text does not leave a pending restore behind whose
        // timer is already cancelled.
        pending_.reset();
    } else {
        original = preserveContent(board);
    }

    board.clearContents();
    if (!board.setString(text)) {
        Log::line(QStringLiteral("❌ ClipboardManager: Failed to set clipboard content"));
        restoreContent(board, original);
        return false;
    }

    Pending pending;
    pending.original = std::move(original);
    // Read after both the clear and the write, so that our own changes are included and a later
    // difference points to another owner.
    pending.ownChangeCount = board.changeCount();
    pending.pastedAtMs = clock_.monotonicMs();
    // The deadline is never earlier than the first check: a delay of 200 gives up 1000 ms after
    // the paste, a delay of 1500 after 1500 ms.
    pending.giveUpAtMs = pending.pastedAtMs + std::max(restoreDelayMs, kRequestWaitLimitMs);

    postPasteKeys(terminal);

    // A negative delay counts as 0. checkRestore returns at once when pending_ is empty, so the
    // callback has to run after the assignment below, not inside singleShot.
    pending.timer = clock_.singleShot(std::max(restoreDelayMs, 0), this, [this] { checkRestore(); });
    pending_ = std::move(pending);
    return true;
}

Pasteboard::Snapshot ClipboardManager::preserveContent(Pasteboard& pasteboard) {
    Pasteboard::Snapshot snapshot;
    // The bytes themselves are copied, since the board is cleared before they are needed again.
    for (const QString& type : pasteboard.types()) {
        if (std::optional<QByteArray> bytes = pasteboard.data(type)) snapshot.insert(type, *bytes);
    }
    return snapshot;
}

void ClipboardManager::restoreContent(Pasteboard& pasteboard, const Pasteboard::Snapshot& snapshot) {
    pasteboard.clearContents();
    pasteboard.setContents(snapshot);
}

void ClipboardManager::simulatePasteCommand() { postPasteKeys(frontWindowIsTerminal()); }

void ClipboardManager::postPasteKeys(bool terminal) {
    // Without a synthesizer no keys are sent, yet pasteWithRestore still returns true: its result
    // says that the clipboard took the text, not that a paste happened.
    if (!input_) return;
    input_->postKey(kControlKey, true);
    // Modifiers go down before V and come up after it in reverse order, so both V events happen
    // with the full shortcut held.
    if (terminal) input_->postKey(kShiftKey, true);
    input_->postKey(kVKey, true);
    input_->postKey(kVKey, false);
    if (terminal) input_->postKey(kShiftKey, false);
    input_->postKey(kControlKey, false);
}

bool ClipboardManager::frontWindowIsTerminal() {
    // Whenever the front window or its class cannot be found, the answer is false and plain
    // Control+V is used.
    if (!workspace_) return false;
    const std::optional<RunningApplication> front = workspace_->frontmostApplication();
    if (!front || !front->window) return false;
    const std::optional<QString> windowClass = workspace_->windowClass(front->window);
    return windowClass && TerminalApplications::isTerminal(*windowClass);
}

void ClipboardManager::checkRestore() {
    if (!pending_) return;
    // The timer that led here has fired, so its id is spent and must not be cancelled later.
    pending_->timer = Clock::kNoTimer;
    Pasteboard& board = *pasteboard_;
    if (board.changeCount() != pending_->ownChangeCount) {
        // A copy made after the paste is the user's newest clipboard.
        Log::line(QStringLiteral("⚠️ ClipboardManager: Clipboard changed by another application, restore skipped"));
        pending_.reset();
        return;
    }
    const std::int64_t now = clock_.monotonicMs();
    if (board.ownDataRequests() == 0 && now < pending_->giveUpAtMs) {
        // Cuts the last wait to the time left: with a deadline at 1000, a check at 990 waits 10 ms
        // instead of 20, so polling does not overshoot.
        const std::int64_t wait = std::min<std::int64_t>(kRequestPollMs, pending_->giveUpAtMs - now);
        pending_->timer = clock_.singleShot(wait, this, [this] { checkRestore(); });
        return;
    }
    if (board.ownDataRequests() == 0)
        Log::line(QStringLiteral("⚠️ ClipboardManager: Pasted text was not requested in time, restoring anyway"));
    // Taken out and cleared before the write, so isRestorePending() is already false while the
    // clipboard is being changed.
    const Pasteboard::Snapshot original = std::move(pending_->original);
    pending_.reset();
    restoreContent(board, original);
    Log::line(QStringLiteral("✅ ClipboardManager: Restored original clipboard content"));
}
