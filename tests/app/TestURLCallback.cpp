/*
 * Feeds sign-in links to the URL handler and checks what it asks of the rest of the program, with
 * no network, browser or real window involved. A rig replaces each dependency with a lambda that
 * notes the call in one shared list, so a test can compare both what happened and in which order.
 * Opening a link goes through token extraction, closing the login window and validation, and the
 * prepared answer then decides between menu refresh, alert and popover. Time comes from a manual
 * clock, so the popover's delay is stepped through and not waited for. Tests set the answer, or
 * the button an alert returns, before they open the link.
 */
#include "account/APITokenService.h"
#include "account/FakeAlertPresenter.h"
#include "app/URLCallbackHandler.h"
#include "support/TestEnvironment.h"
#include "support/TestRegistry.h"

#include <QTest>

namespace {
// One handler with its surroundings faked. Each test builds its own, so recorded events, alerts
// and clock time do not carry over between tests or data rows.
struct Rig {
    TestEnvironment env;
    FakeAlertPresenter alerts;
    QStringList events;  // what the handler asked for, in order
    // Kept apart from the events because the order list notes just that a validation took place,
    // while these rows also compare the token text after decoding.
    QStringList validated;
    // What the fake validation replies, a plain success unless a test changes it. With no value
    // the token is still recorded but the callback is not called, which stands for a request that
    // is still open.
    std::optional<APITokenValidationResult> answer = APITokenValidationResult::success(UserAccountResponse{});
    std::unique_ptr<URLCallbackHandler> handler;

    Rig() {
        // The lambdas capture this, so the rig must stay where it was built: a copy or move would
        // leave them writing into the old object.
        URLCallbackHandler::Dependencies d;
        d.defaults = env.defaults.get();
        d.clock = &env.clock;
        d.alerts = &alerts;
        d.closeLoginWindow = [this] { events << "close-login"; };
        // Replies before it returns, so a sign-in has run up to its delayed popover by the time
        // open() is back. The token is noted before the reply, which keeps "validate" ahead of
        // whatever the reply causes.
        d.validate = [this](const QString& token, QObject*, std::function<void(const APITokenValidationResult&)> done) {
            validated << token;
            events << "validate";
            if (answer) done(*answer);
        };
        d.refreshMenu = [this] { events << "refresh-menu"; };
        d.showPopover = [this](const QString& text, double seconds) {
            // The duration goes into the event text, so one string comparison covers both the call
            // and its seconds: 5.0 is written as "popover:5".
            events << QString("popover:%1").arg(seconds);
            popovers << text;
        };
        d.openUrl = [this](const QUrl& url) { events << "open:" + url.toString(); };
        handler = std::make_unique<URLCallbackHandler>(std::move(d));
    }
    // The sign-in tasks start on the next turn of the event loop.
    QStringList popovers;
    // Opens the links and then runs the event loop once, since a test that looked at the events
    // straight after the handler's open() would find the sign-in not yet begun.
    void open(const QStringList& urls) {
        handler->open(urls);
        QCoreApplication::processEvents();
    }
};

// Builds a refusal with just a kind and a message, the two values the alert tests look for again
// in the title and the text.
APITokenValidationResult failure(APITokenValidationResult::Kind kind, const QString& message) {
    APITokenValidationResult r;
    r.kind = kind;
    r.message = message;
    return r;
}
}  // namespace

