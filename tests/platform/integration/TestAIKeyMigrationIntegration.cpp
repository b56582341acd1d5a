/*
 * Follows one API key out of the old settings store and into the keyring, using a real Secret
 * Service. A first run loads the key, which starts the move, and waits for the old value to go; an
 * outside tool and then a second run on the same settings directory must find the key in the
 * keyring.
 */
#include "catalogs/AIKeyValidationService.h"
#include "platform/Defaults.h"
#include "platform/linux/KeychainSecretStore.h"
#include "support/EventDrain.h"
#include "support/ManualClock.h"
#include "support/TestRegistry.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <optional>

namespace {
const QString kService = QStringLiteral("com.wispertail.app.itest-aikeys");

// Turns the callback into a plain return value by running the event loop for up to 10 s. A timeout
// gives a text of its own, so it cannot be taken for an account without a secret, which gives
// nullopt.
std::optional<QString> readKeychain(KeychainSecretStore& store, const QString& account) {
    std::optional<SecretStore::ReadResult> result;
    store.read(account, nullptr, [&](SecretStore::ReadResult r) { result = std::move(r); });
    if (!QTest::qWaitFor([&] { return result.has_value(); }, 10000)) return QStringLiteral("<timed out>");
    if (!result->secret) return std::nullopt;
    return result->secret->reveal();
}

std::optional<QString> loadKey(AIKeyValidationService& keys, const QString& provider) {
    std::optional<QString> key;
    keys.loadAPIKey(provider, nullptr, [&](Secret k) { key = k.reveal(); });
    if (!QTest::qWaitFor([&] { return key.has_value(); }, 10000)) return std::nullopt;
    return key;
}
}  // namespace

// Runs inside the private desktop: a D-Bus session with an unlocked gnome-keyring.
class TestAIKeyMigrationIntegration : public QObject {
    Q_OBJECT
private slots:
    void anOldKeyMovesIntoTheKeyring() {
        KeychainSecretStore store(kService);
        const QString account = AIKeyValidationService::secretAccount("openai");
        // Declared before the first check, since a failed check returns at once and the item would
        // stay in the keyring.
        const testing_support::ScopeExit cleanUp([&] {
            bool removed = false;
            store.remove(account, nullptr, [&](SecretStore::WriteResult) { removed = true; });
            (void)QTest::qWaitFor([&] { return removed; }, 10000);
        });
        QTemporaryDir dir;
        ManualClock clock;
        {
            // The block ends the first run's objects before the second run begins.
            Defaults defaults(dir.path());
            defaults.set("ai_api_key_openai", QStringLiteral("sk-legacy-0123456789"));
            AIKeyValidationService keys({&store, &clock, &defaults, nullptr, AIKeyValidationService::builtInProviderHosts()});
            QCOMPARE(loadKey(keys, "openai").value_or("<none>"), QString("sk-legacy-0123456789"));
            // The move finishes once the keyring has the item; the old value then goes.
            QTRY_VERIFY_WITH_TIMEOUT(!defaults.containsStored("ai_api_key_openai"), 10000);
            QCOMPARE(readKeychain(store, account).value_or("<none>"), QString("sk-legacy-0123456789"));
            QCOMPARE(keys.loadAPIKey("openai").reveal(), QString("sk-legacy-0123456789"));
            // Puts the removal on disk before the same directory is opened again below.
            QVERIFY(defaults.synchronize());
        }

        // Another client of the Secret Service sees the item.
        QProcess tool;
        tool.start("secret-tool", {"lookup", "server", kService, "user", account});
        QVERIFY(tool.waitForFinished(10000));
        QCOMPARE(tool.readAllStandardOutput().trimmed(), QByteArray("sk-legacy-0123456789"));

        // The next run finds it in the keyring alone.
        Defaults reopened(dir.path());
        QVERIFY(!reopened.containsStored("ai_api_key_openai"));
        // A fresh service with the old value gone can get the key only from the store.
        AIKeyValidationService keys({&store, &clock, &reopened, nullptr, AIKeyValidationService::builtInProviderHosts()});
        QCOMPARE(loadKey(keys, "openai").value_or("<none>"), QString("sk-legacy-0123456789"));
    }
};

WT_TEST(TestAIKeyMigrationIntegration)
#include "TestAIKeyMigrationIntegration.moc"
