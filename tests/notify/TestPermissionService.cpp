#include "catalogs/LanguageMapper.h"
#include "notify/PermissionService.h"
#include "support/EventDrain.h"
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
        if (!testing_support::drainPostedEvents()) QTest::qFail("posted work never settled", __FILE__, __LINE__);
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

    // The start-up awaits each check through its completion and then reads the table.
    void aCompletionFollowsItsAnswer_data() {
        QTest::addColumn<bool>("available");
        QTest::addColumn<Status>("expected");
        QTest::newRow("after a grant") << true << Status::authorized;
        QTest::newRow("after a refusal") << false << Status::denied;
    }
    void aCompletionFollowsItsAnswer() {
        QFETCH(bool, available);
        QFETCH(Status, expected);
        Fixture f;
        f.permissions.setMicrophone(available);
        QList<Status> seen;
        bool onMainThread = false;
        f.service.checkStatus(Type::microphone, [&] {
            seen << f.service.statusOf(Type::microphone);
            onMainThread = QThread::currentThread() == thread();
        });
        QVERIFY(seen.isEmpty());
        QTRY_COMPARE(seen.size(), 1);
        QCOMPARE(seen.first(), expected);
        QVERIFY(onMainThread);
        f.settle();
        QCOMPARE(seen.size(), 1);
    }

    void aSupersededCheckCompletesWithTheNewerAnswer_data() {
        QTest::addColumn<bool>("olderAnswersFirst");
        QTest::newRow("the newer check answers first") << false;
        QTest::newRow("the older check answers first") << true;
    }
    void aSupersededCheckCompletesWithTheNewerAnswer() {
        QFETCH(bool, olderAnswersFirst);
        Fixture f;
        f.permissions.setMicrophone(false);
        QStringList calls;
        const auto record = [&](const QString& name) {
            return [&calls, &f, name] {
                calls << name + " " + QVariant::fromValue(f.service.statusOf(Type::microphone)).toString();
            };
        };

        if (olderAnswersFirst) {
            // The older probe finishes and posts its answer; the newer one is held.
            f.service.checkStatus(Type::microphone, record("older"));
            f.service.workers().waitForDone();
            f.permissions.setMicrophone(true);
            f.permissions.holdNextCall();
            f.service.checkStatus(Type::microphone, record("newer"));
            QVERIFY(f.permissions.waitUntilHeld());
            QVERIFY(testing_support::drainPostedEvents());
            QCOMPARE(calls, QStringList{});
            QCOMPARE(f.service.statusOf(Type::microphone), Status::checking);
            f.permissions.release();
        } else {
            f.permissions.holdNextCall();
            f.service.checkStatus(Type::microphone, record("older"));
            QVERIFY(f.permissions.waitUntilHeld());
            f.permissions.setMicrophone(true);
            f.service.checkStatus(Type::microphone, record("newer"));
        }
        QTRY_COMPARE(calls, (QStringList{"older authorized", "newer authorized"}));
        f.permissions.release();
        f.settle();
        QCOMPARE(calls.size(), 2);
    }

    void completionsCanChainTheNextCheck() {
        Fixture f;
        QStringList calls;
        const auto seen = [&](Type type) { return QVariant::fromValue(f.service.statusOf(type)).toString(); };
        f.service.checkStatus(Type::microphone, [&] {
            calls << "microphone " + seen(Type::microphone);
            // The same type again: this completion waits for its own answer.
            f.service.checkStatus(Type::microphone, [&] { calls << "microphone again " + seen(Type::microphone); });
            f.service.checkStatus(Type::accessibility, [&] { calls << "accessibility " + seen(Type::accessibility); });
        });
        QTRY_COMPARE(calls.size(), 3);
        f.settle();
        calls.sort();
        QCOMPARE(calls, (QStringList{"accessibility authorized", "microphone again authorized",
                                     "microphone authorized"}));
    }
};

WT_TEST(TestPermissionService)
#include "TestPermissionService.moc"
