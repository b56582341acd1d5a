/*
 * Tests the correction panel: how it opens and places itself, how it saves a dictionary rule, and
 * how it puts the corrected text back into the application the selection came from. Most tests
 * build a PanelRig, whose fakes record activations, accessibility calls, pastes and toasts, and
 * whose clock stands still until the test advances it. The usual path is openFromEditor(),
 * typeCorrection(), pressReturn(), an advance over the replace delay and the activation wait, then
 * waitForReplacement(). That last step is needed because the accessibility calls run on a worker
 * which the manual clock does not govern. Two tests use a bare panel instead, and with it the real
 * screen and pointer.
 */
#include "dictionary/CorrectionWindow.h"
#include "dictionary/DictionaryManager.h"
#include "support/EventDrain.h"
#include "support/FakeAccessibility.h"
#include "support/FakeWindowActivation.h"
#include "support/FakeWorkspace.h"
#include "support/ScreenShot.h"
#include "support/TestEnvironment.h"
#include "support/TestRegistry.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QCursor>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>

namespace {

// The three applications differ in process and window, so a recorded window tells which of them
// was meant.
const RunningApplication kEditor{4242, QStringLiteral("Editor"), QStringLiteral("editor"), 11};
// Where the last dictation went: never the correction's target.
const RunningApplication kChat{5353, QStringLiteral("Chat"), QStringLiteral("chat"), 22};
// Put in front whenever the panel would be; the panel is told this process id as its own.
const RunningApplication kOwnPanel{777, QStringLiteral("Wispertail"), QStringLiteral("com.wispertail.app"), 33};

// A panel on fakes: the desktop's windows, accessibility, the capture, the paste and
// the toasts are recorded; time is the environment's manual clock.
struct PanelRig {
    // With `windowManagerObeys` false an activation is still recorded, but the front application
    // stays as it was. The test then moves the front itself or lets the panel's wait run out.
    explicit PanelRig(bool windowManagerObeys = true) {
        // The windows that exist at the start. A test closes one by taking it out of here.
        windows.windows = {kEditor.window, kChat.window};
        // The window manager brings an activated window to the front, when it obeys.
        windows.onActivate = [this, windowManagerObeys](quint32 window) {
            if (!windowManagerObeys) return;
            if (window == kEditor.window) workspace.setFrontmostApplication(kEditor);
            if (window == kChat.window) workspace.setFrontmostApplication(kChat);
        };
        CorrectionWindow::Dependencies d;
        d.clock = &env.clock;
        d.workspace = &workspace;
        d.windows = &windows;
        d.accessibility = &accessibility;
        d.screens = &env.screenGeometry;
        d.dictionary = &dictionary;
        // Counts the request and holds the answer back, so a test can look at the panel in the
        // middle of a capture and choose when, and with what, to answer.
        d.captureSelectedText = [this](QObject*, std::function<void(std::optional<QString>)> done) {
            ++captures;
            pendingCapture = std::move(done);
        };
        // Notes the text and reports success; nothing reaches the real clipboard from here.
        d.paste = [this](const QString& text) {
            pasted << text;
            return true;
        };
        d.notify = [this](const QString& title, const QString& message) { toasts << title + " | " + message; };
        // Read when the panel asks, so a test can change `pointerScreen` after the rig is made.
        d.screenUnderPointer = [this] { return pointerScreen; };
        d.ownProcessId = kOwnPanel.processIdentifier;
        panel = std::make_unique<CorrectionWindow>(d);
        // No context object guards this connection. It holds because the sender is the rig's own
        // panel, which is destroyed before the counter.
        QObject::connect(panel.get(), &CorrectionWindow::replacementFinished, [this] { ++replacementsFinished; });
    }
    // Runs while the members are still alive, so events posted by the panel or its worker are
    // handled here and not during the next test.
    ~PanelRig() { testing_support::drainPostedEvents(); }

    // The shortcut in the editor with `selection` selected.
    void openFromEditor(const QString& selection) {
        // The order matters: the target is recorded while the editor is in front, before the panel
        // shows itself.
        workspace.setFrontmostApplication(kEditor);
        panel->recordTargetWindow();
        panel->show(selection);
        // The panel is in front now, and the last dictation's window is another one.
        workspace.setFrontmostApplication(kOwnPanel);
    }
    // Looks the widget up by type and object name; a name that matches nothing gives null.
    QLineEdit* field(const char* name) const { return panel->window()->findChild<QLineEdit*>(name); }
    QAbstractButton* button(const char* name) const { return panel->window()->findChild<QAbstractButton*>(name); }
    void typeCorrection(const QString& text) {
        // Replaces the whole field, which starts as a copy of the wrong text. setText() emits
        // textChanged() but not textEdited(), so a panel listening only for the latter would miss
        // it.
        field("correctText")->setText(text);
    }
    // Sent straight to the correction field, whichever widget has the focus.
    void pressReturn() { QTest::keyClick(field("correctText"), Qt::Key_Return); }
    // The accessibility calls run on a worker: wait for the replacement's end.
    void waitForReplacement() { QTRY_COMPARE_WITH_TIMEOUT(replacementsFinished, 1, 5000); }
    // Finds a text inside longer words too, so the texts looked for should be unusual ones that no
    // ordinary log line contains.
    bool privateTextLogged(const QStringList& texts) const {
        for (const QString& line : logs.lines())
            for (const QString& text : texts)
                if (line.contains(text)) return true;
        return false;
    }

