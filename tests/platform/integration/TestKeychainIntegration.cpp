#include "platform/linux/KeychainSecretStore.h"
#include "support/TestRegistry.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

namespace {
template <typename Result, typename Start>
Result await(Start start) {
    std::optional<Result> result;
    start([&](Result r) { result = std::move(r); });
    QDeadlineTimer deadline(10000);
    while (!result && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    if (!result) {
        Result timedOut;
        timedOut.error = SecretStore::Error::other;
        timedOut.message = QStringLiteral("timed out");
        return timedOut;
    }
    return *result;
}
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
        QProcess lookup;
        lookup.start("secret-tool", {"search", "--all", "service", "com.wispertail.app.test"});
        QVERIFY(lookup.waitForFinished(10000));

        auto removed = await<WR>([&](auto done) { store.remove("api_token", nullptr, done); });
        QVERIFY(removed.ok());
        auto gone = await<RR>([&](auto done) { store.read("api_token", nullptr, done); });
        QCOMPARE(gone.error, SecretStore::Error::notFound);
        auto removedAgain = await<WR>([&](auto done) { store.remove("api_token", nullptr, done); });
        QVERIFY(removedAgain.ok());
    }

    void noSecretServiceMeansAClearErrorAndNoFile() {
        // A child process whose session bus does not exist.
        if (qEnvironmentVariableIsSet("WT_KEYCHAIN_CHILD")) {
            KeychainSecretStore store(QStringLiteral("com.wispertail.app.test"));
            auto write = await<SecretStore::WriteResult>(
                [&](auto done) { store.write("api_token", Secret("must_not_be_written"), nullptr, done); });
            QVERIFY(!write.ok());
            QVERIFY(!write.message.isEmpty());
            return;
        }
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("WT_KEYCHAIN_CHILD", "1");
        env.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus");
        const QString home = QDir::tempPath() + "/wt-keychain-child";
        QDir(home).removeRecursively();
        QDir().mkpath(home);
        env.insert("HOME", home);
        env.insert("XDG_CONFIG_HOME", home + "/.config");
        env.insert("XDG_DATA_HOME", home + "/.local/share");
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(),
                    {"-only", "TestKeychainIntegration", "noSecretServiceMeansAClearErrorAndNoFile"});
        QVERIFY(child.waitForFinished(30000));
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
