// The correction shortcut end to end: a real key grab, the real capture, the panel
// taking the keyboard, the rule saved and the selection replaced in its own window.
#include "account/APITokenService.h"
#include "account/UserAccountService.h"
#include "app/NotificationCenter.h"
#include "delivery/ClipboardManager.h"
#include "delivery/MainThreadPasteboard.h"
#include "delivery/SelectedTextCapture.h"
#include "dictionary/CorrectionWindow.h"
#include "dictionary/DictionaryManager.h"
#include "platform/linux/AtSpiAccessibility.h"
#include "platform/linux/QtPasteboard.h"
#include "platform/linux/QtScreenGeometry.h"
#include "platform/linux/SyntheticKeyMarks.h"
#include "platform/linux/SystemClock.h"
#include "platform/linux/X11GlobalHotKeys.h"
#include "platform/linux/X11WindowActivation.h"
#include "platform/linux/X11Workspace.h"
#include "platform/linux/XTestInputSynthesizer.h"
#include "recording/HotKeyManager.h"
#include "statusbar/MenuBarHighlightManager.h"
#include "statusbar/StatusBarManager.h"
#include "statusbar/StatusBarStateManager.h"
#include "support/EventDrain.h"
#include "support/OtherXClient.h"
#include "support/TestEnvironment.h"
#include "support/TestRegistry.h"
#include "support/TextFieldApp.h"

#include <QApplication>
#include <QGuiApplication>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

#include <memory>

namespace {

// X key codes of the default keymap.
const QString kShortcut = QStringLiteral("+133 +50 +25 -25 -50 -133");  // Super_L, Shift_L, W
const QString kSelectAll = QStringLiteral("+37 +38 -38 -37");           // Control_L, A
const QString kTypeThe = QStringLiteral("+28 -28 +43 -43 +26 -26");     // t, h, e
const QString kReturn = QStringLiteral("+36 -36");

// One for the whole run: it follows focus events from its start.
AtSpiAccessibility& sharedAccessibility() {
    static AtSpiAccessibility instance;
    return instance;
}

// The status item with the real desktop beneath its shortcut, its capture and its panel.
struct Program {
    Program() {
        SelectedTextCapture::Dependencies c;
        c.pasteboard = &workerBoard;
        c.accessibility = &sharedAccessibility();
        c.input = &input;
        c.workspace = &workspace;
        c.hotKeys = &hotKeys;
        capture = std::make_unique<SelectedTextCapture>(c);

        env.clock.advance(10);
        StatusBarManager::Dependencies d;
        d.defaults = env.defaults.get();
        d.clock = &env.clock;
        d.stateManager = &arbiter;
        d.tokens = &tokens;
        d.accounts = &accounts;
        d.notifications = &notifications;
        d.highlights = &highlights;
        d.hotKeys = &hotKeys;
        d.touchLocalStats = [] {};
        d.refreshStats = [](QObject*, std::function<void(bool)>) {};
        d.captureSelectedText = [this](QObject* context, std::function<void(std::optional<QString>)> done) {
            capture->captureSelectedTextAsync(context, std::move(done));
        };
        d.makeCorrectionWindow = [this] {
            CorrectionWindow::Dependencies p = CorrectionWindow::sharedDependencies();
            p.clock = &clock;
            p.workspace = &workspace;
            p.windows = &windows;
            p.accessibility = &sharedAccessibility();
            p.screens = &screens;
            p.dictionary = &dictionary;
            p.captureSelectedText = [this](QObject* context, std::function<void(std::optional<QString>)> done) {
                capture->captureSelectedTextAsync(context, std::move(done));
            };
            p.paste = [this](const QString& text) {
                return clipboard.pasteWithRestore(text, CorrectionWindow::kPasteRestoreDelayMs);
            };
            p.notify = [this](const QString& title, const QString& message) { toasts << title + " | " + message; };
            return std::make_unique<CorrectionWindow>(p);
        };
        manager = std::make_unique<StatusBarManager>(std::move(d));
    }
    ~Program() {
        manager.reset();
        testing_support::drainPostedEvents();
    }
    CorrectionWindow& panel() { return manager->correctionWindow(); }

    TestEnvironment env;  // settings in a temporary folder; the status item's own time
    SystemClock clock;    // the panel's time is real: it waits for real windows
    SyntheticKeyMarks marks{clock};
    XTestInputSynthesizer input{marks};
    X11Workspace workspace;
    X11WindowActivation windows;
    QtScreenGeometry screens;
    QtPasteboard board;
    MainThreadPasteboard workerBoard{board};
    X11GlobalHotKeys globalHotKeys;
    HotKeyManager hotKeys{&globalHotKeys};
    ClipboardManager clipboard{&board, &input, &workspace, clock};
    std::unique_ptr<SelectedTextCapture> capture;
    DictionaryManager dictionary{env.defaults.get(), &clock};
    NotificationCenter notifications;
    APITokenService tokens{&env.secrets};
    UserAccountService accounts{UserAccountService::Dependencies{}};
    StatusBarStateManager arbiter{env.clock};
    MenuBarHighlightManager highlights{env.clock, *env.defaults};
    QStringList toasts;
    std::unique_ptr<StatusBarManager> manager;
};

}  // namespace

