/*
 * Checks whether the speech service speaks, which voice it picks and which voices it lists, using
 * synthesizers that record each call as text, such as "speak hi as en-US/joe". A test stores
 * settings in its own environment, builds the service over the fake and compares the log. Settings
 * may also change later, as each read-back goes by what is stored at that moment. The service
 * holds plain pointers to the fake and the defaults, so both are declared before it and outlive
 * it.
 */
#include "SpeechFakes.h"
#include "speech/SpeechSynthesisService.h"
#include "support/EventDrain.h"
#include "support/FakeScreen.h"
#include "support/TestEnvironment.h"
#include "support/TestRegistry.h"

#include <QSignalSpy>
#include <QTest>

// Spoken read-back of a result.
class TestSpeechSynthesis : public QObject {
    Q_OBJECT
private slots:
    // An empty "log" column means that no message is checked, not that none is written.
    void speaksUnlessSwitchedOff_data() {
        QTest::addColumn<QVariantMap>("settings");
        QTest::addColumn<QStringList>("voice");
        QTest::addColumn<QString>("log");
        QTest::newRow("absent switch counts as on") << QVariantMap{} << QStringList{"speak hello"} << "";
        QTest::newRow("switched on") << QVariantMap{{"speechFeedbackEnabled", true}} << QStringList{"speak hello"}
                                     << "";
        QTest::newRow("switched off: silence") << QVariantMap{{"speechFeedbackEnabled", false}} << QStringList{}
                                               << "🔇 Speech Service: Global speech feedback is DISABLED. Skipping.";
        QTest::newRow("cloud voice without a key: the system voice speaks")
            << QVariantMap{{"speechEngine", "elevenlabs"}} << QStringList{"speak hello"}
            << "❌ DEBUG: ElevenLabs API Key is missing or empty! Falling back to Apple Native.";
        QTest::newRow("other capitalisation is the system voice")
            << QVariantMap{{"speechEngine", "ElevenLabs"}} << QStringList{"speak hello"}
            << "🗣️ DEBUG: Routing to Apple Native";
        // The text "no" does not switch speech off; of the values tried here, only a stored
        // boolean false does.
        QTest::newRow("a switch that is no boolean counts as on")
            << QVariantMap{{"speechFeedbackEnabled", "no"}} << QStringList{"speak hello"} << "";
        QTest::newRow("another engine name is the system voice")
            << QVariantMap{{"speechEngine", "system"}} << QStringList{"speak hello"} << "";
    }
    void speaksUnlessSwitchedOff() {
        QFETCH(QVariantMap, settings);
        QFETCH(QStringList, voice);
        QFETCH(QString, log);
        TestEnvironment env;
        // Has to exist before speak(), or the messages the rows look for would be missed.
        LogCapture logs;
        for (auto it = settings.cbegin(); it != settings.cend(); ++it) env.defaults->set(it.key(), it.value());
        FakeSpeechSynthesizer synthesizer;
        SpeechSynthesisService service(&synthesizer, env.defaults.get());
        service.speak(QStringLiteral("hello"));
        QCOMPARE(synthesizer.log, voice);
        // The fake does not finish by itself, so a started read-back still counts as speaking
        // here.
        QCOMPARE(service.isSpeaking(), !voice.isEmpty());
        if (!log.isEmpty()) QVERIFY2(logs.contains(log), qPrintable(logs.lines().join('\n')));
    }

    // Covers the order of calls when read-backs overlap: the old one is stopped before the new one
    // starts, so the two never sound together.
    void aNewReadBackStopsTheOldOne() {
        TestEnvironment env;
        FakeSpeechSynthesizer synthesizer;
        SpeechSynthesisService service(&synthesizer, env.defaults.get());
        service.speak(QStringLiteral("one"));
        service.speak(QStringLiteral("two"));
        // There is no "stop" before "one": the synthesizer is stopped only when something is being
        // spoken.
        QCOMPARE(synthesizer.log, (QStringList{"speak one", "stop", "speak two"}));

        // Switched off meanwhile: the old read-back still stops.
        env.defaults->set(SpeechSynthesisService::kFeedbackEnabledKey, false);
        // Created after the first two read-backs, so it counts only the change from speaking to
        // silent that the third call causes.
        QSignalSpy speaking(&service, &SpeechSynthesisService::isSpeakingChanged);
        service.speak(QStringLiteral("three"));
        QCOMPARE(synthesizer.log.last(), QStringLiteral("stop"));
        QCOMPARE(speaking.size(), 1);
        QVERIFY(!service.isSpeaking());
    }

