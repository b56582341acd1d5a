/*
 * Drives PermissionService through a fake desktop, a hand-moved clock and captured logs, and
 * checks what it publishes, records, logs and opens. A Fixture wires the service to these parts. A
 * test sets the fake's answers, calls the service, then settles: probes run on worker threads and
 * their answers come back as posted events, so results are read only after both have drained. The
 * fake logs the probes it receives, which lets tests assert how often the desktop was asked as
 * well as what was concluded. Several tests hold a probe half way to fix the order in which
 * competing answers arrive.
 */
#include "catalogs/LanguageMapper.h"
#include "notify/PermissionService.h"
#include "support/EventDrain.h"
#include "support/FakePermissions.h"
#include "support/TestEnvironment.h"
#include "support/TestRegistry.h"

#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <QUrl>
#include <QWindow>

using Type = PermissionService::PermissionType;
using Status = PermissionService::PermissionStatus;

namespace {
// One call of the service's explanation callback, kept so a test can compare the type, title and
// text shown to the user, and count how many explanations were given.
struct Explained {
    Type type;
    QString title;
    QString text;
};

// Member order matters here. The service is built last because its dependencies point into the
// members above it, and it is destroyed first, while they still exist. Moving it up would hand it
// pointers to members not yet constructed and let running probes outlive the fake they call.
struct Fixture {
    TestEnvironment env;
    LogCapture logs;
    FakePermissions permissions;
    // Dereferences the defaults held by env, so env must stay declared above it. The service gets
    // the same defaults object, which is why a language written by a test reaches both.
    LanguageMapper languages{*env.defaults};
    QList<Explained> explained;
    QList<QUrl> pages;
    // The service gets this list through a lambda that copies it at the time of the call, so a
    // test can fill or empty it after construction and the next window operation sees the change.
    QList<PermissionService::ManagedWindow> windows;
    // The lambdas capture this, which ties the service to the address of its Fixture: keep the
    // Fixture as a local and don't copy or move it. The clock is the one in env, so delayed work
    // runs when a test advances it and real waiting plays no part.
    PermissionService service{PermissionService::Dependencies{
        &permissions, &languages, env.defaults.get(), &env.clock, [this] { return windows; },
        [this](Type type, const QString& title, const QString& text) { explained.append({type, title, text}); },
        [this](const QUrl& url) {
            // Returning true reports the page as opened, and the address test expects that result
            // from openSettingsAddress for web pages.
            pages << url;
            return true;
        }}};

    // Every probe has finished and its answer has been delivered.
    void settle() {
        // One round is not enough, because a delivered answer may start another probe: a
        // completion can ask for the next check, and a request can read again. Waiting for the
        // workers comes first so that their answers are already posted when the events are
        // drained. The loop has no early exit; ten rounds bound the longest chain a test can
        // build.
        for (int round = 0; round < 10; ++round) {
            service.workers().waitForDone();
            // qFail is called directly and only records the failure. Control stays in this helper,
            // so the calling test runs on until one of its own checks returns.
            if (!testing_support::drainPostedEvents()) QTest::qFail("posted work never settled", __FILE__, __LINE__);
        }
    }
    // Turns the asynchronous request into a plain return value. It leaves the clock alone, so the
    // delayed re-checks that a request schedules stay pending and their probes do not show up in
    // the log yet.
    Status request(Type type) {
        std::optional<Status> result;
        service.requestPermission(type, [&](Status s) { result = s; });
        settle();
        if (!result) QTest::qFail("the request never answered", __FILE__, __LINE__);
        // If no answer came, `checking` is returned. No test expects it as a final answer, so the
        // caller's comparison fails too instead of passing by chance.
        return result.value_or(Status::checking);
    }
    // An absent key reads as false, so this can't tell a removed record from one set to false.
    // Tests that care about removal look at isValid() instead.
    bool recorded(const QString& key) const { return env.defaults->value(key).toBool(); }
};

// Joins the captured log for the message of a failed QVERIFY2, so a missing line can be compared
// with what was really logged.
QString logged(const Fixture& f) { return f.logs.lines().join(u'\n'); }
}  // namespace

// Qt Test runs each private slot as a test, and a slot with the same name plus `_data` supplies
// its rows. Tests that need a service build their own Fixture, so records, clock and log start
// fresh for each row.
class TestPermissionService : public QObject {
    Q_OBJECT
private slots:
    void aNewServiceHoldsAllFiveTypes() {
        Fixture f;
        QCOMPARE(f.service.status().size(), 5);
        for (Type type : {Type::microphone, Type::speechRecognition, Type::accessibility, Type::screenRecording})
            QCOMPARE(f.service.statusOf(type), Status::notDetermined);
        // Nothing guards it here, so voice actions are never blocked by it.
        QCOMPARE(f.service.statusOf(Type::automation), Status::authorized);
        // Construction alone starts no check; the flag changes only after
        // performInitialStatusCheck has gathered its answers.
        QVERIFY(!f.service.isInitialCheckComplete());
        QVERIFY(!f.service.needsRestartForScreenRecording());
        QCOMPARE(PermissionService::allCases(), (QList<Type>{Type::microphone, Type::speechRecognition,
                                                             Type::accessibility, Type::automation,
                                                             Type::screenRecording}));
    }

