// The Keyboard Shortcuts pane on a real keyboard monitor over a scripted keyboard.
#include "catalogs/LanguageMapper.h"
#include "recording/KeyboardRig.h"
#include "settings/DelaySettingsDialog.h"
#include "settings/HotkeySelectionWindow.h"
#include "settings/KeyboardShortcutsView.h"
#include "settings/SettingsPermissionGate.h"
#include "support/EventDrain.h"
#include "support/FakePermissions.h"
#include "support/ScreenShot.h"
#include "support/SharedControls.h"
#include "support/TestRegistry.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QRegularExpression>
#include <QSlider>
#include <QTest>

using Kind = HotkeyOption::Kind;
using Type = PermissionService::PermissionType;

namespace {
// Adds a permission service with scripted answers to the keyboard rig, which is what the pane's
// gate depends on. Tests seed the settings through the constructor, so that the assignments are
// there before a pane is made.
struct PaneRig : KeyboardRig {
    explicit PaneRig(bool accessibility = true, std::function<void(Defaults&)> settings = {})
        : KeyboardRig(std::move(settings)) {
        // The order matters: the scripted answer is set first, then the service asks for it, then
        // the result is awaited. A pane made afterwards finds a settled status.
        permissions.setAccessibility(accessibility);
        service.checkAllStatuses();
        settlePermissions();
    }
    // Jobs on the service's workers may still use the members below, so they are finished before
    // those members are destroyed.
    ~PaneRig() { settlePermissions(); }
    // A finished job posts its result as an event, and handling that event can start another job.
    // Waiting and draining therefore take turns, and the fixed ten rounds keep a job that restarts
    // itself from hanging the test.
    void settlePermissions() {
        for (int round = 0; round < 10; ++round) {
            service.workers().waitForDone();
            testing_support::drainPostedEvents();
        }
    }
    // Each call makes a new pane on the same store, service and monitor. The pane belongs to the
    // caller and has to be gone before the rig, whose parts it points to.
    std::unique_ptr<KeyboardShortcutsView> pane(bool withMonitor = true) {
        KeyboardShortcutsView::Dependencies d;
        d.defaults = env.defaults.get();
        d.permissions = &service;
        // With withMonitor false the provider still exists but returns null, which is the case
        // tested by withoutAMonitorChangesAreStillStored.
        KeyboardMonitor* running = withMonitor ? keyboard.get() : nullptr;
        d.keyboardMonitor = [running] { return running; };
        d.keyNames = [] { return KeyNames(false); };
        auto view = std::make_unique<KeyboardShortcutsView>(d);
        view->resize(720, 1900);
        return view;
    }
    // Keeps only what the pane itself may write, the mode keys and the delay, so other entries in
    // the store do not disturb the comparison. Sorting makes the result independent of the store's
    // order.
    QStringList storedModeKeys() const {
        QStringList keys;
        for (const QString& key : env.defaults->storedKeys())
            if (key.endsWith(QStringLiteral("_mode_key")) || key == QStringLiteral("LongPressDelay")) keys << key;
        keys.sort();
        return keys;
    }

    // The service receives pointers to this object and to the language mapper, so both are
    // declared before it and outlive it.
    FakePermissions permissions;
    LanguageMapper languageMapper{*env.defaults};
    // The callbacks are stubs: there are no windows to manage, the second does nothing, and
    // opening an address counts as successful without anything being opened.
    PermissionService service{PermissionService::Dependencies{
        &permissions, &languageMapper, env.defaults.get(), &env.clock,
        [] { return QList<PermissionService::ManagedWindow>{}; }, [](Type, const QString&, const QString&) {},
        [](const QUrl&) { return true; }}};
};

// Keeps the order of the given kinds. Comparing such a list with a menu therefore checks the
// sequence of the entries too, not just which ones are present.
QList<HotkeyOption> options(std::initializer_list<Kind> kinds) {
    QList<HotkeyOption> list;
    for (Kind k : kinds) list << HotkeyOption(k);
    return list;
}

// Reads the kind stored with each entry instead of its label, so the result does not depend on how
// a key is named on this keyboard.
QList<HotkeyOption> pickerOptions(QComboBox* picker) {
    QList<HotkeyOption> list;
    for (int i = 0; i < picker->count(); ++i) list << HotkeyOption(static_cast<Kind>(picker->itemData(i).toInt()));
    return list;
}

// Writes one raw value per mode in the fixed order of the list below; note that action comes
// before translation. The argument must hold five entries, and a "-" leaves that mode's setting
// untouched.
void setAll(Defaults& d, const QStringList& five) {
    const QStringList keys{"transcription_mode_key", "processing_mode_key", "action_mode_key", "translation_mode_key",
                           "screen_intelligence_mode_key"};
    for (int i = 0; i < 5; ++i)
        if (five[i] != "-") d.set(keys[i], five[i]);
}
}  // namespace

