#pragma once
#include "platform/Pasteboard.h"
#include "platform/Workspace.h"

#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>
#include <optional>

class Accessibility;
class QThreadPool;
class HotKeyManager;
class InputSynthesizer;

// The pauses of a capture or of synthetic typing on its worker thread, and the
// time they are measured in. Real by default; tests count virtual time.
class WorkerTime {
public:
    virtual ~WorkerTime() = default;
    virtual std::int64_t monotonicMs() = 0;
    // Blocks the calling thread: workers only.
    virtual void sleepMs(int ms) = 0;
    static WorkerTime& real();
};

// Reads another application's selection by making it copy and reading the
// clipboard; the user's clipboard is put back on every path. Holds no state.
class SelectedTextCapture {
public:
    struct Dependencies {
        Pasteboard* pasteboard = nullptr;  // must be usable from the worker (a main-thread forwarder)
        Accessibility* accessibility = nullptr;
        InputSynthesizer* input = nullptr;
        Workspace* workspace = nullptr;
        HotKeyManager* hotKeys = nullptr;
        WorkerTime* time = nullptr;  // real when none
    };
    // Key codes of the copy shortcut: Control+C.
    static constexpr std::uint16_t kControlKey = 59;
    static constexpr std::uint16_t kCKey = 8;
    static constexpr double kClipboardWaitSeconds = 0.5;
    static constexpr int kPollMs = 50;
    static constexpr int kKeyPauseMs = 100;

    explicit SelectedTextCapture(Dependencies dependencies);
    static SelectedTextCapture& shared();

    // Blocks for its pauses and waits (up to about 1.5 s): never on the main thread.
    // `app` is the target; none means the application in front.
    std::optional<QString> captureSelectedText(const std::optional<RunningApplication>& app) const;
    // Main thread: captures from the application in front on a worker; `done`
    // runs on the main thread, unless `context` is gone by then.
    void captureSelectedTextAsync(QObject* context, std::function<void(std::optional<QString>)> done) const;

    // Where captures run. Never waited for at exit: a capture may be blocked on the
    // main thread then, which the global pool's wait at exit would turn into a hang.
    static QThreadPool& workers();

    // The text of the clipboard's HTML with tags removed and the common entities decoded.
    static std::optional<QString> extractHTMLContent(Pasteboard& pasteboard);

private:
    std::optional<QString> captureWithCopyShortcut(const std::optional<RunningApplication>& target) const;
    std::optional<QString> copyAttempt() const;
    std::optional<QString> captureWithAccessibilityMenu(qint64 processIdentifier) const;
    std::optional<QString> captureWithScripts(const QString& name, const QString& bundleIdentifier) const;
    bool waitForClipboardChange(qint64 initialCount, double timeoutSeconds) const;
    std::optional<QString> clipboardString() const;
    bool isTerminalWindow(const std::optional<RunningApplication>& target) const;

    Dependencies d_;
    WorkerTime& time_;
};
