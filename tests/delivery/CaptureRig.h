/*
 * Scripts a desktop for tests of selected-text capture: a clipboard that already holds user data,
 * an application that answers Control+C, and a clock whose sleeps take no real time. A key posted
 * by the code under test passes through CopyingApplication, which schedules its answer on
 * VirtualWorkerTime; the sleep that reaches that moment puts the answer on the fake pasteboard. An
 * answer arrives only while somebody sleeps, so the clock drives the whole exchange. CaptureRig
 * owns the fakes and hands out plain pointers to them, so it must outlive whatever uses its
 * dependencies.
 */
#pragma once
#include "delivery/SelectedTextCapture.h"
#include "platform/InputSynthesizer.h"
#include "recording/HotKeyManager.h"
#include "support/FakeAccessibility.h"
#include "support/FakeGlobalHotKeys.h"
#include "support/FakeInputSynthesizer.h"
#include "support/FakePasteboard.h"
#include "support/FakeWorkspace.h"
#include "support/TestEnvironment.h"

#include <QCoreApplication>
#include <QThread>
#include <atomic>
#include <functional>
#include <mutex>
#include <vector>

// Worker pauses in virtual time: a sleep moves time on at once and runs what the
// test scheduled for the moments it passes.
class VirtualWorkerTime final : public WorkerTime {
public:
    std::int64_t monotonicMs() override { return now_; }
    // With now at 100, an action due at 130 and sleepMs(50), the action runs with the clock at
    // 130, then the clock ends at 150.
    void sleepMs(int ms) override {
        slept_ += ms;
        const std::int64_t until = now_ + ms;
        // One action per round, searched afresh each time, so an action that schedules another one
        // inside the same sleep still gets it run.
        for (;;) {
            std::function<void()> due;
            {
                // Held only while picking the action: running it under the lock would deadlock as
                // soon as it called after().
                std::lock_guard lock(mutex_);
                auto next = pending_.end();
                // Takes the earliest due entry; the strict comparison lets entries with equal
                // times run in the order they were added.
                for (auto it = pending_.begin(); it != pending_.end(); ++it)
                    if (it->first <= until && (next == pending_.end() || it->first < next->first)) next = it;
                if (next != pending_.end()) {
                    // An entry whose moment has already passed runs at the current time, so the
                    // clock does not step back for it.
                    now_ = std::max<std::int64_t>(now_, next->first);
                    due = std::move(next->second);
                    pending_.erase(next);
                }
            }
            if (!due) break;
            due();
        }
        now_ = until;
    }
    // Runs `action` on the sleeping thread once time reaches now + delayMs.
    void after(std::int64_t delayMs, std::function<void()> action) {
        std::lock_guard lock(mutex_);
        pending_.emplace_back(now_ + delayMs, std::move(action));
    }
    std::int64_t slept() const { return slept_; }

private:
    std::atomic<std::int64_t> now_{0};
    std::atomic<std::int64_t> slept_{0};
    std::mutex mutex_;
    std::vector<std::pair<std::int64_t, std::function<void()>>> pending_;
};

// The keys reach a scripted application: at every Control+C it answers with the
// next entry of `copies` (an empty snapshot: it ignores the shortcut), after `copyDelayMs`.
class CopyingApplication final : public InputSynthesizer {
public:
    CopyingApplication(FakeInputSynthesizer& keys, FakePasteboard& pasteboard, VirtualWorkerTime& time)
        : keys_(keys), pasteboard_(pasteboard), time_(time) {}

