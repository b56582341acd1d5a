/*
 * Feeds replies to a response processor built on fakes and checks what follows: captures,
 * notifications, sounds, log lines and highlight windows. A slot ending in _data fills a table,
 * and the slot with the same base name fetches each row by column name. Tests that need a
 * processor store the settings, screen image, frame and recognised lines first, call process() and
 * settle(), then poll for a sound, event or window before the remaining checks. Each such run
 * builds its own ResponseRig, while keyword extraction is tested directly, without one.
 */
#include "delivery/ResponseRig.h"
#include "support/TestRegistry.h"

#include <QTest>

// placesOnScreen() passes this list type through a test column, which works only for types known
// to Qt's meta-type system.
Q_DECLARE_METATYPE(QList<QRectF>)

// Keyword replies: the words are found on the primary screen and highlighted.
class TestScreenIntelligenceReply : public QObject {
    Q_OBJECT

    // Lines as the recogniser reports them: image pixels from the top left.
    static QList<TextRecognizer::Line> screenWords() {
        // Save appears twice, once with a comma and once in lower case, so the keyword Save gives
        // two matches. Cancel's rectangle (110, 10, 60, 20) is the base for the expected places in
        // the later tests.
        return {FakeTextRecognizer::line("File", QRectF(10, 10, 40, 20)),
                FakeTextRecognizer::line("Save,", QRectF(60, 10, 40, 20)),
                FakeTextRecognizer::line("Cancel", QRectF(110, 10, 60, 20)),
                FakeTextRecognizer::line("save", QRectF(10, 60, 40, 20))};
    }

private slots:
    void outcomes_data() {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("message");
        // An empty text makes outcomes() leave processedTranscription as reply() made it.
        QTest::addColumn<QString>("processed");
        QTest::addColumn<QVariantMap>("settings");
        QTest::addColumn<bool>("screenReadable");
        // Counts attempts, not successes: the unreadable screen still expects 1.
        QTest::addColumn<int>("captures");
        QTest::addColumn<QStringList>("events");  // notifications and sounds, in order
        QTest::addColumn<int>("highlights");
        // Each of these lines must be in the log, in whatever order and among others; an empty
        // list checks nothing.
        QTest::addColumn<QStringList>("logs");

        const QVariantMap allowed{{"allow_screenshot_for_screen_intelligence", true}};
        // Having no keywords ends the reply before the screen is captured, and without an error
        // sound.
        QTest::newRow("no prefix anywhere: only a log")
            << "screen_intelligence" << "find save" << "find save" << allowed << true << 0 << QStringList{} << 0
            << QStringList{"🖱️ ResponseProcessor: Screen/Cursor mode detected.",
                           "⚠️ ResponseProcessor: No keywords found to highlight"};
        QTest::newRow("a prefix with nothing after it: only a log")
            << "cursor" << "CURSOR: , ," << "" << allowed << true << 0 << QStringList{} << 0
            << QStringList{"⚠️ ResponseProcessor: No keywords found to highlight"};
        QTest::newRow("master switch never set: error sound, no capture")
            << "cursor" << "CURSOR: Save" << "" << QVariantMap{} << true << 0 << QStringList{"sound Bottle"} << 0
            << QStringList{"🚫 ResponseProcessor: Screenshot permission denied by user settings"};
        // QVariant converts the text "true" to a true bool, so this row holds only if the stored
        // type is checked and not just the converted value.
        QTest::newRow("master switch stored as text does not count")
            << "cursor" << "CURSOR: Save" << ""
            << QVariantMap{{"allow_screenshot_for_screen_intelligence", "true"}} << true << 0
            << QStringList{"sound Bottle"} << 0 << QStringList{};
        // outcomes() leaves the image null here but still sets a frame, so the failure comes from
        // the image alone.
        QTest::newRow("unreadable screen: error sound")
            << "cursor" << "CURSOR: Save" << "" << allowed << false << 1 << QStringList{"sound Bottle"} << 0
            << QStringList{"❌ ScreenshotService: Failed to create screen image",
                           "❌ ResponseProcessor: Failed to capture screen"};
        QTest::newRow("no keyword on screen: error sound")
            << "cursor" << "CURSOR: Open, Quit" << "" << allowed << true << 1 << QStringList{"sound Bottle"} << 0
            << QStringList{"🔍 ResponseProcessor: Searching for 2 keywords",
                           "⚠️ ResponseProcessor: No matches found for keywords"};
        // The blank item is dropped, leaving Save and Cancel. Save matches "Save," and "save", and
        // Cancel matches one line: 2 + 1 = 3. The mode is plain transcription, so the prefix in
        // the message is enough to start a search.
        QTest::newRow("matches: notification, success sound, highlights")
            << "transcription" << "CURSOR: Save, , Cancel " << "" << allowed << true << 1
            << QStringList{"notify Intelligence|Found 3 matches for keywords.|", "sound Purr"} << 3
            << QStringList{"🔍 ResponseProcessor: Extracted keywords: [\"Save\", \"Cancel\"]",
                           "🎯 ResponseProcessor: Highlighting 3 rectangles"};
        // The message has no prefix, so the processed text supplies the keyword. Its lower-case
        // "cancel" finds "Cancel" on the screen.
        QTest::newRow("keywords from the processed text")
            << "screen_intelligence" << "where is cancel" << "CURSOR: cancel" << allowed << true << 1
            << QStringList{"notify Intelligence|Found 1 matches for keywords.|", "sound Purr"} << 1
            << QStringList{"🔍 ResponseProcessor: Extracted keywords from processed text: [\"cancel\"]"};
        QTest::newRow("chosen sounds")
            << "cursor" << "CURSOR: File" << ""
            << QVariantMap{{"allow_screenshot_for_screen_intelligence", true},
                           {"screen_intelligence_success_sound", "Glass"}}
            << true << 1 << QStringList{"notify Intelligence|Found 1 matches for keywords.|", "sound Glass"} << 1
            << QStringList{};
        // Only the sound entry is absent from the events: notification and highlight come as
        // usual, and there is no fallback to Purr.
        QTest::newRow("an unknown sound plays nothing and is no error")
            << "cursor" << "CURSOR: File" << ""
            << QVariantMap{{"allow_screenshot_for_screen_intelligence", true},
                           {"screen_intelligence_success_sound", "Trumpet"}}
            << true << 1 << QStringList{"notify Intelligence|Found 1 matches for keywords.|"} << 1 << QStringList{};
        QTest::newRow("switched-off notification still highlights")
            << "cursor" << "CURSOR: File" << ""
            << QVariantMap{{"allow_screenshot_for_screen_intelligence", true},
                           {"ScreenIntelligenceNotificationsEnabled", false}}
            << true << 1 << QStringList{"sound Purr"} << 1 << QStringList{};
    }
    void outcomes() {
        QFETCH(QString, mode);
        QFETCH(QString, message);
        QFETCH(QString, processed);
        QFETCH(QVariantMap, settings);
        QFETCH(bool, screenReadable);
        QFETCH(int, captures);
        QFETCH(QStringList, events);
        QFETCH(int, highlights);
        QFETCH(QStringList, logs);

        ResponseRig rig;
        for (auto it = settings.cbegin(); it != settings.cend(); ++it) rig.env.defaults->set(it.key(), it.value());
        if (screenReadable) rig.screen.image = QImage(200, 100, QImage::Format_RGB32);
        rig.screen.frame = QRect(0, 0, 200, 100);
        rig.recognizer.setLines(screenWords());

        TranscriptionResponse r = reply(message, mode);
        if (!processed.isEmpty()) r.processedTranscription = processed;
        rig.processor->process(r);
        rig.settle();
        // QTRY_COMPARE polls until the whole ordered list matches, so a row without events passes
        // at its first look. The checks after it look only once and rely on settle() and these
        // events having come first.
        QTRY_COMPARE(rig.eventsWithSounds(), events);
        QCOMPARE(rig.screen.captures, captures);
        QCOMPARE(rig.highlights.highlights().size(), highlights);
        for (const QString& line : logs) QVERIFY2(rig.logs.contains(line), qPrintable(rig.logs.lines().join('\n')));
    }

