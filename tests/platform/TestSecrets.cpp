#include "platform/Log.h"
#include "platform/Secret.h"
#include "platform/linux/KeychainSecretStore.h"
#include "support/Fakes.h"
#include "support/TestEnvironment.h"
#include "support/TestRegistry.h"

#include <QTest>
#include <type_traits>

Q_DECLARE_METATYPE(KeychainSecretStore::Operation)
Q_DECLARE_METATYPE(SecretStore::Error)

// A secret must not compile into a log line or convert to text on its own.
template <typename T>
concept Loggable = requires(const T& value) { Log::line(value); };
static_assert(!Loggable<Secret>);
static_assert(Loggable<QString>);
static_assert(!std::is_convertible_v<Secret, QString>);
static_assert(!std::is_convertible_v<QString, Secret>);

class TestSecrets : public QObject {
    Q_OBJECT
private slots:
    void describingASecretNeverShowsIt() {
        const Secret token(QStringLiteral("wt_live_abcdef123456"));
        QVERIFY(!token.describe().contains("abcdef"));
        QCOMPARE(token.describe(), QString("<secret, 20 chars>"));
        QCOMPARE(Log::lengthOf("someone else's text"), QString("<19 chars>"));
    }

    void fakeStoreBehavesLikeAKeychain() {
        FakeSecretStore store;
        SecretStore::ReadResult read;
        store.read("api_token", nullptr, [&](SecretStore::ReadResult r) { read = r; });
        QCOMPARE(read.error, SecretStore::Error::notFound);

        SecretStore::WriteResult written;
        store.write("api_token", Secret("t1"), nullptr, [&](SecretStore::WriteResult r) { written = r; });
        QVERIFY(written.ok());
        store.read("api_token", nullptr, [&](SecretStore::ReadResult r) { read = r; });
        QVERIFY(read.ok());
        QCOMPARE(read.secret->reveal(), QString("t1"));

        store.remove("api_token", nullptr, [&](SecretStore::WriteResult r) { written = r; });
        QVERIFY(written.ok());
        QVERIFY(!store.contains("api_token"));
        store.remove("api_token", nullptr, [&](SecretStore::WriteResult r) { written = r; });
        QVERIFY(written.ok());  // removing nothing succeeds

        store.failWith(SecretStore::Error::unavailable);
        store.write("api_token", Secret("t2"), nullptr, [&](SecretStore::WriteResult r) { written = r; });
        QCOMPARE(written.error, SecretStore::Error::unavailable);
        QVERIFY(!written.message.isEmpty());
        QVERIFY(!store.contains("api_token"));
        QCOMPARE(store.log, QStringList({"read api_token", "write api_token", "read api_token", "remove api_token",
                                         "remove api_token", "write api_token"}));
    }

    // A keyring failure reads as what failed and why in words; the keyring's own (D-Bus)
    // text comes only after, as the detail.
    void keyringFailuresSayWhatFailedInWords_data() {
        using Op = KeychainSecretStore::Operation;
        using E = SecretStore::Error;
        QTest::addColumn<Op>("operation");
        QTest::addColumn<E>("error");
        QTest::addColumn<QString>("detail");
        QTest::addColumn<QString>("message");
        QTest::newRow("no session bus") << Op::write << E::unavailable << "Could not connect: No such file or directory"
                                        << "Could not save to the system keyring: no keyring (Secret Service) answers "
                                           "on this desktop. Details: Could not connect: No such file or directory";
        QTest::newRow("locked") << Op::read << E::other
                                << "GDBus.Error:org.freedesktop.Secret.Error.IsLocked: Cannot create an item in a locked collection"
                                << "Could not read from the system keyring: it is locked. Details: "
                                   "GDBus.Error:org.freedesktop.Secret.Error.IsLocked: Cannot create an item in a locked "
                                   "collection";
        QTest::newRow("no reply") << Op::remove << E::other
                                  << "GDBus.Error:org.freedesktop.DBus.Error.NoReply: Did not receive a reply"
                                  << "Could not remove from the system keyring: it did not answer in time. Details: "
                                     "GDBus.Error:org.freedesktop.DBus.Error.NoReply: Did not receive a reply";
        QTest::newRow("prompt dismissed") << Op::write << E::other << "Prompt dismissed"
                                          << "Could not save to the system keyring: the request was dismissed. Details: "
                                             "Prompt dismissed";
        QTest::newRow("denied, nothing more said") << Op::write << E::denied << ""
                                                   << "Could not save to the system keyring: access was denied.";
        QTest::newRow("anything else") << Op::write << E::other << "Unknown error"
                                       << "Could not save to the system keyring: it reported an error. Details: "
                                          "Unknown error";
        QTest::newRow("not found") << Op::read << E::notFound << "Entry not found"
                                   << "No saved value was found in the keyring.";
        QTest::newRow("no failure") << Op::write << E::none << "" << "";
    }
    void keyringFailuresSayWhatFailedInWords() {
        QFETCH(KeychainSecretStore::Operation, operation);
        QFETCH(SecretStore::Error, error);
        QFETCH(QString, detail);
        QFETCH(QString, message);
        QCOMPARE(KeychainSecretStore::describe(operation, error, detail), message);
    }

    // The texts of a failure that name no keyring at all make it "unavailable".
    void whichFailuresMeanNoKeyring_data() {
        QTest::addColumn<QString>("detail");
        QTest::addColumn<bool>("none");
        QTest::newRow("no session bus") << "Could not connect: No such file or directory" << true;
        QTest::newRow("no Secret Service on the bus")
            << "GDBus.Error:org.freedesktop.DBus.Error.ServiceUnknown: The name org.freedesktop.secrets was not "
               "provided by any .service files"
            << true;
        QTest::newRow("a locked keyring is there") << "Cannot create an item in a locked collection" << false;
        QTest::newRow("nothing said") << "" << false;
    }
    void whichFailuresMeanNoKeyring() {
        QFETCH(QString, detail);
        QFETCH(bool, none);
        QCOMPARE(KeychainSecretStore::meansNoKeyring(detail), none);
    }
};

WT_TEST(TestSecrets)
#include "TestSecrets.moc"