    void postKey(std::uint16_t virtualKey, bool keyDown) override {
        keys_.postKey(virtualKey, keyDown);
        // Control is tracked from the key events themselves, so a C pressed before Control or
        // after its release is not a copy request.
        if (virtualKey == 59) controlDown_ = keyDown;
        if (virtualKey != 8 || !keyDown || !controlDown_) return;
        // Counted before the checks, so ignored requests use up an entry too: with copies {A,
        // empty, B} the third request answers B and copyRequests() is 3.
        const int index = copyRequests_++;
        if (index >= copies.size() || copies.at(index).isEmpty()) return;
        // Copied out now, so the answer stays what it was at the key press even if the test edits
        // `copies` during the delay.
        const Pasteboard::Snapshot contents = copies.at(index);
        time_.after(copyDelayMs, [this, contents] { own(contents); });
    }
    QList<std::uint16_t> modifiersDown() override { return keys_.modifiersDown(); }
    void typeText(const QString& text) override { keys_.typeText(text); }
    bool movePointer(int x, int y) override { return keys_.movePointer(x, y); }

    // The application takes the clipboard; from a worker the call goes to the main thread.
    void own(const Pasteboard::Snapshot& contents) {
        QCoreApplication* app = QCoreApplication::instance();
        // A blocking queued call to one's own thread would deadlock, hence the direct call here.
        // From a worker the call blocks until the clipboard has changed, so the main thread must
        // keep its event loop running meanwhile.
        if (QThread::currentThread() == app->thread())
            pasteboard_.ownByOtherApplication(contents);
        else
            QMetaObject::invokeMethod(app, [this, contents] { pasteboard_.ownByOtherApplication(contents); },
                                      Qt::BlockingQueuedConnection);
    }
    int copyRequests() const { return copyRequests_; }

    QList<Pasteboard::Snapshot> copies;
    int copyDelayMs = 30;

private:
    FakeInputSynthesizer& keys_;
    FakePasteboard& pasteboard_;
    VirtualWorkerTime& time_;
    bool controlDown_ = false;
    std::atomic<int> copyRequests_{0};
};

inline Pasteboard::Snapshot plainText(const QString& text) { return {{Pasteboard::kPlainText, text.toUtf8()}}; }

// The user's clipboard before a capture: text and an image.
inline Pasteboard::Snapshot usersClipboard() {
    // Two formats, so that a restore which brings back only the text shows up as a difference.
    return {{Pasteboard::kPlainText, QByteArray("orig")},
            {QStringLiteral("image/png"), QByteArray("\x89PNG\r\n\x1a\n-bytes", 14)}};
}

// Fakes around a SelectedTextCapture, with one registered hotkey to watch pauses.
struct CaptureRig {
    CaptureRig() {
        pasteboard.ownByOtherApplication(usersClipboard());
        hotKeyManager.registerHotKey(13, 768, [] {});
        app.processIdentifier = 4242;
        app.localizedName = QStringLiteral("Editor");
        app.bundleIdentifier = QStringLiteral("org.example.Editor");
        app.window = 77;
        workspace.setFrontmostApplication(app);
    }
    SelectedTextCapture::Dependencies dependencies(Pasteboard* board = nullptr) {
        SelectedTextCapture::Dependencies d;
        // A test may put its own pasteboard in front; the scripted application still writes to the
        // rig's one.
        d.pasteboard = board ? board : &pasteboard;
        d.accessibility = &accessibility;
        // The application rather than `keys`, so that Control+C gets an answer; it forwards every
        // call, and `keys` still records them.
        d.input = &application;
        d.workspace = &workspace;
        d.hotKeys = &hotKeyManager;
        d.time = &time;
        return d;
    }
    int logCount(const QString& line) const { return static_cast<int>(logs.lines().count(line)); }

    LogCapture logs;
    FakePasteboard pasteboard;
    FakeAccessibility accessibility;
    FakeInputSynthesizer keys;
    FakeWorkspace workspace;
    FakeGlobalHotKeys globalHotKeys;
    HotKeyManager hotKeyManager{&globalHotKeys};
    VirtualWorkerTime time;
    // Keeps references to the three fakes, which therefore have to be declared above it.
    CopyingApplication application{keys, pasteboard, time};
    RunningApplication app;
};
