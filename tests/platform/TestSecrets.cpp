#include "platform/Log.h"
#include "platform/Secret.h"
#include "support/Fakes.h"
#include "support/TestEnvironment.h"
#include "support/TestRegistry.h"

#include <QTest>
#include <type_traits>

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
};

WT_TEST(TestSecrets)
#include "TestSecrets.moc"