    // The speech entry answers for one language's model: once it has been read, a
    // language or accent with another locale is read again.
    void languageChangeReadsSpeechAgain_data() {
        // The probes column holds the whole expected fake log, so it proves both that a new locale
        // is read and that nothing extra is. Only en-US has a model in this test: German then
        // English gives de-DE denied followed by en-US authorized, while a British accent gives
        // en-GB and ends denied.
        QTest::addColumn<QString>("language");
        QTest::addColumn<bool>("readFirst");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QStringList>("probes");
        QTest::addColumn<Status>("expected");
        QTest::newRow("German read, English chosen: authorized")
            << "German" << true << "SelectedLanguage" << "English"
            << QStringList{"speechRecognition de-DE", "speechRecognition en-US"} << Status::authorized;
        QTest::newRow("an accent with another locale is read again")
            << "English" << true << "SelectedLanguageAccent" << "British English"
            << QStringList{"speechRecognition en-US", "speechRecognition en-GB"} << Status::denied;
        QTest::newRow("the same language again is not read")
            << "German" << true << "SelectedLanguage" << "German" << QStringList{"speechRecognition de-DE"}
            << Status::denied;
        // With no earlier reading there is nothing to replace, so the change starts no probe and
        // the status stays notDetermined. This also shows that changing the language does not
        // begin checking by itself.
        QTest::newRow("never read: the first check reads the language then")
            << "German" << false << "SelectedLanguage" << "English" << QStringList{} << Status::notDetermined;
        QTest::newRow("another setting is no language")
            << "German" << true << "VADThreshold" << "0.5" << QStringList{"speechRecognition de-DE"}
            << Status::denied;
    }
    void languageChangeReadsSpeechAgain() {
        QFETCH(QString, language);
        QFETCH(bool, readFirst);
        QFETCH(QString, key);
        QFETCH(QString, value);
        QFETCH(QStringList, probes);
        QFETCH(Status, expected);
        Fixture f;
        f.permissions.setSpeechLocales(QStringList{"en-US"});
        f.env.defaults->set("SelectedLanguage", language);
        // The first reading must be settled before the setting changes. Otherwise the change would
        // meet a check still under way, and the row would no longer test a finished entry being
        // read again.
        if (readFirst) {
            f.service.checkStatus(Type::speechRecognition);
            f.settle();
        }
        // No check is called here: writing the setting has to be enough for the service to notice
        // and, when the locale differs, to probe again.
        f.env.defaults->set(key, value);
        f.settle();
        QCOMPARE(f.permissions.log(), probes);
        QCOMPARE(f.service.statusOf(Type::speechRecognition), expected);
    }

    void checkPublishesTheDecision_data() {
        // Each row gives one desktop state and the decision that follows from it. Accessibility
        // and screen recording depend on `askedBefore` as well: unavailable and never asked stays
        // notDetermined, unavailable after a request becomes denied. The microphone and speech
        // rows show denial without any record.
        QTest::addColumn<Type>("type");
        QTest::addColumn<QString>("language");
        QTest::addColumn<bool>("available");
        QTest::addColumn<bool>("askedBefore");
        QTest::addColumn<Status>("expected");
        QTest::addColumn<QStringList>("probes");
        QTest::addColumn<QString>("reason");

        QTest::newRow("microphone with a default source")
            << Type::microphone << "" << true << false << Status::authorized << QStringList{"microphone"} << "";
        QTest::newRow("microphone without one is denied, never restricted")
            << Type::microphone << "" << false << false << Status::denied << QStringList{"microphone"}
            << "No input source on the sound server";
        QTest::newRow("speech asks for English as en-US")
            << Type::speechRecognition << "" << true << false << Status::authorized
            << QStringList{"speechRecognition en-US"} << "";
        QTest::newRow("speech for French has no model")
            << Type::speechRecognition << "French" << true << false << Status::denied
            << QStringList{"speechRecognition fr-FR"} << "No on-device speech model for fr-FR";
        QTest::newRow("accessibility available")
            << Type::accessibility << "" << true << false << Status::authorized << QStringList{"accessibility"} << "";
        QTest::newRow("accessibility unavailable, never asked")
            << Type::accessibility << "" << false << false << Status::notDetermined << QStringList{"accessibility"}
            << "No X11 display with the XInput2 and XTest extensions";
        QTest::newRow("accessibility unavailable, asked before")
            << Type::accessibility << "" << false << true << Status::denied << QStringList{"accessibility"}
            << "No X11 display with the XInput2 and XTest extensions";
        QTest::newRow("screen readable")
            << Type::screenRecording << "" << true << false << Status::authorized << QStringList{"screenCapture"}
            << "";
        QTest::newRow("screen unreadable, never asked")
            << Type::screenRecording << "" << false << false << Status::notDetermined
            << QStringList{"screenCapture"} << "The screen cannot be captured";
        QTest::newRow("screen unreadable, asked before")
            << Type::screenRecording << "" << false << true << Status::denied << QStringList{"screenCapture"}
            << "The screen cannot be captured";
        // The row sets `available` to false and expects authorized all the same, with an empty
        // probe log: the answer for automation does not depend on the desktop.
        QTest::newRow("automation needs no probe")
            << Type::automation << "" << false << true << Status::authorized << QStringList{} << "";
    }
    void checkPublishesTheDecision() {
        QFETCH(Type, type);
        QFETCH(QString, language);
        QFETCH(bool, available);
        QFETCH(bool, askedBefore);
        QFETCH(Status, expected);
        QFETCH(QStringList, probes);
        QFETCH(QString, reason);

        Fixture f;
        // The setting is written only for rows that name a language. The others show that the
        // default leads to the en-US model.
        if (!language.isEmpty()) f.env.defaults->set("SelectedLanguage", language);
        f.permissions.setMicrophone(available);
        f.permissions.setAccessibility(available);
        f.permissions.setScreenCapture(available);
        // fr-FR is left out on purpose for the French row. The `available` column does not touch
        // speech, whose outcome depends only on this list and the chosen language.
        f.permissions.setSpeechLocales(QStringList{"en-US", "de-DE"});
        // Both records are set whatever the row's type, before the check starts, since the
        // decision reads them when it tells a refusal from a question not yet put.
        if (askedBefore) {
            f.env.defaults->set(PermissionService::accessibilityRequestedKey, true);
            f.env.defaults->set(PermissionService::screenRecordingRequestedKey, true);
        }

        // The direct connection runs the lambda on whichever thread emits the signal. A default
        // connection would queue the call to this object's thread and hide an emission from a
        // worker.
        QList<bool> onMainThread;
        connect(
            &f.service, &PermissionService::statusChanged, this,
            [&] { onMainThread << (QThread::currentThread() == thread()); }, Qt::DirectConnection);
        QSignalSpy changes(&f.service, &PermissionService::statusChanged);
        // Saved before the check because the expected number of signals and the expected log line
        // both depend on it. It is authorized for automation and notDetermined for the other
        // types.
        const Status before = f.service.statusOf(type);
        bool done = false;
        f.service.checkStatus(type, [&] { done = true; });
        // A check never publishes `checking`, and never answers inside the call.
        QCOMPARE(f.service.statusOf(type), before);
        // Even automation, which needs no probe, must answer later. Callers can therefore rely on
        // their completion running after checkStatus has returned.
        QVERIFY(!done);
        QTRY_VERIFY(done);
        // Settling once more after the completion gives a second, unwanted publication time to
        // arrive before the signals are counted.
        f.settle();

        QCOMPARE(f.service.statusOf(type), expected);
        QCOMPARE(f.service.reason(type), reason);
        // Only a change is published.
        QCOMPARE(changes.size(), before == expected ? 0 : 1);
        QVERIFY(!onMainThread.contains(false));
        QCOMPARE(f.permissions.log(), probes);
        // A probe may block, so none of them may run on the main thread; the fake counts those
        // that do.
        QCOMPARE(f.permissions.mainThreadCalls(), 0);
        if (before != expected)
            QVERIFY2(f.logs.contains("📊 PermissionService: Status for " + PermissionService::displayName(type) +
                                     " changed: " + PermissionService::rawValue(before) + " -> " +
                                     PermissionService::rawValue(expected)),
                     qPrintable(logged(f)));
        else
            QVERIFY(!f.logs.anyStartsWith("📊"));
    }

