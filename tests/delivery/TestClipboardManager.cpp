/*
 * Checks that pasting through the clipboard leaves the user's own clipboard as it was. Each test
 * puts content on a fake pasteboard, pastes through ClipboardManager, plays the target application
 * by reading the text, and moves a manual clock to the moment of the restore. The manager must
 * wait both for its delay and for the target's request, up to a limit, and must give way when
 * another application copies meanwhile. Further tests cover the choice of paste keys by window
 * class, the table of terminals, and MainThreadPasteboard, which carries a worker's calls to the
 * main thread.
 */
#include "delivery/ClipboardManager.h"
#include "delivery/MainThreadPasteboard.h"
#include "delivery/TerminalApplications.h"
#include "support/FakeInputSynthesizer.h"
#include "support/FakePasteboard.h"
#include "support/EventDrain.h"
#include "support/FakeWorkspace.h"
#include "support/TestEnvironment.h"
#include "support/TestRegistry.h"

#include <QTest>
#include <QThread>

using Snapshot = Pasteboard::Snapshot;
// Lets QTest carry a Snapshot in a data column and fetch it again.
Q_DECLARE_METATYPE(Snapshot)

namespace {
const QString kRestored = QStringLiteral("✅ ClipboardManager: Restored original clipboard content");
const QString kFailed = QStringLiteral("❌ ClipboardManager: Failed to set clipboard content");
const QByteArray kPng = QByteArray::fromHex("89504e470d0a1a0a0000000d49484452");
// Order matters: the modifiers go down before the V key and come up after it, otherwise the target
// would see a bare V.
const QStringList kControlV{"key 59 down", "key 9 down", "key 9 up", "key 59 up"};
const QStringList kControlShiftV{"key 59 down", "key 56 down", "key 9 down",
                                 "key 9 up",    "key 56 up",   "key 59 up"};

struct Rig {
    Rig() {
        RunningApplication app;
        app.processIdentifier = 77;
        // The window id that pasteKeysFollowTheFrontWindow attaches a window class to.
        app.window = 4001;
        workspace.setFrontmostApplication(app);
    }
    // Advances in small steps; the time of the first step at which the user's clipboard is back.
    std::int64_t advanceUntilRestored(const Snapshot& original, std::int64_t limitMs,
                                      std::int64_t requestAtMs = -1) {
        // The result is counted from this call, not from the clock's zero. A result of -1 means
        // not restored within the limit, and -2 that the target did not read "hello"; both fail a
        // check for a minimum time.
        const std::int64_t start = clock.monotonicMs();
        for (std::int64_t t = 0; t <= limitMs; t += 5) {
            // The request comes before this round's step, so requestAtMs 450 reads at 445 ms and
            // the clock then moves to 450. Only multiples of 5 are ever met, and -1 never is.
            if (t == requestAtMs && board.readAsTarget() != QStringLiteral("hello")) return -2;
            if (t > 0) clock.advance(5);
            // Both conditions count: the content must be back and the manager must have nothing
            // left to do.
            if (!manager.isRestorePending() && board.contents() == original) return clock.monotonicMs() - start;
        }
        return -1;
    }
    LogCapture log;
    ManualClock clock;
    FakePasteboard board;
    FakeInputSynthesizer keys;
    FakeWorkspace workspace;
    // Takes pointers to the fakes and the clock, so it is declared after them and destroyed first.
    ClipboardManager manager{&board, &keys, &workspace, clock};
};

// Records on which thread each call arrived.
class ThreadRecordingPasteboard final : public Pasteboard {
public:
    // The comma operator notes the thread first and then yields a fixed answer, which the worker
    // test recognises on the other side.
    QStringList types() override { return note(), QStringList{kPlainText}; }
    std::optional<QByteArray> data(const QString&) override { return note(), QByteArray("x"); }
    std::optional<QString> string() override { return note(), QStringLiteral("x"); }
    void clearContents() override { note(); }
    bool setString(const QString&) override { return note(), true; }
    void setContents(const Snapshot&) override { note(); }
    qint64 changeCount() override { return note(), 3; }
    int ownDataRequests() override { return note(), 2; }
    QList<QThread*> threads;

private:
    void note() { threads << QThread::currentThread(); }
};
}  // namespace

