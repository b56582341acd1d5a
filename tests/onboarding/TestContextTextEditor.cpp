// The plain-text editor bound to its owner's text.
#include "onboarding/ContextTextEditor.h"
#include "support/EventDrain.h"
#include "support/ScreenShot.h"
#include "support/TestEnvironment.h"
#include "support/TestRegistry.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QTextBlock>
#include <QTextLayout>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

namespace {
// The editor in a shown window, as an owner would place it.
struct EditorRig {
    // The editor is created in the body, after every member exists, so the log already captures
    // when the editor writes its first line. The callback is attached after construction, so
    // writes counts the edits reported from then on.
    EditorRig(const QString& text, bool firstResponder) {
        window.resize(420, 220);
        auto* layout = new QVBoxLayout(&window);
        editor = new ContextTextEditor(text, firstResponder, &env.clock, &window);
        editor->onTextEdited = [this](const QString& value) { bound = value; ++writes; };
        layout->addWidget(editor);
        window.show();
    }
    // Declared before the window and so destroyed after it: the editor goes with the window and
    // was given a pointer to this clock.
    TestEnvironment env;
    LogCapture log;
    QWidget window;
    // Not owned here: the layout places it in the window, which deletes it as a child.
    ContextTextEditor* editor = nullptr;
    QString bound;
    int writes = 0;
};
}  // namespace

// Each test builds its own EditorRig, acts on the editor and compares what the editor shows with
// what came back through bound and writes. Two kinds of delay matter: the first selection waits on
// the rig's clock, which a test advances by hand, while write-backs wait for posted events, which
// a test drains.
class TestContextTextEditor : public QObject {
    Q_OBJECT
private slots:
    void cleanup() { QVERIFY(testing_support::drainPostedEvents()); }

    void firstResponderTakesFocusAfterAWhile_data() {
        QTest::addColumn<bool>("firstResponder");
        QTest::newRow("asked to") << true;
        QTest::newRow("not asked") << false;
    }
    void firstResponderTakesFocusAfterAWhile() {
        QFETCH(bool, firstResponder);
        EditorRig rig("Meeting notes for Ada", firstResponder);
        // 299 and then 1 more pin the delay at exactly 300 on the test clock: nothing is selected
        // one step before, everything is at the step itself.
        rig.env.clock.advance(299);
        QVERIFY(!rig.editor->textCursor().hasSelection());
        rig.env.clock.advance(1);
        QCOMPARE(rig.editor->textCursor().selectedText().size(), firstResponder ? 21 : 0);
        // Only lengths reach the log, never the text.
        QVERIFY(rig.log.contains("🔍 ContextTextEditor initialized with text: '<21 chars>'"));
        // The text has 21 characters, the number both log lines carry. Without the first responder
        // request the second line must be absent, not merely show a length of 0.
        QCOMPARE(rig.log.contains("✅ Text selected: '<21 chars>'"), firstResponder);
        for (const QString& line : rig.log.lines()) QVERIFY(!line.contains("Ada"));
    }

    // An edit reaches the owner on the next turn; its colour stays the palette's.
    void editsWriteBackLaterInThePalettesColour() {
        EditorRig rig("abc", false);
        rig.editor->setFocus();
        // The caret has to be at the end for the typed letter to give "abcd"; from the start it
        // would give "dabc".
        rig.editor->moveCursor(QTextCursor::End);
        QTest::keyClicks(rig.editor, "d");
        // Still 0 straight after the key press, because the callback is deferred. Calling it at
        // once would fail here, before the drain delivers it.
        QCOMPARE(rig.writes, 0);
        QVERIFY(testing_support::drainPostedEvents());
        QCOMPARE(rig.bound, QStringLiteral("abcd"));
        QCOMPARE(rig.editor->palette().color(QPalette::Text), AppColors::primaryText());
        // The expected colour is read again inside the lambda, so it is the one in force under the
        // dark palette and not the one compared above.
        screen_shot::underDarkPalette([&] {
            QCOMPARE(rig.editor->palette().color(QPalette::Text), AppColors::primaryText());
        });
        // The write-back finds the text equal and changes nothing.
        rig.editor->setBoundText(rig.bound);
        QCOMPARE(rig.writes, 1);
    }

