/*
 * Drives the speech settings pane, its cloud voice block and the offline transcription pane as
 * real widgets over fakes for the voice, key store, clock and workspace. A speech pane test builds
 * a rig, stores its starting settings, then calls open(), so the pane is built from whatever is
 * stored by then. Changes made after open() test how the pane reacts, and the results are read
 * back from both the widgets and the defaults. Replies that come later are awaited with the QTRY
 * macros or by draining posted events, while timed resets move only when a test advances the rig's
 * clock. The offline tests skip the rig and wire their pane by hand.
 */
#include "CloudVoiceRig.h"
#include "SpeechFakes.h"
#include "app/NotificationCenter.h"
#include "catalogs/LanguageMapper.h"
#include "model/ToggleSwitch.h"
#include "speech/OfflineSettingsView.h"
#include "speech/SpeechSettingsView.h"
#include "speech/SpeechSynthesisService.h"
#include "support/EventDrain.h"
#include "support/FakeSpeechRecognizer.h"
#include "support/FakeWorkspace.h"
#include "support/ScreenShot.h"
#include "support/TestRegistry.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTest>

namespace {
// The speech pane over the stand-in vendor, with a system voice that lists three voices.
struct SpeechPaneRig : CloudVoiceRig {
    // The key is handed to the base rig: by default the key field ends up showing "good-key", and
    // a test passes an empty string to start without a key.
    explicit SpeechPaneRig(const QString& key = QStringLiteral("good-key")) : CloudVoiceRig(key) {
        voice.list = {{"en-US/joe", "joe", "en-US"}, {"en-GB/kate", "kate", "en-GB"}, {"de-DE/anna", "anna", "de-DE"}};
        // Built in the constructor body because it takes pointers into the base's environment and
        // client and to this rig's voice and players, which all have to exist first.
        speech = std::make_unique<SpeechSynthesisService>(SpeechSynthesisService::Dependencies{
            &voice, env.defaults.get(), &env.secrets, client.get(), players.opener(), [] {
                // Both English locales are listed, so of the three voices joe and kate fit and
                // anna does not: the picker holds two entries, joe at index 0 and kate at index 1.
                LanguageMapper::Language english;
                english.appleLocales = {"en-US", "en-GB"};
                english.primaryLocale = QStringLiteral("en-US");
                return english;
            }});
    }
    // Store settings before calling this. Each call replaces the pane, so a reference from an
    // earlier call dangles. The pane has to be shown, as isVisible() is false for every child of a
    // hidden window and the visibility checks would mean nothing.
    SpeechSettingsView& open() {
        pane = std::make_unique<SpeechSettingsView>(SpeechSettingsView::Dependencies{
            env.defaults.get(), &env.secrets, client.get(), speech.get(), &env.clock, &workspace});
        pane->resize(620, 1100);
        pane->show();
        return *pane;
    }
    // The order of these members matters: they are destroyed from the last to the first, so the
    // pane goes before the service it points to, and the service before the voice and the players.
    VoiceListSynthesizer voice;
    AudioPlayers players;
    FakeWorkspace workspace;
    std::unique_ptr<SpeechSynthesisService> speech;
    std::unique_ptr<SpeechSettingsView> pane;
};

// An empty result means nothing was found. Otherwise the joined text serves as the failure
// message, so one run names all the findings at once.
QString problems(QWidget* w, const QStringList& texts) { return screen_shot::problems(w, texts).join("; "); }
}  // namespace

