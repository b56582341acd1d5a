/*
 * Runs the selected-text capture against a fake keyboard, clipboard, workspace and accessibility
 * menu, and checks which way of copying delivered the text. Control+C is tried first, then a
 * retry, with an HTML step, the menu and a script for when these bring no plain text. Whatever the
 * outcome, the tests expect the earlier clipboard contents back and as many hotkey resumes as
 * pauses. The fakes must be prepared before the capture starts, since the copy happens during that
 * call.
 */
#include "CaptureRig.h"
#include "delivery/MainThreadPasteboard.h"
#include "support/TestRegistry.h"

#include <QSignalSpy>
#include <QTest>

using Snapshots = QList<Pasteboard::Snapshot>;

class TestSelectedTextCapture : public QObject {
    Q_OBJECT

    static Pasteboard::Snapshot image() { return {{QStringLiteral("image/png"), QByteArray("png")}}; }
    // Holds HTML alone, with no plain text beside it, so the key attempts find nothing they can
    // use.
    static Pasteboard::Snapshot html(const QByteArray& markup) { return {{Pasteboard::kHtml, markup}}; }

private slots:
    void strategiesRunInOrder_data() {
        QTest::addColumn<QString>("windowClass");
        QTest::addColumn<bool>("hasFrontApplication");
        // One entry for each Control+C the application receives, in order; an empty entry is a
        // shortcut it ignores.
        QTest::addColumn<Snapshots>("copies");
        QTest::addColumn<int>("copyDelayMs");
        // An empty snapshot makes the menu action report failure.
        QTest::addColumn<Pasteboard::Snapshot>("menuCopy");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<QString>("line");
        QTest::addColumn<int>("copyShortcuts");
        QTest::addColumn<int>("pauses");

        // The same text can come from either key attempt, so the log line is what tells them
        // apart.
        const QString first = QStringLiteral("✅ CGEvent captured text (Cmd+C)");
        const QString retry = QStringLiteral("✅ CGEvent captured text (Retry)");
        const QString menu = QStringLiteral("✅ Accessibility Menu captured text");
        QTest::newRow("the first Control+C copies")
            << "Gedit" << true << Snapshots{plainText("picked")} << 30 << Pasteboard::Snapshot{} << "picked" << first << 1 << 1;
        QTest::newRow("a copy 450 ms later still counts for the first attempt")
            << "Gedit" << true << Snapshots{plainText("picked")} << 450 << Pasteboard::Snapshot{} << "picked" << first << 1 << 1;
        // The wait looks every 50 ms while less than 0.5 s has passed: its last look is at 450 ms.
        QTest::newRow("a copy 451 ms later is past the first wait's last look")
            << "Gedit" << true << Snapshots{plainText("picked")} << 451 << Pasteboard::Snapshot{} << "picked" << retry
            << 1 << 1;
        QTest::newRow("a copy at the time-out is the retry's")
            << "Gedit" << true << Snapshots{plainText("picked")} << 500 << Pasteboard::Snapshot{} << "picked" << retry
            << 1 << 1;
        QTest::newRow("an ignored first shortcut: the retry copies")
            << "Gedit" << true << Snapshots{{}, plainText("picked")} << 30 << Pasteboard::Snapshot{} << "picked" << retry
            << 2 << 1;
        // The first wait is over by 500 ms, so the text at 550 ms falls to the retry. That finds
        // it without a second Control+C, which keeps the shortcut count at 1.
        QTest::newRow("a copy slower than 0.5 s is taken by the retry without sending again")
            << "Gedit" << true << Snapshots{plainText("picked")} << 550 << Pasteboard::Snapshot{} << "picked" << retry
            << 1 << 1;
        QTest::newRow("an image-only copy fails the keys; the menu copies")
            << "Gedit" << true << Snapshots{image(), image()} << 30 << plainText("from menu") << "from menu" << menu
            << 2 << 1;
        // Removing the tags leaves a&amp;lt;b&nbsp;. The non-breaking space is trimmed away and
        // &amp; is decoded last, which gives a&lt;b.
        QTest::newRow("only HTML copied: the HTML step reads it")
            << "Gedit" << true << Snapshots{html("<b>a&amp;lt;b</b>&nbsp;"), html("<b>a&amp;lt;b</b>&nbsp;")} << 30
            << Pasteboard::Snapshot{} << "a&lt;b" << "✅ Extracted text from HTML" << 2 << 1;
        // Control+C interrupts a program in a terminal, so no key is sent and the hotkeys need no
        // pause. The "interrupted" copy would turn up as the result if a shortcut were sent after
        // all.
        QTest::newRow("a terminal gets no Control+C; the menu copies")
            << "XTerm" << true << Snapshots{plainText("interrupted")} << 30 << plainText("from menu") << "from menu"
            << menu << 0 << 0;
        QTest::newRow("nothing copies anywhere")
            << "Gedit" << true << Snapshots{} << 30 << Pasteboard::Snapshot{} << "" << "⚠️ No text captured" << 2 << 1;
        // The menu copy is filled in on purpose: if the menu step ran, its text would show up
        // instead of the empty result.
        QTest::newRow("no front application: no menu step, the script addresses Unknown")
            << "" << false << Snapshots{} << 30 << plainText("from menu") << ""
            << "🔧 Trying Generic AppleScript method for 'Unknown'..." << 2 << 1;
    }
    void strategiesRunInOrder() {
        QFETCH(QString, windowClass);
        QFETCH(bool, hasFrontApplication);
        QFETCH(Snapshots, copies);
        QFETCH(int, copyDelayMs);
        QFETCH(Pasteboard::Snapshot, menuCopy);
        QFETCH(QString, expected);
        QFETCH(QString, line);
        QFETCH(int, copyShortcuts);
        QFETCH(int, pauses);

        CaptureRig rig;
        if (!windowClass.isEmpty()) rig.workspace.setWindowClass(rig.app.window, windowClass);
        if (!hasFrontApplication) rig.workspace.setFrontmostApplication(std::nullopt);
        rig.application.copies = copies;
        rig.application.copyDelayMs = copyDelayMs;
        // Succeeds only for Edit > Copy in the front application's own process, so a call with
        // another process or item copies nothing and the row fails.
        rig.accessibility.setMenuAction([&](qint64 pid, const QString& m, const QString& item) {
            if (menuCopy.isEmpty() || pid != rig.app.processIdentifier || m != "Edit" || item != "Copy") return false;
            rig.application.own(menuCopy);
            return true;
        });
        SelectedTextCapture capture(rig.dependencies());

        // Without an application given, the capture takes the frontmost one, which is why clearing
        // it above leads to "Unknown".
        const std::optional<QString> text = capture.captureSelectedText(std::nullopt);

        QCOMPARE(text.value_or(QString()), expected);
        QVERIFY2(rig.logs.contains(line), qPrintable(rig.logs.lines().join('\n')));
        // Holds after success too: the copied text only passes through the clipboard, and the
        // user's contents come back.
        QCOMPARE(rig.pasteboard.contents(), usersClipboard());
        QCOMPARE(static_cast<int>(rig.keys.log().count("key 8 down")), copyShortcuts);
        // One pause spans both key attempts, so a row with two shortcuts still expects 1. Each
        // pause needs its resume, or the user's hotkeys would stay off.
        QCOMPARE(rig.logCount("⏸️ HotKeyManager: Pausing all hotkeys..."), pauses);
        QCOMPARE(rig.logCount("▶️ HotKeyManager: Resuming all hotkeys..."), pauses);
        QCOMPARE(rig.globalHotKeys.registeredCount(), 1);
        if (!hasFrontApplication) {
            QVERIFY(rig.logs.contains("📋 Capturing text from: 'Unknown' (Unknown.Bundle.ID)"));
            QVERIFY(!rig.accessibility.log().join(' ').contains("menu"));
        }
        // Another application's text stays out of the log.
        for (const QString& secret : {QStringLiteral("picked"), QStringLiteral("from menu")})
            QVERIFY(!rig.logs.lines().join('\n').contains(secret));
    }

