/*
 * Checks that secrets stay out of text, how a store answers its callers, and how a keyring failure
 * becomes an error kind and a readable sentence. The rules of the secret type are partly
 * compile-time assertions, so breaking one stops the build. The store test runs on a fake that
 * answers before the call returns. The keyring tests make no store object: they pass fixed texts
 * and lists to static functions, where classify and meansNoKeyring sort the raw text,
 * foundOnlyLocked judges a search and describe words the message.
 */
#include "platform/Log.h"
#include "platform/Secret.h"
#include "platform/linux/KeychainSecretStore.h"
#include "support/Fakes.h"
#include "support/TestEnvironment.h"
#include "support/TestRegistry.h"

#include <QTest>
#include <type_traits>

// Lets the enums be columns in the data tables below.
Q_DECLARE_METATYPE(KeychainSecretStore::Operation)
Q_DECLARE_METATYPE(SecretStore::Error)

// A secret must not compile into a log line or convert to text on its own.
template <typename T>
concept Loggable = requires(const T& value) { Log::line(value); };
static_assert(!Loggable<Secret>);
// The counter-check: if Log::line were renamed, the concept would be false for every type and the
// assertion about Secret would hold without proving anything.
static_assert(Loggable<QString>);
static_assert(!std::is_convertible_v<Secret, QString>);
// Text becomes a secret only where the code constructs one explicitly, and gets out again through
// reveal().
static_assert(!std::is_convertible_v<QString, Secret>);

class TestSecrets : public QObject {
    Q_OBJECT
private slots:
    void describingASecretNeverShowsIt() {
        const Secret token(QStringLiteral("wt_live_abcdef123456"));
        QVERIFY(!token.describe().contains("abcdef"));
        // Only the length is told, and the 20 counts the whole text with its prefix. lengthOf does
        // the same for ordinary text that should not be logged.
        QCOMPARE(token.describe(), QString("<secret, 20 chars>"));
        QCOMPARE(Log::lengthOf("someone else's text"), QString("<19 chars>"));
    }

    void fakeStoreBehavesLikeAKeychain() {
        FakeSecretStore store;
        SecretStore::ReadResult read;
        // The result is read right after the call, which works because the fake calls back before
        // it returns. A store that answers later would need a wait here, and locals that outlive
        // it.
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

        // The failure is set before the write. It must arrive with a message, and nothing may be
        // stored: the entry was removed above, so finding it would mean that the failed write kept
        // its value.
        store.failWith(SecretStore::Error::unavailable);
        store.write("api_token", Secret("t2"), nullptr, [&](SecretStore::WriteResult r) { written = r; });
        QCOMPARE(written.error, SecretStore::Error::unavailable);
        QVERIFY(!written.message.isEmpty());
        QVERIFY(!store.contains("api_token"));
        // Every attempt is logged, the failed write and the second remove included, but by name
        // only: neither "t1" nor "t2" appears. contains() leaves no entry.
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
        // The message has up to three parts: what was attempted, the reason in words, and the raw
        // text after "Details:". The operation picks the opening: save, read or remove.
        QTest::newRow("no session bus") << Op::write << E::unavailable << "Could not connect: No such file or directory"
                                        << "Could not save to the system keyring: no keyring (Secret Service) answers "
                                           "on this desktop. Details: Could not connect: No such file or directory";
        // The kind is only "other", so the reason has to be found in the detail. describe thus
        // gives a useful sentence even for an error that did not go through classify first.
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
        // With an empty detail the sentence ends after the reason, without a dangling "Details:".
        QTest::newRow("denied, nothing more said") << Op::write << E::denied << ""
                                                   << "Could not save to the system keyring: access was denied.";
        QTest::newRow("anything else") << Op::write << E::other << "Unknown error"
                                       << "Could not save to the system keyring: it reported an error. Details: "
                                          "Unknown error";
        // Here the kind alone gives the reason, as the detail is empty.
        QTest::newRow("locked, as classified") << Op::read << E::locked << ""
                                               << "Could not read from the system keyring: it is locked.";
        QTest::newRow("not answering, as classified")
            << Op::write << E::notAnswering << "Timeout was reached"
            << "Could not save to the system keyring: it did not answer in time. Details: Timeout was reached";
        // The detail "x" says nothing, so the wording must come from the kind. It also differs
        // from the "other" row above: a cancelled prompt here, a dismissed request there.
        QTest::newRow("its prompt cancelled, as classified")
            << Op::write << E::dismissed << "x" << "Could not save to the system keyring: its prompt was cancelled. Details: x";
        // A missing entry is no keyring trouble, so both the operation and the detail are left
        // out.
        QTest::newRow("not found") << Op::read << E::notFound << "Entry not found"
                                   << "No saved value was found in the keyring.";
        // No error gives an empty text, so an empty message means success.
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
        // A failed connection and an unknown service name both count, as in either case nothing is
        // there to answer.
        QTest::newRow("no session bus") << "Could not connect: No such file or directory" << true;
        QTest::newRow("no Secret Service on the bus")
            << "GDBus.Error:org.freedesktop.DBus.Error.ServiceUnknown: The name org.freedesktop.secrets was not "
               "provided by any .service files"
            << true;
        // A refusal from a collection proves that a keyring answered. An empty text proves
        // nothing, so it does not count as a missing keyring either.
        QTest::newRow("a locked keyring is there") << "Cannot create an item in a locked collection" << false;
        QTest::newRow("nothing said") << "" << false;
    }
    void whichFailuresMeanNoKeyring() {
        QFETCH(QString, detail);
        QFETCH(bool, none);
        QCOMPARE(KeychainSecretStore::meansNoKeyring(detail), none);
    }