class TestURLCallback : public QObject {
    Q_OBJECT
private slots:
    // Each row pairs a list of links with the tokens that must reach validation, in order. An
    // empty expected list means that no sign-in starts.
    void whichUrlsSignIn_data() {
        QTest::addColumn<QStringList>("urls");
        QTest::addColumn<QStringList>("validated");
        QTest::newRow("token is validated as given") << QStringList{"wispertail://auth?token=abc"}
                                                     << QStringList{"abc"};
        // The value is percent-decoded once: %2B becomes a plus sign, and the items before and
        // after the token have no effect.
        QTest::newRow("other items are ignored") << QStringList{"wispertail://auth?from=web&token=a%2Bb&x=1"}
                                                 << QStringList{"a+b"};
        QTest::newRow("first token item wins") << QStringList{"wispertail://auth?token=one&token=two"}
                                               << QStringList{"one"};
        // An empty value still counts as a token and goes to validation, which has the message for
        // it. The next row has no value at all, and that is treated as no token.
        QTest::newRow("empty value is passed on") << QStringList{"wispertail://auth?token="} << QStringList{""};
        QTest::newRow("item without equals sign is skipped") << QStringList{"wispertail://auth?token"}
                                                             << QStringList{};
        QTest::newRow("no query") << QStringList{"wispertail://auth"} << QStringList{};
        // A foreign link ends the handling of the list, so the good link behind it is not used.
        // Compare the row where a link of the right kind merely lacks a token: that one is passed
        // over and the next is read.
        QTest::newRow("other host stops everything after it")
            << QStringList{"wispertail://other?token=x", "wispertail://auth?token=y"} << QStringList{};
        QTest::newRow("other scheme stops") << QStringList{"https://auth?token=x", "wispertail://auth?token=y"}
                                            << QStringList{};
        // QUrl lower-cases scheme and host when it parses, so a comparison made on the parsed URL
        // alone would accept this row and the next.
        QTest::newRow("scheme compared case-sensitively") << QStringList{"Wispertail://auth?token=x"}
                                                          << QStringList{};
        QTest::newRow("host compared case-sensitively") << QStringList{"wispertail://AUTH?token=x"}
                                                        << QStringList{};
        QTest::newRow("a skipped URL does not stop the next")
            << QStringList{"wispertail://auth", "wispertail://auth?token=y"} << QStringList{"y"};
        QTest::newRow("two tokens start two sign-ins")
            << QStringList{"wispertail://auth?token=a", "wispertail://auth?token=b"} << QStringList{"a", "b"};
    }
    void whichUrlsSignIn() {
        QFETCH(QStringList, urls);
        QFETCH(QStringList, validated);
        Rig rig;
        // The capture has to exist before the links are opened, or the lines written on receipt
        // would be missed.
        LogCapture logs;
        rig.open(urls);
        QCOMPARE(rig.validated, validated);
        // Never the token in a line of the log.
        for (const QString& line : logs.lines()) QVERIFY2(!line.contains("token="), qPrintable(line));
    }

    // The query is where the token travels, so the logged form ends before the question mark. The
    // first captured line is compared whole, which also shows that nothing is logged ahead of it.
    void receivedUrlIsLoggedWithoutItsQuery() {
        Rig rig;
        LogCapture logs;
        rig.open({"wispertail://auth?token=secret-token-123"});
        QCOMPARE(logs.lines().first(), QString("🔗 Received URL: wispertail://auth"));
        QVERIFY(logs.contains("🔑 Extracted token from URL scheme: wispertail"));
        for (const QString& line : logs.lines()) QVERIFY2(!line.contains("secret-token-123"), qPrintable(line));
        // Unparsable text is cut at its query too.
        QCOMPARE(URLCallbackHandler::loggable("wispertail://au th?token=abc#x"), QString("wispertail://au th"));
        // A user name and password in front of the host are dropped along with the query.
        QCOMPARE(URLCallbackHandler::loggable("wispertail://user:pw@auth?token=abc"), QString("wispertail://auth"));
    }

    void successClosesSignInRefreshesMenuThenPopover() {
        Rig rig;
        LogCapture logs;
        rig.open({"wispertail://auth?token=abc"});
        QCOMPARE(rig.events, QStringList({"close-login", "validate", "refresh-menu"}));
        QVERIFY(logs.contains("✅ Social login successful!"));
        // The popover is due 500 ms after success: at 499 the list still has its three events, and
        // one more millisecond adds the fourth.
        rig.env.clock.advance(499);
        QCOMPARE(rig.events.size(), 3);
        rig.env.clock.advance(1);
        QCOMPARE(rig.events.last(), QString("popover:5"));
        QVERIFY(rig.alerts.shown.isEmpty());
    }

    // A sign-in the keyring did not keep lasts until quit: the user is told, and no popover claims success.
    void aTokenTheKeyringDidNotKeepIsToldNotCelebrated() {
        Rig rig;
        LogCapture logs;
        // The answer remains a success and just carries a reason, so the login window closes and
        // the menu refreshes as usual. The difference lies in what follows: an alert in place of
        // the popover.
        rig.answer->notKept = QStringLiteral("The system keyring (Secret Service) is not available: no daemon");
        rig.open({"wispertail://auth?token=abc"});
        QCOMPARE(rig.events, QStringList({"close-login", "validate", "refresh-menu"}));
        // Four times the delay, so a popover that was merely scheduled would have appeared by now.
        rig.env.clock.advance(URLCallbackHandler::kPopoverDelayMs * 4);
        QCOMPARE(rig.events.size(), 3);
        QCOMPARE(rig.alerts.shown.size(), 1);
        QCOMPARE(rig.alerts.shown[0].title, QString("Sign-In Not Saved"));
        // The text has three paragraphs: the consequence, the reason exactly as the answer gave
        // it, and what the user can do.
        QCOMPARE(rig.alerts.shown[0].text,
                 QString("You are signed in, but the system keyring did not keep your sign-in, so Wispertail will be "
                         "signed out when it quits.\n\nThe system keyring (Secret Service) is not available: no "
                         "daemon\n\nStart a keyring (Secret Service, such as GNOME Keyring or KWallet) and unlock "
                         "it, then sign in again."));
        QCOMPARE(rig.alerts.shown[0].buttons, QStringList({"OK"}));
        QVERIFY(logs.contains("⚠️ Social login: the keyring did not keep the token - signed in until Wispertail quits"));
    }

