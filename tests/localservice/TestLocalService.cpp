#include "LocalService.h"
#include "support/TestRegistry.h"

#include <QElapsedTimer>
#include <QTcpSocket>
#include <QTest>

using localservice::LocalService;
using localservice::ScriptedReply;

namespace {
// A raw HTTP/1.1 exchange over one socket, so connection reuse is under the test's control.
QByteArray exchange(QTcpSocket& socket, const QByteArray& request, int timeoutMs = 3000) {
    socket.write(request);
    socket.flush();
    QByteArray reply;
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < timeoutMs) {
        if (!socket.waitForReadyRead(50)) {
            if (socket.state() != QAbstractSocket::ConnectedState) break;
            continue;
        }
        reply += socket.readAll();
        const qsizetype headEnd = reply.indexOf("\r\n\r\n");
        if (headEnd < 0) continue;
        const QByteArray head = reply.left(headEnd).toLower();
        const qsizetype cl = head.indexOf("content-length: ");
        const qint64 length = cl < 0 ? 0 : head.mid(cl + 16, head.indexOf("\r\n", cl) - cl - 16).toLongLong();
        const bool isHead = request.startsWith("HEAD");
        if (isHead || reply.size() >= headEnd + 4 + length) break;
    }
    return reply;
}
}  // namespace

class TestLocalService : public QObject {
    Q_OBJECT
private slots:
    void recordsRequestsAndAnswersPing() {
        LocalService service;
        QVERIFY(service.start());
        QVERIFY(service.port() != 0);
        QTcpSocket socket;
        socket.connectToHost("127.0.0.1", service.port());
        QVERIFY(socket.waitForConnected(2000));
        const QByteArray reply = exchange(socket, "HEAD /api/ping HTTP/1.1\r\nHost: x\r\nUser-Agent: t\r\n\r\n");
        QVERIFY2(reply.startsWith("HTTP/1.1 200 OK\r\n"), reply.constData());

        const QByteArray body = R"({"a":1})";
        const QByteArray post = "POST /api/nothing?x=1 HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n"
                                "Authorization: Bearer t0k\r\nContent-Length: " + QByteArray::number(body.size()) +
                                "\r\n\r\n" + body;
        QVERIFY(exchange(socket, post).startsWith("HTTP/1.1 404"));

        const auto recorded = service.requests();
        QCOMPARE(recorded.size(), 2);
        QCOMPARE(recorded.at(0).method, QString("HEAD"));
        QCOMPARE(recorded.at(0).path, QString("/api/ping"));
        QCOMPARE(recorded.at(0).header("User-Agent"), QByteArray("t"));
        QCOMPARE(recorded.at(1).path, QString("/api/nothing"));
        QCOMPARE(recorded.at(1).query, QString("x=1"));
        QCOMPARE(recorded.at(1).body, body);
        QCOMPARE(recorded.at(1).header("authorization"), QByteArray("Bearer t0k"));
        // Both came over the same kept-alive connection.
        QCOMPARE(recorded.at(0).connectionId, recorded.at(1).connectionId);
        QCOMPARE(service.connectionsAccepted(), 1);
    }

    void scriptedRepliesAreUsedInOrderThenTheHandler() {
        LocalService service;
        QVERIFY(service.start());
        ScriptedReply created = ScriptedReply::json(201, R"({"ok":true})");
        created.headers.append(qMakePair(QByteArray("X-Test"), QByteArray("yes")));
        service.enqueue("POST", "/api/transcribe", created);
        service.enqueue("POST", "/api/transcribe", ScriptedReply::json(500, R"({"error":"boom"})"));
        service.setHandler("POST", "/api/transcribe", [](const localservice::RecordedRequest& r) {
            return ScriptedReply::json(200, "{\"echo\":" + QByteArray::number(r.body.size()) + "}");
        });
        QTcpSocket socket;
        socket.connectToHost("127.0.0.1", service.port());
        QVERIFY(socket.waitForConnected(2000));
        const QByteArray post = "POST /api/transcribe HTTP/1.1\r\nHost: x\r\nContent-Length: 3\r\n\r\nabc";
        const QByteArray first = exchange(socket, post);
        QVERIFY(first.startsWith("HTTP/1.1 201 Created\r\n"));
        QVERIFY(first.contains("X-Test: yes\r\n"));
        QVERIFY(first.endsWith(R"({"ok":true})"));
        QVERIFY(exchange(socket, post).startsWith("HTTP/1.1 500"));
        QVERIFY(exchange(socket, post).endsWith(R"({"echo":3})"));
    }

    void chunkedBodiesAndExpectContinue() {
        LocalService service;
        QVERIFY(service.start());
        QTcpSocket socket;
        socket.connectToHost("127.0.0.1", service.port());
        QVERIFY(socket.waitForConnected(2000));
        const QByteArray reply = exchange(socket,
            "POST /api/x HTTP/1.1\r\nHost: x\r\nExpect: 100-continue\r\nTransfer-Encoding: chunked\r\n\r\n"
            "3\r\nabc\r\n2\r\nde\r\n0\r\n\r\n");
        QVERIFY(reply.startsWith("HTTP/1.1 100 Continue\r\n\r\n"));
        QCOMPARE(service.requests().value(0).body, QByteArray("abcde"));
    }

    void delayedAndDroppedReplies() {
        LocalService service;
        QVERIFY(service.start());
        QCOMPARE(service.startHealthHost() != 0, true);
        ScriptedReply slow;
        slow.delayMs = 200;
        service.enqueue("GET", "/health", slow);
        service.enqueue("GET", "/health", ScriptedReply::dropped());

        QTcpSocket socket;
        socket.connectToHost("127.0.0.1", service.healthPort());
        QVERIFY(socket.waitForConnected(2000));
        QElapsedTimer timer;
        timer.start();
        QVERIFY(exchange(socket, "GET /health HTTP/1.1\r\nHost: x\r\n\r\n").startsWith("HTTP/1.1 200"));
        QVERIFY(timer.elapsed() >= 180);
        QCOMPARE(exchange(socket, "GET /health HTTP/1.1\r\nHost: x\r\n\r\n", 1000), QByteArray());
        QVERIFY(socket.state() != QAbstractSocket::ConnectedState || !socket.waitForReadyRead(100));
        QCOMPARE(service.requests("GET", "/health").size(), 2);
        QCOMPARE(service.requests("GET", "/health").at(0).port, service.healthPort());
        QVERIFY(service.waitForRequests("GET", "/health", 2, 10));
        QVERIFY(!service.waitForRequests("GET", "/health", 3, 50));
    }
};

WT_TEST(TestLocalService)
#include "TestLocalService.moc"
