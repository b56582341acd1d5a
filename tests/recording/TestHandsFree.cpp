/*
 * Drives a simulated keyboard rig to check how hands-free recording starts, counts down and ends.
 * A session starts by double tap, from the menu with a given length, or by toggle; a later key
 * press, a second toggle or expiry ends it. Each test builds its own rig, moves time forward with
 * rig.run() or the rig's clock, then reads logs, status-bar requests and start/stop counts.
 * Data-driven tests take their rows from the slot of the same name ending in _data. Expectations
 * depend on order, since counts accumulate within a test.
 */
#include "recording/KeyboardRig.h"
#include "support/TestRegistry.h"

#include <QTest>

namespace {
// Preferences handed to the rig's constructor. The per-mode hands-free switches stay unset, which
// counts as allowed, so only the master toggle needs turning on.
void handsFreeOn(Defaults& d) {
    d.set(QStringLiteral("hands_free_enabled"), true);
    d.set(QStringLiteral("processing_mode_key"), QStringLiteral("right_option"));
    d.set(QStringLiteral("translation_mode_key"), QStringLiteral("right_command"));
    d.set(QStringLiteral("action_mode_key"), QStringLiteral("left_command"));
}

// Press at 0, release 0.05 later, second press `gapMs` after the first.
void doubleTap(KeyboardRig& rig, std::uint16_t key, int gapMs) {
    rig.press(key);
    rig.run(50);
    rig.release(key);
    // The gap runs from press to press, so the 50 ms already spent holding the key comes off: 400
    // leaves 350 to wait. gapMs must therefore be at least 50.
    rig.run(gapMs - 50);
    // The key stays down on return; a test that needs the release must send it itself.
    rig.press(key);
}
}  // namespace

class TestHandsFree : public QObject {
    Q_OBJECT
private slots:
    void doubleTapStartsHandsFree();
    void doubleTapWindow_data();
    void doubleTapWindow();
    void allowedForMode_data();
    void allowedForMode();
    void stateFollowsMode_data();
    void stateFollowsMode();
    void menuStartCountsDownAndExpires();
    void toggleAlwaysUsesTenMinutes();
    void menuStartDuringDictationEndsItFirst();
    void handsFreeHasNoWatchdog();
};

void TestHandsFree::doubleTapStartsHandsFree() {
    KeyboardRig rig(handsFreeOn);
    doubleTap(rig, keys::function, 400);
    QVERIFY(rig.logs.contains("👐 Double Tap Detected! Starting Hands-Free Mode"));
    QVERIFY(rig.logs.contains("👐 Hands-Free Mode Started | Duration: 600.0s"));
    QVERIFY(rig.keyboard->isHandsFreeActive());
    const auto handsFree = rig.request(KeyboardMonitor::kHandsFreeRequesterID);
    QVERIFY(handsFree);
    QCOMPARE(handsFree->priority, StatePriority::critical);
    // The function key's session starts at 600 s, and the request's timeout is one second longer,
    // 601, so the countdown runs out before the request does.
    QCOMPARE(handsFree->requestedState, StatusBarState::handsFree(600, false));
    QCOMPARE(handsFree->timeout, std::optional<double>(601));
    // The ordinary dictation request must be gone, leaving the hands-free one to represent the
    // session.
    QVERIFY(!rig.request(KeyboardMonitor::kRequesterID));
    // Started and confirmed at once: no long-press wait.
    QCOMPARE(rig.coldStarts(), 2);
    QCOMPARE(rig.confirmations(), 1);
    rig.run(300);
    // Polls in real time, up to 2 s, while processing events, because capture need not be running
    // as soon as rig.run() returns.
    QVERIFY(QTest::qWaitFor([&] { return rig.input.isCapturing(); }, 2000));

    rig.release(keys::function);
    QVERIFY(rig.logs.contains("👐 Ignoring key release in Hands-Free Mode"));
    QCOMPARE(rig.stops(), 1);  // only the first tap's
    // The release does not stop the session, but it must still clear the pressed flag.
    QVERIFY(!rig.keyboard->isHotkeyPressed());

    rig.run(3000, 100);
    // Only whole seconds are counted off: 0.3 s plus 3 s have run, so 600 has dropped to 597.
    QCOMPARE(rig.request(KeyboardMonitor::kHandsFreeRequesterID)->requestedState.timeRemaining(), 597.0);

    // The next press ends it; neither it nor the taps leave a waiting state behind.
    rig.logs.clear();
    QVERIFY(!rig.press(keys::function));
    QVERIFY(rig.logs.contains("🛑 Stopping Hands-Free Mode via Hotkey"));
    // The count restarted when the logs were cleared, so this 1 is the session's own stop and not
    // the first tap's.
    QCOMPARE(rig.stops(), 1);
    QVERIFY(!rig.keyboard->isHandsFreeActive());
    QVERIFY(!rig.keyboard->isHotkeyPressed());
    QVERIFY(!rig.request(KeyboardMonitor::kHandsFreeRequesterID));
    QVERIFY(!rig.request(KeyboardMonitor::kRequesterID));
    // Letting go of the key that ended the session must not produce a second stop.
    rig.release(keys::function);
    QCOMPARE(rig.stops(), 1);
    QVERIFY(rig.finish());
}