    TestEnvironment env;
    LogCapture logs;
    FakeWorkspace workspace;
    FakeWindowActivation windows;
    FakeAccessibility accessibility;
    DictionaryManager dictionary{env.defaults.get(), &env.clock};
    // A fixed 1440 by 900 area unless a test says otherwise, so positions do not depend on the
    // real screens. The 340 by 180 panel lands at (1440 - 340) / 2 = 550 and (900 - 180) / 2 =
    // 360.
    std::optional<CorrectionWindow::ScreenArea> pointerScreen =
        CorrectionWindow::ScreenArea{QRect(0, 0, 1440, 900), QStringLiteral("fake")};
    int captures = 0;
    // waitForReplacement() waits for exactly 1, so a rig serves one replacement; a second would
    // need another wait.
    int replacementsFinished = 0;
    // Empty until a recapture has waited out kRecaptureWaitMs, and kept after being called, so a
    // test can also deliver an answer late.
    std::function<void(std::optional<QString>)> pendingCapture;
    QStringList pasted;
    QStringList toasts;
    // Declared last and so destroyed first, before the fakes and the clock it points to.
    std::unique_ptr<CorrectionWindow> panel;
};

}  // namespace

// The panel the correction shortcut opens.
class TestCorrectionWindow : public QObject {
    Q_OBJECT
private slots:
    void showsTheTextToCorrect() {
        TestEnvironment env;
        LogCapture logs;
        CorrectionWindow panel;
        QVERIFY(!panel.isVisible());
        panel.show(QStringLiteral("recieve"));
        QVERIFY(panel.isVisible());
        QCOMPARE(panel.window()->size(), QSize(340, 180));
        QCOMPARE(panel.wrongText(), QStringLiteral("recieve"));
        // The correction starts as a copy of the wrong text.
        QCOMPARE(panel.correctText(), QStringLiteral("recieve"));
        // Centred on the screen that holds the pointer.
        QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
        // screenAt() gives null when the pointer lies on no screen.
        if (!screen) screen = QGuiApplication::primaryScreen();
        const QRect area = screen->availableGeometry();
        // One pixel of tolerance, because QRect::center() works in whole pixels: an area 1441 wide
        // has its middle at 720, while a 340-pixel panel placed at 550 has it at 719.
        QVERIFY(std::abs(panel.window()->geometry().center().x() - area.center().x()) <= 1);
        QVERIFY(std::abs(panel.window()->geometry().center().y() - area.center().y()) <= 1);
        // The selection of another application is not written to the log.
        QVERIFY(logs.contains("🪄 CorrectionWindow: show() called with text: '<7 chars>'"));
        // The picture below is only worth checking once the window is really on screen.
        QVERIFY(QTest::qWaitForWindowExposed(panel.window()));
        QCOMPARE(screen_shot::problems(panel.window(), {"Correction Assistant", "Fix a word dictation got wrong", "Cancel"}),
                 QStringList{});
        screen_shot::save(panel.window(), "statusbar", "CorrectionWindow");
    }

    // One panel object is shown three times: an edit left in the first showing must not survive
    // into the second, and the Cancel button and Escape must each close it.
    void eachShowingStartsAfresh() {
        TestEnvironment env;
        CorrectionWindow panel;
        panel.show(QStringLiteral("teh"));
        panel.window()->findChild<QLineEdit*>("correctText")->setText("the");
        // Called while the panel is still visible, so the reset cannot depend on a close in
        // between.
        panel.show(QString());
        QCOMPARE(panel.wrongText(), QString());
        QCOMPARE(panel.correctText(), QString());
        QVERIFY(panel.isVisible());
        QTest::mouseClick(panel.window()->findChild<QPushButton*>("cancelButton"), Qt::LeftButton);
        QVERIFY(!panel.isVisible());
        panel.show(QStringLiteral("x"));
        QTest::keyClick(panel.window(), Qt::Key_Escape);
        QVERIFY(!panel.isVisible());
    }

