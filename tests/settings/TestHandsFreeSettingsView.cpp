/*
 * Drives the hands-free settings pane and its information sheet with mouse clicks, and checks what
 * they show, store and open. Tests that need a pane build their own HandsFreeRig, put settings or
 * a video catalogue into it, and only then create the pane from the rig's dependencies. Clicks go
 * through the rig, and results are read back from the stored settings, the pane's accessors and
 * the addresses recorded by the fake workspace. The picture tests use the same dependencies but
 * place the pane inside a whole settings window.
 */
#include "GeneralRig.h"
#include "PaneInWindow.h"
#include "SidebarSelection.h"
#include "model/ToggleSwitch.h"
#include "settings/HandsFreeSettingsView.h"
#include "support/FakeWorkspace.h"
#include "support/ScreenShot.h"
#include "support/TestRegistry.h"

#include <QAbstractButton>
#include <QLabel>
#include <QTest>

namespace {
const QStringList kModes{"Transcription", "Processing", "Translation"};

// Only the address varies between callers. The title carries bold tags on purpose, so that
// theTutorial can show that they reach the screen as typed characters and not as formatting.
OnboardingVideosResponse catalogueWith(const QString& videoUrl) {
    OnboardingVideosResponse response;
    response.success = true;
    ActionsVideo video;
    video.videoTitle = "Run commands with your <b>voice</b>";
    video.videoUrl = videoUrl;
    video.title = "Voice Actions";
    response.onboardingVideos.actionsSupport = video;
    return response;
}

// The Hands-Free pane on the General rig's settings and video catalogue.
struct HandsFreeRig {
    // The pane receives raw pointers into this rig, and the lambda captures the rig itself, so the
    // rig must stay in place and outlive every pane built from it. The lambda reads functionKey
    // when it is called, not when it is made; tests that change the flag do so before creating the
    // pane.
    HandsFreeSettingsView::Dependencies dependencies() {
        HandsFreeSettingsView::Dependencies d;
        SettingsPaneContext context;
        context.defaults = general.env.defaults.get();
        d.arguments = handsFreePaneArguments(context);
        d.defaults = general.env.defaults.get();
        d.videos = general.videos.get();
        d.workspace = &workspace;
        d.keymapHasFunctionKey = [this] { return functionKey; };
        return d;
    }
    HandsFreeSettingsView& open() {
        // The new pane is constructed before the assignment destroys the previous one, so calling
        // this twice leaves pointers taken from the first pane dangling. Settings are not reset,
        // which lets a second call show what the first pane stored.
        pane = std::make_unique<HandsFreeSettingsView>(dependencies());
        pane->resize(580, 700);
        pane->show();
        QCoreApplication::processEvents();
        return *pane;
    }
    void click(QAbstractButton* button) {
        // A failed check returns from this helper only. The calling test carries on with the
        // failure recorded, so it still has to check any pointer it uses itself.
        QVERIFY(button);
        QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
        QCoreApplication::processEvents();
    }
    // A key that was never written gives an invalid QVariant, which differs from a stored false.
    QVariant stored(const QString& key) const { return general.env.defaults->value(key); }

    GeneralRig general;
    FakeWorkspace workspace;
    bool functionKey = true;
    // Declared last so that it is destroyed first, while the settings, catalogue and workspace it
    // points to still exist.
    std::unique_ptr<HandsFreeSettingsView> pane;
};
}  // namespace

// Qt Test runs each private slot as a test, and a slot ending in _data supplies the rows for the
// slot it is named after. Rigs are local to a test or row, so no settings carry over.
class TestHandsFreeSettingsView : public QObject {
    Q_OBJECT
private slots:
    // A fresh installation: master off, the notice, nothing written by opening.
    void aFreshInstallShowsTheDisabledNotice() {
        HandsFreeRig rig;
        const QStringList before = rig.general.env.defaults->storedKeys();
        rig.open();
        QVERIFY(!rig.pane->masterSwitch()->isChecked());
        QVERIFY(rig.pane->disabledNotice() && rig.pane->disabledNotice()->isVisible());
        // The notice and the cards are alternatives: with the master switch off the cards accessor
        // returns null, and with it on the notice accessor does.
        QVERIFY(!rig.pane->cards());
        QCOMPARE(rig.general.env.defaults->storedKeys(), before);
        QVERIFY(!rig.pane->showInfoModal());
    }