// The window excludes its upper bound: 490 ms still pairs the taps, 500 ms does not. The action
// key fails at 300 ms, well inside the window, so the mode alone is what rules it out.
void TestHandsFree::doubleTapWindow_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("gapMs");
    QTest::addColumn<bool>("handsFree");
    QTest::newRow("0.4 s apart") << int(keys::function) << 400 << true;
    QTest::newRow("0.49 s apart") << int(keys::function) << 490 << true;
    QTest::newRow("exactly 0.5 s apart: two presses") << int(keys::function) << 500 << false;
    QTest::newRow("action mode never") << int(keys::leftCommand) << 300 << false;
}

void TestHandsFree::doubleTapWindow() {
    QFETCH(int, key);
    QFETCH(int, gapMs);
    QFETCH(bool, handsFree);
    KeyboardRig rig(handsFreeOn);
    doubleTap(rig, static_cast<std::uint16_t>(key), gapMs);
    QCOMPARE(rig.keyboard->isHandsFreeActive(), handsFree);
    // Both presses begin a recording whether or not they pair up. Only a paired second press is
    // confirmed at once; otherwise it waits on the long-press timer, and the first tap was too
    // short to be confirmed.
    QCOMPARE(rig.coldStarts(), 2);
    QCOMPARE(rig.confirmations(), handsFree ? 1 : 0);
    if (!handsFree) QVERIFY(rig.keyboard->hasLongPressTimer());  // an ordinary second press
}

// An empty modeKey leaves the mode switches unset, and an empty line means no "blocked" message
// may appear. Modes travel as int and are cast back in the test.
void TestHandsFree::allowedForMode_data() {
    QTest::addColumn<QVariant>("master");  // invalid: absent
    QTest::addColumn<QString>("modeKey");
    QTest::addColumn<QVariant>("modeValue");
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("allowed");
    QTest::addColumn<QString>("line");
    const int transcribe = int(ProcessingMode::transcribeOnly), processing = int(ProcessingMode::detectIntent),
              translation = int(ProcessingMode::translation);
    QTest::newRow("master absent") << QVariant() << "" << QVariant() << transcribe << false
                                   << "👐 Hands-Free blocked: Master toggle is OFF";
    // The master toggle must hold a real bool: the integer 1 would convert to true, yet it is
    // refused just like an absent value.
    QTest::newRow("master not a bool") << QVariant(1) << "" << QVariant() << transcribe << false
                                       << "👐 Hands-Free blocked: Master toggle is OFF";
    QTest::newRow("mode absent allows") << QVariant(true) << "" << QVariant() << transcribe << true << "";
    // Mode switches lean the other way: a value that is not a bool is ignored, and the mode stays
    // allowed.
    QTest::newRow("mode not a bool allows")
        << QVariant(true) << "hands_free_processing" << QVariant("no") << processing << true << "";
    QTest::newRow("transcription off") << QVariant(true) << "hands_free_transcription" << QVariant(false) << transcribe
                                       << false << "👐 Hands-Free blocked: Transcription mode is OFF";
    QTest::newRow("processing off") << QVariant(true) << "hands_free_processing" << QVariant(false) << processing
                                    << false << "👐 Hands-Free blocked: Processing mode is OFF";
    QTest::newRow("translation off") << QVariant(true) << "hands_free_translation" << QVariant(false) << translation
                                     << false << "👐 Hands-Free blocked: Translation mode is OFF";
    QTest::newRow("another mode's switch does not matter")
        << QVariant(true) << "hands_free_translation" << QVariant(false) << processing << true << "";
    // These two modes are refused even with the master toggle on, and without a "blocked" log
    // line.
    QTest::newRow("action") << QVariant(true) << "" << QVariant() << int(ProcessingMode::action) << false << "";
    QTest::newRow("screen intelligence")
        << QVariant(true) << "" << QVariant() << int(ProcessingMode::screenIntelligence) << false << "";
}