    // The owner's changes: same text keeps everything; else where the selection goes.
    void boundChanges_data() {
        QTest::addColumn<bool>("firstResponder");
        QTest::addColumn<QString>("incoming");
        // The selection expected afterwards. The test itself starts every row from anchor 2 and
        // position 5.
        QTest::addColumn<int>("anchor");
        QTest::addColumn<int>("position");
        QTest::newRow("same text: selection kept") << false << "hello world" << 2 << 5;
        QTest::newRow("longer: caret kept") << false << "hello world again" << 2 << 5;
        // "hey" has 3 characters, so position 5 no longer exists and both ends are expected at 0.
        QTest::newRow("shorter than the selection: left where it went") << false << "hey" << 0 << 0;
        QTest::newRow("first responder: all selected") << true << "new text" << 0 << 8;
        QTest::newRow("first responder, empty: nothing selected") << true << "" << 0 << 0;
    }
    void boundChanges() {
        QFETCH(bool, firstResponder);
        QFETCH(QString, incoming);
        QFETCH(int, anchor);
        QFETCH(int, position);
        EditorRig rig("hello world", firstResponder);
        QTextCursor cursor = rig.editor->textCursor();
        // The first call puts both ends at 2; KeepAnchor then moves just the position to 5, which
        // selects "llo".
        cursor.setPosition(2);
        cursor.setPosition(5, QTextCursor::KeepAnchor);
        // textCursor() returns a copy, so the selection reaches the editor only through this call.
        rig.editor->setTextCursor(cursor);
        rig.editor->setBoundText(incoming);
        // Draining first means a write-back posted by the change would be counted in the last
        // check. The clock is not advanced, so the full selection in the first responder rows
        // comes from the change itself and not from the delay after opening.
        QVERIFY(testing_support::drainPostedEvents());
        QCOMPARE(rig.editor->toPlainText(), incoming);
        QCOMPARE(rig.editor->textCursor().anchor(), anchor);
        QCOMPARE(rig.editor->textCursor().position(), position);
        QCOMPARE(rig.writes, 0);
    }

    // Styled text comes in plain, in the editor's font; long lines wrap, never a horizontal scroller.
    void pastesPlainAndWraps() {
        EditorRig rig("", false);
        auto* data = new QMimeData;
        // Both forms are offered, so an editor that preferred the HTML would bring in the bold
        // face and the 40 px size. The clipboard takes ownership of the data object.
        data->setHtml("<b style='font-size:40px'>bold</b> \"quoted\"");
        data->setText("bold \"quoted\"");
        QGuiApplication::clipboard()->setMimeData(data);
        rig.editor->paste();
        QCOMPARE(rig.editor->toPlainText(), QStringLiteral("bold \"quoted\""));
        QTextCursor first(rig.editor->document());
        // A cursor reports the format of the character before it, so it must step past the first
        // one to read that one's weight.
        first.movePosition(QTextCursor::NextCharacter);
        QVERIFY(first.charFormat().fontWeight() != QFont::Bold);
        QCOMPARE(rig.editor->font().pixelSize(), 16);
        // 121 characters with one space and no line break, so the text is a single paragraph that
        // has to wrap inside the 420 wide window.
        rig.editor->setBoundText(QString(60, QLatin1Char('w')) + QStringLiteral(" ") + QString(60, QLatin1Char('w')));
        // Delivers pending layout requests now, so the scroll bar and line counts below are read
        // from a finished layout.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QCOMPARE(rig.editor->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
        QVERIFY(!rig.editor->horizontalScrollBar()->isVisible());
        QVERIFY(rig.editor->document()->lineCount() >= 1);
        // Counts the visual lines within the one paragraph, so 2 or more can come only from
        // wrapping.
        QVERIFY(rig.editor->document()->firstBlock().layout()->lineCount() >= 2);
    }

    void looksFinished() {
        EditorRig rig("Standup at 9:30 with the design team.\nReview the onboarding pictures in both palettes, "
                      "then write the closing note for the merge.",
                      false);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QTRY_VERIFY(!rig.editor->verticalScrollBar()->isVisible());  // it all fits
        const QImage shot = screen_shot::save(&rig.window, "onboarding/wizard", "context-editor");
        QVERIFY(!shot.isNull());
        const QStringList style = screen_shot::styleProblems(&rig.window);
        QVERIFY2(style.isEmpty(), qPrintable(style.join("; ")));
    }
};

WT_TEST(TestContextTextEditor)
#include "TestContextTextEditor.moc"
