/*
 * Checks SelectionManager end to end on a live X11 desktop, with wt_textfield as the application
 * whose text is read and edited. The capture test switches the sources on one by one and then
 * together, selects text in the field, and expects the same answer by each route with the
 * clipboard and the field unchanged. The typing and deleting tests run their blocking calls on a
 * pool thread, so the main thread stays free to serve events. Accessibility is one shared
 * instance, started before the field application, because it learns of focus from events.
 */
#include "delivery/ClipboardManager.h"
#include "delivery/MainThreadPasteboard.h"
#include "delivery/SelectedTextCapture.h"
#include "delivery/SelectionManager.h"
#include "platform/linux/AtSpiAccessibility.h"
#include "platform/linux/QtPasteboard.h"
#include "platform/linux/SyntheticKeyMarks.h"
#include "platform/linux/SystemClock.h"
#include "platform/linux/X11PrimarySelection.h"
#include "platform/linux/X11Workspace.h"
#include "platform/linux/XTestInputSynthesizer.h"
#include "recording/HotKeyManager.h"
#include "support/FakeGlobalHotKeys.h"
#include "support/TestEnvironment.h"
#include "support/TestRegistry.h"
#include "support/TextFieldApp.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QProcess>
#include <QTest>
#include <QThreadPool>

#include <atomic>
#include <memory>

namespace {

// The real stack: accessibility over AT-SPI, PRIMARY and the front window from X11,
// CLIPBOARD through Qt (handed to the main thread), keys through XTest.
struct Stack {
    // The values are bits, so a row can name one source or a sum of them: 1 + 2 + 4 = 7 is the
    // whole chain.
    enum Sources { Accessible = 1, Primary = 2, Copy = 4, All = 7 };

    // A source whose bit is not set is left out of the manager's dependencies, which then has to
    // answer from the rest. The copy capture is built in any case but handed over only with the
    // Copy bit.
    explicit Stack(int sources = All) {
        SelectedTextCapture::Dependencies c;
        c.pasteboard = &workerBoard;
        c.accessibility = &accessibility;
        c.input = &input;
        c.workspace = &workspace;
        c.hotKeys = &hotKeys;
        capture = std::make_unique<SelectedTextCapture>(c);
        SelectionManager::Dependencies d;
        if (sources & Accessible) d.accessibility = &accessibility;
        if (sources & Primary) d.primarySelection = &primary;
        if (sources & Copy) d.fallback = capture.get();
        d.input = &input;
        d.workspace = &workspace;
        d.clipboard = &clipboard;
        d.clock = &clock;
        manager = std::make_unique<SelectionManager>(d);
    }
    SystemClock clock;
    SyntheticKeyMarks marks{clock};
    XTestInputSynthesizer input{marks};
    X11Workspace workspace;
    QtPasteboard board;
    // The copy capture works on worker threads and therefore gets this board, while
    // ClipboardManager below uses the Qt one directly.
    MainThreadPasteboard workerBoard{board};
    AtSpiAccessibility& accessibility = sharedAccessibility();
    X11PrimarySelection primary;
    FakeGlobalHotKeys globalHotKeys;
    HotKeyManager hotKeys{&globalHotKeys};
    ClipboardManager clipboard{&board, &input, &workspace, clock};
    // The manager keeps a plain pointer to this capture, so it is declared after it and destroyed
    // before it.
    std::unique_ptr<SelectedTextCapture> capture;
    std::unique_ptr<SelectionManager> manager;

    // One for the whole run: it follows focus events from its start.
    static AtSpiAccessibility& sharedAccessibility() {
        // Created on the first call. initTestCase makes that call before it starts the field
        // application, so the focus events of the new window are not missed.
        static AtSpiAccessibility instance;
        return instance;
    }
};

// Runs blocking work off the main thread, which keeps serving the clipboard and the hotkeys.
bool runOnWorker(const std::function<void()>& work, int timeoutMs = 10000) {
    // Shared between both threads: if the wait below times out, the worker still has a live flag
    // to set when it finishes.
    auto finished = std::make_shared<std::atomic<bool>>(false);
    QThreadPool::globalInstance()->start([work, finished] {
        work();
        *finished = true;
    });
    return TextFieldApp::waitUntil([&] { return finished->load(); }, timeoutMs);
}

}  // namespace

// Runs inside the private desktop with wt_textfield as the application in front.
class TestSelectionIntegration : public QObject {
    Q_OBJECT
    std::unique_ptr<TextFieldApp> field_;

    // Polls for up to five seconds until the front window belongs to the field's process. On a
    // timeout it returns what it saw last, which can be another application or nothing.
    std::optional<RunningApplication> front() {
        X11Workspace workspace;
        std::optional<RunningApplication> app;
        TextFieldApp::waitUntil(
            [&] {
                app = workspace.frontmostApplication();
                return app && app->processIdentifier == field_->processId();
            },
            5000);
        return app;
    }

private slots:
    void initTestCase() {
        if (qEnvironmentVariableIsEmpty("DISPLAY") || QGuiApplication::platformName() != "xcb")
            QSKIP("needs the private desktop");
        Stack::sharedAccessibility();
        field_ = std::make_unique<TextFieldApp>();
        QVERIFY2(field_->start(), "wt_textfield did not come up");
    }
    void init() {
        QVERIFY(field_->activate());
        QVERIFY(field_->command("set"));
        QVERIFY(field_->waitForText(""));
    }
    void cleanupTestCase() { field_.reset(); }

