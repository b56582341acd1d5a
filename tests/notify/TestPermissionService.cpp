#include "catalogs/LanguageMapper.h"
#include "notify/PermissionService.h"
#include "support/FakePermissions.h"
#include "support/TestEnvironment.h"
#include "support/TestRegistry.h"

#include <QSignalSpy>
#include <QTest>
#include <QThread>

using Type = PermissionService::PermissionType;
using Status = PermissionService::PermissionStatus;

namespace {
struct Fixture {
    TestEnvironment env;
    FakePermissions permissions;
    LanguageMapper languages{*env.defaults};
    PermissionService service{permissions, languages};

    // Every probe has finished and its answer has been delivered.
    void settle() {
        service.workers().waitForDone();
        QCoreApplication::processEvents();
    }
};
}  // namespace

class TestPermissionService : public QObject {
    Q_OBJECT
private slots:
    void checkMarksCheckingThenPostsTheAnswer_data() {
        QTest::addColumn<Type>("type");
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("accent");
        QTest::addColumn<bool>("available");
        QTest::addColumn<Status>("expected");
        QTest::addColumn<QStringList>("probes");

        QTest::newRow("microphone with a default source is authorized")
            << Type::microphone << "" << "" << true << Status::authorized << QStringList{"microphone"};
        QTest::newRow("microphone without one is denied")
            << Type::microphone << "" << "" << false << Status::denied << QStringList{"microphone"};
        QTest::newRow("accessibility on X11 is authorized")
            << Type::accessibility << "" << "" << true << Status::authorized << QStringList{"accessibility"};
        QTest::newRow("accessibility without the extensions is denied")
            << Type::accessibility << "" << "" << false << Status::denied << QStringList{"accessibility"};
        QTest::newRow("speech asks for English as en-US")
            << Type::speechRecognition << "" << "" << true << Status::authorized
            << QStringList{"speechRecognition en-US"};
        QTest::newRow("speech asks for French as fr-FR, which has no model")
            << Type::speechRecognition << "French" << "" << true << Status::denied
            << QStringList{"speechRecognition fr-FR"};
        QTest::newRow("speech asks for the accent's locale")
            << Type::speechRecognition << "English" << "British English" << true << Status::authorized
            << QStringList{"speechRecognition en-GB"};
        QTest::newRow("automation is denied without asking")
            << Type::automation << "" << "" << true << Status::denied << QStringList{};
        QTest::newRow("screen recording is denied without asking")
            << Type::screenRecording << "" << "" << true << Status::denied << QStringList{};
    }
    void checkMarksCheckingThenPostsTheAnswer() {
        QFETCH(Type, type);
        QFETCH(QString, language);
        QFETCH(QString, accent);
        QFETCH(bool, available);
        QFETCH(Status, expected);
        QFETCH(QStringList, probes);

        Fixture f;
        if (!language.isEmpty()) f.env.defaults->set("SelectedLanguage", language);
        if (!accent.isEmpty()) f.env.defaults->set("SelectedLanguageAccent", accent);
        f.permissions.setMicrophone(available);
        f.permissions.setAccessibility(available);
        f.permissions.setSpeechLocales(available ? QStringList{"en-US", "en-GB", "de-DE"} : QStringList{});

        QVERIFY(!f.service.status().contains(type));
        QCOMPARE(f.service.statusOf(type), Status::notDetermined);

        QList<bool> onMainThread;
        // Direct, so the emitting thread is the one recorded.
        connect(
            &f.service, &PermissionService::statusChanged, this,
            [&] { onMainThread << (QThread::currentThread() == thread()); }, Qt::DirectConnection);
        QSignalSpy changes(&f.service, &PermissionService::statusChanged);
        f.service.checkStatus(type);
        QCOMPARE(f.service.statusOf(type), Status::checking);

        QTRY_COMPARE(f.service.statusOf(type), expected);
        QCOMPARE(changes.size(), 2);
        QCOMPARE(changes.at(0).at(0).value<Type>(), type);
        QCOMPARE(changes.at(0).at(1).value<Status>(), Status::checking);
        QCOMPARE(changes.at(1).at(1).value<Status>(), expected);
        QCOMPARE(onMainThread, (QList<bool>{true, true}));
        QCOMPARE(f.permissions.log(), probes);
        QCOMPARE(f.permissions.mainThreadCalls(), 0);
        // Only the checked entry appears in the table.
        QCOMPARE(f.service.status(), (PermissionService::StatusTable{{type, expected}}));
    }

    void uncheckedEntriesStayAbsent() {
        Fixture f;
        f.service.checkStatus(Type::microphone);
        f.settle();
        QCOMPARE(f.service.status().size(), 1);
        for (Type type : {Type::speechRecognition, Type::accessibility, Type::automation, Type::screenRecording}) {
            QVERIFY(!f.service.status().contains(type));
            QCOMPARE(f.service.statusOf(type), Status::notDetermined);
        }
    }

    void theLanguageIsReadAtEachCheck() {
        Fixture f;
        f.service.checkStatus(Type::speechRecognition);
        f.settle();
        QCOMPARE(f.service.statusOf(Type::speechRecognition), Status::authorized);
        f.env.defaults->set("SelectedLanguage", "German");
        f.service.checkStatus(Type::speechRecognition);
        f.settle();
        QCOMPARE(f.service.statusOf(Type::speechRecognition), Status::denied);
        QCOMPARE(f.permissions.log(), (QStringList{"speechRecognition en-US", "speechRecognition de-DE"}));
    }

    void aNewerCheckWinsOverAnOlderOneStillRunning() {
        Fixture f;
        f.permissions.setMicrophone(false);
        f.permissions.holdNextCall();
        f.service.checkStatus(Type::microphone);
        QVERIFY(f.permissions.waitUntilHeld());

        // The source appears; the second check answers first.
        f.permissions.setMicrophone(true);
        f.service.checkStatus(Type::microphone);
        QTRY_COMPARE(f.service.statusOf(Type::microphone), Status::authorized);

        QSignalSpy changes(&f.service, &PermissionService::statusChanged);
        f.permissions.release();
        f.settle();
        QCOMPARE(f.service.statusOf(Type::microphone), Status::authorized);
        QCOMPARE(changes.size(), 0);
    }

    void typesAreCheckedIndependently() {
        Fixture f;
        f.permissions.setAccessibility(false);
        f.permissions.holdNextCall();
        f.service.checkStatus(Type::microphone);
        QVERIFY(f.permissions.waitUntilHeld());
        f.service.checkStatus(Type::accessibility);
        QTRY_COMPARE(f.service.statusOf(Type::accessibility), Status::denied);
        QCOMPARE(f.service.statusOf(Type::microphone), Status::checking);
        f.permissions.release();
        QTRY_COMPARE(f.service.statusOf(Type::microphone), Status::authorized);
    }
};

WT_TEST(TestPermissionService)
#include "TestPermissionService.moc"
