/*
 * Runs HttpSession against a real HTTP service on this machine and checks both ends: what the
 * completion receives and what the service recorded. A test scripts replies by method and path,
 * sends through the session, turns the event loop until the completion has run, then compares the
 * response, its metrics and the recorded requests. Failures are also passed through
 * NetworkErrorHandler, so the path from transport error to error kind, and in places to the user's
 * message, is covered. Every test row has its own service, while sessions are local to the test
 * and end before it.
 */
#include "LocalService.h"
#include "support/EventDrain.h"
#include "support/TestRegistry.h"
#include "transcription/HttpSession.h"
#include "transcription/NetworkErrorHandler.h"
#include "NetRig.h"

#include <QSet>
#include <QTest>
#include <QThread>
#include <algorithm>
#include <atomic>

using localservice::LocalService;
using localservice::ScriptedReply;

namespace {
// Leaves timeout, reply limit and headers at the defaults of HttpRequest, so a test sets just the
// field it is about.
HttpRequest requestTo(const QString& url, const QByteArray& method = "GET") {
    HttpRequest r;
    r.method = method;
    r.url = QUrl(url);
    return r;
}

// Turns the event loop while waiting, since the completion is delivered through it. An empty
// result means that no completion came within timeoutMs, which differs from a response carrying a
// failure; callers check for it before they look inside.
std::optional<HttpResponse> sendAndWait(HttpSession& session, HttpRequest request, int timeoutMs = 5000) {
    std::optional<HttpResponse> result;
    session.send(std::move(request), nullptr, [&result](const HttpResponse& r) { result = r; });
    (void)QTest::qWaitFor([&result] { return result.has_value(); }, timeoutMs);
    return result;
}
}  // namespace