    void keywords_data() {
        QTest::addColumn<QString>("message");
        // A QVariant rather than a string, so that "not set" (invalid) stays distinct from an
        // empty text.
        QTest::addColumn<QVariant>("processed");
        QTest::addColumn<QStringList>("keywords");
        QTest::addColumn<bool>("fromProcessed");
        // Split at the commas, the text gives " Save", " " and " Cancel ". Trimming leaves two
        // words and an empty item, which is dropped.
        QTest::newRow("empty items and blanks dropped")
            << "CURSOR: Save, , Cancel " << QVariant() << QStringList{"Save", "Cancel"} << false;
        // Only the ends of an item are trimmed; the space inside "Open File" stays.
        QTest::newRow("line breaks and tabs trimmed")
            << "CURSOR:\n\tSave\n,Open File\n" << QVariant() << QStringList{"Save", "Open File"} << false;
        QTest::newRow("the message wins over the processed text")
            << "CURSOR: a" << QVariant("CURSOR: b") << QStringList{"a"} << false;
        // Lower-case "cursor:" is not the prefix, so the search moves on to the processed text and
        // the flag reports that.
        QTest::newRow("processed text when the message lacks the prefix")
            << "cursor: a" << QVariant("CURSOR: b, c") << QStringList{"b", "c"} << true;
        QTest::newRow("the prefix is case-sensitive in the processed text too")
            << "a" << QVariant("Cursor: b") << QStringList{} << false;
    }
    void keywords() {
        QFETCH(QString, message);
        QFETCH(QVariant, processed);
        QFETCH(QStringList, keywords);
        QFETCH(bool, fromProcessed);
        TranscriptionResponse r = reply(message);
        if (processed.isValid()) r.processedTranscription = processed.toString();
        // Starts as the opposite of the expected value, so the test fails if extractKeywords()
        // leaves the flag unwritten, even when it finds no keywords.
        bool processedUsed = !fromProcessed;
        QCOMPARE(ResponseProcessor::extractKeywords(r, &processedUsed), keywords);
        QCOMPARE(processedUsed, fromProcessed);
    }