    // A keyring asking the user is no failure: no alert, and no success popover over the
    // keyring notices that say it is asking (and later what it answered).
    void aKeyringThatAsksIsNoFailure() {
        Rig rig;
        LogCapture logs;
        rig.answer->keyringAsking = true;
        rig.open({"wispertail://auth?token=abc"});
        QCOMPARE(rig.events, QStringList({"close-login", "validate", "refresh-menu"}));
        // A whole minute of clock time, far beyond the 500 ms delay, must add no event to the
        // three.
        rig.env.clock.advance(60'000);
        QCOMPARE(rig.events.size(), 3);
        QVERIFY(rig.alerts.shown.isEmpty());
        QVERIFY(logs.contains("🔐 Social login: waiting for the keyring to keep the token"));
    }

    // The kind travels as an int and is cast back in the test, which spares the enum a metatype
    // declaration.
    void failuresShowTheirAlerts_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QStringList>("buttons");
        QTest::addColumn<QString>("logLine");
        QTest::newRow("invalid offers Get Token") << int(APITokenValidationResult::Kind::invalid) << "Sign In Failed"
                                                  << QStringList{"OK", "Get Token"}
                                                  << "❌ Social login failed: Token cannot be empty";
        QTest::newRow("network error has one button")
            << int(APITokenValidationResult::Kind::networkError) << "Network Error" << QStringList{"OK"}
            << "❌ Social login network error: Token cannot be empty";
    }
    void failuresShowTheirAlerts() {
        QFETCH(int, kind);
        QFETCH(QString, title);
        QFETCH(QStringList, buttons);
        QFETCH(QString, logLine);
        Rig rig;
        LogCapture logs;
        // The message is supplied here and not produced by validation, so finding it in both the
        // log line and the alert shows that the handler passes it through.
        rig.answer = failure(static_cast<APITokenValidationResult::Kind>(kind), "Token cannot be empty");
        rig.open({"wispertail://auth?token="});
        QVERIFY(logs.contains(logLine));
        QCOMPARE(rig.alerts.shown.size(), 1);
        QCOMPARE(rig.alerts.shown[0].title, title);
        QCOMPARE(rig.alerts.shown[0].text, QString("Token cannot be empty"));
        QCOMPARE(rig.alerts.shown[0].buttons, buttons);
        QCOMPARE(rig.alerts.shown[0].style, AlertRequest::Style::warning);
        QVERIFY(!rig.events.contains("refresh-menu"));
        // Steps past the 500 ms at which a success would show its popover. The events are joined
        // because the entry would also carry its seconds and so not equal the bare word.
        rig.env.clock.advance(1000);
        QVERIFY(!rig.events.join(',').contains("popover"));
    }

    void getTokenOpensTheDashboard_data() {
        QTest::addColumn<QString>("baseUrl");
        QTest::addColumn<QString>("opened");
        // The address is the configured base URL with /dashboard appended.
        QTest::newRow("service base URL") << "http://127.0.0.1:8080" << "open:http://127.0.0.1:8080/dashboard";
        QTest::newRow("not a web address: nothing opens") << "file:///etc" << "";
    }
    void getTokenOpensTheDashboard() {
        QFETCH(QString, baseUrl);
        QFETCH(QString, opened);
        Rig rig;
        rig.env.defaults->set("service_base_url", baseUrl);
        rig.answer = failure(APITokenValidationResult::Kind::invalid, "Invalid token");
        // The fake alert returns this button index: 0 is OK and 1 is Get Token, following the
        // order of the buttons in the invalid-token alert.
        rig.alerts.answers = {1};
        rig.open({"wispertail://auth?token=bad"});
        // Other events are filtered out, as closing the login window and validating happen in this
        // case too.
        const QStringList opens = rig.events.filter(QRegularExpression("^open:"));
        QCOMPARE(opens, opened.isEmpty() ? QStringList{} : QStringList{opened});
    }

    void okOpensNothing() {
        Rig rig;
        rig.answer = failure(APITokenValidationResult::Kind::invalid, "Invalid token");
        rig.alerts.answers = {0};
        rig.open({"wispertail://auth?token=bad"});
        QVERIFY(rig.events.filter(QRegularExpression("^open:")).isEmpty());
    }
};

WT_TEST(TestURLCallback)
#include "TestURLCallback.moc"