    // As in the other pairs here, the function ending in _data lays out a table, and Qt Test runs
    // the function of the same name once for each row, each time with a new rig.
    void opensReadyForTheCaseAtHand_data() {
        QTest::addColumn<QString>("captured");
        QTest::addColumn<QString>("focused");
        QTest::addColumn<bool>("saveEnabled");
        QTest::newRow("a captured word: edit its copy") << "teh" << "correctText" << true;
        // With no text the correction is blank as well, so saving stays off and the caret waits
        // where the user has to begin.
        QTest::newRow("nothing captured: type the wrong text") << "" << "wrongText" << false;
    }
    void opensReadyForTheCaseAtHand() {
        QFETCH(QString, captured);
        QFETCH(QString, focused);
        QFETCH(bool, saveEnabled);
        PanelRig rig;
        rig.openFromEditor(captured);
        QCOMPARE(rig.field("wrongText")->text(), captured);
        QCOMPARE(rig.field("correctText")->text(), captured);
        // focusWidget() names the child that has the focus or would get it on activation, so the
        // check holds even if the desktop does not make the window active.
        QCOMPARE(rig.panel->window()->focusWidget(), rig.field(focused.toLatin1().constData()));
        QCOMPARE(rig.button("saveButton")->isEnabled(), saveEnabled);
        QCOMPARE(rig.panel->targetApplication(), std::optional<RunningApplication>(kEditor));
    }

    // Each origin is the area's corner plus half of what the 340 by 180 panel leaves free. On the
    // second screen that is (1920 - 340) / 2 = 790 and (1050 - 180) / 2 = 435, added to 1440 and
    // 30; on the main one (1440 - 340) / 2 = 550 and (860 - 180) / 2 = 340.
    void placesThePanelInTheMiddleOfTheUsableArea_data() {
        QTest::addColumn<std::optional<CorrectionWindow::ScreenArea>>("pointerScreen");
        QTest::addColumn<std::optional<QRect>>("mainAvailable");
        QTest::addColumn<QPoint>("origin");
        QTest::addColumn<QString>("line");
        // The second screen holds the pointer: its usable area below a 30-pixel panel.
        QTest::newRow("the screen under the pointer")
            << std::optional(CorrectionWindow::ScreenArea{QRect(1440, 30, 1920, 1050), "second"})
            << std::optional<QRect>() << QPoint(1440 + 790, 30 + 435)
            << "🪄 CorrectionWindow: Positioned at 2230, 465 on screen second";
        QTest::newRow("no screen under the pointer: the main one")
            << std::optional<CorrectionWindow::ScreenArea>() << std::optional(QRect(0, 0, 1440, 860))
            << QPoint(550, 340) << "🪄 CorrectionWindow: Positioned at 550, 340 on screen main";
    }
    void placesThePanelInTheMiddleOfTheUsableArea() {
        QFETCH(std::optional<CorrectionWindow::ScreenArea>, pointerScreen);
        QFETCH(std::optional<QRect>, mainAvailable);
        QFETCH(QPoint, origin);
        QFETCH(QString, line);
        PanelRig rig;
        rig.pointerScreen = pointerScreen;
        // In the first row this clears the main screen's usable area, so the expected place can
        // only come from the screen under the pointer.
        rig.env.screenGeometry.available = mainAvailable;
        rig.openFromEditor("teh");
        QCOMPARE(rig.panel->window()->pos(), origin);
        QVERIFY2(rig.logs.contains(line), qPrintable(rig.logs.lines().join('\n')));
    }

    // Takes away both sources of an area, the pointer's screen and the main one. The log line is
    // what shows that the fallback was taken, since there is no position to expect.
    void withoutAnyScreenThePanelStillShows() {
        PanelRig rig;
        rig.pointerScreen.reset();
        rig.env.screenGeometry.screen.reset();
        rig.openFromEditor("teh");
        QVERIFY(rig.panel->isVisible());
        QVERIFY(rig.logs.contains("🪄 CorrectionWindow: Centered (Fallback)"));
    }