// The expected column of availableKeys carries this list through Qt's meta-type system, which
// needs the type declared first.
Q_DECLARE_METATYPE(QList<HotkeyOption>)

class TestKeyboardShortcutsView : public QObject {
    Q_OBJECT
private slots:
    void availableKeys_data();
    void availableKeys();
    void pickingAKeyStoresItAndTellsTheMonitor();
    void openingThePaneWritesNothing();
    void delaySliderStoresAndAppliesItsEnds();
    void gateFollowsTheAccessibilityStatus();
    void screenIntelligenceNeedsItsSwitch();
    void buttonsOpenTheDialogAndTheCaptureWindow();
    void withoutAMonitorChangesAreStillStored();
    void screenShots();
};

// A mode is offered none, its own key and each key no other mode holds. In the mixed selection
// function, right option and left command are taken, which leaves five of the eight options.
// Processing gets its own right option back and so sees six.
void TestKeyboardShortcutsView::availableKeys_data() {
    QTest::addColumn<QStringList>("selections");  // transcription, processing, action, translation, screen
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QList<HotkeyOption>>("expected");
    const QStringList mixed{"function", "right_option", "none", "left_command", "none"};
    QTest::newRow("processing keeps its own key, not the others'")
        << mixed << "processing"
        << options({Kind::none, Kind::leftControl, Kind::leftOption, Kind::rightCommand, Kind::rightOption,
                    Kind::rightShift});
    // Action holds none, so it has no key of its own to get back and sees just the five that are
    // left.
    QTest::newRow("action sees every held key withheld")
        << mixed << "action" << options({Kind::none, Kind::leftControl, Kind::leftOption, Kind::rightCommand, Kind::rightShift});
    // None does not count as a held key. Although the other four modes have it too, it remains on
    // offer.
    QTest::newRow("all none offers all eight")
        << QStringList{"none", "none", "none", "none", "none"} << "translation"
        << options({Kind::none, Kind::function, Kind::leftControl, Kind::leftOption, Kind::leftCommand,
                    Kind::rightCommand, Kind::rightOption, Kind::rightShift});
    // Transcription and processing both hold right option. Each sees it as taken by the other, so
    // it is missing from both menus and seven options remain.
    const QStringList clash{"right_option", "right_option", "none", "none", "none"};
    QTest::newRow("a key held twice is offered to neither (transcription)")
        << clash << "transcription"
        << options({Kind::none, Kind::function, Kind::leftControl, Kind::leftOption, Kind::leftCommand,
                    Kind::rightCommand, Kind::rightShift});
    QTest::newRow("a key held twice is offered to neither (processing)")
        << clash << "processing"
        << options({Kind::none, Kind::function, Kind::leftControl, Kind::leftOption, Kind::leftCommand,
                    Kind::rightCommand, Kind::rightShift});
    // Mode names are compared exactly. The capital T matches no mode, so no selection is treated
    // as the caller's own and function is withheld as well, which gives the same five as for
    // action.
    QTest::newRow("an unknown mode name withholds all five")
        << mixed << "Transcription" << options({Kind::none, Kind::leftControl, Kind::leftOption, Kind::rightCommand, Kind::rightShift});
}

void TestKeyboardShortcutsView::availableKeys() {
    QFETCH(QStringList, selections);
    QFETCH(QString, mode);
    QFETCH(QList<HotkeyOption>, expected);
    PaneRig rig(true, [&](Defaults& d) { setAll(d, selections); });
    auto pane = rig.pane();
    // The pane is not shown in this test, so the stored assignments are loaded by an explicit
    // call.
    pane->loadCurrentKeyAssignments();
    QCOMPARE(pane->getAvailableKeys(mode), expected);
    // An unknown mode name has no menu, so only the list is checked there. For a real mode the
    // menu must offer exactly that list in the same order.
    if (QComboBox* picker = pane->picker(mode)) QCOMPARE(pickerOptions(picker), expected);
}

