/*
 * Drives SelectionManager against fakes and checks where its text comes from, how it replaces a
 * selection, and how it types and deletes. Each test builds a fresh Rig, tells the fakes what they
 * hold, calls the manager, then reads the outcome back from the rig's logs, key log and
 * pasteboard. The direct reads, accessibility first and PRIMARY second, come before a simulated
 * copy, and the log line tells which of them answered. Delays are checked to the millisecond,
 * because clock and sleeps belong to the rig and move under the test's control.
 */
#include "CaptureRig.h"
#include "delivery/ClipboardManager.h"
#include "delivery/SelectionManager.h"
#include "support/EventDrain.h"
#include "support/TestRegistry.h"

#include <QTest>
#include <QThreadPool>

using Focused = std::optional<Accessibility::FocusedText>;
using Primary = std::optional<PrimarySelection::Selection>;
// The data tables below carry these optionals as cells, so both must be known to Qt's meta-type
// system before addColumn and QFETCH name them. An empty optional stands for "no focused element"
// or "no PRIMARY selection".
Q_DECLARE_METATYPE(Focused)
Q_DECLARE_METATYPE(Primary)

class TestSelectionManager : public QObject {
    Q_OBJECT

    // The selection manager over the capture rig, with the copy-based capture as its fallback.
    struct Rig {
        // The body runs once the members below are built, so the pointers taken here refer to
        // finished objects. The manager is declared last and therefore destroyed first, while what
        // it points to still exists.
        Rig() {
            SelectionManager::Dependencies d;
            d.accessibility = &capture.accessibility;
            d.primarySelection = &primary;
            d.input = &capture.application;
            d.workspace = &capture.workspace;
            d.fallback = &fallback;
            d.clipboard = &clipboard;
            d.clock = &env.clock;
            d.time = &capture.time;
            manager = std::make_unique<SelectionManager>(d);
        }
        TestEnvironment env;
        CaptureRig capture;
        FakePrimarySelection primary;
        // Built from capture, so capture has to stay declared above it. The same holds for the
        // clipboard on the next line, which also takes env.clock; that is why a test can step the
        // restore delay by hand.
        SelectedTextCapture fallback{capture.dependencies()};
        ClipboardManager clipboard{&capture.pasteboard, &capture.keys, &capture.workspace, env.clock};
        std::unique_ptr<SelectionManager> manager;
    };

    // Equal pids give equal applications, which lets a test compare lastActiveApplication() with a
    // second application(10). For pid 10 the name is "App 10" and the window id 10.
    static RunningApplication application(qint64 pid) {
        RunningApplication app;
        app.processIdentifier = pid;
        app.localizedName = QStringLiteral("App %1").arg(pid);
        app.window = static_cast<quint32>(pid);
        return app;
    }

private slots:
    // The target is process 10 in every row; what varies is who is in front, who owns each source
    // and what a copy would yield. The three sources hold different texts, so the expected text
    // already shows which one answered.
    void sourcesAreTriedInOrder_data() {
        QTest::addColumn<Focused>("focused");
        QTest::addColumn<qint64>("frontPid");
        QTest::addColumn<Primary>("primary");
        QTest::addColumn<QString>("copied");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<QString>("line");

        const QString ax = QStringLiteral("✅ Captured text via Accessibility API");
        const QString viaPrimary = QStringLiteral("✅ Captured text via PRIMARY selection");
        const QString copy = QStringLiteral("✅ CGEvent captured text (Cmd+C)");
        const Focused focusedInTarget = Accessibility::FocusedText{10, QStringLiteral("ax text")};
        const Primary primaryOfTarget = PrimarySelection::Selection{QStringLiteral("primary text"), 10};
        QTest::newRow("the focused element of the front process wins")
            << focusedInTarget << qint64(10) << primaryOfTarget << "copied text" << "ax text" << ax;
        // The focused element belongs to process 20 while process 10 is both front and target, so
        // its text must not be used. PRIMARY is owned by 10 and answers instead.
        QTest::newRow("a focused element of another process is dropped; PRIMARY of the target")
            << Focused(Accessibility::FocusedText{20, QStringLiteral("ax text")}) << qint64(10) << primaryOfTarget
            << "copied text" << "primary text" << viaPrimary;
        // Here the focused element does match the front process, 20, but the capture was asked for
        // 10. Matching the front alone is not enough; the owner has to be the target.
        QTest::newRow("a target no longer in front: the front one's focused element is dropped")
            << Focused(Accessibility::FocusedText{20, QStringLiteral("ax text")}) << qint64(20) << primaryOfTarget
            << "copied text" << "primary text" << viaPrimary;
        QTest::newRow("an empty accessible selection falls through")
            << Focused(Accessibility::FocusedText{10, QString()}) << qint64(10) << primaryOfTarget << "copied text"
            << "primary text" << viaPrimary;
        QTest::newRow("PRIMARY of another process is ignored; the copy answers")
            << Focused() << qint64(10) << Primary(PrimarySelection::Selection{QStringLiteral("old"), 20})
            << "copied text" << "copied text" << copy;
        // Without a known owner PRIMARY cannot be tied to process 10, so it counts as foreign,
        // just like the row above with owner 20.
        QTest::newRow("PRIMARY with an unknown owner is ignored")
            << Focused() << qint64(10) << Primary(PrimarySelection::Selection{QStringLiteral("old"), std::nullopt})
            << "copied text" << "copied text" << copy;
        QTest::newRow("nothing anywhere") << Focused() << qint64(10) << Primary() << "" << "" << "⚠️ No text captured";
    }
    void sourcesAreTriedInOrder() {
        QFETCH(Focused, focused);
        QFETCH(qint64, frontPid);
        QFETCH(Primary, primary);
        QFETCH(QString, copied);
        QFETCH(QString, expected);
        QFETCH(QString, line);
        Rig rig;
        rig.capture.accessibility.setFocused(focused);
        rig.capture.workspace.setFrontmostApplication(application(frontPid));
        rig.primary.set(primary);
        // With an empty column no copy is prepared, and the last row must then end in the "No text
        // captured" line.
        if (!copied.isEmpty()) rig.capture.application.copies = {plainText(copied)};

        const std::optional<QString> text = rig.manager->getSelectedText(application(10));

        // value_or folds "no answer" into an empty string, so the row without any source can
        // expect "".
        QCOMPARE(text.value_or(QString()), expected);
        QVERIFY2(rig.capture.logs.contains(line), qPrintable(rig.capture.logs.lines().join('\n')));
        // Nothing in this test advances env.clock, so even a row that goes through the copy
        // reports a duration of zero.
        QVERIFY(rig.capture.logs.contains("⏱️ [SelectionManager] Capture Duration: 0.0000s"));
        QCOMPARE(rig.manager->lastActiveApplication(), application(10));
        // The copy passes through the clipboard, so the user's contents must be back by the time
        // getSelectedText returns, also when it captured nothing.
        QCOMPARE(rig.capture.pasteboard.contents(), usersClipboard());
        // The copy runs only when the direct reads gave nothing.
        QCOMPARE(rig.capture.keys.log().contains("key 8 down"),
                 line == QStringLiteral("✅ CGEvent captured text (Cmd+C)") || expected.isEmpty());
        // Selected text is the user's own data: the log may name the source but not the words.
        for (const char* secret : {"ax text", "primary text", "copied text"})
            QVERIFY(!rig.capture.logs.lines().join('\n').contains(secret));
    }