    // The rule gets trimmed texts; the other application gets the correction as typed.
    void savesTheRuleAndReplacesTheSelection_data() {
        QTest::addColumn<QString>("wrong");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("ruleTerms");  // empty: no rule
        QTest::addColumn<QString>("ruleReplacement");
        QTest::newRow("teh becomes the") << "teh" << "the" << "teh" << "the";
        // Here the rule holds "the", while the paste and the log go by the typed text: the log
        // line reads '<3 chars>' → '<4 chars>'.
        QTest::newRow("a trailing space stays in the paste only") << "teh" << "the " << "teh" << "the";
        QTest::newRow("the wrong text is trimmed, line breaks too") << " teh\n" << "\tthe" << "teh" << "the";
        QTest::newRow("a blank wrong text adds no rule") << "  " << "the" << "" << "";
    }
    // Opens with "teh" and then overwrites both fields, so the rule and the paste must come from
    // what the fields hold at Return and not from the captured selection.
    void savesTheRuleAndReplacesTheSelection() {
        QFETCH(QString, wrong);
        QFETCH(QString, typed);
        QFETCH(QString, ruleTerms);
        QFETCH(QString, ruleReplacement);
        PanelRig rig;
        // Keeps the signal's argument, which the rig's own counter drops.
        QSignalSpy finished(rig.panel.get(), &CorrectionWindow::replacementFinished);
        rig.openFromEditor("teh");
        rig.field("wrongText")->setText(wrong);
        rig.typeCorrection(typed);
        rig.pressReturn();

        // Hiding the panel and saving the rule both belong to the key press itself: the clock has
        // not moved yet.
        QVERIFY(!rig.panel->isVisible());
        if (ruleTerms.isEmpty()) {
            QVERIFY(rig.dictionary.replacements().isEmpty());
            QVERIFY(!rig.logs.anyStartsWith("💾 Added to Dictionary"));
        } else {
            QCOMPARE(rig.dictionary.replacements().size(), 1);
            const WordReplacement& rule = rig.dictionary.replacements().first();
            QCOMPARE(rule.searchTerms, ruleTerms);
            QCOMPARE(rule.replacement, ruleReplacement);
            QCOMPARE(rule.spacingOption, SpacingOption::keepSpaces);
            QCOMPARE(rule.type, std::nullopt);
            QVERIFY(rule.isEnabled);
            // Lengths of the texts, never the texts.
            QVERIFY2(rig.logs.contains(QStringLiteral("💾 Added to Dictionary: '<%1 chars>' → '<%2 chars>'")
                                           .arg(ruleTerms.size())
                                           .arg(typed.size())),
                     qPrintable(rig.logs.lines().join('\n')));
        }
        // Nothing happens to the other application before the delay.
        rig.env.clock.advance(CorrectionWindow::kReplaceDelayMs - 1);
        QVERIFY(rig.windows.activated.isEmpty());
        // The last millisecond of the delay: the editor is activated at kReplaceDelayMs exactly.
        rig.env.clock.advance(1);
        QCOMPARE(rig.windows.activated, QList<quint32>{kEditor.window});
        rig.env.clock.advance(CorrectionWindow::kActivationWaitMs);
        rig.waitForReplacement();
        QCOMPARE(rig.pasted, QStringList{typed});
        QCOMPARE(finished.size(), 1);
        QCOMPARE(finished.first().first().toBool(), true);
        QVERIFY(rig.toasts.isEmpty());
    }

    // Another application's text never reaches the log: the panel's lines carry lengths.
    void logsCarryLengthsOnly() {
        // Three made-up words, one for each way text enters the panel: the opening selection, a
        // recapture and typing. "zorblax" and "snarfle" have 7 letters and "quuxifer" has 8, which
        // gives the lengths in the expected lines.
        PanelRig rig;
        rig.openFromEditor("zorblax");
        QTest::mouseClick(rig.button("recaptureButton"), Qt::LeftButton);
        rig.env.clock.advance(CorrectionWindow::kRecaptureWaitMs);
        rig.pendingCapture(QStringLiteral("snarfle"));
        rig.typeCorrection("quuxifer");
        rig.pressReturn();
        // One step spans both the delay before the activation and the wait after it, so timers
        // started while the clock is moving have to fire within the same advance.
        rig.env.clock.advance(CorrectionWindow::kReplaceDelayMs + CorrectionWindow::kActivationWaitMs);
        rig.waitForReplacement();
        QCOMPARE(rig.pasted, QStringList{"quuxifer"});
        for (const char* line : {"🪄 CorrectionWindow: show() called with text: '<7 chars>'",
                                    "✅ Manual capture success: <7 chars>",
                                    "💾 Added to Dictionary: '<7 chars>' → '<8 chars>'"})
            QVERIFY2(rig.logs.contains(QString::fromUtf8(line)), qPrintable(rig.logs.lines().join('\n')));
        QVERIFY(!rig.privateTextLogged({QStringLiteral("zorblax"), QStringLiteral("snarfle"), QStringLiteral("quuxifer")}));
    }

    void aBlankCorrectionDoesNothing_data() {
        QTest::addColumn<QString>("typed");
        QTest::newRow("empty") << "";
        QTest::newRow("spaces") << "   ";
        QTest::newRow("a line break and a tab") << "\n\t";
    }
    void aBlankCorrectionDoesNothing() {
        QFETCH(QString, typed);
        PanelRig rig;
        rig.openFromEditor("teh");
        rig.typeCorrection(typed);
        QVERIFY(!rig.button("saveButton")->isEnabled());
        rig.pressReturn();
        // The button and the Return key are not the only ways in: the method itself has to refuse
        // a blank correction too.
        rig.panel->saveAndReplace();
        QVERIFY(rig.panel->isVisible());
        // Lets time pass and then empties the event queue, so that a replacement started by
        // mistake has a chance to show. Without this the checks below could pass merely by looking
        // too early.
        rig.env.clock.advance(5000);
        QVERIFY(testing_support::drainPostedEvents());
        QCOMPARE(rig.replacementsFinished, 0);
        QVERIFY(rig.dictionary.replacements().isEmpty());
        QVERIFY(rig.windows.activated.isEmpty());
        QVERIFY(rig.pasted.isEmpty());
    }

