// What the user hears while the keyring asks about a sign-in's token.
#include "AccountRig.h"
#include "FakeAlertPresenter.h"
#include "account/KeyringNotices.h"
#include "support/EventDrain.h"
#include "support/TestRegistry.h"

#include <QTest>

using localservice::ScriptedReply;

class TestKeyringNotices : public QObject {
    Q_OBJECT
private slots:
    // Said once when it asks; then its answer: kept, or "Sign-In Not Saved" only when it
    // really failed. A keyring that answers in time says nothing.
    void theKeyringsAnswerIsTold_data() {
        QTest::addColumn<bool>("asks");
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
        QStringList popovers;
        KeyringNotices notices(KeyringNotices::Dependencies{
            rig.tokens.get(), &alerts, [&](const QString& text, double) { popovers << text; }});
        rig.env.defaults->set(UserAccountService::kUserUUIDKey, "u-1");
        rig.service.enqueue("POST", "/api/user", ScriptedReply::json(200, accountReply("u-1")));
        rig.env.secrets.hold = asks;
        bool signedIn = false;
        rig.tokens->validateAndSyncToken(Secret("tok"), nullptr, [&](const auto&) { signedIn = true; });
        QVERIFY(rig.settled());
        if (asks) {
            rig.env.clock.advance(5000);
            QTRY_VERIFY(signedIn);
            QCOMPARE(popovers, QStringList{KeyringNotices::kAsking});
            rig.env.clock.advance(300'000);  // the user takes their time: said once
            QVERIFY(testing_support::drainPostedEvents());
            QCOMPARE(popovers.size(), 1);
            QVERIFY(alerts.shown.isEmpty());
            if (!kept) rig.env.secrets.failWith(SecretStore::Error::denied, "Access to the system keyring was denied.");
            rig.env.secrets.release();
            QVERIFY(testing_support::drainPostedEvents());
        }
        QTRY_VERIFY(signedIn);
        if (!asks) {
            QVERIFY(popovers.isEmpty());
            QVERIFY(alerts.shown.isEmpty());
            return;
        }
        if (kept) {
            QCOMPARE(popovers.last(), KeyringNotices::kKept);
            QVERIFY(alerts.shown.isEmpty());
        } else {
            QCOMPARE(popovers.size(), 1);
            QCOMPARE(alerts.shown.size(), 1);
            QCOMPARE(alerts.shown[0].title, QString("Sign-In Not Saved"));
            QVERIFY(alerts.shown[0].text.contains("Access to the system keyring was denied."));
        }
    }
};

WT_TEST(TestKeyringNotices)
#include "TestKeyringNotices.moc"
