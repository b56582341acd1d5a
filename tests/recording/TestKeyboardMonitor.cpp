/*
 * Feeds simulated key events to a keyboard monitor and checks which recording steps follow. Events
 * enter through the rig's press and release, or as raw events through its source, and the return
 * value tells whether the monitor swallowed them. The monitor maps the key to a mode and drives
 * the recorder, whose cold starts, confirmations, stops and cancels the rig counts. Tests move
 * time on with run or the clock, so long presses, the watchdog and permission polling can be
 * checked at chosen moments. Settings are either handed to the rig as a function or written to its
 * defaults later.
 */
#include "recording/KeyboardRig.h"
#include "onboarding/OnboardingKeyboardDelegate.h"
#include "support/TestRegistry.h"

#include <QTest>

namespace {
// Handed to the rig's constructor, so the setting is in place without a separate step in the test.
void rightOptionTranscribes(Defaults& d) { d.set(QStringLiteral("transcription_mode_key"), QStringLiteral("right_option")); }

// Writes each notification down as text, such as "right_option down", so order and content can be
// compared in one go. It is a QObject, which lets a holder notice its deletion.
class RecordingDelegate : public QObject, public OnboardingKeyboardDelegate {
public:
    void onKeyStateChanged(bool isPressed, const QString& keyType) override {
        seen << (keyType + (isPressed ? QStringLiteral(" down") : QStringLiteral(" up")));
    }
    QStringList seen;
};
}  // namespace

class TestKeyboardMonitor : public QObject {
    Q_OBJECT
private slots:
    void keyTable_data();
    void keyTable();
    void assignments_data();
    void assignments();
    void shortPressStopsWithoutConfirmation();
    void heldPressConfirmsAndReleaseStops();
    void chordCancelsOnceAndOwnEventsPass();
    void safetyNetTreatsModifiedKeyAsChord();
    void refusedPresses_data();
    void refusedPresses();
    void aKeyringThatHoldsTheTokenBackIsSaid_data();
    void aKeyringThatHoldsTheTokenBackIsSaid();
    void watchdogStopsAndWithdraws();
    void classificationPassesAndSwallows();
    void releaseIsNotComparedWithThePressedKey();
    void familyBitKeepsOtherSideDown();
    void onboardingHearsAssignedModifiersOnly();
    void translationKeyFollowsTranslationMode();
    void pollsUntilTrusted();
    void failedWatchIsReported();
};

// Left and right keys of a kind share one family flag: 54 and 55 both give 0x100000. Caps lock,
// 57, lies inside the code range but has neither key nor flag, so a plain range check would not
// do. fn has two codes, 63 and 179.
void TestKeyboardMonitor::keyTable_data() {
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("key");  // case name, empty for none
    QTest::addColumn<qulonglong>("family");
    QTest::newRow("54 right command") << 54 << "rightCommandKey" << qulonglong(0x100000);
    QTest::newRow("55 left command") << 55 << "leftCommandKey" << qulonglong(0x100000);
    QTest::newRow("56 left shift") << 56 << "leftShiftKey" << qulonglong(0x20000);
    QTest::newRow("57 caps lock is nothing") << 57 << "" << qulonglong(0);
    QTest::newRow("58 left option") << 58 << "leftOptionKey" << qulonglong(0x80000);
    QTest::newRow("59 left control") << 59 << "leftControlKey" << qulonglong(0x40000);
    QTest::newRow("60 right shift") << 60 << "rightShiftKey" << qulonglong(0x20000);
    QTest::newRow("61 right option") << 61 << "rightOptionKey" << qulonglong(0x80000);
    QTest::newRow("62 right control") << 62 << "rightControlKey" << qulonglong(0x40000);
    QTest::newRow("63 fn") << 63 << "functionKey" << qulonglong(0x800000);
    QTest::newRow("179 fn") << 179 << "functionKey" << qulonglong(0x800000);
    QTest::newRow("13 W") << 13 << "" << qulonglong(0);
    QTest::newRow("53 before the range") << 53 << "" << qulonglong(0);
    QTest::newRow("64 after the range") << 64 << "" << qulonglong(0);
}