    // The text goes where the selection was, even when the focus is elsewhere meanwhile.
    void replacesInTheRecordedWindow_data() {
        // The process that accessibility names as the owner of the focused field. The field is
        // written to only if this is the recorded target's process; otherwise, or when the field
        // refuses, the text is pasted.
        QTest::addColumn<qint64>("focusedProcess");
        QTest::addColumn<bool>("replaceSucceeds");
        QTest::addColumn<QStringList>("accessibilityLog");
        QTest::addColumn<QStringList>("pasted");
        QTest::newRow("the editor's field takes the text through accessibility")
            << kEditor.processIdentifier << true << QStringList{"focusedSelectedText", "replace the"} << QStringList{};
        QTest::newRow("the editor's field refuses it: pasted")
            << kEditor.processIdentifier << false << QStringList{"focusedSelectedText", "replace the"}
            << QStringList{"the"};
        // The focus events still name the chat: its field must not be written to.
        QTest::newRow("a stale focus in the chat: pasted into the editor")
            << kChat.processIdentifier << true << QStringList{"focusedSelectedText"} << QStringList{"the"};
    }
    void replacesInTheRecordedWindow() {
        QFETCH(qint64, focusedProcess);
        QFETCH(bool, replaceSucceeds);
        QFETCH(QStringList, accessibilityLog);
        QFETCH(QStringList, pasted);
        PanelRig rig;
        rig.accessibility.setFocused(Accessibility::FocusedText{focusedProcess, QStringLiteral("teh")});
        rig.accessibility.setReplaceSucceeds(replaceSucceeds);
        rig.openFromEditor("teh");
        // Something other than the target is in front at Return, so the panel has to bring back
        // the window it recorded instead of using the one it finds.
        rig.workspace.setFrontmostApplication(kChat);
        rig.typeCorrection("the");
        rig.pressReturn();
        rig.env.clock.advance(CorrectionWindow::kReplaceDelayMs + CorrectionWindow::kActivationWaitMs);
        rig.waitForReplacement();
        QCOMPARE(rig.windows.activated, QList<quint32>{kEditor.window});
        // The whole log is compared, order included: the focus is looked up before anything is
        // written. In the last row a "replace the" entry would mean the correction had gone into
        // the chat.
        QCOMPARE(rig.accessibility.log(), accessibilityLog);
        QCOMPARE(rig.pasted, pasted);
        QVERIFY(rig.logs.contains("📱 Activating Target App: Editor"));
    }

    // `closedAtMs` counts from Return. A window closed at 100 is gone before the delay ends and is
    // not activated; one closed 50 ms after the delay has been activated once; one that stays open
    // but does not come forward runs into the activation limit.
    void nothingIsPastedWhenTheWindowIsNotThere_data() {
        QTest::addColumn<bool>("recorded");
        QTest::addColumn<int>("closedAtMs");  // -1: stays open
        QTest::addColumn<bool>("windowManagerObeys");
        QTest::addColumn<int>("activations");
        QTest::addColumn<QString>("message");
        QTest::newRow("closed before the paste") << true << 100 << true << 0 << CorrectionWindow::windowGoneMessage();
        QTest::newRow("closed while being brought back")
            << true << CorrectionWindow::kReplaceDelayMs + 50 << false << 1 << CorrectionWindow::windowGoneMessage();
        QTest::newRow("never comes to the front")
            << true << -1 << false << 1 << CorrectionWindow::windowNotInFrontMessage();
        QTest::newRow("no window in front at the shortcut") << false << -1 << true << 0
                                                            << CorrectionWindow::noWindowMessage();
    }
    void nothingIsPastedWhenTheWindowIsNotThere() {
        QFETCH(bool, recorded);
        QFETCH(int, closedAtMs);
        QFETCH(bool, windowManagerObeys);
        QFETCH(int, activations);
        QFETCH(QString, message);
        PanelRig rig(windowManagerObeys);
        // The focus events still name the editor's field, wherever the window is.
        rig.accessibility.setFocused(Accessibility::FocusedText{kEditor.processIdentifier, QStringLiteral("teh")});
        // Accessibility would accept the text, so if it stays out, that is because the panel
        // looked at the window first.
        rig.accessibility.setReplaceSucceeds(true);
        QSignalSpy finished(rig.panel.get(), &CorrectionWindow::replacementFinished);
        // Without a front application there is nothing to record, so the panel opens with no
        // target.
        if (!recorded) rig.workspace.setFrontmostApplication(std::nullopt);
        else rig.workspace.setFrontmostApplication(kEditor);
        // openFromEditor() does not serve here, as it puts the editor in front in every case.
        rig.panel->recordTargetWindow();
        rig.panel->show("teh");
        // The chat, where the last dictation went, is in front once the editor is gone.
        rig.workspace.setFrontmostApplication(kChat);
        rig.typeCorrection("the");
        rig.pressReturn();
        if (closedAtMs >= 0) {
            rig.env.clock.advance(closedAtMs);
            rig.windows.windows.remove(kEditor.window);
        }
        // Goes 100 ms past the delay and the limit together, whatever part of them the step above
        // has already used up.
        rig.env.clock.advance(CorrectionWindow::kReplaceDelayMs + CorrectionWindow::kActivationLimitMs + 100);
        rig.waitForReplacement();
        QVERIFY(rig.pasted.isEmpty());
        QVERIFY(!rig.accessibility.log().contains("replace the"));
        QCOMPARE(rig.windows.activated.size(), activations);
        QCOMPARE(rig.toasts, QStringList{CorrectionWindow::notReplacedTitle() + " | " + message});
        // A failure also ends in exactly one signal, carrying false, so a listener is not left
        // waiting.
        QCOMPARE(finished.size(), 1);
        QCOMPARE(finished.first().first().toBool(), false);
        // The rule is kept all the same.
        QCOMPARE(rig.dictionary.replacements().size(), 1);
    }

