/*
 * Drives the webhook settings pane through its real widgets and checks it against the
 * WebhookManager behind it and the requests that reach a scripted local service. An edit in the
 * pane changes the manager, a change that has to be synced waits on the rig's hand-driven clock,
 * and the push then shows up in the recorded requests while the pane's badges and enabled states
 * follow. Going the other way, values set on the manager or loaded from an account record must
 * appear in the open pane. Order matters: a token has to be saved before a push can reach the
 * service, the clock must be advanced before waiting for the sync to end, and earlier requests are
 * cleared before new ones are counted.
 */
#include "ProcessingPaneRig.h"
#include "model/ToggleSwitch.h"
#include "settings/TranslationPaneParts.h"
#include "support/ScreenShot.h"
#include "support/TestRegistry.h"

#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>

namespace {
using Event = WebhookManager::Event;
// Sets the order of the last four entries in syncBoundControls() and the switches freshPane()
// expects to be on. An event added here also changes the 9 used in the list comparisons.
const Event kEvents[] = {Event::transcription, Event::processing, Event::action, Event::translation};

// Joins the text and style findings into one string, so an empty result means nothing was found
// and a non-empty one can be printed as the failure message by QVERIFY2.
QString problems(QWidget* w, const QStringList& texts) {
    QStringList all = screen_shot::problems(w, texts);
    all << screen_shot::styleProblems(w);
    return all.join("; ");
}

// What the controls under the sync rule say: enabled or not, in a fixed order.
QList<bool> syncBoundControls(WebhookSettingsView& pane) {
    // Five single controls plus four event switches give nine entries, which is why callers
    // compare with QList<bool>(9, ...). The URL field and the reveal buttons are left out because
    // they stay usable during a sync; syncingHoldsTheControls() checks them separately.
    QList<bool> out{pane.enableSwitch()->isEnabled(), pane.secretField()->isEnabled(), pane.bearerField()->isEnabled(),
                    pane.generateButton()->isEnabled(), pane.verifyButton()->isEnabled()};
    for (Event e : kEvents) out << pane.eventSwitch(e)->isEnabled();
    return out;
}

// The enabled flag's own push has ended (no token: it stands down after the wait).
void settle(ProcessingPaneRig& rig, WebhookManager& m) {
    // The wait is counted on the rig's clock, so it has to be moved forward by hand before the
    // loop below can see the sync end. QTRY_VERIFY keeps the event loop running while it polls.
    rig.env.clock.advance(WebhookManager::kDebounceMs);
    QTRY_VERIFY(!m.isSyncing());
    QVERIFY(rig.settled());
}

// Sends one key event per character at the cursor, so a field that already holds text is extended
// rather than replaced, and the pane sees as many edits as there are characters. Focus is set
// without selecting the old text.
void type(QLineEdit* field, const QString& text) {
    field->setFocus();
    QTest::keyClicks(field, text);
}
}  // namespace

