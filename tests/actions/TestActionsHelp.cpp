// The Actions page's help modal: its two variants and footer, its ways out, the
// thumbnail's shadow, and pictures of both variants at their real size.
#include "../onboarding/HelpVideoFixtures.h"
#include "actions/ActionsHelpModal.h"
#include "model/DesignTokens.h"
#include "support/EventDrain.h"
#include "support/ScreenShot.h"
#include "support/TestRegistry.h"

#include <QGraphicsDropShadowEffect>

using namespace help_fixtures;

namespace {
const QString kBuiltIn =
    QStringLiteral("Voice Actions allow you to execute system commands using voice commands in intent mode.");
// The texts the built-in variant must show. The variants test looks for each of them, and the
// picture test passes them on as texts to find.
const QStringList kBuiltInTexts{kBuiltIn,
                                "Example:",
                                "\"Take a screenshot\"",
                                "system.take_screenshot",
                                "Available Categories:",
                                "Browser - Web-related actions",
                                "System - OS-level commands"};
}  // namespace

// HelpRig supplies the video data, the modal queue and a workspace that records opened addresses.
// Each modal is built from an entry and the rig's dependencies: the entry is handed in directly,
// while the video settings come from the rig's service, and both are needed for the video variant.
class TestActionsHelp : public QObject {
    Q_OBJECT
private slots:
    // QTest runs this after every test and every data row. Events still posted are handled here,
    // so that they cannot reach the next test, and a queue that does not drain fails the test that
    // filled it.
    void cleanup() { QVERIFY(testing_support::drainPostedEvents()); }

    // Variant by entry and settings; footer by entry and its button title.
    void variantsAndFooter_data() {
        QTest::addColumn<bool>("entry");
        QTest::addColumn<bool>("config");
        QTest::addColumn<QString>("contentText");  // "-": absent
        QTest::addColumn<QString>("buttonTitle");  // "-": absent
        QTest::addColumn<int>("variant");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("footer");  // "-": no footer button
        using V = ActionsHelpModal::Variant;
        // Settings alone are not enough for the video variant. Only with no entry at all do the
        // title and the button fall back to the built-in "Voice Actions Help" and "Got It!".
        QTest::newRow("no entry") << false << true << "-" << "-" << int(V::builtIn) << "Voice Actions Help" << "Got It!";
        QTest::newRow("entry without settings")
            << true << false << "Text" << "Start" << int(V::builtIn) << "Voice Actions" << "Start";
        // An entry without a button title removes the footer even from the built-in variant; "Got
        // It!" does not step in for it.
        QTest::newRow("entry without settings or button title")
            << true << false << "Text" << "-" << int(V::builtIn) << "Voice Actions" << "-";
        QTest::newRow("video with button title") << true << true << "Text" << "Start" << int(V::video) << "Voice Actions"
                                                 << "Start";
        QTest::newRow("video without button title") << true << true << "Text" << "-" << int(V::video)
                                                    << "Voice Actions" << "-";
        QTest::newRow("video without text") << true << true << "-" << "Start" << int(V::video) << "Voice Actions"
                                            << "Start";
    }
    void variantsAndFooter() {
        QFETCH(bool, entry);
        QFETCH(bool, config);
        QFETCH(QString, contentText);
        QFETCH(QString, buttonTitle);
        QFETCH(int, variant);
        QFETCH(QString, title);
        QFETCH(QString, footer);
        HelpRig rig;
        // The table cannot hold a missing value in a text column, so "-" stands for one and
        // becomes nullopt here. The footer check below turns a null button back into "-" in the
        // same way.
        auto opt = [](const QString& s) { return s == "-" ? std::nullopt : std::optional(s); };
        const std::optional<ActionsVideo> video =
            entry ? std::optional(actionsVideo(opt(contentText), opt(buttonTitle))) : std::nullopt;
        rig.videos.setVideosData(content(std::nullopt, video, config ? std::optional(videoConfig()) : std::nullopt));
        ActionsHelpModal modal(video, rig.deps());
        QCOMPARE(modal.size(), QSize(ActionsHelpModal::kWidth, ActionsHelpModal::kHeight));
        // The column holds an int, so the variant is compared as a number.
        QCOMPARE(int(modal.variant()), variant);
        QCOMPARE(modal.titleLabel()->text(), title);
        QCOMPARE(modal.footerButton() ? modal.footerButton()->text() : QStringLiteral("-"), footer);
        const QStringList shown = visibleLabelTexts(&modal);
        if (variant == int(ActionsHelpModal::Variant::builtIn)) {
            // Only asks that the fixed texts are there; other labels may stand beside them. The
            // video variant below is held to its exact set.
            for (const QString& t : kBuiltInTexts) QVERIFY2(shown.contains(t), qPrintable(t));
            QVERIFY(!modal.thumbnail());
        } else {
            // Title, video title, the thumbnail's placeholder text and the text when present: nothing else.
            QStringList expected{title, "Run commands with your voice", "Video Thumbnail"};
            if (contentText != "-") expected << contentText;
            // Compared as sets, because the order of the labels does not matter. A text shown
            // twice would not be noticed either.
            QCOMPARE(QSet<QString>(shown.begin(), shown.end()), QSet<QString>(expected.begin(), expected.end()));
            QCOMPARE(modal.thumbnail()->toolTip(), QStringLiteral("Watch video"));
        }
    }