    // The window manager does not obey here, so the test brings the editor forward itself with one
    // millisecond of the limit left. The panel must therefore keep looking after its first wait
    // and, at the limit, look once more before giving up.
    void theWindowMayTakeUntilTheLimitToComeBack() {
        PanelRig rig(false);
        rig.openFromEditor("teh");
        rig.typeCorrection("the");
        rig.pressReturn();
        rig.env.clock.advance(CorrectionWindow::kReplaceDelayMs + CorrectionWindow::kActivationLimitMs - 1);
        QVERIFY(rig.pasted.isEmpty());
        QVERIFY(rig.toasts.isEmpty());
        rig.workspace.setFrontmostApplication(kEditor);
        rig.env.clock.advance(1);
        rig.waitForReplacement();
        QCOMPARE(rig.pasted, QStringList{"the"});
        QVERIFY(rig.toasts.isEmpty());
    }

    void theBackgroundDragsThePanel() {
        PanelRig rig;
        rig.openFromEditor("teh");
        QWidget* window = rig.panel->window();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        const QPoint start = window->pos();
        // Between the header and the wrong text: background only.
        const QPoint grip(200, 53);
        // Guards the test itself: if a layout change puts a widget under the grip, it fails here
        // with a clear cause and not as a drag that did nothing.
        QCOMPARE(window->childAt(grip), nullptr);
        QTest::mousePress(window, Qt::LeftButton, Qt::NoModifier, grip);
        QTest::mouseMove(window, grip + QPoint(30, 20));
        QTest::mouseRelease(window, Qt::LeftButton, Qt::NoModifier, grip + QPoint(30, 20));
        // The window system may carry out the move a little later, so the position is compared
        // until it fits or time runs out.
        QTRY_COMPARE(window->pos(), start + QPoint(30, 20));
    }

    // openFromEditor() leaves the panel's own process in front, so the second recording sees the
    // panel itself. Taking that as the target would aim the correction at the panel and lose the
    // editor.
    void theShortcutOverThePanelKeepsTheTarget() {
        PanelRig rig;
        rig.openFromEditor("teh");
        // Pressed again while the panel is in front.
        rig.panel->recordTargetWindow();
        rig.panel->show("teh");
        QCOMPARE(rig.panel->targetApplication(), std::optional<RunningApplication>(kEditor));
    }

