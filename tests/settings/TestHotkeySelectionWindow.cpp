// The hotkey capture window on a real keyboard monitor over a scripted keyboard.
#include "account/FakeAlertPresenter.h"
#include "recording/KeyboardRig.h"
#include "settings/HotkeySelectionWindow.h"
#include "support/ScreenShot.h"
#include "support/TestRegistry.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QTest>

namespace {
// Codes fed to the scripted keyboard. 15 is the code that displayNames expects to be called R, and
// kUnmapped comes to 4287, which the capture has to refuse even with a modifier held.
constexpr std::uint16_t kR = 15, kEscape = 53, kUnmapped = 0x1000 + 191;

// Puts the window on the monitor of KeyboardRig and records what it reports: alerts, pause calls
// and chosen hotkeys. Several callbacks hold a pointer to the rig itself, so a rig must stay where
// it was built.
struct CaptureRig : KeyboardRig {
    CaptureRig() {
        HotkeySelectionWindow::Dependencies d;
        d.defaults = env.defaults.get();
        KeyboardMonitor* running = keyboard.get();
        d.keyboardMonitor = [running] { return running; };
        // The same KeyNames(false) is used by displayNames, so the labels expected in the window
        // follow the names checked there.
        d.keyNames = [] { return KeyNames(false); };
        d.alerts = &alerts;
        // Each call is appended, not just the latest state kept. Tests can thus compare the whole
        // sequence, and a doubled or missing resume shows up.
        d.pauseGlobalShortcuts = [this](bool paused) { pauses << paused; };
        // Reads the member at every call, so a test can change the active state in the middle of a
        // capture.
        d.isActive = [this] { return active; };
        window = std::make_unique<HotkeySelectionWindow>(d);
        window->onHotkeySelected = [this](const HotkeyConfiguration& h) { selected << h.displayName; };
    }
    // The window holds pointers into the rig, to the alerts, the store and the monitor. It is
    // destroyed here while all of them, including those of the base class, still exist.
    ~CaptureRig() { window.reset(); }
    // Super Shift R on the scripted keyboard.
    void superShiftR() {
        // Command goes down before Shift, yet the tests expect "Shift Super R": the name follows a
        // fixed order of modifiers, not the order of pressing. All keys are released again, so no
        // modifier is left held for the next step.
        press(keys::leftCommand);
        press(keys::leftShift);
        press(kR);
        release(kR);
        release(keys::leftShift);
        release(keys::leftCommand);
    }

    FakeAlertPresenter alerts;
    QList<bool> pauses;
    // Answer given to the window when it asks whether it is the active one. Set to false, it plays
    // the part of another window in front.
    bool active = true;
    // Display names handed to onHotkeySelected. It stays empty as long as nothing was saved
    // successfully.
    QStringList selected;
    // Declared last, so that it would be destroyed before the members it points to even without
    // the explicit reset.
    std::unique_ptr<HotkeySelectionWindow> window;
};
}  // namespace

class TestHotkeySelectionWindow : public QObject {
    Q_OBJECT
private slots:
    // The flags add up bit by bit. 0x20000 is Shift, 0x40000 Ctrl, 0x80000 Alt and 0x100000 Super,
    // so 0x120000 reads "Shift Super" and 0x1E0000 names all four. Modifiers come first, always as
    // Ctrl, Alt, Shift, Super, and the key comes last.
    void displayNames_data() {
        QTest::addColumn<int>("code");
        QTest::addColumn<qulonglong>("flags");
        QTest::addColumn<QString>("name");
        QTest::newRow("Super Shift R") << 15 << qulonglong(0x120000) << "Shift Super R";
        QTest::newRow("all four in order") << 0 << qulonglong(0x1E0000) << "Ctrl Alt Shift Super A";
        QTest::newRow("digits and punctuation") << 18 << qulonglong(0x40000) << "Ctrl 1";
        QTest::newRow("named keys") << 49 << qulonglong(0x80000) << "Alt Space";
        QTest::newRow("arrows") << 126 << qulonglong(0x100000) << "Super Up Arrow";
        // The name appears twice because it is built from two parts: once for the flag 0x800000
        // and once for the key with code 63.
        QTest::newRow("fn as this keyboard has it") << 63 << qulonglong(0x800000) << "Right Control Right Control";
        // A code without a name is still shown, as the word Key and its number, rather than as an
        // empty text.
        QTest::newRow("an unnamed code") << 122 << qulonglong(0x20000) << "Shift Key 122";
    }
    void displayNames() {
        QFETCH(int, code);
        QFETCH(qulonglong, flags);
        QFETCH(QString, name);
        QCOMPARE(HotkeyConfiguration::getDisplayName(std::uint16_t(code), flags, KeyNames(false)), name);
    }

