/*
 * Drives a ModalStateManager through requests and dismissals and checks what it shows, what it
 * keeps waiting and what it logs. A request becomes the current modal when nothing is shown,
 * otherwise it joins the priority queue; a dismissal takes the shown one away and brings up the
 * front of the queue. Each test builds its own manager, so the request numbers start afresh. A
 * LogCapture is created at the point from which the log matters, since the manager's lines are
 * compared word for word.
 */
#include "notify/ModalStateManager.h"
#include "support/ModalRequests.h"
#include "support/TestEnvironment.h"
#include "support/TestRegistry.h"

#include <QSignalSpy>
#include <QTest>

namespace {
using modal_requests::currentId;
using modal_requests::request;

QStringList ids(const QList<ModalRequest>& queue) {
    QStringList result;
    for (const ModalRequest& r : queue) result << r.modalId;
    return result;
}
}  // namespace

// The queue of modal requests.
class TestModalQueue : public QObject {
    Q_OBJECT
private slots:
    void aRequestIsShownAtOnce() {
        ModalStateManager modals;
        QSignalSpy changed(&modals, &ModalStateManager::currentModalChanged);
        LogCapture log;
        modals.requestModal(request(QStringLiteral("shortcuts-help-1a2b3c4d")));
        QCOMPARE(currentId(modals), QStringLiteral("shortcuts-help-1a2b3c4d"));
        QVERIFY(modals.isModalPresented());
        QCOMPARE(changed.count(), 1);
        // The request is logged before it is acted on, so its line comes ahead of the showing
        // lines checked further down.
        QCOMPARE(log.lines().first(), QStringLiteral("📱 🔥 MODAL REQUEST #1: ID: "
                                                   "shortcuts-help-1a2b3c4d, Type: help, Priority: normal, "
                                                   "Requester: TestPane"));
        // Each request gets the next number of its manager.
        modals.requestModal(request(QStringLiteral("shortcuts-help-1a2b3c4d")));
        // The repeat of the shown id is counted too: the number tells how many requests came in,
        // not how many were shown or queued.
        QVERIFY(log.lines().contains(QStringLiteral("📱 🔥 MODAL REQUEST #2: ID: shortcuts-help-1a2b3c4d, Type: help, "
                                                    "Priority: normal, Requester: TestPane")));
        QVERIFY(log.contains(QStringLiteral("🎭 ModalStateManager: Showing modal shortcuts-help-1a2b3c4d")));
        QVERIFY(log.contains(
            QStringLiteral("🎭 ModalStateManager: Modal state set - currentModal: true, isModalPresented: true")));
    }

    // Higher priorities first, equal ones in arrival order; a request never pre-empts the one shown.
    void waitingRequestsQueueByPriority() {
        ModalStateManager modals;
        modals.requestModal(request(QStringLiteral("shown"), ModalPriority::low));
        LogCapture log;
        modals.requestModal(request(QStringLiteral("b"), ModalPriority::normal));
        modals.requestModal(request(QStringLiteral("c"), ModalPriority::critical));
        modals.requestModal(request(QStringLiteral("d"), ModalPriority::low));
        modals.requestModal(request(QStringLiteral("e"), ModalPriority::critical));
        // b waits alone; c goes ahead of it; d joins at the back; e passes b but stays behind c,
        // its equal: c, e, b, d.
        QCOMPARE(ids(modals.modalQueue()), (QStringList{"c", "e", "b", "d"}));
        QCOMPARE(currentId(modals), QStringLiteral("shown"));
        // "At end" is the wording when nothing waiting has a lower priority, as for b in the empty
        // queue; otherwise the zero-based insertion position is logged.
        QVERIFY(log.contains(QStringLiteral("📋 ModalStateManager: Queued modal b at end (priority: normal)")));
        QVERIFY(log.contains(QStringLiteral("📋 ModalStateManager: Queued modal c at position 0 (priority: critical)")));
        QVERIFY(log.contains(QStringLiteral("📋 ModalStateManager: Queued modal d at end (priority: low)")));
        QVERIFY(log.contains(QStringLiteral("📋 ModalStateManager: Queued modal e at position 1 (priority: critical)")));

        // Five wait at most: a sixth is dropped, critical or not.
        modals.requestModal(request(QStringLiteral("f"), ModalPriority::high));
        QCOMPARE(modals.modalQueue().size(), ModalStateManager::maxQueueSize);
        modals.requestModal(request(QStringLiteral("g"), ModalPriority::critical));
        // f, being high, went between e and b and filled the fifth place. g is critical, yet the
        // low-priority d is not pushed out to make room for it.
        QCOMPARE(ids(modals.modalQueue()), (QStringList{"c", "e", "f", "b", "d"}));
        QVERIFY(log.contains(QStringLiteral("⚠️ ModalStateManager: Queue full, dropping modal request g")));
    }

