/*
 * Pins how a failed request becomes an error kind, and how that kind becomes the text a user or a
 * log gets. The classification rows build a NetworkFailure from a transport code or an HTTP status
 * and pass it to classifyError. The message rows start from a bare kind instead, so a mistake in
 * classification cannot show up as a wrong text. Where the text depends on a status number or on
 * the failure's own description, the test runs both stages in order.
 */
#include "support/TestRegistry.h"
#include "transcription/NetworkErrorHandler.h"

#include <QTest>

using Kind = NetworkErrorType::Kind;
using Transport = NetworkFailure::Transport;
// QTest stores table cells by meta type, so the types used as columns are declared to it here. The
// macro has to stand outside any namespace and before the first addColumn or QFETCH that uses the
// type.
Q_DECLARE_METATYPE(NetworkFailure)
Q_DECLARE_METATYPE(NetworkErrorType::Kind)
Q_DECLARE_METATYPE(NetworkErrorContext)

class TestNetworkErrorHandler : public QObject {
    Q_OBJECT
private slots:
    // QTest finds this by its _data suffix, runs it once, and then runs classify() once per row.
    // Values must be streamed in the order of the columns below, since a cell is matched to its
    // column by position and checked for type.
    void classify_data() {
        QTest::addColumn<NetworkFailure>("failure");
        QTest::addColumn<Kind>("kind");
        // Stays 0 for every kind but httpServerError, which alone keeps the HTTP code.
        QTest::addColumn<int>("status");
        auto t = [](Transport k) { return NetworkFailure::ofTransport(k); };
        // Builds a failure that did get an HTTP answer. The code is also put in the text, so
        // s(429) carries "Own error 429"; classify() does not look at that text.
        auto s = [](int code) { return NetworkFailure::ofStatus(code, QStringLiteral("Own error %1").arg(code)); };
        QTest::newRow("no route is no internet") << t(Transport::notConnectedToInternet) << Kind::noInternet << 0;
        QTest::newRow("time-out") << t(Transport::timedOut) << Kind::timedOut << 0;
        QTest::newRow("plain http refused") << t(Transport::insecureConnectionRefused) << Kind::secureConnectionRequired << 0;
        // Two unrelated transport codes share dataError, this one and the exhausted body stream
        // below.
        QTest::newRow("data not allowed") << t(Transport::dataNotAllowed) << Kind::dataError << 0;
        QTest::newRow("body stream exhausted") << t(Transport::bodyStreamExhausted) << Kind::dataError << 0;
        // The first of four transport codes that end as connectionFailed. The others are a lost
        // connection, a TLS failure and the catch-all "other", so a failure with no kind of its
        // own is still reported as a connection problem.
        QTest::newRow("refused port") << t(Transport::cannotConnectToHost) << Kind::connectionFailed << 0;
        // Nothing was reached at all: not the same as a service that does not answer.
        QTest::newRow("host not found is its own kind") << t(Transport::cannotFindHost) << Kind::hostNotFound << 0;
        QTest::newRow("connection lost") << t(Transport::connectionLost) << Kind::connectionFailed << 0;
        QTest::newRow("tls failure") << t(Transport::secureConnectionFailed) << Kind::connectionFailed << 0;
        QTest::newRow("other transport code") << t(Transport::other) << Kind::connectionFailed << 0;
        // Must not fall into the connectionFailed group, or a request that was cancelled would be
        // shown as a server that may be down.
        QTest::newRow("cancelled stays apart") << t(Transport::cancelled) << Kind::cancelled << 0;
        // The code is known here, yet the expected status is 0: the kind already says everything
        // that 429 would.
        QTest::newRow("429") << s(429) << Kind::rateLimited << 0;
        QTest::newRow("401") << s(401) << Kind::authenticationFailed << 0;
        QTest::newRow("403") << s(403) << Kind::authenticationFailed << 0;
        // Guards against testing for 401 to 403 as a range. Both neighbours are authentication
        // failures, but 402 is not.
        QTest::newRow("402 lies between the two, unclassified") << s(402) << Kind::unclassified << 0;
        // With the next three rows this fixes both ends of the server error range: 500 and 599
        // belong to it, 499 and 600 do not.
        QTest::newRow("499 just below the server errors") << s(499) << Kind::unclassified << 0;
        QTest::newRow("500") << s(500) << Kind::httpServerError << 500;
        QTest::newRow("599") << s(599) << Kind::httpServerError << 599;
        QTest::newRow("600") << s(600) << Kind::unclassified << 0;
        QTest::newRow("404") << s(404) << Kind::unclassified << 0;
        QTest::newRow("400") << s(400) << Kind::unclassified << 0;
    }
    // Compares the status as well as the kind, so a row fails if a code leaks into a kind that
    // should not carry one, or is lost from a server error.
    void classify() {
        QFETCH(NetworkFailure, failure);
        QFETCH(Kind, kind);
        QFETCH(int, status);
        const NetworkErrorType type = NetworkErrorHandler::classifyError(failure);
        QCOMPARE(type.kind, kind);
        QCOMPARE(type.status, status);
    }