// Qt Test runs each private slot as a test, and one with a _data twin once per row. Tests that
// need a pane build their own rig or environment, so stored settings do not carry over from one to
// the next.
class TestSpeechPanes : public QObject {
    Q_OBJECT
private slots:
    // Nothing stored: feedback on, no result read aloud, both safety switches on, the system voice.
    void freshSpeechPane() {
        // No setting is stored before open(), so whatever the widgets show here is a default.
        SpeechPaneRig rig;
        SpeechSettingsView& pane = rig.open();
        // The expected states come from the pane's own table, so a switch added there is checked
        // here without a change to this test.
        for (const auto& t : SpeechSettingsView::toggles()) QCOMPARE(pane.toggle(t.key)->isChecked(), t.paneDefault);
        QVERIFY(pane.engineButton("apple")->isChecked());
        QVERIFY(!pane.engineButton("elevenlabs")->isChecked());
        QCOMPARE(pane.voiceMenu()->count(), 2);  // the dictation language's voices
        // The pane's default voice is not installed here: the read-back's own default shows.
        QCOMPARE(pane.voiceMenu()->currentData().toString(), QStringLiteral("en-US/joe"));
        QVERIFY(!pane.voicesLoading()->isVisible());
        // The picker shows joe, yet the voice key is still absent: a voice selected for display
        // must not become a stored choice.
        QVERIFY(!rig.env.defaults->stringValue(SpeechSynthesisService::kVoiceKey));
        QVERIFY(!pane.cloudBlock());
        QVERIFY(rig.env.defaults->storedKeys().filter("speak").isEmpty());  // showing writes nothing
        screen_shot::save(&pane, "speech", "SpeechPaneSystem");
        const QString wrong = problems(&pane, {"Enable Speech Feedback", "After Transcription", "System Voice",
                                                "ElevenLabs", "Test Voice", "Stop speaking when I press keys"});
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong));

        pane.voiceMenu()->setCurrentIndex(1);
        // QComboBox emits activated only when a user picks an entry, not on setCurrentIndex(), so
        // the signal is sent by hand. Index 1 is kate, whose id is then expected in the defaults.
        emit pane.voiceMenu()->activated(1);
        QCOMPARE(rig.env.defaults->stringOr(SpeechSynthesisService::kVoiceKey), QStringLiteral("en-GB/kate"));
        pane.toggle("speakProcessing")->click();
        QCOMPARE(rig.env.defaults->boolValue("speakProcessing"), std::optional(true));
    }

    // Under a dark desktop the key field and the check boxes take the dark palette: the key
    // row is the dark base, not the white it was built under, and an unchecked box stands
    // out from the window (3:1 for a control's outline).
    void keyFieldAndCheckBoxesFollowTheDarkPalette() {
        SpeechPaneRig rig;
        rig.env.defaults->set(SpeechSynthesisService::kEngineKey, QStringLiteral("elevenlabs"));
        SpeechSettingsView& pane = rig.open();
        CloudVoiceSettingsBlock* cloud = pane.cloudBlock();
        // The key reaches the field some time after open(), hence the waiting compare.
        QTRY_COMPARE(cloud->keyField()->text(), QStringLiteral("good-key"));
        ToggleSwitch* unchecked = nullptr;
        // Ends with the last switch that is both off and enabled. A checked or disabled box is
        // drawn in other colours and would not test the outline of an empty one.
        for (const auto& t : SpeechSettingsView::toggles())
            if (!pane.toggle(t.key)->isChecked() && pane.toggle(t.key)->isEnabled()) unchecked = pane.toggle(t.key);
        QVERIFY(unchecked);
        QWidget* keyRow = cloud->keyField()->parentWidget();
        // Takes a new picture and reads the application palette on each call, so the expected
        // colours are those in force at that moment and the same steps serve both palettes.
        const auto check = [&](const QString& name) {
            const QImage picture = pane.grab().toImage();
            const QPalette palette = QApplication::palette();
            // Beside the field, inside the row's border.
            const QPoint inRow = keyRow->mapTo(&pane, QPoint(keyRow->width() - 4, keyRow->height() / 2));
            QCOMPARE(picture.pixelColor(inRow), palette.color(QPalette::Base));
            // A point near the field's top right corner, away from the short key text. Equal
            // colours have a contrast of 1, so the limit of 1.2 lets the field differ from the
            // base by a shade but not by a palette.
            const QPoint inField = cloud->keyField()->mapTo(&pane, QPoint(cloud->keyField()->width() - 3, 3));
            QVERIFY2(AppColors::contrast(picture.pixelColor(inField), palette.color(QPalette::Base)) < 1.2, qPrintable(name));
            QStyleOptionButton option;
            option.initFrom(unchecked);
            // The style gives the indicator in the check box's own coordinates. The picture is of
            // the whole pane, so the rectangle is moved into pane coordinates before any pixel is
            // read.
            QRect box = unchecked->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, unchecked);
            box.moveTopLeft(unchecked->mapTo(&pane, box.topLeft()));
            // Grown by one pixel on each side, so the measured area takes in the box's outline
            // together with a rim of the window around it: a 16 by 16 box is measured as 18 by 18.
            const double ratio = screen_shot::measure(picture, box.adjusted(-1, -1, 1, 1), palette.color(QPalette::Window)).ratio;
            QVERIFY2(ratio >= 3.0, qPrintable(QStringLiteral("%1: box at %2:1").arg(name).arg(ratio)));
        };
        // Both passes use the same pane, so a colour fixed while the pane was being built passes
        // here and fails in the second pass.
        check("light");
        screen_shot::underDarkPalette([&] { check("dark"); });
    }

    // Feedback off: everything but its own switch (and the cloud key page and Clear) is disabled.
    void feedbackOffDisablesTheRest() {
        SpeechPaneRig rig;
        rig.env.defaults->set(SpeechSynthesisService::kEngineKey, QStringLiteral("elevenlabs"));
        // An error stored up front gives the Clear button something to remove, so the test can
        // show that it stays usable while the rest is disabled.
        rig.env.defaults->set(ElevenLabsService::kLastErrorKey, QStringLiteral("API Error: busy"));
        SpeechSettingsView& pane = rig.open();
        // With nothing stored this switch starts on, so a single click stores false.
        pane.toggle(SpeechSynthesisService::kFeedbackEnabledKey)->click();
        QCOMPARE(rig.env.defaults->boolValue(SpeechSynthesisService::kFeedbackEnabledKey), std::optional(false));
        QVERIFY(pane.toggle(SpeechSynthesisService::kFeedbackEnabledKey)->isEnabled());
        QVERIFY(!pane.behaviorSection()->isEnabled());
        QVERIFY(!pane.engineButton("apple")->isEnabled());
        QVERIFY(!pane.testButton()->isEnabled());
        CloudVoiceSettingsBlock* cloud = pane.cloudBlock();
        QVERIFY(cloud);
        // An empty key disables the fetch button as well. Waiting for the key first makes sure
        // that the disabled button below is due to the feedback switch.
        QTRY_COMPARE(cloud->keyField()->text(), QStringLiteral("good-key"));
        QVERIFY(!cloud->keyField()->isEnabled());
        QVERIFY(!cloud->voiceMenu()->isEnabled());
        QVERIFY(!cloud->modelMenu()->isEnabled());
        QVERIFY(!cloud->voiceSettings()->isEnabled());
        QVERIFY(!cloud->fetchButton()->isEnabled());
        QVERIFY(cloud->clearButton()->isEnabled());
        screen_shot::save(&pane, "speech", "SpeechPaneFeedbackOff");
        // Disabled reads as disabled in both palettes: the sliders do not keep the accent.
        const QString wrong = problems(&pane, {"Enable Speech Feedback", "Clear"});
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
    }

    // Test Voice speaks the sentence and comes back after exactly 2 s, whether or not speech goes on.
    void testVoiceButton() {
        SpeechPaneRig rig;
        SpeechSettingsView& pane = rig.open();
        pane.testButton()->click();
        // Nothing is stored and the dictation language's primary locale is en-US, so the sentence
        // goes out in joe's voice. Comparing the whole log also proves that one click speaks once.
        QCOMPARE(rig.voice.log, QStringList{"speak This is a test of your speech settings. as en-US/joe"});
        QVERIFY(!pane.testButton()->isEnabled());
        // The voice never reports an end in this test, so the button can come back only by the
        // clock. One millisecond short of the reset it is still disabled, and the last millisecond
        // enables it.
        rig.env.clock.advance(SpeechSettingsView::kTestResetMs - 1);
        QVERIFY(!pane.testButton()->isEnabled());
        rig.env.clock.advance(1);
        QVERIFY(pane.testButton()->isEnabled());
    }

    // The system voice list arrives after the pane is built: meanwhile a loading line stands in
    // for the picker, asked for once however often the pane reloads; then the picker shows the
    // dictation language's voices with the read-back's voice selected when the stored one is
    // not installed, and nothing is written.
    void voicesArriveAfterThePaneIsBuilt_data() {
        // An empty "stored" column means that the key is not written at all. The "selected" column
        // is what the picker shows once the list is there.
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("selected");
        QTest::newRow("stored voice installed") << "en-GB/kate" << "en-GB/kate";
        QTest::newRow("stored voice matches none") << "xx/gone" << "en-US/joe";
        QTest::newRow("nothing stored") << "" << "en-US/joe";
    }
    void voicesArriveAfterThePaneIsBuilt() {
        QFETCH(QString, stored);
        QFETCH(QString, selected);
        SpeechPaneRig rig;
        // Has to be set before open(), since the pane asks for the voice list on opening and would
        // otherwise get it at once.
        rig.voice.arrivesLater = true;
        if (!stored.isEmpty()) rig.env.defaults->set(SpeechSynthesisService::kVoiceKey, stored);
        SpeechSettingsView& pane = rig.open();
        QVERIFY(pane.voicesLoading()->isVisible());
        QCOMPARE(pane.voicesLoading()->text(), QStringLiteral("Loading voices\u2026"));
        QVERIFY(!pane.voiceMenu()->isVisible());
        QCOMPARE(pane.voiceMenu()->count(), 0);
        // The loading state looks the same in each row, so one picture of it is enough.
        if (stored.isEmpty()) {
            screen_shot::save(&pane, "speech", "SpeechPaneLoadingVoices");
            const QString wrong = problems(&pane, {"Loading voices\u2026"});
            QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
        }
        // A language change makes the pane reload while its first request is still open. The
        // events are drained before counting, so a second request sent from a queued reload would
        // be seen as well.
        NotificationCenter::shared().post(QStringLiteral("LanguageSelectionChanged"));
        testing_support::drainPostedEvents();
        QCOMPARE(rig.voice.listRequests, 1);
        QVERIFY(pane.voicesLoading()->isVisible());

        rig.voice.deliverVoices();
        // Waits for the picker, since the delivered list need not reach the pane before
        // deliverVoices() returns.
        QTRY_VERIFY(pane.voiceMenu()->isVisible());
        QVERIFY(!pane.voicesLoading()->isVisible());
        QCOMPARE(pane.voiceMenu()->count(), 2);
        QCOMPARE(pane.voiceMenu()->currentData().toString(), selected);
        // With "xx/gone" stored the picker selects en-US/joe, but the key still reads "xx/gone".
        // In the row with nothing stored, stringOr() gives the empty string, which equals the
        // empty column.
        QCOMPARE(rig.env.defaults->stringOr(SpeechSynthesisService::kVoiceKey), stored);
    }

    // The system voices load on showing, on the engine's return and on a language change; an
    // engine that is neither shows no segment and no voice area.
    void engineSwitching() {
        SpeechPaneRig rig;
        SpeechSettingsView& pane = rig.open();
        // The count goes 1 on showing, stays there while the cloud engine is chosen, becomes 2 on
        // the return to the system voice and 3 on the language change.
        QCOMPARE(pane.voiceLoads(), 1);
        pane.engineButton("elevenlabs")->click();
        QCOMPARE(rig.env.defaults->stringOr(SpeechSynthesisService::kEngineKey), QStringLiteral("elevenlabs"));
        QVERIFY(pane.cloudBlock());
        QVERIFY(!pane.voiceMenu()->isVisible());
        pane.engineButton("apple")->click();
        QVERIFY(!pane.cloudBlock());
        QCOMPARE(pane.voiceLoads(), 2);
        // No events are drained here: the pane has to have reloaded by the time post() returns.
        NotificationCenter::shared().post(QStringLiteral("LanguageSelectionChanged"));
        QCOMPARE(pane.voiceLoads(), 3);
        // Engine names are compared with their case, so "ElevenLabs" is neither of the two known
        // values. It is stored behind the pane's back, which also shows that the pane follows the
        // setting and not only its own buttons. Test Voice stays, as the service speaks with the
        // system voice for such a value.
        rig.env.defaults->set(SpeechSynthesisService::kEngineKey, QStringLiteral("ElevenLabs"));
        QVERIFY(!pane.engineButton("apple")->isChecked() && !pane.engineButton("elevenlabs")->isChecked());
        QVERIFY(!pane.voiceMenu()->isVisible() && !pane.cloudBlock());
        QVERIFY(pane.testButton()->isVisible());
    }

    // The cloud block with fetched voices, a stored error and the last exchange.
    void cloudBlockFetchesAndShows() {
        SpeechPaneRig rig;
        // Stored before open(), so the cloud block is there from the start and no engine button
        // has to be clicked.
        rig.env.defaults->set(SpeechSynthesisService::kEngineKey, QStringLiteral("elevenlabs"));
        SpeechSettingsView& pane = rig.open();
        CloudVoiceSettingsBlock* cloud = pane.cloudBlock();
        QTRY_COMPARE(cloud->keyField()->text(), QStringLiteral("good-key"));
        QVERIFY(cloud->keyCheck()->isVisible());
        QCOMPARE(cloud->voiceMenu()->count(), 1);  // the vendor's default voice until a fetch
        QCOMPARE(cloud->voiceMenu()->currentText(), CloudVoiceSettingsBlock::kDefaultVoiceLabel);
        QCOMPARE(cloud->modelMenu()->currentText(), QStringLiteral("Eleven Multilingual v2"));
        QCOMPARE(cloud->stabilityLabel()->text(), QStringLiteral("Stability: 50%"));
        QCOMPARE(cloud->similarityLabel()->text(), QStringLiteral("Similarity: 75%"));
        QVERIFY(!cloud->errorBox()->isVisible());
        QVERIFY(!cloud->responseBox()->isVisible());

        cloud->fetchButton()->click();
        // Checked right after the click, while the reply is still outstanding. The button comes
        // back once the voices are in.
        QVERIFY(cloud->fetchingRow()->isVisible());
        QTRY_COMPARE(cloud->voiceMenu()->count(), 3);
        QVERIFY(cloud->fetchButton()->isVisible());
        QCOMPARE(cloud->voiceMenu()->itemText(0), QStringLiteral("Aria"));
        // The three fetched voices replace the single default entry. The default voice is not one
        // of them, so the picker selects nothing; showing Aria instead would claim a choice that
        // was never made.
        QCOMPARE(cloud->voiceMenu()->currentIndex(), -1);  // the stored default is not among them
        QTRY_VERIFY(cloud->successLabel()->isVisible());
        QCOMPARE(cloud->successLabel()->text(), QStringLiteral("Fetched 3 voices"));
        QVERIFY(cloud->responseBox()->isVisible());
        QVERIFY(cloud->responseText()->text().endsWith("Count: 3"));
        cloud->voiceMenu()->setCurrentIndex(1);
        // Sent by hand, as setCurrentIndex() does not count as a user's choice. What is stored is
        // the vendor's id, "v-z", and not the name shown in the picker.
        emit cloud->voiceMenu()->activated(1);
        QCOMPARE(rig.env.defaults->stringOr(SpeechSynthesisService::kCloudVoiceKey), QStringLiteral("v-z"));

        // An error stored while the pane is shown comes up at once; Clear removes it.
        rig.env.defaults->set(ElevenLabsService::kLastErrorKey, QStringLiteral("API Error: busy"));
        QVERIFY(cloud->errorBox()->isVisible());
        QCOMPARE(cloud->errorText()->text(), QStringLiteral("API Error: busy"));
        QVERIFY(testing_support::drainPostedEvents());  // the layout makes room for the box
        screen_shot::save(&pane, "speech", "SpeechPaneCloud");
        const QString wrong = problems(&pane, {"ElevenLabs API Key", "API Error", "Clear", "Fetch Voices",
                                                "Fetched 3 voices", "API Error: busy"});
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
        cloud->clearButton()->click();
        // Clear has to remove the key itself and not store an empty text, which containsStored()
        // would still find.
        QVERIFY(!rig.env.defaults->containsStored(ElevenLabsService::kLastErrorKey));
        QVERIFY(!cloud->errorBox()->isVisible());

        // Nothing above advances the clock, so the whole of kSuccessMs is left however long the
        // waiting took, and neither the error nor Clear has cut the success text short. It shows
        // until the last millisecond and is gone on it.
        rig.env.clock.advance(CloudVoiceSettingsBlock::kSuccessMs - 1);
        QVERIFY(cloud->successLabel()->isVisible());
        rig.env.clock.advance(1);
        QVERIFY(!cloud->successLabel()->isVisible());
    }

    // A failed fetch shows no success text; its outcome line is the only trace.
    void failedFetchShowsNoSuccess() {
        SpeechPaneRig rig(QStringLiteral("bad-key"));
        rig.env.defaults->set(SpeechSynthesisService::kEngineKey, QStringLiteral("elevenlabs"));
        SpeechSettingsView& pane = rig.open();
        CloudVoiceSettingsBlock* cloud = pane.cloudBlock();
        // The button is enabled only once the key has been loaded; a click before that would do
        // nothing.
        QTRY_VERIFY(cloud->fetchButton()->isEnabled());
        cloud->fetchButton()->click();
        // The response box appears for a failed fetch too, so it is the sign that the reply has
        // come in.
        QTRY_VERIFY(cloud->responseBox()->isVisible());
        // Proving that something does not appear needs all pending work finished first. Otherwise
        // a success text that comes late would go unnoticed.
        QVERIFY(rig.settled());
        QVERIFY(testing_support::drainPostedEvents());
        QVERIFY(!cloud->successLabel()->isVisible());
        QVERIFY(cloud->responseText()->text().endsWith("Error: Invalid API Key. Please check your credentials. | Action: Fetch Voices"));
    }

    // Key edits reach the keychain in the order typed; an empty key disables the fetch.
    void keyEditsInOrder() {
        SpeechPaneRig rig(QString{});
        rig.env.defaults->set(SpeechSynthesisService::kEngineKey, QStringLiteral("elevenlabs"));
        SpeechSettingsView& pane = rig.open();
        CloudVoiceSettingsBlock* cloud = pane.cloudBlock();
        QVERIFY(!cloud->keyCheck()->isVisible());
        QVERIFY(!cloud->fetchButton()->isEnabled());
        // Switched on after open(), so reading the key at the start is not held back and only the
        // writes that follow are.
        rig.env.secrets.hold = true;
        // Three key strokes make three edits, "a", "ab" and "abc". The first write is held in the
        // store and the later edits wait behind it, so the store sees one call. Were all sent at
        // once, an older text could land last.
        QTest::keyClicks(cloud->keyField(), "abc");
        QVERIFY(cloud->keyCheck()->isVisible());
        QVERIFY(cloud->fetchButton()->isEnabled());
        QCOMPARE(rig.env.secrets.heldCalls(), 1);  // one write at a time
        rig.env.secrets.release();
        QVERIFY(cloud->keyWritesSettled());
        std::optional<QString> stored;
        // The callback writes to a local variable that is read on the next line, so it has to run
        // before read() returns. That holds as the store was released above.
        rig.env.secrets.read(ElevenLabsService::kKeyAccount, nullptr, [&stored](SecretStore::ReadResult r) {
            if (r.secret) stored = r.secret->reveal();
        });
        QCOMPARE(stored.value_or(QString()), QStringLiteral("abc"));
        // Replacing the whole text with nothing is one edit. An empty key is expected to delete
        // the entry in the store and not to leave an empty secret behind.
        cloud->keyField()->selectAll();
        QTest::keyClick(cloud->keyField(), Qt::Key_Backspace);
        QVERIFY(!rig.env.secrets.contains(ElevenLabsService::kKeyAccount));
        QVERIFY(!cloud->fetchButton()->isEnabled());
    }

    // Digits after the whole percent are dropped, not rounded: 0.755 is 75.5 percent and shows as
    // 75%, and 0.0999 is 9.99 percent and shows as 9%, where rounding would give 76% and 10%.
    void percentIsCutTowardZero_data() {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("shown");
        QTest::newRow("0.755") << 0.755 << "Stability: 75%";
        QTest::newRow("1.0") << 1.0 << "Stability: 100%";
        QTest::newRow("0") << 0.0 << "Stability: 0%";
        QTest::newRow("0.0999") << 0.0999 << "Stability: 9%";
    }
    void percentIsCutTowardZero() {
        QFETCH(double, value);
        QFETCH(QString, shown);
        QCOMPARE(CloudVoiceSettingsBlock::percentText("Stability: ", value), shown);
    }

    // An invalid QVariant leaves its key unstored, which differs from a stored empty string. The
    // rows show the order in which the status is decided: "Disabled" while the switch is off,
    // whatever the language, then "Active" if the language is available and "Warning" if not. An
    // empty "screen" takes no picture.
    void offlinePane_data() {
        QTest::addColumn<QVariant>("enabled");
        QTest::addColumn<QVariant>("language");
        QTest::addColumn<QVariant>("accent");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("shownName");
        QTest::addColumn<bool>("available");
        QTest::addColumn<QString>("screen");
        QTest::newRow("nothing stored: off, the system's language") << QVariant() << QVariant() << QVariant()
                                                                    << "Disabled" << "English" << true
                                                                    << "OfflinePaneDisabled";
        QTest::newRow("a stored catalogue key reads as its name")
            << QVariant(true) << QVariant("german") << QVariant() << "Warning" << "German" << false << "";
        QTest::newRow("German on an English desktop: a warning, no fallback")
            << QVariant(true) << QVariant("German") << QVariant() << "Warning" << "German" << false
            << "OfflinePaneWarning";
        QTest::newRow("English") << QVariant(true) << QVariant("English") << QVariant() << "Active" << "English"
                                 << true << "OfflinePaneActive";
        // Plain English is available on this recogniser, so the warning can come only from the
        // accent, which is also the name shown.
        QTest::newRow("an accent is looked up instead of its language")
            << QVariant(true) << QVariant("English") << QVariant("Austrian German") << "Warning" << "Austrian German"
            << false << "";
        // The same language without an accent key gives a warning above. The stored empty accent
        // alone turns it to "Active", so the two cases must not be merged.
        QTest::newRow("an empty accent: the language shown, the system's recogniser decides")
            << QVariant(true) << QVariant("German") << QVariant("") << "Active" << "German" << true << "";
        QTest::newRow("a name no language has: the system's recogniser decides")
            << QVariant(true) << QVariant("Klingon") << QVariant() << "Active" << "Klingon" << true << "";
    }
    void offlinePane() {
        QFETCH(QVariant, enabled);
        QFETCH(QVariant, language);
        QFETCH(QVariant, accent);
        QFETCH(QString, status);
        QFETCH(QString, shownName);
        QFETCH(bool, available);
        QFETCH(QString, screen);
        TestEnvironment env;
        // The settings have to be in place before the pane is built, as it does not follow the
        // language key while open.
        if (enabled.isValid()) env.defaults->set(OfflineSettingsView::kEnabledKey, enabled);
        if (language.isValid()) env.defaults->set("SelectedLanguage", language);
        if (accent.isValid()) env.defaults->set("SelectedLanguageAccent", accent);
        FakeSpeechRecognizer recognizer;  // serves en-US
        LanguageMapper mapper(*env.defaults, nullptr, &recognizer);
        FakeWorkspace workspace;
        OfflineSettingsView pane(OfflineSettingsView::Dependencies{env.defaults.get(), &mapper, &recognizer, &workspace,
                                                                   QStringLiteral("en-US")});
        pane.resize(600, 720);
        pane.show();
        QCOMPARE(pane.statusLabel()->text(), status);
        QCOMPARE(pane.currentLanguageDisplayName(), shownName);
        QCOMPARE(pane.offlineModeAvailable(), available);
        // The card and the ready line exclude each other and follow availability, not the switch:
        // in the first row the status is "Disabled" and the ready line still shows.
        QCOMPARE(pane.warningCard()->isVisible(), !available);
        QCOMPARE(pane.readyLine()->isVisible(), available);
        QCOMPARE(pane.languageMark()->toolTip(), available ? QStringLiteral("Language pack installed and ready")
                                                           : QStringLiteral("Language pack missing or not supported"));
        // Reads as an implication: if the key is stored, the row must have stored it. Showing the
        // pane must not write a default.
        QVERIFY(!env.defaults->containsStored(OfflineSettingsView::kEnabledKey) || enabled.isValid());
        if (!screen.isEmpty()) {
            screen_shot::save(&pane, "speech", screen);
            QStringList texts{status, "Enable Native Transcription", "Processed on this computer",
                              "Accuracy may be lower than online AI models"};
            if (!available) texts << "Language models are system packages (English: pocketsphinx-en-us).";
            const QString wrong = problems(&pane, texts);
            QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
        }
    }

    // The switch writes its key on every change; the language check is not repeated.
    void offlineSwitchWrites() {
        // The stored language is German, which this recogniser does not serve, so switching on
        // leads from "Disabled" to "Warning" and not to "Active".
        TestEnvironment env;
        env.defaults->set("SelectedLanguage", "German");
        FakeSpeechRecognizer recognizer;
        LanguageMapper mapper(*env.defaults, nullptr, &recognizer);
        OfflineSettingsView pane(OfflineSettingsView::Dependencies{env.defaults.get(), &mapper, &recognizer, nullptr,
                                                                   QStringLiteral("en-US")});
        pane.show();
        QCOMPARE(pane.statusLabel()->text(), QStringLiteral("Disabled"));
        pane.enableSwitch()->click();
        QCOMPARE(env.defaults->boolValue(OfflineSettingsView::kEnabledKey), std::optional(true));
        QCOMPARE(pane.statusLabel()->text(), QStringLiteral("Warning"));
        env.defaults->set("SelectedLanguage", "English");  // not watched while open
        pane.enableSwitch()->click();
        QCOMPARE(env.defaults->boolValue(OfflineSettingsView::kEnabledKey), std::optional(false));
        QCOMPARE(pane.statusLabel()->text(), QStringLiteral("Disabled"));
        // English would be available, as the table above shows, but the answer is still the one
        // found for German when the pane was opened.
        QVERIFY(!pane.offlineModeAvailable());
    }
};

// A class with Q_OBJECT that is defined in a source file needs its moc file included after the
// class, or its meta-object would be undefined at link time.
WT_TEST(TestSpeechPanes)
#include "TestSpeechPanes.moc"
