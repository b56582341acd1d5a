/*
 * Checks when the onboarding wizard is shown and for what reason, how missing permissions are
 * found, and what a first launch writes to the settings. The decision tests are tables that pass
 * in the missing permissions and store the two flags, so they need no probing. The probing tests
 * use a fake whose calls can be held and released, which fixes the order between worker threads
 * and the main thread. Those tests must release held calls and let the workers finish before the
 * fake and the result variables go out of scope.
 */
#include "catalogs/LanguageMapper.h"
#include "notify/PermissionService.h"
#include "onboarding/OnboardingService.h"
#include "platform/AudioInput.h"
#include "support/EventDrain.h"
#include "support/FakePermissions.h"
#include "support/TestEnvironment.h"
#include "support/TestRegistry.h"

#include <QTest>
#include <QThread>
#include <QThreadPool>
#include <atomic>
#include <thread>

using Type = PermissionService::PermissionType;
using Status = PermissionService::PermissionStatus;
// Table columns keep their values through Qt's metatype system, so the list type is declared to
// it. The declaration has to stand at global scope, ahead of the first addColumn that uses the
// type.
Q_DECLARE_METATYPE(QList<PermissionService::PermissionType>)

class TestOnboardingService : public QObject {
    Q_OBJECT
private slots:
    // Each state: "granted", "denied", "checking" or "unchecked", for microphone,
    // speech recognition and accessibility in that order.
    void missingPermissions_data() {
        QTest::addColumn<QStringList>("states");
        QTest::addColumn<QList<Type>>("missing");
        // On-device recognition is an extra: never among the missing.
        QTest::newRow("none checked: the two required, in order")
            << QStringList{"unchecked", "unchecked", "unchecked"} << QList<Type>{Type::microphone, Type::accessibility};
        QTest::newRow("no on-device model: nothing missing")
            << QStringList{"granted", "denied", "granted"} << QList<Type>{};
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
        // Speech recognition is granted through the locales on offer: a list with "en-US" stands
        // for granted, an empty one for denied.
        permissions.setSpeechLocales(states.at(1) == "granted" ? QStringList{"en-US"} : QStringList{});
        permissions.setAccessibility(states.at(2) == "granted");

        const QList<Type> types{Type::microphone, Type::speechRecognition, Type::accessibility};
        // Only the states that need a finished answer are started here. "unchecked" is never
        // started, and "checking" has to wait until these results are in.
        for (int i = 0; i < 3; ++i)
            if (states.at(i) == "granted" || states.at(i) == "denied") service.checkStatus(types.at(i));
        // Two steps in this order: the workers finish first, then the drain delivers their results
        // to the service on the main thread. Draining first could miss a result that is still
        // being worked out.
        service.workers().waitForDone();
        QVERIFY(testing_support::drainPostedEvents());
        // Started last and read before the answer can be delivered.
        for (int i = 0; i < 3; ++i)
            if (states.at(i) == "checking") service.checkStatus(types.at(i));

        QCOMPARE(OnboardingService::getMissingPermissions(service), missing);
    }