    void superShiftRIsCapturedAndSaved() {
        CaptureRig rig;
        rig.window->show();
        QCOMPARE(rig.window->size(), QSize(480, 450));
        // Nothing is stored at this point, so the label shows the default hotkey under the name
        // this keyboard gives it.
        QCOMPARE(rig.window->currentHotkeyLabel()->text(), QString("Current: Right Control"));
        QVERIFY(!rig.window->saveButton()->isEnabled());
        rig.window->captureButton()->click();
        QVERIFY(rig.window->isCapturing());
        QVERIFY(rig.keyboard->hasKeyCapture());
        // The shortcuts are paused as soon as the capture starts, before a key arrives. Otherwise
        // a combination already in use could fire while the user is trying it.
        QCOMPARE(rig.pauses, QList<bool>({true}));
        rig.superShiftR();
        QVERIFY(!rig.window->isCapturing());
        QCOMPARE(rig.window->currentHotkeyLabel()->text(), QString("New: Shift Super R"));
        QVERIFY(rig.window->saveButton()->isEnabled());
        // The resume comes with the accepted combination and does not wait for Save.
        QCOMPARE(rig.pauses, QList<bool>({true, false}));
        QVERIFY(!rig.keyboard->hasKeyCapture());
        // Only the accepted combination reaches the log.
        QVERIFY(rig.logs.contains("✅ Valid hotkey captured: Shift Super R"));
        // Goes through every log line, not just the last, because a raw key code anywhere would
        // reveal what was typed.
        for (const QString& line : rig.logs.lines()) QVERIFY2(!line.contains("keyCode"), qPrintable(line));

        rig.window->saveButton()->click();
        // Compares parsed objects, so the order of the fields in the stored text does not matter.
        // The flags are written in decimal: 1179648 is 0x120000, that is 1048576 for Super plus
        // 131072 for Shift.
        const QJsonObject stored = QJsonDocument::fromJson(*rig.env.defaults->dataValue("RecordingHotkey")).object();
        QCOMPARE(stored, QJsonObject({{"keyCode", 15}, {"modifierFlagsRawValue", 1179648}, {"displayName", "Shift Super R"}}));
        QCOMPARE(rig.selected, QStringList({"Shift Super R"}));
        QCOMPARE(rig.alerts.shown.size(), 1);
        QCOMPARE(rig.alerts.shown[0].title, QString("Hotkey Updated"));
        QCOMPARE(rig.alerts.shown[0].text, QString("Recording hotkey set to: Shift Super R"));
        // The window closes itself after a successful save. aFailedStoreSaysSoAndKeepsTheWindow
        // covers the opposite case.
        QVERIFY(!rig.window->isVisible());
    }

    void refusedKeysKeepTheCaptureGoing() {
        CaptureRig rig;
        rig.window->show();
        rig.window->captureButton()->click();
        // A modifier alone changes nothing; a bare letter asks for a modifier.
        rig.press(keys::leftShift);
        rig.release(keys::leftShift);
        QVERIFY(rig.alerts.shown.isEmpty());
        rig.press(kR);
        rig.release(kR);
        QCOMPARE(rig.alerts.shown.size(), 1);
        QCOMPARE(rig.alerts.shown[0].title, QString("Invalid Hotkey"));
        // The alert does not end the capture, so the user can try again without another click on
        // the button.
        QVERIFY(rig.window->isCapturing());
        // A key of this keyboard without a program code is refused.
        rig.press(keys::leftControl);
        // Left Control is held down here, so the refusal can only come from the key code and not
        // from a missing modifier.
        rig.press(kUnmapped);
        rig.release(kUnmapped);
        rig.release(keys::leftControl);
        QVERIFY(rig.window->isCapturing());
        QVERIFY(!rig.window->capturedHotkey());
        // Escape ends the capture, not the window.
        rig.press(kEscape);
        rig.release(kEscape);
        QVERIFY(!rig.window->isCapturing());
        QVERIFY(rig.window->isVisible());
        QVERIFY(!rig.window->saveButton()->isEnabled());
        // This press goes through Qt to the window and not through the scripted keyboard. With the
        // capture over, Escape has its usual meaning again and closes the window.
        QTest::keyClick(rig.window.get(), Qt::Key_Escape);
        QVERIFY(!rig.window->isVisible());
        QVERIFY(rig.selected.isEmpty());
        // Closing without a save leaves the store without an entry, so the default hotkey stays in
        // force.
        QVERIFY(!rig.env.defaults->contains("RecordingHotkey"));
    }