    // An unset answer and an empty one differ in type but count the same: both keep the old wrong
    // text and log a failure.
    void recapturesFromTheRecordedWindow_data() {
        QTest::addColumn<std::optional<QString>>("answer");
        QTest::addColumn<QString>("wrongAfter");
        QTest::addColumn<QString>("line");
        QTest::newRow("a new selection") << std::optional<QString>("recieve") << "recieve"
                                         << "✅ Manual capture success: <7 chars>";
        QTest::newRow("nothing selected") << std::optional<QString>() << "teh" << "⚠️ Manual capture failed";
        QTest::newRow("an empty selection") << std::optional<QString>("") << "teh" << "⚠️ Manual capture failed";
    }
    void recapturesFromTheRecordedWindow() {
        QFETCH(std::optional<QString>, answer);
        QFETCH(QString, wrongAfter);
        QFETCH(QString, line);
        PanelRig rig;
        rig.openFromEditor("teh");
        rig.typeCorrection("the");
        QTest::mouseClick(rig.button("recaptureButton"), Qt::LeftButton);

        // Out of the way while the editor comes back; the button cannot be pressed again.
        QVERIFY(!rig.panel->isVisible());
        QVERIFY(rig.panel->isCapturing());
        QVERIFY(!rig.button("recaptureButton")->isEnabled());
        QCOMPARE(rig.windows.activated, QList<quint32>{kEditor.window});
        // The disabled button does not stop a direct call. A second capture during the first must
        // be ignored, so the number of activations stays at 1.
        rig.panel->captureSelection();
        QCOMPARE(rig.windows.activated.size(), 1);
        rig.env.clock.advance(CorrectionWindow::kRecaptureWaitMs - 1);
        QCOMPARE(rig.captures, 0);
        // The selection is asked for at kRecaptureWaitMs exactly, one millisecond after the check
        // above found no request.
        rig.env.clock.advance(1);
        QCOMPARE(rig.captures, 1);
        // Asked but not yet answered: the panel counts as capturing until the callback comes.
        QVERIFY(rig.panel->isCapturing());
        rig.pendingCapture(answer);

        QVERIFY(rig.panel->isVisible());
        QVERIFY(!rig.panel->isCapturing());
        QVERIFY(rig.button("recaptureButton")->isEnabled());
        QCOMPARE(rig.panel->wrongText(), wrongAfter);
        // A recapture touches the wrong text only; what the user has typed as the correction is
        // kept.
        QCOMPARE(rig.panel->correctText(), QStringLiteral("the"));
        QVERIFY2(rig.logs.contains(line), qPrintable(rig.logs.lines().join('\n')));
        QVERIFY(!rig.privateTextLogged({QStringLiteral("recieve")}));
    }

    void theRecaptureRecordsTheWindowAgain() {
        PanelRig rig;
        rig.openFromEditor("teh");
        QTest::mouseClick(rig.button("recaptureButton"), Qt::LeftButton);
        // The user had moved on to the chat meanwhile: the chat's selection is the one captured.
        rig.workspace.setFrontmostApplication(kChat);
        rig.env.clock.advance(CorrectionWindow::kRecaptureWaitMs);
        rig.pendingCapture(QStringLiteral("helo"));
        QCOMPARE(rig.panel->targetApplication(), std::optional<RunningApplication>(kChat));
        // The panel is in front again, so from here on only the recorded target can lead back to
        // the chat.
        rig.workspace.setFrontmostApplication(kOwnPanel);
        rig.typeCorrection("hello");
        rig.pressReturn();
        rig.env.clock.advance(CorrectionWindow::kReplaceDelayMs + CorrectionWindow::kActivationWaitMs);
        rig.waitForReplacement();
        // The editor comes from the click on recapture, when it was still the target; the chat
        // comes from the replacement afterwards.
        QCOMPARE(rig.windows.activated, (QList<quint32>{kEditor.window, kChat.window}));
        QCOMPARE(rig.pasted, QStringList{"hello"});
    }

    // A capture has been asked for but not answered when the panel is opened anew. Its answer
    // belongs to the earlier showing and must not overwrite "wrod".
    void aShowingDropsTheAnswerOfAnEarlierRecapture() {
        PanelRig rig;
        rig.openFromEditor("teh");
        QTest::mouseClick(rig.button("recaptureButton"), Qt::LeftButton);
        rig.env.clock.advance(CorrectionWindow::kRecaptureWaitMs);
        rig.openFromEditor("wrod");
        // Still the first showing's callback, since opening the panel asks for no capture and so
        // did not replace it.
        rig.pendingCapture(QStringLiteral("stale"));
        QCOMPARE(rig.panel->wrongText(), QStringLiteral("wrod"));
        QVERIFY(!rig.panel->isCapturing());
    }

