/*
 * Obtains another application's selected text by making it copy and then reading the clipboard. A
 * capture saves and clears the clipboard, tries the copy shortcut, the Edit menu, a script step
 * and finally the clipboard's HTML until one gives text, and then restores what was saved. The
 * copying steps note the clipboard's change count before they act and poll until it moves. The
 * asynchronous entry runs this on a worker and posts the answer to the main thread. Pauses and
 * time-outs go through WorkerTime, so they can be measured in virtual time.
 */
#include "delivery/SelectedTextCapture.h"

#include "delivery/ClipboardManager.h"
#include "delivery/MainThreadPasteboard.h"
#include "delivery/TerminalApplications.h"
#include "platform/Accessibility.h"
#include "platform/InputSynthesizer.h"
#include "platform/Log.h"
#include "platform/Platform.h"
#include "recording/HotKeyManager.h"

#include <QCoreApplication>
#include <QPointer>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QThreadPool>
#include <chrono>
#include <thread>

namespace {

class RealWorkerTime final : public WorkerTime {
public:
    // A steady clock, so changing the system time cannot stretch or cut a wait. Its start point is
    // arbitrary: only differences between two readings mean anything.
    std::int64_t monotonicMs() override {
        using namespace std::chrono;
        return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
    }
    void sleepMs(int ms) override { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
};

const QString kUnknownName = QStringLiteral("Unknown");
const QString kUnknownBundle = QStringLiteral("Unknown.Bundle.ID");

}  // namespace

WorkerTime& WorkerTime::real() {
    static RealWorkerTime instance;
    return instance;
}

// A clock passed in must outlive this object and its copies, since they keep a reference to it and
// the asynchronous capture works on a copy.
SelectedTextCapture::SelectedTextCapture(Dependencies dependencies)
    : d_(dependencies), time_(dependencies.time ? *dependencies.time : WorkerTime::real()) {}

SelectedTextCapture& SelectedTextCapture::shared() {
    // Allocated once and not deleted here, so workers can still use what it points to during exit.
    // Platform services that are absent stay null, and the capture steps check for that.
    static SelectedTextCapture* instance = [] {
        const Platform& platform = Platform::shared();
        Dependencies d;
        // The capture runs on workers; the clipboard belongs to the main thread.
        if (platform.pasteboard) d.pasteboard = new MainThreadPasteboard(*platform.pasteboard);
        d.accessibility = platform.accessibility;
        d.input = platform.inputSynthesizer;
        d.workspace = platform.workspace;
        d.hotKeys = &HotKeyManager::shared();
        return new SelectedTextCapture(d);
    }();
    return *instance;
}

QThreadPool& SelectedTextCapture::workers() {
    // Left undeleted because the destructor of a QThreadPool waits for its running work, which a
    // plain static object would do at exit.
    static QThreadPool* pool = new QThreadPool;
    return *pool;
}

void SelectedTextCapture::captureSelectedTextAsync(QObject* context,
                                                   std::function<void(std::optional<QString>)> done) const {
    // Taken on the calling thread, while the context is still alive. The worker merely carries the
    // guard along.
    QPointer<QObject> guard(context);
    // A copy, so the work item does not depend on this object's lifetime.
    workers().start([capture = *this, guard = std::move(guard), done = std::move(done)]() mutable {
        // With no target given, the application in front is looked up when the work item runs, not
        // when the capture was requested.
        std::optional<QString> text = capture.captureSelectedText(std::nullopt);
        // The guard is only looked at on the main thread.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [guard = std::move(guard), done = std::move(done), text] {
                // A context that was null from the start also fails this test, so `done` is then
                // not called at all.
                if (guard) done(text);
            },
            Qt::QueuedConnection);
    });
}