    // The voice of a read-back. A voice whose language the engine does not know (listed
    // first here) is never taken for one of the dictation language.
    void systemVoiceChoice_data() {
        // The rows walk down the order of choice: the stored voice if it is installed, a voice of
        // the primary locale, another voice of the same language, the en-US voice, and last no
        // voice at all, when the log has no "as" part. With joe left out, en-US leads to kate,
        // since both are English.
        QTest::addColumn<QString>("stored");
        QTest::addColumn<bool>("withAmerican");
        QTest::addColumn<QString>("dictation");  // primary locale
        QTest::addColumn<QString>("spoken");
        QTest::newRow("stored voice that exists") << "de-DE/anna" << true << "en-US" << "speak hi as de-DE/anna";
        QTest::newRow("stored voice that is gone: the dictation language's") << "xx/gone" << true << "de-DE"
                                                                          << "speak hi as de-DE/anna";
        QTest::newRow("nothing stored: the primary locale's before another English")
            << "" << true << "en-US" << "speak hi as en-US/joe";
        QTest::newRow("no en-US voice: another English one") << "" << false << "en-US" << "speak hi as en-GB/kate";
        QTest::newRow("none of the dictation language: the en-US voice") << "" << true << "fr-FR"
                                                                         << "speak hi as en-US/joe";
        QTest::newRow("neither: the engine's own default") << "" << false << "fr-FR" << "speak hi";
    }
    void systemVoiceChoice() {
        QFETCH(QString, stored);
        QFETCH(bool, withAmerican);
        QFETCH(QString, dictation);
        QFETCH(QString, spoken);
        TestEnvironment env;
        if (!stored.isEmpty()) env.defaults->set(SpeechSynthesisService::kVoiceKey, stored);
        VoiceListSynthesizer voice;
        voice.list = {{"C/Armenian (West Armenia)", "Armenian (West Armenia)", ""},
                      {"en-GB/kate", "kate", "en-GB"},
                      {"de-DE/anna", "anna", "de-DE"}};
        // Appended last, behind kate, so that joe can win only by his locale and not by his place
        // in the list.
        if (withAmerican) voice.list.append({"en-US/joe", "joe", "en-US"});
        LanguageMapper::Language language;
        language.primaryLocale = dictation;
        // The cloud client is null and the player opener empty, as these read-backs use only the
        // system voice.
        SpeechSynthesisService service(SpeechSynthesisService::Dependencies{
            &voice, env.defaults.get(), &env.secrets, nullptr, {}, [language] { return language; }});
        service.speak("hi");
        QCOMPARE(voice.log, QStringList{spoken});
        // The end is reported by the voice and not by a stop() call, and the service has to leave
        // the speaking state on that report too.
        voice.finish();  // ends by itself
        QVERIFY(!service.isSpeaking());
    }

    // Voices that fit the dictation language equally: the first by name wins, in whatever order
    // the engine lists them.
    void equalVoicesGoByName_data() {
        // The two rows hold the same voices in opposite order and expect the same winner, so a
        // choice by position fails one of them.
        QTest::addColumn<QStringList>("listed");  // ids of British voices, in the engine's order
        QTest::newRow("the later listed is first by name") << QStringList{"en-GB/kate", "en-GB/alice"};
        QTest::newRow("the earlier listed is first by name") << QStringList{"en-GB/alice", "en-GB/kate"};
    }
    void equalVoicesGoByName() {
        QFETCH(QStringList, listed);
        TestEnvironment env;
        VoiceListSynthesizer voice;
        // The name is the part of the id after the slash: "en-GB/kate" gives "kate".
        for (const QString& id : listed) voice.list.append({id, id.section(QLatin1Char('/'), 1), "en-GB"});
        LanguageMapper::Language language;
        // The primary locale is American and both voices are British, so neither matches exactly.
        // They tie on the language, and the name has to decide.
        language.primaryLocale = QStringLiteral("en-US");
        SpeechSynthesisService service(SpeechSynthesisService::Dependencies{
            &voice, env.defaults.get(), &env.secrets, nullptr, {}, [language] { return language; }});
        service.speak("hi");
        QCOMPARE(voice.log, QStringList{"speak hi as en-GB/alice"});
        voice.finish();
    }

