#include "speech/SpeechSynthesisService.h"
#include "support/FakeScreen.h"
#include "support/TestEnvironment.h"
#include "support/TestRegistry.h"

#include <QSignalSpy>
#include <QTest>

// Spoken read-back of a result.
class TestSpeechSynthesis : public QObject {
    Q_OBJECT
private slots:
    void speaksUnlessSwitchedOff_data() {
        QTest::addColumn<QVariantMap>("settings");
        QTest::addColumn<QStringList>("voice");
        QTest::addColumn<QString>("log");
        QTest::newRow("absent switch counts as on") << QVariantMap{} << QStringList{"speak hello"} << "";
        QTest::newRow("switched on") << QVariantMap{{"speechFeedbackEnabled", true}} << QStringList{"speak hello"}
                                     << "";
        QTest::newRow("switched off: silence") << QVariantMap{{"speechFeedbackEnabled", false}} << QStringList{}
                                               << "";
        QTest::newRow("cloud voice not there yet: the system voice speaks")
            << QVariantMap{{"speechEngine", "elevenlabs"}} << QStringList{"speak hello"}
            << "🔊 SpeechSynthesisService: Cloud voice not available, using the system voice";
        QTest::newRow("another engine name is the system voice")
            << QVariantMap{{"speechEngine", "system"}} << QStringList{"speak hello"} << "";
    }
    void speaksUnlessSwitchedOff() {
        QFETCH(QVariantMap, settings);
        QFETCH(QStringList, voice);
        QFETCH(QString, log);
        TestEnvironment env;
        LogCapture logs;
        for (auto it = settings.cbegin(); it != settings.cend(); ++it) env.defaults->set(it.key(), it.value());
        FakeSpeechSynthesizer synthesizer;
        SpeechSynthesisService service(&synthesizer, env.defaults.get());
        service.speak(QStringLiteral("hello"));
        QCOMPARE(synthesizer.log, voice);
        QCOMPARE(service.isSpeaking(), !voice.isEmpty());
        if (!log.isEmpty()) QVERIFY2(logs.contains(log), qPrintable(logs.lines.join('\n')));
    }

    void aNewReadBackStopsTheOldOne() {
        TestEnvironment env;
        FakeSpeechSynthesizer synthesizer;
        SpeechSynthesisService service(&synthesizer, env.defaults.get());
        service.speak(QStringLiteral("one"));
        service.speak(QStringLiteral("two"));
        QCOMPARE(synthesizer.log, (QStringList{"speak one", "stop", "speak two"}));

        // Switched off meanwhile: the old read-back still stops.
        env.defaults->set(SpeechSynthesisService::kFeedbackEnabledKey, false);
        QSignalSpy speaking(&service, &SpeechSynthesisService::isSpeakingChanged);
        service.speak(QStringLiteral("three"));
        QCOMPARE(synthesizer.log.last(), QStringLiteral("stop"));
        QCOMPARE(speaking.size(), 1);
        QVERIFY(!service.isSpeaking());
    }
};

WT_TEST(TestSpeechSynthesis)
#include "TestSpeechSynthesis.moc"