std::optional<QString> SelectedTextCapture::captureSelectedText(const std::optional<RunningApplication>& app) const {
    if (!d_.pasteboard) {
        Log::line(QStringLiteral("⚠️ No text captured"));
        return std::nullopt;
    }
    // Must come before the clearing below, or there would be nothing of the user's to put back.
    const Pasteboard::Snapshot snapshot = ClipboardManager::preserveContent(*d_.pasteboard);
    // The HTML step reads the clipboard without checking its change count. Without this clearing
    // it could return what the user had copied earlier as the selection.
    d_.pasteboard->clearContents();

    std::optional<RunningApplication> target = app;
    if (!target && d_.workspace) target = d_.workspace->frontmostApplication();
    const QString name = target && !target->localizedName.isEmpty() ? target->localizedName : kUnknownName;
    const QString bundle = target && !target->bundleIdentifier.isEmpty() ? target->bundleIdentifier : kUnknownBundle;
    Log::line(QStringLiteral("📋 Capturing text from: '%1' (%2)").arg(name, bundle));

    std::optional<QString> text = captureWithCopyShortcut(target);
    // Runs only when the shortcut gave no text, and needs a real process, so an id of 0 or less
    // skips it.
    if (!text && target && target->processIdentifier > 0) text = captureWithAccessibilityMenu(target->processIdentifier);
    if (!text) text = captureWithScripts(name, bundle);
    // A copy may have left HTML but no plain text, which the earlier steps count as a failure.
    if (!text) text = extractHTMLContent(*d_.pasteboard);

    // Nothing between the snapshot and this line returns early, so a failed capture restores the
    // clipboard too. A new step has to keep to that.
    ClipboardManager::restoreContent(*d_.pasteboard, snapshot);

    // Another application's text stays out of the log.
    if (text)
        Log::line(QStringLiteral("✅ Captured selected text: ") + Log::lengthOf(*text));
    else
        Log::line(QStringLiteral("⚠️ No text captured"));
    return text;
}

bool SelectedTextCapture::isTerminalWindow(const std::optional<RunningApplication>& target) const {
    if (!d_.workspace) return false;
    // The keys reach the window in front now, which may no longer be the target's.
    QList<quint32> windows;
    // A window id of 0 means none and is not looked up. One terminal among the windows collected
    // here is enough to hold back the shortcut.
    if (target && target->window) windows << target->window;
    if (const std::optional<RunningApplication> front = d_.workspace->frontmostApplication(); front && front->window)
        windows << front->window;
    for (quint32 window : windows)
        if (const std::optional<QString> windowClass = d_.workspace->windowClass(window);
            windowClass && TerminalApplications::isTerminal(*windowClass))
            return true;
    return false;
}

std::optional<QString> SelectedTextCapture::captureWithCopyShortcut(const std::optional<RunningApplication>& target) const {
    // Control+C in a terminal interrupts the program running there.
    if (isTerminalWindow(target)) {
        Log::line(QStringLiteral("⚠️ Copy shortcut skipped: the window in front is a terminal"));
        return std::nullopt;
    }
    Log::line(QStringLiteral("🔧 Trying CGEvent method..."));
    // Paused before the first synthetic key, so that the keys sent below do not set off this
    // program's own hot keys.
    if (d_.hotKeys) d_.hotKeys->pauseAll();
    // The lambda lets each outcome return on its own and still reach resumeAll below. A return
    // outside it would leave the hot keys paused.
    const std::optional<QString> text = [this]() -> std::optional<QString> {
        if (!d_.input) {
            Log::line(QStringLiteral("❌ Failed to create CGEventSource"));
            return std::nullopt;
        }
        // The trigger may still be held; its modifiers would turn Control+C into another shortcut.
        for (std::uint16_t key : d_.input->modifiersDown()) d_.input->postKey(key, false);
        time_.sleepMs(kKeyPauseMs);
        // Kept across both attempts: the comparison after the second pause uses it to notice a
        // copy that came after the first wait had ended.
        const qint64 before = d_.pasteboard->changeCount();
        if (std::optional<QString> first = copyAttempt()) {
            Log::line(QStringLiteral("✅ CGEvent captured text (Cmd+C)"));
            return first;
        }
        time_.sleepMs(kKeyPauseMs);
        // A slow application may have copied after the first wait; that copy is the answer.
        std::optional<QString> late;
        // A late change without text leaves `late` empty, and the shortcut is then sent a second
        // time. If both attempts time out, the step costs about 100 + 500 + 100 + 500 = 1200 ms.
        if (d_.pasteboard->changeCount() != before) late = clipboardString();
        if (std::optional<QString> second = late ? late : copyAttempt()) {
            Log::line(QStringLiteral("✅ CGEvent captured text (Retry)"));
            return second;
        }
        Log::line(QStringLiteral("⚠️ CGEvent method failed after retry"));
        return std::nullopt;
    }();
    if (d_.hotKeys) d_.hotKeys->resumeAll();
    return text;
}

