/*
 * Runs the D-Bus notifier against a recording server in the same process but on a second bus
 * connection. The server object is exported once, without claiming the service name, and that name
 * is what tells the two scenarios apart: the first test runs while nobody owns it, the second
 * claims it for one data row and gives it up at the end. Answers arrive through callbacks, so each
 * test stores them in an optional and spins the event loop until it is filled.
 */
#include "platform/linux/DBusNotifier.h"
#include "support/TestRegistry.h"

#include <QFile>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QSignalSpy>
#include <QTest>
#include <QUrl>

namespace {
// Stands in for the desktop's notification server on the run's session bus and
// records every Notify it receives.
class RecordingServer : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    struct Call {
        QString appName;
        uint replacesId;
        QString appIcon;
        QString summary;
        QString body;
        QStringList actions;
        QVariantMap hints;
        int timeout;
    };
    QStringList capabilityList{QStringLiteral("body"), QStringLiteral("body-markup")};
    QList<Call> calls;

public slots:
    // ExportAllSlots turns these slots into the D-Bus methods of the interface named above, so
    // their names and parameter types are the wire format: Notify takes susssasa{sv}i and returns
    // u.
    QStringList GetCapabilities() { return capabilityList; }
    uint Notify(const QString& appName, uint replacesId, const QString& appIcon, const QString& summary,
                const QString& body, const QStringList& actions, const QVariantMap& hints, int timeout) {
        calls.append({appName, replacesId, appIcon, summary, body, actions, hints, timeout});
        // The id is the call's position counted from 1, so the first post after init() gets 1. It
        // is never 0, which in replacesId means that nothing is replaced.
        return uint(calls.size());
    }
    void CloseNotification(uint) {}
    // The return value is sent as the first out argument and the references follow it: name,
    // vendor, version, protocol version.
    QString GetServerInformation(QString& vendor, QString& version, QString& protocolVersion) {
        vendor = QStringLiteral("tests");
        version = QStringLiteral("1");
        protocolVersion = QStringLiteral("1.2");
        return QStringLiteral("recording server");
    }
};
}  // namespace

class TestNotifierIntegration : public QObject {
    Q_OBJECT
    // A connection of its own, so the server and the notifier really talk over the bus.
    QDBusConnection serverBus_ = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("server"));
    RecordingServer server_;

private slots:
    void initTestCase() {
        QVERIFY(serverBus_.isConnected());
        QVERIFY(serverBus_.registerObject(DBusNotifier::kPath, &server_, QDBusConnection::ExportAllSlots));
    }
    // Runs before each data row too, so every row counts its ids from 1 again.
    void init() { server_.calls.clear(); }

    // Without a server nobody answers: no permission, no post.
    void noServerNoPermission() {
        DBusNotifier notifier;
        std::optional<bool> granted;
        notifier.hasPermission([&](bool g) { granted = g; });
        QTRY_VERIFY_WITH_TIMEOUT(granted.has_value(), 10000);
        QCOMPARE(*granted, false);
        // The outer optional says whether the callback has run, the inner one whether it brought
        // an id. Waiting on the outer one keeps "no answer yet" apart from "answered without an
        // id".
        std::optional<std::optional<quint32>> posted;
        notifier.post(QStringLiteral("Signed out"), QStringLiteral("body"), [&](std::optional<quint32> id) { posted = id; });
        QTRY_VERIFY_WITH_TIMEOUT(posted.has_value(), 10000);
        QVERIFY(!posted->has_value());
    }

    // A post reaches the server as "Wispertail" with its summary, icon and entry; the body is escaped under markup.
    void aPostReachesTheServer_data() {
        QTest::addColumn<QStringList>("capabilities");
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("arrives");
        QTest::newRow("markup: escaped") << QStringList{"body", "body-markup"} << "<b>&" << "&lt;b&gt;&amp;";
        QTest::newRow("no markup: as it is") << QStringList{"body"} << "<b>&" << "<b>&";
    }
    void aPostReachesTheServer() {
        QFETCH(QStringList, capabilities);
        QFETCH(QString, body);
        QFETCH(QString, arrives);
        server_.capabilityList = capabilities;
        // Claimed after the capabilities are set and before the notifier exists, so whenever it
        // asks, it meets this row's list.
        QVERIFY(serverBus_.registerService(DBusNotifier::kService));
        DBusNotifier notifier;
        std::optional<bool> granted;
        notifier.hasPermission([&](bool g) { granted = g; });
        QTRY_VERIFY(granted.has_value());
        QVERIFY(*granted);
        std::optional<std::optional<quint32>> posted;
        notifier.post(QStringLiteral("You were signed out"), body, [&](std::optional<quint32> id) { posted = id; });
        QTRY_VERIFY(posted.has_value());
        QCOMPARE(*posted, std::optional<quint32>(1));
        QCOMPARE(server_.calls.size(), 1);
        const RecordingServer::Call& call = server_.calls.first();
        QCOMPARE(call.appName, QStringLiteral("Wispertail"));
        QCOMPARE(call.summary, QStringLiteral("You were signed out"));
        QCOMPARE(call.body, arrives);
        QCOMPARE(call.replacesId, 0u);
        QCOMPARE(call.hints.value(QStringLiteral("desktop-entry")).toString(), QStringLiteral("com.wispertail.app"));
        const QUrl icon(call.appIcon);
        // The icon has to be a file URL; a bare theme icon name would fail isLocalFile().
        QVERIFY2(icon.isLocalFile() && QFile::exists(icon.toLocalFile()), qPrintable(call.appIcon));
        QVERIFY(serverBus_.unregisterService(DBusNotifier::kService));
    }
};

WT_TEST(TestNotifierIntegration)
#include "TestNotifierIntegration.moc"
