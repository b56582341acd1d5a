/*
 * Checks how a session state lives and dies with a token. startActivity makes a state current and
 * hands back a shared token; when the last copy is released, the manager returns to idle, but only
 * if the current state still counts as the activity that token began. The tests drop tokens in
 * different orders and read the outcome from currentState, the change signal and the log.
 */
#include "recording/SessionStateManager.h"
#include "support/TestEnvironment.h"
#include "support/TestRegistry.h"

#include <QSignalSpy>
#include <QTest>

class TestSessionStateManager : public QObject {
    Q_OBJECT
private slots:
    void tokenRunsItsClosureExactlyOnce() {
        int runs = 0;
        auto token = std::make_shared<ActivityToken>([&runs] { ++runs; });
        // The copy raises the share count to two, so the first reset leaves one owner and the
        // closure has not run yet. Only the second reset destroys the token.
        auto second = token;
        token.reset();
        QCOMPARE(runs, 0);
        second.reset();
        QCOMPARE(runs, 1);
    }

    void heldTokenKeepsStateUntilDropped() {
        LogCapture logs;
        SessionStateManager manager;
        // Attached before the activity starts, so it counts both changes: idle to recording, then
        // back to idle.
        QSignalSpy changes(&manager, &SessionStateManager::currentStateChanged);
        const QUuid id = QUuid::createUuid();
        // The result has to be kept in a variable; a discarded token would end the activity at
        // once.
        auto token = manager.startActivity(SessionState::recording(id));
        QCOMPARE(manager.currentState(), SessionState::recording(id));
        QVERIFY(logs.contains("🏗️ SessionManager: Starting activity Recording"));
        QCOMPARE(changes.count(), 1);
        token.reset();
        QCOMPARE(manager.currentState(), SessionState::idle());
        QVERIFY(logs.contains("🏗️ SessionManager: Ending activity Recording"));
        QVERIFY(logs.contains("   ✅ Reverting to .idle"));
        QCOMPARE(changes.count(), 2);
    }

    void laterActivityIsNotEndedByAnEarlierToken() {
        LogCapture logs;
        SessionStateManager manager;
        const QUuid id = QUuid::createUuid();
        auto recording = manager.startActivity(SessionState::recording(id));
        auto processing = manager.startActivity(SessionState::processing(id, QStringLiteral("Processing...")));
        // Both activities carry the same id, yet their kinds differ, so the release is logged and
        // otherwise ignored. The processing token still ends its own state afterwards.
        recording.reset();
        QCOMPARE(manager.currentState().kind(), SessionState::Kind::processing);
        QVERIFY(logs.contains("   ⚠️ State already changed to Processing: Processing... - ignoring endActivity"));
        processing.reset();
        QCOMPARE(manager.currentState(), SessionState::idle());
    }

    void processingWithOtherTaskTextIsAnotherActivity() {
        SessionStateManager manager;
        const QUuid id = QUuid::createUuid();
        auto first = manager.startActivity(SessionState::processing(id, QStringLiteral("Processing...")));
        auto second = manager.startActivity(SessionState::processing(id, QStringLiteral("Polishing...")));
        // Id and kind match the current state here, and the task text alone keeps the first token
        // from ending it.
        first.reset();
        QCOMPARE(manager.currentState(), SessionState::processing(id, QStringLiteral("Polishing...")));
    }

    // Errors are matched by id, unlike processing states, where the text counts too. Releasing the
    // older token therefore ends the newer error, although its own token is still held.
    void errorWithSameIdEndsDespiteOtherMessage() {
        SessionStateManager manager;
        const QUuid id = QUuid::createUuid();
        auto older = manager.startActivity(SessionState::error({id, QStringLiteral("old text"), 2}));
        auto newer = manager.startActivity(SessionState::error({id, QStringLiteral("new text"), 1}));
        // The current error differs only in its message: the same error.
        older.reset();
        QCOMPARE(manager.currentState(), SessionState::idle());
    }

    void tokenOutlivingTheManagerDoesNothing() {
        auto manager = std::make_unique<SessionStateManager>();
        auto token = manager->startActivity(SessionState::recording(QUuid::createUuid()));
        manager.reset();
        // Capturing starts once the manager is gone, so a line could only come from the token's
        // release. None may appear: the closure has to notice that its manager no longer exists.
        LogCapture logs;
        token.reset();
        QVERIFY(logs.lines().isEmpty());
    }
};

WT_TEST(TestSessionStateManager)
#include "TestSessionStateManager.moc"
