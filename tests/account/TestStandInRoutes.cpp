/*
 * Sends requests over HTTP to the local service and checks the status, the decoded reply and what
 * the service recorded. The table-driven test sends one request per row and picks the decoder from
 * the row's reader column. The other tests cover a second host with its own record, and a replaced
 * token list and account record, which must be set before the request they are meant to affect.
 * They share send(), which turns the asynchronous session call into a blocking one.
 */
#include "ServiceInfoRig.h"
#include "account/AboutService.h"
#include "account/UserAccountResponse.h"
#include "account/VersionService.h"
#include "actions/ActionResponse.h"
#include "support/TestRegistry.h"

#include <QTest>

// The stand-in service's built-in answers must decode with the program's own readers.
class TestStandInRoutes : public QObject {
    Q_OBJECT
private:
    // Spins the event loop until the reply arrives, so callers can use the result directly. On a
    // timeout the test is marked failed and a default response is returned.
    static HttpResponse send(ServiceInfoRig& rig, QByteArray method, QString path, QByteArray body = {},
                             QString token = {}) {
        HttpRequest request;
        request.method = std::move(method);
        request.url = QUrl(rig.service.baseUrl() + path);
        request.body = std::move(body);
        request.bearerToken = Secret(token);
        request.headers = {{"Content-Type", "application/json"}};
        std::optional<HttpResponse> response;
        rig.session.send(request, nullptr, [&response](const HttpResponse& r) { response = r; });
        // QTRY_VERIFY leaves its function with a bare return on failure, which does not compile in
        // a function that returns HttpResponse. The lambda gives it a void function to leave.
        [&] { QTRY_VERIFY(response.has_value()); }();
        return response.value_or(HttpResponse{});
    }

private slots:
    // An empty reader means that only the status and the recorded request are checked.
    void routes_data() {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("token");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("reader");
        QTest::newRow("account record") << QByteArray("POST") << "/api/user" << QByteArray("{}") << "tok" << 200 << "account";
        QTest::newRow("account without a token") << QByteArray("POST") << "/api/user" << QByteArray("{}") << "" << 401 << "";
        // The same method and path as the account record, but a body with a webhook object is
        // answered with a success flag instead of the account.
        QTest::newRow("webhook settings push")
            << QByteArray("POST") << "/api/user" << QByteArray("{\"device_uuid\":\"d\",\"webhook\":{}}") << "tok" << 200
            << "success";
        QTest::newRow("about") << QByteArray("GET") << "/api/about" << QByteArray() << "" << 200 << "about";
        QTest::newRow("version")
            << QByteArray("POST") << "/api/version" << QByteArray("{\"current_version\":\"1.2\",\"build_hash\":\"h\"}") << ""
            << 200 << "version";
        QTest::newRow("actions") << QByteArray("GET") << "/api/actions" << QByteArray() << "" << 200 << "actions";
        QTest::newRow("webhook receiver") << QByteArray("POST") << "/webhook" << QByteArray("{}") << "" << 200 << "";
    }
    void routes() {
        QFETCH(QByteArray, method);
        QFETCH(QString, path);
        QFETCH(QByteArray, body);
        QFETCH(QString, token);
        QFETCH(int, status);
        QFETCH(QString, reader);
        ServiceInfoRig rig;
        const HttpResponse r = send(rig, method, path, body, token);
        QCOMPARE(r.status, status);
        // decode() returns a variant, so a reply that could not be read shows up as another
        // alternative being held.
        if (reader == "account")
            QVERIFY(std::holds_alternative<UserAccountResponse>(UserAccountResponse::decode(r.body)));
        else if (reader == "success")
            QVERIFY(QJsonDocument::fromJson(r.body).object().value("success").toBool());
        else if (reader == "about")
            QVERIFY(AboutInfo::decode(r.body).has_value());
        else if (reader == "version") {
            const auto v = VersionResponse::decode(r.body);
            QVERIFY(v.has_value());
            // The service repeats the version from the request, 1.2, and reports no update for it.
            QCOMPARE(v->currentVersion, QStringLiteral("1.2"));
            QVERIFY(!v->isUpdateAvailable);
        } else if (reader == "actions") {
            // Every category reads but the broken one.
            const auto catalogue = ActionResponse::decode(r.body);
            QVERIFY(catalogue && catalogue->mac);
            QCOMPARE(catalogue->mac->actionsByCategory.keys(), (QStringList{"search", "system", "web"}));
        }
        const auto received = rig.service.requests(QString::fromLatin1(method), path);
        // Holds for the 401 row too: a refused request is recorded like an accepted one, exactly
        // once and with its body unchanged.
        QCOMPARE(received.size(), 1);
        QCOMPARE(received[0].body, body);
    }

    // Another host as far as a client can tell: its own address, its own record.
    void theSecondHostRecordsWhatItGets() {
        ServiceInfoRig rig;
        QVERIFY(rig.service.startSecondHost() != 0);
        QVERIFY(rig.service.secondHostBaseUrl().startsWith(QStringLiteral("http://127.0.0.2:")));
        // Built by hand because send() puts the first host's base URL in front of the path.
        HttpRequest request;
        request.method = "POST";
        request.url = QUrl(rig.service.secondHostBaseUrl() + "/webhook");
        request.body = "{\"a\":1}";
        std::optional<HttpResponse> response;
        rig.session.send(request, nullptr, [&response](const HttpResponse& r) { response = r; });
        QTRY_VERIFY(response.has_value());
        QCOMPARE(response->status, 200);
        // Uses the same path on purpose: if the two hosts shared a record, the count below would
        // be 2.
        send(rig, "POST", "/webhook", "{}");  // the first host's requests are not the second's
        const auto got = rig.service.secondHostRequests();
        QCOMPARE(got.size(), 1);
        QCOMPARE(got[0].path, QStringLiteral("/webhook"));
        QCOMPARE(got[0].body, QByteArray("{\"a\":1}"));
    }

    void accountDefaultsCanBeReplaced() {
        ServiceInfoRig rig;
        // Once a list is set, a token outside it is refused, so "other" gets 401 while "good" gets
        // through.
        rig.service.setAcceptedTokens({QStringLiteral("good")});
        QCOMPARE(send(rig, "POST", "/api/user", "{}", "other").status, 401);
        QByteArray record = localservice::LocalService::defaultAccountRecord();
        // replace() leaves the record as it is when the text is not found; the name check at the
        // end would then fail.
        record.replace("Local User", "Someone Else");
        rig.service.setAccountRecord(record);
        const HttpResponse r = send(rig, "POST", "/api/user", "{}", "good");
        QCOMPARE(r.status, 200);
        const auto decoded = UserAccountResponse::decode(r.body);
        // Has to come before std::get, which throws if the variant holds something else; QVERIFY
        // leaves the test first.
        QVERIFY(std::holds_alternative<UserAccountResponse>(decoded));
        QCOMPARE(std::get<UserAccountResponse>(decoded).user.name, QStringLiteral("Someone Else"));
    }
};

WT_TEST(TestStandInRoutes)
#include "TestStandInRoutes.moc"