void TestKeyboardShortcutsView::pickingAKeyStoresItAndTellsTheMonitor() {
    PaneRig rig(true, [](Defaults& d) { setAll(d, {"function", "right_option", "none", "left_command", "none"}); });
    auto pane = rig.pane();
    pane->show();
    QVERIFY(pane->isShowingSettings());
    QCOMPARE(pane->translationKey(), HotkeyOption(Kind::leftCommand));
    // Drops the lines written while loading, so the log checks below can only be met by the pick
    // itself.
    rig.logs.clear();

    QComboBox* translation = pane->picker("translation");
    // The menu leaves out keys taken by other modes, so an entry's position changes with the
    // selections. It is looked up by its kind instead of being assumed.
    const int rightShift = translation->findData(int(Kind::rightShift));
    QCOMPARE(translation->itemText(rightShift), QString("Right Shift"));
    // Qt emits activated only for a choice made by the user, so raising it stands for a real pick.
    // Setting the index from code would emit a different signal.
    translation->activated(rightShift);
    QCOMPARE(rig.env.defaults->stringOr("translation_mode_key"), QString("right_shift"));
    QVERIFY(rig.logs.contains("🎯 Translation key updated to: Right Shift (⇧)"));
    QVERIFY(rig.logs.contains("💾 Saved translation key: Right Shift (⇧)"));
    // Counts modes with a key: function for transcription, right option for processing and now
    // right shift for translation. The two modes set to none are left out.
    QVERIFY(rig.logs.contains("✅ Key mappings updated: 3 modes assigned"));
    // The running monitor has to know the new key at once, without a restart. The store alone
    // would not show that.
    QCOMPARE(rig.keyboard->keyMappings().value(KeyUsed::Kind::rightShiftKey), ProcessingMode::translation);
    // Taken from the other four menus, given back by the old one.
    for (const QString mode : {"transcription", "processing", "action", "screen_intelligence"}) {
        QVERIFY2(!pickerOptions(pane->picker(mode)).contains(HotkeyOption(Kind::rightShift)), qPrintable(mode));
        QVERIFY2(pickerOptions(pane->picker(mode)).contains(HotkeyOption(Kind::leftCommand)), qPrintable(mode));
    }
    // The hints use the short name from the menu, "Right Shift", while the log lines above carry
    // the display name with its symbol.
    QCOMPARE(pane->hints("translation"), QStringList({"• Hold Right Shift: Record and translate to English",
                                                       "• Double-tap Right Shift: Hands-free translation mode"}));
    // Each entry of keys() is one drawn cap. A double tap is two caps with the same name, which is
    // why "Right Control Right Control" appears below.
    QStringList summary;
    for (ShortcutRow* row : pane->summaryRows()) summary << row->keys().join(' ') + " = " + row->description();
    // The stored function key reads as Right Control and right option as Right Alt, following this
    // keyboard. Action has no key and gets a single line, and screen intelligence has none at all.
    QCOMPARE(summary, QStringList({"Right Control = Transcription Mode",
                                   "Right Control Right Control = Hands-free Transcription",
                                   "Right Alt = Processing Mode (AI)", "Right Alt Right Alt = Hands-free Processing",
                                   "Not assigned = Action Mode", "Right Shift = Translation Mode",
                                   "Right Shift Right Shift = Hands-free Translation",
                                   "Shift Super W = Smart Correction"}));
    // One name for the trigger key on the whole page: the picker's, in the hints, the caps
    // and the recording hotkey's line alike.
    QStringList texts{pane->recordingHotkeyText()};
    // Collects the texts of every label on the page, so a label added later is covered by the
    // naming check without a change here.
    for (QLabel* label : pane->findChildren<QLabel*>()) texts << label->text();
    for (const QString mode : {"transcription", "processing", "action", "translation", "screen_intelligence"})
        texts << pane->picker(mode)->currentText();
    for (ShortcutRow* row : pane->summaryRows()) texts << row->keys();
    QCOMPARE(pane->picker("transcription")->currentText(), QString("Right Control"));
    QVERIFY(texts.contains("• Hold Right Control: Start recording, release to transcribe"));
    QVERIFY(texts.contains("Hotkey: Right Control"));
    // The word boundaries matter: they catch "Ctrl" or "fn" standing alone but not the same
    // letters inside a longer word.
    for (const QString& text : texts)
        QVERIFY2(!text.contains(QRegularExpression("\\bCtrl\\b|\\bfn\\b")), qPrintable(text));
    // The widest caps fit their column: every description starts past every row's caps.
    for (ShortcutRow* row : pane->summaryRows())
        for (ShortcutRow* other : pane->summaryRows())
            QVERIFY(row->layout()->contentsMargins().left() > other->capsWidth());
    // A mode without a key says so in words, once, where a dash would read as a lost name.
    QCOMPARE(pane->hints("action"), QStringList({"• Not assigned: choose a key above",
                                                 "• Select text first for better AI understanding"}));
    QCOMPARE(pane->hints("screen_intelligence"), QStringList({"• Not assigned: choose a key above"}));

    // None gives the key back.
    translation->activated(translation->findData(int(Kind::none)));
    // Choosing none writes the text "none" and does not remove the entry, so it stays distinct
    // from a mode that was never set.
    QCOMPARE(rig.env.defaults->stringOr("translation_mode_key"), QString("none"));
    QVERIFY(pickerOptions(pane->picker("action")).contains(HotkeyOption(Kind::rightShift)));
    // A hands-free line without a key shows one cap, not the same words twice.
    QComboBox* processing = pane->picker("processing");
    processing->activated(processing->findData(int(Kind::none)));
    // The caps are joined with a bar here, so two caps would read "Not assigned|Not assigned" and
    // could not be mistaken for one.
    QStringList unbound;
    for (ShortcutRow* row : pane->summaryRows())
        if (row->description().contains("Processing")) unbound << row->keys().join('|') + " = " + row->description();
    QCOMPARE(unbound, QStringList({"Not assigned = Processing Mode (AI)", "Not assigned = Hands-free Processing"}));
}