    // A mode without a stored value counts as on, so all three switches appear checked although
    // only the master key has been written.
    void theMasterSwitchShowsTheThreeModesOn() {
        HandsFreeRig rig;
        rig.open();
        rig.click(rig.pane->masterSwitch());
        QCOMPARE(rig.stored("hands_free_enabled"), QVariant(true));
        QVERIFY(!rig.pane->disabledNotice());
        QVERIFY(rig.pane->cards() && rig.pane->cards()->isVisible());
        for (const QString& mode : kModes) {
            // The pointer is checked first because a failure leaves the test before the next line
            // dereferences it. The mode name is the message, since the loop would otherwise not
            // say which mode failed.
            QVERIFY2(rig.pane->modeSwitch(mode), qPrintable(mode));
            QVERIFY2(rig.pane->modeSwitch(mode)->isChecked(), qPrintable(mode));
        }
        // Showing the modes writes none of them.
        QVERIFY(!rig.stored("hands_free_transcription").isValid());
        rig.click(rig.pane->masterSwitch());
        QCOMPARE(rig.stored("hands_free_enabled"), QVariant(false));
        QVERIFY(rig.pane->disabledNotice());
    }

    // A mode turned off stays off across the master switch going off and on.
    void aModeSwitchKeepsItsValue() {
        HandsFreeRig rig;
        // Set before opening, so that the mode switches exist from the start.
        rig.general.env.defaults->set("hands_free_enabled", true);
        rig.open();
        rig.click(rig.pane->modeSwitch("Processing"));
        QCOMPARE(rig.stored("hands_free_processing"), QVariant(false));
        // The first click turns the master switch off, the second turns it on again. Processing
        // has a stored false and must come back unchecked, while the other two have nothing stored
        // and come back checked.
        rig.click(rig.pane->masterSwitch());
        rig.click(rig.pane->masterSwitch());
        QVERIFY(rig.pane->modeSwitch("Transcription")->isChecked());
        QVERIFY(!rig.pane->modeSwitch("Processing")->isChecked());
        QVERIFY(rig.pane->modeSwitch("Translation")->isChecked());
        rig.click(rig.pane->modeSwitch("Translation"));
        QCOMPARE(rig.stored("hands_free_translation"), QVariant(false));
        // A new pane shows what is stored.
        rig.open();
        QVERIFY(!rig.pane->modeSwitch("Translation")->isChecked());
    }

    // The keys the keyboard monitor binds, by the Keyboard Shortcuts picker's names: never a
    // stored raw value, and a key the monitor does not bind is "None (Disabled)".
    void keyTexts_data() {
        QTest::addColumn<QVariantList>("stored");  // invalid: removed
        QTest::addColumn<bool>("functionKey");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("as the migration leaves them, with a function key")
            << QVariantList{"function", "none", "none"} << true
            << QStringList{"Function Key", "None (Disabled)", "None (Disabled)"};
        QTest::newRow("as the migration leaves them, without one")
            << QVariantList{"function", "none", "none"} << false
            << QStringList{"Right Control", "None (Disabled)", "None (Disabled)"};
        QTest::newRow("removed: the transcription key stays fn, the others are off")
            << QVariantList{QVariant(), QVariant(), QVariant()} << false
            << QStringList{"Right Control", "None (Disabled)", "None (Disabled)"};
        // Stored names follow one keyboard's wording and the pane shows another's: right_command
        // reads as Right Super, and left_option as Left Alt.
        QTest::newRow("other keys") << QVariantList{"right_command", "left_option", "right_shift"} << false
                                    << QStringList{"Right Super", "Left Alt", "Right Shift"};
        // An unknown value falls back per key. For transcription it counts as the function key,
        // which without such a key on the keyboard becomes Right Control; for processing it
        // becomes None (Disabled).
        QTest::newRow("an unknown value reads as the monitor reads it")
            << QVariantList{"<i>odd</i>", "<i>odd</i>", QVariant()} << false
            << QStringList{"Right Control", "None (Disabled)", "None (Disabled)"};
    }
    void keyTexts() {
        QFETCH(QVariantList, stored);
        QFETCH(bool, functionKey);
        QFETCH(QStringList, expected);
        HandsFreeRig rig;
        rig.functionKey = functionKey;
        // Same order as the values in the stored and expected columns, which are matched by
        // position.
        const QStringList keys{HandsFreeSettingsView::kTranscriptionKey, HandsFreeSettingsView::kProcessingKey,
                               HandsFreeSettingsView::kTranslationKey};
        // An invalid entry is skipped, so that key stays unset in the fresh rig and the pane has
        // to use its own default.
        for (int i = 0; i < 3; ++i)
            if (stored[i].isValid()) rig.general.env.defaults->set(keys[i], stored[i]);
        rig.general.env.defaults->set("hands_free_enabled", true);
        // Taken after the setup writes, so the comparison at the end covers only keys added or
        // removed by opening the pane.
        const QStringList before = rig.general.env.defaults->storedKeys();
        rig.open();
        // The same names appear twice in the pane, as badges and as chips, and both must agree
        // with the expected list in order.
        QCOMPARE(rig.pane->badgeTexts(), expected);
        QCOMPARE(rig.pane->chipTexts(), expected);
        for (QLabel* l : rig.pane->findChildren<QLabel*>())
            if (l->objectName().startsWith("badge:") || l->objectName().startsWith("chip:"))
                QCOMPARE(l->textFormat(), Qt::PlainText);
        QCOMPARE(rig.general.env.defaults->storedKeys(), before);
    }