// Runs inside the private desktop with two wt_textfield windows.
class TestCorrectionIntegration : public QObject {
    Q_OBJECT

    // The field holds `text`, all of it selected, and its window is in front.
    static bool prepare(TextFieldApp& app, const QString& text) {
        return app.activate() && app.command("set " + TextFieldApp::escape(text)) && app.waitForText(text) &&
               app.command("select-all");
    }
    // The shortcut, then the panel up with the captured text and holding the keyboard.
    static bool openPanel(Program& program, OtherXClient& keys, const QString& captured) {
        keys.keys(kShortcut);
        return TextFieldApp::waitUntil(
            [&] {
                return program.manager->hasCorrectionWindow() && program.panel().isVisible() &&
                       program.panel().wrongText() == captured &&
                       QApplication::activeWindow() == program.panel().window();
            },
            15000);
    }

private slots:
    void initTestCase() {
        if (qEnvironmentVariableIsEmpty("DISPLAY") || QGuiApplication::platformName() != "xcb")
            QSKIP("needs the private desktop");
        sharedAccessibility();
    }

    // The selection is in the editor. The other window stands for the one the last dictation went
    // to: it is next in the focus order, so the window manager gives it the focus when the panel closes.
    void replacesTheSelectionAndLearnsTheRule() {
        Program program;
        OtherXClient keys;
        QVERIFY(keys.ok());
        TextFieldApp editor;
        QVERIFY2(editor.start(), "wt_textfield did not come up");
        TextFieldApp other;
        QVERIFY2(other.start(), "the second wt_textfield did not come up");
        QVERIFY(other.command("set untouched"));
        QVERIFY(prepare(editor, "teh"));

        QVERIFY2(openPanel(program, keys, "teh"), qPrintable(program.panel().wrongText()));
        QCOMPARE(program.panel().targetApplication()->window, editor.window());
        keys.keys(kSelectAll);
        keys.keys(kTypeThe);
        QTRY_COMPARE_WITH_TIMEOUT(program.panel().correctText(), QStringLiteral("the"), 5000);
        // A click into the other window and back onto the panel: the other window is next in the focus order.
        QVERIFY(other.activate());
        QTRY_VERIFY_WITH_TIMEOUT(QApplication::activeWindow() != program.panel().window(), 5000);
        QVERIFY(program.windows.activateWindow(static_cast<quint32>(program.panel().window()->winId())));
        QTRY_VERIFY_WITH_TIMEOUT(QApplication::activeWindow() == program.panel().window(), 5000);
        QSignalSpy finished(&program.panel(), &CorrectionWindow::replacementFinished);
        keys.keys(kReturn);

        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 10000);
        QCOMPARE(finished.first().first().toBool(), true);
        QVERIFY2(editor.waitForText("the"), qPrintable(editor.text()));
        // A round trip to the other window: a paste it had been sent would have arrived before the answer.
        QVERIFY(other.command("select-all"));
        QCOMPARE(other.text(), QStringLiteral("untouched"));
        QVERIFY(program.toasts.isEmpty());
        QCOMPARE(program.dictionary.replacements().size(), 1);
        QCOMPARE(program.dictionary.replacements().first().searchTerms, QStringLiteral("teh"));
        QCOMPARE(program.dictionary.replacements().first().replacement, QStringLiteral("the"));
    }

    void aClosedWindowGetsNothingAndNeitherDoesAnother() {
        Program program;
        OtherXClient keys;
        QVERIFY(keys.ok());
        TextFieldApp other;
        QVERIFY2(other.start(), "the second wt_textfield did not come up");
        QVERIFY(other.command("set untouched"));
        auto editor = std::make_unique<TextFieldApp>();
        QVERIFY2(editor->start(), "wt_textfield did not come up");
        QVERIFY(prepare(*editor, "teh"));

        QVERIFY2(openPanel(program, keys, "teh"), qPrintable(program.panel().wrongText()));
        // The application goes away while the panel is up.
        editor.reset();
        QTRY_VERIFY_WITH_TIMEOUT(!program.windows.windowExists(program.panel().targetApplication()->window), 5000);
        QTRY_VERIFY_WITH_TIMEOUT(QApplication::activeWindow() == program.panel().window(), 5000);
        keys.keys(kSelectAll);
        keys.keys(kTypeThe);
        QTRY_COMPARE_WITH_TIMEOUT(program.panel().correctText(), QStringLiteral("the"), 5000);
        QSignalSpy finished(&program.panel(), &CorrectionWindow::replacementFinished);
        keys.keys(kReturn);

        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 10000);
        QCOMPARE(finished.first().first().toBool(), false);
        QCOMPARE(program.toasts,
                 QStringList{CorrectionWindow::notReplacedTitle() + " | " + CorrectionWindow::windowGoneMessage()});
        // Whatever was going to be pasted would have been by now.
        QVERIFY(testing_support::drainPostedEvents());
        QVERIFY(other.command("select-all"));
        QCOMPARE(other.text(), QStringLiteral("untouched"));
        QCOMPARE(program.dictionary.replacements().size(), 1);
    }
};

WT_TEST(TestCorrectionIntegration)
#include "TestCorrectionIntegration.moc"
