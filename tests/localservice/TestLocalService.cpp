/*
 * Checks a local HTTP service over real TCP sockets and its request parser on its own, byte stream
 * by byte stream. The socket tests start a service, send raw requests through exchange() and then
 * compare both the reply and what the service recorded. Since the caller keeps the socket, several
 * requests can share one connection, and a wrongly placed end of one request shows up in the next.
 * The parser tests need no socket: parsePieces() feeds the same stream in different splits and
 * reduces the outcome to a status, a request count and the last body. Replies are scripted before
 * the request that is to receive them.
 */
#include "LocalService.h"
#include "support/TestRegistry.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpSocket>
#include <QUrl>
#include <QTest>

using localservice::LocalService;
using localservice::RequestParser;
using localservice::ScriptedReply;

namespace {
// A raw HTTP/1.1 exchange over one socket, so connection reuse is under the test's control.
QByteArray exchange(QTcpSocket& socket, const QByteArray& request, int timeoutMs = 3000) {
    // The waits below block without running this thread's event loop, so the service has to answer
    // from outside it. Whatever has arrived by the timeout is returned, which may be a partial
    // reply or nothing.
    socket.write(request);
    socket.flush();
    QByteArray reply;
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < timeoutMs) {
        // Waiting in slices of 50 ms lets the loop notice the overall timeout and a closed
        // connection; a quiet but open socket just goes round again.
        if (!socket.waitForReadyRead(50)) {
            if (socket.state() != QAbstractSocket::ConnectedState) break;
            continue;
        }
        reply += socket.readAll();
        const qsizetype headEnd = reply.indexOf("\r\n\r\n");
        if (headEnd < 0) continue;
        // Lower-cased so that the header name is found however it is written.
        const QByteArray head = reply.left(headEnd).toLower();
        const qsizetype cl = head.indexOf("content-length: ");
        // The searched text is 16 characters long, so cl + 16 is the first digit. Without the
        // header the length counts as 0 and the reply is complete at its blank line.
        const qint64 length = cl < 0 ? 0 : head.mid(cl + 16, head.indexOf("\r\n", cl) - cl - 16).toLongLong();
        const bool isHead = request.startsWith("HEAD");
        // A HEAD reply may announce a length but carries no body, so waiting for one would run
        // into the timeout. Otherwise, with the blank line found at 40 and a length of 11, the
        // reply is complete at 40 + 4 + 11 = 55 bytes.
        if (isHead || reply.size() >= headEnd + 4 + length) break;
    }
    return reply;
}

QByteArray chunkedHead() { return "POST /api/x HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n"; }
// The length is taken as raw bytes and not as a number, so that malformed values can be sent as
// well.
QByteArray lengthHead(const QByteArray& length) {
    return "POST /api/x HTTP/1.1\r\nHost: x\r\nContent-Length: " + length + "\r\n\r\n";
}

// The parser's status once the whole stream is in, how many requests it completed, and
// the body of the last one.
struct Parsed {
    // Also the result for a stream that never yields a request, as long as it is not refused.
    RequestParser::Status status = RequestParser::Status::needMore;
    int requests = 0;
    QByteArray lastBody;
};
// The stream in the given reads, one after another.
Parsed parsePieces(const QList<QByteArray>& reads) {
    RequestParser parser;
    Parsed parsed;
    for (const QByteArray& read : reads) {
        parser.append(read);
        localservice::RecordedRequest request;
        // One read can complete several requests, so the parser is drained before the next read.
        // The loop ends on a status other than complete: a fully consumed stream therefore reports
        // needMore. A refused stream reports bad at the end only if the parser goes on refusing
        // when later reads are added.
        while ((parsed.status = parser.next(&request)) == RequestParser::Status::complete) {
            ++parsed.requests;
            parsed.lastBody = request.body;
        }
    }
    return parsed;
}
// The last piece may be shorter: 7 bytes in steps of 3 give 3, 3 and 1. The step must be positive,
// or the loop would not advance.
QList<QByteArray> inSteps(const QByteArray& stream, qsizetype step) {
    QList<QByteArray> reads;
    for (qsizetype at = 0; at < stream.size(); at += step) reads.append(stream.mid(at, step));
    return reads;
}
}  // namespace

