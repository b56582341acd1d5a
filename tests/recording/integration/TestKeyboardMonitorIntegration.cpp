// The keyboard monitor and the hotkey registry on the desktop's real keyboard:
// keys typed by another X client, the program's own keys posted through XTest.
#include "platform/linux/SyntheticKeyMarks.h"
#include "platform/linux/SystemClock.h"
#include "platform/linux/X11GlobalHotKeys.h"
#include "platform/linux/X11KeyEventSource.h"
#include "platform/linux/XTestInputSynthesizer.h"
#include "recording/HotKeyManager.h"
#include "recording/KeyboardRig.h"
#include "support/ManualClock.h"
#include "support/OtherXClient.h"
#include "support/TestRegistry.h"

#include <QTest>

namespace {
// X keycodes of the physical keys.
constexpr std::uint8_t kAltL = 64, kAltR = 108, kControlL = 37, kShiftL = 50, kSuperL = 133, kA = 38, kW = 25,
                       kQ = 24;


void rightOptionTranscribes(Defaults& d) { d.set(QStringLiteral("transcription_mode_key"), QStringLiteral("right_option")); }
}  // namespace

class TestKeyboardMonitorIntegration : public QObject {
    Q_OBJECT
private slots:
    void realKeysStartAndStop();
    void ownEventsPassOthersChord();
    void globalHotKeyFiresAndPauses();
    void ownPasteWhileHeldUpIsNoChord();
};

// The real keyboard layer, as main() builds it.
struct RealKeys {
    SystemClock clock;
    SyntheticKeyMarks marks{clock};
    X11KeyEventSource source{marks};
    XTestInputSynthesizer synthesizer{marks};
};

void TestKeyboardMonitorIntegration::realKeysStartAndStop() {
    RealKeys real;
    QVERIFY(real.source.isTrusted());
    KeyboardRig rig(rightOptionTranscribes, &real.source);
    QVERIFY(rig.keyboard->isMonitoring());
    OtherXClient other;

    other.key(kAltL, true);  // the left key is not the trigger
    other.key(kAltL, false);
    other.key(kAltR, true);
    QTRY_COMPARE(rig.coldStarts(), 1);
    QVERIFY(rig.keyboard->isHotkeyPressed());
    rig.run(50);
    other.key(kAltR, false);
    QTRY_COMPARE(rig.stops(), 1);
    QVERIFY(rig.logs.contains("❌ Key released before long press confirmation. Cancelling."));
    QVERIFY(!rig.request(KeyboardMonitor::kRequesterID));
    rig.run(300);
    QCOMPARE(rig.confirmations(), 0);
}

void TestKeyboardMonitorIntegration::ownEventsPassOthersChord() {
    RealKeys real;
    KeyboardRig rig(
        [](Defaults& d) {
            rightOptionTranscribes(d);
            d.set(QStringLiteral("processing_mode_key"), QStringLiteral("left_control"));
        },
        &real.source);
    OtherXClient other;
    other.key(kAltR, true);
    QTRY_COMPARE(rig.coldStarts(), 1);

    // The program's own Control+C, as selected-text capture posts it.
    for (auto [code, down] : {std::pair{59, true}, {8, true}, {8, false}, {59, false}})
        real.synthesizer.postKey(static_cast<std::uint16_t>(code), down);
    QTRY_COMPARE(rig.count("🛡️ Ignoring internal injected event (Context Capture)"), 4);
    QCOMPARE(rig.cancels(), 0);

    other.tap({kA});  // a real key while the trigger is held
    QTRY_COMPARE(rig.cancels(), 1);
    other.key(kAltR, false);
    QTRY_VERIFY(rig.logs.contains("🎹 Key used in chord (shortcut) - Ignoring release"));
    QCOMPARE(rig.stops(), 0);
    // The same key from another tool is a real press: it starts a dictation.
    other.tap({kControlL});
    QTRY_COMPARE(rig.coldStarts(), 2);
    QCOMPARE(rig.count("🛡️ Ignoring internal injected event (Context Capture)"), 4);
}