    // Flags: "absent", "true" or "false" as stored.
    void decisionAndReason_data() {
        QTest::addColumn<QString>("launchedBefore");
        QTest::addColumn<QString>("completed");
        QTest::addColumn<QList<Type>>("missing");
        QTest::addColumn<bool>("shows");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<QList<Type>>("listed");
        // `all` goes in as the missing permissions; `required` is what may come out as the reason.
        // Speech recognition is the difference between them.
        const QList<Type> all{Type::microphone, Type::speechRecognition, Type::accessibility};
        const QList<Type> required{Type::microphone, Type::accessibility};
        QTest::newRow("fresh installation") << "absent" << "absent" << all << true
                                            << "First launch - welcome experience" << QList<Type>{};
        // The flags are asked in order: a launch flag that is false decides before the completed
        // flag is looked at, and both decide before the permissions.
        QTest::newRow("first launch wins over a completed flag")
            << "false" << "true" << QList<Type>{} << true << "First launch - welcome experience" << QList<Type>{};
        QTest::newRow("launched but never completed, whatever the permissions")
            << "true" << "absent" << QList<Type>{} << true << "Onboarding was never completed" << QList<Type>{};
        QTest::newRow("completed flag stored false") << "true" << "false" << all << true
                                                     << "Onboarding was never completed" << QList<Type>{};
        QTest::newRow("accessibility revoked later")
            << "true" << "true" << QList<Type>{Type::accessibility} << true << "Missing permissions: accessibility"
            << QList<Type>{Type::accessibility};
        // Three permissions go in and two come out: speech recognition is left out of both the
        // text and the list.
        QTest::newRow("nothing granted lists the required two in order")
            << "true" << "true" << all << true << "Missing permissions: microphone, accessibility" << required;
        // The reason is asked for even when nothing is to be shown. With no other cause it comes
        // out as the first-launch text with an empty list, so that text alone does not mean the
        // wizard appears.
        QTest::newRow("no on-device model alone: not shown")
            << "true" << "true" << QList<Type>{Type::speechRecognition} << false
            << "First launch - welcome experience" << QList<Type>{};
        QTest::newRow("everything done: not shown")
            << "true" << "true" << QList<Type>{} << false << "First launch - welcome experience" << QList<Type>{};
    }
    void decisionAndReason() {
        QFETCH(QString, launchedBefore);
        QFETCH(QString, completed);
        QFETCH(QList<Type>, missing);
        QFETCH(bool, shows);
        QFETCH(QString, reason);
        QFETCH(QList<Type>, listed);
        TestEnvironment env;
        // "absent" leaves the key unwritten, so the tables can tell a missing flag from a stored
        // false.
        if (launchedBefore != "absent") env.defaults->set("HasLaunchedBefore", launchedBefore == "true");
        if (completed != "absent") env.defaults->set("onboardingCompleted", completed == "true");

        QCOMPARE(OnboardingService::shouldShowOnboarding(*env.defaults, missing), shows);
        const OnboardingService::OnboardingReason why = OnboardingService::getOnboardingReason(*env.defaults, missing);
        QCOMPARE(why.description(), reason);
        // Compared with `listed`, not with `missing`: the reason carries only those permissions
        // that led to it.
        QCOMPARE(why.missing, listed);
    }

    // A sound server that does not answer: a notice for a user who finished setup, the
    // wizard for one who did not.
    void decidingMissing_data() {
        QTest::addColumn<bool>("finished");
        QTest::addColumn<QList<Type>>("probed");
        QTest::addColumn<bool>("unreachable");
        QTest::addColumn<QList<Type>>("deciding");
        QTest::addColumn<bool>("shows");
        const QList<Type> mic{Type::microphone};
        // For a finished user a silent server says nothing about the microphone, so it is dropped:
        // {microphone} becomes {} and no wizard is shown.
        QTest::newRow("finished, sound server silent: no wizard") << true << mic << true << QList<Type>{} << false;
        QTest::newRow("finished, server answers without a source: the wizard")
            << true << mic << false << mic << true;
        QTest::newRow("not finished, sound server silent: the wizard") << false << mic << true << mic << true;
        // Only the microphone is forgiven. {microphone, accessibility} becomes {accessibility},
        // which is still enough to show the wizard.
        QTest::newRow("finished, silent server and no accessibility: the wizard for accessibility")
            << true << QList<Type>{Type::microphone, Type::accessibility} << true << QList<Type>{Type::accessibility}
            << true;
        QTest::newRow("finished, everything granted") << true << QList<Type>{} << false << QList<Type>{} << false;
    }
    void decidingMissing() {
        QFETCH(bool, finished);
        QFETCH(QList<Type>, probed);
        QFETCH(bool, unreachable);
        QFETCH(QList<Type>, deciding);
        QFETCH(bool, shows);
        TestEnvironment env;
        // Fixed to true so that the first-launch rule cannot decide, leaving the outcome to the
        // completed flag and the readings.
        env.defaults->set("HasLaunchedBefore", true);
        env.defaults->set("onboardingCompleted", finished);
        // Filled by position: first the missing permissions, then whether the sound server was
        // unreachable.
        const OnboardingService::PermissionReadings readings{probed, unreachable};
        const QList<Type> missing = OnboardingService::decidingMissing(*env.defaults, readings);
        QCOMPARE(missing, deciding);
        // The filtered list is passed on to the decision, the two steps chained so that the row's
        // final outcome is checked as well.
        QCOMPARE(OnboardingService::shouldShowOnboarding(*env.defaults, missing), shows);
    }