    // Switching the bus on changes the user's desktop, which is reserved for an explicit request.
    // The single check and the full check are both run, as either could reach the switch by its
    // own path.
    void aCheckNeverTurnsTheAccessibilityBusOn() {
        Fixture f;
        f.permissions.setAccessibilityBusOff();
        f.service.checkStatus(Type::accessibility);
        f.service.checkAllStatuses();
        f.settle();
        QCOMPARE(f.service.statusOf(Type::accessibility), Status::notDetermined);
        QCOMPARE(f.service.reason(Type::accessibility), QString("Assistive technologies are switched off"));
        QVERIFY(!f.permissions.log().contains("enableAccessibilityBus"));
    }

    void theInitialCheckCompletesOnceAllFiveAreIn() {
        Fixture f;
        f.permissions.setMicrophone(false);
        // Stops the first probe that arrives, whichever type it belongs to. Four types probe the
        // desktop, so the others can finish while one is still missing.
        f.permissions.holdNextCall();
        QSignalSpy completed(&f.service, &PermissionService::initialCheckCompleted);
        f.service.performInitialStatusCheck();
        QVERIFY(f.permissions.waitUntilHeld());
        // Delivers what has been posted so far. Without it the flag would be false merely because
        // no answer had been handled yet, and the next check would prove nothing.
        QVERIFY(testing_support::drainPostedEvents());
        QVERIFY(!f.service.isInitialCheckComplete());
        f.permissions.release();
        QTRY_VERIFY(f.service.isInitialCheckComplete());
        // The signal fires once for the whole check, not once per type. The microphone was set to
        // fail, so a denied answer counts towards completion just as an authorized one does.
        QCOMPARE(completed.size(), 1);
        QCOMPARE(f.service.statusOf(Type::microphone), Status::denied);
        QCOMPARE(f.service.statusOf(Type::speechRecognition), Status::authorized);
        QCOMPARE(f.logs.lines().first(), QString("🔍 PermissionService: Starting initial permission check..."));
        QVERIFY(f.logs.contains("✅ PermissionService: Initial permission check complete"));
        // The initial check logs no changes and prints no report.
        QVERIFY(!f.logs.anyStartsWith("📊"));
        QVERIFY(!f.logs.anyStartsWith("\n📊"));
    }

    void theFullCheckPublishesAllFiveAndPrintsTheReport() {
        Fixture f;
        // Two failures give the report its three kinds of line: the microphone is denied, the
        // screen stays notDetermined as it was never asked for, and the rest are authorized.
        f.permissions.setMicrophone(false);
        f.permissions.setScreenCapture(false);
        QSignalSpy changes(&f.service, &PermissionService::statusChanged);
        bool done = false;
        f.service.checkAllStatuses([&] { done = true; });
        QTRY_VERIFY(done);
        f.settle();
        // Every entry is written, changed or not.
        QCOMPARE(changes.size(), 5);
        QVERIFY(f.logs.contains("📊 PermissionService: Microphone changed: notDetermined -> denied"));
        QVERIFY(!f.logs.anyStartsWith("📊 PermissionService: Automation changed"));
        QVERIFY(!f.logs.anyStartsWith("📊 PermissionService: Screen Recording changed"));

        const int start = f.logs.lines().indexOf("\n📊 === Full Permission Status Report ===");
        QVERIFY2(start >= 0, qPrintable(logged(f)));
        // The report is ten log entries: the heading, three lines on the application, one line for
        // each of the five types, and the closing rule. The heading's leading newline and the
        // rule's trailing one are part of their entries, so they don't add to the count.
        const QStringList report = f.logs.lines().mid(start, 10);
        QCOMPARE(report.size(), 10);
        QCOMPARE(report.at(1), QString("   📋 Plist Bundle ID: com.wispertail.app"));
        QVERIFY(report.at(2).startsWith("   🔐 Build: "));
        QCOMPARE(report.at(3), "   📂 Executable: " + QCoreApplication::applicationFilePath());
        QCOMPARE(report.mid(4, 5), (QStringList{"   ❌ Microphone: denied", "   ✅ Speech Recognition: authorized",
                                                "   ✅ Accessibility: authorized",
                                                "   ✅ Automation: Not needed on Linux",
                                                "   ⚠️ Screen Recording: notDetermined"}));
        QCOMPARE(report.at(9), QString(38, u'=') + u'\n');
    }