    // An unnamed failure ("other") is told apart by the keyring's words: none of these is
    // a missing secret, and a named one keeps its name.
    void failuresAreToldApart_data() {
        using E = SecretStore::Error;
        // "mapped" is the kind known beforehand and "error" the kind after the detail has been
        // looked at.
        QTest::addColumn<E>("mapped");
        QTest::addColumn<QString>("detail");
        QTest::addColumn<E>("error");
        QTest::newRow("no Secret Service") << E::other << "org.freedesktop.DBus.Error.ServiceUnknown: The name "
                                                          "org.freedesktop.secrets was not provided" << E::unavailable;
        QTest::newRow("locked") << E::other
                                << "GDBus.Error:org.freedesktop.Secret.Error.IsLocked: Cannot create an item in a "
                                   "locked collection" << E::locked;
        // Two different texts, a missing D-Bus reply and a plain timeout, end in the same kind, so
        // callers need to handle only one.
        QTest::newRow("no reply") << E::other << "GDBus.Error:org.freedesktop.DBus.Error.NoReply: Did not receive a reply"
                                  << E::notAnswering;
        QTest::newRow("timed out") << E::other << "Timeout was reached" << E::notAnswering;
        QTest::newRow("prompt dismissed") << E::other << "Prompt dismissed" << E::dismissed;
        // The missing object is the login collection, and that path is what makes this a cancelled
        // prompt. The quotes around it are typographic ones, written as escapes.
        QTest::newRow("new keyring's prompt cancelled")
            << E::other << "Object does not exist at path \u201c/org/freedesktop/secrets/collection/login\u201d"
            << E::dismissed;
        // The same sentence about some other path stays "other", so matching only its opening
        // words would be too broad.
        QTest::newRow("another object missing is not a prompt")
            << E::other << "Object does not exist at path \"/org/example/thing\"" << E::other;
        QTest::newRow("anything else") << E::other << "Unknown error" << E::other;
        QTest::newRow("not found stays not found") << E::notFound << "Entry not found" << E::notFound;
        // The detail is chosen to mislead: under "other" a text about a lock could change the
        // kind, but a kind that is already named wins over the words.
        QTest::newRow("denied stays denied, whatever it says") << E::denied << "locked" << E::denied;
    }
    void failuresAreToldApart() {
        QFETCH(SecretStore::Error, mapped);
        QFETCH(QString, detail);
        QFETCH(SecretStore::Error, error);
        QCOMPARE(KeychainSecretStore::classify(mapped, detail), error);
    }

    // A search that found the item only among the locked ones: the secret is there, unread.
    void onlyALockedItemMeansLocked_data() {
        QTest::addColumn<QStringList>("unlocked");
        QTest::addColumn<QStringList>("locked");
        QTest::addColumn<bool>("onlyLocked");
        const QString item = "/org/freedesktop/secrets/collection/login/1";
        QTest::newRow("locked only") << QStringList{} << QStringList{item} << true;
        // Two empty lists mean that the secret does not exist, which callers must be able to tell
        // from one that needs unlocking.
        QTest::newRow("nowhere") << QStringList{} << QStringList{} << false;
        // One readable copy is enough: a locked twin does not turn the result into "locked". The
        // answer is true only when the first list is empty and the second is not.
        QTest::newRow("unlocked too: it was readable") << QStringList{item} << QStringList{item} << false;
    }
    void onlyALockedItemMeansLocked() {
        QFETCH(QStringList, unlocked);
        QFETCH(QStringList, locked);
        QFETCH(bool, onlyLocked);
        QCOMPARE(KeychainSecretStore::foundOnlyLocked(unlocked, locked), onlyLocked);
    }
};

WT_TEST(TestSecrets)
#include "TestSecrets.moc"
