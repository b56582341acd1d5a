/*
 * Checks how the about content is fetched and decoded, and what is shown when the service fails.
 * Each fetching test builds its rig first, scripts or redirects the service, and then constructs
 * AboutService from the rig's defaults and session, so that object goes away before what it was
 * built from. The shared fetch helper starts the request and waits for its callback; after that
 * the tests read aboutInfo() and error(). A failure leaves both filled: the built-in content and a
 * message. Two tests fetch nothing and pin the decoder and the built-in content to literal values.
 */
#include "ServiceInfoRig.h"
#include "account/AboutService.h"
#include "support/TestRegistry.h"
#include "transcription/NetworkErrorHandler.h"

#include <QSignalSpy>
#include <QTest>

namespace {
// Holds the lenient cases in one body: a null link, a changelog entry without logs and the unknown
// key "extra". None of them may fail the decoding.
const QByteArray kFull = "{\"title\":\"Wispertail Pro\",\"version\":\"2.3.0\",\"description\":\"Talk, do not type\","
                         "\"links\":{\"website\":\"https://w.example\",\"documentation\":\"https://w.example/docs\",\"github\":null},"
                         "\"changelog\":[{\"version\":\"2.3.0\",\"logs\":[\"Faster\",\"Smaller\"]},{\"version\":\"2.2.0\",\"logs\":[]}],\"extra\":1}";

// An undecodable reply is unclassified: its message carries the decoding failure.
const QString kUndecodable = QStringLiteral(
    "Unable to load information: Network error: The data couldn't be read because it isn't in the correct format.");

// Callers leave status at 0, even for the 500 and 404 rows, so those rows pass only if the message
// does not depend on the status code.
QString networkMessage(NetworkErrorType::Kind kind, int status = 0) {
    return QStringLiteral("Unable to load information: ") +
           NetworkErrorHandler::getUserFriendlyMessage(NetworkErrorType{kind, status, {}}, NetworkErrorContext::network);
}
}  // namespace