    void requestPublishesCheckingThenItsResult_data() {
        QTest::addColumn<Type>("type");
        // Picks the desktop state: "none" makes the microphone, accessibility and the screen
        // unavailable, "busOff" switches off only the accessibility bus, and any other word keeps
        // the fake's initial state, in which they are available.
        QTest::addColumn<QString>("setup");
        QTest::addColumn<Status>("expected");
        QTest::addColumn<QString>("recordedKey");
        QTest::addColumn<QStringList>("probes");

        QTest::newRow("microphone missing is denied")
            << Type::microphone << "none" << Status::denied << "" << QStringList{"microphone"};
        // The three probes are the whole procedure: read and find the bus off, switch it on, then
        // read again. The second reading decides the answer, so a switch that had no effect would
        // not be reported as a grant.
        QTest::newRow("accessibility with the bus switch off turns it on")
            << Type::accessibility << "busOff" << Status::authorized << PermissionService::accessibilityRequestedKey
            << QStringList{"accessibility", "enableAccessibilityBus", "accessibility"};
        // The bus is not the obstacle here, so no attempt to switch it on is expected and one
        // reading settles the matter. The record is still written, which is what turns
        // notDetermined into denied.
        QTest::newRow("accessibility without the extensions is denied and recorded")
            << Type::accessibility << "none" << Status::denied << PermissionService::accessibilityRequestedKey
            << QStringList{"accessibility"};
        QTest::newRow("screen already readable writes no record")
            << Type::screenRecording << "all" << Status::authorized << "" << QStringList{"screenCapture"};
        // The screen is tried twice, before and after the record is written. When the first try
        // succeeds, as in the row above, the request ends there and leaves no record.
        QTest::newRow("screen unreadable is denied and recorded")
            << Type::screenRecording << "none" << Status::denied << PermissionService::screenRecordingRequestedKey
            << QStringList{"screenCapture", "screenCapture"};
        QTest::newRow("automation needs nothing")
            << Type::automation << "none" << Status::authorized << "" << QStringList{};
    }
    void requestPublishesCheckingThenItsResult() {
        QFETCH(Type, type);
        QFETCH(QString, setup);
        QFETCH(Status, expected);
        QFETCH(QString, recordedKey);
        QFETCH(QStringList, probes);

        Fixture f;
        if (setup == "none") {
            f.permissions.setMicrophone(false);
            f.permissions.setAccessibility(false);
            f.permissions.setScreenCapture(false);
        } else if (setup == "busOff") {
            f.permissions.setAccessibilityBusOff();
        }
        QList<Status> published;
        // Filters by type so that publications for other entries can't disturb the sequence. The
        // signals are gathered before the request starts, since `checking` may be published inside
        // the call.
        connect(&f.service, &PermissionService::statusChanged, this, [&](Type t, Status s) {
            if (t == type) published << s;
        });
        QCOMPARE(f.request(type), expected);
        // Unlike a check, a request shows `checking` first. It does so for automation too,
        // although that goes from authorized to checking and back to authorized.
        QCOMPARE(published, (QList<Status>{Status::checking, expected}));
        QCOMPARE(f.permissions.log(), probes);
        // Compares every key with the row's own, so a record written under the wrong type's key
        // fails as well as a missing one.
        for (const QString& key : {PermissionService::accessibilityRequestedKey,
                                   PermissionService::screenRecordingRequestedKey,
                                   PermissionService::automationRequestedKey})
            QCOMPARE(f.recorded(key), key == recordedKey);
        // A restart never helps here.
        QVERIFY(!f.service.needsRestartForScreenRecording());
        const QString name = PermissionService::displayName(type);
        QVERIFY(f.logs.contains("🎬 PermissionService: Requesting permission for " + name + "..."));
        QVERIFY(f.logs.contains("✅ PermissionService: Permission request for " + name + " completed: " +
                                PermissionService::rawValue(expected)));
    }