class TestClipboardManager : public QObject {
    Q_OBJECT
private slots:
    void everyFormatComesBack_data() {
        QTest::addColumn<Snapshot>("original");
        QTest::newRow("a string and an image both come back")
            << Snapshot{{"text/plain", "orig"}, {"image/png", kPng}};
        // Restoring an empty clipboard has to remove the pasted text, not leave it there.
        QTest::newRow("an empty clipboard is empty again") << Snapshot{};
        QTest::newRow("formats without text come back") << Snapshot{{"text/html", "<b>x</b>"}, {"image/png", kPng}};
    }
    void everyFormatComesBack() {
        QFETCH(Snapshot, original);
        Rig rig;
        rig.board.ownByOtherApplication(original);
        rig.manager.paste(QStringLiteral("hello"));
        QCOMPARE(rig.keys.log(), kControlV);
        // Counts as the target's request. Without it the restore would not be due after the plain
        // delay, as the "never requested" row further down shows.
        QCOMPARE(rig.board.readAsTarget(), std::optional<QString>(QStringLiteral("hello")));
        // One millisecond short of the delay the restore must still be pending; the next one
        // completes it. That pins the exact moment.
        rig.clock.advance(ClipboardManager::kRestoreDelayMs - 1);
        QVERIFY(rig.manager.isRestorePending());
        rig.clock.advance(1);
        QVERIFY(!rig.manager.isRestorePending());
        QCOMPARE(rig.board.contents(), original);
        QVERIFY(rig.log.contains(kRestored));
        // The text is another application's business: never in a log line.
        for (const QString& line : rig.log.lines()) QVERIFY2(!line.contains("hello"), qPrintable(line));
    }

    void snapshotTakesEveryTypeWithData() {
        FakePasteboard board;
        // The HTML entry is empty but present, and it must appear in the snapshot as well.
        board.ownByOtherApplication({{"text/plain", "a"}, {"image/png", kPng}, {"text/html", ""}});
        const Snapshot snapshot = ClipboardManager::preserveContent(board);
        // The keys are compared in sorted order, not in the order they were put in.
        QCOMPARE(snapshot.keys(), QStringList({"image/png", "text/html", "text/plain"}));
        QCOMPARE(snapshot.value("image/png"), kPng);
        // An empty snapshot clears the board; it does not mean "nothing to do".
        ClipboardManager::restoreContent(board, {});
        QVERIFY(board.contents().isEmpty());
    }

    void refusedStringRestoresAtOnceWithoutKeys() {
        Rig rig;
        const Snapshot original{{"text/plain", "orig"}, {"image/png", kPng}};
        rig.board.ownByOtherApplication(original);
        // Makes the pasteboard reject the text after the user's content is in place, so the
        // manager has something to put back.
        rig.board.refuseStrings = true;
        QVERIFY(!rig.manager.pasteWithRestore(QStringLiteral("hello"), ClipboardManager::kRestoreDelayMs));
        QVERIFY(rig.log.contains(kFailed));
        // Sending the keys here would paste the user's old clipboard into the target.
        QVERIFY(rig.keys.log().isEmpty());
        QCOMPARE(rig.board.contents(), original);
        QVERIFY(!rig.manager.isRestorePending());
        // The content is back already, so no timer may remain that would restore a second time.
        QCOMPARE(rig.clock.pendingTimers(), 0);
    }

