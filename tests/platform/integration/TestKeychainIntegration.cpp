/*
 * Exercises the keyring-backed secret store against a real Secret Service. Writes, reads and
 * removes go through the store's callbacks; a small helper turns each into a plain return value by
 * running the event loop, so a test reads as straight code. secret-tool gives a second view of the
 * same keyring, independent of the store. The last test starts this executable again with a
 * session bus address that leads nowhere, to see how the store answers without a keyring. The
 * tests share one keyring, so each removes the items it wrote.
 */
#include "platform/linux/KeychainSecretStore.h"
#include "support/EventDrain.h"
#include "support/TestRegistry.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

namespace {
// Result needs a default constructor and the fields error and message, because the timeout path
// builds one itself.
template <typename Result, typename Start>
Result await(Start start) {
    // Empty means no answer yet. A callback that runs inside start fills it at once, and the loop
    // below is then skipped.
    std::optional<Result> result;
    start([&](Result r) { result = std::move(r); });
    // Ten seconds at most. The wait keeps processing events rather than sleeping, since an answer
    // delivered through this thread's event loop could not arrive otherwise.
    QDeadlineTimer deadline(10000);
    while (!result && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // A timeout comes back as an ordinary failed result. Its error differs from notFound and
    // unavailable, so a test that expects one of those fails instead of passing by accident.
    if (!result) {
        Result timedOut;
        timedOut.error = SecretStore::Error::other;
        timedOut.message = QStringLiteral("timed out");
        return timedOut;
    }
    return *result;
}
// What another Secret Service client finds under a service and account: the items'
// attributes and secrets as secret-tool prints them.
QByteArray lookup(const QString& service, const QString& account) {
    QProcess tool;
    // Both output streams are read as one, so attributes, secrets and error text are found
    // whichever stream they are printed to.
    tool.setProcessChannelMode(QProcess::MergedChannels);
    tool.start("secret-tool", {"search", "--all", "--unlock", "server", service, "user", account});
    // The text returned here takes the place of the output, so a failing check that prints it
    // shows the cause.
    if (!tool.waitForFinished(10000)) return "secret-tool did not finish";
    return tool.readAll();
}

// Counts items by the label before each secret: two items under one pair would give 2.
int items(const QByteArray& found) { return int(found.count("secret = ")); }
}  // namespace

// Runs inside the private desktop: a D-Bus session with an unlocked gnome-keyring.
class TestKeychainIntegration : public QObject {
    Q_OBJECT
private slots:
    void roundTripThroughTheSecretService() {
        KeychainSecretStore store(QStringLiteral("com.wispertail.app.test"));
        using RR = SecretStore::ReadResult;
        using WR = SecretStore::WriteResult;
        auto write = await<WR>([&](auto done) { store.write("api_token", Secret("wt_secret_value"), nullptr, done); });
        QVERIFY2(write.ok(), qPrintable(write.message));
        auto read = await<RR>([&](auto done) { store.read("api_token", nullptr, done); });
        QVERIFY2(read.ok(), qPrintable(read.message));
        QCOMPARE(read.secret->reveal(), QString("wt_secret_value"));

        // secret-tool sees the same item, so it really is in the keyring.
        const QByteArray found = lookup("com.wispertail.app.test", "api_token");
        QVERIFY2(found.contains("secret = wt_secret_value"), found.constData());

        auto removed = await<WR>([&](auto done) { store.remove("api_token", nullptr, done); });
        QVERIFY(removed.ok());
        auto gone = await<RR>([&](auto done) { store.read("api_token", nullptr, done); });
        QCOMPARE(gone.error, SecretStore::Error::notFound);
        // Removing an account that is already gone counts as success, so a caller need not read
        // first.
        auto removedAgain = await<WR>([&](auto done) { store.remove("api_token", nullptr, done); });
        QVERIFY(removedAgain.ok());
    }