    void lookOfHighlights_data() {
        QTest::addColumn<QVariantMap>("settings");
        QTest::addColumn<QColor>("color");
        QTest::addColumn<int>("style");
        // Styles travel through the table as int, which spares the enum its own column type.
        const int box = int(HighlightStyle::boundingBox);
        QTest::newRow("defaults: cyan bounding box") << QVariantMap{} << QColor(Qt::cyan) << box;
        QTest::newRow("GREEN in capitals is green")
            << QVariantMap{{"cursor_highlight_color", "GREEN"}} << QColor(Qt::green) << box;
        QTest::newRow("magenta is not in the table: cyan")
            << QVariantMap{{"cursor_highlight_color", "magenta"}} << QColor(Qt::cyan) << box;
        // Qt::GlobalColor has no orange, hence the red, green and blue values. As with GREEN, the
        // case of the name does not matter.
        QTest::newRow("orange") << QVariantMap{{"cursor_highlight_color", "Orange"}} << QColor(255, 165, 0) << box;
        QTest::newRow("a known style") << QVariantMap{{"cursor_highlight_style", "Ripple"}} << QColor(Qt::cyan)
                                       << int(HighlightStyle::ripple);
        // Unlike colour names, style names must match in case: "ripple" falls back to the box
        // although "Ripple" is known.
        QTest::newRow("style names are exact")
            << QVariantMap{{"cursor_highlight_style", "ripple"}} << QColor(Qt::cyan) << box;
        QTest::newRow("an unknown style is a bounding box")
            << QVariantMap{{"cursor_highlight_style", "Sparkle"}} << QColor(Qt::cyan) << box;
    }
    void lookOfHighlights() {
        QFETCH(QVariantMap, settings);
        QFETCH(QColor, color);
        QFETCH(int, style);
        ResponseRig rig;
        // Without this switch the reply would stop at the permission check and no window would
        // appear.
        rig.env.defaults->set(ResponseProcessor::kAllowScreenshotKey, true);
        for (auto it = settings.cbegin(); it != settings.cend(); ++it) rig.env.defaults->set(it.key(), it.value());
        rig.screen.image = QImage(200, 100, QImage::Format_RGB32);
        rig.screen.frame = QRect(0, 0, 200, 100);
        rig.recognizer.setLines(screenWords());
        rig.processor->process(reply(QStringLiteral("CURSOR: Cancel"), QStringLiteral("cursor")));
        rig.settle();
        // Cancel matches one line, so one window is due. A failed QTRY_COMPARE returns from the
        // slot, so first() is not reached with an empty list.
        QTRY_COMPARE(rig.highlights.highlights().size(), 1);
        const HighlightWindow* window = rig.highlights.highlights().first();
        QCOMPARE(window->color(), color);
        QCOMPARE(int(window->style()), style);
    }