void TestKeyboardMonitor::keyTable() {
    QFETCH(int, code);
    QFETCH(QString, key);
    QFETCH(qulonglong, family);
    const std::optional<KeyUsed> found = KeyboardMonitor::getKeyUsed(static_cast<std::uint16_t>(code));
    // A code without a key gives an empty optional, turned into an empty string here to match the
    // empty name in the table.
    QCOMPARE(found ? found->caseName() : QString(), key);
    QCOMPARE(KeyboardMonitor::familyFlag(static_cast<std::uint16_t>(code)), family);
}

// The five stored values stand in the order of the setting names in assignments(): transcription,
// processing, action, translation, screen intelligence.
void TestKeyboardMonitor::assignments_data() {
    QTest::addColumn<QStringList>("stored");  // five values, "-" leaves a key absent
    QTest::addColumn<QStringList>("expected");  // "key=mode", sorted
    QTest::addColumn<QString>("summary");
    const QString five = "%1 modes assigned";
    QTest::newRow("nothing stored binds fn to transcription")
        << QStringList{"-", "-", "-", "-", "-"} << QStringList{"functionKey=transcribeOnly"} << five.arg(1);
    // Transcription is the one mode with a fallback: an absent or unknown value gives fn. For the
    // other four an absent value leaves the mode without a key.
    QTest::newRow("unknown transcription text reads as fn")
        << QStringList{"leftShift", "-", "-", "-", "-"} << QStringList{"functionKey=transcribeOnly"} << five.arg(1);
    // A key holds one mode, so the second assignment replaces the first and the summary counts 1,
    // not 2.
    QTest::newRow("same key twice: the later mode wins")
        << QStringList{"right_option", "right_option", "-", "-", "-"} << QStringList{"rightOptionKey=detectIntent"}
        << five.arg(1);
    // Matching is case-sensitive: "Left_Command" is not "left_command", so the action mode gets no
    // key.
    QTest::newRow("unknown action text disables the action mode")
        << QStringList{"function", "-", "Left_Command", "-", "-"} << QStringList{"functionKey=transcribeOnly"}
        << five.arg(1);
    QTest::newRow("all five bound")
        << QStringList{"function", "right_option", "left_command", "right_command", "right_shift"}
        << QStringList{"functionKey=transcribeOnly", "leftCommandKey=action", "rightCommandKey=translation",
                       "rightOptionKey=detectIntent", "rightShiftKey=screenIntelligence"}
        << five.arg(5);
    // An explicit "none" is a known value and does not fall back to fn, unlike absent or unknown
    // text.
    QTest::newRow("all none: nothing dictates")
        << QStringList{"none", "none", "none", "none", "none"} << QStringList{} << five.arg(0);
}

void TestKeyboardMonitor::assignments() {
    QFETCH(QStringList, stored);
    QFETCH(QStringList, expected);
    QFETCH(QString, summary);
    const QStringList names{"transcription_mode_key", "processing_mode_key", "action_mode_key", "translation_mode_key",
                            "screen_intelligence_mode_key"};
    KeyboardRig rig;
    for (int i = 0; i < 5; ++i)
        if (stored[i] != "-") rig.env.defaults->set(names[i], stored[i]);
    // The values were stored after the rig was built, so the mappings have to be read again.
    rig.keyboard->updateKeyAssignments();
    QStringList got;
    const auto& map = rig.keyboard->keyMappings();
    for (auto it = map.cbegin(); it != map.cend(); ++it) got << it.key().caseName() + "=" + ProcessingModes::caseName(*it);
    // Sorted as text, so the comparison does not depend on the order of the map's keys; the
    // expected lists are written in that order.
    got.sort();
    QCOMPARE(got, expected);
    QVERIFY(rig.logs.contains("✅ Key mappings updated: " + summary));

    // A key without a mode never starts anything.
    rig.logs.clear();
    // No row of the table binds either of these two keys, so the check holds for each row.
    for (std::uint16_t key : {keys::leftShift, keys::rightControl}) {
        QVERIFY(!rig.press(key));
        rig.release(key);
    }
    QCOMPARE(rig.coldStarts(), 0);
}