    // Follows one request along the hand-moved clock. Probes run at 0 ms, 2000 ms and 5000 ms,
    // giving log sizes of 1, 2 and 3, and none follow after that.
    void aGrantAfterTheRequestArrivesWithTheDelayedRecheck() {
        Fixture f;
        f.permissions.setAccessibility(false);
        QCOMPARE(f.service.statusOf(Type::accessibility), Status::notDetermined);
        QCOMPARE(f.request(Type::accessibility), Status::denied);
        QVERIFY(f.recorded(PermissionService::accessibilityRequestedKey));

        // One millisecond short of the first re-check. Stopping at 1999 and then adding 1 pins the
        // delay exactly; a single jump to 2000 would also accept a shorter one.
        f.env.clock.advance(1999);
        f.settle();
        QCOMPARE(f.permissions.log().size(), 1);
        f.env.clock.advance(1);
        f.settle();
        QCOMPARE(f.permissions.log().size(), 2);
        QVERIFY(f.logs.contains("🔄 PermissionService: Delayed re-check for Accessibility..."));
        // The re-check finds accessibility still unavailable. It reads as denied, not
        // notDetermined, because the request left its record.
        QCOMPARE(f.service.statusOf(Type::accessibility), Status::denied);

        f.env.clock.advance(1000);  // 3 s after the request the desktop allows it
        f.permissions.setAccessibility(true);
        // The clock now stands at 2000 + 1000 + 1999 = 4999 ms. The grant is already in place but
        // has not been noticed, since only the re-check at 5000 ms reads it.
        f.env.clock.advance(1999);
        f.settle();
        QCOMPARE(f.service.statusOf(Type::accessibility), Status::denied);
        f.env.clock.advance(1);
        f.settle();
        QCOMPARE(f.service.statusOf(Type::accessibility), Status::authorized);
        QCOMPARE(f.permissions.log().size(), 3);
        // Another minute brings no probe: the re-checks are two single shots, not a poll. A later
        // grant has to be found by some other check.
        f.env.clock.advance(60000);
        f.settle();
        QCOMPARE(f.permissions.log().size(), 3);
    }

    void openSettingsStartsTheToolOrExplains_data() {
        QTest::addColumn<Type>("type");
        QTest::addColumn<bool>("installed");
        // A row expects either a started tool or an explanation, not both. Only the sound and
        // accessibility tools exist in these rows, so speech and screen recording explain
        // themselves even when both are installed.
        QTest::addColumn<QList<SettingsTool>>("opened");
        QTest::addColumn<QString>("explanation");

        QTest::newRow("sound tool installed") << Type::microphone << true << QList<SettingsTool>{SettingsTool::sound}
                                              << "";
        // The explanation joins two parts: the reason left by the last check, then the fixed
        // advice for the type. The reason has no full stop of its own, so one is added between
        // them.
        QTest::newRow("sound tool missing")
            << Type::microphone << false << QList<SettingsTool>{}
            << "No input source on the sound server. " + PermissionService::settingsExplanation(Type::microphone);
        QTest::newRow("accessibility tool installed")
            << Type::accessibility << true << QList<SettingsTool>{SettingsTool::accessibility} << "";
        QTest::newRow("speech has no tool")
            << Type::speechRecognition << true << QList<SettingsTool>{}
            << "No on-device speech model for en-US. " +
                   PermissionService::settingsExplanation(Type::speechRecognition);
        QTest::newRow("screen has no tool") << Type::screenRecording << true << QList<SettingsTool>{}
                                            << "The screen cannot be captured. " +
                                                   PermissionService::settingsExplanation(Type::screenRecording);
    }
    void openSettingsStartsTheToolOrExplains() {
        QFETCH(Type, type);
        QFETCH(bool, installed);
        QFETCH(QList<SettingsTool>, opened);
        QFETCH(QString, explanation);

        Fixture f;
        f.permissions.setMicrophone(false);
        f.permissions.setSpeechLocales({});
        f.permissions.setScreenCapture(false);
        // This check must be settled before the settings are opened, because it stores the reason
        // with which the explanation begins.
        f.service.checkStatus(type);
        f.settle();
        if (installed) f.permissions.setInstalledTools({SettingsTool::sound, SettingsTool::accessibility});
        // Taken after the first check, so the later comparisons count only the probes caused by
        // opening the settings.
        const int probes = f.permissions.log().size();

        f.service.openSystemSettings(type);
        // Exactly one of the two happens.
        QCOMPARE(f.permissions.openedTools(), opened);
        QCOMPARE(f.explained.size(), explanation.isEmpty() ? 0 : 1);
        if (!explanation.isEmpty()) {
            QCOMPARE(f.explained.first().type, type);
            QCOMPARE(f.explained.first().title, PermissionService::displayName(type) + " Permission");
            QCOMPARE(f.explained.first().text, explanation);
        }
        // Two seconds after the call everything is checked again, to pick up what the user changed
        // meanwhile. It happens whether a tool was started or only an explanation shown.
        f.env.clock.advance(1999);
        f.settle();
        QCOMPARE(f.permissions.log().size(), probes);
        f.env.clock.advance(1);
        f.settle();
        QCOMPARE(f.permissions.log().size(), probes + 4);  // the full check; automation needs no probe
        QVERIFY(f.logs.contains("\n📊 === Full Permission Status Report ==="));
    }

    // The advice is useful only if it says what to install or which session to use, so these words
    // are pinned while the rest of the text may change freely.
    void theSpeechExplanationNamesThePackage() {
        QVERIFY(PermissionService::settingsExplanation(Type::speechRecognition).contains("pocketsphinx-en-us"));
        QVERIFY(PermissionService::settingsExplanation(Type::screenRecording).contains("X11 session"));
    }