    void withoutTargetTheFrontApplicationIsUsed() {
        Rig rig;
        rig.capture.workspace.setFrontmostApplication(application(10));
        rig.capture.accessibility.setFocused(Accessibility::FocusedText{10, QStringLiteral("ax text")});
        QCOMPARE(rig.manager->getSelectedText(std::nullopt), QStringLiteral("ax text"));
        QCOMPARE(rig.manager->lastActiveApplication(), application(10));

        // No application at all: nothing to check the focus against, so only the copy can answer.
        rig.capture.workspace.setFrontmostApplication(std::nullopt);
        QCOMPARE(rig.manager->getSelectedText(std::nullopt), std::nullopt);
        QVERIFY(rig.capture.logs.contains("📋 Capturing text from: 'Unknown' (Unknown.Bundle.ID)"));
        // A capture without a front application leaves the last known one in place instead of
        // clearing it.
        QCOMPARE(rig.manager->lastActiveApplication(), application(10));
    }

    void asyncCaptureAnswersOnTheMainThreadOnce() {
        Rig rig;
        rig.capture.workspace.setFrontmostApplication(application(10));
        rig.primary.set(PrimarySelection::Selection{QStringLiteral("primary text"), 10});
        int answers = 0;
        std::optional<QString> text;
        bool onMainThread = false;
        // The callback writes to locals by reference, so it must not run after the test has
        // returned. thread() is the thread this test object lives in, which is the main one.
        rig.manager->captureSelectedTextAsync(application(10), [&](std::optional<QString> result) {
            ++answers;
            text = result;
            onMainThread = QThread::currentThread() == thread();
        });
        // The answer may not arrive inside the call itself; it is delivered later through the
        // event loop, which QTRY_COMPARE keeps running.
        QCOMPARE(answers, 0);
        QTRY_COMPARE(answers, 1);
        QVERIFY(onMainThread);
        QCOMPARE(text, QStringLiteral("primary text"));
        // Nothing more arrives: the capture's workers are done and their answers delivered.
        SelectedTextCapture::workers().waitForDone();
        QVERIFY(testing_support::drainPostedEvents());
        QCOMPARE(answers, 1);
    }