void TestKeyboardShortcutsView::openingThePaneWritesNothing() {
    // Nothing stored but a delay beyond the slider's end.
    PaneRig rig(true, [](Defaults& d) { d.set("LongPressDelay", 3.0); });
    // Differs from the stored 3.0 and from the slider's end at 2.0. If loading the pane passed a
    // delay on to the monitor, the check below would notice either value.
    rig.keyboard->longPressDelay = 0.4;
    auto pane = rig.pane();
    pane->show();
    QVERIFY(pane->isShowingSettings());
    // The placeholders (processing right Option, action right Shift) give way to the stored
    // assignments, and loading writes none of them back.
    QCOMPARE(pane->processingKey(), HotkeyOption(Kind::none));
    QCOMPARE(pane->actionKey(), HotkeyOption(Kind::none));
    // Only the seeded entry may be there. Filling the menus changes their selection, and if that
    // were taken for a user's pick, mode keys would appear in this list.
    QCOMPARE(rig.storedModeKeys(), QStringList({"LongPressDelay"}));
    // The slider cannot go past step 20, which is 2.0 seconds. Were this forced change handled
    // like a user's, it would overwrite the stored 3.0.
    QCOMPARE(rig.env.defaults->doubleOr("LongPressDelay", 0), 3.0);
    // The text shows the stored delay, not the slider's position, so the two differ for a value
    // out of range.
    QCOMPARE(pane->delayText(), QString("3.0 seconds"));
    QCOMPARE(pane->delaySlider()->value(), 20);
    QCOMPARE(rig.keyboard->longPressDelay, 0.4);
    QVERIFY(!rig.logs.contains("⚠️ Could not access KeyboardMonitor - changes will apply after restart"));
    // Shown again: still nothing written.
    pane->hide();
    pane->show();
    QCOMPARE(rig.storedModeKeys(), QStringList({"LongPressDelay"}));
}