    void boldMarkup_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("markup");
        QTest::newRow("bold in a line") << "• **Transcription**: text" << "• <b>Transcription</b>: text";
        // Escaping has to come before the bold tags are inserted, otherwise the tags made from the
        // markers would be escaped as well.
        QTest::newRow("markup in the text is escaped") << "a <i>b</i> & c" << "a &lt;i&gt;b&lt;/i&gt; &amp; c";
        // Only a pair of markers makes bold text; with no closing marker the two asterisks are
        // kept as they are.
        QTest::newRow("a lone marker stays") << "x ** y" << "x ** y";
        QTest::newRow("lines break") << "a\n**b**" << "a<br><b>b</b>";
    }
    void boldMarkup() {
        QFETCH(QString, text);
        QFETCH(QString, markup);
        QCOMPARE(HandsFreeInfoModal::boldMarkup(text), markup);
    }

    // The sheet opens from the information button, closes by either button and opens again.
    void theSheetOpensAndCloses() {
        HandsFreeRig rig;
        rig.open();
        // The second round also proves that the sheet can be opened again after being closed.
        for (const char* closer : {"sheetClose", "gotIt"}) {
            rig.click(rig.pane->infoButton());
            HandsFreeInfoModal* sheet = rig.pane->infoModal();
            QVERIFY(sheet);
            QVERIFY(rig.pane->showInfoModal());
            QVERIFY(sheet->isVisible());
            QCOMPARE(sheet->size(), QSize(480, 550));
            QCOMPARE(sheet->windowModality(), Qt::WindowModal);
            QCOMPARE(sheet->sectionTitles(),
                     (QStringList{"What is Hands-Free Mode?", "Available Modes", "Tray Integration", "Important"}));
            // No catalogue has been set in this rig, so the sheet has no video to offer.
            QVERIFY(!sheet->tutorialBlock());
            // The QByteArray makes this a comparison of characters; two plain C strings would be
            // compared by address.
            rig.click(closer == QByteArray("gotIt") ? sheet->gotItButton() : sheet->closeButton());
            QVERIFY(!rig.pane->showInfoModal());
            // The pane reports the sheet as closed at once, but its pointer may clear only after
            // the event loop has run, so this check waits. The local sheet pointer must not be
            // used from here on.
            QTRY_VERIFY(!rig.pane->infoModal());
        }
    }

    void theTutorial_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("shown");
        QTest::newRow("a web page") << "https://www.youtube.com/watch?v=abc" << true;
        QTest::newRow("a script") << "javascript:alert(1)" << false;
        QTest::newRow("a local file") << "file:///etc/passwd" << false;
        QTest::newRow("no address") << "" << false;
        QTest::newRow("does not parse") << "http://exa mple.com/%zz" << false;
    }
    void theTutorial() {
        QFETCH(QString, url);
        QFETCH(bool, shown);
        HandsFreeRig rig;
        rig.general.videos->setVideosData(catalogueWith(url));
        rig.open();
        rig.pane->openInfoModal();
        HandsFreeInfoModal* sheet = rig.pane->infoModal();
        QCOMPARE(sheet->tutorialBlock() != nullptr, shown);
        // For a refused address the missing block is the whole result, and the lines below would
        // dereference null.
        if (!shown) return;
        auto* title = sheet->tutorialBlock()->findChild<QLabel*>("tutorialTitle");
        QCOMPARE(title->text(), QString("Run commands with your <b>voice</b>"));
        QCOMPARE(title->textFormat(), Qt::PlainText);
        rig.click(sheet->tutorialButton());
        // Comparing the whole list also proves that one click opens the address exactly once.
        QCOMPARE(rig.workspace.openedUrls(), QList<QUrl>{QUrl(url)});
    }

    // A catalogue arriving from the service while the sheet is open brings the tutorial in.
    void aCatalogueArrivingWhileOpen() {
        HandsFreeRig rig;
        rig.open();
        rig.pane->openInfoModal();
        HandsFreeInfoModal* sheet = rig.pane->infoModal();
        QVERIFY(!sheet->tutorialBlock());
        bool done = false;
        // The callback writes to a local variable, so the test waits for it before going on.
        rig.general.videos->fetchOnboardingVideos([&done] { done = true; });
        QTRY_VERIFY(done);
        // This is the sheet opened before the request, neither closed nor reopened.
        QVERIFY(sheet->tutorialBlock());
        rig.click(sheet->tutorialButton());
        QCOMPARE(rig.workspace.openedUrls(), QList<QUrl>{QUrl("https://www.example.com/wispertail/help/actions")});
        // The sheet asked nothing itself: the one request is the test's.
        QCOMPARE(rig.general.service.requests("GET", "/api/onboarding-videos").size(), 1);
    }

    void screens_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("on");
        QTest::newRow("on") << "HandsFreeSettingsViewOn" << true;
        QTest::newRow("off") << "HandsFreeSettingsViewOff" << false;
    }
    void screens() {
        QFETCH(QString, name);
        QFETCH(bool, on);
        HandsFreeRig rig;
        rig.general.env.defaults->set("hands_free_enabled", on);
        rig.functionKey = false;  // as most keyboards here: Right Control stands in
        // The three keys are chosen to give three different texts: function becomes Right Control,
        // none becomes None (Disabled), and right_option becomes Right Alt.
        rig.general.env.defaults->set(HandsFreeSettingsView::kTranscriptionKey, "function");
        rig.general.env.defaults->set(HandsFreeSettingsView::kProcessingKey, "none");
        rig.general.env.defaults->set(HandsFreeSettingsView::kTranslationKey, "right_option");
        HandsFreeSettingsView* pane = nullptr;
        // The window calls this function while it is being constructed, which is why pane can be
        // checked right after. The rig is declared earlier and so outlives the window and the pane
        // in it.
        PaneInWindow window(rig.general.env, "Hands-Free", [&] {
            pane = new HandsFreeSettingsView(rig.dependencies());
            return pane;
        });
        QVERIFY(pane);
        QCoreApplication::processEvents();
        screen_shot::save(window.view.get(), "settings", name + "Window");
        QCOMPARE(selectedRowProblems(window.view.get(), *window.view), QStringList());
        window.showWhole();
        screen_shot::save(window.view.get(), "settings", name + "WindowWhole");
        QStringList texts{"Hands-Free Mode", "Enable hands-free mode to use voice commands without holding a key."};
        if (on)
            texts << "Enabled Modes" << "Keyboard Shortcuts" << "Transcription" << "Processing" << "Translation"
                  << "Voice-to-text without processing" << "Right Control" << "None (Disabled)" << "Right Alt";
        else
            texts << "Hands-Free Mode is Disabled" << "Enable the toggle above to configure hands-free voice commands.";
        // Text and style problems are gathered into one list, so a failing run reports all of them
        // together.
        QStringList problems = screen_shot::problems(window.view.get(), texts);
        problems << screen_shot::styleProblems(window.view.get());
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join("; ")));
    }

    void sheetScreen() {
        HandsFreeRig rig;
        // The sheet shows its tutorial texts, which are among those looked for below, only when
        // the catalogue holds a usable address.
        rig.general.videos->setVideosData(catalogueWith("https://www.youtube.com/watch?v=abc"));
        HandsFreeSettingsView* pane = nullptr;
        PaneInWindow window(rig.general.env, "Hands-Free", [&] {
            pane = new HandsFreeSettingsView(rig.dependencies());
            return pane;
        });
        QVERIFY(pane);
        pane->openInfoModal();
        HandsFreeInfoModal* sheet = pane->infoModal();
        // The sheet is a window of its own, so the test waits until it is on screen before taking
        // its picture.
        QVERIFY(QTest::qWaitForWindowExposed(sheet));
        QCoreApplication::processEvents();
        screen_shot::save(sheet, "settings", "HandsFreeInfoModal");
        QStringList problems = screen_shot::problems(
            sheet, {"Hands-Free Mode", "Watch Tutorial", "Click to watch on YouTube", "What is Hands-Free Mode?",
                    "Available Modes", "Tray Integration", "Important", "Got it"});
        problems << screen_shot::styleProblems(sheet);
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join("; ")));
    }
};

// The moc output is included below because the Q_OBJECT class is defined in this source file and
// not in a header.
WT_TEST(TestHandsFreeSettingsView)
#include "TestHandsFreeSettingsView.moc"