class TestAboutService : public QObject {
    Q_OBJECT
private:
    // Checking isLoading() straight after the call requires the flag to be up when fetchAboutInfo
    // returns, so the reply may not complete within that call. Once the callback has run, the flag
    // must be down again.
    static void fetch(AboutService& about) {
        bool done = false;
        about.fetchAboutInfo([&done] { done = true; });
        QVERIFY(about.isLoading());
        QTRY_VERIFY(done);
        QVERIFY(!about.isLoading());
    }

private slots:
    void replies_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        // True expects the built-in content with the error column's message; false expects the
        // decoded body and no message.
        QTest::addColumn<bool>("builtIn");
        QTest::addColumn<QString>("error");
        QTest::newRow("a full reply is shown as sent") << 200 << kFull << false << QString();
        QTest::newRow("links with only a website decode")
            << 200 << QByteArray("{\"title\":\"T\",\"version\":\"1\",\"description\":\"D\",\"links\":{\"website\":\"https://a\"},\"changelog\":[]}")
            << false << QString();
        // The row above has an empty changelog, which decodes; leaving the key out rejects the
        // whole reply.
        QTest::newRow("a missing changelog fails the reply")
            << 200 << QByteArray("{\"title\":\"T\",\"version\":\"1\",\"description\":\"D\",\"links\":{}}") << true << kUndecodable;
        // A link may be null or absent, but a number is not turned into text.
        QTest::newRow("a link that is no text fails the reply")
            << 200 << QByteArray("{\"title\":\"T\",\"version\":\"1\",\"description\":\"D\",\"links\":{\"github\":7},\"changelog\":[]}")
            << true << kUndecodable;
        QTest::newRow("a changelog line that is no text fails the reply")
            << 200
            << QByteArray("{\"title\":\"T\",\"version\":\"1\",\"description\":\"D\",\"links\":{},\"changelog\":[{\"version\":\"1\",\"logs\":[1]}]}")
            << true << kUndecodable;
        QTest::newRow("a 500 is a bad server response") << 500 << QByteArray("{\"error\":\"x\"}") << true
                                                        << networkMessage(NetworkErrorType::Kind::connectionFailed);
        // The body is the complete, decodable one, so this row shows that the status outranks the
        // body.
        QTest::newRow("a 404 is a bad server response") << 404 << kFull << true
                                                        << networkMessage(NetworkErrorType::Kind::connectionFailed);
    }
    void replies() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, builtIn);
        QFETCH(QString, error);
        ServiceInfoRig rig;
        rig.service.enqueue("GET", "/api/about", localservice::ScriptedReply::json(status, body));
        AboutService about(*rig.env.defaults, rig.session);
        fetch(about);
        QVERIFY(about.aboutInfo().has_value());
        if (builtIn) {
            QCOMPARE(*about.aboutInfo(), about.builtInContent());
            QCOMPARE(about.error().value_or(QString()), error);
            // Undecodable replies run through here too, so they must be logged as network failures
            // although their status was 200.
            QVERIFY(rig.logs.anyStartsWith(QStringLiteral("❌ Network: ")));
        } else {
            QCOMPARE(*about.aboutInfo(), *AboutInfo::decode(body));
            QVERIFY(!about.error().has_value());
        }
        QVERIFY(rig.settled());
        const auto requests = rig.service.requests("GET", "/api/about");
        // Exactly one request: a failed reply, the 500 included, is not tried again.
        QCOMPARE(requests.size(), 1);
        QVERIFY(requests[0].header("user-agent").startsWith("Wispertail/"));
        QVERIFY(requests[0].header("authorization").isEmpty());
    }

    // replies() uses the decoder for its expected value, so a decoder that misread a field would
    // go unnoticed there. This test compares with literals instead.
    void decodeKeepsOrderAndOptionalLinks() {
        const auto info = AboutInfo::decode(kFull);
        QVERIFY(info.has_value());
        QCOMPARE(info->title, QStringLiteral("Wispertail Pro"));
        QCOMPARE(info->links.documentation, std::optional<QString>(QStringLiteral("https://w.example/docs")));
        QVERIFY(!info->links.github.has_value());
        QCOMPARE(info->changelog.size(), 2);
        QCOMPARE(info->changelog[0].logs, (QStringList{"Faster", "Smaller"}));
        QCOMPARE(info->changelog[1].version, QStringLiteral("2.2.0"));
    }

    void builtInContentNamesLinuxAndUsesTheLinkSettings() {
        ServiceInfoRig rig;
        rig.env.defaults->set(AboutService::kWebsiteKey, QStringLiteral("https://site.example"));
        AboutService about(*rig.env.defaults, rig.session);
        const AboutInfo info = about.builtInContent();
        QCOMPARE(info.title, QStringLiteral("Wispertail"));
        QCOMPARE(info.version, QStringLiteral("1.0.0"));
        QCOMPARE(info.description, QStringLiteral("Accurate voice transcription for Linux"));
        QCOMPARE(info.links.website, std::optional<QString>(QStringLiteral("https://site.example")));
        // Only the website setting was stored, yet the github link equals it, while documentation
        // keeps its default.
        QCOMPARE(info.links.github, info.links.website);
        QCOMPARE(info.links.documentation, std::optional<QString>(AboutService::kDefaultDocumentation));
        QVERIFY(info.changelog.isEmpty());
    }

    void unreachableServiceShowsBuiltInContent() {
        ServiceInfoRig rig;
        // A service that was started and stopped again leaves an address where nothing listens any
        // more, so the connection fails without relying on a fixed port.
        localservice::LocalService probe;
        probe.start();
        const QString dead = probe.baseUrl();
        probe.stop();
        rig.env.defaults->set(ServiceEndpoints::kBaseUrlKey, dead);
        AboutService about(*rig.env.defaults, rig.session);
        fetch(about);
        QCOMPARE(*about.aboutInfo(), about.builtInContent());
        QCOMPARE(about.error().value_or(QString()), networkMessage(NetworkErrorType::Kind::connectionFailed));
    }

    void successAfterFailureClearsTheMessage() {
        ServiceInfoRig rig;
        // Only one failing reply is queued; the second fetch finds the queue empty.
        rig.service.enqueue("GET", "/api/about", localservice::ScriptedReply::json(500, "{}"));
        AboutService about(*rig.env.defaults, rig.session);
        fetch(about);
        QVERIFY(about.error().has_value());
        // Attached after the failed fetch, so the count of 1 covers just the change from a message
        // to none.
        QSignalSpy errors(&about, &AboutService::errorChanged);
        fetch(about);  // the stand-in's built-in reply
        QVERIFY(!about.error().has_value());
        QCOMPARE(*about.aboutInfo(), *AboutInfo::decode(localservice::LocalService::defaultAboutInfo()));
        QCOMPARE(errors.count(), 1);
    }
};

WT_TEST(TestAboutService)
#include "TestAboutService.moc"