    // The first read-back comes before the voice list: it speaks at once (the stored voice, or
    // the dictation language's default) and asks for the list; the next one chooses from it.
    void readBackBeforeTheVoiceListArrives_data() {
        // Without a list the id cannot be checked, so a stored one is used as it is. With nothing
        // stored, the locale and a slash with no name after it, "en-GB/", stand for that
        // language's default.
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("first");
        QTest::newRow("stored voice") << "de-DE/anna" << "speak hi as de-DE/anna";
        QTest::newRow("nothing stored: the language's default") << "" << "speak hi as en-GB/";
    }
    void readBackBeforeTheVoiceListArrives() {
        QFETCH(QString, stored);
        QFETCH(QString, first);
        TestEnvironment env;
        if (!stored.isEmpty()) env.defaults->set(SpeechSynthesisService::kVoiceKey, stored);
        VoiceListSynthesizer voice;
        voice.arrivesLater = true;
        voice.list = {{"en-US/joe", "joe", "en-US"}, {"en-GB/kate", "kate", "en-GB"}, {"de-DE/anna", "anna", "de-DE"}};
        LanguageMapper::Language british;
        british.primaryLocale = QStringLiteral("en-GB");
        SpeechSynthesisService service(SpeechSynthesisService::Dependencies{
            &voice, env.defaults.get(), &env.secrets, nullptr, {}, [british] { return british; }});
        QVERIFY(!service.voicesReady());
        QVERIFY(service.getAvailableVoices(true).isEmpty());
        service.speak("hi");
        QCOMPARE(voice.log, QStringList{first});
        // The list was wanted twice by now, by getAvailableVoices() and by speak(), but was
        // requested once.
        QCOMPARE(voice.listRequests, 1);
        voice.deliverVoices();
        // The delivered list reaches the service through posted events, so it is not ready until
        // they have run.
        testing_support::drainPostedEvents();
        QVERIFY(service.voicesReady());
        voice.log.clear();
        service.speak("again");
        // Only the last entry is compared, as the first read-back has not ended and may be stopped
        // before this one. With nothing stored, "en-GB/" has now become the real voice en-GB/kate.
        QCOMPARE(voice.log.last(), QStringLiteral("speak again as ") + (stored.isEmpty() ? "en-GB/kate" : stored));
        QCOMPARE(voice.listRequests, 1);
    }

    // The names are sorted by code point, which puts capitals before small letters: "Zed" comes
    // before "anna". Listed locales match as a whole, so "EN-us" finds joe but not the British
    // Zed, while a primary locale matches by language, so "de-DE" also brings in the Austrian bob.
    void voiceList_data() {
        QTest::addColumn<QStringList>("appleLocales");
        QTest::addColumn<QString>("primary");
        QTest::addColumn<QStringList>("names");
        // A voice of unknown language is under no language and shows without a code.
        const QStringList all = {"Armenian (West Armenia)", "Zed (en-GB)", "anna (de-DE)", "bob (de-AT)",
                                 "joe (en-US)"};
        QTest::newRow("listed locale, any case") << QStringList{"EN-us"} << "" << QStringList{"joe (en-US)"};
        QTest::newRow("primary locale's language") << QStringList{} << "de-DE"
                                                   << QStringList{"anna (de-DE)", "bob (de-AT)"};
        QTest::newRow("English: no voice of unknown language")
            << QStringList{"en-US", "en-GB"} << "en-US" << QStringList{"Zed (en-GB)", "joe (en-US)"};
        // An empty picker would leave nothing to choose, so a language without voices gets the
        // full list, including the voice of unknown language.
        QTest::newRow("nothing matches: every voice, by code point") << QStringList{"fr-FR"} << "fr-FR" << all;
    }
    void voiceList() {
        QFETCH(QStringList, appleLocales);
        QFETCH(QString, primary);
        QFETCH(QStringList, names);
        TestEnvironment env;
        VoiceListSynthesizer voice;
        voice.list = {{"de-AT/bob", "bob", "de-AT"}, {"en-US/joe", "joe", "en-US"}, {"en-GB/Zed", "Zed", "en-GB"},
                      {"de-DE/anna", "anna", "de-DE"}, {"C/Armenian (West Armenia)", "Armenian (West Armenia)", ""}};
        LanguageMapper::Language language;
        language.appleLocales = appleLocales;
        // The primary locale stays unset for an empty column, which is not the same as setting it
        // to an empty string.
        if (!primary.isEmpty()) language.primaryLocale = primary;
        SpeechSynthesisService service(SpeechSynthesisService::Dependencies{
            &voice, env.defaults.get(), &env.secrets, nullptr, {}, [language] { return language; }});
        QStringList shown;
        for (const auto& entry : service.getAvailableVoices(true)) shown << entry.name;
        QCOMPARE(shown, names);
        // With false the language plays no part: all five voices come back in every row.
        QCOMPARE(service.getAvailableVoices(false).size(), 5);
        service.setVoice("en-US/joe");
        QCOMPARE(env.defaults->stringOr(SpeechSynthesisService::kVoiceKey), QStringLiteral("en-US/joe"));
    }
};

// The moc file is included last because it needs the full definition of the class above.
WT_TEST(TestSpeechSynthesis)
#include "TestSpeechSynthesis.moc"