void TestHandsFree::allowedForMode() {
    QFETCH(QVariant, master);
    QFETCH(QString, modeKey);
    QFETCH(QVariant, modeValue);
    QFETCH(int, mode);
    QFETCH(bool, allowed);
    QFETCH(QString, line);
    // Starts without handsFreeOn, so a row that leaves the master value invalid really tests an
    // absent key.
    KeyboardRig rig;
    if (master.isValid()) rig.env.defaults->set("hands_free_enabled", master);
    if (!modeKey.isEmpty()) rig.env.defaults->set(modeKey, modeValue);
    QCOMPARE(rig.keyboard->isHandsFreeAllowedForMode(static_cast<ProcessingMode>(mode)), allowed);
    if (line.isEmpty())
        QVERIFY(!rig.logs.anyStartsWith("👐 Hands-Free blocked"));
    else
        QVERIFY(rig.logs.contains(line));
}

// Transcription and translation share one state kind and differ only in the translation flag, so
// both columns are needed; processing has a kind of its own.
void TestHandsFree::stateFollowsMode_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("translation");
    QTest::newRow("transcription") << int(keys::function) << int(StatusBarState::Kind::handsFree) << false;
    QTest::newRow("processing") << int(keys::rightOption) << int(StatusBarState::Kind::intentHandsFree) << false;
    QTest::newRow("translation") << int(keys::rightCommand) << int(StatusBarState::Kind::handsFree) << true;
}

void TestHandsFree::stateFollowsMode() {
    QFETCH(int, key);
    QFETCH(int, kind);
    QFETCH(bool, translation);
    KeyboardRig rig(handsFreeOn);
    doubleTap(rig, static_cast<std::uint16_t>(key), 300);
    const auto r = rig.request(KeyboardMonitor::kHandsFreeRequesterID);
    // Prints the collected logs on failure, and stops before the missing request is dereferenced
    // below.
    QVERIFY2(r, qPrintable(rig.logs.lines().join('\n')));
    QCOMPARE(int(r->requestedState.kind()), kind);
    QCOMPARE(r->requestedState.isTranslation(), translation);
}

void TestHandsFree::menuStartCountsDownAndExpires() {
    KeyboardRig rig(handsFreeOn);
    rig.keyboard->startHandsFreeMode(60);
    rig.settle();
    QVERIFY(rig.logs.contains("🔄 Starting Hands-Free Mode from Menu: 60.0s"));
    QCOMPARE(rig.request(KeyboardMonitor::kHandsFreeRequesterID)->timeout, std::optional<double>(61));
    QList<double> seen;
    for (int second = 1; second <= 3; ++second) {
        rig.run(1000, 100);
        seen << rig.request(KeyboardMonitor::kHandsFreeRequesterID)->requestedState.timeRemaining();
    }
    QCOMPARE(seen, (QList<double>{59, 58, 57}));
    // Three seconds have passed, so this reaches 59 of 60: the session must still be active with
    // no stop recorded. The final second below expires it.
    rig.run(56000, 500);
    QVERIFY(rig.keyboard->isHandsFreeActive());
    QCOMPARE(rig.stops(), 0);
    rig.run(1000, 100);
    QVERIFY(rig.logs.contains("🛑 Hands-Free Timer Expired"));
    QVERIFY(!rig.keyboard->isHandsFreeActive());
    QCOMPARE(rig.stops(), 1);
    QVERIFY(!rig.request(KeyboardMonitor::kHandsFreeRequesterID));
    QVERIFY(rig.finish());
}

