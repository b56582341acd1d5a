/*
 * Pins down when two session states or two status bar states count as equal, what text describes a
 * session state, and how a processing mode comes back out of a hands-free state. Equality is
 * looser than comparing every stored value: session errors match on their id alone, while progress
 * and remaining time match within a tolerance. The _data slots supply the rows, and the slot of
 * the same name checks them one by one.
 */
#include "model/SessionState.h"
#include "support/TestRegistry.h"

#include <QTest>

#include <cmath>

// Test columns and QFETCH carry values through Qt's meta-type system, so both types are declared
// to it, at global scope and before their first use as a column.
Q_DECLARE_METATYPE(SessionState)
Q_DECLARE_METATYPE(StatusBarState)

class TestStates : public QObject {
    Q_OBJECT
private slots:
    void sessionEquality_data() {
        QTest::addColumn<SessionState>("a");
        QTest::addColumn<SessionState>("b");
        QTest::addColumn<bool>("equal");
        // Made once so that rows can share an id. createUuid gives a new value on each call, so
        // calling it inside a row could not produce two equal ids.
        const QUuid one = QUuid::createUuid();
        const QUuid two = QUuid::createUuid();
        QTest::newRow("idle") << SessionState::idle() << SessionState::idle() << true;
        QTest::newRow("recording, same id") << SessionState::recording(one) << SessionState::recording(one) << true;
        QTest::newRow("recording, other id") << SessionState::recording(one) << SessionState::recording(two) << false;
        QTest::newRow("processing, same id and task") << SessionState::processing(one, "t") << SessionState::processing(one, "t") << true;
        // The task takes part in equality, so moving to another task within one session counts as
        // a change.
        QTest::newRow("processing, same id, other task") << SessionState::processing(one, "a") << SessionState::processing(one, "b") << false;
        // The reverse holds for errors: a new message or code under the same id does not count as
        // a change.
        QTest::newRow("error, same id, other message and code")
            << SessionState::error({one, "a", 1}) << SessionState::error({one, "b", 2}) << true;
        QTest::newRow("error, other id") << SessionState::error({one, "a", 1}) << SessionState::error({two, "a", 1}) << false;
        // The ids match and the task is empty, so only the kind is left to tell these two apart.
        QTest::newRow("different cases, same id") << SessionState::recording(one) << SessionState::processing(one, "") << false;
        QTest::newRow("idle vs recording") << SessionState::idle() << SessionState::recording(one) << false;
    }
    void sessionEquality() {
        QFETCH(SessionState, a);
        QFETCH(SessionState, b);
        QFETCH(bool, equal);
        QCOMPARE(a == b, equal);
        // Swapping the sides catches a comparison that looks at the kind or values of one side
        // only.
        QCOMPARE(b == a, equal);
    }

    void sessionDescriptions() {
        QCOMPARE(SessionState::idle().description(), QString("Idle"));
        QCOMPARE(SessionState::recording(QUuid::createUuid()).description(), QString("Recording"));
        QCOMPARE(SessionState::processing(QUuid::createUuid(), "Transcribing").description(), QString("Processing: Transcribing"));
        // Only the message is shown; the id and the code 7 stay out of the text.
        QCOMPARE(SessionState::error({QUuid::createUuid(), "Network down", 7}).description(), QString("Error: Network down"));
    }

