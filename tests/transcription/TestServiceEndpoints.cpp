/*
 * Data-driven checks of the URL rules around the transcription service: where a request may go,
 * what may be opened as a web page, and how request URLs are built from settings. The first two
 * are tables: Qt Test runs the slot once for each row of its _data partner. The last works through
 * one settings store step by step, so later checks see the values set earlier.
 */
#include "support/TestEnvironment.h"
#include "support/TestRegistry.h"
#include "transcription/ServiceEndpoints.h"

#include <QTest>

class TestServiceEndpoints : public QObject {
    Q_OBJECT
private slots:
    void permittedUrls_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("permitted");
        QTest::newRow("https anywhere") << "https://api.wispertail.com/api/transcribe" << true;
        QTest::newRow("http to 127.0.0.1") << "http://127.0.0.1:8080/api/ping" << true;
        QTest::newRow("http to 127.1.2.3") << "http://127.1.2.3/x" << true;
        QTest::newRow("http to ::1") << "http://[::1]:9000/x" << true;
        QTest::newRow("http to localhost") << "http://localhost:9000/x" << true;
        QTest::newRow("http elsewhere") << "http://api.wispertail.com/api/transcribe" << false;
        QTest::newRow("http to a LAN address") << "http://192.168.1.5/x" << false;
        // The host is judged as a whole: one that merely begins with the loopback name is an
        // ordinary remote host, so a prefix match would break this row.
        QTest::newRow("localhost as a subdomain is not loopback") << "http://localhost.example.com/x" << false;
        QTest::newRow("other scheme") << "ftp://127.0.0.1/x" << false;
        // Three slashes leave the host empty, and https alone is not enough.
        QTest::newRow("no host") << "https:///x" << false;
    }
    void permittedUrls() {
        QFETCH(QString, url);
        QFETCH(bool, permitted);
        QCOMPARE(ServiceEndpoints::isPermittedRequestUrl(QUrl(url)), permitted);
    }

    // What may be handed to the browser: any web page, plain http too, never another scheme.
    void webPages_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("page");
        QTest::newRow("https page") << "https://wispertail.com/dashboard" << true;
        QTest::newRow("plain http page") << "http://example.com/help" << true;
        // QUrl lowercases the scheme when it parses, so a comparison with lower-case names accepts
        // this.
        QTest::newRow("scheme in capitals") << "HTTPS://wispertail.com" << true;
        QTest::newRow("file") << "file:///etc/passwd" << false;
        QTest::newRow("custom scheme") << "wispertail://auth?token=x" << false;
        QTest::newRow("no host") << "https:///path" << false;
        QTest::newRow("empty") << "" << false;
    }
    void webPages() {
        QFETCH(QString, url);
        QFETCH(bool, page);
        QCOMPARE(ServiceEndpoints::isWebPage(QUrl(url)), page);
    }

    void productionDefaultsAndOverrides() {
        TestEnvironment env;
        QCOMPARE(ServiceEndpoints::apiUrl(*env.defaults, "/api/transcribe").toString(),
                 QStringLiteral("https://api.wispertail.com/api/transcribe"));
        // The slash that ends the base and the one that starts the path must give a single slash.
        env.defaults->set(ServiceEndpoints::kBaseUrlKey, "http://127.0.0.1:5000/");
        QCOMPARE(ServiceEndpoints::apiUrl(*env.defaults, "/api/ping").toString(), QStringLiteral("http://127.0.0.1:5000/api/ping"));
        // The health URL has a key of its own, so overriding the API base leaves it alone.
        QCOMPARE(ServiceEndpoints::healthUrl(*env.defaults).toString(), QStringLiteral("https://status.wispertail.com/health"));
        // A setting of blanks is no setting: the production value stands.
        env.defaults->set(ServiceEndpoints::kHealthBaseUrlKey, "   ");
        QCOMPARE(ServiceEndpoints::healthUrl(*env.defaults).toString(), QStringLiteral("https://status.wispertail.com/health"));
        // Blanks at both ends and both trailing slashes go before the path is added.
        env.defaults->set(ServiceEndpoints::kHealthBaseUrlKey, " http://127.0.0.1:5001// ");
        QCOMPARE(ServiceEndpoints::healthUrl(*env.defaults).toString(), QStringLiteral("http://127.0.0.1:5001/health"));
    }
};

WT_TEST(TestServiceEndpoints)
#include "TestServiceEndpoints.moc"