    void duplicatesAreIgnored() {
        ModalStateManager modals;
        modals.requestModal(request(QStringLiteral("a")));
        modals.requestModal(request(QStringLiteral("b")));
        LogCapture log;
        // Both repeats are critical, which would give them a place in the queue if they were new.
        // The id alone decides, whether it is shown (a) or waiting (b).
        modals.requestModal(request(QStringLiteral("a"), ModalPriority::critical));
        modals.requestModal(request(QStringLiteral("b"), ModalPriority::critical));
        QCOMPARE(currentId(modals), QStringLiteral("a"));
        QCOMPARE(ids(modals.modalQueue()), QStringList{"b"});
        QCOMPARE(log.lines().count(QStringLiteral("⚠️ ModalStateManager: Ignoring duplicate modal request for a")), 1);
        QCOMPARE(log.lines().count(QStringLiteral("⚠️ ModalStateManager: Ignoring duplicate modal request for b")), 1);
    }

    void dismissingShowsTheNextOne() {
        ModalStateManager modals;
        modals.requestModal(request(QStringLiteral("a")));
        modals.requestModal(request(QStringLiteral("b")));
        modals.requestModal(request(QStringLiteral("c")));
        QStringList seen;
        // Reads the manager from inside the signal, so what is recorded is the state observers
        // find at that moment: the id, then + when something is presented and - when not.
        connect(&modals, &ModalStateManager::currentModalChanged, this,
                [&] { seen << currentId(modals) + (modals.isModalPresented() ? "+" : "-"); });
        modals.dismissCurrentModal();
        QCOMPARE(currentId(modals), QStringLiteral("b"));
        // Observers pass through "none" and see the next one within the same call.
        QCOMPARE(seen, (QStringList{"-", "b+"}));
        modals.dismissCurrentModal();
        QCOMPARE(currentId(modals), QStringLiteral("c"));
        LogCapture log;
        modals.dismissCurrentModal();
        QVERIFY(!modals.isModalPresented() && !modals.currentModal());
        QVERIFY(log.contains(QStringLiteral("📋 ModalStateManager: Queue empty, no more modals to show")));
        modals.dismissCurrentModal();
        QVERIFY(log.contains(QStringLiteral("⚠️ ModalStateManager: No modal to dismiss")));
    }

    void dismissById() {
        ModalStateManager modals;
        modals.requestModal(request(QStringLiteral("a")));
        modals.requestModal(request(QStringLiteral("b")));
        modals.requestModal(request(QStringLiteral("c")));
        LogCapture log;
        modals.dismissModal(QStringLiteral("b"));
        QCOMPARE(currentId(modals), QStringLiteral("a"));
        QCOMPARE(ids(modals.modalQueue()), QStringList{"c"});
        modals.dismissModal(QStringLiteral("nobody"));
        // The removal line is logged for an id that was not waiting as well, so the line does not
        // tell whether the queue changed.
        QCOMPARE(log.lines().count(QStringLiteral("🗑️ ModalStateManager: Removed modal nobody from queue")), 1);
        // The id of the shown modal works like dismissing the current one: c, the only one left
        // waiting, moves up.
        modals.dismissModal(QStringLiteral("a"));
        QCOMPARE(currentId(modals), QStringLiteral("c"));
    }

    void logsItsState() {
        ModalStateManager modals;
        LogCapture log;
        modals.logCurrentState();
        QCOMPARE(log.lines().last(), QStringLiteral("🎭 ModalStateManager State: No active modal, Queue: 0 items"));
        modals.requestModal(request(QStringLiteral("a")));
        modals.requestModal(request(QStringLiteral("b"), ModalPriority::normal, ModalType::settings));
        modals.requestModal(request(QStringLiteral("c"), ModalPriority::low, ModalType::permission));
        // The requests above have logged lines of their own; they are cleared because the whole
        // log is compared below.
        log.clear();
        modals.logCurrentState();
        QCOMPARE(log.lines(), (QStringList{"🎭 ModalStateManager State:", "   Current: a (help)",
                                         "   Queue: [\"b (settings)\", \"c (permission)\"]"}));
    }
};

WT_TEST(TestModalQueue)
#include "TestModalQueue.moc"
