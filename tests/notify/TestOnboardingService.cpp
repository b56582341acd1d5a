#include "catalogs/LanguageMapper.h"
#include "notify/PermissionService.h"
#include "onboarding/OnboardingService.h"
#include "support/FakePermissions.h"
#include "support/TestEnvironment.h"
#include "support/TestRegistry.h"

#include <QTest>

using Type = PermissionService::PermissionType;
using Status = PermissionService::PermissionStatus;
Q_DECLARE_METATYPE(QList<PermissionService::PermissionType>)

class TestOnboardingService : public QObject {
    Q_OBJECT
private slots:
    // Each state: "granted", "denied", "checking" or "unchecked", for microphone,
    // speech recognition and accessibility in that order.
    void missingPermissions_data() {
        QTest::addColumn<QStringList>("states");
        QTest::addColumn<QList<Type>>("missing");
        QTest::newRow("none checked: all three, in order")
            << QStringList{"unchecked", "unchecked", "unchecked"}
            << QList<Type>{Type::microphone, Type::speechRecognition, Type::accessibility};
        QTest::newRow("all granted: none") << QStringList{"granted", "granted", "granted"} << QList<Type>{};
        QTest::newRow("accessibility denied")
            << QStringList{"granted", "granted", "denied"} << QList<Type>{Type::accessibility};
        QTest::newRow("a check under way is not a grant")
            << QStringList{"checking", "granted", "granted"} << QList<Type>{Type::microphone};
        QTest::newRow("mixed keeps the order")
            << QStringList{"denied", "granted", "unchecked"}
            << QList<Type>{Type::microphone, Type::accessibility};
    }
    void missingPermissions() {
        QFETCH(QStringList, states);
        QFETCH(QList<Type>, missing);

        TestEnvironment env;
        FakePermissions permissions;
        LanguageMapper languages(*env.defaults);
        PermissionService service(permissions, languages);
        permissions.setMicrophone(states.at(0) == "granted");
        permissions.setSpeechLocales(states.at(1) == "granted" ? QStringList{"en-US"} : QStringList{});
        permissions.setAccessibility(states.at(2) == "granted");

        const QList<Type> types{Type::microphone, Type::speechRecognition, Type::accessibility};
        for (int i = 0; i < 3; ++i)
            if (states.at(i) == "granted" || states.at(i) == "denied") service.checkStatus(types.at(i));
        service.workers().waitForDone();
        QCoreApplication::processEvents();
        // Started last and read before the answer can be delivered.
        for (int i = 0; i < 3; ++i)
            if (states.at(i) == "checking") service.checkStatus(types.at(i));

        QCOMPARE(OnboardingService::getMissingPermissions(service), missing);
    }
};

WT_TEST(TestOnboardingService)
#include "TestOnboardingService.moc"
