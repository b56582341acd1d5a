#include "LocalService.h"
#include "support/TestRegistry.h"
#include "transcription/HttpSession.h"
#include "transcription/NetworkErrorHandler.h"
#include "NetRig.h"

#include <QTest>

using localservice::LocalService;
using localservice::ScriptedReply;

namespace {
HttpRequest requestTo(const QString& url, const QByteArray& method = "GET") {
    HttpRequest r;
    r.method = method;
    r.url = QUrl(url);
    return r;
}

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
    void init() {
        service_ = std::make_unique<LocalService>();
        QVERIFY(service_->start());
    }
    void cleanup() { service_.reset(); }

    void postSendsBodyHeadersAndBearer() {
        HttpSession session(HttpSession::tunedConfiguration());
        service_->enqueue("POST", "/echo", ScriptedReply::json(201, R"({"ok":true})"));
        HttpRequest r = requestTo(service_->baseUrl() + "/echo", "POST");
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
        QVERIFY(recorded[0].header("expect").isEmpty());
    }

    void headRequestHasNoBody() {
        HttpSession session(HttpSession::tunedConfiguration());
        const auto response = sendAndWait(session, requestTo(service_->baseUrl() + "/api/ping", "HEAD"));
        QVERIFY(response && !response->failure);
        QCOMPARE(response->status, 200);
        QCOMPARE(service_->requests("HEAD", "/api/ping").size(), 1);
    }

    void plainHttpToAnotherHostIsNeverSent() {
        HttpSession session(HttpSession::systemConfiguration());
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
        const auto response = sendAndWait(session, requestTo(QStringLiteral("http://127.0.0.1:%1/x").arg(refusedPort())));
        QVERIFY(response && response->failure);
        QCOMPARE(response->status, 0);
        QCOMPARE(response->failure->transport, NetworkFailure::Transport::cannotConnectToHost);
        QCOMPARE(NetworkErrorHandler::classifyError(*response->failure).kind, NetworkErrorType::Kind::connectionFailed);
    }

    void slowAnswerTimesOut() {
        HttpSession session(HttpSession::systemConfiguration());
        ScriptedReply slow;
        slow.delayMs = 3000;
        service_->enqueue("GET", "/slow", slow);
        HttpRequest r = requestTo(service_->baseUrl() + "/slow");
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
        QVERIFY(service_->waitForRequests("GET", "/slow", 1));
        session.cancel(id);
        QTRY_VERIFY_WITH_TIMEOUT(result.has_value(), 2000);
        QVERIFY(result->failure && result->failure->isCancelled());
        const NetworkErrorType type = NetworkErrorHandler::classifyError(*result->failure);
        QCOMPARE(type.kind, NetworkErrorType::Kind::cancelled);
        QVERIFY(NetworkErrorHandler::getUserFriendlyMessage(type, NetworkErrorContext::apiTokenService) !=
                "Could not connect to the server. Server may be down");
    }

    void secondRequestReusesTheConnection() {
        HttpSession session(HttpSession::tunedConfiguration());
        std::vector<NetworkMetrics> seen;
        session.setMetricsObserver([&seen](const HttpRequest&, const NetworkMetrics& m) { seen.push_back(m); });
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
        QCOMPARE(recorded[0].connectionId, recorded[1].connectionId);
        QCOMPARE(seen.size(), size_t(2));
    }

    void completionIsDroppedWithItsContext() {
        HttpSession session(HttpSession::systemConfiguration());
        bool called = false;
        auto context = std::make_unique<QObject>();
        session.send(requestTo(service_->baseUrl() + "/health"), context.get(), [&called](const HttpResponse&) { called = true; });
        context.reset();
        QVERIFY(service_->waitForRequests("GET", "/health", 1));
        QTRY_COMPARE_WITH_TIMEOUT(session.pendingRequests(), 0, 2000);
        QTest::qWait(20);
        QVERIFY(!called);
    }

private:
    std::unique_ptr<LocalService> service_;
};

WT_TEST(TestHttpSession)
#include "TestHttpSession.moc"
