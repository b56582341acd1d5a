#pragma once
#include "platform/Workspace.h"

#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class Accessibility;
class ClipboardManager;
class Clock;
class InputSynthesizer;
class PrimarySelection;
class SelectedTextCapture;
class WorkerTime;

// Reads and replaces the selected text of the application in front, and types
// into it with synthetic keys.
//
// A selection is taken from, in this order: the focused accessible element, when
// its process is the front window's and the target's; the PRIMARY selection, when
// its owner is the target's process; the copy-based capture.
class SelectionManager : public QObject {
    Q_OBJECT
public:
    using Capture = std::function<void(const std::optional<RunningApplication>& app,
                                       std::function<void(std::optional<QString>)> done)>;
    struct Dependencies {
        Accessibility* accessibility = nullptr;
        PrimarySelection* primarySelection = nullptr;
        InputSynthesizer* input = nullptr;
        Workspace* workspace = nullptr;
        SelectedTextCapture* fallback = nullptr;  // the copy-based capture
        ClipboardManager* clipboard = nullptr;    // the paste when a replace cannot be done directly
        Clock* clock = nullptr;                   // durations in the log
        WorkerTime* time = nullptr;               // pauses; real when none
    };
    static constexpr int kTypePauseMs = 5;
    static constexpr int kDeletePauseMs = 20;
    static constexpr int kFallbackRestoreDelayMs = 500;

    // Typing only: every capture answers none.
    explicit SelectionManager(InputSynthesizer* input, QObject* parent = nullptr);
    explicit SelectionManager(Dependencies dependencies, QObject* parent = nullptr);
    static SelectionManager& shared();

    // Main thread; the capture runs on a worker and `done` runs on the main thread,
    // once, with the selected text or none (not at all when this object is gone).
    void captureSelectedTextAsync(const std::optional<RunningApplication>& app,
                                  std::function<void(std::optional<QString>)> done);
    // Replaces how captureSelectedTextAsync reads the selection (a test seam).
    void setCapture(Capture capture) { capture_ = std::move(capture); }

    // Worker only: blocks for as long as the capture takes (up to about 2 s).
    std::optional<QString> getSelectedText(const std::optional<RunningApplication>& app);
    // Main thread.
    void replaceSelectedText(const QString& text);
    // The target of the last capture that had one; any thread.
    std::optional<RunningApplication> lastActiveApplication() const;

    // Any thread but the main one; both block for their pauses. Negative or zero
    // counts and empty texts post nothing.
    void deletePreviousCharacters(int count);
    void typeString(const QString& text);

private:
    // Shared with running captures, which may outlive this object.
    struct State {
        mutable std::mutex mutex;
        std::optional<RunningApplication> lastActiveApplication;
    };

    static std::optional<QString> selectedText(const Dependencies& d, State& state,
                                               const std::optional<RunningApplication>& app);
    static std::optional<QString> selectedTextViaAccessibility(const Dependencies& d,
                                                               const std::optional<RunningApplication>& target);
    static std::optional<QString> selectedTextViaPrimary(const Dependencies& d,
                                                         const std::optional<RunningApplication>& target);
    static std::optional<QString> fallbackCapture(const Dependencies& d,
                                                  const std::optional<RunningApplication>& app);
    WorkerTime& time() const;

    Dependencies d_;
    std::shared_ptr<State> state_ = std::make_shared<State>();
    Capture capture_;
};