    // Close values count as equal, so equality does not chain: progress 0.0 equals 0.009 and 0.009
    // equals 0.018, yet 0.0 and 0.018 differ. A series of small steps has to be compared with the
    // last value acted on, not with the step before.
    void statusBarEquality_data() {
        QTest::addColumn<StatusBarState>("a");
        QTest::addColumn<StatusBarState>("b");
        QTest::addColumn<bool>("equal");
        using S = StatusBarState;
        // Rows on the tolerance use differences that are exact in binary: 0.01 - 0.0
        // is 0.01 itself, whereas 0.51 - 0.50 is not, and lets `<=` pass too.
        QTest::newRow("progress within 0.01") << S::waitingForLongPress(0.50) << S::waitingForLongPress(0.509) << true;
        QTest::newRow("progress 0.01 apart") << S::waitingForLongPress(0.50) << S::waitingForLongPress(0.51) << false;
        QTest::newRow("progress exactly 0.01 apart") << S::waitingForLongPress(0.0) << S::waitingForLongPress(0.01) << false;
        QTest::newRow("progress just under 0.01 apart")
            << S::waitingForLongPress(0.0) << S::waitingForLongPress(std::nextafter(0.01, 0.0)) << true;
        QTest::newRow("hands-free within a second") << S::handsFree(600.0, false) << S::handsFree(599.2, false) << true;
        // The difference is exactly 1.0 and the limit is exclusive, so this already counts as a
        // change, while the 0.8 seconds in the row above do not.
        QTest::newRow("hands-free a second apart") << S::handsFree(600.0, false) << S::handsFree(599.0, false) << false;
        QTest::newRow("hands-free just under a second apart")
            << S::handsFree(0.0, false) << S::handsFree(std::nextafter(1.0, 0.0), false) << true;
        // The times are equal here, so the flag alone must make the states differ; the tolerance
        // does not cover it.
        QTest::newRow("hands-free translation flag differs") << S::handsFree(600.0, true) << S::handsFree(600.0, false) << false;
        QTest::newRow("intent hands-free same rule") << S::intentHandsFree(10.0, true) << S::intentHandsFree(9.5, true) << true;
        QTest::newRow("intent hands-free a second apart") << S::intentHandsFree(10.0, true) << S::intentHandsFree(9.0, true) << false;
        QTest::newRow("intent hands-free translation flag differs")
            << S::intentHandsFree(10.0, true) << S::intentHandsFree(10.0, false) << false;
        // Time and flag are the same on both sides, which leaves the kind to decide.
        QTest::newRow("hands-free never intent hands-free") << S::handsFree(10.0, false) << S::intentHandsFree(10.0, false) << false;
        QTest::newRow("idle") << S::idle() << S::idle() << true;
        QTest::newRow("recording vs transcribing") << S::recording() << S::transcribing() << false;
        QTest::newRow("offline vs offline recording") << S::offline() << S::offlineRecording() << false;
    }
    void statusBarEquality() {
        QFETCH(StatusBarState, a);
        QFETCH(StatusBarState, b);
        QFETCH(bool, equal);
        QCOMPARE(a == b, equal);
        QCOMPARE(b == a, equal);
    }

    // The keyboard monitor's hands-free state for a mode, and the mode the tray reads back
    // from it to name that mode's key; only hands-free states tell one.
    void handsFreeStatesTellTheirMode_data() {
        // Modes travel as int, so ProcessingMode needs no meta-type declaration; the test casts
        // them back.
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("intent");
        QTest::addColumn<bool>("translation");
        QTest::addColumn<int>("readBack");
        const int transcription = int(ProcessingMode::transcribeOnly), intent = int(ProcessingMode::detectIntent),
                  translation = int(ProcessingMode::translation);
        QTest::newRow("transcription") << transcription << false << false << transcription;
        QTest::newRow("intent") << intent << true << false << intent;
        QTest::newRow("translation") << translation << false << true << translation;
        // The one mode that does not survive the round trip: action gives a plain hands-free state
        // without the translation flag, which reads back as transcribeOnly.
        QTest::newRow("action counts as transcription")
            << int(ProcessingMode::action) << false << false << transcription;
    }
    void handsFreeStatesTellTheirMode() {
        QFETCH(int, mode);
        QFETCH(bool, intent);
        QFETCH(bool, translation);
        QFETCH(int, readBack);
        using S = StatusBarState;
        const S state = S::handsFreeIn(ProcessingMode(mode), 42);
        // The kind marks intent, and the translation flag separates the two modes that share the
        // handsFree kind.
        QCOMPARE(state.kind(), intent ? S::Kind::intentHandsFree : S::Kind::handsFree);
        QCOMPARE(state.isTranslation(), translation);
        QCOMPARE(state.timeRemaining(), 42.0);
        const std::optional<ProcessingMode> back = state.handsFreeMode();
        // QVERIFY leaves the test when it fails, so the dereference below is reached only with a
        // value present.
        QVERIFY(back);
        QCOMPARE(int(*back), readBack);
        for (const S& other : {S::idle(), S::recording(), S::waitingForLongPress(0.5), S::offlineRecording()})
            QVERIFY(!other.handsFreeMode());
    }
};

WT_TEST(TestStates)
#include "TestStates.moc"