    void replaceUsesAccessibilityOrPastesWithALaterRestore_data() {
        QTest::addColumn<bool>("accessibleReplace");
        QTest::addColumn<bool>("captured");
        QTest::newRow("accessible replace, no capture yet: no activation") << true << false;
        QTest::newRow("accessible replace after a capture") << true << true;
        QTest::newRow("no accessible replace: clipboard paste restored after 0.5 s") << false << true;
    }
    void replaceUsesAccessibilityOrPastesWithALaterRestore() {
        QFETCH(bool, accessibleReplace);
        QFETCH(bool, captured);
        Rig rig;
        rig.capture.accessibility.setReplaceSucceeds(accessibleReplace);
        rig.capture.workspace.setFrontmostApplication(application(10));
        rig.capture.accessibility.setFocused(Accessibility::FocusedText{10, QStringLiteral("teh")});
        if (captured) QCOMPARE(rig.manager->getSelectedText(application(10)), QStringLiteral("teh"));
        // Drops the keys of the capture above, so that the log holds nothing but what the replace
        // sends.
        rig.capture.keys.clearLog();

        rig.manager->replaceSelectedText(QStringLiteral("the"));

        // The application to activate is the one remembered by an earlier capture. Without a
        // capture there is none, so the replace goes ahead with no activation.
        QCOMPARE(rig.capture.logs.contains("📱 Activating Target App: App 10"), captured);
        // The accessible replace is attempted in each row, also where it is set to fail; the paste
        // is the second choice.
        QVERIFY(rig.capture.accessibility.log().contains("replace the"));
        if (accessibleReplace) {
            QVERIFY(rig.capture.logs.contains("✅ Replaced text via Accessibility"));
            QVERIFY(rig.capture.keys.log().isEmpty());
            QCOMPARE(rig.capture.pasteboard.contents(), usersClipboard());
            return;
        }
        QVERIFY(rig.capture.logs.contains("⚠️ Accessibility replace failed, falling back to Clipboard paste"));
        // Key 59 goes down first and up last, so key 9 is pressed while it is held.
        QCOMPARE(rig.capture.keys.log(), (QStringList{"key 59 down", "key 9 down", "key 9 up", "key 59 up"}));
        QCOMPARE(rig.capture.pasteboard.readAsTarget(), QStringLiteral("the"));
        // Tests both sides of the 500 ms bound: at 499 ms the replacement is still on the
        // clipboard, at 500 ms the user's contents return.
        rig.env.clock.advance(499);
        QCOMPARE(rig.capture.pasteboard.string(), QStringLiteral("the"));
        rig.env.clock.advance(1);
        QTRY_COMPARE(rig.capture.pasteboard.contents(), usersClipboard());
    }

    void typingAndDeletingKeepTheirPace_data() {
        QTest::addColumn<int>("deletions");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QStringList>("events");
        QTest::addColumn<int>("slept");
        QTest::addColumn<QString>("field");
        QTest::newRow("three deletions: three BackSpace pairs, 20 ms each")
            << 3 << "" << QStringList{"key 51 down", "key 51 up", "key 51 down", "key 51 up", "key 51 down", "key 51 up"}
            << 60 << "ab";
        QTest::newRow("no deletion posts nothing") << 0 << "" << QStringList{} << 0 << "abcde";
        QTest::newRow("a negative count posts nothing") << -2 << "" << QStringList{} << 0 << "abcde";
        // The emoji takes two UTF-16 units, so the string is four units long but three characters:
        // three events and 3 x 5 = 15 ms. Stepping by unit would split the emoji and sleep 20 ms.
        QTest::newRow("one character per event, 5 ms each, the emoji whole")
            << 0 << "né👍" << QStringList{"type n", "type é", "type 👍"} << 15 << "abcdené👍";
        QTest::newRow("a combining accent stays with its letter")
            << 0 << QString("e\u0301!") << QStringList{QString("type e\u0301"), "type !"} << 10
            << QString("abcdee\u0301!");
        QTest::newRow("an empty text posts nothing") << 0 << "" << QStringList{} << 0 << "abcde";
        // Two deletions at 20 ms and two characters at 5 ms make 50 ms; "abcde" shrinks to "abc"
        // and grows to "abcXY".
        QTest::newRow("delete then type") << 2 << "XY"
                                          << QStringList{"key 51 down", "key 51 up", "key 51 down", "key 51 up",
                                                         "type X", "type Y"}
                                          << 50 << "abcXY";
    }
    void typingAndDeletingKeepTheirPace() {
        QFETCH(int, deletions);
        QFETCH(QString, typed);
        QFETCH(QStringList, events);
        QFETCH(int, slept);
        QFETCH(QString, field);
        Rig rig;
        // Both calls run in every row, so a count of zero or below and an empty text must add
        // neither an event nor a sleep.
        rig.manager->deletePreviousCharacters(deletions);
        rig.manager->typeString(typed);
        QCOMPARE(rig.capture.keys.log(), events);
        QCOMPARE(rig.capture.time.slept(), slept);
        QCOMPARE(rig.capture.keys.fieldText(QStringLiteral("abcde")), field);
    }
};

WT_TEST(TestSelectionManager)
#include "TestSelectionManager.moc"