void TestKeyboardMonitor::shortPressStopsWithoutConfirmation() {
    KeyboardRig rig(rightOptionTranscribes);
    rig.keyboard->updateKeyAssignments();
    QVERIFY(rig.logs.contains("   -> [rightOptionKey] mapped to [transcribeOnly]"));

    QVERIFY(!rig.press(keys::rightOption));  // an ordinary press is never swallowed
    QVERIFY(rig.keyboard->isHotkeyPressed());
    QCOMPARE(rig.coldStarts(), 1);
    const auto waiting = rig.request(KeyboardMonitor::kRequesterID);
    QVERIFY(waiting);
    QCOMPARE(waiting->requestedState, StatusBarState::waitingForLongPress(0));
    QCOMPARE(waiting->priority, StatePriority::normal);
    // Without a timeout the request would stay up until someone withdraws it, which is why each
    // way of ending a press is checked for having removed it.
    QVERIFY(!waiting->timeout);
    QCOMPARE(rig.screen.hideCount(), 1);

    // 50 ms ends well before the long press delay, so the release meets a recording that has
    // started but is not confirmed.
    rig.run(50);
    rig.release(keys::rightOption);
    QVERIFY(rig.logs.contains("❌ Key released before long press confirmation. Cancelling."));
    // A short press still stops the recorder: the cold start happened at key down and has to be
    // ended even though no confirmation came.
    QCOMPARE(rig.stops(), 1);
    QVERIFY(!rig.request(KeyboardMonitor::kRequesterID));
    QVERIFY(!rig.keyboard->hasWatchdog());

    rig.run(500);  // the cancelled long press never fires
    QCOMPARE(rig.confirmations(), 0);
    QVERIFY(rig.played().isEmpty());
    QVERIFY(!rig.input.isCapturing());
}

// Brackets the delay from both sides: with 0.25 s set, 240 ms gives no confirmation and 240 + 20 =
// 260 ms gives one.
void TestKeyboardMonitor::heldPressConfirmsAndReleaseStops() {
    KeyboardRig rig(rightOptionTranscribes);
    rig.keyboard->longPressDelay = 0.25;  // assignable while running
    rig.press(keys::rightOption);
    rig.run(240);
    QCOMPARE(rig.confirmations(), 0);
    rig.run(20);
    QVERIFY(rig.logs.contains("Step 3: Long Press Confirmed (~0.25s elapsed)"));
    QCOMPARE(rig.confirmations(), 1);
    rig.run(300);
    // This waits in real time, for at most two seconds, unlike the steps made with run.
    QVERIFY(QTest::qWaitFor([&] { return rig.input.isCapturing(); }, 2000));

    rig.release(keys::rightOption);
    QVERIFY(!rig.logs.contains("❌ Key released before long press confirmation. Cancelling."));
    QCOMPARE(rig.stops(), 1);
    QVERIFY(!rig.request(KeyboardMonitor::kRequesterID));
    QVERIFY(!rig.keyboard->isHotkeyPressed());
    QVERIFY(rig.finish());
}

void TestKeyboardMonitor::chordCancelsOnceAndOwnEventsPass() {
    KeyboardRig rig(rightOptionTranscribes);
    rig.press(keys::rightOption);
    rig.run(200);

    // The program's own Control+C (selected-text capture) while the key is held.
    rig.press(keys::leftControl, true);
    rig.press(keys::c, true);
    rig.release(keys::c, true);
    rig.release(keys::leftControl, true);
    QCOMPARE(rig.count("🛡️ Ignoring internal injected event (Context Capture)"), 4);
    QCOMPARE(rig.cancels(), 0);

    // A real key press is a chord; its auto-repeat is not another one.
    QVERIFY(!rig.press(keys::a));
    QVERIFY(!rig.press(keys::a));  // repeat
    // The second press of A came without a release in between, so it must not log or cancel again.
    QCOMPARE(rig.count("🎹 Chord Detected! Cancelling pending recording."), 1);
    rig.release(keys::a);
    QCOMPARE(rig.cancels(), 1);
    // The chord mark stays set until the hotkey itself is released. It makes that release skip the
    // stop, as the recording is already cancelled, and the release then clears it for the next
    // press.
    QVERIFY(rig.keyboard->wasKeyUsedInChord());
    QVERIFY(!rig.request(KeyboardMonitor::kRequesterID));

    rig.press(keys::w);  // another key while chorded: no stop either
    rig.release(keys::w);
    rig.release(keys::rightOption);
    QVERIFY(rig.logs.contains("🎹 Key used in chord (shortcut) - Ignoring release"));
    QCOMPARE(rig.stops(), 0);
    QVERIFY(!rig.keyboard->isHotkeyPressed());
    QVERIFY(!rig.keyboard->wasKeyUsedInChord());
}

