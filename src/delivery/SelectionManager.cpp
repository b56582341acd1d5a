/*
 * Reads the selected text of another application and puts text back in its place. Reading tries
 * the accessibility focus, then the PRIMARY selection, then a clipboard capture; the first two
 * count only if their process is the target's. The asynchronous form runs these steps on the
 * capture workers with copied dependencies and answers on the main thread. Each such reading that
 * has a target stores it in a mutex-guarded state, which replacement later reads for its log.
 * Replacement, deletion and typing act on whatever has the focus, and the last two sleep between
 * keys on the calling thread.
 */
#include "delivery/SelectionManager.h"

#include "delivery/ClipboardManager.h"
#include "delivery/SelectedTextCapture.h"
#include "platform/Accessibility.h"
#include "platform/Clock.h"
#include "platform/InputSynthesizer.h"
#include "platform/Log.h"
#include "platform/Platform.h"
#include "platform/PrimarySelection.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTextBoundaryFinder>
#include <QThreadPool>

namespace {

const QString kFallbackLine =
    QStringLiteral("⚠️ Accessibility failed (or app backgrounded), falling back to Clipboard/AppleScript simulation");

QString nameOf(const RunningApplication& app) {
    return app.localizedName.isEmpty() ? QStringLiteral("Unknown") : app.localizedName;
}

// Durations for the log; the platform clock when there is one.
std::int64_t nowMs(const SelectionManager::Dependencies& d) {
    // A duration is the difference of two readings, so both must come from the same source. That
    // holds because the dependencies do not change during a capture.
    return d.clock ? d.clock->monotonicMs() : (d.time ? *d.time : WorkerTime::real()).monotonicMs();
}

}  // namespace

// With only the input service set, typing and deleting work, while a capture finds no source and
// returns nothing.
SelectionManager::SelectionManager(InputSynthesizer* input, QObject* parent) : QObject(parent) { d_.input = input; }

SelectionManager::SelectionManager(Dependencies dependencies, QObject* parent) : QObject(parent), d_(dependencies) {}

SelectionManager& SelectionManager::shared() {
    // Allocated once and not deleted here. The `time` dependency stays null, so the pauses between
    // keys use the real clock.
    static SelectionManager* instance = [] {
        const Platform& platform = Platform::shared();
        Dependencies d;
        d.accessibility = platform.accessibility;
        d.primarySelection = platform.primarySelection;
        d.input = platform.inputSynthesizer;
        d.workspace = platform.workspace;
        d.fallback = &SelectedTextCapture::shared();
        d.clipboard = &ClipboardManager::shared();
        d.clock = platform.clock;
        return new SelectionManager(d);
    }();
    return *instance;
}

WorkerTime& SelectionManager::time() const { return d_.time ? *d_.time : WorkerTime::real(); }

void SelectionManager::captureSelectedTextAsync(const std::optional<RunningApplication>& app,
                                                std::function<void(std::optional<QString>)> done) {
    QPointer<SelectionManager> self(this);
    // A capture function that has been set replaces the whole chain below. It receives the target
    // as the caller gave it, and this path does not record a last active application.
    if (capture_) {
        capture_(app, [self, done](std::optional<QString> text) {
            // Checked when the capture answers; the queued call then names the same object as its
            // context, so its destruction in between also cancels the answer.
            if (!self) return;
            // Always answer on a later turn of the loop, as an asynchronous capture would.
            QMetaObject::invokeMethod(self, [done, text] { done(text); }, Qt::QueuedConnection);
        });
        return;
    }
    // The work item holds copies, never this object, which may go first.
    SelectedTextCapture::workers().start(
        [d = d_, state = state_, app, self = std::move(self), done = std::move(done)]() mutable {
            // The worker changes the same state that lastActiveApplication reads from other
            // threads, which is why both take the mutex.
            std::optional<QString> text = selectedText(d, *state, app);
            // The guard is looked at only on the main thread.
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [self = std::move(self), done = std::move(done), text] {
                    if (self) done(text);
                },
                Qt::QueuedConnection);
        });
}

std::optional<QString> SelectionManager::getSelectedText(const std::optional<RunningApplication>& app) {
    // Runs on the calling thread. The clipboard fallback can sleep and wait for over a second, so
    // call this from a worker.
    return selectedText(d_, *state_, app);
}

std::optional<RunningApplication> SelectionManager::lastActiveApplication() const {
    // Held while the return value is copied, so the caller gets a complete value even if a worker
    // is storing a new target.
    std::lock_guard lock(state_->mutex);
    return state_->lastActiveApplication;
}

std::optional<QString> SelectionManager::selectedText(const Dependencies& d, State& state,
                                                      const std::optional<RunningApplication>& app) {
    const std::int64_t start = nowMs(d);
    std::optional<RunningApplication> target = app;
    // Settled once and handed to all the steps, so they judge the same application even if another
    // one comes to the front meanwhile.
    if (!target && d.workspace) target = d.workspace->frontmostApplication();
    // Without a target the previously remembered application stays in place.
    if (target) {
        std::lock_guard lock(state.mutex);
        state.lastActiveApplication = target;
    }
    if (target) Log::line(QStringLiteral("📱 Target App Captured: ") + nameOf(*target));

    std::optional<QString> text = selectedTextViaAccessibility(d, target);
    // The sources run from the least to the most intrusive. The assignment inside the next
    // condition is reached only when accessibility gave nothing, so PRIMARY is not read
    // needlessly.
    if (text) {
        Log::line(QStringLiteral("✅ Captured text via Accessibility API"));
    } else if ((text = selectedTextViaPrimary(d, target))) {
        Log::line(QStringLiteral("✅ Captured text via PRIMARY selection"));
    } else {
        Log::line(kFallbackLine);
        text = fallbackCapture(d, target);
    }
    Log::line(QString::asprintf("⏱️ [SelectionManager] Capture Duration: %.4fs",
                                static_cast<double>(nowMs(d) - start) / 1000.0));
    return text;
}