    void settingsAddressesOpenOnlyWhatTheyMay_data() {
        // Rows cover the two accepted kinds of address: the application's own scheme with a known
        // type name, and web pages over http or https. Anything else must return false with no
        // page opened and no explanation given.
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("opens");
        QTest::addColumn<QString>("page");
        QTest::addColumn<int>("explained");

        // Counts as opened even though speech has no tool to start: the explanation is the
        // outcome, so the result is true with one explanation and no page.
        QTest::newRow("the speech settings address") << "wispertail-settings:speechRecognition" << true << "" << 1;
        QTest::newRow("an https page") << "https://example.com/help" << true << "https://example.com/help" << 0;
        QTest::newRow("an http page") << "http://example.com/" << true << "http://example.com/" << 0;
        QTest::newRow("an unknown settings type") << "wispertail-settings:camera" << false << "" << 0;
        QTest::newRow("another platform's privacy page")
            << "x-apple.systempreferences:com.apple.preference.security" << false << "" << 0;
        QTest::newRow("a local file") << "file:///etc/passwd" << false << "" << 0;
        QTest::newRow("not an address") << "not a url" << false << "" << 0;
    }
    void settingsAddressesOpenOnlyWhatTheyMay() {
        QFETCH(QString, address);
        QFETCH(bool, opens);
        QFETCH(QString, page);
        QFETCH(int, explained);
        Fixture f;
        QCOMPARE(f.service.openSettingsAddress(address), opens);
        // Compares the whole list of pages, so a refused address that still reached the page
        // opener would be caught even if the call returned false.
        QCOMPARE(f.pages, page.isEmpty() ? QList<QUrl>{} : QList<QUrl>{QUrl(page)});
        QCOMPARE(f.explained.size(), explained);
    }

    void resetForgetsTheRecordsAndRechecks() {
        Fixture f;
        f.permissions.setAccessibility(false);
        f.permissions.setScreenCapture(false);
        // Real requests are used to leave two of the records. Asking for automation leaves none,
        // so that key is set by hand to show that the reset removes it as well.
        f.request(Type::accessibility);
        f.request(Type::screenRecording);
        f.env.defaults->set(PermissionService::automationRequestedKey, true);
        // The full check brings the microphone to authorized. Without it the later notDetermined
        // would prove nothing, as that is also the value of a new service.
        f.service.checkAllStatuses();
        f.settle();
        QCOMPARE(f.service.statusOf(Type::microphone), Status::authorized);
        // Clears the log so that the lines searched below can only come from the reset and the
        // check that follows it.
        f.logs.clear();

        f.service.resetAllPermissions();
        // Read straight after the call with no settling: the table is reset inside
        // resetAllPermissions itself, and only the new check is delayed.
        for (Type type : {Type::microphone, Type::speechRecognition, Type::accessibility, Type::screenRecording})
            QCOMPARE(f.service.statusOf(type), Status::notDetermined);
        QCOMPARE(f.service.statusOf(Type::automation), Status::authorized);
        for (const QString& key : {PermissionService::accessibilityRequestedKey,
                                   PermissionService::screenRecordingRequestedKey,
                                   PermissionService::automationRequestedKey})
            QVERIFY(!f.env.defaults->value(key).isValid());
        QVERIFY(!f.logs.anyStartsWith("    2. Run: tccutil"));

        // The check after a reset waits 500 ms. The requests above also scheduled re-checks, but
        // those need 2000 ms, so they can't be what restores the microphone here.
        f.env.clock.advance(499);
        f.settle();
        QCOMPARE(f.service.statusOf(Type::microphone), Status::notDetermined);
        f.env.clock.advance(1);
        f.settle();
        QCOMPARE(f.service.statusOf(Type::microphone), Status::authorized);
        // The records are gone, so the unavailable ones read as never asked.
        QCOMPARE(f.service.statusOf(Type::accessibility), Status::notDetermined);
        QCOMPARE(f.service.statusOf(Type::screenRecording), Status::notDetermined);
        // A reset can't take back what the desktop allows, so the types found available again are
        // listed. The two lines directly below the heading are compared, in the order of
        // allCases().
        const int listed = f.logs.lines().indexOf(
            "⚠️  The following permissions show as 'Granted' because the desktop still allows them:");
        QVERIFY2(listed >= 0, qPrintable(logged(f)));
        QCOMPARE(f.logs.lines().mid(listed + 1, 2), (QStringList{"    - Microphone", "    - Speech Recognition"}));
    }

    // With the four probed types unavailable, the delayed check reports success. Automation is
    // still authorized at that point, so it must not count as a permission that survived the
    // reset.
    void resetWithNothingGrantedSaysSo() {
        Fixture f;
        f.permissions.setMicrophone(false);
        f.permissions.setSpeechLocales({});
        f.permissions.setAccessibility(false);
        f.permissions.setScreenCapture(false);
        f.service.resetAllPermissions();
        f.env.clock.advance(500);
        f.settle();
        QVERIFY2(f.logs.contains("✅ All permissions successfully reset!"), qPrintable(logged(f)));
    }

    // Onboarding flags and permission records share the same defaults, so this reset has to pick
    // its keys. Dropping the accessibility record as well would turn a later denied into
    // notDetermined.
    void resetOnboardingStateRemovesOnlyTheOnboardingFlags() {
        Fixture f;
        for (const char* key : {"onboardingCompleted", "HasLaunchedBefore", "OnboardingAccessibilityWasGranted"})
            f.env.defaults->set(key, true);
        f.env.defaults->set(PermissionService::accessibilityRequestedKey, true);
        QSignalSpy changes(&f.service, &PermissionService::statusChanged);
        f.service.resetOnboardingState();
        for (const char* key : {"onboardingCompleted", "HasLaunchedBefore", "OnboardingAccessibilityWasGranted"})
            QVERIFY(!f.env.defaults->value(key).isValid());
        QVERIFY(f.recorded(PermissionService::accessibilityRequestedKey));
        QCOMPARE(changes.size(), 0);
        // The whole log is compared, so any further step that logs something, such as a check,
        // would fail here.
        QCOMPARE(f.logs.lines(), (QStringList{"🔄 PermissionService: Resetting onboarding state...",
                                            "✅ Onboarding state reset. Restart the app to see onboarding again."}));
    }