    // The item lives under the store's service and the account name, one item per pair:
    // a second write replaces the first, other accounts and services stay apart.
    void oneItemPerServiceAndAccount() {
        using RR = SecretStore::ReadResult;
        using WR = SecretStore::WriteResult;
        KeychainSecretStore store;  // the program's own service
        const QString account = QStringLiteral("wt_itest_account");
        const QString other = QStringLiteral("wt_itest_other");
        KeychainSecretStore elsewhere(QStringLiteral("com.wispertail.app.elsewhere"));
        // Runs on every way out, also when a failed check returns early. It is declared after the
        // stores and names it refers to and so runs before they are destroyed. The results are
        // ignored because an absent account is no error.
        const testing_support::ScopeExit cleanUp([&] {
            (void)await<WR>([&](auto done) { store.remove(account, nullptr, done); });
            (void)await<WR>([&](auto done) { store.remove(other, nullptr, done); });
            (void)await<WR>([&](auto done) { elsewhere.remove(account, nullptr, done); });
        });

        // Nothing saved is told apart from a failing keyring: it has its own error, a text fit for
        // the user, and no secret at all.
        auto missing = await<RR>([&](auto done) { store.read(account, nullptr, done); });
        QCOMPARE(missing.error, SecretStore::Error::notFound);
        QCOMPARE(missing.message, QString("No saved value was found in the keyring."));
        QVERIFY(!missing.secret);

        QVERIFY(await<WR>([&](auto done) { store.write(account, Secret("first"), nullptr, done); }).ok());
        QVERIFY(await<WR>([&](auto done) { store.write(account, Secret("second"), nullptr, done); }).ok());
        auto read = await<RR>([&](auto done) { store.read(account, nullptr, done); });
        QVERIFY2(read.ok(), qPrintable(read.message));
        QCOMPARE(read.secret->reveal(), QString("second"));
        // A read alone could not tell a replaced item from a newer one beside the old; the count
        // from outside can.
        const QByteArray found = lookup(SecretStore::kService, account);
        QCOMPARE(items(found), 1);
        QVERIFY2(found.contains("secret = second"), found.constData());
        // The line break at the end pins the whole value. Without it, com.wispertail.app.elsewhere
        // would match as well.
        QVERIFY2(found.contains("attribute.server = com.wispertail.app\n"), found.constData());
        QVERIFY2(found.contains("attribute.user = wt_itest_account\n"), found.constData());

        // One neighbour differs in the account only, the other in the service only, so a store
        // that ignored either part of the key would overwrite "second".
        QVERIFY(await<WR>([&](auto done) { store.write(other, Secret("other value"), nullptr, done); }).ok());
        QVERIFY(await<WR>([&](auto done) { elsewhere.write(account, Secret("elsewhere"), nullptr, done); }).ok());
        read = await<RR>([&](auto done) { store.read(account, nullptr, done); });
        QCOMPARE(read.secret->reveal(), QString("second"));
        read = await<RR>([&](auto done) { elsewhere.read(account, nullptr, done); });
        QCOMPARE(read.secret->reveal(), QString("elsewhere"));

        // Removing one account leaves the others.
        QVERIFY(await<WR>([&](auto done) { store.remove(account, nullptr, done); }).ok());
        QCOMPARE(await<RR>([&](auto done) { store.read(account, nullptr, done); }).error, SecretStore::Error::notFound);
        QCOMPARE(items(lookup(SecretStore::kService, account)), 0);
        read = await<RR>([&](auto done) { store.read(other, nullptr, done); });
        QCOMPARE(read.secret->reveal(), QString("other value"));
        read = await<RR>([&](auto done) { elsewhere.read(account, nullptr, done); });
        QCOMPARE(read.secret->reveal(), QString("elsewhere"));
    }

    // One method, two processes: the parent passes over the first branch and starts this
    // executable for this test alone, while the child runs only that branch and returns before it
    // could start a child of its own. Changing the bus address in the child's environment leaves
    // the parent's session as it is.
    void noSecretServiceMeansAClearErrorAndNoFile() {
        // A child process whose session bus does not exist.
        if (qEnvironmentVariableIsSet("WT_KEYCHAIN_CHILD")) {
            KeychainSecretStore store(QStringLiteral("com.wispertail.app.test"));
            auto write = await<SecretStore::WriteResult>(
                [&](auto done) { store.write("api_token", Secret("must_not_be_written"), nullptr, done); });
            QVERIFY(!write.ok());
            // No bus at all reads as no keyring, said in words before the bus's own text.
            QCOMPARE(write.error, SecretStore::Error::unavailable);
            // Only the beginning is compared, because what follows "Details: " is the bus's own
            // wording.
            QVERIFY2(write.message.startsWith("Could not save to the system keyring: no keyring (Secret Service) "
                                              "answers on this desktop. Details: "),
                     qPrintable(write.message));
            return;
        }
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("WT_KEYCHAIN_CHILD", "1");
        env.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus");
        const QString home = QDir::tempPath() + "/wt-keychain-child";
        // Emptied first, so files of an earlier run are not taken for the child's.
        QDir(home).removeRecursively();
        QDir().mkpath(home);
        env.insert("HOME", home);
        env.insert("XDG_CONFIG_HOME", home + "/.config");
        env.insert("XDG_DATA_HOME", home + "/.local/share");
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(),
                    {"-only", "TestKeychainIntegration", "noSecretServiceMeansAClearErrorAndNoFile"});
        QVERIFY(child.waitForFinished(30000));
        // A check that fails in the child reaches the parent only as an exit code, so the child's
        // output is passed on as the message.
        QVERIFY2(child.exitCode() == 0, child.readAll().constData());
        // Nothing under the child's home holds the secret.
        QDirIterator it(home, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile f(it.next());
            QVERIFY(f.open(QIODevice::ReadOnly));
            QVERIFY(!f.readAll().contains("must_not_be_written"));
        }
        QDir(home).removeRecursively();
    }
};

WT_TEST(TestKeychainIntegration)
#include "TestKeychainIntegration.moc"