// The recorder is started directly here, so the monitor has no press of its own and the usual
// chord check does not apply. What decides is whether the recording is confirmed and whether a
// modifier is down.
void TestKeyboardMonitor::safetyNetTreatsModifiedKeyAsChord() {
    KeyboardRig rig;
    rig.recorder->startColdRecording(RecorderRig::kKey, ProcessingMode::transcribeOnly);
    rig.recorder->confirmColdRecording(ProcessingMode::transcribeOnly, RecorderRig::kKey);
    rig.run(200);
    QVERIFY(rig.recorder->isRecording());
    // Confirmed: an ordinary shortcut passes untouched.
    rig.press(keys::leftCommand);
    rig.press(keys::a);
    rig.release(keys::a);
    QCOMPARE(rig.cancels(), 0);
    rig.release(keys::leftCommand);
    rig.recorder->cancelRecording(false);
    rig.run(1000);
    // Clears the lines of the confirmed half, so the safety net line checked at the end must come
    // from the unconfirmed half.
    rig.logs.clear();

    // Unconfirmed and no press held (a stray start): a modified key cancels.
    rig.recorder->startColdRecording(RecorderRig::kKey, ProcessingMode::transcribeOnly);
    rig.recorder->startRecording(ProcessingMode::transcribeOnly, std::nullopt, RecorderRig::kKey, false, false);
    rig.settle();
    QVERIFY(rig.recorder->isInColdRecording());
    rig.press(keys::a);  // no modifier: passes
    rig.release(keys::a);
    QCOMPARE(rig.cancels(), 0);
    // Same key as above, now with Shift down: the modifier alone makes the difference between
    // passing and cancelling.
    rig.press(keys::leftShift);
    rig.press(keys::a);
    QVERIFY(rig.logs.contains("🛡️ Safety Net: Modifier held during Cold Recording - Triggering Chord Detection"));
    QCOMPARE(rig.cancels(), 1);
}

// In each row fn transcribes and right Option detects intent, as set up in refusedPresses(). The
// rows cover the order of the checks: the network comes first, then the token.
void TestKeyboardMonitor::refusedPresses_data() {
    QTest::addColumn<QString>("key");
    QTest::addColumn<bool>("offline");
    QTest::addColumn<bool>("offlineMode");
    QTest::addColumn<bool>("token");
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("message");
    // Offline mode is on here and still does not help: it offers a way on for transcription, not
    // for this mode.
    QTest::newRow("offline processing")
        << "right_option" << true << true << true << "🚫 Offline Mode: Blocking detectIntent - Network unavailable"
        << "Network Offline";
    QTest::newRow("offline transcription, offline mode off")
        << "function" << true << false << true
        << "🚫 Offline Mode: Blocking transcribeOnly - Network unavailable & Native Fallback disabled"
        << "Network Offline";
    // With offline mode on, transcription is passed to the system dictation instead of being
    // blocked outright. That finds no shortcut to simulate, so the press ends as refused with the
    // same message.
    QTest::newRow("offline transcription, offline mode on: no system dictation here")
        << "function" << true << true << true << "❌ DictationBlocker: Cannot simulate - no shortcut detected"
        << "Network Offline";
    QTest::newRow("no token") << "function" << false << false << false
                              << "🚫 No API Key: Cannot start recording without a valid API token"
                              << "API Key Required";
    // Both reasons apply, network and token; the user is told about the network.
    QTest::newRow("offline comes before the token")
        << "right_option" << true << false << false << "🚫 Offline Mode: Blocking detectIntent - Network unavailable"
        << "Network Offline";
}

