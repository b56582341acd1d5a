/*
 * Turns each new partial text into the smallest edit at the end of what was typed before, and runs
 * it on a serial queue. The window check and the comparison happen in the caller's thread; only
 * the deleting and typing run on the worker. A dictation starts with begin, which sets the target
 * window and clears the typed text that later comparisons build on.
 */
#include "recording/RealtimeTyper.h"

#include "delivery/SelectionManager.h"
#include "platform/Log.h"

#include <QTextBoundaryFinder>

namespace {
// Offsets of every character boundary, 0 and the end included.
QList<int> boundaries(const QString& text) {
    QList<int> out{0};
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    while (finder.toNextBoundary() != -1) out << finder.position();
    if (out.last() != text.size()) out << static_cast<int>(text.size());
    return out;
}
}  // namespace

int RealtimeTyper::characterCount(const QString& text) { return static_cast<int>(boundaries(text).size()) - 1; }

RealtimeTyper::Edit RealtimeTyper::editBetween(const QString& previous, const QString& next) {
    const QList<int> a = boundaries(previous);
    const QList<int> b = boundaries(next);
    // The longest run of whole characters both texts start with.
    int common = 0;
    // Boundaries must match as well as text. If "e" gains a combining accent, its boundary moves
    // from 1 to 2, so the whole character is deleted and retyped.
    while (common + 1 < a.size() && common + 1 < b.size() && a[common + 1] == b[common + 1] &&
           QStringView(previous).left(a[common + 1]) == QStringView(next).left(b[common + 1]))
        ++common;
    Edit edit;
    edit.deletions = static_cast<int>(a.size()) - 1 - common;
    edit.insertion = next.mid(b[common]);
    return edit;
}

RealtimeTyper::RealtimeTyper(SelectionManager& selection, ActiveWindow activeWindow)
    : selection_(selection), activeWindow_(std::move(activeWindow)) {}

// Edits already queued still run here, so the selection manager must outlive the typer.
RealtimeTyper::~RealtimeTyper() { queue_.shutdown(); }

void RealtimeTyper::begin(std::optional<RunningApplication> target) {
    target_ = std::move(target);
    typed_.clear();
    stopped_ = false;
}

void RealtimeTyper::submit(const QString& text) {
    if (stopped_) return;
    const std::optional<RunningApplication> now = activeWindow_ ? activeWindow_() : std::nullopt;
    const bool sameWindow = now && target_ && now->processIdentifier == target_->processIdentifier &&
                            now->window == target_->window;
    // A missing target or active window also counts as a change.
    if (!sameWindow) {
        stopped_ = true;
        Log::line(QStringLiteral("⚠️ Real-time typing stopped: the active window changed"));
        return;
    }
    const Edit edit = editBetween(typed_, text);
    if (edit.deletions == 0 && edit.insertion.isEmpty()) return;
    // Recorded before the edit has run: the queue keeps the order, so the next edit will find this
    // text in place.
    typed_ = text;
    SelectionManager* selection = &selection_;
    queue_.async([selection, edit] {
        if (edit.deletions >= 1) selection->deletePreviousCharacters(edit.deletions);
        if (!edit.insertion.isEmpty()) selection->typeString(edit.insertion);
    });
}