    void noDictationStartsAndOtherWindowsKeepTheirKeys() {
        CaptureRig rig;
        rig.window->show();
        rig.window->captureButton()->click();
        // The trigger key during a capture records nothing.
        rig.press(keys::function);
        // Time passes between press and release, so the check below covers a long hold as well as
        // the press and the release themselves.
        rig.env.clock.advance(1000);
        rig.release(keys::function);
        QCOMPARE(rig.coldStarts(), 0);
        // Another window is active: the capture takes nothing and the watch works as always.
        rig.active = false;
        rig.superShiftR();
        QVERIFY(rig.window->isCapturing());
        QVERIFY(!rig.window->capturedHotkey());
        rig.press(keys::function);
        // The counter was 0 after the same key was pressed during the active capture. It rises on
        // the press alone, before the release.
        QCOMPARE(rig.coldStarts(), 1);
        rig.release(keys::function);
        // Closing ends the capture and gives the shortcuts back.
        rig.window->close();
        QVERIFY(!rig.keyboard->hasKeyCapture());
        // Exactly one pause and one resume for the whole test: neither the keys ignored meanwhile
        // nor the closing may add another call.
        QCOMPARE(rig.pauses, QList<bool>({true, false}));
    }

    void ownKeysAreSwallowedDuringACapture() {
        CaptureRig rig;
        rig.window->show();
        rig.window->captureButton()->click();
        // Return would press Save, Escape would close: neither reaches the window.
        rig.window->saveButton()->setFocus();
        // Sent to the window through Qt, past the monitor. The window must swallow it without
        // acting on it, which is why the capture is still running afterwards: only an Escape seen
        // by the monitor ends it.
        QTest::keyClick(rig.window.get(), Qt::Key_Escape);
        QVERIFY(rig.window->isVisible());
        QVERIFY(rig.window->isCapturing());
    }

    void aFailedStoreSaysSoAndKeepsTheWindow() {
        CaptureRig rig;
        rig.window->show();
        rig.window->captureButton()->click();
        rig.superShiftR();
        // The settings file's place taken by a folder: the write cannot land.
        rig.env.defaults->setBeforeFileWriteForTesting([](const QString& path) {
            // The file has to go first, because mkpath cannot create a folder where a file stands.
            // The inner folder keeps the place from being an empty folder.
            QFile::remove(path);
            QDir().mkpath(path + QStringLiteral("/blocked"));
        });
        rig.window->saveButton()->click();
        // The hook is taken out again, so that it acts on no write after this one.
        rig.env.defaults->setBeforeFileWriteForTesting(nullptr);
        QVERIFY(rig.window->isVisible());
        QVERIFY(rig.selected.isEmpty());
        // The alert is reserved for success. The failure is told by a label inside the window,
        // which stays open for another try.
        QVERIFY(rig.alerts.shown.isEmpty());
        auto* error = rig.window->findChild<QLabel*>("saveError");
        QVERIFY(error && error->isVisible());
        QCOMPARE(error->text(), QString("The hotkey could not be saved. Please try again."));
        // Removes the folder put in place of the settings file, together with its content, so
        // nothing of the blockade is left behind.
        QDir(rig.env.defaults->filePath()).removeRecursively();
    }

    void withoutTheWatchTheWindowSaysWhy() {
        CaptureRig rig;
        // The monitor still exists but no longer watches. The click must then be refused with a
        // reason, since a capture started now would wait for keys that never come.
        rig.keyboard->stopMonitoring();
        rig.window->show();
        rig.window->captureButton()->click();
        QVERIFY(!rig.window->isCapturing());
        QCOMPARE(rig.window->instructionLabel()->text(),
                 QString("Keys cannot be read yet: allow Wispertail to watch the keyboard first"));
    }

    void screenShots() {
        CaptureRig rig;
        rig.window->show();
        rig.window->captureButton()->click();
        rig.superShiftR();
        // Pending layout and paint events have to run before the picture is taken, or it could
        // show the window as it was before the capture.
        QApplication::processEvents();
        screen_shot::save(rig.window.get(), "settings", "HotkeyCapture");
        // While capturing, the longer instruction still shows whole.
        rig.window->captureButton()->click();
        QApplication::processEvents();
        screen_shot::save(rig.window.get(), "settings", "HotkeyCaptureCapturing");
        // Both checks return a list of what they find wrong, so an empty list is the passing
        // result and a failure prints the findings.
        QCOMPARE(screen_shot::problems(rig.window.get(), {"Press any key combination now (Escape to cancel)",
                                                          "Press key combination..."}),
                 QStringList());
        // A click during a capture ends it. The label checked next still reads "New: Shift Super
        // R", so breaking off a second capture keeps the combination caught by the first.
        rig.window->captureButton()->click();
        QCOMPARE(screen_shot::problems(rig.window.get(),
                                       {"Set Recording Hotkey", "New: Shift Super R",
                                        "Click 'Capture Hotkey' and press your desired key combination", "Capture Hotkey", "Cancel", "Save",
                                        "Global Shortcuts", "Smart Correction: Shift Super W",
                                        "Use modifier keys (Super, Alt, Ctrl, Shift) to avoid conflicts"}),
                 QStringList());
        QCOMPARE(screen_shot::styleProblems(rig.window.get()), QStringList());
    }
};

WT_TEST(TestHotkeySelectionWindow)
#include "TestHotkeySelectionWindow.moc"
