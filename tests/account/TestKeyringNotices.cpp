// What the user hears while the keyring asks about a sign-in's token.
#include "AccountRig.h"
#include "FakeAlertPresenter.h"
#include "account/KeyringNotices.h"
#include "support/EventDrain.h"
#include "support/TestRegistry.h"

#include <QTest>

// QTest::addColumn and QFETCH need the enum known to Qt's metatype system. The macro must stand at
// global scope and before the first use.
Q_DECLARE_METATYPE(SecretStore::Error)

using localservice::ScriptedReply;

// Follows one token through the rig's fake keyring and records what the notices say in three
// places: messages while the keyring asks, popovers once the token is kept, and alerts when it is
// refused or cannot be read. Silence is checked as strictly as speech, so a notice in the wrong
// place fails the test.
class TestKeyringNotices : public QObject {
    Q_OBJECT
private slots:
    // Said once when it asks; then its answer: kept, or "Sign-In Not Saved" only when it
    // really failed. A keyring that answers in time says nothing.
    void theKeyringsAnswerIsTold_data() {
        QTest::addColumn<bool>("asks");
        // Read only when asks is true; the "answers in time" row returns before it matters.
        QTest::addColumn<bool>("kept");
        QTest::newRow("answers in time") << false << true;
        QTest::newRow("asks, then keeps it") << true << true;
        QTest::newRow("asks, then refuses") << true << false;
    }
    void theKeyringsAnswerIsTold() {
        QFETCH(bool, asks);
        QFETCH(bool, kept);
        AccountRig rig;
        FakeAlertPresenter alerts;
        QStringList popovers, messages;
        // Declared last because it receives pointers to the rig's tokens and to alerts, and
        // lambdas that refer to both lists. It is therefore destroyed before them.
        KeyringNotices notices(KeyringNotices::Dependencies{
            rig.tokens.get(), &alerts, [&](const QString& text, double) { popovers << text; },
            [&](const QString& text, double) { messages << text; }});
        rig.env.defaults->set(UserAccountService::kUserUUIDKey, "u-1");
        rig.service.enqueue("POST", "/api/user", ScriptedReply::json(200, accountReply("u-1")));
        // With hold set, the keyring's answer stays outstanding until release() below.
        rig.env.secrets.hold = asks;
        bool signedIn = false;
        rig.tokens->validateAndSyncToken(Secret("tok"), nullptr, [&](const auto&) { signedIn = true; });
        QVERIFY(rig.settled());
        if (asks) {
            // The keyring has still not answered here. Moving the test clock by 5000 is enough for
            // the sign-in to be reported, so it does not wait for the keyring without limit.
            rig.env.clock.advance(5000);
            QTRY_VERIFY(signedIn);
            // In its own words: the sign-in callout says it is done, which is not so yet.
            QCOMPARE(messages, QStringList{"Signed in. Answer the keyring's window to keep your sign-in."});
            QVERIFY(popovers.isEmpty());
            rig.env.clock.advance(300'000);  // the user takes their time: said once
            // Lets queued events run first; a repeated message still waiting in the queue would
            // otherwise escape the count.
            QVERIFY(testing_support::drainPostedEvents());
            QCOMPARE(messages.size(), 1);
            QVERIFY(popovers.isEmpty());
            QVERIFY(alerts.shown.isEmpty());
            // Set while the request is still held, so that release() lets it end in the refusal.
            if (!kept) rig.env.secrets.failWith(SecretStore::Error::denied, "Access to the system keyring was denied.");
            rig.env.secrets.release();
            QVERIFY(testing_support::drainPostedEvents());
        }
        // For the rows that ask this is already true; for the keyring that answers in time it is
        // the actual wait.
        QTRY_VERIFY(signedIn);
        if (!asks) {
            QVERIFY(popovers.isEmpty());
            QVERIFY(messages.isEmpty());
            QVERIFY(alerts.shown.isEmpty());
            return;
        }
        if (kept) {
            QCOMPARE(popovers, QStringList{KeyringNotices::kKept});
            QVERIFY(alerts.shown.isEmpty());
        } else {
            QVERIFY(popovers.isEmpty());
            QCOMPARE(alerts.shown.size(), 1);
            QCOMPARE(alerts.shown[0].title, QString("Sign-In Not Saved"));
            QVERIFY(alerts.shown[0].text.contains("Access to the system keyring was denied."));
        }
    }

    // A stored token the keyring does not give: said as what it is, with Try Again, which
    // reads again; nothing is removed. A keyring that answers says nothing.
    void anUnreadTokenIsToldWithTryAgain_data() {
        using E = SecretStore::Error;
        QTest::addColumn<E>("failure");
        QTest::addColumn<QString>("title");
        // Only the beginning of the alert's text, compared with startsWith. A row with an empty
        // title expects no alert, and its text is not read.
        QTest::addColumn<QString>("says");
        QTest::newRow("locked") << E::locked << "Keyring Locked"
                                << "Your sign-in is kept in the system keyring, which is locked, so Wispertail cannot "
                                   "read it. You are still signed in: nothing was removed.\n\nChoose Try Again and "
                                   "unlock the keyring in the window it shows.";
        QTest::newRow("timed out") << E::notAnswering << "Keyring Not Answering"
                                   << "The system keyring, which keeps your sign-in, does not answer, so Wispertail "
                                      "cannot read your sign-in yet.";
        QTest::newRow("no keyring at all: no such alert") << E::unavailable << "" << "";
        QTest::newRow("none stored: no such alert") << E::notFound << "" << "";
    }
    void anUnreadTokenIsToldWithTryAgain() {
        QFETCH(SecretStore::Error, failure);
        QFETCH(QString, title);
        QFETCH(QString, says);
        AccountRig rig;
        FakeAlertPresenter alerts;
        // Keeps the alert unanswered until answerPending(), which gives the test time to change
        // the keyring first.
        alerts.holdAnswers = true;
        KeyringNotices notices(KeyringNotices::Dependencies{rig.tokens.get(), &alerts, {}, {}});
        // A missing token is made by really removing it, the other failures by injection. The
        // removal does not upset the later check that nothing was removed, because this row has an
        // empty title and returns before it.
        if (failure == SecretStore::Error::notFound)
            rig.env.secrets.remove(APITokenService::kSecretAccount, nullptr, [](auto) {});
        else
            rig.env.secrets.failWith(failure, "keyring words");
        bool settled = false;
        rig.tokens->loadPersistedTokenOnStartup([&] { settled = true; });
        QTRY_VERIFY(settled);
        // The callback alone does not prove silence: an alert could still be queued behind it.
        QVERIFY(testing_support::drainPostedEvents());
        if (title.isEmpty()) {
            QVERIFY(alerts.shown.isEmpty());
            return;
        }
        QCOMPARE(alerts.shown.size(), 1);
        QCOMPARE(alerts.shown[0].title, title);
        QVERIFY2(alerts.shown[0].text.startsWith(says), qPrintable(alerts.shown[0].text));
        QCOMPARE(alerts.shown[0].buttons, QStringList({"Try Again", "Later"}));
        QVERIFY(!rig.env.secrets.log.contains("remove api_token"));
        // Try Again reads again: the keyring, unlocked meanwhile, gives the token.
        rig.env.secrets.failWith(SecretStore::Error::none);
        rig.env.secrets.write(APITokenService::kSecretAccount, Secret("stored"), nullptr, [](auto) {});
        // Counted after the new token is written and just before the answer, so reads + 1 means
        // that Try Again caused exactly one further read.
        const qsizetype reads = rig.env.secrets.log.count("read api_token");
        // Index 0 is "Try Again" in the button list checked above.
        QVERIFY(alerts.answerPending(0));
        QTRY_COMPARE(rig.env.secrets.log.count("read api_token"), reads + 1);
        QTRY_COMPARE(rig.tokens->tokenState(), APITokenService::TokenState::signedIn);
        // Still the first alert: a retry that succeeds adds no other.
        QCOMPARE(alerts.shown.size(), 1);
    }

    // A new keyring's prompt cancelled: the keyring runs, so the alert says what happened
    // and how to sign in again, not the keyring's own words or to start one.
    void aCancelledPromptIsToldAsSuch_data() {
        QTest::addColumn<bool>("byPrompt");
        QTest::newRow("its prompt cancelled") << true;
        QTest::newRow("no keyring") << false;
    }
    void aCancelledPromptIsToldAsSuch() {
        QFETCH(bool, byPrompt);
        FakeAlertPresenter alerts;
        // Both rows pass this same text, which itself speaks of a cancelled prompt. The alert must
        // therefore choose its wording by the byPrompt flag and not by searching the keyring's
        // words.
        const QString dbus = "Could not save to the system keyring: its prompt was cancelled. Details: Object does not "
                             "exist at path \"/org/freedesktop/secrets/collection/login\"";
        KeyringNotices::presentNotKept(&alerts, dbus, byPrompt);
        QCOMPARE(alerts.shown.size(), 1);
        const QString text = alerts.shown[0].text;
        QCOMPARE(alerts.shown[0].title, QString("Sign-In Not Saved"));
        // Comparing with the flag checks both directions in one line: each phrase must be present
        // in one row and absent in the other.
        QCOMPARE(text.contains("Object does not exist"), !byPrompt);
        QCOMPARE(text.contains("Start a keyring"), !byPrompt);
        QCOMPARE(text.contains("the system keyring's window was cancelled"), byPrompt);
        QCOMPARE(text.contains("Sign Out, then Sign In... in the Wispertail menu"), byPrompt);
    }
};

WT_TEST(TestKeyringNotices)
#include "TestKeyringNotices.moc"