    // Each row holds the complete output. The lines are compared as a whole list, so order,
    // symbols and the three leading spaces count, and an extra or absent line fails the row.
    void printCurrentState_data() {
        QTest::addColumn<bool>("completed");
        QTest::addColumn<QList<Type>>("missing");
        QTest::addColumn<QStringList>("lines");
        // Speech recognition is reported as missing in its own line, yet the reason at the end
        // names accessibility alone.
        QTest::newRow("onboarding needed: the reason follows")
            << true << QList<Type>{Type::speechRecognition, Type::accessibility}
            << QStringList{"📊 Onboarding Service State:", "   🚀 First Launch: ❌ No",
                           "   🎬 Onboarding Completed: ✅ Yes", "   🎤 Microphone Permission: ✅ Granted",
                           "   🗣️ Speech Recognition: ❌ Missing", "   ♿ Accessibility: ❌ Missing",
                           "   🎯 Should Show Onboarding: ✅ Yes",
                           "   📝 Reason: Missing permissions: accessibility"};
        // Here speech recognition is the only gap: it is still printed as missing, but the
        // decision is no and the reason line is left out.
        QTest::newRow("no on-device model alone: not needed")
            << true << QList<Type>{Type::speechRecognition}
            << QStringList{"📊 Onboarding Service State:", "   🚀 First Launch: ❌ No",
                           "   🎬 Onboarding Completed: ✅ Yes", "   🎤 Microphone Permission: ✅ Granted",
                           "   🗣️ Speech Recognition: ❌ Missing", "   ♿ Accessibility: ✅ Granted",
                           "   🎯 Should Show Onboarding: ❌ No"};
        QTest::newRow("nothing to do: no reason line")
            << true << QList<Type>{}
            << QStringList{"📊 Onboarding Service State:", "   🚀 First Launch: ❌ No",
                           "   🎬 Onboarding Completed: ✅ Yes", "   🎤 Microphone Permission: ✅ Granted",
                           "   🗣️ Speech Recognition: ✅ Granted", "   ♿ Accessibility: ✅ Granted",
                           "   🎯 Should Show Onboarding: ❌ No"};
        QTest::newRow("never completed")
            << false << QList<Type>{Type::microphone, Type::accessibility}
            << QStringList{"📊 Onboarding Service State:", "   🚀 First Launch: ❌ No",
                           "   🎬 Onboarding Completed: ❌ No", "   🎤 Microphone Permission: ❌ Missing",
                           "   🗣️ Speech Recognition: ✅ Granted", "   ♿ Accessibility: ❌ Missing",
                           "   🎯 Should Show Onboarding: ✅ Yes", "   📝 Reason: Onboarding was never completed"};
    }
    void printCurrentState() {
        QFETCH(bool, completed);
        QFETCH(QList<Type>, missing);
        QFETCH(QStringList, lines);
        TestEnvironment env;
        env.defaults->set("HasLaunchedBefore", true);
        env.defaults->set("onboardingCompleted", completed);
        // Started after the flags are stored, so that the captured lines are those of the call
        // below.
        LogCapture log;
        OnboardingService::printCurrentState(*env.defaults, missing);
        QCOMPARE(log.lines(), lines);
    }