    // The same number through ofStatus gives authenticationFailed, as the "401" row shows. Here it
    // only accompanies Transport::other, so the result has to match the "other transport code"
    // row.
    void transportCode401IsNotAuthentication() {
        // A transport failure is never read as an HTTP status.
        NetworkFailure f = NetworkFailure::ofTransport(Transport::other, 401);
        QCOMPARE(NetworkErrorHandler::classifyError(f).kind, Kind::connectionFailed);
    }

    // Covers the kinds whose text is fixed by kind and context alone. Server errors and
    // unclassified failures are left to the tests further down, because their text also needs a
    // status or a description.
    void messages_data() {
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<NetworkErrorContext>("context");
        QTest::addColumn<QString>("message");
        using C = NetworkErrorContext;
        // QTest turns a string literal into a QString when it is streamed into a row, so it fits
        // the message column. The comparison is exact: a changed full stop or capital letter in
        // the handler fails the row.
        QTest::newRow("connection/token") << Kind::connectionFailed << C::apiTokenService << "Could not connect to the server. Server may be down";
        QTest::newRow("connection/account") << Kind::connectionFailed << C::userAccount << "Server Connection Error: Could not connect to the server";
        QTest::newRow("connection/transcription") << Kind::connectionFailed << C::transcription << "Transcription server is currently unavailable";
        QTest::newRow("connection/network") << Kind::connectionFailed << C::network << "Server is currently unavailable";
        // These four differ from the connection rows above because no server was found at all.
        // They speak of the address, and none claims that the server is down or unavailable.
        QTest::newRow("host/token") << Kind::hostNotFound << C::apiTokenService << "The server's address cannot be found. Check your network";
        QTest::newRow("host/account") << Kind::hostNotFound << C::userAccount << "Server Connection Error: The server's address cannot be found";
        QTest::newRow("host/transcription") << Kind::hostNotFound << C::transcription << "Transcription server's address cannot be found. Check your network";
        QTest::newRow("host/network") << Kind::hostNotFound << C::network << "The server's address cannot be found. Please check your network";
        QTest::newRow("timeout/token") << Kind::timedOut << C::apiTokenService << "Request timed out. Server may be slow or unreachable";
        QTest::newRow("timeout/account") << Kind::timedOut << C::userAccount << "Network Timeout Error: Request timed out";
        QTest::newRow("timeout/transcription") << Kind::timedOut << C::transcription << "Transcription request timed out";
        QTest::newRow("timeout/network") << Kind::timedOut << C::network << "Request timed out. Please try again";
        QTest::newRow("internet/token") << Kind::noInternet << C::apiTokenService << "No internet connection available";
        // Same text as for the token context. The account context puts its own heading in front,
        // and transcription has a sentence of its own.
        QTest::newRow("internet/network") << Kind::noInternet << C::network << "No internet connection available";
        QTest::newRow("internet/account") << Kind::noInternet << C::userAccount << "Internet Connection Error: No internet connection available";
        QTest::newRow("internet/transcription") << Kind::noInternet << C::transcription << "No internet connection for transcription";
        QTest::newRow("auth/token") << Kind::authenticationFailed << C::apiTokenService << "Invalid or expired API token";
        QTest::newRow("auth/account") << Kind::authenticationFailed << C::userAccount << "Authentication failed: Invalid API token";
        QTest::newRow("auth/transcription") << Kind::authenticationFailed << C::transcription << "Authentication failed for transcription service";
        QTest::newRow("auth/network") << Kind::authenticationFailed << C::network << "Authentication failed";
        QTest::newRow("rate/token") << Kind::rateLimited << C::apiTokenService << "Rate limit exceeded, please try again later";
        QTest::newRow("rate/account") << Kind::rateLimited << C::userAccount << "Too many requests. Please wait before trying again";
        QTest::newRow("rate/transcription") << Kind::rateLimited << C::transcription << "Transcription rate limit exceeded";
        QTest::newRow("rate/network") << Kind::rateLimited << C::network << "Too many requests. Please try again later";
        // One message whatever the context: a row per context, so no context can drift alone.
        const std::pair<C, const char*> contexts[] = {
            {C::apiTokenService, "token"}, {C::userAccount, "account"}, {C::transcription, "transcription"}, {C::network, "network"}};
        // Adds twelve rows, three kinds for each of the four contexts.
        for (const auto& [context, name] : contexts) {
            // addRow formats the row name as printf does, giving for example "secure/token", so
            // that a failure names the context it came from.
            QTest::addRow("secure/%s", name) << Kind::secureConnectionRequired << context << "Secure connection required";
            QTest::addRow("data/%s", name) << Kind::dataError << context << "Network data error occurred";
            QTest::addRow("cancelled/%s", name) << Kind::cancelled << context << "Request was cancelled";
        }
    }
    void messages() {
        QFETCH(Kind, kind);
        QFETCH(NetworkErrorContext, context);
        QFETCH(QString, message);
        // The type is built from the kind alone, without classifyError, so a failing row points at
        // the message table.
        QCOMPARE(NetworkErrorHandler::getUserFriendlyMessage(NetworkErrorType::of(kind), context), message);
    }