void TestKeyboardShortcutsView::delaySliderStoresAndAppliesItsEnds() {
    PaneRig rig;
    auto pane = rig.pane();
    pane->show();
    // Nothing is stored yet, so this is the default delay.
    QCOMPARE(pane->delayText(), QString("0.1 seconds"));
    struct End {
        int step;
        double seconds;
        const char* text;
    };
    // A step is a tenth of a second, so step 5 gives 0.5. The upper end comes first on purpose of
    // the signal: the slider starts at the default of 0.1 seconds, and setting a slider to the
    // value it already has reports no change, so nothing would be stored.
    for (const End& end : {End{20, 2.0, "2.0 seconds"}, End{1, 0.1, "0.1 seconds"}, End{5, 0.5, "0.5 seconds"}}) {
        pane->delaySlider()->setValue(end.step);
        // The fallback of -1 equals none of the expected delays, so a missing entry cannot pass
        // for a stored one.
        QCOMPARE(rig.env.defaults->doubleOr("LongPressDelay", -1), end.seconds);
        QCOMPARE(rig.keyboard->longPressDelay, end.seconds);
        QCOMPARE(pane->delayText(), QString(end.text));
    }
    QVERIFY(rig.logs.contains("🎯 Long press delay updated to: 0.5s"));
    QVERIFY(rig.logs.contains("✅ KeyboardMonitor updated with new delay immediately"));
}

void TestKeyboardShortcutsView::gateFollowsTheAccessibilityStatus() {
    PaneRig rig(false);
    auto pane = rig.pane();
    pane->show();
    QVERIFY(!pane->isShowingSettings());
    QVERIFY(pane->gate()->isVisible());
    QVERIFY(pane->gate()->checkButton()->isEnabled());
    // The pane still reads the stored assignments behind the gate.
    QCOMPARE(pane->actionKey(), HotkeyOption(Kind::none));
    // Changing the scripted answer does not reach the pane by itself. The service has to ask
    // again, which the button click causes.
    rig.permissions.setAccessibility(true);
    pane->gate()->checkButton()->click();
    // While the answer is being found the button spins and cannot be pressed again.
    QVERIFY(pane->gate()->isChecking());
    QVERIFY(!pane->gate()->checkButton()->isEnabled());
    // No events were handled since the click, so the checks above could still see the waiting
    // state. The answer arrives only now.
    rig.settlePermissions();
    QVERIFY(pane->isShowingSettings());
    // The permission can also be taken away while the pane is open. This time the service is asked
    // directly, without the button, and the pane has to follow its status.
    rig.permissions.setAccessibility(false);
    rig.service.checkAllStatuses();
    rig.settlePermissions();
    QVERIFY(!pane->isShowingSettings());
    // Neither opening nor closing the gate may write an assignment, so the store still holds none.
    QCOMPARE(rig.storedModeKeys(), QStringList());
}

void TestKeyboardShortcutsView::screenIntelligenceNeedsItsSwitch() {
    for (const bool allowed : {false, true}) {
        PaneRig rig(true, [allowed](Defaults& d) { d.set("allow_screenshot_for_screen_intelligence", allowed); });
        auto pane = rig.pane();
        pane->show();
        QCOMPARE(pane->picker("screen_intelligence")->isEnabled(), allowed);
        // The notice exists only while the switch is off; with the switch on it is not created at
        // all rather than hidden.
        QCOMPARE(pane->findChild<QLabel*>("screenIntelligenceNotice") != nullptr, !allowed);
        // Read once, at creation.
        rig.env.defaults->set("allow_screenshot_for_screen_intelligence", !allowed);
        pane->hide();
        pane->show();
        // Hiding and showing do not read the switch again. The menu keeps the state from its
        // creation although the store now holds the opposite.
        QCOMPARE(pane->picker("screen_intelligence")->isEnabled(), allowed);
    }
}