    void placesOnScreen_data() {
        QTest::addColumn<QSize>("image");
        QTest::addColumn<QVariant>("frame");  // invalid: no screen
        QTest::addColumn<QList<QRectF>>("expected");
        QTest::newRow("same size") << QSize(200, 100) << QVariant(QRect(0, 0, 200, 100))
                                   << QList<QRectF>{{110, 10, 60, 20}};
        // The scale is 100 / 200 = 0.5, so x 110 becomes 55, y 10 becomes 5, width 60 becomes 30
        // and height 20 becomes 10.
        QTest::newRow("a frame of half the image halves every rectangle")
            << QSize(200, 100) << QVariant(QRect(0, 0, 100, 50)) << QList<QRectF>{{55, 5, 30, 10}};
        // The scaled corner (55, 5) moves to 1280 + 55 = 1335 and 40 + 5 = 45. Measured from the
        // bottom, y would be 40 + (50 - 5 - 10) = 75.
        QTest::newRow("the frame origin is added after scaling, no flip")
            << QSize(200, 100) << QVariant(QRect(1280, 40, 100, 50)) << QList<QRectF>{{1335, 45, 30, 10}};
        QTest::newRow("without a screen nothing is highlighted")
            << QSize(200, 100) << QVariant() << QList<QRectF>{};
    }
    void placesOnScreen() {
        QFETCH(QSize, image);
        QFETCH(QVariant, frame);
        QFETCH(QList<QRectF>, expected);
        ResponseRig rig;
        rig.env.defaults->set(ResponseProcessor::kAllowScreenshotKey, true);
        rig.screen.image = QImage(image, QImage::Format_RGB32);
        if (frame.isValid()) rig.screen.frame = frame.toRect();
        rig.recognizer.setLines(screenWords());
        // A highlight from before the reply. No row expects it, so the reply must clear it even
        // when it places nothing new.
        rig.highlights.highlightSmart({QRectF(0, 0, 5, 5)}, Qt::red, HighlightStyle::solid);
        rig.processor->process(reply(QStringLiteral("CURSOR: Cancel")));
        rig.settle();
        // The success sound is the signal to wait for, since a row may expect no window. It comes
        // without a screen too.
        QTRY_VERIFY(rig.soundsPlayed().contains(QStringLiteral("Purr")));
        // Where the windows stand for the window system: the image's places on the screen.
        QList<QRectF> targets;
        for (const HighlightWindow* w : rig.highlights.highlights()) targets << QRectF(w->geometry());
        QCOMPARE(targets, expected);
    }

    // A second reply while the first is still being recognised runs on its own.
    void repliesRunIndependently() {
        ResponseRig rig;
        rig.env.defaults->set(ResponseProcessor::kAllowScreenshotKey, true);
        rig.screen.image = QImage(200, 100, QImage::Format_RGB32);
        rig.screen.frame = QRect(0, 0, 200, 100);
        rig.recognizer.setLines(screenWords());
        rig.processor->process(reply(QStringLiteral("CURSOR: File")));
        rig.processor->process(reply(QStringLiteral("CURSOR: Cancel")));
        rig.settle();
        // Two success sounds and two recogniser calls show that the later reply does not cancel
        // the earlier one.
        QTRY_COMPARE(rig.soundsPlayed(), (QStringList{"Purr", "Purr"}));
        QCOMPARE(rig.recognizer.calls(), 2);
        // The earlier search ended after the later one began: only the later reply shows.
        QCOMPARE(rig.highlights.highlights().size(), 1);
        // Image and frame have the same size, so this is Cancel's rectangle unscaled; File would
        // stand at (10, 10, 40, 20).
        QCOMPARE(rig.highlights.highlights().first()->geometry(), QRect(110, 10, 60, 20));
    }
};

// Q_OBJECT in a source file needs the moc output included after the class, as done below.
WT_TEST(TestScreenIntelligenceReply)
#include "TestScreenIntelligenceReply.moc"
