/*
 * Runs a HotKeyManager against a fake platform hotkey service and checks three traces: the
 * service's own call log, the captured log lines and how often the closures ran. A test registers
 * combinations, then raises events on the fake by identifier or by key combination. The manager
 * answers at once whether it took the event, but the closure runs from the event loop, so tests
 * pump events between the delivery and the count. One test calls in from a worker thread and
 * checks that the service is still reached on the main thread.
 */
#include "recording/HotKeyManager.h"
#include "support/FakeGlobalHotKeys.h"
#include "support/TestEnvironment.h"
#include "support/TestRegistry.h"

#include <QCoreApplication>
#include <QTest>
#include <QThread>
#include <atomic>
#include <mutex>
#include <thread>

namespace {
constexpr std::uint32_t kW = 13;
constexpr std::uint32_t kE = 14;
// Shows up as 768 in the expected log texts, next to key codes 13 and 14.
constexpr std::uint32_t kCommandShift = GlobalHotKeys::kCommand | GlobalHotKeys::kShift;

// Forwards to the fake and notes the thread of every call, since the platform's
// hotkey service may only be used on the main thread.
class ThreadNotingHotKeys final : public GlobalHotKeys {
public:
    void setHandler(Handler handler) override {
        note();
        fake.setHandler(std::move(handler));
    }
    int registerHotKey(std::uint32_t id, std::uint32_t keyCode, std::uint32_t modifiers) override {
        note();
        return fake.registerHotKey(id, keyCode, modifiers);
    }
    void unregisterHotKey(std::uint32_t id) override {
        note();
        fake.unregisterHotKey(id);
    }
    // Per call: whether it ran on the main thread.
    QList<bool> onMainThread() const {
        std::lock_guard lock(mutex_);
        return onMain_;
    }

    // Public so that a test can raise presses and read counts directly, without adding entries to
    // the noted calls.
    FakeGlobalHotKeys fake;

private:
    // Runs before the call is forwarded, under the lock, because calls and reads may come from
    // different threads.
    void note() {
        std::lock_guard lock(mutex_);
        onMain_ << (QThread::currentThread() == QCoreApplication::instance()->thread());
    }
    mutable std::mutex mutex_;
    QList<bool> onMain_;
};
}  // namespace

class TestHotKeyManager : public QObject {
    Q_OBJECT

    struct Fixture {
        // Member order matters: the manager keeps a pointer to hotKeys and still uses it while
        // being destroyed, so hotKeys must be declared before it and thus outlive it.
        LogCapture logs;
        FakeGlobalHotKeys hotKeys;
        HotKeyManager manager{&hotKeys};
        int presses = 0;
        int releases = 0;
        // The closures capture this, so the fixture must not be copied or moved after a
        // registration. Without withRelease an empty Action is passed, which the manager must
        // accept.
        std::uint32_t add(std::uint32_t keyCode, bool withRelease = true) {
            return manager.registerHotKey(
                keyCode, kCommandShift, [this] { ++presses; },
                withRelease ? HotKeyManager::Action([this] { ++releases; }) : HotKeyManager::Action());
        }
    };

private slots:
    void identifiersCountUpWhateverHappened() {
        Fixture f;
        f.hotKeys.takeByOtherApplication(kW, kCommandShift);
        QCOMPARE(f.add(kW), 0u);  // refused: nothing to return
        QCOMPARE(f.add(kE), 2u);  // the refused one still used up 1
        QCOMPARE(f.add(kW + 100), 3u);
        // The whole list is compared, so an extra line fails too. Code 113 is kW + 100.
        QCOMPARE(f.logs.lines(), QStringList({
                                   "❌ HotKeyManager: Failed to register hotkey (Error: 10)",
                                   "✅ HotKeyManager: Registered hotkey ID 2 (Code: 14, Mods: 768)",
                                   "✅ HotKeyManager: Registered hotkey ID 3 (Code: 113, Mods: 768)",
                               }));
    }

    void eventsReachHandlersLater_data() {
        QTest::addColumn<bool>("withRelease");
        QTest::addColumn<bool>("paused");
        QTest::addColumn<uint>("id");
        QTest::addColumn<bool>("pressed");
        QTest::addColumn<bool>("handled");
        QTest::addColumn<int>("presses");
        QTest::addColumn<int>("releases");
        QTest::addColumn<QStringList>("lines");
        const QStringList none;
        QTest::newRow("press runs the press closure")
            << true << false << 1u << true << true << 1 << 0
            << QStringList{"🔥 HotKeyManager: Hotkey PRESSED (ID: 1)"};
        QTest::newRow("release runs the release closure")
            << true << false << 1u << false << true << 0 << 1
            << QStringList{"❄️ HotKeyManager: Hotkey RELEASED (ID: 1)"};
        QTest::newRow("release without a release closure is handled and ignored")
            << false << false << 1u << false << true << 0 << 0
            << QStringList{"❄️ HotKeyManager: Hotkey RELEASED (ID: 1)"};
        // The fixture registers a single hotkey, which gets ID 1, so 9 matches nothing; the event
        // is reported as not handled and leaves no log line.
        QTest::newRow("unknown id goes on to others") << true << false << 9u << true << false << 0 << 0 << none;
        QTest::newRow("paused id goes on to others") << true << true << 1u << true << false << 0 << 0 << none;
    }
    void eventsReachHandlersLater() {
        QFETCH(bool, withRelease);
        QFETCH(bool, paused);
        QFETCH(uint, id);
        QFETCH(bool, pressed);
        QFETCH(bool, handled);
        QFETCH(int, presses);
        QFETCH(int, releases);
        QFETCH(QStringList, lines);
        Fixture f;
        QCOMPARE(f.add(kW, withRelease), 1u);
        if (paused) f.manager.pauseAll();
        // Drops the lines from registering and pausing, leaving just those of the delivered event.
        f.logs.clear();

        QCOMPARE(f.hotKeys.deliver(id, pressed), handled);
        // Never inside the platform callback.
        QCOMPARE(f.presses + f.releases, 0);
        QCoreApplication::processEvents();
        QCOMPARE(f.presses, presses);
        QCOMPARE(f.releases, releases);
        QCOMPARE(f.logs.lines(), lines);
    }

