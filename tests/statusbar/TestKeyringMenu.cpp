// The tray menu of a user whose token the keyring holds back.
#include "statusbar/StatusItemRig.h"
#include "support/EventDrain.h"
#include "support/TestRegistry.h"

#include <QTest>

class TestKeyringMenu : public QObject {
    Q_OBJECT
private slots:
    // A locked or silent keyring is no sign-out: the menu offers to read it again, not to
    // sign in, and follows the keyring's answer by itself. No keyring at all is signed out.
    void aKeyringThatHoldsTheTokenBackIsNoSignOut_data() {
        using E = SecretStore::Error;
        QTest::addColumn<int>("failure");
        QTest::addColumn<QStringList>("entries");
        const QStringList tryAgain{"keyring_try_again_menu_item", "-", "quit_app_menu_item"};
        QTest::newRow("locked") << int(E::locked) << tryAgain;
        QTest::newRow("not answering") << int(E::notAnswering) << tryAgain;
        QTest::newRow("no keyring at all") << int(E::unavailable)
                                           << QStringList{"sign_in_menu_item", "-", "quit_app_menu_item"};
    }
    void aKeyringThatHoldsTheTokenBackIsNoSignOut() {
        QFETCH(int, failure);
        QFETCH(QStringList, entries);
        StatusItemRig rig;
        rig.setup();
        QVERIFY(rig.entry("sign_in_menu_item"));
        rig.env.secrets.failWith(SecretStore::Error(failure), "keyring words");
        rig.tokens.loadPersistedTokenOnStartup();
        QVERIFY(testing_support::drainPostedEvents());
        QCOMPARE(rig.entries(), entries);
        if (entries.first() != "keyring_try_again_menu_item") return;
        QCOMPARE(rig.entry("keyring_try_again_menu_item")->text(), QStringLiteral("Try the Keyring Again"));
        // Unlocked meanwhile: the entry reads again, and the menu becomes the signed-in one.
        rig.env.secrets.failWith(SecretStore::Error::none);
        rig.env.secrets.write(APITokenService::kSecretAccount, Secret("stored"), nullptr, [](auto) {});
        const qsizetype reads = rig.env.secrets.log.count("read api_token");
        rig.entry("keyring_try_again_menu_item")->trigger();
        QVERIFY(testing_support::drainPostedEvents());
        QCOMPARE(rig.env.secrets.log.count("read api_token"), reads + 1);
        QTRY_VERIFY(rig.entry("sign_out_menu_item"));
    }
};

WT_TEST(TestKeyringMenu)
#include "TestKeyringMenu.moc"