void TestKeyboardMonitor::refusedPresses() {
    QFETCH(QString, key);
    QFETCH(bool, offline);
    QFETCH(bool, offlineMode);
    QFETCH(bool, token);
    QFETCH(QString, line);
    QFETCH(QString, message);
    KeyboardRig rig([](Defaults& d) { d.set("processing_mode_key", QStringLiteral("right_option")); });
    rig.env.defaults->set("OfflineModeEnabled", offlineMode);
    if (!token) rig.tokens.removeStoredToken();
    if (offline) rig.goOffline();
    // Removes what the set-up logged, so the expected line must come from the press.
    rig.logs.clear();

    const std::uint16_t code = key == "function" ? keys::function : keys::rightOption;
    // A refused fn press is swallowed; a refused modifier is only ever observed.
    QCOMPARE(rig.press(code), code == keys::function);
    QVERIFY2(rig.logs.contains(line), qPrintable(rig.logs.lines().join('\n')));
    QVERIFY(!rig.keyboard->isHotkeyPressed());
    QCOMPARE(rig.overlay->statusText(), message);
    // A refusal shows its text in the overlay but leaves no waiting request, which nothing would
    // withdraw later.
    QVERIFY(!rig.request(KeyboardMonitor::kRequesterID));
    rig.release(code);
    // Long enough for a long press to have been confirmed, so a start that was merely delayed
    // would show up in the counts below.
    rig.run(300);
    QCOMPARE(rig.coldStarts(), 0);
    QCOMPARE(rig.stops(), 0);
    QVERIFY(rig.keys.log().isEmpty());
}

// A press without a token says why: the keyring has not given the stored one (locked, or not
// answered yet), or there is none.
void TestKeyboardMonitor::aKeyringThatHoldsTheTokenBackIsSaid_data() {
    using E = SecretStore::Error;
    // The error travels as an int and is cast back to SecretStore::Error in the test.
    QTest::addColumn<int>("failure");
    QTest::addColumn<bool>("held");
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("message");
    const QString notYet = "🚫 No API Key yet: the keyring has not given the stored token";
    QTest::newRow("locked") << int(E::locked) << false << notYet << "Keyring Locked";
    QTest::newRow("timed out") << int(E::notAnswering) << false << notYet << "Waiting for Keyring";
    // No error here: the keyring's answer is simply held back. The user sees the same text as
    // after a timeout, while a locked keyring has its own.
    QTest::newRow("not answered yet") << int(E::none) << true << notYet << "Waiting for Keyring";
    QTest::newRow("none stored") << int(E::none) << false
                                 << "🚫 No API Key: Cannot start recording without a valid API token"
                                 << "API Key Required";
}

void TestKeyboardMonitor::aKeyringThatHoldsTheTokenBackIsSaid() {
    QFETCH(int, failure);
    QFETCH(bool, held);
    QFETCH(QString, line);
    QFETCH(QString, message);
    KeyboardRig rig;
    rig.tokens.removeStoredToken();
    // Lets the removal finish before the failure is set up, so the failure is meant for the load
    // that follows.
    rig.settle();
    rig.env.secrets.failWith(SecretStore::Error(failure), "keyring words");
    rig.env.secrets.hold = held;
    rig.tokens.loadPersistedTokenOnStartup();
    rig.settle();
    rig.logs.clear();
    // A refused fn press is swallowed whatever the reason for the missing token.
    QCOMPARE(rig.press(keys::function), true);
    QVERIFY2(rig.logs.contains(line), qPrintable(rig.logs.lines().join('\n')));
    QCOMPARE(rig.overlay->statusText(), message);
    rig.release(keys::function);
    rig.run(300);
    QCOMPARE(rig.coldStarts(), 0);
    // Lets go of an answer that is still held back before the rig is torn down.
    rig.env.secrets.release();
}

void TestKeyboardMonitor::watchdogStopsAndWithdraws() {
    KeyboardRig rig;
    rig.press(keys::function);
    rig.run(300);
    QCOMPARE(rig.confirmations(), 1);
    // Goes to one second short of the limit, where nothing may happen yet; the single second added
    // afterwards must trigger the stop.
    rig.env.clock.advanceSeconds(KeyboardMonitor::maxRecordingDuration - 1);
    rig.settle();
    QCOMPARE(rig.stops(), 0);
    rig.env.clock.advanceSeconds(1);
    rig.settle();
    QVERIFY(rig.logs.contains("🚨 Watchdog triggered: Max recording duration exceeded"));
    QCOMPARE(rig.stops(), 1);
    QVERIFY(!rig.keyboard->isHotkeyPressed());
    QVERIFY(!rig.request(KeyboardMonitor::kRequesterID));  // not left waiting for good

    // The finger may still be on the key when the watchdog acts. The press is already cleared by
    // then, so the real release must not stop a second time.
    rig.release(keys::function);
    QCOMPARE(rig.stops(), 1);
    QVERIFY(!rig.logs.contains("🛑 Hotkey Released"));
}