    void heldModifiersAreReleasedBeforeTheCopy() {
        CaptureRig rig;
        rig.keys.holdModifier(59, true);
        rig.keys.holdModifier(58, true);
        rig.keys.holdModifier(56, true);
        rig.application.copies = {plainText("picked")};
        SelectedTextCapture capture(rig.dependencies());

        QCOMPARE(capture.captureSelectedText(rig.app), QStringLiteral("picked"));
        const QStringList keys = rig.keys.log();
        // Three releases plus the four events of the Control+C make 7. This check also guards the
        // begin() + 3 below against a shorter list.
        QCOMPARE(keys.size(), 7);
        // Compared as a set because the order of the releases does not matter, only that all three
        // come before the copy.
        QCOMPARE(QSet<QString>(keys.begin(), keys.begin() + 3), (QSet<QString>{"key 59 up", "key 58 up", "key 56 up"}));
        QCOMPARE(keys.mid(3), (QStringList{"key 59 down", "key 8 down", "key 8 up", "key 59 up"}));
        // Key 59 is pressed again for the copy and released after it, so the modifiers held at the
        // start are not put back down.
        QVERIFY(rig.keys.modifiersDown().isEmpty());
    }

    void failuresStillRestoreTheClipboard_data() {
        QTest::addColumn<bool>("withKeys");
        QTest::addColumn<Pasteboard::Snapshot>("before");
        QTest::addColumn<QString>("line");
        QTest::newRow("no synthetic input: hotkeys resumed once")
            << false << usersClipboard() << "❌ Failed to create CGEventSource";
        QTest::newRow("an empty clipboard stays empty") << true << Pasteboard::Snapshot{} << "⚠️ No text captured";
    }
    void failuresStillRestoreTheClipboard() {
        QFETCH(bool, withKeys);
        QFETCH(Pasteboard::Snapshot, before);
        QFETCH(QString, line);
        CaptureRig rig;
        // Must come before the capture, which has to find these contents in order to restore them.
        rig.pasteboard.ownByOtherApplication(before);
        SelectedTextCapture::Dependencies d = rig.dependencies();
        // A null input stands for a system where no key events can be made.
        if (!withKeys) d.input = nullptr;
        SelectedTextCapture capture(d);

        // Compared with nullopt itself, so an empty string would not pass as "no text".
        QCOMPARE(capture.captureSelectedText(rig.app), std::nullopt);
        QVERIFY(rig.logs.contains(line));
        QCOMPARE(rig.pasteboard.contents(), before);
        QCOMPARE(rig.logCount("⏸️ HotKeyManager: Pausing all hotkeys..."), 1);
        QCOMPARE(rig.logCount("▶️ HotKeyManager: Resuming all hotkeys..."), 1);
    }