void TestKeyboardShortcutsView::buttonsOpenTheDialogAndTheCaptureWindow() {
    PaneRig rig;
    auto pane = rig.pane();
    pane->show();
    // The dialog opens window-modal and the click returns at once (no nested loop).
    pane->delayDialogButton()->click();
    auto* dialog = pane->findChild<QDialog*>("delaySettingsDialog");
    QVERIFY(dialog);
    QVERIFY(dialog->isVisible());
    QCOMPARE(dialog->windowModality(), Qt::WindowModal);
    // The pointer turns null when the dialog is deleted. That need not happen inside reject(), so
    // the check is repeated while events are handled.
    QPointer<QDialog> gone(dialog);
    dialog->reject();
    QTRY_VERIFY(!gone);

    pane->hotkeyButton()->click();
    HotkeySelectionWindow* capture = nullptr;
    // The capture window is a window of its own, so it is searched among the application's
    // top-level widgets. The visibility test skips any that are closed but not yet deleted.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* c = qobject_cast<HotkeySelectionWindow*>(w); c && c->isVisible()) capture = c;
    QVERIFY(capture);
    QCOMPARE(capture->windowTitle(), QString("Hotkey Settings"));
    QVERIFY(capture->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    QPointer<HotkeySelectionWindow> closed(capture);
    capture->close();
    QTRY_VERIFY(!closed);
    // Closing the capture window without a choice leaves the hotkey line at the default.
    QCOMPARE(pane->recordingHotkeyText(), QString("Hotkey: Right Control"));
}

void TestKeyboardShortcutsView::withoutAMonitorChangesAreStillStored() {
    PaneRig rig;
    auto pane = rig.pane(false);
    pane->show();
    // Selects by kind directly instead of through the menu's signal; the choice has to be stored
    // even though no monitor can take it.
    pane->select("processing", Kind::leftOption);
    QCOMPARE(rig.env.defaults->stringOr("processing_mode_key"), QString("left_option"));
    pane->delaySlider()->setValue(7);
    // Step 7 stands for 0.7 seconds. QCOMPARE allows a tiny difference between doubles, so the
    // rounding of the division does not matter.
    QCOMPARE(rig.env.defaults->doubleOr("LongPressDelay", 0), 0.7);
    // One warning for the key and one for the delay. The exact count also shows that opening the
    // pane without a monitor gives no warning.
    QCOMPARE(rig.logs.lines().count("⚠️ Could not access KeyboardMonitor - changes will apply after restart"), 2);
}

void TestKeyboardShortcutsView::screenShots() {
    PaneRig rig(true, [](Defaults& d) {
        // Action and screen intelligence without a key.
        setAll(d, {"function", "right_option", "none", "right_shift", "none"});
        d.set("LongPressDelay", 0.5);
    });
    auto pane = rig.pane();
    // Takes the height the pane asks for, so the whole page fits into the picture.
    pane->resize(700, pane->sizeHint().height());
    pane->show();
    QApplication::processEvents();
    screen_shot::save(pane.get(), "settings", "KeyboardShortcuts");
    // The listed texts cover assigned and unassigned modes. The last one is the notice for screen
    // intelligence, which appears because its switch is not set in this store.
    QCOMPARE(screen_shot::problems(pane.get(), {"Press & Hold Delay", "0.5 seconds", "Long-Press Delay…",
                                                "Record Hotkey…", "Transcription Mode",
                                                "• Hold Right Alt: Start recording, release to process with AI",
                                                "• Double-tap Right Shift: Hands-free translation mode",
                                                "• Not assigned: choose a key above",
                                                "• Select text first for better AI understanding", "Tips",
                                                "Please enable Screen Intelligence in Settings → Screen Intelligence to select a key."}),
             QStringList());
    QCOMPARE(screen_shot::styleProblems(pane.get()), QStringList());
    // Two lists of findings are joined, so the comparison passes only when both are empty.
    QCOMPARE(platformLookControls(pane.get()) + offColourSwitches(pane.get()), QStringList());

    // A second rig without the permission, since the gate replaces the settings and needs a
    // picture of its own. The first rig and its pane stay alive beside it.
    PaneRig gated(false);
    auto gate = gated.pane();
    gate->resize(700, 520);
    gate->show();
    QApplication::processEvents();
    screen_shot::save(gate.get(), "settings", "KeyboardShortcutsGate");
    QCOMPARE(screen_shot::problems(gate.get(), {"Accessibility Access Required", "Accessibility Permission Required",
                                                "Open Settings", "Check Permission"}),
             QStringList());
    QCOMPARE(screen_shot::styleProblems(gate.get()), QStringList());
}

WT_TEST(TestKeyboardShortcutsView)
#include "TestKeyboardShortcutsView.moc"
