// The Dictionary page's help modal: its two forms, its header, its ways out, and
// pictures of both forms at their real size.
#include "../onboarding/HelpVideoFixtures.h"
#include "dictionary/DictionaryHelpModal.h"
#include "support/EventDrain.h"
#include "support/ScreenShot.h"
#include "support/TestRegistry.h"

using namespace help_fixtures;

namespace {
// The two descriptions share their second sentence and differ in the first, so each names its
// form: forms() requires the one that belongs to a row, if listed, and rejects the other.
const QString kTextFormDescription =
    QStringLiteral("Create search and replacement rules for words. Use pipe (|) to separate multiple search terms.");
const QString kVideoFormDescription =
    QStringLiteral("Create, Search and Replacement, Rule for Words. Use pipe (|) to separate multiple search terms.");
}  // namespace

// Each test builds its own HelpRig and passes rig.deps() to the modal, so published content,
// opened addresses and the modal queue start afresh in every data row.
class TestDictionaryHelp : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs this after every test function and data row. Draining here keeps an event
    // posted by one row, such as a queued close, from arriving during the next.
    void cleanup() { QVERIFY(testing_support::drainPostedEvents()); }

    // "Dictionary" goes, case-sensitively; then spaces and tabs at the ends, not line breaks.
    void headerTitle_data() {
        QTest::addColumn<bool>("loaded");
        QTest::addColumn<QString>("title");  // "-": no dictionary entry
        QTest::addColumn<QString>("header");
        QTest::newRow("nothing loaded") << false << "-" << "Help";
        QTest::newRow("no dictionary entry") << true << "-" << "Help";
        QTest::newRow("Dictionary Help") << true << "Dictionary Help" << "Help";
        QTest::newRow("Dictionary Tips") << true << "Dictionary Tips" << "Tips";
        QTest::newRow("lower case stays") << true << "My dictionary" << "My dictionary";
        // Removing both words leaves " Guide", and trimming then takes the space, which gives
        // "Guide".
        QTest::newRow("every occurrence") << true << "DictionaryDictionary Guide" << "Guide";
        // Worked through: removal gives a tab, a space, "Guide" and a line feed. The leading tab
        // and space are trimmed, while the line feed ends the string and stays.
        QTest::newRow("tabs trimmed, line break kept") << true << "\tDictionary Guide\n" << "Guide\n";
    }
    void headerTitle() {
        QFETCH(bool, loaded);
        QFETCH(QString, title);
        QFETCH(QString, header);
        std::optional<OnboardingVideosResponse> data;
        // Three inputs are told apart: no response at all, a response without a dictionary entry,
        // and one with a titled entry. When loaded is false the title column plays no part.
        if (loaded)
            data = content(title == "-" ? std::nullopt : std::optional(dictionaryVideo(title)), std::nullopt);
        QCOMPARE(DictionaryHelpModal::headerTitleFor(data), header);
    }

    // The video form needs content, its dictionary entry and the video settings;
    // the header takes the entry's title even when the settings are missing.
    void forms_data() {
        QTest::addColumn<bool>("loaded");
        QTest::addColumn<bool>("entry");
        QTest::addColumn<bool>("config");
        QTest::addColumn<QString>("contentText");  // "-": absent
        QTest::addColumn<int>("form");
        QTest::addColumn<QStringList>("texts");
        using F = DictionaryHelpModal::Form;
        // The heading and description of the text form are fixed, so the three text rows differ in
        // the header put in front of them: "Help" or the loaded title's "Tips".
        const QStringList textForm{"Dictionary Help", kTextFormDescription};
        QTest::newRow("nothing loaded") << false << false << false << "-" << int(F::text) << (QStringList{"Help"} + textForm);
        QTest::newRow("no entry") << true << false << true << "-" << int(F::text) << (QStringList{"Help"} + textForm);
        // The entry is titled "Dictionary Tips", so the header reads "Tips" although the body
        // below it is still the text form.
        QTest::newRow("no settings") << true << true << false << "-" << int(F::text) << (QStringList{"Tips"} + textForm);
        QTest::newRow("video, own text") << true << true << true << "Rules fix misheard words." << int(F::video)
                                         << QStringList{"Tips", "Build your personal dictionary",
                                                        "Rules fix misheard words.", "Example:"};
        // An empty text counts as absent: this row and the next expect the same built-in
        // description, whereas a row with its own text also gets the "Example:" part.
        QTest::newRow("video, empty text") << true << true << true << "" << int(F::video)
                                           << QStringList{"Tips", kVideoFormDescription};
        QTest::newRow("video, no text") << true << true << true << "-" << int(F::video)
                                        << QStringList{"Tips", kVideoFormDescription};
    }
    void forms() {
        QFETCH(bool, loaded);
        QFETCH(bool, entry);
        QFETCH(bool, config);
        QFETCH(QString, contentText);
        QFETCH(int, form);
        QFETCH(QStringList, texts);
        HelpRig rig;
        if (loaded) {
            const auto text = contentText == "-" ? std::nullopt : std::optional(contentText);
            // Content is published before the modal exists, so the constructor has to pick the
            // form from data already there. followsTheService() covers the opposite order.
            rig.videos.setVideosData(content(entry ? std::optional(dictionaryVideo("Dictionary Tips", text)) : std::nullopt,
                                             std::nullopt, config ? std::optional(videoConfig()) : std::nullopt));
        }
        DictionaryHelpModal modal(rig.deps());
        QCOMPARE(int(modal.form()), form);
        // The size is the same in both forms, so a switch of form while the modal is open does not
        // resize it.
        QCOMPARE(modal.size(), QSize(DictionaryHelpModal::kWidth, DictionaryHelpModal::kHeight));
        const QStringList shown = visibleLabelTexts(&modal);
        // This asks only that the listed texts are present and lets extra labels pass, which is
        // why the other form's description is ruled out separately below.
        for (const QString& t : texts) QVERIFY2(shown.contains(t), qPrintable(t + " missing from: " + shown.join(" / ")));
        QVERIFY(!shown.contains(form == int(DictionaryHelpModal::Form::video) ? kTextFormDescription
                                                                              : kVideoFormDescription));
        // thumbnail() is null in the text form, so callers have to check the form or the pointer
        // before they use it.
        QCOMPARE(modal.thumbnail() != nullptr, form == int(DictionaryHelpModal::Form::video));
        QVERIFY(buttonTitled(&modal, "Got It!"));
    }

    // The modal starts no fetch, and turns to the video form once content is published.
    void followsTheService() {
        HelpRig rig;
        DictionaryHelpModal modal(rig.deps());
        QCOMPARE(modal.form(), DictionaryHelpModal::Form::text);
        QCOMPARE(modal.titleLabel()->text(), QStringLiteral("Help"));
        QVERIFY(!rig.videos.isLoading());
        // The modal built above is kept and must react to the publication by itself; nothing tells
        // it to refresh.
        rig.videos.setVideosData(content(dictionaryVideo(), std::nullopt));
        QCOMPARE(modal.form(), DictionaryHelpModal::Form::video);
        QCOMPARE(modal.titleLabel()->text(), QStringLiteral("Help"));
        QVERIFY(visibleLabelTexts(&modal).contains("Build your personal dictionary"));
    }

    // Each way out closes the current modal through the queue; the thumbnail opens
    // the video first when its address is a web page.
    void waysOut_data() {
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("videoUrl");
        QTest::addColumn<bool>("opened");
        QTest::newRow("close") << "close" << "https://videos.example.org/d" << false;
        QTest::newRow("Got It!") << "gotIt" << "https://videos.example.org/d" << false;
        QTest::newRow("thumbnail, web page") << "thumbnail" << "https://videos.example.org/d" << true;
        // The space inside the host makes the address invalid for QUrl. Nothing is opened, yet the
        // click must still close the modal.
        QTest::newRow("thumbnail, unparsable") << "thumbnail" << "http://exa mple.org/d" << false;
        // This address parses well, so validity alone is not enough: the scheme decides whether it
        // is opened.
        QTest::newRow("thumbnail, not the web") << "thumbnail" << "file:///home/user/video.mp4" << false;
    }
    void waysOut() {
        QFETCH(QString, control);
        QFETCH(QString, videoUrl);
        QFETCH(bool, opened);
        HelpRig rig;
        rig.videos.setVideosData(content(dictionaryVideo("Dictionary Help", std::nullopt, videoUrl), std::nullopt));
        rig.showWithOneWaiting("dictionary-help-1A2B3C4D");
        DictionaryHelpModal modal(rig.deps());
        // A control name other than "close" or "gotIt" selects the thumbnail, which would be null
        // in the text form; the check below stops the test before a null pointer is clicked.
        QAbstractButton* button = control == "close"   ? modal.closeButton()
                                  : control == "gotIt" ? modal.gotItButton()
                                                       : modal.thumbnail();
        QVERIFY(button);
        button->click();
        // The waiting entry has become the current one, which shows that the click closed the
        // modal through the queue and that the queue moved on by one.
        QCOMPARE(rig.currentId(), QStringLiteral("next-help-1"));
        // The count is compared before the element is read, so at(0) is not reached with an empty
        // list.
        QCOMPARE(rig.workspace.openedUrls().size(), opened ? 1 : 0);
        if (opened) QCOMPARE(rig.workspace.openedUrls().at(0), QUrl(videoUrl));
        QCOMPARE(modal.closeButton()->toolTip(), QStringLiteral("Close"));
    }

    // The thumbnail stays 360 by 203 whatever the settings say; only the radius
    // comes from them. An address that does not parse leaves the badge alone.
    void thumbnailFrame() {
        HelpRig rig;
        VideoConfig square = videoConfig(0);
        // The settings ask for 1280 by 720, the same 16:9 shape as the frame: 360 * 9 / 16 is
        // 202.5, and the frame is 203 high. Only the size could reveal that these values were
        // used.
        square.defaultWidth = 1280;
        square.defaultHeight = 720;
        rig.videos.setVideosData(content(dictionaryVideo(), std::nullopt, square));
        DictionaryHelpModal modal(rig.deps());
        QCOMPARE(modal.thumbnail()->size(), QSize(360, 203));
        QCOMPARE(modal.thumbnail()->cornerRadius(), 0);

        // Publishing again on the open modal replaces the square settings too, so the radius goes
        // from 0 to 12. The thumbnail is asked for anew in each check, so the test does not rely
        // on the widget surviving the update.
        rig.videos.setVideosData(content(dictionaryVideo("Dictionary Help", std::nullopt,
                                                         "https://videos.example.org/d", "not a url"),
                                         std::nullopt));
        QCOMPARE(modal.thumbnail()->state(), HelpVideoThumbnail::State::badgeOnly);
        QCOMPARE(modal.thumbnail()->size(), QSize(64, 64));
        QCOMPARE(modal.thumbnail()->cornerRadius(), 12);
    }

    void screens() {
        localservice::LocalService standIn;
        QVERIFY(standIn.start());
        HelpRig rig;
        {
            // Nothing has been loaded into the rig yet, which gives the text form. The inner scope
            // destroys this modal before the video one is created.
            DictionaryHelpModal modal(rig.deps());
            modal.show();
            // Layout work is posted, so it has to be finished before the size is read and the
            // picture taken.
            QVERIFY(testing_support::drainPostedEvents());
            QCOMPARE(modal.size(), QSize(520, 580));
            screen_shot::save(&modal, "dictionary", "DictionaryHelpModalText");
            const QStringList problems =
                screen_shot::problems(&modal, {"Help", "Dictionary Help", kTextFormDescription, "Got It!"});
            QVERIFY2(problems.isEmpty(), qPrintable(problems.join("; ")));
        }
        QVERIFY(rig.loadFromStandIn(standIn));
        DictionaryHelpModal modal(rig.deps());
        modal.show();
        // The picture is loaded asynchronously; saving before this state is reached would record
        // the modal without it. The wait ends after ten seconds at the latest.
        QTRY_COMPARE_WITH_TIMEOUT(modal.thumbnail()->state(), HelpVideoThumbnail::State::picture, 10000);
        QVERIFY(testing_support::drainPostedEvents());
        QCOMPARE(modal.size(), QSize(520, 580));
        screen_shot::save(&modal, "dictionary", "DictionaryHelpModalVideo");
        // The expected title and text are taken from what was loaded, not repeated here. The
        // thumbnail seen above shows that the dictionary entry exists, so it can be dereferenced.
        const DictionaryVideo video = *rig.videos.videosData()->onboardingVideos.dictionarySupport;
        const QStringList problems = screen_shot::problems(
            &modal, {"Help", video.videoTitle, *video.content, "Example:", "Helo", "|", "Helloo", "Hello", "Got It!"});
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join("; ")));
    }
};

WT_TEST(TestDictionaryHelp)
#include "TestDictionaryHelp.moc"