// Qt Test runs each private slot as a test, and a slot whose name ends in _data supplies the rows
// for the slot it is named after. Every test builds its own rig, so no manager state, request or
// clock position carries over to the next one.
class TestWebhookPane : public QObject {
    Q_OBJECT
private slots:
    void freshPane() {
        ProcessingPaneRig rig;
        WebhookSettingsView& pane = rig.openWebhook();
        QVERIFY(!pane.enableSwitch()->isChecked());
        QVERIFY(pane.configurationSection()->isHidden());
        QVERIFY(pane.syncingBadge()->isHidden());
        QVERIFY(pane.queuedBadge()->isHidden());
        // The event switches are on by default even though the integration is off and their
        // section is hidden; isChecked() can be read without the section being shown.
        for (Event e : kEvents) QVERIFY(pane.eventSwitch(e)->isChecked());
        screen_shot::save(&pane, "settings", "WebhookPaneOff");
        const QString wrong = problems(&pane, {"Webhook Integration", "Automatically send transcriptions to your webhook endpoint."});
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong));

        // Switching on must reach the manager and open the section in the same click, with no
        // clock advance or wait in between.
        pane.enableSwitch()->click();
        QVERIFY(rig.webhooks->isEnabled());
        QVERIFY(!pane.configurationSection()->isHidden());
        QVERIFY(pane.urlField()->text().isEmpty());
        QCOMPARE(pane.urlField()->placeholderText(), WebhookSettingsView::kURLPlaceholder);
        QCOMPARE(pane.secretField()->echoMode(), QLineEdit::Password);
        QCOMPARE(pane.bearerField()->echoMode(), QLineEdit::Password);
        QVERIFY(!pane.verifyButton()->isEnabled());  // an empty URL
        QVERIFY(!pane.statusLine()->isVisible());
    }

    // Turning the integration off with a URL set: one push with "enabled": false after the wait.
    void switchingOffIsPushed() {
        ProcessingPaneRig rig;
        // The token comes first because a push without one stands down, and the request counted at
        // the end would then not exist.
        rig.tokens.saveValidatedToken(Secret(QStringLiteral("tok")));
        WebhookManager& m = rig.makeWebhookManager();
        APIUserPreferences p;
        p.webhookUrl = QStringLiteral("https://hooks.example.org/in");
        p.webhookEnabled = true;
        // Loads the enabled state and the URL as the service's own values. The single push counted
        // below also proves that this load caused none.
        m.updateFromAPISettings(p);
        WebhookSettingsView& pane = rig.openWebhook();
        pane.enableSwitch()->click();
        // The section closes at once, but the badge must still show, since the change has not been
        // sent yet.
        QVERIFY(pane.configurationSection()->isHidden());
        QVERIFY(!pane.syncingBadge()->isHidden());
        rig.env.clock.advance(1000);
        QTRY_VERIFY(!m.isSyncing());
        QVERIFY(rig.settled());
        const auto pushes = rig.webhookPushes();
        QCOMPARE(pushes.size(), 1);
        QCOMPARE(pushes[0]["enabled"], QJsonValue(false));
        QCOMPARE(pushes[0]["url"].toString(), QStringLiteral("https://hooks.example.org/in"));
    }

    // Configured: the copies filled from the manager, credentials masked.
    void onWithURLAndMaskedCredentials() {
        ProcessingPaneRig rig;
        WebhookManager& m = rig.makeWebhookManager();
        m.setEnabled(true);
        m.setWebhookURL(QStringLiteral("https://hooks.example.org/webhook"));
        m.setSecretKey(Secret(QStringLiteral("s3cr3t-value")));
        m.setBearerToken(Secret(QStringLiteral("bearer-value")));
        // One advance covers the changes made by the setters above, so the pane opens on a manager
        // that is no longer syncing and its controls are not held.
        rig.env.clock.advance(1000);
        QTRY_VERIFY(!m.isSyncing());  // without a token the push stands down
        WebhookSettingsView& pane = rig.openWebhook();
        QCOMPARE(pane.urlField()->text(), QStringLiteral("https://hooks.example.org/webhook"));
        QCOMPARE(pane.secretField()->text(), QStringLiteral("s3cr3t-value"));
        QCOMPARE(pane.bearerField()->text(), QStringLiteral("bearer-value"));
        QCOMPARE(pane.secretField()->echoMode(), QLineEdit::Password);
        QCOMPARE(pane.bearerField()->echoMode(), QLineEdit::Password);
        QCOMPARE(pane.revealSecretSymbol(), QStringLiteral("eye"));
        QVERIFY(pane.verifyButton()->isEnabled());
        // Five controls and four event switches, all usable: a URL is set and no sync is running.
        QCOMPARE(syncBoundControls(pane), QList<bool>(9, true));
        screen_shot::save(&pane, "settings", "WebhookPaneOn");
        const QString wrong = problems(
            &pane, {"Endpoint Configuration", "Webhook URL", "Method:", "POST", "Authentication (Optional)", "Secret Key",
                    "Used for HMAC signature verification", "Bearer Token",
                    "Sent in Authorization header as: Bearer <token>", "Verify Connection", "Event Types",
                    "Select which events should be sent to your webhook.", "Transcription", "Raw speech-to-text results",
                    "Translated text results"});
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
        // Typing a credential pushes nothing.
        type(pane.secretField(), "x");
        // The key lands after the text the pane filled in, so the manager holds the old value plus
        // "x". A pane that had opened with an empty copy would have stored just "x".
        QCOMPARE(m.secretKey().reveal(), QStringLiteral("s3cr3t-valuex"));
        QVERIFY(!m.isSyncing());
        QVERIFY(pane.syncingBadge()->isHidden());
    }

    // A URL typed with the network up: "Syncing...", dimmed, the controls held until the push ends;
    // the URL field and the reveal buttons stay usable.
    void syncingHoldsTheControls() {
        ProcessingPaneRig rig;
        rig.tokens.saveValidatedToken(Secret(QStringLiteral("tok")));
        WebhookManager& m = rig.makeWebhookManager();
        m.setEnabled(true);
        rig.env.clock.advance(1000);
        QTRY_VERIFY(!m.isSyncing());
        QVERIFY(rig.settled());
        // Drops the push caused by setEnabled(), so the count of one further down is about the
        // typed URL alone.
        rig.service.clearRequests();
        WebhookSettingsView& pane = rig.openWebhook();
        // Each character is an edit of its own, but the clock stands still while they are typed,
        // so they all fall within one wait and end in a single push.
        type(pane.urlField(), "https://hooks.example.org/webhook");
        QCOMPARE(m.webhookURL(), QStringLiteral("https://hooks.example.org/webhook"));
        QVERIFY(!pane.syncingBadge()->isHidden());
        QVERIFY(pane.queuedBadge()->isHidden());
        QVERIFY(pane.isDimmed());
        // All nine are held from the first edit on, before anything has been sent: the clock has
        // not moved since the typing.
        QCOMPARE(syncBoundControls(pane), QList<bool>(9, false));
        QVERIFY(pane.urlField()->isEnabled());
        QVERIFY(pane.revealSecretButton()->isEnabled());
        QVERIFY(pane.revealBearerButton()->isEnabled());
        screen_shot::save(&pane, "settings", "WebhookPaneSyncing");
        const QString wrong = problems(&pane, {"Syncing..."});
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
        // Ends the wait and lets the push go out; the badge, the dimming and the held controls
        // must all be released when it finishes.
        rig.env.clock.advance(1000);
        QTRY_VERIFY(!m.isSyncing());
        QVERIFY(rig.settled());
        QCOMPARE(rig.webhookPushes().size(), 1);  // the whole typed URL in one push
        QCOMPARE(rig.webhookPushes()[0]["url"].toString(), QStringLiteral("https://hooks.example.org/webhook"));
        QVERIFY(pane.syncingBadge()->isHidden());
        QVERIFY(!pane.isDimmed());
        QCOMPARE(syncBoundControls(pane), QList<bool>(9, true));
    }

    // A URL typed, its push held 3 s, one more character meanwhile: two pushes in order, the
    // second with the whole URL, "Syncing..." throughout and never "Offline - Queued".
    void aCharacterTypedDuringAPush() {
        ProcessingPaneRig rig;
        rig.tokens.saveValidatedToken(Secret(QStringLiteral("tok")));
        WebhookManager& m = rig.makeWebhookManager();
        m.setEnabled(true);
        rig.env.clock.advance(1000);
        QTRY_VERIFY(!m.isSyncing());
        QVERIFY(rig.settled());
        rig.service.clearRequests();
        // The held reply is queued after the enabling push has finished, so it is the first URL
        // push that takes it. Queued earlier, it would have been used up by setEnabled().
        localservice::ScriptedReply held = localservice::ScriptedReply::json(200, "{}");
        held.delayMs = 3000;
        rig.service.enqueue("POST", "/api/user", held);
        WebhookSettingsView& pane = rig.openWebhook();
        QList<bool> badges;  // syncing badge shown, queued badge shown: at every published change
        // Connected after the pane was opened: Qt calls slots in connection order, so connections
        // the pane made to this signal while opening run first and the badges are read after their
        // update. Each signal adds two entries to the list.
        QObject::connect(&m, &WebhookManager::syncStateChanged, &pane, [&] {
            badges << !pane.syncingBadge()->isHidden() << !pane.queuedBadge()->isHidden();
        });
        type(pane.urlField(), "https://hooks.example.org/hoo");
        rig.env.clock.advance(1000);
        // Makes sure the first push has really arrived before the next key is typed. Without this
        // the "k" could join the first wait and there would be one push instead of two.
        QVERIFY(rig.service.waitForRequests("POST", "/api/user", 1));
        // Typed while the first reply is still held back. The cursor is at the end of ".../hoo",
        // so the manager now holds ".../hook" and the push under way is out of date.
        type(pane.urlField(), "k");
        QVERIFY(!pane.syncingBadge()->isHidden());
        // Runs out the wait of the second edit while the first push may still be unanswered; the
        // second push has to follow the first, not overtake it.
        rig.env.clock.advance(1000);
        // The held reply takes 3 s of real time and a second push follows it, so the default limit
        // of 5 s would be tight.
        QTRY_VERIFY_WITH_TIMEOUT(!m.isSyncing(), 15000);
        QVERIFY(rig.settled());
        const auto pushes = rig.webhookPushes();
        QCOMPARE(pushes.size(), 2);
        QCOMPARE(pushes[0]["url"].toString(), QStringLiteral("https://hooks.example.org/hoo"));
        QCOMPARE(pushes[1]["url"].toString(), QStringLiteral("https://hooks.example.org/hook"));
        // Two signals with two entries each: (syncing shown, queued hidden), then (both hidden). A
        // signal between the two pushes would add another pair and fail the comparison, which is
        // how a flickering badge is caught.
        QCOMPARE(badges, (QList<bool>{true, false, false, false}));  // on once, off once at the very end
    }

    // Offline: queued at once, the controls stay usable; the returning network sends it.
    void offlineQueued() {
        ProcessingPaneRig rig;
        rig.tokens.saveValidatedToken(Secret(QStringLiteral("tok")));
        WebhookManager& m = rig.makeWebhookManager();
        m.setEnabled(true);
        rig.env.clock.advance(1000);
        QTRY_VERIFY(!m.isSyncing());
        QVERIFY(rig.settled());
        rig.service.clearRequests();
        // Reported before the pane opens and the URL is typed, so the edit meets a network that is
        // already down and goes to the queue instead of the syncing state.
        rig.path.report(NetworkPath::Report::unsatisfied);
        WebhookSettingsView& pane = rig.openWebhook();
        type(pane.urlField(), "https://hooks.example.org/webhook");
        QVERIFY(pane.syncingBadge()->isHidden());
        QVERIFY(!pane.queuedBadge()->isHidden());
        QVERIFY(!pane.isDimmed());
        // Unlike a running sync, a queued change holds nothing, so the user can go on editing
        // while offline.
        QCOMPARE(syncBoundControls(pane), QList<bool>(9, true));
        screen_shot::save(&pane, "settings", "WebhookPaneOfflineQueued");
        const QString wrong = problems(&pane, {"Offline - Queued"});
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
        // The clock is not advanced here: the return of the network is what sends the queued
        // change.
        rig.path.report(NetworkPath::Report::satisfied);
        QTRY_VERIFY(!m.pendingSync());
        QVERIFY(rig.settled());
        QVERIFY(pane.queuedBadge()->isHidden());
        QCOMPARE(rig.webhookPushes().size(), 1);
    }

    // Rows with status 0 are refused before anything is sent, so their scripted reply is not used
    // and "sent" is false. An empty "screen" skips the screenshot and the text check that goes
    // with it.
    void verification_data() {
        QTest::addColumn<QString>("url");  // "<service>": the stand-in's receiver
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("redirect");
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("sent");
        QTest::addColumn<QString>("screen");
        // Also used as the expected message: the page must show as its raw text, tags and line
        // breaks included, not rendered as HTML.
        const QByteArray html = "<!DOCTYPE html>\n<html>\n<head><title>500 Internal Server Error</title></head>\n<body>\n"
                                "<h1>Internal Server Error</h1>\n<p>The server encountered an unexpected condition.</p>\n"
                                "</body>\n</html>\n";
        QTest::newRow("204 with no body") << "<service>" << 204 << QByteArray() << false << "Verified (HTTP 204)" << ""
                                          << true << "WebhookPaneVerified204";
        QTest::newRow("500 with an HTML page") << "<service>" << 500 << html << false << "Failed (HTTP 500)"
                                               << QString::fromUtf8(html) << true << "WebhookPaneFailed500";
        // The redirect points at the second host. The ping must report the 307 itself instead of
        // following it, which would carry the credentials to another machine.
        QTest::newRow("a redirect elsewhere is the outcome") << "<service>" << 307 << QByteArray() << true
                                                             << "Failed (HTTP 307)" << "" << true << "";
        QTest::newRow("plain http to another machine") << "http://example.org/webhook" << 0 << QByteArray() << false
                                                       << "Failed (HTTP 0)"
                                                       << WebhookManager::kInsecureURLMessage << false
                                                       << "WebhookPaneFailedHttp0";
        // Blanks count as a URL for the button, which stays enabled, but not for the ping, which
        // fails with a message and sends nothing. An empty field is different: there the button is
        // disabled, as freshPane() checks.
        QTest::newRow("spaces only") << "   " << 0 << QByteArray() << false << "Failed (HTTP 0)"
                                     << "Error: Invalid webhook URL" << false << "";
    }
    // Runs one ping per row through the button and checks the status line, the response box and
    // what reached each host.
    void verification() {
        QFETCH(QString, url);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, redirect);
        QFETCH(QString, line);
        QFETCH(QString, message);
        QFETCH(bool, sent);
        QFETCH(QString, screen);
        ProcessingPaneRig rig;
        // Started for every row, not just the redirect, because the check near the end asks this
        // host for its requests each time.
        QVERIFY(rig.service.startSecondHost() != 0);
        localservice::ScriptedReply reply;
        reply.status = status;
        reply.body = body;
        if (redirect) reply.headers = {{"Location", (rig.service.secondHostBaseUrl() + "/webhook").toUtf8()}};
        rig.service.enqueue("POST", "/webhook", reply);
        WebhookManager& m = rig.makeWebhookManager();
        m.setEnabled(true);
        // Gives the ping a credential to carry, so that the check on the second host means
        // something.
        m.setSecretKey(Secret(QStringLiteral("k")));
        // The service's address is not known when the rows are built, so "<service>" is replaced
        // here; other values are used as they stand.
        m.setWebhookURL(url == "<service>" ? rig.service.baseUrl() + "/webhook" : url);
        rig.env.clock.advance(1000);
        QTRY_VERIFY(!m.isSyncing());
        WebhookSettingsView& pane = rig.openWebhook();
        QVERIFY(pane.verifyButton()->isEnabled());
        pane.verifyButton()->click();
        QTRY_VERIFY(!pane.isVerifying());
        QVERIFY(pane.statusLine()->isVisible());
        QCOMPARE(pane.statusText()->text(), line);
        // The box is shown for every outcome, even for the 204 row, whose message is empty.
        QVERIFY(pane.responseBox()->isVisible());
        QCOMPARE(pane.responseText()->toPlainText(), message);
        // The height is the same for an empty reply and for the long HTML page, so the server's
        // answer cannot stretch the pane.
        QCOMPARE(pane.responseText()->height(), 80);
        QVERIFY(pane.responseText()->isReadOnly());
        QVERIFY(rig.settled());
        // One request for a ping that went out, none for a refused one. This tells a refusal apart
        // from a failed attempt, since the status line alone shows just "HTTP 0".
        QCOMPARE(rig.service.requests("POST", "/webhook").size(), sent ? 1 : 0);
        QVERIFY(rig.service.secondHostRequests().isEmpty());  // the credentials went nowhere else
        QVERIFY(pane.verifyButton()->isEnabled());
        if (!screen.isEmpty()) {
            rig.fitWebhook();
            screen_shot::save(&pane, "settings", screen);
            const QString wrong = problems(&pane, {line, "Server Response:"});
            QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
        }
    }

    // A pasted credential is stored without the blanks and line breaks at its ends;
    // one with a control character inside is flagged under its field, and a ping
    // with it is refused with the reason, nothing sent.
    void pastedCredentials_data() {
        // Covers both fields with the two cases: blanks at the ends, which are removed, and a line
        // break inside, which is kept and flagged.
        QTest::addColumn<bool>("bearer");  // which field
        QTest::addColumn<QString>("pasted");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("message");  // the ping's outcome; empty: it is sent
        QTest::newRow("secret with blanks and a line break") << false << " s3cret-value \r\n" << "s3cret-value" << "";
        QTest::newRow("bearer token with a tab") << true << "\tbearer-value\n" << "bearer-value" << "";
        // The final line break goes, the inner one stays: "abc\r\nX-Injected: 1\r\n" is stored as
        // "abc\r\nX-Injected: 1". Put into a request header, the inner break would start a second
        // header, hence the refusal.
        QTest::newRow("secret with a header inside")
            << false << "abc\r\nX-Injected: 1\r\n" << "abc\r\nX-Injected: 1" << WebhookManager::kUnsendableSecretMessage;
        QTest::newRow("bearer token with a line break inside")
            << true << "tok\nX-Injected: 1" << "tok\nX-Injected: 1" << WebhookManager::kUnsendableBearerMessage;
    }
    // The expected message decides the branch: empty means the ping is sent with the stored value,
    // otherwise it must be refused with exactly that text.
    void pastedCredentials() {
        QFETCH(bool, bearer);
        QFETCH(QString, pasted);
        QFETCH(QString, stored);
        QFETCH(QString, message);
        ProcessingPaneRig rig;
        rig.service.enqueue("POST", "/webhook", localservice::ScriptedReply::json(200, "ok"));
        WebhookManager& m = rig.makeWebhookManager();
        m.setEnabled(true);
        m.setWebhookURL(rig.service.baseUrl() + "/webhook");
        // Has to finish before the pane is used: the credential fields and the verify button are
        // held while a sync runs.
        settle(rig, m);
        WebhookSettingsView& pane = rig.openWebhook();
        QLineEdit* field = bearer ? pane.bearerField() : pane.secretField();
        QLabel* warning = bearer ? pane.bearerWarning() : pane.secretWarning();
        field->setFocus();
        // Hands over the whole text as one edit, line breaks included, where type() would send it
        // key by key.
        field->insert(pasted);  // what a paste does
        QCOMPARE((bearer ? m.bearerToken() : m.secretKey()).reveal(), stored);
        QCOMPARE(warning->isVisible(), !message.isEmpty());
        // The warnings are independent: a bad value in one field must not flag the other.
        QVERIFY((bearer ? pane.secretWarning() : pane.bearerWarning())->isHidden());
        pane.verifyButton()->click();
        QTRY_VERIFY(!pane.isVerifying());
        QVERIFY(rig.settled());
        const auto sent = rig.service.requests("POST", "/webhook");
        if (message.isEmpty()) {
            QCOMPARE(pane.statusText()->text(), QStringLiteral("Verified (HTTP 200)"));
            QCOMPARE(sent.size(), 1);
            // The secret is sent as it is, the token after "Bearer ". For the tab row the header
            // is "Bearer bearer-value", so the blanks at the ends are gone from the request too.
            QCOMPARE(bearer ? sent[0].header("authorization") : sent[0].header("x-ombrix-secret"),
                     (bearer ? "Bearer " : "") + stored.toUtf8());
        } else {
            QCOMPARE(pane.statusText()->text(), QStringLiteral("Failed (HTTP 0)"));
            QCOMPARE(pane.responseText()->toPlainText(), message);
            QVERIFY(sent.isEmpty());
            rig.fitWebhook();
            screen_shot::save(&pane, "settings", bearer ? "WebhookPaneBearerUnsendable" : "WebhookPaneSecretUnsendable");
            const QString wrong = problems(&pane, {warning->text(), "Failed (HTTP 0)"});
            QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
        }
    }

    // The account record's secret may carry a line break too: the pane says so.
    void anUnsendableSecretFromTheAccountIsShown() {
        ProcessingPaneRig rig;
        WebhookManager& m = rig.makeWebhookManager();
        m.setEnabled(true);
        settle(rig, m);
        WebhookSettingsView& pane = rig.openWebhook();
        QVERIFY(pane.secretWarning()->isHidden());
        APIUserPreferences p;
        p.webhookSecret = Secret(QStringLiteral("abc\r\nX-Injected: 1"));
        m.updateFromAPISettings(p);
        QVERIFY(pane.secretWarning()->isVisible());
        // Entered again, clean: the warning goes.
        pane.secretField()->selectAll();
        // With everything selected, the insert replaces the old text. Without the selection the
        // line break would remain in the field and the warning with it.
        pane.secretField()->insert(QStringLiteral("clean-secret"));
        QCOMPARE(m.secretKey().reveal(), QStringLiteral("clean-secret"));
        QVERIFY(pane.secretWarning()->isHidden());
    }

    // While a ping is out the button cannot be pressed again and the last outcome is gone.
    void verifyingHidesTheLastOutcome() {
        ProcessingPaneRig rig;
        localservice::ScriptedReply slow;
        slow.status = 200;
        slow.body = "ok";
        slow.delayMs = 1000;
        // Replies are used in the order they are queued: the first ping gets the 500, the second
        // the slow 200. The delay keeps the second ping open long enough to look at the pane
        // meanwhile.
        rig.service.enqueue("POST", "/webhook", localservice::ScriptedReply::json(500, "no"));
        rig.service.enqueue("POST", "/webhook", slow);
        WebhookManager& m = rig.makeWebhookManager();
        m.setEnabled(true);
        m.setWebhookURL(rig.service.baseUrl() + "/webhook");
        rig.env.clock.advance(1000);
        QTRY_VERIFY(!m.isSyncing());
        WebhookSettingsView& pane = rig.openWebhook();
        pane.verifyButton()->click();
        QTRY_VERIFY(!pane.isVerifying());
        QCOMPARE(pane.statusText()->text(), QStringLiteral("Failed (HTTP 500)"));
        pane.verifyButton()->click();
        // The event loop does not run between the click and these checks, so the click itself must
        // disable the button and clear the old outcome.
        QVERIFY(pane.isVerifying());
        QVERIFY(!pane.verifyButton()->isEnabled());
        QVERIFY(!pane.statusLine()->isVisible());
        QVERIFY(!pane.responseBox()->isVisible());
        // Leaves ample room for the delay of 1 s in the second reply.
        QTRY_VERIFY_WITH_TIMEOUT(!pane.isVerifying(), 10000);
        QCOMPARE(pane.statusText()->text(), QStringLiteral("Verified (HTTP 200)"));
        QCOMPARE(pane.responseText()->toPlainText(), QStringLiteral("ok"));
    }

    // "Generate": 32 letters and digits, masked; revealed, monospaced with "eye.slash".
    void generateAndReveal() {
        ProcessingPaneRig rig;
        WebhookManager& m = rig.makeWebhookManager();
        m.setEnabled(true);
        m.setSecretKey(Secret(QStringLiteral("old")));
        settle(rig, m);
        WebhookSettingsView& pane = rig.openWebhook();
        pane.generateButton()->click();
        const QString secret = pane.secretField()->text();
        // Anchored at both ends, so a longer value or one with any other character fails. The old
        // secret must be replaced, not extended.
        QVERIFY(QRegularExpression(QStringLiteral("^[A-Za-z0-9]{32}$")).match(secret).hasMatch());
        QCOMPARE(m.secretKey().reveal(), secret);
        QCOMPARE(pane.secretField()->echoMode(), QLineEdit::Password);
        pane.revealSecretButton()->click();
        QCOMPARE(pane.secretField()->echoMode(), QLineEdit::Normal);
        // QFontInfo describes the font actually in use, not the one asked for, so a fallback to a
        // proportional font would be noticed.
        QVERIFY(QFontInfo(pane.secretField()->font()).fixedPitch());
        QCOMPARE(pane.revealSecretSymbol(), QStringLiteral("eye.slash"));
        QCOMPARE(pane.bearerField()->echoMode(), QLineEdit::Password);  // each credential on its own
        pane.generateButton()->click();
        QVERIFY(pane.secretField()->text() != secret);  // each press draws anew
        // One press is enough to mask the field again, which also shows that generating a new
        // secret left it revealed. Had it been masked, this press would have revealed it.
        pane.revealSecretButton()->click();
        QCOMPARE(pane.revealSecretSymbol(), QStringLiteral("eye"));
        QCOMPARE(pane.secretField()->echoMode(), QLineEdit::Password);
    }

    // A value the account reply or a sign-out replaced shows at once, so the next edit
    // builds on it instead of writing the old copy back.
    void fieldsFollowTheManager() {
        ProcessingPaneRig rig;
        WebhookManager& m = rig.makeWebhookManager();
        m.setEnabled(true);
        m.setWebhookURL(QStringLiteral("https://old.example.org/hook"));
        m.setSecretKey(Secret(QStringLiteral("old-secret")));
        settle(rig, m);
        WebhookSettingsView& pane = rig.openWebhook();
        APIUserPreferences p;
        p.webhookUrl = QStringLiteral("https://new.example.org/hook");
        p.webhookSecret = Secret(QStringLiteral("new-secret"));
        // The pane is already open with the old values, so both fields must be refilled by the
        // manager's change and not just when the pane is built.
        m.updateFromAPISettings(p);  // from the service: no push
        QCOMPARE(pane.urlField()->text(), QStringLiteral("https://new.example.org/hook"));
        QCOMPARE(pane.secretField()->text(), QStringLiteral("new-secret"));
        // Puts the cursor at the end, so the "s" typed below extends ".../hook" to ".../hooks".
        pane.urlField()->end(false);
        // Comes before the URL edit, because that edit starts a sync and a running sync holds the
        // secret field. With a stale copy in the pane the result would be "old-secret2".
        type(pane.secretField(), "2");
        QCOMPARE(m.secretKey().reveal(), QStringLiteral("new-secret2"));
        type(pane.urlField(), "s");  // the URL stays editable while its push waits
        QCOMPARE(m.webhookURL(), QStringLiteral("https://new.example.org/hooks"));
        // Lets the sync started by the URL edit end, so that the local data is cleared on an idle
        // manager.
        settle(rig, m);
        m.clearLocalData();
        // Clearing must empty both fields and also switch the integration off, which closes the
        // section.
        QCOMPARE(pane.urlField()->text(), QString());
        QCOMPARE(pane.secretField()->text(), QString());
        QVERIFY(!pane.enableSwitch()->isChecked());
        QVERIFY(pane.configurationSection()->isHidden());
    }

    // The event switches are the manager's flags, both ways.
    void eventSwitches() {
        ProcessingPaneRig rig;
        WebhookManager& m = rig.makeWebhookManager();
        m.setEnabled(true);
        rig.env.clock.advance(1000);
        QTRY_VERIFY(!m.isSyncing());
        WebhookSettingsView& pane = rig.openWebhook();
        // First direction: the click changes the manager's flag at once, and the event drops out
        // of the list while the other three keep their order.
        pane.eventSwitch(Event::action)->click();
        QVERIFY(!m.sendAction());
        QCOMPARE(m.enabledEvents(), (QStringList{"transcription", "processing", "translation"}));
        // Ends the sync from the click before the account's values are loaded.
        rig.env.clock.advance(1000);
        QTRY_VERIFY(!m.isSyncing());
        APIUserPreferences p;
        p.webhookEvents = QStringList{"translation"};
        // Second direction: the list names the events that are on, so those missing from it are
        // switched off. With just "translation" in it, the transcription switch must go off
        // although nobody clicked it.
        m.updateFromAPISettings(p);
        QVERIFY(!pane.eventSwitch(Event::transcription)->isChecked());
        QVERIFY(pane.eventSwitch(Event::translation)->isChecked());
    }
};

// The generated moc code is included below because the Q_OBJECT class is defined in this source
// file and not in a header; without it the class's meta-object would be missing at link time.
WT_TEST(TestWebhookPane)
#include "TestWebhookPane.moc"