    void theOnboardingWindowStepsBackAndReturns() {
        Fixture f;
        QWindow window;
        // The window starts on top so that lowering has a flag to clear. No operation in this test
        // sets that flag again.
        window.setFlags(Qt::Window | Qt::WindowStaysOnTopHint);
        f.windows = {{&window, "OnboardingWindow"}};

        // Lowering and restoring treat hidden windows differently: lowering clears the flag
        // whatever the visibility, while restoring looks only at visible ones.
        f.service.lowerOnboardingWindowLevel();  // hidden windows are lowered too
        QVERIFY(!(window.flags() & Qt::WindowStaysOnTopHint));
        f.service.restoreOnboardingWindowLevel();  // a hidden one stays where it is
        QVERIFY(!(window.flags() & Qt::WindowStaysOnTopHint));
        window.show();
        // Drops the lines of the earlier lower and restore calls, so the first two entries
        // compared below belong to the activation.
        f.logs.clear();
        f.service.applicationBecameActive();
        // Back in front, but not floating: it must not cover the sign-in window or an alert.
        QVERIFY(!(window.flags() & Qt::WindowStaysOnTopHint));
        QCOMPARE(f.logs.lines().mid(0, 2), (QStringList{"🪟 PermissionService: Restoring onboarding window level",
                                                      "   ✅ Restored window level for: OnboardingWindow"}));
        f.settle();
        // Becoming active also starts a full check, as the user may be coming back from the
        // settings. It needs no clock advance, unlike the check that follows opening them.
        QVERIFY(f.logs.contains("\n📊 === Full Permission Status Report ==="));

        // With no windows the lowering step is still announced, but no line for a single window
        // may follow.
        f.windows.clear();
        f.logs.clear();
        f.service.openSystemSettings(Type::microphone);
        QCOMPARE(f.logs.lines().first(),
                 QString("🪟 PermissionService: Lowering onboarding window level for settings visibility"));
        QVERIFY(!f.logs.anyStartsWith("   ✅ Lowered"));
    }

    // Two checks of the same type overlap and the second finishes first. The entry must follow the
    // check that started last, not the answer that arrived last.
    void aNewerCheckWinsOverAnOlderOneStillRunning() {
        Fixture f;
        f.permissions.setMicrophone(false);
        // The held probe keeps the answer that was set when it began, so the older check carries
        // "no microphone" even after the source appears.
        f.permissions.holdNextCall();
        QStringList calls;
        f.service.checkStatus(Type::microphone, [&] {
            calls << "older " + PermissionService::rawValue(f.service.statusOf(Type::microphone));
        });
        QVERIFY(f.permissions.waitUntilHeld());

        // The source appears; the second check answers first.
        f.permissions.setMicrophone(true);
        f.service.checkStatus(Type::microphone, [&] {
            calls << "newer " + PermissionService::rawValue(f.service.statusOf(Type::microphone));
        });
        // The newer answer completes both callers, in the order they asked. The older one does not
        // wait for its own probe: it reports "older authorized" while that probe is still held.
        QTRY_COMPARE(calls, (QStringList{"older authorized", "newer authorized"}));

        // Created only now, so it counts just what the late answer causes. That answer is dropped:
        // no signal, no change of status and no second call of either completion.
        QSignalSpy changes(&f.service, &PermissionService::statusChanged);
        f.permissions.release();
        f.settle();
        QCOMPARE(f.service.statusOf(Type::microphone), Status::authorized);
        QCOMPARE(changes.size(), 0);
        QCOMPARE(calls.size(), 2);
    }

    // Calls back into the service from inside a completion, for the type just answered and for
    // another one. Neither the nested check nor the nested request may be lost or folded into the
    // answer being delivered.
    void completionsCanChainTheNextCheck() {
        Fixture f;
        QStringList calls;
        const auto seen = [&](Type type) { return PermissionService::rawValue(f.service.statusOf(type)); };
        f.service.checkStatus(Type::microphone, [&] {
            calls << "microphone " + seen(Type::microphone);
            f.service.checkStatus(Type::microphone, [&] { calls << "microphone again " + seen(Type::microphone); });
            f.service.requestPermission(Type::accessibility,
                                        [&](Status s) { calls << "accessibility " + PermissionService::rawValue(s); });
        });
        QTRY_COMPARE(calls.size(), 3);
        f.settle();
        // The nested check and request run on workers, so their order is not fixed and the list is
        // sorted before comparing. "microphone again" comes before "microphone authorized" because
        // g sorts before u.
        calls.sort();
        QCOMPARE(calls, (QStringList{"accessibility authorized", "microphone again authorized",
                                     "microphone authorized"}));
    }
    // A check that starts while a request's probe runs (Check All, the re-check after a
    // reset, an activation) takes the table, but the request still answers with what its
    // own probe found.
    void aRequestAnswersWithItsOwnProbe_data() {
        QTest::addColumn<Type>("type");
        QTest::addColumn<bool>("availableForTheRequest");
        QTest::addColumn<bool>("availableForTheCheck");
        QTest::addColumn<bool>("fullCheck");
        // `answered` is what the request's callback receives and `kept` is what the table holds at
        // the end. They differ when the desktop changes in between: a microphone present for the
        // request but gone for the check gives authorized and denied.
        QTest::addColumn<Status>("answered");
        QTest::addColumn<Status>("kept");
        QTest::newRow("microphone, a check finds the same") << Type::microphone << true << true << false
                                                             << Status::authorized << Status::authorized;
        QTest::newRow("microphone, Check All finds the same") << Type::microphone << true << true << true
                                                               << Status::authorized << Status::authorized;
        QTest::newRow("microphone gone before the check") << Type::microphone << true << false << false
                                                          << Status::authorized << Status::denied;
        QTest::newRow("microphone back before Check All") << Type::microphone << false << true << true
                                                          << Status::denied << Status::authorized;
        QTest::newRow("accessibility, Check All finds the same") << Type::accessibility << true << true << true
                                                                  << Status::authorized << Status::authorized;
    }
    void aRequestAnswersWithItsOwnProbe() {
        QFETCH(Type, type);
        QFETCH(bool, availableForTheRequest);
        QFETCH(bool, availableForTheCheck);
        QFETCH(bool, fullCheck);
        QFETCH(Status, answered);
        QFETCH(Status, kept);

        Fixture f;
        const auto setAvailable = [&](bool available) {
            if (type == Type::microphone) f.permissions.setMicrophone(available);
            else f.permissions.setAccessibility(available);
        };
        setAvailable(availableForTheRequest);
        // Holds just one call, the request's. The check started later passes through on another
        // worker and finishes while the request is still waiting.
        f.permissions.holdNextCall();
        std::optional<Status> result;
        f.service.requestPermission(type, [&](Status s) { result = s; });
        QVERIFY(f.permissions.waitUntilHeld());

        // Changed only once the request's probe is known to be held. Doing it earlier could let
        // that probe see the second state, and both columns would then describe the same reading.
        setAvailable(availableForTheCheck);
        bool checked = false;
        if (fullCheck) f.service.checkAllStatuses([&] { checked = true; });
        else f.service.checkStatus(type, [&] { checked = true; });
        QTRY_VERIFY(checked);
        QCOMPARE(f.service.statusOf(type), kept);
        QVERIFY(!result);  // its own probe has not answered yet

        f.permissions.release();
        f.settle();
        // The request reports its own finding although the table has moved on. Handing it the
        // table's value would answer denied in the row where the microphone was there when asked.
        QCOMPARE(result, std::optional<Status>(answered));
        QCOMPARE(f.service.statusOf(type), kept);  // the newer answer stays
        QVERIFY(f.logs.contains("✅ PermissionService: Permission request for " + PermissionService::displayName(type) +
                                " completed: " + PermissionService::rawValue(answered)));
    }