    void restoreWaitsUntilTheTextWasRequested_data() {
        QTest::addColumn<int>("delayMs");
        QTest::addColumn<int>("requestAtMs");  // -1: the target never asks
        QTest::addColumn<int>("earliestMs");
        QTest::addColumn<int>("latestMs");
        // An early request does not shorten the delay: read within the first 50 ms, the text still
        // stays until 200.
        QTest::newRow("requested early: restore at 0.2 s") << 200 << 50 << 200 << 200;
        QTest::newRow("requested at once: restore at 0.2 s") << 200 << 0 << 200 << 200;
        // The delay has long passed when the request comes, so the restore follows it closely; 20
        // ms are allowed for noticing it.
        QTest::newRow("requested late: restore as soon as it is") << 200 << 450 << 450 << 450 + 20;
        // A target that never asks cannot hold the clipboard for longer than 1 s.
        QTest::newRow("never requested: restore at 1 s") << 200 << -1 << 1000 << 1000;
        QTest::newRow("fallback delay: restore at 0.5 s") << 500 << 50 << 500 << 500;
    }
    void restoreWaitsUntilTheTextWasRequested() {
        QFETCH(int, delayMs);
        QFETCH(int, requestAtMs);
        QFETCH(int, earliestMs);
        QFETCH(int, latestMs);
        Rig rig;
        const Snapshot original{{"text/plain", "orig"}};
        rig.board.ownByOtherApplication(original);
        QVERIFY(rig.manager.pasteWithRestore(QStringLiteral("hello"), delayMs));
        // The limit of 1500 ms lies beyond the longest expected wait of 1000, so a restore that
        // comes too late is still measured and reported.
        const std::int64_t restoredAt = rig.advanceUntilRestored(original, 1500, requestAtMs);
        QVERIFY2(restoredAt >= earliestMs && restoredAt <= latestMs, qPrintable(QString::number(restoredAt)));
        QCOMPARE(rig.clock.pendingTimers(), 0);
    }

    void overlappingPastesRestoreTheUsersClipboard() {
        Rig rig;
        const Snapshot original{{"text/plain", "orig"}, {"image/png", kPng}};
        rig.board.ownByOtherApplication(original);
        rig.manager.paste(QStringLiteral("one"));
        // The first paste has been read, so only its delay keeps it pending when the second one
        // arrives at 100 ms.
        rig.board.readAsTarget();
        rig.clock.advance(100);
        rig.manager.paste(QStringLiteral("two"));
        QCOMPARE(rig.board.readAsTarget(), std::optional<QString>(QStringLiteral("two")));
        // Now at 250 ms: the first paste alone would have been restored at 200, but the second
        // moved the restore to 300.
        rig.clock.advance(150);  // the first paste's restore time has passed
        QCOMPARE(rig.board.string(), std::optional<QString>(QStringLiteral("two")));
        rig.clock.advance(50);
        // The content from before the first paste, not "one", which is what the clipboard held
        // when the second paste began.
        QCOMPARE(rig.board.contents(), original);
        // Two pastes but a single restore.
        QCOMPARE(rig.log.lines().count(kRestored), 1);
        QCOMPARE(rig.keys.log(), kControlV + kControlV);
    }

    void anotherClientsCopySurvives_data() {
        QTest::addColumn<int>("copyAtMs");
        // The target never reads "hello" in this test, so at 600 ms the manager is past its delay
        // of 200 but still short of the 1 s limit.
        QTest::newRow("copy before the restore time") << 100;
        QTest::newRow("copy while waiting for the request") << 600;
    }
    void anotherClientsCopySurvives() {
        QFETCH(int, copyAtMs);
        Rig rig;
        rig.board.ownByOtherApplication({{"text/plain", "orig"}});
        rig.manager.paste(QStringLiteral("hello"));
        rig.clock.advance(copyAtMs);
        const Snapshot mine{{"text/plain", "mine"}};
        rig.board.ownByOtherApplication(mine);
        // Far enough to pass every restore time, so a late overwrite of the new copy would show.
        rig.clock.advance(1500);
        QCOMPARE(rig.board.contents(), mine);
        QVERIFY(!rig.manager.isRestorePending());
        QVERIFY(!rig.log.contains(kRestored));
        QVERIFY(rig.log.anyStartsWith("⚠️ ClipboardManager: Clipboard changed by another application"));
    }

    void copyBetweenOverlappingPastesIsTheOneRestored() {
        Rig rig;
        rig.board.ownByOtherApplication({{"text/plain", "orig"}});
        rig.manager.paste(QStringLiteral("one"));
        rig.board.readAsTarget();
        rig.clock.advance(50);
        // Copied while the first restore is pending. The second paste must take this as the user's
        // clipboard and forget "orig".
        const Snapshot mine{{"text/plain", "mine"}};
        rig.board.ownByOtherApplication(mine);
        rig.manager.paste(QStringLiteral("two"));
        rig.board.readAsTarget();
        rig.clock.advance(ClipboardManager::kRestoreDelayMs);
        QCOMPARE(rig.board.contents(), mine);
    }