    // Starts from a real 503 failure, because the number in the texts has to come from the status
    // that classifyError kept. The failure's own text, "x", appears in none of the expected
    // strings: for a server error it is dropped in favour of the code.
    void serverErrorStatusInEveryMessageAndLabel() {
        const NetworkErrorType type = NetworkErrorHandler::classifyError(NetworkFailure::ofStatus(503, "x"));
        using C = NetworkErrorContext;
        QCOMPARE(NetworkErrorHandler::getUserFriendlyMessage(type, C::apiTokenService), "Server error (503). Please try again later");
        QCOMPARE(NetworkErrorHandler::getUserFriendlyMessage(type, C::network), "Server error (503). Please try again later");
        QCOMPARE(NetworkErrorHandler::getUserFriendlyMessage(type, C::userAccount), "Server Error: HTTP 503");
        QCOMPARE(NetworkErrorHandler::getUserFriendlyMessage(type, C::transcription), "Transcription server error (503)");
        // The label repeats the number too, unlike the fixed labels checked in
        // labelsAndLogNames().
        QCOMPARE(NetworkErrorHandler::getErrorTypeDescription(type), "Server Error (503)");
    }

    // Follows one 404 through both stages: classifyError makes it unclassified but keeps "Page
    // gone", and the message puts "Network error: " before it. Losing the description on the way
    // would leave the user with nothing specific.
    void unclassifiedCarriesTheErrorsOwnDescription() {
        const NetworkErrorType type = NetworkErrorHandler::classifyError(NetworkFailure::ofStatus(404, "Page gone"));
        // The context makes no difference here. QCOMPARE leaves the test at the first mismatch, so
        // one failing context hides the results of those after it.
        for (const auto context : {NetworkErrorContext::apiTokenService, NetworkErrorContext::userAccount,
                                   NetworkErrorContext::transcription, NetworkErrorContext::network})
            QCOMPARE(NetworkErrorHandler::getUserFriendlyMessage(type, context), "Network error: Page gone");
        // The label takes nothing from the description, so it stays the same for every
        // unclassified failure tested this way.
        QCOMPARE(NetworkErrorHandler::getErrorTypeDescription(type), "Unknown Network Error");
    }

    // Labels take only the type, log names only the context, so neither needs a table of
    // combinations.
    void labelsAndLogNames() {
        QCOMPARE(NetworkErrorHandler::getErrorTypeDescription(NetworkErrorType::of(Kind::connectionFailed)), "Server Connection Error");
        QCOMPARE(NetworkErrorHandler::getErrorTypeDescription(NetworkErrorType::of(Kind::timedOut)), "Network Timeout Error");
        QCOMPARE(NetworkErrorHandler::getErrorTypeDescription(NetworkErrorType::of(Kind::hostNotFound)), "Server Address Error");
        QCOMPARE(NetworkErrorHandler::getErrorTypeDescription(NetworkErrorType::of(Kind::noInternet)), "Internet Connection Error");
        QCOMPARE(NetworkErrorHandler::getErrorTypeDescription(NetworkErrorType::of(Kind::authenticationFailed)), "Authentication Error");
        QCOMPARE(NetworkErrorHandler::getErrorTypeDescription(NetworkErrorType::of(Kind::rateLimited)), "Rate Limit Error");
        QCOMPARE(NetworkErrorHandler::getErrorTypeDescription(NetworkErrorType::of(Kind::secureConnectionRequired)), "Security Error");
        QCOMPARE(NetworkErrorHandler::getErrorTypeDescription(NetworkErrorType::of(Kind::dataError)), "Data Error");
        // The log name is not simply the enumerator with a capital: apiTokenService becomes
        // "APITokenService". Anything that searches the logs depends on this exact spelling.
        QCOMPARE(NetworkErrorHandler::logName(NetworkErrorContext::apiTokenService), "APITokenService");
        QCOMPARE(NetworkErrorHandler::logName(NetworkErrorContext::userAccount), "UserAccount");
        QCOMPARE(NetworkErrorHandler::logName(NetworkErrorContext::transcription), "Transcription");
        QCOMPARE(NetworkErrorHandler::logName(NetworkErrorContext::network), "Network");
    }
};

// A class with Q_OBJECT in a .cpp file needs its moc output included in that same file, after the
// class definition; hence the include below.
WT_TEST(TestNetworkErrorHandler)
#include "TestNetworkErrorHandler.moc"