    void keysOfTheFields_data() {
        QTest::addColumn<QString>("field");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<bool>("visible");
        QTest::addColumn<QString>("textAfter");
        QTest::addColumn<QString>("selectedAfter");
        QTest::addColumn<QString>("clipboardAfter");
        // Plain ints, as the table's columns are declared; the test casts them back to Qt's types.
        const int ctrl = Qt::ControlModifier, shift = Qt::ShiftModifier;
        // Each field starts as "teh", caret at the end, "e" selected for copy and cut, clipboard "clip".
        QTest::newRow("Escape in the correction") << "correctText" << int(Qt::Key_Escape) << 0 << false << "teh" << "e"
                                                  << "clip";
        // Escape only hides the panel: the text, the selection and the clipboard stay as they
        // were.
        QTest::newRow("Escape in the wrong text") << "wrongText" << int(Qt::Key_Escape) << 0 << false << "teh" << "e"
                                                  << "clip";
        QTest::newRow("Shift+Escape") << "correctText" << int(Qt::Key_Escape) << shift << false << "teh" << "e"
                                      << "clip";
        QTest::newRow("Control+A") << "correctText" << int(Qt::Key_A) << ctrl << true << "teh" << "teh" << "clip";
        QTest::newRow("Control+C") << "wrongText" << int(Qt::Key_C) << ctrl << true << "teh" << "e" << "e";
        // The cut takes the "e" out of "teh", which leaves "th", no selection, and "e" on the
        // clipboard.
        QTest::newRow("Control+X") << "correctText" << int(Qt::Key_X) << ctrl << true << "th" << "" << "e";
        // The paste replaces the selected "e": "t" + "clip" + "h" gives "tcliph".
        QTest::newRow("Control+V") << "wrongText" << int(Qt::Key_V) << ctrl << true << "tcliph" << "" << "clip";
        QTest::newRow("Control+Shift+A is not select-all")
            << "correctText" << int(Qt::Key_A) << (ctrl | shift) << true << "teh" << "e" << "clip";
    }
    void keysOfTheFields() {
        QFETCH(QString, field);
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(bool, visible);
        QFETCH(QString, textAfter);
        QFETCH(QString, selectedAfter);
        QFETCH(QString, clipboardAfter);
        PanelRig rig;
        // The clipboard outlives a rig, so each row sets it first; otherwise the "e" left by the
        // copy and cut rows would be what the paste row inserts.
        QGuiApplication::clipboard()->setText(QStringLiteral("clip"));
        rig.openFromEditor("teh");
        QLineEdit* edit = rig.field(field.toLatin1().constData());
        edit->setFocus();
        // Starts at index 1 and takes one character, the "e" of "teh".
        edit->setSelection(1, 1);
        QTest::keyClick(edit, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QCOMPARE(rig.panel->isVisible(), visible);
        QCOMPARE(edit->text(), textAfter);
        QCOMPARE(edit->selectedText(), selectedAfter);
        QCOMPARE(QGuiApplication::clipboard()->text(), clipboardAfter);
    }

    void picturesOfThePanel_data() {
        QTest::addColumn<QString>("captured");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("name");
        QTest::newRow("a word to correct") << "teh" << "the" << "CorrectionPanel";
        QTest::newRow("nothing captured") << "" << "" << "CorrectionPanelEmpty";
    }
    void picturesOfThePanel() {
        QFETCH(QString, captured);
        QFETCH(QString, typed);
        QFETCH(QString, name);
        PanelRig rig;
        rig.openFromEditor(captured);
        // For the empty row this sets an already empty field to empty, so both rows can share the
        // same steps.
        rig.typeCorrection(typed);
        QVERIFY(QTest::qWaitForWindowExposed(rig.panel->window()));
        QCOMPARE(rig.panel->window()->size(), QSize(CorrectionWindow::kWidth, CorrectionWindow::kHeight));
        const QStringList problems = screen_shot::problems(
            rig.panel->window(), {"Correction Assistant", "Fix a word dictation got wrong", "Cancel", "Save & Replace"});
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join('\n')));
        // Both fields and the buttons lie wholly inside the panel, the buttons above its rounded bottom edge.
        const QRect inside = rig.panel->window()->rect().adjusted(4, 4, -4, -4);
        // The casts give the braced list a single element type; line edits and buttons mixed would
        // not compile.
        for (QWidget* part : {static_cast<QWidget*>(rig.field("wrongText")), static_cast<QWidget*>(rig.field("correctText")),
                              static_cast<QWidget*>(rig.button("cancelButton")),
                              static_cast<QWidget*>(rig.button("saveButton")),
                              static_cast<QWidget*>(rig.button("recaptureButton"))}) {
            // A part may sit in a nested container, where pos() counts from that container;
            // mapTo() gives the place within the panel itself.
            const QRect frame(part->mapTo(rig.panel->window(), QPoint(0, 0)), part->size());
            // The panel is 340 by 180 and the margin 4 on each side, so a part has to lie within x
            // 4 to 335 and y 4 to 175.
            QVERIFY2(inside.contains(frame), qPrintable(part->objectName()));
            // A field's text line with its one-pixel margins; a button's label with its padding.
            const int needed = qobject_cast<QLineEdit*>(part) ? part->fontMetrics().height() + 2 : part->sizeHint().height();
            // A part squeezed by the layout can lie wholly inside the panel and still cut off its
            // own text, so the height is checked separately.
            QVERIFY2(part->height() >= needed, qPrintable(part->objectName()));
        }
        // Read from the widgets, because a placeholder does not show in the picture while its
        // field holds text.
        QCOMPARE(rig.field("wrongText")->placeholderText(), QStringLiteral("Original text"));
        QCOMPARE(rig.field("correctText")->placeholderText(), QStringLiteral("Type the correction..."));
        QCOMPARE(rig.button("recaptureButton")->toolTip(), QStringLiteral("Capture the selection again"));
        // Reached only when the checks above have passed, since a failed QCOMPARE or QVERIFY2
        // returns from the test.
        screen_shot::save(rig.panel->window(), "dictionary", name);
    }
};

// The class is declared in a .cpp file, so its moc output has to be included below, after the
// declaration it refers to.
WT_TEST(TestCorrectionWindow)
#include "TestCorrectionWindow.moc"