void TestKeyboardMonitorIntegration::globalHotKeyFiresAndPauses() {
    TestEnvironment env;
    LogCapture logs;
    X11GlobalHotKeys hotKeys;
    HotKeyManager manager(&hotKeys);
    OtherXClient other;
    int presses = 0;
    int releases = 0;
    const std::uint32_t first = manager.registerHotKey(13, GlobalHotKeys::kCommand | GlobalHotKeys::kShift,
                                                       [&] { ++presses; }, [&] { ++releases; });
    QCOMPARE(first, 1u);
    other.tap({kSuperL, kShiftL, kW});
    QTRY_COMPARE(presses, 1);
    QTRY_COMPARE(releases, 1);

    manager.pauseAll();
    other.tap({kSuperL, kShiftL, kW});
    manager.resumeAll();
    other.tap({kSuperL, kShiftL, kW});
    QTRY_COMPARE(presses, 2);  // the paused press never arrived (it would have come first)
    QTRY_COMPARE(releases, 2);
    QCOMPARE(presses, 2);

    // A combination another client holds: reported, and the program runs on.
    QCOMPARE(other.grab(kQ, XCB_MOD_MASK_1 | XCB_MOD_MASK_SHIFT), 0);
    const std::uint32_t second =
        manager.registerHotKey(12, GlobalHotKeys::kOption | GlobalHotKeys::kShift, [&] { ++presses; }, {});
    QCOMPARE(second, 0u);
    QVERIFY(logs.contains("❌ HotKeyManager: Failed to register hotkey (Error: 10)"));
    other.tap({kSuperL, kShiftL, kW});
    QTRY_COMPARE(presses, 3);
}

// Held-key dictations with the program's own Control+V landing while the key is
// held and between presses, each read only after the main thread was held up
// longer than a note stays fresh (a history write under load). Rounds:
// WT_CHORD_SOAK_ROUNDS, 30 by default.
void TestKeyboardMonitorIntegration::ownPasteWhileHeldUpIsNoChord() {
    ManualClock markClock;  // the hold-up: time passes between the paste and its reading
    SyntheticKeyMarks marks(markClock);
    X11KeyEventSource source(marks);
    XTestInputSynthesizer synthesizer(marks);
    KeyboardRig rig(rightOptionTranscribes, &source);
    OtherXClient other;
    const QString own = QStringLiteral("🛡️ Ignoring internal injected event (Context Capture)");
    const QString chord = QStringLiteral("🎹 Chord Detected! Cancelling pending recording.");
    const QString usedInChord = QStringLiteral("🎹 Key used in chord (shortcut) - Ignoring release");
    int posted = 0;
    const auto pasteThenHoldUp = [&] {
        for (auto [code, down] : {std::pair{59, true}, {9, true}, {9, false}, {59, false}})
            synthesizer.postKey(static_cast<std::uint16_t>(code), down);
        posted += 4;
        // A round trip on the synthesizer's connection: the server has made the
        // events; only then does the main thread fall behind.
        synthesizer.modifiersDown();
        markClock.advance(SyntheticKeyMarks::kFreshMs + 500);
    };
    const int rounds = qEnvironmentVariableIsSet("WT_CHORD_SOAK_ROUNDS")
                           ? qEnvironmentVariableIntValue("WT_CHORD_SOAK_ROUNDS")
                           : 30;
    for (int n = 1; n <= rounds; ++n) {
        other.key(kAltR, true);
        QTRY_COMPARE(rig.coldStarts(), n);
        rig.run(200);
        QTRY_COMPARE(rig.confirmations(), n);
        pasteThenHoldUp();  // the previous dictation's text arrives while the key is held
        other.key(kAltR, false);
        QTRY_VERIFY(rig.stops() == n || rig.logs.contains(usedInChord));
        QCOMPARE(rig.count(chord), 0);
        QCOMPARE(rig.stops(), n);
        QCOMPARE(rig.count(own), posted);  // the release came after them
        pasteThenHoldUp();
        QTRY_COMPARE(rig.count(own), posted);
        rig.run(1000);  // no double tap
    }
    QCOMPARE(rig.count(chord), 0);
    QCOMPARE(rig.cancels(), 0);
    QCOMPARE(rig.stops(), rounds);
    qInfo("held-key dictations with own paste keys: %d, none cancelled", rounds);
}

WT_TEST(TestKeyboardMonitorIntegration)
#include "TestKeyboardMonitorIntegration.moc"