std::optional<QString> SelectionManager::selectedTextViaAccessibility(const Dependencies& d,
                                                                      const std::optional<RunningApplication>& target) {
    if (!d.accessibility) {
        Log::line(QStringLiteral("❌ AX: Failed to create system-wide element"));
        return std::nullopt;
    }
    const std::int64_t start = nowMs(d);
    const std::optional<Accessibility::FocusedText> focused = d.accessibility->focusedSelectedText();
    const std::int64_t elapsed = nowMs(d) - start;
    // Quick checks stay out of the log: 5 ms writes nothing, 12 ms writes 0.0120s.
    if (elapsed > 5) Log::line(QString::asprintf("⏱️ [AX] Check Duration: %.4fs", static_cast<double>(elapsed) / 1000.0));
    // Without a target or a workspace the owner of the text cannot be verified, so even text that
    // was found is refused.
    if (!focused || focused->selectedText.isEmpty() || !target || !d.workspace) return std::nullopt;
    // Focus events can be stale: the element counts only in the window in front, and only for the target.
    const std::optional<RunningApplication> front = d.workspace->frontmostApplication();
    // Target, front window and focused element must share one process. With target 40, front 40
    // and focus 41 the text is dropped, and the capture moves on to PRIMARY.
    if (!front || front->processIdentifier != target->processIdentifier ||
        focused->processIdentifier != front->processIdentifier)
        return std::nullopt;
    return focused->selectedText;
}

std::optional<QString> SelectionManager::selectedTextViaPrimary(const Dependencies& d,
                                                                const std::optional<RunningApplication>& target) {
    // A target is required because the owner check below has nothing else to compare with.
    if (!d.primarySelection || !target) return std::nullopt;
    const std::optional<PrimarySelection::Selection> selection = d.primarySelection->read();
    if (!selection || selection->text.isEmpty()) return std::nullopt;
    // Any other owner holds an old selection of another application.
    if (selection->ownerProcessIdentifier != target->processIdentifier) {
        Log::line(QStringLiteral("⚠️ PRIMARY selection belongs to another application, ignored"));
        return std::nullopt;
    }
    return selection->text;
}

std::optional<QString> SelectionManager::fallbackCapture(const Dependencies& d,
                                                         const std::optional<RunningApplication>& app) {
    if (!d.fallback) return std::nullopt;
    // The target may still be empty here; the capture then asks for the application in front
    // itself.
    return d.fallback->captureSelectedText(app);
}

void SelectionManager::replaceSelectedText(const QString& text) {
    // The remembered application only feeds the log. The text goes to the focused window, whether
    // or not that belongs to it.
    if (const std::optional<RunningApplication> app = lastActiveApplication()) {
        Log::line(QStringLiteral("📱 Activating Target App: ") + nameOf(*app));
        // Nothing here can raise another application's window, so there is nothing to wait for.
        Log::line(QStringLiteral("⚠️ SelectionManager: activating an application is not available here, "
                                 "replacing in the focused window"));
    }
    // A missing service and a refused replacement both lead to the paste below.
    if (d_.accessibility && d_.accessibility->replaceFocusedSelectedText(text)) {
        Log::line(QStringLiteral("✅ Replaced text via Accessibility"));
        return;
    }
    Log::line(QStringLiteral("⚠️ Accessibility replace failed, falling back to Clipboard paste"));
    // With no clipboard manager either, the text is not delivered, and the log line above is the
    // only trace.
    if (!d_.clipboard) return;
    d_.clipboard->pasteWithRestore(text, kFallbackRestoreDelayMs);
}

void SelectionManager::deletePreviousCharacters(int count) {
    // Zero and negative counts do nothing, and do not log a missing input service.
    if (count < 1) return;
    if (!d_.input) {
        Log::line(QStringLiteral("⚠️ SelectionManager: synthetic input is not available"));
        return;
    }
    // A count of 3 sends three press and release pairs, each followed by a pause, the last one
    // too. The calling thread is blocked for the sum of the pauses.
    for (int i = 0; i < count; ++i) {
        d_.input->postKey(InputSynthesizer::kDeleteKey, true);
        d_.input->postKey(InputSynthesizer::kDeleteKey, false);
        time().sleepMs(kDeletePauseMs);
    }
}

void SelectionManager::typeString(const QString& text) {
    if (text.isEmpty()) return;
    if (!d_.input) {
        Log::line(QStringLiteral("⚠️ SelectionManager: synthetic input is not available"));
        return;
    }
    // One user-perceived character at a time, so an emoji or an accent is never split.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    // Start of the part not yet typed. For "e", a combining accent and "x", the boundaries are 2
    // and 3, so the first call types two code units together and the second types one.
    qsizetype start = 0;
    // The finder begins at 0 and reports the next boundary, so no empty piece is typed. The end of
    // the text is a boundary as well, so the last character is sent before -1 ends the loop.
    while (finder.toNextBoundary() != -1) {
        d_.input->typeText(text.mid(start, finder.position() - start));
        start = finder.position();
        time().sleepMs(kTypePauseMs);
    }
}