    // A check that read the bus before the request switched it on must not replace the
    // request's answer, whichever of the two is delivered last.
    void aReadingFromBeforeTheRequestsSwitchDoesNotWin_data() {
        QTest::addColumn<bool>("fullCheck");
        QTest::addColumn<bool>("checkDeliveredFirst");
        QTest::newRow("Check All answers first") << true << true;
        QTest::newRow("Check All answers last") << true << false;
        QTest::newRow("a check answers first") << false << true;
        QTest::newRow("a check answers last") << false << false;
    }
    void aReadingFromBeforeTheRequestsSwitchDoesNotWin() {
        QFETCH(bool, fullCheck);
        QFETCH(bool, checkDeliveredFirst);
        // Declared before the scope guard below, so the guard runs first on every way out and the
        // probes are free before the service is destroyed.
        Fixture f;
        // A failed comparison returns early: no probe may stay held while the service waits for them.
        const auto releaseAll = qScopeGuard([&f] {
            for (const char* entry : {"enableAccessibilityBus", "accessibility"}) f.permissions.releaseAt(entry);
        });
        f.permissions.setAccessibilityBusOff();
        // Stops the request between its two readings. The bus is still off then, so a check
        // started at this point reads the state from before the switch.
        f.permissions.holdNextCallTo("enableAccessibilityBus");
        std::optional<Status> result;
        f.service.requestPermission(Type::accessibility, [&](Status s) { result = s; });
        QVERIFY(f.permissions.waitUntilHeldAt("enableAccessibilityBus"));  // read: off; not switched yet

        // Armed only after the request's first reading, so the next accessibility call is the
        // check's. The request's second reading comes after that hold is used up and passes
        // freely.
        if (!checkDeliveredFirst) f.permissions.holdNextCallTo("accessibility");
        bool checked = false;
        if (fullCheck) f.service.checkAllStatuses([&] { checked = true; });
        else f.service.checkStatus(Type::accessibility, [&] { checked = true; });
        if (checkDeliveredFirst) {
            QTRY_VERIFY(checked);
            // Denied rather than notDetermined shows that the request writes its record before it
            // touches the switch. The value is provisional: the request's second reading replaces
            // it once the bus is on.
            QCOMPARE(f.service.statusOf(Type::accessibility), Status::denied);  // what the bus said then
            f.permissions.releaseAt("enableAccessibilityBus");
        } else {
            QVERIFY(f.permissions.waitUntilHeldAt("accessibility"));  // the check has read: off
            f.permissions.releaseAt("enableAccessibilityBus");
            // The request finishes while the older reading is still held, so authorized is already
            // in the table when that reading is let go. Arriving last must not give it priority.
            QTRY_VERIFY(result.has_value());
            QCOMPARE(f.service.statusOf(Type::accessibility), Status::authorized);
            f.permissions.releaseAt("accessibility");
        }
        f.settle();
        // Even when its reading is discarded, the check still has to call its completion, or a
        // caller waiting for it would hang.
        QVERIFY(checked);
        QCOMPARE(result, std::optional<Status>(Status::authorized));
        QCOMPARE(f.service.statusOf(Type::accessibility), Status::authorized);
        // The reason must be cleared along with the status. A leftover text from the switched-off
        // reading would contradict the authorized entry and turn up in a later explanation.
        QCOMPARE(f.service.reason(Type::accessibility), QString());

        // A check afterwards reads the bus as it is now.
        f.service.checkStatus(Type::accessibility);
        f.settle();
        QCOMPARE(f.service.statusOf(Type::accessibility), Status::authorized);
    }
};

// Q_OBJECT is used in a source file here, so the .moc include below has to stay: it supplies the
// meta-object code that Qt Test uses to find the slots.
WT_TEST(TestPermissionService)
#include "TestPermissionService.moc"