void TestKeyboardMonitor::classificationPassesAndSwallows() {
    KeyboardRig rig;
    // Sends a raw key-down with freely chosen flags and returns whether it was swallowed. It
    // settles before returning, so follow-up work is done when the caller checks.
    auto down = [&](std::uint16_t code, std::uint64_t flags, bool repeat = false) {
        KeyEvent e;
        e.type = KeyEvent::Type::keyDown;
        e.keyCode = code;
        e.flags = flags;
        e.autoRepeat = repeat;
        const bool swallowed = rig.source.send(e);
        rig.settle();
        return swallowed;
    };
    QVERIFY(down(keys::w, KeyEvent::kCommand | KeyEvent::kShift));
    // An additional Option does not prevent the match: Command and Shift must be among the flags,
    // not be the only ones. Either of them alone, as below, is not enough.
    QVERIFY(down(keys::w, KeyEvent::kCommand | KeyEvent::kShift | KeyEvent::kOption));
    QCOMPARE(rig.count("🎹 Global Shortcut Detected: Cmd+Shift+W -> Show Correction Window"), 2);
    QVERIFY(!down(keys::w, KeyEvent::kCommand));
    QVERIFY(!down(keys::w, KeyEvent::kShift));
    QVERIFY(!down(keys::w, KeyEvent::kCommand | KeyEvent::kShift, true));  // repeats pass untouched

    // A fn key-down (the keyboards that send one) triggers like the flag change.
    QVERIFY(!down(179, KeyEvent::kFunction));
    // Despite its wording, this line goes with a press that was not swallowed; the recording did
    // start, as the next count shows.
    QVERIFY(rig.logs.contains("🎹 KeyDown Trigger FAILED."));  // an ordinary press passes
    QCOMPARE(rig.coldStarts(), 1);
    // The matching key-up for code 179 must end the press, since this route has no flag change to
    // do it.
    KeyEvent up;
    up.type = KeyEvent::Type::keyUp;
    up.keyCode = 179;
    rig.source.send(up);
    rig.settle();
    QCOMPARE(rig.stops(), 1);
}

// One press is held at a time, and the release of an assigned key ends it, whichever key began it.
// Here fn starts, right Option goes down without effect and its release stops the recording; the
// later fn release finds nothing held and the count stays at 1.
void TestKeyboardMonitor::releaseIsNotComparedWithThePressedKey() {
    KeyboardRig rig([](Defaults& d) { d.set("processing_mode_key", QStringLiteral("right_option")); });
    rig.press(keys::function);
    rig.run(200);
    rig.press(keys::rightOption);  // ignored: a press is held
    QCOMPARE(rig.coldStarts(), 1);
    rig.release(keys::rightOption);  // ends the fn press
    QCOMPARE(rig.stops(), 1);
    QVERIFY(!rig.keyboard->isHotkeyPressed());
    rig.release(keys::function);
    QCOMPARE(rig.stops(), 1);
}

// The modifier flag tells that some Command key is down, not which one: both sides set 0x100000.
// Releasing the left key while the right is held leaves the flag set, so the event looks like a
// press. The later right release clears the flag but belongs to a key without a mode.
void TestKeyboardMonitor::familyBitKeepsOtherSideDown() {
    KeyboardRig rig([](Defaults& d) { d.set("transcription_mode_key", QStringLiteral("left_command")); });
    rig.press(keys::rightCommand);  // not assigned
    QCOMPARE(rig.coldStarts(), 0);
    rig.press(keys::leftCommand);
    QCOMPARE(rig.coldStarts(), 1);
    rig.run(200);
    rig.release(keys::leftCommand);  // Command is still down: reads as pressed, no release
    QCOMPARE(rig.stops(), 0);
    QVERIFY(rig.keyboard->isHotkeyPressed());
    rig.release(keys::rightCommand);
    QCOMPARE(rig.stops(), 0);  // right Command is not assigned
}