class TestHttpSession : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls this before each test function and each data row, so recorded requests and
    // unused scripted replies cannot leak from one row into the next.
    void init() {
        service_ = std::make_unique<LocalService>();
        QVERIFY(service_->start());
    }
    // Runs after a failed test as well. The test's local session is already destroyed by then, so
    // the service outlives its client.
    void cleanup() { service_.reset(); }

    void postSendsBodyHeadersAndBearer() {
        HttpSession session(HttpSession::tunedConfiguration());
        service_->enqueue("POST", "/echo", ScriptedReply::json(201, R"({"ok":true})"));
        HttpRequest r = requestTo(service_->baseUrl() + "/echo", "POST");
        // The length is given because the body holds a NUL: 5 + 1 + 5 = 11 bytes. Without it the
        // QByteArray would end after "hello", and the comparison on the service's side would not
        // show whether binary bodies survive.
        r.body = QByteArray("hello\0world", 11);
        r.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/x-test")));
        r.bearerToken = Secret(QStringLiteral("tok-123"));
        const auto response = sendAndWait(session, r);
        QVERIFY(response);
        QVERIFY(!response->failure);
        QCOMPARE(response->status, 201);
        QCOMPARE(response->body, QByteArray(R"({"ok":true})"));
        QCOMPARE(response->header("content-type").value_or(""), QByteArray("application/json"));
        const auto recorded = service_->requests("POST", "/echo");
        QCOMPARE(recorded.size(), 1);
        QCOMPARE(recorded[0].body, QByteArray("hello\0world", 11));
        QCOMPARE(recorded[0].header("content-type"), QByteArray("application/x-test"));
        QCOMPARE(recorded[0].header("authorization"), QByteArray("Bearer tok-123"));
        QVERIFY(recorded[0].header("user-agent").isEmpty());
        // libcurl can add "Expect: 100-continue" to an upload by itself and then hold the body
        // back while it waits for the server's go-ahead; the session must not let that header out.
        QVERIFY(recorded[0].header("expect").isEmpty());
    }

    // A control character in a header would split or end the header block: the
    // request fails by name and nothing reaches the wire, and the session goes on.
    void headerControlCharactersAreNeverSent_data() {
        QTest::addColumn<QString>("carrier");  // header, bearer, secret
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QByteArray>("value");
        // The header name the error has to quote. A token without a name of its own is reported as
        // Authorization, and a name that is itself bad or empty is replaced by a fixed text, so
        // its bytes do not get into the message.
        QTest::addColumn<QByteArray>("reported");
        QTest::newRow("secret header with CR LF") << "secret" << QByteArray("X-Ombrix-Secret")
                                                  << QByteArray("abc\r\nX-Injected: 1") << QByteArray("X-Ombrix-Secret");
        QTest::newRow("bearer token with CR LF")
            << "bearer" << QByteArray() << QByteArray("tok\r\nX-Injected: 1") << QByteArray("Authorization");
        QTest::newRow("bearer token ending the head") << "bearer" << QByteArray() << QByteArray("tok\r\n\r\nGET / HTTP/1.1")
                                                      << QByteArray("Authorization");
        QTest::newRow("plain header with LF") << "header" << QByteArray("X-Note") << QByteArray("a\nX-Injected: 1")
                                              << QByteArray("X-Note");
        QTest::newRow("lone CR") << "header" << QByteArray("X-Note") << QByteArray("a\rb") << QByteArray("X-Note");
        // 15 bytes: "a", the NUL and the 13 of "X-Injected: 1". The explicit length keeps the part
        // after the NUL in the value under test.
        QTest::newRow("NUL") << "header" << QByteArray("X-Note") << QByteArray("a\0X-Injected: 1", 15)
                             << QByteArray("X-Note");
        // HTTP allows a tab inside a header value, yet it is refused here: the rule covers the
        // control characters without exception.
        QTest::newRow("tab") << "header" << QByteArray("X-Note") << QByteArray("a\tb") << QByteArray("X-Note");
        QTest::newRow("DEL") << "header" << QByteArray("X-Note") << QByteArray("a\x7f") << QByteArray("X-Note");
        // 0x1f is the upper edge of the low control range; the next byte, 0x20, is the space,
        // which the later tests expect to pass.
        QTest::newRow("the last control character") << "header" << QByteArray("X-Note") << QByteArray("a\x1f")
                                                    << QByteArray("X-Note");
        QTest::newRow("escape") << "header" << QByteArray("X-Note") << QByteArray("a\x1b[0m") << QByteArray("X-Note");
        QTest::newRow("in the name") << "header" << QByteArray("X-Injected: 1\r\nX-Note") << QByteArray("b")
                                     << QByteArray("(a header name)");
        QTest::newRow("an empty name") << "header" << QByteArray() << QByteArray("b") << QByteArray("(a header name)");
        QTest::newRow("in the secret header's name") << "secret" << QByteArray("X-Injected: 1\r\nX-Secret")
                                                     << QByteArray("abc") << QByteArray("(a header name)");
    }
    void headerControlCharactersAreNeverSent() {
        QFETCH(QString, carrier);
        QFETCH(QByteArray, name);
        QFETCH(QByteArray, value);
        QFETCH(QByteArray, reported);
        HttpSession session(HttpSession::systemConfiguration());
        HttpRequest r = requestTo(service_->baseUrl() + "/webhook", "POST");
        r.body = "{}";
        if (carrier == "header") r.headers.append(qMakePair(name, value));
        else r.bearerToken = Secret(QString::fromUtf8(value));
        // A secret travels in bearerToken just as a bearer token does; naming a header here is
        // what moves it from Authorization to that header.
        if (carrier == "secret") r.secretHeaderName = name;
        const auto refused = sendAndWait(session, r);
        QVERIFY(refused && refused->failure);
        QCOMPARE(refused->failure->transport, NetworkFailure::Transport::invalidHeader);
        // Status 0 and absent metrics tell a request refused before any transfer from one that a
        // server answered with an error.
        QCOMPARE(refused->status, 0);
        QVERIFY(!refused->metrics);
        QVERIFY2(refused->failure->description.contains(QString::fromLatin1("\"" + reported + "\"")),
                 qPrintable(refused->failure->description));
        // The message may name the header but not repeat its content: several rows carry
        // "Injected" in the value or the name, and the value can be a secret.
        QVERIFY(!refused->failure->description.contains(QStringLiteral("Injected")));
        QCOMPARE(NetworkErrorHandler::getUserFriendlyMessage(NetworkErrorHandler::classifyError(*refused->failure),
                                                             NetworkErrorContext::userAccount),
                 "Network error: " + refused->failure->description);
        // The next, clean request is the only one the service ever saw.
        HttpRequest clean = requestTo(service_->baseUrl() + "/webhook", "POST");
        clean.body = "{}";
        // The two bytes of the accented letter, 0xc3 and 0xa9, lie above 0x7f and are no control
        // characters. A check that compared them as signed chars would see negative numbers and
        // refuse them.
        clean.headers.append(qMakePair(QByteArray("X-Note"), QByteArray("caf\xc3\xa9 ok")));
        const auto sent = sendAndWait(session, clean);
        QVERIFY(sent && !sent->failure);
        const auto recorded = service_->requests();
        QCOMPARE(recorded.size(), 1);
        QCOMPARE(recorded[0].header("x-note"), QByteArray("caf\xc3\xa9 ok"));
        QVERIFY2(!recorded[0].head.contains("Injected"), recorded[0].head.constData());
    }

    // What the check lets through goes out as given: spaces, UTF-8, punctuation, an empty value,
    // and a token under its service's own header name instead of Authorization.
    void safeHeadersAreSentAsGiven_data() {
        QTest::addColumn<QString>("carrier");  // header, secret
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QByteArray>("value");
        QTest::newRow("spaces and UTF-8") << "header" << QByteArray("X-Note") << QByteArray("caf\xc3\xa9 ok");
        QTest::newRow("punctuation") << "header" << QByteArray("X-Note") << QByteArray("a:b; c=\"d\" ~!");
        // libcurl takes "X-Empty:" with nothing after the colon as an order to leave the header
        // out, so an empty value reaches the wire only in libcurl's special form for it.
        QTest::newRow("an empty value") << "header" << QByteArray("X-Empty") << QByteArray();
        QTest::newRow("the token under its own name") << "secret" << QByteArray("xi-api-key") << QByteArray("tok-9 x");
    }
    void safeHeadersAreSentAsGiven() {
        QFETCH(QString, carrier);
        QFETCH(QByteArray, name);
        QFETCH(QByteArray, value);
        HttpSession session(HttpSession::systemConfiguration());
        HttpRequest r = requestTo(service_->baseUrl() + "/webhook", "POST");
        r.body = "{}";
        if (carrier == "header") {
            r.headers.append(qMakePair(name, value));
        } else {
            r.secretHeaderName = name;
            r.bearerToken = Secret(QString::fromUtf8(value));
        }
        const auto sent = sendAndWait(session, r);
        QVERIFY(sent);
        QVERIFY2(!sent->failure, qPrintable(sent->failure ? sent->failure->description : QString()));
        const auto recorded = service_->requests();
        QCOMPARE(recorded.size(), 1);
        // Searches the raw head for the name as spelled, at the start of a line. The value
        // comparison below could not prove this for the empty value, because header() also returns
        // an empty array for a header that did not come.
        QVERIFY2(recorded[0].head.contains("\r\n" + name + ":"), recorded[0].head.constData());
        QCOMPARE(recorded[0].header(name.toLower()), value);
        QVERIFY(recorded[0].header("authorization").isEmpty());
    }

    // The answer to HEAD ends with its headers. A client that waited for a body would run into a
    // time limit instead of completing with 200.
    void headRequestHasNoBody() {
        HttpSession session(HttpSession::tunedConfiguration());
        const auto response = sendAndWait(session, requestTo(service_->baseUrl() + "/api/ping", "HEAD"));
        QVERIFY(response && !response->failure);
        QCOMPARE(response->status, 200);
        QCOMPARE(service_->requests("HEAD", "/api/ping").size(), 1);
    }

    void plainHttpToAnotherHostIsNeverSent() {
        HttpSession session(HttpSession::systemConfiguration());
        // The host cannot be resolved, so a session that tried to send would report a host not
        // found. Getting insecureConnectionRefused instead shows that the scheme and host were
        // judged before any lookup. Plain http to the local service is accepted in the other
        // tests.
        HttpRequest r = requestTo(QStringLiteral("http://service.example.invalid/api/transcribe"), "POST");
        r.bearerToken = Secret(QStringLiteral("secret-token"));
        const auto response = sendAndWait(session, r);
        QVERIFY(response && response->failure);
        QCOMPARE(response->failure->transport, NetworkFailure::Transport::insecureConnectionRefused);
        QVERIFY(!response->metrics);
        QCOMPARE(NetworkErrorHandler::classifyError(*response->failure).kind,
                 NetworkErrorType::Kind::secureConnectionRequired);
    }

    void refusedPortIsAConnectionFailure() {
        HttpSession session(HttpSession::systemConfiguration());
        // The address is numeric, so name lookup plays no part and the failure comes from the
        // connection attempt itself.
        const auto response = sendAndWait(session, requestTo(QStringLiteral("http://127.0.0.1:%1/x").arg(refusedPort())));
        QVERIFY(response && response->failure);
        QCOMPARE(response->status, 0);
        QCOMPARE(response->failure->transport, NetworkFailure::Transport::cannotConnectToHost);
        QCOMPARE(NetworkErrorHandler::classifyError(*response->failure).kind, NetworkErrorType::Kind::connectionFailed);
    }

    // How the client's failures are named, and so classified.
    void transportFailures_data() {
        QTest::addColumn<QString>("url");  // "%1": the stand-in service
        // Both enums are carried as int, which Qt Test can store and print without a metatype
        // registered for them.
        QTest::addColumn<int>("transport");
        QTest::addColumn<int>("kind");
        using T = NetworkFailure::Transport;
        using K = NetworkErrorType::Kind;
        // Here the connection is made and then closed, so the transport error is connectionLost
        // and not cannotConnectToHost; both end up as the kind connectionFailed.
        QTest::newRow("connection closed without an answer") << "%1/drop" << int(T::connectionLost) << int(K::connectionFailed);
        QTest::newRow("host not found") << "https://no-such-host.invalid/api/ping" << int(T::cannotFindHost)
                                        << int(K::hostNotFound);
        QTest::newRow("unsupported scheme") << "ftp://127.0.0.1/x" << int(T::badURL) << int(K::connectionFailed);
    }
    void transportFailures() {
        QFETCH(QString, url);
        QFETCH(int, transport);
        QFETCH(int, kind);
        // Queued for every row, though just the "/drop" row asks for it; the other two URLs do not
        // lead to the service.
        service_->enqueue("GET", "/drop", ScriptedReply::dropped());
        HttpSession session(HttpSession::systemConfiguration());
        const auto response = sendAndWait(session, requestTo(url.contains("%1") ? url.arg(service_->baseUrl()) : url));
        QVERIFY(response && response->failure);
        QCOMPARE(response->status, 0);
        QCOMPARE(int(response->failure->transport), transport);
        QCOMPARE(int(NetworkErrorHandler::classifyError(*response->failure).kind), kind);
    }

    void slowAnswerTimesOut() {
        HttpSession session(HttpSession::systemConfiguration());
        ScriptedReply slow;
        slow.delayMs = 3000;
        service_->enqueue("GET", "/slow", slow);
        HttpRequest r = requestTo(service_->baseUrl() + "/slow");
        // The three times are set apart on purpose: the request gives up at 200 ms, the reply is
        // due at 3000 and sendAndWait stops at 5000. If the request's own limit were ignored, the
        // reply would arrive in time and the missing failure would show it.
        r.timeoutMs = 200;
        const auto response = sendAndWait(session, r);
        QVERIFY(response && response->failure);
        QCOMPARE(NetworkErrorHandler::classifyError(*response->failure).kind, NetworkErrorType::Kind::timedOut);
    }

    void cancelledRequestIsNotAConnectionFailure() {
        HttpSession session(HttpSession::tunedConfiguration());
        ScriptedReply slow;
        slow.delayMs = 3000;
        service_->enqueue("GET", "/slow", slow);
        std::optional<HttpResponse> result;
        const auto id = session.send(requestTo(service_->baseUrl() + "/slow"), nullptr,
                                     [&result](const HttpResponse& r) { result = r; });
        // Cancelling before this point could hit a request still in the queue; once the service
        // has seen it, the transfer is under way and waiting for its answer.
        QVERIFY(service_->waitForRequests("GET", "/slow", 1));
        session.cancel(id);
        // A cancelled request still completes, with a failure. The 2000 ms limit lies below the
        // reply's 3000 ms delay, so the completion cannot stem from the answer.
        QTRY_VERIFY_WITH_TIMEOUT(result.has_value(), 2000);
        QVERIFY(result->failure && result->failure->isCancelled());
        const NetworkErrorType type = NetworkErrorHandler::classifyError(*result->failure);
        QCOMPARE(type.kind, NetworkErrorType::Kind::cancelled);
        // A cancel by the caller must not be shown to the user as a server that is down.
        QVERIFY(NetworkErrorHandler::getUserFriendlyMessage(type, NetworkErrorContext::apiTokenService) !=
                "Could not connect to the server. Server may be down");
    }

    void secondRequestReusesTheConnection() {
        HttpSession session(HttpSession::tunedConfiguration());
        std::vector<NetworkMetrics> seen;
        session.setMetricsObserver([&seen](const HttpRequest&, const NetworkMetrics& m) { seen.push_back(m); });
        // The requests run one after the other: the second can take over the connection only
        // because the first has finished and left it idle. Sent together, they could open two.
        const auto first = sendAndWait(session, requestTo(service_->baseUrl() + "/api/ping", "HEAD"));
        const auto second = sendAndWait(session, requestTo(service_->baseUrl() + "/api/ping", "HEAD"));
        QVERIFY(first && second && first->metrics && second->metrics);
        QVERIFY(!first->metrics->reusedConnection);
        QVERIFY(first->metrics->tcpMs.has_value());
        QVERIFY(second->metrics->reusedConnection);
        QCOMPARE(second->metrics->protocol, QStringLiteral("http/1.1"));
        QVERIFY(second->metrics->logSummary().startsWith("Connection: REUSED"));
        const auto recorded = service_->requests("HEAD", "/api/ping");
        QCOMPARE(recorded.size(), 2);
        // The service numbers the connections it accepts, so equal ids confirm from the other side
        // what the client's metrics claim.
        QCOMPARE(recorded[0].connectionId, recorded[1].connectionId);
        QCOMPARE(seen.size(), size_t(2));
    }

    // The total runs from the start of the fetch to the end of the response, so the
    // service's own wait is in it; the request and response phases are within it.
    void phasesOfANewConnection() {
        HttpSession session(HttpSession::tunedConfiguration());
        ScriptedReply slow = ScriptedReply::json(200, R"({"ok":true})");
        // Gives the total a known lower bound: whatever the machine's speed, a total below 150 ms
        // would mean that the wait for the answer was left out.
        slow.delayMs = 150;
        service_->enqueue("GET", "/slow", slow);
        const auto response = sendAndWait(session, requestTo(service_->baseUrl() + "/slow"));
        QVERIFY(response && !response->failure && response->metrics);
        const NetworkMetrics& m = *response->metrics;
        QVERIFY(!m.reusedConnection);
        QVERIFY(m.dnsMs && m.tcpMs && m.requestMs && m.responseMs && m.totalMs);
        QVERIFY2(*m.totalMs >= 150, qPrintable(m.logSummary()));
        QVERIFY2(*m.requestMs <= *m.totalMs && *m.responseMs <= *m.totalMs, qPrintable(m.logSummary()));
        QVERIFY(!m.tlsMs);  // plain http: no TLS phase
    }

    // An upload: the service's wait is neither the request (sending the body) nor
    // the response (receiving the answer), only the total.
    void phasesOfAnUpload() {
        HttpSession session(HttpSession::tunedConfiguration());
        ScriptedReply slow = ScriptedReply::json(200, R"({"ok":true})");
        // The same number serves as the floor for the total and the ceiling for each phase: if the
        // 300 ms wait were booked under request or response, that phase would reach 300 and fail
        // the check below.
        slow.delayMs = 300;
        service_->enqueue("POST", "/slow", slow);
        HttpRequest r = requestTo(service_->baseUrl() + "/slow", "POST");
        r.body = QByteArray(64 * 1024, 'x');
        const auto response = sendAndWait(session, r);
        QVERIFY(response && !response->failure && response->metrics);
        const NetworkMetrics& m = *response->metrics;
        QVERIFY(m.requestMs && m.responseMs && m.totalMs);
        QVERIFY2(*m.totalMs >= 300, qPrintable(m.logSummary()));
        QVERIFY2(*m.responseMs < 300 && *m.requestMs < 300, qPrintable(m.logSummary()));
    }

    // At most four connections to one host at a time on the upload's session.
    void tunedSessionOpensAtMostFourConnections() {
        HttpSession session(HttpSession::tunedConfiguration());
        ScriptedReply slow;
        slow.delayMs = 300;
        // One scripted reply per request. With six requests and four connections, four replies are
        // held for 300 ms while two requests wait for a free connection, so the whole takes about
        // 600 ms.
        for (int i = 0; i < 6; ++i) service_->enqueue("GET", "/slow", slow);
        // Sized before sending because the completions hold a reference to it; each writes to its
        // own index, so the order in which they arrive does not matter.
        std::vector<std::optional<HttpResponse>> results(6);
        for (int i = 0; i < 6; ++i)
            session.send(requestTo(service_->baseUrl() + "/slow"), nullptr,
                         [&results, i](const HttpResponse& response) { results[size_t(i)] = response; });
        QTRY_VERIFY_WITH_TIMEOUT(std::all_of(results.begin(), results.end(), [](const auto& r) { return r.has_value(); }),
                                 10000);
        QSet<int> connections;
        for (const auto& recorded : service_->requests("GET", "/slow")) connections.insert(recorded.connectionId);
        QCOMPARE(service_->requests("GET", "/slow").size(), 6);
        QVERIFY2(connections.size() <= 4, qPrintable(QString::number(connections.size())));
        // Without this lower bound, a session that sent everything in sequence over one connection
        // would pass the limit of four as well.
        QVERIFY2(connections.size() >= 2, qPrintable(QString::number(connections.size())));  // they did overlap
    }

    // The worker opens libcurl once the owner's event loop has turned: a session gone
    // before that ends at once, its request never answered; what is sent before the
    // turn goes after it.
    void requestsBeforeTheFirstTurnWaitForIt() {
        bool called = false;
        {
            // The inner scope destroys the session before the event loop has had a turn, so the
            // request is still waiting when its session goes.
            HttpSession gone(HttpSession::systemConfiguration());
            gone.send(requestTo(service_->baseUrl() + "/health"), nullptr, [&called](const HttpResponse&) { called = true; });
        }
        // A completion posted by mistake would still sit in the event queue; delivering what is
        // queued first gives the check on called its meaning.
        QVERIFY(testing_support::drainPostedEvents());
        QVERIFY(!called);
        HttpSession session(HttpSession::systemConfiguration());
        const auto response = sendAndWait(session, requestTo(service_->baseUrl() + "/health"));
        QVERIFY(response && !response->failure);
        QCOMPARE(response->status, 200);
    }

    void completionIsDroppedWithItsContext() {
        HttpSession session(HttpSession::systemConfiguration());
        bool called = false;
        auto context = std::make_unique<QObject>();
        session.send(requestTo(service_->baseUrl() + "/health"), context.get(), [&called](const HttpResponse&) { called = true; });
        // No event has been processed since send(), so the context is gone before a completion
        // could have run.
        context.reset();
        QVERIFY(service_->waitForRequests("GET", "/health", 1));
        // Losing the context drops the callback but not the request: the service still receives
        // it, and the session must still count it as finished, or the number of pending requests
        // would never return to zero.
        QTRY_COMPARE_WITH_TIMEOUT(session.pendingRequests(), 0, 2000);
        QVERIFY(testing_support::drainPostedEvents());  // the completion has been handed over
        QVERIFY(!called);
    }

    // Every request kind has a limit; a body past it is cut off while it arrives, so
    // it is never held whole, and the request fails as a reply too large.
    void replyBodyLimit_data() {
        QTest::addColumn<qint64>("bodyBytes");
        // With a declared length the client can know from the headers that a body is too large;
        // without one it has to count the bytes as they come. Both ways must agree on the edge:
        // exactly the limit passes, one byte more fails.
        QTest::addColumn<bool>("declareLength");
        QTest::addColumn<qint64>("limit");  // 0: the default of a request
        QTest::addColumn<bool>("accepted");
        const qint64 json = HttpRequest::kJsonReplyLimit;
        QTest::newRow("declared, at the limit") << json << true << qint64(0) << true;
        QTest::newRow("declared, one over") << json + 1 << true << qint64(0) << false;
        QTest::newRow("undeclared, at the limit") << json << false << qint64(0) << true;
        QTest::newRow("undeclared, one over") << json + 1 << false << qint64(0) << false;
        QTest::newRow("a request's own larger limit") << json + 1 << false << json + 1 << true;
        // 1025 bytes against a limit of 1024: far below the default, so the refusal can come only
        // from the request's own value.
        QTest::newRow("a request's own smaller limit") << qint64(1025) << false << qint64(1024) << false;
    }
    void replyBodyLimit() {
        QFETCH(qint64, bodyBytes);
        QFETCH(bool, declareLength);
        QFETCH(qint64, limit);
        QFETCH(bool, accepted);
        HttpSession session(HttpSession::systemConfiguration());
        service_->enqueue("GET", "/big", ScriptedReply::generated(bodyBytes, declareLength));
        HttpRequest request = requestTo(service_->baseUrl() + "/big");
        // With 0 the field is left untouched, so those rows test the default that HttpRequest
        // brings along and not a value set here.
        if (limit > 0) request.maxResponseBytes = limit;
        const auto response = sendAndWait(session, request, 20000);
        QVERIFY(response);
        if (accepted) {
            QVERIFY(!response->failure);
            QCOMPARE(response->status, 200);
            QCOMPARE(response->body.size(), bodyBytes);
            // The size alone would not show that the end of the body arrived intact; these are the
            // closing bytes of the generated text.
            QVERIFY(response->body.endsWith("xx\"}"));
        } else {
            QVERIFY(response->failure);
            QCOMPARE(response->failure->transport, NetworkFailure::Transport::responseTooLarge);
            // The service did answer, but a reply that was cut off yields neither its status nor
            // the part received so far, so a caller cannot mistake it for a short, complete one.
            QCOMPARE(response->status, 0);
            QVERIFY(response->body.isEmpty());
        }
    }

    // A reply of 100 MB is cut off after a few: the service sees the connection
    // closed long before the end, and the session's thread is not held up meanwhile.
    void hugeReplyIsCutOffWhileItArrives_data() {
        QTest::addColumn<bool>("declareLength");
        QTest::newRow("declared length") << true;
        QTest::newRow("undeclared length") << false;
    }
    void hugeReplyIsCutOffWhileItArrives() {
        QFETCH(bool, declareLength);
        constexpr qint64 huge = 100 * 1024 * 1024;
        HttpSession session(HttpSession::systemConfiguration());
        service_->enqueue("GET", "/huge", ScriptedReply::generated(huge, declareLength));
        const auto response = sendAndWait(session, requestTo(service_->baseUrl() + "/huge"), 20000);
        QVERIFY(response && response->failure);
        QCOMPARE(response->failure->transport, NetworkFailure::Transport::responseTooLarge);
        QVERIFY(response->body.isEmpty());
        // The client completes as soon as it gives up, while the service notices the closed
        // connection later, at one of its own writes; its record therefore has to be waited for.
        QTRY_COMPARE_WITH_TIMEOUT(service_->streamedReplies().size(), 1, 10000);
        const localservice::StreamedReply sent = service_->streamedReplies().constFirst();
        // bodyBytes is the size the reply was meant to have, written is how much the service got
        // rid of before the connection closed.
        QCOMPARE(sent.bodyBytes, huge);
        QVERIFY(sent.closedEarly);
        QVERIFY(!sent.complete);
        // What the kernel's buffers took beyond the limit, no more.
        QVERIFY2(sent.written < HttpRequest::kJsonReplyLimit + 32 * 1024 * 1024, qPrintable(QString::number(sent.written)));
    }

    // The digest runs on the session's worker, once, only for an answer that
    // arrived; the completion gets its value.
    void digestRunsOnTheWorker() {
        HttpSession session(HttpSession::systemConfiguration());
        service_->enqueue("GET", "/digest", ScriptedReply::json(200, R"({"n":12345})"));
        // Atomic because the digest writes these on the worker thread while the test reads them on
        // its own.
        std::atomic<QThread*> ranOn{nullptr};
        std::atomic<int> runs{0};
        HttpRequest request = requestTo(service_->baseUrl() + "/digest");
        request.digest = [&ranOn, &runs](const HttpResponse& r) {
            ranOn = QThread::currentThread();
            ++runs;
            return std::any(r.body.size());
        };
        const auto response = sendAndWait(session, request);
        QVERIFY(response && !response->failure);
        QVERIFY(ranOn.load() != nullptr);
        QVERIFY(ranOn.load() != QThread::currentThread());
        // The pointer form of any_cast returns null for an empty value or another type instead of
        // throwing. The type must match exactly what body.size() returned, and the value is the
        // length of {"n":12345}: 5 + 5 + 1 = 11.
        const auto* size = std::any_cast<qsizetype>(&response->digested);
        QVERIFY(size);
        QCOMPARE(*size, qsizetype(11));

        HttpRequest refused = requestTo(QStringLiteral("http://127.0.0.1:%1/digest").arg(refusedPort()));
        // The same function and counter are used again, so a digest run for the refused request
        // would raise runs to 2.
        refused.digest = request.digest;
        const auto failed = sendAndWait(session, refused);
        QVERIFY(failed && failed->failure);
        QVERIFY(!failed->digested.has_value());
        QCOMPARE(runs.load(), 1);
    }

private:
    // Held by pointer so that init() can build a new one for each row and cleanup() can end it.
    std::unique_ptr<LocalService> service_;
};

WT_TEST(TestHttpSession)
#include "TestHttpSession.moc"