std::optional<QString> SelectedTextCapture::copyAttempt() const {
    // Counted before the keys go out, so that a quick copy is not missed.
    const qint64 before = d_.pasteboard->changeCount();
    // Control goes down first and up last, so C is pressed and released while it is held. The
    // caller has already checked that the input service exists.
    d_.input->postKey(kControlKey, true);
    d_.input->postKey(kCKey, true);
    d_.input->postKey(kCKey, false);
    d_.input->postKey(kControlKey, false);
    if (!waitForClipboardChange(before, kClipboardWaitSeconds)) return std::nullopt;
    return clipboardString();
}

std::optional<QString> SelectedTextCapture::captureWithAccessibilityMenu(qint64 processIdentifier) const {
    Log::line(QStringLiteral("🔧 Trying Accessibility Menu method (Edit -> Copy) for PID: %1...").arg(processIdentifier));
    if (!d_.accessibility) {
        Log::line(QStringLiteral("❌ Failed to get Menu Bar"));
        return std::nullopt;
    }
    const qint64 before = d_.pasteboard->changeCount();
    if (d_.accessibility->pressMenuItem(processIdentifier, QStringLiteral("Edit"), QStringLiteral("Copy"))) {
        Log::line(QStringLiteral("✅ Found menu item: Copy"));
        // A pressed menu item is not yet a success: the clipboard must also change in time and
        // hold text, otherwise the step fails.
        if (waitForClipboardChange(before, kClipboardWaitSeconds)) {
            if (std::optional<QString> text = clipboardString()) {
                Log::line(QStringLiteral("✅ Accessibility Menu captured text"));
                return text;
            }
        }
    }
    Log::line(QStringLiteral("⚠️ Accessibility Menu method failed"));
    return std::nullopt;
}

std::optional<QString> SelectedTextCapture::captureWithScripts(const QString& name, const QString& bundleIdentifier) const {
    // No AppleScript here: both script steps fail as a script that does not compile would.
    if (name.toLower().contains(QLatin1String("iterm")) || bundleIdentifier == QLatin1String("com.googlecode.iterm2"))
        Log::line(QStringLiteral("🔧 Trying iTerm2 specific capture (Direct Script)..."));
    Log::line(QStringLiteral("🔧 Trying Generic AppleScript method for '%1'...").arg(name));
    Log::line(QStringLiteral("⚠️ AppleScript method failed"));
    return std::nullopt;
}

// With 0.5 s and a 50 ms poll the checks fall at about 0, 50, and so on to 450 ms, roughly ten in
// all. The count is compared for inequality, so its direction and step do not matter.
bool SelectedTextCapture::waitForClipboardChange(qint64 initialCount, double timeoutSeconds) const {
    const std::int64_t start = time_.monotonicMs();
    const auto timeoutMs = static_cast<std::int64_t>(timeoutSeconds * 1000.0);
    while (time_.monotonicMs() - start < timeoutMs) {
        if (d_.pasteboard->changeCount() != initialCount) return true;
        time_.sleepMs(kPollMs);
    }
    // No last look at the time-out: a copy after the final check belongs to the retry.
    return false;
}

std::optional<QString> SelectedTextCapture::clipboardString() const {
    std::optional<QString> text = d_.pasteboard->string();
    // Empty text counts as no text, so the capture goes on to its next step instead of ending with
    // an empty answer.
    if (!text || text->isEmpty()) return std::nullopt;
    return text;
}