    void pasteKeysFollowTheFrontWindow_data() {
        QTest::addColumn<QString>("windowClass");  // empty: unknown
        QTest::addColumn<QStringList>("keys");
        QTest::newRow("unknown class: Control+V") << QString() << kControlV;
        QTest::newRow("editor: Control+V") << "Gedit" << kControlV;
        QTest::newRow("XTerm: Control+Shift+V") << "XTerm" << kControlShiftV;
        QTest::newRow("GNOME terminal server: Control+Shift+V") << "Gnome-terminal-server" << kControlShiftV;
    }
    void pasteKeysFollowTheFrontWindow() {
        QFETCH(QString, windowClass);
        QFETCH(QStringList, keys);
        Rig rig;
        // The unknown case sets no class at all, rather than an empty one.
        if (!windowClass.isEmpty()) rig.workspace.setWindowClass(4001, windowClass);
        rig.manager.paste(QStringLiteral("hello"));
        QCOMPARE(rig.keys.log(), keys);
        // Cleared so that the second comparison sees only the keys of the direct command, which
        // must choose them the same way.
        rig.keys.clearLog();
        rig.manager.simulatePasteCommand();
        QCOMPARE(rig.keys.log(), keys);
    }

    void noFrontApplicationPastesWithControlV() {
        Rig rig;
        // With no front application there is no window to ask for a class, and the ordinary
        // shortcut is used.
        rig.workspace.setFrontmostApplication(std::nullopt);
        rig.manager.paste(QStringLiteral("hello"));
        QCOMPARE(rig.keys.log(), kControlV);
    }

    void terminalTable_data() {
        QTest::addColumn<QString>("windowClass");
        QTest::addColumn<bool>("terminal");
        for (const QString& name : TerminalApplications::windowClasses()) {
            // The name goes in as an argument, so a percent sign in it could not be taken for a
            // format.
            QTest::addRow("%s", qPrintable(name)) << name << true;
        }
        QTest::newRow("case does not matter") << "xterm" << true;
        QTest::newRow("upper case") << "KONSOLE" << true;
        QTest::newRow("GNOME Console") << "kgx" << true;
        QTest::newRow("browser") << "firefox" << false;
        QTest::newRow("editor") << "Gedit" << false;
        // Names are matched whole; a fragment such as "term" must not count.
        QTest::newRow("part of a name") << "term" << false;
        QTest::newRow("empty") << "" << false;
    }
    void terminalTable() {
        QFETCH(QString, windowClass);
        QFETCH(bool, terminal);
        QCOMPARE(TerminalApplications::isTerminal(windowClass), terminal);
    }

    void workerCallsRunOnTheMainThread() {
        ThreadRecordingPasteboard target;
        MainThreadPasteboard board(target);
        QStringList answers;
        // The worker's calls wait for the main thread, so the main thread must process events
        // until the worker ends. `answers` is written only by the worker and read only after it
        // has finished.
        QThread* worker = QThread::create([&] {
            answers << board.types().join(',') << QString::fromLatin1(board.data("text/plain").value())
                    << board.string().value() << QString::number(board.changeCount())
                    << QString::number(board.ownDataRequests()) << (board.setString("t") ? "set" : "refused");
            board.clearContents();
            board.setContents({});
        });
        worker->start();
        // Joined on every path; its calls need this thread's loop until it ends.
        const testing_support::ScopeExit join([worker] {
            while (!worker->wait(10)) QCoreApplication::processEvents();
            delete worker;
        });
        // Processes events while it waits, which is what lets the worker's calls go through.
        QTRY_VERIFY(worker->isFinished());
        QCOMPARE(answers, QStringList({"text/plain", "x", "x", "3", "2", "set"}));
        // Six calls that gave answers plus clearContents and setContents.
        QCOMPARE(target.threads.size(), 8);
        for (QThread* t : target.threads) QCOMPARE(t, QThread::currentThread());
        // On the main thread it answers directly.
        QCOMPARE(board.changeCount(), 3);
    }
};

WT_TEST(TestClipboardManager)
#include "TestClipboardManager.moc"