    void extractHTMLContent_data() {
        QTest::addColumn<QByteArray>("markup");
        QTest::addColumn<QString>("expected");
        // Decoding &amp; first would turn &amp;lt; into &lt; and then into a bracket, giving a<b.
        QTest::newRow("the ampersand is decoded last") << QByteArray("<b>a&amp;lt;b</b>&nbsp;") << "a&lt;b";
        QTest::newRow("quotes, apostrophes and ampersands")
            << QByteArray("<p>Tom &amp; Jerry &quot;x&quot; &#39;y&#39;</p>") << "Tom & Jerry \"x\" 'y'";
        // Tags are removed before entities are decoded; the other way round, the decoded <i> would
        // be stripped as a tag.
        QTest::newRow("decoded brackets are text, not tags") << QByteArray("<i>&lt;i&gt;</i>") << "<i>";
        QTest::newRow("tags across lines") << QByteArray("<div\nclass=\"a\">\n  word \n</div>") << "word";
        QTest::newRow("only tags and space is none") << QByteArray("<br/>\n &nbsp; ") << "";
        QTest::newRow("not UTF-8 is none") << QByteArray("\xff\xfe<b>x</b>") << "";
        // The byte 0xCC opens a two-byte UTF-8 character whose second byte never comes, so the
        // decoder must also notice an unfinished end.
        QTest::newRow("ending inside a character is none") << QByteArray("<b>x</b>\xcc") << "";
        QTest::newRow("no HTML is none") << QByteArray() << "";
    }
    void extractHTMLContent() {
        QFETCH(QByteArray, markup);
        QFETCH(QString, expected);
        FakePasteboard pasteboard;
        // A null array leaves the clipboard without any HTML entry, unlike an entry with empty
        // markup.
        if (!markup.isNull()) pasteboard.ownByOtherApplication(html(markup));
        QCOMPARE(SelectedTextCapture::extractHTMLContent(pasteboard).value_or(QString()), expected);
    }

    void asyncCaptureAnswersOnTheMainThread() {
        CaptureRig rig;
        rig.application.copies = {plainText("picked")};
        // Declared before the capture that uses it, so it is destroyed after it.
        MainThreadPasteboard board(rig.pasteboard);
        SelectedTextCapture capture(rig.dependencies(&board));
        QObject context;
        std::optional<QString> text;
        int answers = 0;
        bool onMainThread = false;

        capture.captureSelectedTextAsync(&context, [&](std::optional<QString> result) {
            text = result;
            // thread() is the thread this test object lives in, the one running the test. The
            // callback writes plain locals without a lock, which is sound only if it runs there.
            onMainThread = QThread::currentThread() == thread();
            ++answers;
        });

        // Polling runs the event loop, which lets an answer queued for this thread arrive.
        QTRY_COMPARE(answers, 1);
        QVERIFY(onMainThread);
        QCOMPARE(text, QStringLiteral("picked"));
        QCOMPARE(rig.pasteboard.contents(), usersClipboard());
        QCOMPARE(rig.logCount("▶️ HotKeyManager: Resuming all hotkeys..."), 1);
    }
};

WT_TEST(TestSelectedTextCapture)
#include "TestSelectedTextCapture.moc"
