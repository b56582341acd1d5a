#include "support/TestRegistry.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <csignal>

// Starts the real program inside the private desktop and ends it as a session would.
class TestProgramIntegration : public QObject {
    Q_OBJECT
private slots:
    void startsInTheTrayAndQuitsCleanly() {
        const QString program = QStringLiteral(WT_PROGRAM_PATH);
        QVERIFY2(QFile::exists(program), qPrintable(program));
        QProcess process;
        process.setProcessChannelMode(QProcess::MergedChannels);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove("QT_QPA_PLATFORM");  // the real X display
        process.setProcessEnvironment(env);
        process.start(program, {});
        QVERIFY(process.waitForStarted(5000));
        QByteArray output;
        QTRY_VERIFY_WITH_TIMEOUT((output += process.readAll()).contains("Auto-start enabled"), 15000);
        QVERIFY(output.contains("📱 App Info:"));
        QVERIFY(!output.contains("no system tray"));  // the desktop's tray took the icon

        // The tray window is embedded: xwininfo lists a window of ours under the tray.
        QProcess tree;
        tree.start("xwininfo", {"-root", "-tree"});
        QVERIFY(tree.waitForFinished(5000));
        QVERIFY(tree.readAll().contains("wispertail"));

        ::kill(static_cast<pid_t>(process.processId()), SIGTERM);
        QVERIFY(process.waitForFinished(10000));
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), 0);

        const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
        QFile settings(config + "/Wispertail/com.wispertail.app.json");
        QVERIFY(settings.open(QIODevice::ReadOnly));
        const QJsonObject values = QJsonDocument::fromJson(settings.readAll()).object().value("values").toObject();
        QVERIFY(values.contains("Wispertail_DeviceUUID"));
        QCOMPARE(values.value("AutoStartEnabled").toObject().value("bool").toBool(), true);
        QVERIFY(QFile::exists(config + "/autostart/com.wispertail.autostart.desktop"));
    }
};

WT_TEST(TestProgramIntegration)
#include "TestProgramIntegration.moc"