    void capturesTheFieldsSelection_data() {
        QTest::addColumn<int>("sources");
        QTest::addColumn<bool>("userSelection");  // selected with keys, which also sets PRIMARY
        QTest::addColumn<QString>("line");
        // The expected line is empty here because the test does not fix which source of the full
        // chain answers.
        QTest::newRow("the whole chain") << int(Stack::All) << false << "";
        QTest::newRow("the focused accessible alone")
            << int(Stack::Accessible) << false << "✅ Captured text via Accessibility API";
        QTest::newRow("PRIMARY alone, owned by the target")
            << int(Stack::Primary) << true << "✅ Captured text via PRIMARY selection";
        QTest::newRow("the copy alone") << int(Stack::Copy) << false << "✅ CGEvent captured text (Cmd+C)";
    }
    void capturesTheFieldsSelection() {
        QFETCH(int, sources);
        QFETCH(bool, userSelection);
        QFETCH(QString, line);
        LogCapture log;
        Stack stack(sources);
        // A marker for the end of the test: the copy route overwrites the clipboard for a moment,
        // and "orig" must be back once the answer has arrived.
        QVERIFY(stack.board.setString("orig"));
        QVERIFY(field_->command("set " + TextFieldApp::escape("hello world")));
        QVERIFY(field_->waitForText("hello world"));
        if (userSelection) {
            // Shift+Home selects from the caret back to the start of the line, so it covers the
            // whole text when the caret stands at its end.
            QCOMPARE(QProcess::execute("xdotool", {"key", "--clearmodifiers", "shift+Home"}), 0);
            // The keys reach the field some time after xdotool returns; it owns PRIMARY only then.
            const auto primary = [] {
                QProcess xclip;
                xclip.start("xclip", {"-o", "-selection", "primary"});
                // A read that takes longer than two seconds counts as empty, and the surrounding
                // QTRY simply asks again.
                return xclip.waitForFinished(2000) ? QString::fromUtf8(xclip.readAllStandardOutput()) : QString();
            };
            QTRY_COMPARE_WITH_TIMEOUT(primary(), QStringLiteral("hello world"), 10000);
        } else
            QVERIFY(field_->command("select-all"));
        const std::optional<RunningApplication> app = front();
        QVERIFY(app);
        if (sources == Stack::Accessible) {
            // The bus's focus and selection events come after the field's answer.
            const auto selected = [] {
                const auto focused = Stack::sharedAccessibility().focusedSelectedText();
                return focused ? focused->selectedText : QString();
            };
            QTRY_COMPARE_WITH_TIMEOUT(selected(), QStringLiteral("hello world"), 10000);
        }

        std::optional<QString> text;
        int answers = 0;
        // The capture runs in the background while QTRY_COMPARE keeps the event loop going. That
        // loop is needed twice: to deliver the answer here and to serve the clipboard calls handed
        // over from the worker.
        stack.manager->captureSelectedTextAsync(app, [&](std::optional<QString> result) {
            text = result;
            ++answers;
        });
        QTRY_COMPARE_WITH_TIMEOUT(answers, 1, 10000);
        QCOMPARE(text, QStringLiteral("hello world"));
        if (!line.isEmpty()) QVERIFY2(log.contains(line), qPrintable(log.lines().join('\n')));
        QCOMPARE(stack.board.string(), QStringLiteral("orig"));
        QCOMPARE(field_->text(), QStringLiteral("hello world"));  // the copy changed nothing in the field
    }

    void deletesThreeCharactersAtItsPace() {
        Stack stack;
        QVERIFY(field_->command("set abcdef"));
        QVERIFY(field_->waitForText("abcdef"));
        // Written on the worker and read here only after the atomic flag has been seen set, which
        // orders the two accesses.
        qint64 elapsed = 0;
        QVERIFY(runOnWorker([&] {
            QElapsedTimer timer;
            timer.start();
            stack.manager->deletePreviousCharacters(3);
            elapsed = timer.elapsed();
        }));
        QVERIFY(field_->waitForText("abc"));
        // Three deletions at 20 ms each take at least 60 ms. There is no upper limit, since a busy
        // machine may take longer.
        QVERIFY2(elapsed >= 60, qPrintable(QString::number(elapsed)));
    }

    void typesEveryCharacterWhole() {
        Stack stack;
        // The emoji is a surrogate pair; sent as two halves it would not arrive as one character.
        // Three characters must reach the field in order.
        QVERIFY(runOnWorker([&] { stack.manager->typeString(QStringLiteral("né👍")); }));
        QVERIFY2(field_->waitForText(QStringLiteral("né👍")), qPrintable(field_->text()));
    }
};

WT_TEST(TestSelectionIntegration)
#include "TestSelectionIntegration.moc"
