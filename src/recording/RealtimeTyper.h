#pragma once
#include "platform/Workspace.h"
#include "recording/SerialQueue.h"

#include <QString>
#include <functional>
#include <optional>

class SelectionManager;

// Types the partial results of on-device recognition into the application in
// front while the user speaks. Each new text replaces the previous one by
// deleting only the characters after the common prefix and typing the rest.
// The edits run one after another in the order the texts came, and only what
// this dictation typed is ever deleted. When the active window changes the
// typing stops for the rest of the dictation. Main thread, except the edits.
class RealtimeTyper {
public:
    using ActiveWindow = std::function<std::optional<RunningApplication>()>;

    struct Edit {
        int deletions = 0;  // characters as the user sees them
        QString insertion;
        friend bool operator==(const Edit&, const Edit&) = default;
    };
    static Edit editBetween(const QString& previous, const QString& next);
    static int characterCount(const QString& text);

    RealtimeTyper(SelectionManager& selection, ActiveWindow activeWindow);
    ~RealtimeTyper();

    // A new dictation typing into `target` (the window in front at its start); nothing typed yet.
    void begin(std::optional<RunningApplication> target);
    void begin() { begin(activeWindow_ ? activeWindow_() : std::nullopt); }
    void submit(const QString& text);
    // Waits for the queued edits (tests, shutdown).
    void drain() { queue_.drain(); }

    // What this dictation has typed (or queued) so far.
    const QString& typedText() const { return typed_; }
    bool hasTyped() const { return !typed_.isEmpty(); }
    bool isStopped() const { return stopped_; }

private:
    SelectionManager& selection_;
    ActiveWindow activeWindow_;
    std::optional<RunningApplication> target_;
    QString typed_;
    bool stopped_ = false;
    SerialQueue queue_{QStringLiteral("com.wispertail.app.audio.typing")};
};