    void pauseWithdrawsAndResumeRestores() {
        Fixture f;
        f.hotKeys.takeByOtherApplication(kE, kCommandShift);
        f.add(kW);
        f.add(kE);  // refused, kept for later attempts
        f.manager.resumeAll();  // nothing paused: registers nothing twice
        // ID 1 is held, so resuming skips it; ID 2 was refused, so resuming tries it again. That
        // makes three calls, two of them for ID 2.
        QCOMPARE(f.hotKeys.log(), QStringList({"register 1 13/768", "register 2 14/768", "register 2 14/768"}));

        f.manager.pauseAll();
        QCOMPARE(f.hotKeys.registeredCount(), 0);
        // Checked by key combination here and by identifier on the next line; neither route may
        // reach the manager's closures during a pause.
        QVERIFY(!f.hotKeys.press(kW, kCommandShift));
        QVERIFY(!f.hotKeys.deliver(1, true));
        QCoreApplication::processEvents();
        QCOMPARE(f.presses, 0);

        f.manager.resumeAll();
        QVERIFY(f.hotKeys.press(kW, kCommandShift));
        QTRY_COMPARE(f.presses, 1);
        // Skips the three earlier calls. Pausing withdraws ID 1 alone, since ID 2 was never
        // granted, while resuming attempts both.
        QCOMPARE(f.hotKeys.log().mid(3), QStringList({"unregister 1", "register 1 13/768", "register 2 14/768"}));
        QVERIFY(f.logs.contains("⏸️ HotKeyManager: Pausing all hotkeys..."));
        QVERIFY(f.logs.contains("▶️ HotKeyManager: Resuming all hotkeys..."));
        // ID 2 fails three times: when added, at the first resume and at the second.
        QCOMPARE(f.logs.lines().count("❌ HotKeyManager: Failed to register hotkey (Error: 10)"), 3);
    }

    void workerPausesAndResumesThroughTheMainThread() {
        LogCapture logs;
        ThreadNotingHotKeys hotKeys;
        HotKeyManager manager(&hotKeys);
        int presses = 0;
        manager.registerHotKey(kW, kCommandShift, [&presses] { ++presses; });

        std::atomic<bool> done{false};
        // Starts at -1, a count the service cannot report, so a worker that never got this far
        // fails the comparison.
        int countWhilePaused = -1;
        int countAfterResume = -1;
        std::thread worker([&] {
            manager.pauseAll();
            // The caller waits: by now the grab is gone.
            countWhilePaused = hotKeys.fake.registeredCount();
            manager.resumeAll();
            countAfterResume = hotKeys.fake.registeredCount();
            done = true;
        });
        // Must come before the join: the worker's calls wait for the main thread, and this macro
        // keeps its event loop turning. Joining first would block both threads for good.
        QTRY_VERIFY(done.load());
        worker.join();

        QCOMPARE(countWhilePaused, 0);
        QCOMPARE(countAfterResume, 1);
        // handler, register, unregister, register
        QCOMPARE(hotKeys.onMainThread(), QList<bool>({true, true, true, true}));
        QVERIFY(hotKeys.fake.press(kW, kCommandShift));
        QTRY_COMPARE(presses, 1);
    }

    void destroyedRegistryLetsGoOfEverything() {
        LogCapture logs;
        FakeGlobalHotKeys hotKeys;
        int presses = 0;
        {
            HotKeyManager manager(&hotKeys);
            manager.registerHotKey(kW, kCommandShift, [&presses] { ++presses; });
            // The press is accepted and its closure queued, but the event loop does not turn
            // before the scope ends, so the manager dies with the closure still pending.
            QVERIFY(hotKeys.press(kW, kCommandShift));
        }
        QCOMPARE(hotKeys.registeredCount(), 0);
        // The fake outlives the manager here, so a late event must no longer lead to the destroyed
        // object.
        QVERIFY(!hotKeys.deliver(1, true));
        QCoreApplication::processEvents();
        QCOMPARE(presses, 0);  // the press queued before destruction died with the registry
    }
};

// The moc output is included below because the Q_OBJECT class is defined in this source file and
// not in a header.
WT_TEST(TestHotKeyManager)
#include "TestHotKeyManager.moc"
