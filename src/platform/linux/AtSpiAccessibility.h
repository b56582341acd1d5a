#pragma once
#include "platform/Accessibility.h"

#include <memory>

// Accessibility through AT-SPI 2 (libatspi).
//
// Thread model: libatspi keeps process-wide state and is not thread-safe, so
// every libatspi call of the process runs on one thread of its own, started by
// the first instance and shared by all of them. That thread runs a GLib main
// context of its own (libatspi dispatches its D-Bus traffic and the focus
// events there) until the process ends. Callers on any thread post a request
// and wait for it at most kRequestDeadlineMs; a request the caller gave up on
// is skipped when the thread reaches it, and a long one stops between calls
// once its caller is gone. An edit is the exception: once its first change is
// sent it runs to its end and the caller waits for its outcome.
// Each call to an application waits at most kReplyTimeoutMs, so a hung
// application holds the thread for about that long per request.
//
// The focused element is tracked from the focus events of the bus, so only
// focus changes after the thread started are known. This process's own
// windows answer through its main thread: asked from the main thread about
// them, a request runs into its deadline.
class AtSpiAccessibility final : public Accessibility {
public:
    static constexpr int kReplyTimeoutMs = 400;
    static constexpr int kRequestDeadlineMs = 500;
    // The first request also waits for the connection to the bus, at most this long.
    static constexpr int kStartupDeadlineMs = 2000;

    AtSpiAccessibility();
    ~AtSpiAccessibility() override;
    AtSpiAccessibility(const AtSpiAccessibility&) = delete;
    AtSpiAccessibility& operator=(const AtSpiAccessibility&) = delete;

    bool isAvailable() override;
    // The focused element's process and its selections, joined by line breaks.
    std::optional<FocusedText> focusedSelectedText() override;
    // Deletes the focused element's selection (or nothing, at the caret) and
    // inserts the text there; false when the element is not editable.
    bool replaceFocusedSelectedText(const QString& text) override;
    // Runs the first action of the item titled `item` under the menu titled
    // `menu` in a menu bar of the application with this process.
    bool pressMenuItem(qint64 processIdentifier, const QString& menu, const QString& item) override;

    class Worker;

private:
    std::shared_ptr<Worker> worker_;
};