// With translation mode off the translation key is unassigned; the setting is read at the press.
void TestKeyboardMonitor::translationKeyFollowsTranslationMode() {
    KeyboardRig rig([](Defaults& d) {
        d.set("translation_mode_key", QStringLiteral("right_option"));
        d.set("translation_mode_enabled", false);
    });
    rig.keyboard->updateKeyAssignments();
    // The mapping keeps the key even while translation is off; the switch is looked at when the
    // key goes down, which is why turning it on below needs no new assignment.
    QCOMPARE(rig.keyboard->keyMappings().value(KeyUsed::Kind::rightOptionKey), ProcessingMode::translation);
    rig.press(keys::rightOption);
    QVERIFY(!rig.keyboard->isHotkeyPressed());
    QCOMPARE(rig.coldStarts(), 0);
    rig.release(keys::rightOption);

    rig.env.defaults->set("translation_mode_enabled", true);  // no re-assignment needed
    rig.press(keys::rightOption);
    QVERIFY(rig.keyboard->isHotkeyPressed());
    QCOMPARE(rig.coldStarts(), 1);
    // Switched off during the hold: the release still ends what the press began.
    rig.env.defaults->set("translation_mode_enabled", false);
    rig.release(keys::rightOption);
    QVERIFY(!rig.keyboard->isHotkeyPressed());
    QCOMPARE(rig.stops(), 1);
}

void TestKeyboardMonitor::onboardingHearsAssignedModifiersOnly() {
    KeyboardRig rig(rightOptionTranscribes);
    // Owned through a pointer so the test can delete it while the monitor still has it set.
    auto delegate = std::make_unique<RecordingDelegate>();
    rig.keyboard->setOnboardingDelegate(delegate.get());
    rig.press(keys::leftShift);
    rig.press(keys::rightOption);
    rig.release(keys::rightOption);
    rig.release(keys::leftShift);
    // Shift has no mode here, so neither its press nor its release is passed on.
    QCOMPARE(delegate->seen, (QStringList{"right_option down", "right_option up"}));
    delegate.reset();  // held weakly
    // No comparison follows: what matters is that these events do not reach the deleted delegate.
    rig.press(keys::rightOption);
    rig.release(keys::rightOption);
}

void TestKeyboardMonitor::pollsUntilTrusted() {
    KeyboardRig rig;
    // Monitoring is already running after the rig is built, so it is stopped first to allow a
    // fresh start without permission.
    rig.keyboard->stopMonitoring();
    QVERIFY(rig.logs.contains("🛑 Keyboard monitoring stopped"));
    rig.source.trusted = false;
    rig.keyboard->startMonitoring();
    QVERIFY(rig.logs.contains("⚠️ Accessibility permission not granted - skipping event tap creation"));
    QVERIFY(!rig.keyboard->isMonitoring());
    QVERIFY(!rig.source.isStarted());
    rig.run(4000, 100);
    // Four seconds of waiting log two lines, so the polls are spaced out and do not follow every
    // 100 ms step.
    QCOMPARE(rig.count("⏳ Waiting for Accessibility permission..."), 2);
    rig.source.trusted = true;
    rig.run(2000, 100);
    QVERIFY(rig.logs.contains("✅ Accessibility permission detected! Starting keyboard monitoring..."));
    QVERIFY(rig.keyboard->isMonitoring());
    QVERIFY(!rig.keyboard->isWaitingForAccessibility());
    rig.run(4000, 100);
    // Still two after another four seconds: the polling ended once monitoring began.
    QCOMPARE(rig.count("⏳ Waiting for Accessibility permission..."), 2);
    // One start came from the rig's set-up and one from the granted permission; the attempt
    // without permission never reached the source.
    QCOMPARE(rig.source.startCount(), 2);
    rig.keyboard->startMonitoring();  // already watching
    QCOMPARE(rig.source.startCount(), 2);
}

void TestKeyboardMonitor::failedWatchIsReported() {
    KeyboardRig rig;
    rig.keyboard->stopMonitoring();
    // Permission is there, but the source refuses to start. Unlike a missing permission, this does
    // not lead to waiting and polling.
    rig.source.failStart = true;
    rig.keyboard->startMonitoring();
    QVERIFY(rig.logs.contains("❌ Failed to create event tap"));
    QVERIFY(!rig.keyboard->isMonitoring());
    QVERIFY(!rig.keyboard->isWaitingForAccessibility());  // no retry
}

WT_TEST(TestKeyboardMonitor)
#include "TestKeyboardMonitor.moc"