    // The router hands the entry in again; the modal redraws with it.
    void takesANewEntry() {
        HelpRig rig;
        ActionsHelpModal modal(std::nullopt, rig.deps());
        QCOMPARE(modal.variant(), ActionsHelpModal::Variant::builtIn);
        // This brings the settings along with the entry, so once the router hands the entry in,
        // nothing else is missing for the video variant.
        rig.videos.setVideosData(content(std::nullopt, actionsVideo()));
        QCOMPARE(modal.variant(), ActionsHelpModal::Variant::builtIn);  // the entry comes only from the router
        modal.setActionsVideo(actionsVideo());
        QCOMPARE(modal.variant(), ActionsHelpModal::Variant::video);
        QCOMPARE(modal.footerButton()->text(), QStringLiteral("Start Using Actions"));
    }

    // Every way out closes the current modal through the queue; the close button
    // says so in the log; the thumbnail opens the video first when it is a web page.
    void waysOut_data() {
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("videoUrl");
        QTest::addColumn<bool>("opened");
        // The address is a proper web page here and in the footer row, so nothing opened means
        // that these two buttons leave the video alone.
        QTest::newRow("close") << "close" << "https://videos.example.org/a" << false;
        QTest::newRow("footer") << "footer" << "https://videos.example.org/a" << false;
        QTest::newRow("thumbnail, web page") << "thumbnail" << "https://videos.example.org/a" << true;
        // The space in the host makes the address invalid. Nothing opens, but the modal still
        // closes.
        QTest::newRow("thumbnail, unparsable") << "thumbnail" << "http://exa mple.org/a" << false;
        // This one does parse as an address, so it is the scheme that keeps it from being opened.
        QTest::newRow("thumbnail, script") << "thumbnail" << "javascript:open()" << false;
    }
    void waysOut() {
        QFETCH(QString, control);
        QFETCH(QString, videoUrl);
        QFETCH(bool, opened);
        HelpRig rig;
        const ActionsVideo video = actionsVideo(QStringLiteral("Text"), QStringLiteral("Start"), videoUrl);
        rig.videos.setVideosData(content(std::nullopt, video));
        // Puts one request on screen with "next-help-1" waiting behind it. When that id becomes
        // the current one, the modal was closed through the queue and not merely hidden.
        rig.showWithOneWaiting("actions-help-1A2B3C4D");
        ActionsHelpModal modal(video, rig.deps());
        LogCapture log;
        // The three controls share QAbstractButton as their base, so one click and one set of
        // checks serve them all.
        QAbstractButton* button = control == "close"    ? modal.closeButton()
                                  : control == "footer" ? modal.footerButton()
                                                        : modal.thumbnail();
        QVERIFY(button);
        button->click();
        QCOMPARE(rig.currentId(), QStringLiteral("next-help-1"));
        QCOMPARE(rig.workspace.openedUrls().size(), opened ? 1 : 0);
        if (opened) QCOMPARE(rig.workspace.openedUrls().at(0), QUrl(videoUrl));
        // An equality rather than a plain check: the line must appear for the close button and
        // must be missing for the other two.
        QCOMPARE(log.contains("ℹ️ ActionsHelpModal: Close button clicked"), control == "close");
        QCOMPARE(modal.closeButton()->toolTip(), QStringLiteral("Close"));
    }

    // The built-in variant's two ways out.
    void builtInWaysOut() {
        // A click uses up the waiting request, so each control gets a rig of its own. The word is
        // wrapped in a QByteArray for the comparison, because == on two char pointers would
        // compare addresses and not text.
        for (const char* control : {"close", "Got It!"}) {
            HelpRig rig;
            rig.showWithOneWaiting("actions-help-1A2B3C4D");
            ActionsHelpModal modal(std::nullopt, rig.deps());
            (QByteArray(control) == "close" ? modal.closeButton() : modal.footerButton())->click();
            QCOMPARE(rig.currentId(), QStringLiteral("next-help-1"));
        }
    }