// Lets the status travel through the test data columns and QFETCH. The macro has to stand at
// global scope, outside the anonymous namespace.
Q_DECLARE_METATYPE(RequestParser::Status)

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
        // No reply is set up for this path, so it gets a 404, yet the request is still recorded in
        // full.
        const QByteArray post = "POST /api/nothing?x=1 HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n"
                                "Authorization: Bearer t0k\r\nContent-Length: " + QByteArray::number(body.size()) +
                                "\r\n\r\n" + body;
        QVERIFY(exchange(socket, post).startsWith("HTTP/1.1 404"));

        const auto recorded = service.requests();
        QCOMPARE(recorded.size(), 2);
        QCOMPARE(recorded.at(0).method, QString("HEAD"));
        QCOMPARE(recorded.at(0).path, QString("/api/ping"));
        QCOMPARE(recorded.at(0).header("User-Agent"), QByteArray("t"));
        // The target is split at the question mark into path and query.
        QCOMPARE(recorded.at(1).path, QString("/api/nothing"));
        QCOMPARE(recorded.at(1).query, QString("x=1"));
        QCOMPARE(recorded.at(1).body, body);
        // Sent as "Authorization" and looked up in lower case: header names match in any case.
        QCOMPARE(recorded.at(1).header("authorization"), QByteArray("Bearer t0k"));
        // Both came over the same kept-alive connection.
        QCOMPARE(recorded.at(0).connectionId, recorded.at(1).connectionId);
        QCOMPARE(service.connectionsAccepted(), 1);
    }

    // The catalogues answer in the service's shapes without a script.
    // The second host may listen on the same port number as the first (another address):
    // only what reached 127.0.0.2 is its own.
    void theSecondHostSharingAPortNumberCountsOnlyItsOwn() {
        LocalService service;
        QVERIFY(service.start());
        QCOMPARE(service.startSecondHost(service.port()), service.port());
        for (const char* address : {"127.0.0.1", "127.0.0.2"}) {
            QTcpSocket socket;
            socket.connectToHost(address, service.port());
            QVERIFY(socket.waitForConnected(2000));
            QVERIFY(exchange(socket, "HEAD /api/ping HTTP/1.1\r\nHost: x\r\n\r\n").startsWith("HTTP/1.1 200"));
        }
        // The general list holds the requests of both hosts; the port cannot tell them apart here,
        // but the recorded address can.
        QCOMPARE(service.requests().size(), 2);
        const auto second = service.secondHostRequests();
        QCOMPARE(second.size(), 1);
        QCOMPARE(second.at(0).address, QString("127.0.0.2"));
    }

    void cataloguesAnswerWithoutAScript() {
        LocalService service;
        QVERIFY(service.start());
        QTcpSocket socket;
        socket.connectToHost("127.0.0.1", service.port());
        QVERIFY(socket.waitForConnected(2000));
        // Each extra header must bring its own line end, because the blank line that closes the
        // head is appended directly after it.
        auto get = [&](const QByteArray& target, const QByteArray& extra = {}) {
            const QByteArray reply = exchange(socket, "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" +
                                                          QByteArray::number(service.port()) + "\r\n" + extra + "\r\n");
            // "HTTP/1.1 " is 9 characters long, so the three from index 9 are the status code. The
            // JSON starts 4 bytes after the start of the blank-line separator.
            return qMakePair(reply.mid(9, 3).toInt(), QJsonDocument::fromJson(reply.mid(reply.indexOf("\r\n\r\n") + 4)));
        };
        const auto styles = get("/api/styles");
        QCOMPARE(styles.first, 200);
        for (const QJsonValue& group : styles.second.object()) {
            QVERIFY(group.toObject().value("label").isString());
            for (const QJsonValue& item : group.toObject().value("items").toArray()) {
                QVERIFY(item.toObject().value("label").isString());
                QVERIFY(item.toObject().value("description").isString());
            }
        }
        const auto languages = get("/api/languages");
        QCOMPARE(languages.first, 200);
        QCOMPARE(languages.second.object().value("english").toString(), QString("en"));
        const auto tones = get("/api/tones");
        QCOMPARE(tones.first, 200);
        QCOMPARE(tones.second.object().value("general").toObject().value("items").toArray().first().toObject().value("key"),
                 QJsonValue("default"));
        const auto professions = get("/api/professions");
        QCOMPARE(professions.first, 200);
        QCOMPARE(professions.second.object().value("legal").toObject().value("specialties").toObject().size(), 2);

        // The providers point at this service's own model list, which answers by key.
        const auto providers = get("/api/aiproviders");
        QCOMPARE(providers.first, 200);
        const QJsonObject openai = providers.second.object().value("openai").toObject();
        QVERIFY(openai.value("auth_method").toString().startsWith("Bearer"));
        QVERIFY(providers.second.object().value("gemini").toObject().value("auth_method").toString().contains("key="));
        // Just the path is used for the requests below, as they go over the open socket; the port
        // is compared separately to show that the endpoint leads back to this service.
        const QByteArray models = QUrl(openai.value("endpoint").toString()).path().toUtf8();
        QCOMPARE(QUrl(openai.value("endpoint").toString()).port(), int(service.port()));
        // The key comes either as a bearer token or as the query parameter "key", which must also
        // be found behind another parameter. A request with neither expects 401.
        const struct {
            QByteArray bearer;
            QByteArray query;
            int status;
        } rows[] = {{"sk-good", {}, 200}, {{}, "key=AIza-good", 200}, {"sk-401", {}, 401}, {{}, {}, 401},
                    {"sk-402", {}, 402},  {{}, "a=1&key=k-403", 403}};
        // All rows share one connection, so it has to stay open after the error replies too; on a
        // closed one the next status would read as 0.
        for (const auto& row : rows) {
            const QByteArray target = row.query.isEmpty() ? models : models + "?" + row.query;
            const QByteArray header = row.bearer.isEmpty() ? QByteArray() : "Authorization: Bearer " + row.bearer + "\r\n";
            QCOMPARE(get(target, header).first, row.status);
        }
    }

    void scriptedRepliesAreUsedInOrderThenTheHandler() {
        LocalService service;
        QVERIFY(service.start());
        ScriptedReply created = ScriptedReply::json(201, R"({"ok":true})");
        created.headers.append(qMakePair(QByteArray("X-Test"), QByteArray("yes")));
        service.enqueue("POST", "/api/transcribe", created);
        service.enqueue("POST", "/api/transcribe", ScriptedReply::json(500, R"({"error":"boom"})"));
        // The handler is in place before the first request, yet the two queued replies go first:
        // the three identical posts get 201, 500 and then the handler's 200.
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
        // The body "abc" has 3 bytes, which the handler echoes as its size.
        QVERIFY(exchange(socket, post).endsWith(R"({"echo":3})"));
    }

    void chunkedBodiesAndExpectContinue() {
        LocalService service;
        QVERIFY(service.start());
        QTcpSocket socket;
        socket.connectToHost("127.0.0.1", service.port());
        QVERIFY(socket.waitForConnected(2000));
        // The body follows at once, without waiting for the interim reply. Its chunks of 3 and 2
        // bytes are joined to "abcde" and the framing is left out.
        const QByteArray reply = exchange(socket,
            "POST /api/x HTTP/1.1\r\nHost: x\r\nExpect: 100-continue\r\nTransfer-Encoding: chunked\r\n\r\n"
            "3\r\nabc\r\n2\r\nde\r\n0\r\n\r\n");
        QVERIFY(reply.startsWith("HTTP/1.1 100 Continue\r\n\r\n"));
        QCOMPARE(service.requests().value(0).body, QByteArray("abcde"));

        // Extensions and trailers are read past, and the connection carries on exactly after them.
        QVERIFY(exchange(socket, chunkedHead() + "3;x=1\r\nabc\r\nA\r\n0123456789\r\n0\r\nT: 1\r\n\r\n")
                    .startsWith("HTTP/1.1 404"));
        // If the parser had stopped a byte too early or too late after the trailer, this request
        // line would be garbled and not answered with 200.
        QVERIFY(exchange(socket, "HEAD /api/ping HTTP/1.1\r\nHost: x\r\n\r\n").startsWith("HTTP/1.1 200"));
        QCOMPARE(service.requests().size(), 3);
        // The size "A" is hexadecimal for 10, so the digits 0 to 9 follow the 3 bytes of the first
        // chunk.
        QCOMPARE(service.requests().at(1).body, QByteArray("abc0123456789"));
        QCOMPARE(service.requests().at(2).path, QString("/api/ping"));
        QCOMPARE(service.requests().at(2).connectionId, service.requests().at(0).connectionId);
    }

    // "100 Continue" is owed once the head is in, before the body, and once only.
    void continueIsOwedOnceBeforeTheBody() {
        RequestParser parser;
        localservice::RecordedRequest request;
        parser.append("POST /a HTTP/1.1\r\nExpect: 100-Continue\r\nContent-Length: 3\r\n\r\n");  // any case
        // The head is complete but its 3 body bytes are missing, which is the moment the client
        // waits for the interim reply.
        QCOMPARE(parser.next(&request), RequestParser::Status::needMore);
        QVERIFY(parser.takeContinue());
        QVERIFY(!parser.takeContinue());
        // The second request comes in the same read as the body, so the parser has to cut after
        // exactly 3 bytes and keep the rest.
        parser.append("abcGET /b HTTP/1.1\r\n\r\n");
        QCOMPARE(parser.next(&request), RequestParser::Status::complete);
        QCOMPARE(request.body, QByteArray("abc"));
        QVERIFY(!parser.takeContinue());
        QCOMPARE(parser.next(&request), RequestParser::Status::complete);
        QCOMPARE(request.path, QString("/b"));
        // The second request has no Expect header, and nothing may carry over from the first.
        QVERIFY(!parser.takeContinue());
    }

    // Sizes the stand-in cannot frame safely get a 400 and a closed connection, never a
    // hang; the service then still answers a fresh connection.
    void badFramingIsRefused_data() {
        QTest::addColumn<QByteArray>("request");
        // The minus sign must not reach the arithmetic: a size of -6 would move the read position
        // backwards.
        QTest::newRow("negative chunk") << chunkedHead() + "-6\r\nabcdef\r\n0\r\n\r\n";
        // This is the largest signed 64-bit value, so adding even the 2 bytes of the line end
        // after the data would overflow. The next row does not fit into 64 bits at all.
        QTest::newRow("chunk past 64 bits") << chunkedHead() + "7fffffffffffffff\r\nabc\r\n0\r\n\r\n";
        QTest::newRow("chunk of 80 bits") << chunkedHead() + "ffffffffffffffffffff\r\nabc\r\n0\r\n\r\n";
        // Hexadecimal 4000001 is 67108865, one byte over the limit of 64 MiB, and is refused from
        // the size line without waiting for data.
        QTest::newRow("chunk over the limit") << chunkedHead() + "4000001\r\nabc\r\n";
        // Common number parsers such as strtol accept a "0x" prefix or a plus sign, so these two
        // rows require a check of the digits themselves.
        QTest::newRow("chunk with 0x") << chunkedHead() + "0x3\r\nabc\r\n0\r\n\r\n";
        QTest::newRow("chunk with plus") << chunkedHead() + "+3\r\nabc\r\n0\r\n\r\n";
        QTest::newRow("chunk size missing") << chunkedHead() + "\r\nabc\r\n0\r\n\r\n";
        QTest::newRow("chunk size not hex") << chunkedHead() + "3g\r\nabc\r\n0\r\n\r\n";
        // After the 3 announced bytes a line end is due, but "d" stands there.
        QTest::newRow("chunk data too long") << chunkedHead() + "3\r\nabcd\r\n0\r\n\r\n";
        QTest::newRow("negative length") << lengthHead("-6") + "abcdef";
        // The value would be zero, yet the sign alone makes it invalid: a length consists of
        // digits.
        QTest::newRow("minus zero length") << lengthHead("-0");
        QTest::newRow("length not a number") << lengthHead("abc") + "abc";
        QTest::newRow("length with suffix") << lengthHead("3abc") + "abc";
        QTest::newRow("length empty") << lengthHead("") + "abc";
        QTest::newRow("length over the limit") << lengthHead("67108865");
        QTest::newRow("length past 64 bits") << lengthHead("99999999999999999999");
    }
    void badFramingIsRefused() {
        QFETCH(QByteArray, request);
        LocalService service;
        QVERIFY(service.start());
        QTcpSocket socket;
        socket.connectToHost("127.0.0.1", service.port());
        QVERIFY(socket.waitForConnected(2000));
        QCOMPARE(socket.write(request), request.size());
        QByteArray reply;
        // The macro evaluates this expression repeatedly while it runs the event loop, so what
        // each pass reads is appended to the reply. Reaching the unconnected state proves that the
        // service closed the connection; a hang would end in the timeout.
        QTRY_VERIFY_WITH_TIMEOUT(
            (reply += socket.readAll(), socket.state() == QAbstractSocket::UnconnectedState), 5000);
        // Picks up bytes that came in between the last read and the disconnect.
        reply += socket.readAll();
        QVERIFY2(reply.startsWith("HTTP/1.1 400 Bad Request\r\n"), reply.constData());
        QVERIFY(reply.contains("\r\nConnection: close\r\n"));
        // A refused request is not recorded, not even with its readable head.
        QVERIFY(service.requests().isEmpty());

        QTcpSocket fresh;
        fresh.connectToHost("127.0.0.1", service.port());
        QVERIFY(fresh.waitForConnected(2000));
        QVERIFY(exchange(fresh, "HEAD /api/ping HTTP/1.1\r\nHost: x\r\n\r\n").startsWith("HTTP/1.1 200"));
    }

    // The limits sit exactly where they are declared, and the outcome does not depend on
    // how the stream was split into reads (all at once, byte by byte, any two pieces).
    void parserLimits_data() {
        using S = RequestParser::Status;
        QTest::addColumn<QByteArray>("stream");
        QTest::addColumn<RequestParser::Status>("status");
        QTest::addColumn<int>("requests");
        QTest::addColumn<QByteArray>("body");
        const QByteArray head = "GET / HTTP/1.1\r\nX: ";
        // The fixed part is 19 bytes long, so fixed part and padding together make exactly
        // kMaxHeadBytes. The 4 bytes of the blank-line separator are not counted in the limit.
        const qsizetype headPad = RequestParser::kMaxHeadBytes - head.size();  // blank line right at the limit
        const QByteArray ext = "1;";
        const qsizetype extPad = RequestParser::kMaxChunkLineBytes - ext.size();  // line end right at the limit
        const QByteArray lastChunk = "\r\nx\r\n0\r\n\r\n";
        // 67108864 bytes are allowed, so the parser just waits for the body. The rows on body
        // sizes end at the head or the size line, which spares them 64 MiB of data.
        QTest::newRow("length at the limit") << lengthHead("67108864") << S::needMore << 0 << QByteArray();
        QTest::newRow("length one over") << lengthHead("67108865") << S::bad << 0 << QByteArray();
        QTest::newRow("chunk at the limit") << chunkedHead() + "4000000\r\n" << S::needMore << 0 << QByteArray();
        QTest::newRow("chunk one over") << chunkedHead() + "4000001\r\n" << S::bad << 0 << QByteArray();
        // The limit holds for the sum of the chunks: 3 + 3fffffd is 4000000 in hexadecimal,
        // exactly the limit, while 3fffffe in the next row makes 4000001.
        QTest::newRow("chunks reach the limit")
            << chunkedHead() + "3\r\nabc\r\n3fffffd\r\n" << S::needMore << 0 << QByteArray();
        QTest::newRow("chunks pass the limit")
            << chunkedHead() + "3\r\nabc\r\n3fffffe\r\n" << S::bad << 0 << QByteArray();
        // "00B" is 11, the length of "hello world". One request is complete, and needMore means
        // that the parser is ready for the next.
        QTest::newRow("upper-case hex, leading zeros")
            << chunkedHead() + "00B\r\nhello world\r\n0\r\n\r\n" << S::needMore << 1 << QByteArray("hello world");
        QTest::newRow("head at the limit")
            << head + QByteArray(headPad, 'a') + "\r\n\r\n" << S::needMore << 1 << QByteArray();
        QTest::newRow("head one over")
            << head + QByteArray(headPad + 1, 'a') + "\r\n\r\n" << S::bad << 0 << QByteArray();
        // No separator has come yet, but the last 3 bytes over the limit could be the start of one
        // that begins right at it, so the parser has to wait.
        QTest::newRow("endless head at the limit")
            << head + QByteArray(headPad + 3, 'a') << S::needMore << 0 << QByteArray();
        // With 4 bytes over the limit a separator beginning at it would be complete. There is
        // none, so the head is too long whatever follows.
        QTest::newRow("endless head one over") << head + QByteArray(headPad + 4, 'a') << S::bad << 0 << QByteArray();
        // The line "1;eee..." fills the limit without its line end; the single data byte "x" and
        // the last chunk follow.
        QTest::newRow("chunk line at the limit")
            << chunkedHead() + ext + QByteArray(extPad, 'e') + lastChunk << S::needMore << 1 << QByteArray("x");
        QTest::newRow("chunk line one over")
            << chunkedHead() + ext + QByteArray(extPad + 1, 'e') + lastChunk << S::bad << 0 << QByteArray();
        // The same reasoning as for the head, but with a 2-byte line end: one byte over could be
        // its first half, two bytes over could not.
        QTest::newRow("endless chunk line at the limit")
            << chunkedHead() + ext + QByteArray(extPad + 1, 'e') << S::needMore << 0 << QByteArray();
        QTest::newRow("endless chunk line one over")
            << chunkedHead() + ext + QByteArray(extPad + 2, 'e') << S::bad << 0 << QByteArray();
        const QByteArray trailer = chunkedHead() + "0\r\nT: ";
        // Trailers have the same limit as a head but are counted on their own, from the first byte
        // after the "0" line.
        const qsizetype trailerPad = RequestParser::kMaxHeadBytes - 3;  // "T: " and the pad fill the limit
        QTest::newRow("trailer at the limit")
            << trailer + QByteArray(trailerPad, 't') + "\r\n\r\n" << S::needMore << 1 << QByteArray();
        QTest::newRow("trailer one over")
            << trailer + QByteArray(trailerPad + 1, 't') + "\r\n\r\n" << S::bad << 0 << QByteArray();
        // As with the head, 3 bytes over may still be part of the closing separator and 4 may not.
        QTest::newRow("endless trailer at the limit")
            << trailer + QByteArray(trailerPad + 3, 't') << S::needMore << 0 << QByteArray();
        QTest::newRow("endless trailer one over")
            << trailer + QByteArray(trailerPad + 4, 't') << S::bad << 0 << QByteArray();
        // The last chunk's blank line arriving after a pause in the trailer search.
        QTest::newRow("long last-chunk line, then a second request")
            << chunkedHead() + "0;" + QByteArray(100, 'e') + "\r\n\r\nGET /b HTTP/1.1\r\n\r\n" << S::needMore << 2
            << QByteArray();
        // The trailer must end exactly before the second request; its own body "zz" is the last
        // one, which shows that "y" was not kept.
        QTest::newRow("trailer, then a second request")
            << chunkedHead() + "1\r\ny\r\n0\r\nT: 1\r\n\r\n" + lengthHead("2") + "zz" << S::needMore << 2
            << QByteArray("zz");
    }
    void parserLimits() {
        QFETCH(QByteArray, stream);
        QFETCH(RequestParser::Status, status);
        QFETCH(int, requests);
        QFETCH(QByteArray, body);
        // The whole stream in one read and the same stream byte by byte, where each separator and
        // size line is cut at all its positions.
        QList<QList<QByteArray>> splits{{stream}, inSteps(stream, 1)};
        // Short streams also in every split into two reads.
        if (stream.size() <= 512)
            for (qsizetype cut = 1; cut < stream.size(); ++cut) splits.append({stream.left(cut), stream.mid(cut)});
        for (const QList<QByteArray>& reads : std::as_const(splits)) {
            // Each split gets a new parser, so no state passes from one to the next, and all of
            // them must give the same result.
            const Parsed parsed = parsePieces(reads);
            QCOMPARE(parsed.status, status);
            QCOMPARE(parsed.requests, requests);
            QCOMPARE(parsed.lastBody, body);
        }
    }

    void delayedAndDroppedReplies() {
        LocalService service;
        QVERIFY(service.start());
        QCOMPARE(service.startHealthHost() != 0, true);
        // Apart from the delay this reply keeps its defaults, which the 200 below relies on.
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
        // Slightly under the 200 ms of the script, to allow for coarse timers.
        QVERIFY(timer.elapsed() >= 180);
        // The dropped reply yields no bytes, so exchange() returns empty, either on the disconnect
        // or after the shortened timeout of 1 s.
        QCOMPARE(exchange(socket, "GET /health HTTP/1.1\r\nHost: x\r\n\r\n", 1000), QByteArray());
        // Either the connection is gone or it stays silent; a late reply would fail here.
        QVERIFY(socket.state() != QAbstractSocket::ConnectedState || !socket.waitForReadyRead(100));
        // The dropped request counts too: it was received and recorded although it got no answer.
        QCOMPARE(service.requests("GET", "/health").size(), 2);
        QCOMPARE(service.requests("GET", "/health").at(0).port, service.healthPort());
        QVERIFY(service.waitForRequests("GET", "/health", 2, 10));
        // No third request was sent, so the wait has to give up after its timeout and return
        // false.
        QVERIFY(!service.waitForRequests("GET", "/health", 3, 50));
    }
};

// The .moc include after this is needed because the Q_OBJECT class is defined in a .cpp file and
// not in a header.
WT_TEST(TestLocalService)
#include "TestLocalService.moc"