void TestHandsFree::toggleAlwaysUsesTenMinutes() {
    KeyboardRig rig;
    rig.keyboard->toggleHandsFreeMode();
    QVERIFY(rig.logs.contains("👐 Hands-Free toggle blocked: Master toggle is OFF"));
    rig.keyboard->startHandsFreeMode(60);  // the menu's entries are refused the same way
    QVERIFY(rig.logs.contains("👐 Hands-Free blocked: Transcription mode is not allowed"));
    QVERIFY(!rig.keyboard->isHandsFreeActive());

    // Set after the rig was built, so the preference has to be picked up at the time of the call.
    rig.env.defaults->set("hands_free_enabled", true);
    // A length other than 600 shows that the later toggle does not reuse the previous session's
    // duration.
    rig.keyboard->startHandsFreeMode(120);
    rig.run(500);
    rig.keyboard->toggleHandsFreeMode();  // stops
    QVERIFY(!rig.keyboard->isHandsFreeActive());
    rig.run(1000);
    rig.keyboard->toggleHandsFreeMode();
    rig.settle();
    QCOMPARE(rig.keyboard->currentHandsFreeDuration(), 600.0);
    QCOMPARE(rig.request(KeyboardMonitor::kHandsFreeRequesterID)->requestedState.timeRemaining(), 600.0);
    rig.keyboard->toggleHandsFreeMode();
    rig.settle();
    QVERIFY(rig.finish());
}

void TestHandsFree::menuStartDuringDictationEndsItFirst() {
    KeyboardRig rig(handsFreeOn);
    rig.press(keys::function);
    rig.run(400);
    rig.liveRecognizer.emitSpeechStart();
    rig.speak(1.5);
    rig.settle();
    QVERIFY(rig.recorder->isRecording());
    // Kept to prove below that hands-free opened a new recording instead of carrying on with this
    // one.
    const auto firstRecording = rig.recorder->currentRecordingID();

    rig.keyboard->startHandsFreeMode(300);
    rig.settle();
    QCOMPARE(rig.stops(), 1);  // the held dictation ended normally...
    QVERIFY(!rig.request(KeyboardMonitor::kRequesterID));
    // The new session starts only after the restart delay, so the wait must cover it plus some
    // margin. The restart must not be dropped as a rapid double trigger either.
    rig.run(KeyboardMonitor::kRestartDelayMs + 400);
    QVERIFY(rig.keyboard->isHandsFreeActive());  // ...and hands-free followed
    QVERIFY(rig.recorder->isRecording());
    QVERIFY(rig.recorder->currentRecordingID() != firstRecording);
    QVERIFY(!rig.logs.contains("⚠️ Debounced rapid start request (Double-trigger protection)"));

    rig.release(keys::function);  // the key that was held all along
    QVERIFY(rig.logs.contains("👐 Ignoring key release in Hands-Free Mode"));
    QCOMPARE(rig.stops(), 1);
    rig.keyboard->toggleHandsFreeMode();
    rig.settle();
    QCOMPARE(rig.stops(), 2);
    QVERIFY(rig.finish());
    // Two recordings were made, but speech was fed only into the first, so the silent hands-free
    // one adds no upload.
    QCOMPARE(rig.uploads().size(), 1);  // the held dictation's speech
}

void TestHandsFree::handsFreeHasNoWatchdog() {
    KeyboardRig rig(handsFreeOn);
    // The session must outlast maxRecordingDuration + 10 seconds, or it would expire by itself and
    // the check that it is still active would fail.
    rig.keyboard->startHandsFreeMode(4000);
    rig.settle();
    QVERIFY(!rig.keyboard->hasWatchdog());
    rig.env.clock.advanceSeconds(KeyboardMonitor::maxRecordingDuration + 10);
    rig.settle();
    QVERIFY(!rig.logs.contains("🚨 Watchdog triggered: Max recording duration exceeded"));
    QVERIFY(rig.keyboard->isHandsFreeActive());
    rig.keyboard->toggleHandsFreeMode();
    rig.settle();
}

// The Q_OBJECT class is defined in this source file, so its moc output has to be included after
// the definition to be compiled and linked.
WT_TEST(TestHandsFree)
#include "TestHandsFree.moc"
