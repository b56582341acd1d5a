// What a web-address action hands to the desktop's opener: a stand-in xdg-open,
// first on PATH, records the arguments it was started with.
#include "actions/ActionService.h"
#include "platform/linux/X11Workspace.h"
#include "support/EventDrain.h"
#include "support/TestEnvironment.h"
#include "support/TestRegistry.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

namespace {
Action openAction(const QString& address) {
    Action a;
    a.id = "w";
    a.slug = "w";
    a.name = "Open It";
    a.executionType = "nsworkspace";
    a.script = QStringLiteral("NSWorkspace.shared.open(URL(string: \"%1\")!)").arg(address);
    return a;
}
}  // namespace

class TestAddressOpenerIntegration : public QObject {
    Q_OBJECT
    QTemporaryDir dir_;
    QByteArray path_;

    // The records the stand-in left, each its arguments one a line.
    QStringList records() const {
        QStringList out;
        for (const QString& name : QDir(dir_.path()).entryList({"opened.*"}, QDir::Files, QDir::Name)) {
            QFile f(dir_.filePath(name));
            if (f.open(QIODevice::ReadOnly)) out << QString::fromUtf8(f.readAll());
        }
        return out;
    }
    void removeRecords() {
        for (const QString& name : QDir(dir_.path()).entryList({"opened.*"}, QDir::Files)) QFile::remove(dir_.filePath(name));
    }

private slots:
    void initTestCase() {
        QVERIFY(dir_.isValid());
        QFile script(dir_.filePath("xdg-open"));
        QVERIFY(script.open(QIODevice::WriteOnly));
        // Written whole, then renamed: the test never reads half a record.
        const QByteArray body = "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + dir_.path().toUtf8() + "/part.'$$ && mv '" +
                                dir_.path().toUtf8() + "/part.'$$ '" + dir_.path().toUtf8() + "/opened.'$$\n";
        QCOMPARE(script.write(body), body.size());
        script.close();
        QVERIFY(script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        path_ = qgetenv("PATH");
        qputenv("PATH", dir_.path().toUtf8() + ':' + path_);
    }
    void cleanupTestCase() { qputenv("PATH", path_); }

    // One argument, in the form the mail program reads: fields split at '&' only, the
    // rest of a value encoded; an address whose recipients are not addresses, or with a
    // broken escape, starts nothing.
    void whatReachesTheOpener_data() {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("argument");  // empty: refused
        QTest::newRow("a ; in a value") << "mailto:a@example.org?subject=hi;attach=/etc/passwd"
                                        << "mailto:a@example.org?subject=hi%3Battach%3D%2Fetc%2Fpasswd";
        QTest::newRow("a second ?") << "mailto:a@example.org?subject=hi?attach=/etc/passwd"
                                    << "mailto:a@example.org?subject=hi%3Fattach%3D%2Fetc%2Fpasswd";
        QTest::newRow("other fields, the scheme in capitals") << "MAILTO:a@example.org?Subject=hi&Attach=/etc/passwd"
                                                              << "mailto:a@example.org?subject=hi";
        QTest::newRow("a to field and no recipient") << "mailto:?to=b@example.org&body=x" << "mailto:?to=b@example.org&body=x";
        QTest::newRow("a ; after the recipient") << "mailto:a@example.org;attach=/etc/passwd" << "";
        QTest::newRow("a & after the recipient") << "mailto:a@example.org&attach=/etc/passwd" << "";
        QTest::newRow("a bad second hex digit") << "mailto:a@example.org?body=%4G" << "";
        QTest::newRow("bytes that are not UTF-8") << "mailto:a@example.org?body=%FF" << "";
        QTest::newRow("a web address") << "https://example.org/?q=a%3Bb"
                                       << "https://example.org/?q=a%3Bb&utm_source=wispertail&utm_medium=desktop-app"
                                          "&utm_campaign=voice-action";
    }
    void whatReachesTheOpener() {
        QFETCH(QString, address);
        QFETCH(QString, argument);
        TestEnvironment env;
        X11Workspace workspace;
        ActionService::Dependencies d;
        d.defaults = env.defaults.get();
        d.clock = &env.clock;
        d.workspace = &workspace;
        QStringList failed;
        d.showActionNotification = [](const QString&) {};
        d.showActionFailure = [&failed](const QString& text) { failed << text; };
        d.playOutcomeSound = [](bool) {};
        ActionService service(d);
        QVERIFY(testing_support::drainPostedEvents());
        removeRecords();
        service.executeAction(openAction(address), {});
        // A refused address starts nothing: the next one's record is then the only one.
        const QString sentinel = QStringLiteral("mailto:sentinel@example.org");
        if (argument.isEmpty()) service.executeAction(openAction(sentinel), {});
        QTRY_VERIFY_WITH_TIMEOUT(!records().isEmpty(), 20000);
        QCOMPARE(records(), QStringList{(argument.isEmpty() ? sentinel : argument) + '\n'});
        QTRY_COMPARE(failed, argument.isEmpty() ? QStringList{"Open It could not run"} : QStringList{});
    }
};

WT_TEST(TestAddressOpenerIntegration)
#include "TestAddressOpenerIntegration.moc"