    // Mode keys and recordings are always set; a stored detection or mute choice is the user's.
    void firstLaunchDefaults_data() {
        // The last two columns are the values expected after setup, not values to store.
        // storedBefore tells whether the user had settings already.
        QTest::addColumn<bool>("storedBefore");
        QTest::addColumn<bool>("speechDetection");
        QTest::addColumn<bool>("mute");
        QTest::newRow("fresh installation fills every gap") << false << true << true;
        QTest::newRow("a stored false survives a reinstall") << true << false << false;
    }
    void firstLaunchDefaults() {
        QFETCH(bool, storedBefore);
        QFETCH(bool, speechDetection);
        QFETCH(bool, mute);
        TestEnvironment env;
        Defaults& d = *env.defaults;
        // Registered defaults are fallbacks and not stored values. In the fresh row both settings
        // therefore read false before setup and must still end as true, so setup has to ask
        // whether a value is stored and not merely what it reads.
        d.registerDefaults({{"SpeechDetectionEnabled", false}, {"MuteSystemVolumeDuringRecording", false}});
        if (storedBefore) {
            // These two read false just as in the fresh row, but now because they are stored, and
            // so they have to survive.
            d.set("SpeechDetectionEnabled", false);
            d.set("MuteSystemVolumeDuringRecording", false);
            // From here on the stored values are ones that setup must replace: recordings go from
            // false to true, and the mode keys from "right_option" to "function" for transcription
            // and "none" for the other four.
            d.set("keep_audio_recordings", false);
            for (const char* key : {"transcription_mode_key", "processing_mode_key", "action_mode_key",
                                    "translation_mode_key", "screen_intelligence_mode_key"})
                d.set(key, "right_option");
            d.set("RightOptionProcessingMode", 2);
        }
        LogCapture log;
        OnboardingService::setupFirstLaunchDefaults(d);

        QCOMPARE(d.boolValue("keep_audio_recordings"), std::optional(true));
        QCOMPARE(d.stringOr("transcription_mode_key"), QStringLiteral("function"));
        for (const char* key :
             {"processing_mode_key", "action_mode_key", "translation_mode_key", "screen_intelligence_mode_key"})
            QCOMPARE(d.stringOr(key), QStringLiteral("none"));
        // The key has to be gone from the store, not just reset. The row that stored 2 above is
        // the one that puts this to the test.
        QVERIFY(!d.containsStored("RightOptionProcessingMode"));
        QCOMPARE(d.boolValue("SpeechDetectionEnabled"), std::optional(speechDetection));
        QCOMPARE(d.boolValue("MuteSystemVolumeDuringRecording"), std::optional(mute));
        // The closing line has to be the last one logged, after the settings have been dealt with.
        QCOMPARE(log.lines().last(), QStringLiteral("🎉 First launch defaults configured"));
    }

    void marksAreStored() {
        TestEnvironment env;
        LogCapture log;
        OnboardingService::markFirstLaunchCompleted(*env.defaults);
        QVERIFY(log.contains(QStringLiteral("✅ First launch marked as completed")));
        // The two marks are independent: finishing the first launch must not pass for finished
        // onboarding, or the wizard would not return for a user who quit half way.
        QVERIFY(!env.defaults->containsStored("onboardingCompleted"));
        OnboardingService::markOnboardingCompleted(*env.defaults);
        // Reopens the settings so that the flags are read back from what was kept, not from the
        // object that took the writes.
        env.reopenDefaults();
        QCOMPARE(env.defaults->boolValue("HasLaunchedBefore"), std::optional(true));
        QCOMPARE(env.defaults->boolValue("onboardingCompleted"), std::optional(true));
    }

    void probeAsksTheDesktopOffTheMainThread() {
        FakePermissions permissions;
        permissions.setMicrophone(false);
        permissions.setSpeechLocales({"de-DE"});
        // Only "de-DE" is on offer, so asking for it leaves just the microphone missing, while
        // "en-US" below adds speech recognition. Accessibility was not set and is not reported.
        QCOMPARE(OnboardingService::probeMissingPermissions(permissions, "de-DE"), QList<Type>{Type::microphone});
        QCOMPARE(OnboardingService::probeMissingPermissions(permissions, "en-US"),
                 (QList<Type>{Type::microphone, Type::speechRecognition}));
        QVERIFY(permissions.log().contains("speechRecognition de-DE"));
        // The probe is called from the main thread here, yet none of its questions to the fake may
        // run there.
        QCOMPARE(permissions.mainThreadCalls(), 0);
    }

