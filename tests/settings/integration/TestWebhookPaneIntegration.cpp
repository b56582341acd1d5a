/*
 * Follows webhook credentials from the pane's fields through a WebhookManager into the desktop
 * keyring and back, then sends pings that carry them over HTTP. Both tests use the same keyring
 * service name, so each one removes both items on exit. A manager must have finished its first
 * reads before credentials are typed or set. Its delayed sync runs on the rig's manual clock, so
 * the tests advance that clock and wait for the sync to end before going on.
 */
#include "platform/linux/KeychainSecretStore.h"
#include "settings/ProcessingPaneRig.h"
#include "support/EventDrain.h"
#include "support/TestRegistry.h"

#include <QLineEdit>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QTest>

namespace {
// A name of the tests' own keeps their items apart from those under other service names. The
// secret-tool lookup below passes the same string as the server attribute.
const QString kService = QStringLiteral("com.wispertail.app.itest-webhook");

// Starts both removals, then runs the event loop until both callbacks have counted `left` down
// from 2 to 0. The write results are ignored, so true means both requests were answered, not that
// both items existed. The starting count must match the number of accounts in the loop.
bool removeAll(KeychainSecretStore& store) {
    int left = 2;
    for (const QString& account : {WebhookManager::kSecretAccount, WebhookManager::kBearerAccount})
        store.remove(account, nullptr, [&](SecretStore::WriteResult) { --left; });
    return QTest::qWaitFor([&] { return left == 0; }, 10000);
}

// Takes everything from the rig except the secret store, which is the keyring passed in. The
// manager receives plain pointers, so the rig and the store must outlive it; both tests declare
// them first for that reason.
std::unique_ptr<WebhookManager> keyringManager(ProcessingPaneRig& rig, KeychainSecretStore& store) {
    WebhookManager::Dependencies d;
    d.defaults = rig.env.defaults.get();
    d.secrets = &store;
    d.clock = &rig.env.clock;
    d.networkPath = &rig.path;
    d.session = &rig.session;
    d.tokens = &rig.tokens;
    d.deviceIds = rig.deviceIds.get();
    d.accounts = rig.accounts.get();
    return std::make_unique<WebhookManager>(d);
}
}  // namespace

