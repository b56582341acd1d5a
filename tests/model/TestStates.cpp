#include "model/SessionState.h"
#include "support/TestRegistry.h"

#include <QTest>

#include <cmath>

Q_DECLARE_METATYPE(SessionState)
Q_DECLARE_METATYPE(StatusBarState)

class TestStates : public QObject {
    Q_OBJECT
private slots:
    void sessionEquality_data() {
        QTest::addColumn<SessionState>("a");
        QTest::addColumn<SessionState>("b");
        QTest::addColumn<bool>("equal");
        const QUuid one = QUuid::createUuid();
        const QUuid two = QUuid::createUuid();
        QTest::newRow("idle") << SessionState::idle() << SessionState::idle() << true;
        QTest::newRow("recording, same id") << SessionState::recording(one) << SessionState::recording(one) << true;
        QTest::newRow("recording, other id") << SessionState::recording(one) << SessionState::recording(two) << false;
        QTest::newRow("processing, same id and task") << SessionState::processing(one, "t") << SessionState::processing(one, "t") << true;
        QTest::newRow("processing, same id, other task") << SessionState::processing(one, "a") << SessionState::processing(one, "b") << false;
        QTest::newRow("error, same id, other message and code")
            << SessionState::error({one, "a", 1}) << SessionState::error({one, "b", 2}) << true;
        QTest::newRow("error, other id") << SessionState::error({one, "a", 1}) << SessionState::error({two, "a", 1}) << false;
        QTest::newRow("different cases, same id") << SessionState::recording(one) << SessionState::processing(one, "") << false;
        QTest::newRow("idle vs recording") << SessionState::idle() << SessionState::recording(one) << false;
    }
    void sessionEquality() {
        QFETCH(SessionState, a);
        QFETCH(SessionState, b);
        QFETCH(bool, equal);
        QCOMPARE(a == b, equal);
        QCOMPARE(b == a, equal);
    }

    void sessionDescriptions() {
        QCOMPARE(SessionState::idle().description(), QString("Idle"));
        QCOMPARE(SessionState::recording(QUuid::createUuid()).description(), QString("Recording"));
        QCOMPARE(SessionState::processing(QUuid::createUuid(), "Transcribing").description(), QString("Processing: Transcribing"));
        QCOMPARE(SessionState::error({QUuid::createUuid(), "Network down", 7}).description(), QString("Error: Network down"));
    }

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
        QTest::newRow("hands-free a second apart") << S::handsFree(600.0, false) << S::handsFree(599.0, false) << false;
        QTest::newRow("hands-free just under a second apart")
            << S::handsFree(0.0, false) << S::handsFree(std::nextafter(1.0, 0.0), false) << true;
        QTest::newRow("hands-free translation flag differs") << S::handsFree(600.0, true) << S::handsFree(600.0, false) << false;
        QTest::newRow("intent hands-free same rule") << S::intentHandsFree(10.0, true) << S::intentHandsFree(9.5, true) << true;
        QTest::newRow("intent hands-free a second apart") << S::intentHandsFree(10.0, true) << S::intentHandsFree(9.0, true) << false;
        QTest::newRow("intent hands-free translation flag differs")
            << S::intentHandsFree(10.0, true) << S::intentHandsFree(10.0, false) << false;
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
};

WT_TEST(TestStates)
#include "TestStates.moc"