    // Start-up asks without waiting: the answer comes on the main thread after the call has
    // returned, while a probe that hangs holds no turn of the loop, and never to a context gone.
    void probingWithoutWaiting() {
        FakePermissions permissions;
        // The message is what separates the two cases: with this text a refused microphone is
        // reported as an unreachable sound server, without it as a plain missing permission.
        permissions.setMicrophone(false, AudioInput::kUnreachableText);
        // Set before the probe starts, otherwise the call could slip through before there is
        // anything to hold it.
        permissions.holdNextCallTo("microphone");
        QObject context;
        std::optional<OnboardingService::PermissionReadings> got;
        bool onMainThread = false;
        OnboardingService::probePermissions(permissions, "en-US", &context,
                                            [&](const OnboardingService::PermissionReadings& r) {
                                                got = r;
                                                onMainThread = QThread::currentThread() == qApp->thread();
                                            });
        // Declared after the fake, the context and the result variables, so it is destroyed before
        // them. An early return from a failed check thus still waits for the pool while everything
        // the probes refer to is alive.
        struct Release {
            FakePermissions& permissions;
            // Whatever fails, no probe is left running on the fake.
            ~Release() {
                // Both names are released because an early exit can happen while either of them is
                // held.
                permissions.releaseAt("microphone");
                permissions.releaseAt("accessibility");
                QThreadPool::globalInstance()->waitForDone();
            }
        } release{permissions};
        // Once this returns, the probe is known to be running and stuck, so the empty result
        // checked below cannot come from a probe that has not started or has already finished.
        QVERIFY(permissions.waitUntilHeldAt("microphone", 30000));
        QVERIFY(testing_support::drainPostedEvents());
        QVERIFY(!got);
        permissions.releaseAt("microphone");
        // The answer is delivered by the main thread's event loop, so the wait has to keep that
        // loop turning. QTRY does so, where a blocking wait would hold the answer back.
        QTRY_VERIFY_WITH_TIMEOUT(got.has_value(), 30000);
        QVERIFY(onMainThread);
        QCOMPARE(got->missing, QList<Type>{Type::microphone});
        QVERIFY(got->soundServerUnreachable);
        QCOMPARE(permissions.mainThreadCalls(), 0);

        // A server that answers without a source is not "unreachable".
        permissions.setMicrophone(false);
        // Cleared so that the wait below sees the second answer and not the one left from the
        // first probe.
        got.reset();
        OnboardingService::probePermissions(permissions, "en-US", &context,
                                            [&](const OnboardingService::PermissionReadings& r) { got = r; });
        QTRY_VERIFY_WITH_TIMEOUT(got.has_value(), 30000);
        QVERIFY(!got->soundServerUnreachable);

        bool called = false;
        {
            // Lives only in this block, so it is destroyed while the accessibility probe is still
            // held. The answer can then only come after its context has gone.
            QObject gone;
            permissions.holdNextCallTo("accessibility");
            OnboardingService::probePermissions(permissions, "en-US", &gone,
                                                [&](const OnboardingService::PermissionReadings&) { called = true; });
            QVERIFY(permissions.waitUntilHeldAt("accessibility", 30000));
        }
        // Release, wait for the pool, then drain: after these three steps a pending answer would
        // have been delivered, so `called` still being false is conclusive.
        permissions.releaseAt("accessibility");
        QThreadPool::globalInstance()->waitForDone();
        QVERIFY(testing_support::drainPostedEvents());
        QVERIFY(!called);
    }

    // A slow probe does not hold up the other two, and the answer waits for it.
    void probesRunTogether() {
        FakePermissions permissions;
        permissions.setAccessibility(false);
        // Holds whichever call comes first. The three run side by side, so the test cannot know
        // which one that will be.
        permissions.holdNextCall();
        QList<Type> missing;
        std::atomic<bool> done = false;
        // probeMissingPermissions returns only when it has its answer, so it gets a thread of its
        // own and the test stays free to watch and release the held call.
        std::thread caller([&] {
            missing = OnboardingService::probeMissingPermissions(permissions, "en-US");
            // Set after `missing` is written. The atomic store makes that write visible to the
            // main thread once it reads true, which is why `missing` is read only after `done`.
            done = true;
        });
        // Whatever fails below, the held probe is let go and the caller finishes.
        struct Release {
            FakePermissions& permissions;
            std::thread& caller;
            // Release comes before join, since the caller cannot finish while a probe is held. The
            // join itself is needed because destroying a std::thread that is still joinable ends
            // the program.
            ~Release() {
                permissions.release();
                caller.join();
            }
        } release{permissions, caller};

        // Generous bounds: on a loaded machine the pool's threads start late.
        QVERIFY(permissions.waitUntilHeld(30000));
        // Three log entries while one call is still held mean that the other two have started
        // without waiting for it.
        QTRY_COMPARE_WITH_TIMEOUT(permissions.log().size(), 3, 30000);
        // With one probe still held the answer must not be out yet, even though the others have
        // been asked.
        QVERIFY(!done);
        permissions.release();
        QTRY_VERIFY(done);
        // Accessibility was the only one refused, so the held probe's result has to be in the
        // answer without adding a false gap.
        QCOMPARE(missing, QList<Type>{Type::accessibility});
    }
};

WT_TEST(TestOnboardingService)
#include "TestOnboardingService.moc"