    // The shadow comes from the settings; the frame and a radius of 0 do not follow their sizes.
    void thumbnailLook() {
        HelpRig rig;
        VideoConfig config = videoConfig(0);
        // Sizes far from the thumbnail's own. The frame is still expected at 360 by 203, so a
        // frame that took its size from the settings would fail at once.
        config.defaultWidth = 1280;
        config.defaultHeight = 720;
        rig.videos.setVideosData(content(std::nullopt, actionsVideo(), config));
        ActionsHelpModal modal(actionsVideo(), rig.deps());
        HelpVideoThumbnail* thumbnail = modal.thumbnail();
        QCOMPARE(thumbnail->size(), QSize(360, 203));
        // Zero is a value of its own and gives square corners; it must not be taken for a missing
        // radius.
        QCOMPARE(thumbnail->cornerRadius(), 0);
        // Gives null when there is no effect or one of another kind, so the check below has to
        // come before the shadow's values are read.
        auto* shadow = qobject_cast<QGraphicsDropShadowEffect*>(thumbnail->graphicsEffect());
        QVERIFY(shadow);
        QCOMPARE(shadow->color(), colorFromHex("#33000000"));
        QCOMPARE(shadow->blurRadius(), 10.0);
        // A negative x moves the shadow to the left, a positive y moves it down.
        QCOMPARE(shadow->offset(), QPointF(-3, 4));
        // An address that does not parse shows the placeholder, still clickable.
        modal.setActionsVideo(actionsVideo(QStringLiteral("Text"), QStringLiteral("Start"),
                                           QStringLiteral("https://videos.example.org/a"), QStringLiteral("")));
        // The thumbnail is asked for again instead of using the pointer from above, since the
        // modal redraws for a new entry and the old widget may be gone.
        QCOMPARE(modal.thumbnail()->state(), HelpVideoThumbnail::State::failed);
        QCOMPARE(modal.thumbnail()->size(), QSize(360, 203));
        QVERIFY(modal.thumbnail()->isEnabled());
    }

    // A service text longer than the frame holds makes the modal taller, never cut off.
    void longTextGrowsTheFrame() {
        HelpRig rig;
        QString text;
        // Eight repeats are more than the normal height has room for. The space after the last one
        // is trimmed off, so that the text handed in and the text looked for are the same.
        for (int i = 0; i < 8; ++i) text += QStringLiteral("Say the trigger phrase, then what the action needs. ");
        const ActionsVideo video = actionsVideo(text.trimmed());
        rig.videos.setVideosData(content(std::nullopt, video));
        ActionsHelpModal modal(video, rig.deps());
        modal.show();
        // The new height comes out of the layout, which needs its posted events handled before the
        // size is read.
        QVERIFY(testing_support::drainPostedEvents());
        QVERIFY(modal.height() > ActionsHelpModal::kHeight);
        QCOMPARE(modal.width(), ActionsHelpModal::kWidth);
        const QStringList problems = screen_shot::problems(&modal, {text.trimmed(), "Start Using Actions"});
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join("; ")));
        // The growth belongs to the entry: without one, the modal has to come back to its normal
        // height.
        modal.setActionsVideo(std::nullopt);
        QCOMPARE(modal.height(), ActionsHelpModal::kHeight);
    }

    void screens() {
        localservice::LocalService standIn;
        QVERIFY(standIn.start());
        HelpRig rig;
        {
            // This modal lives in its own block and is gone before the videos load, so the
            // pictures of the two variants do not touch each other.
            ActionsHelpModal modal(std::nullopt, rig.deps());
            modal.show();
            QVERIFY(testing_support::drainPostedEvents());
            screen_shot::save(&modal, "actions", "ActionsHelpModalBuiltIn");
            const QStringList problems =
                screen_shot::problems(&modal, QStringList{"Voice Actions Help", "Got It!"} + kBuiltInTexts);
            QVERIFY2(problems.isEmpty(), qPrintable(problems.join("; ")));
        }
        QVERIFY(rig.loadFromStandIn(standIn));
        ActionsHelpModal modal(rig.videos.actionsVideo(), rig.deps());
        modal.show();
        // The picture arrives over HTTP some time after the modal is shown. The macro keeps the
        // event loop running until it is there, for at most ten seconds; a picture saved earlier
        // would show the placeholder.
        QTRY_COMPARE_WITH_TIMEOUT(modal.thumbnail()->state(), HelpVideoThumbnail::State::picture, 10000);
        QVERIFY(testing_support::drainPostedEvents());
        // Written out as numbers, so a change of the modal's size constants is noticed here too.
        QCOMPARE(modal.size(), QSize(520, 420));
        screen_shot::save(&modal, "actions", "ActionsHelpModalVideo");
        const ActionsVideo video = *rig.videos.actionsVideo();
        const QStringList problems =
            screen_shot::problems(&modal, {video.title, video.videoTitle, *video.content, *video.buttonTitle});
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join("; ")));
    }
};

WT_TEST(TestActionsHelp)
#include "TestActionsHelp.moc"