// Runs inside the private desktop: a real display, a D-Bus session with an unlocked gnome-keyring.
class TestWebhookPaneIntegration : public QObject {
    Q_OBJECT
private slots:
    // The credentials live in the keyring; a new pane shows them, masked.
    void credentialsComeBackFromTheKeyringMasked() {
        ProcessingPaneRig rig;
        KeychainSecretStore store(kService);
        // Also runs when a failed check returns early. Being declared after the store, it is
        // destroyed before it and can still use it.
        const testing_support::ScopeExit cleanUp([&] { (void)removeAll(store); });
        {
            // This manager and its pane end with the block, so the values read further down can
            // only come from the keyring.
            auto m = keyringManager(rig, store);
            // Waits for the first reads of both items, so typing does not compete with a load
            // still under way.
            QTRY_VERIFY_WITH_TIMEOUT(m->isSecretKnown() && m->isBearerTokenKnown(), 10000);
            m->setEnabled(true);
            rig.env.clock.advance(WebhookManager::kDebounceMs);  // its push (no token) stands down
            QTRY_VERIFY(!m->isSyncing());
            WebhookSettingsView pane(*m);
            pane.show();
            pane.secretField()->setFocus();
            QTest::keyClicks(pane.secretField(), "kr-secret-42");
            pane.bearerField()->setFocus();
            QTest::keyClicks(pane.bearerField(), "kr-bearer-7");
            // Delivers queued events while the pane and the manager still exist; Qt discards
            // events whose receiver has been destroyed.
            QVERIFY(testing_support::drainPostedEvents());
        }
        // Another client of the Secret Service sees both items.
        for (const auto& [account, value] : {std::pair{WebhookManager::kSecretAccount, QByteArray("kr-secret-42")},
                                             std::pair{WebhookManager::kBearerAccount, QByteArray("kr-bearer-7")}}) {
            QProcess tool;
            // The lambda is evaluated anew on each poll and starts a fresh lookup each time,
            // because the keyring write may not have landed at the first try.
            QTRY_VERIFY_WITH_TIMEOUT(
                [&] {
                    tool.start("secret-tool", {"lookup", "server", kService, "user", account});
                    return tool.waitForFinished(10000) && tool.readAllStandardOutput().trimmed() == value;
                }(),
                10000);
        }
        // The credentials must not end up in the plain settings under the legacy key either.
        QVERIFY(!rig.env.defaults->containsStored(WebhookManager::kLegacySecretKey));

        // The next start: a new manager reads them, a new pane shows them masked.
        auto m = keyringManager(rig, store);
        WebhookSettingsView pane(*m);
        pane.resize(ProcessingPaneRig::kPaneWidth, pane.sizeHint().height());
        pane.show();
        QTRY_COMPARE_WITH_TIMEOUT(pane.secretField()->text(), QStringLiteral("kr-secret-42"), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(pane.bearerField()->text(), QStringLiteral("kr-bearer-7"), 10000);
        QCOMPARE(pane.secretField()->echoMode(), QLineEdit::Password);
        QCOMPARE(pane.bearerField()->echoMode(), QLineEdit::Password);
        // text() returns the real value even in password mode, while displayText() returns what is
        // drawn, so the masking has to be checked on the latter.
        QVERIFY(!pane.secretField()->displayText().contains(QStringLiteral("kr-secret")));
    }

    // The ping over real sockets carries the keyring's credentials, and a redirect stays the answer.
    void thePingOverRealSockets() {
        ProcessingPaneRig rig;
        KeychainSecretStore store(kService);
        const testing_support::ScopeExit cleanUp([&] { (void)removeAll(store); });
        // The redirect target must really be listening. Otherwise an empty request list at the end
        // could merely mean that a followed redirect failed to connect.
        QVERIFY(rig.service.startSecondHost() != 0);
        auto m = keyringManager(rig, store);
        QTRY_VERIFY_WITH_TIMEOUT(m->isSecretKnown() && m->isBearerTokenKnown(), 10000);
        m->setEnabled(true);
        m->setSecretKey(Secret(QStringLiteral("ping-secret")));
        m->setBearerToken(Secret(QStringLiteral("ping-bearer")));
        m->setWebhookURL(rig.service.baseUrl() + "/webhook");
        rig.env.clock.advance(WebhookManager::kDebounceMs);
        // Lets the sync caused by the changes above finish before the ping is sent.
        QTRY_VERIFY(!m->isSyncing());
        localservice::ScriptedReply moved;
        // Status 307 keeps the method and body, so a client that followed it would repeat the POST
        // at the second host.
        moved.status = 307;
        moved.headers = {{"Location", (rig.service.secondHostBaseUrl() + "/webhook").toUtf8()}};
        // Replies are queued in click order: the first click gets the 200, the second the
        // redirect.
        rig.service.enqueue("POST", "/webhook", localservice::ScriptedReply::json(200, R"({"received":true})"));
        rig.service.enqueue("POST", "/webhook", moved);

        WebhookSettingsView pane(*m);
        pane.show();
        QTest::mouseClick(pane.verifyButton(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!pane.isVerifying(), 20000);
        QCOMPARE(pane.statusText()->text(), QStringLiteral("Verified (HTTP 200)"));
        QCOMPARE(pane.responseText()->toPlainText(), QStringLiteral(R"({"received":true})"));
        const auto got = rig.service.requests("POST", "/webhook");
        QCOMPARE(got.size(), 1);
        QCOMPARE(got[0].header("x-ombrix-secret"), QByteArray("ping-secret"));
        QCOMPARE(got[0].header("authorization"), QByteArray("Bearer ping-bearer"));

        QTest::mouseClick(pane.verifyButton(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!pane.isVerifying(), 20000);
        QCOMPARE(pane.statusText()->text(), QStringLiteral("Failed (HTTP 307)"));
        // Comes before the look at the second host, since an empty list proves little while a
        // request may still be on its way.
        QVERIFY(rig.settled());
        QVERIFY(rig.service.secondHostRequests().isEmpty());
    }
};

WT_TEST(TestWebhookPaneIntegration)
#include "TestWebhookPaneIntegration.moc"
